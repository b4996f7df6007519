// What the service keeps of the microcontroller's reports: the battery status, the last log
// lines for the checklist, and the learnt infrared code with its file.
#include "service/core/DeviceControl.h"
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

void DeviceControl::SetCapacity(int capacity)
{
    if (battery.capacity == capacity)
        return;
    battery.capacity = capacity;
    deviceLog->WriteVerbose(L"Battery: Capacity", Decimal(capacity));
}

void DeviceControl::SetVoltage(int value)
{
    const int millivolts = value * 20;
    if (battery.voltage == millivolts)
        return;
    battery.voltage = millivolts;
    deviceLog->WriteVerbose(L"Battery: Voltage", Decimal(millivolts));
}

void DeviceControl::SetChargerFlags(int flags)
{
    const int state = events::ChargerStateCode(flags);
    if (battery.state == state)
        return;
    battery.state = state;
    deviceLog->WriteVerbose(L"Battery: State", Decimal(state));
}

void DeviceControl::AddPicLogLine(const std::wstring& line)
{
    deviceLog->WriteEntry(L"Pic Log", line);
    events::KeepPicLogLine(picLogTexts, line);
}

std::wstring DeviceControl::GetPicLogText() const
{
    std::wstring text;
    for (std::deque<std::wstring>::const_iterator line = picLogTexts.begin();
         line != picLogTexts.end(); ++line)
        text += *line + L"\n";
    return text;
}

void DeviceControl::LearnIrCode(const BYTE* code, DWORD length)
{
    irBuffer.Reset(new BYTE[length]);
    memcpy(irBuffer.Get(), code, length);
    irLength = length;
    std::wstring text = L"IRRecord received (";
    for (DWORD i = 0; i < length && i < 20; ++i)
        text.push_back(static_cast<wchar_t>(code[i]));
    text += L")";
    MessageBoxW(serviceWindow, text.c_str(), L"IRRecord", MB_OK);
    SaveIrCode();
}

void DeviceControl::SaveIrCode()
{
    if (irBuffer.IsEmpty())
        return;
    const win32::UniqueHandle file(CreateFileW(L"\\FlashDisk\\ir.txt", GENERIC_READ | GENERIC_WRITE,
                                               FILE_SHARE_READ, NULL, CREATE_ALWAYS,
                                               FILE_ATTRIBUTE_NORMAL, NULL));
    if (!file.IsValid())
        return;
    DWORD written = 0;
    ce::WriteFile(file.Get(), irBuffer.Get(), irLength, &written, NULL);
}

void DeviceControl::RepeatIr(int count)
{
    if (!irBuffer.IsEmpty()) {
        QueueMcuText("IRRepeat=" + DecimalText(count));
        QueueMcuMessage(NULL, irBuffer.Get(), irLength, mcu::kTypeText);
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
