// What the service keeps of the microcontroller's reports: the battery status, the last log
// lines for the checklist, and the learnt infrared code with its file.
#include "service/mcu/Link.h"
#include <cstddef>

#include "common/Format.h"
#include "common/win32/Handle.h"
#include "common/win32/Text.h"
#include "platform/CeStore.h"
#include "service/mcu/BatteryRules.h"

#include <cstring>
#include <string>

namespace {

std::wstring Decimal(int value)
{
    return win32::Widen(DecimalText(value));
}

} // namespace

namespace mcu {

void Link::SetCapacity(int capacity)
{
    if (battery_.capacity == capacity)
        return;
    battery_.capacity = capacity;
    log_.WriteVerbose(L"Battery: Capacity", Decimal(capacity));
}

void Link::SetVoltage(int value)
{
    const int millivolts = value * 20;
    if (battery_.voltage == millivolts)
        return;
    battery_.voltage = millivolts;
    log_.WriteVerbose(L"Battery: Voltage", Decimal(millivolts));
}

void Link::SetChargerFlags(int flags)
{
    const int state = events::ChargerStateCode(flags);
    if (battery_.state == state)
        return;
    battery_.state = state;
    log_.WriteVerbose(L"Battery: State", Decimal(state));
}

void Link::AddPicLogLine(const std::wstring& line)
{
    log_.WriteEntry(L"Pic Log", line);
    events::KeepPicLogLine(picLogTexts_, line);
}

std::wstring Link::GetPicLogText() const
{
    std::wstring text;
    for (std::deque<std::wstring>::const_iterator line = picLogTexts_.begin();
         line != picLogTexts_.end(); ++line)
        text += *line + L"\n";
    return text;
}

void Link::LearnIrCode(const BYTE* code, DWORD length)
{
    irBuffer_.Reset(new BYTE[length]);
    memcpy(irBuffer_.Get(), code, length);
    irLength_ = length;
    std::wstring text = L"IRRecord received (";
    for (DWORD i = 0; i < length && i < 20; ++i)
        text.push_back(static_cast<wchar_t>(code[i]));
    text += L")";
    MessageBoxW(serviceWindow_, text.c_str(), L"IRRecord", MB_OK);
    SaveIrCode();
}

void Link::SaveIrCode()
{
    if (irBuffer_.IsEmpty())
        return;
    const win32::UniqueHandle file(CreateFileW(L"\\FlashDisk\\ir.txt", GENERIC_READ | GENERIC_WRITE,
                                               FILE_SHARE_READ, NULL, CREATE_ALWAYS,
                                               FILE_ATTRIBUTE_NORMAL, NULL));
    if (!file.IsValid())
        return;
    DWORD written = 0;
    ce::WriteFile(file.Get(), irBuffer_.Get(), irLength_, &written, NULL);
}

void Link::RepeatIr(int count)
{
    if (!irBuffer_.IsEmpty()) {
        QueueMcuText("IRRepeat=" + DecimalText(count));
        QueueMcuMessage(NULL, irBuffer_.Get(), irLength_, mcu::kTypeText);
        return;
    }
    std::string content;
    {
        const win32::UniqueHandle file(
            CreateFileW(L"\\FlashDisk\\ir.txt", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL));
        if (!file.IsValid())
            return;
        char chunk[512];
        DWORD read = 0;
        while (ReadFile(file.Get(), chunk, sizeof chunk, &read, NULL) && read > 0)
            content.append(chunk, read);
    }
    for (int i = 0; i < count; ++i)
        QueueMcuMessage(NULL, content.data(), content.size(), mcu::kTypeText);
}

} // namespace mcu
