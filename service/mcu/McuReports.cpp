// What the service keeps of the microcontroller's reports: the battery status, the last log
// lines for the checklist, and the learnt infrared code with its file.
#include "service/core/DeviceControl.h"

#include "common/win32/Handle.h"
#include "platform/CeStore.h"
#include "service/mcu/BatteryRules.h"

#include <cstring>
#include <string>

namespace {

std::wstring Decimal(int value)
{
    return std::to_wstring(value);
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
    for (const std::wstring& line : picLogTexts)
        text += line + L"\n";
    return text;
}

void DeviceControl::LearnIrCode(const BYTE* code, DWORD length)
{
    irBuffer.reset(new BYTE[length]);
    memcpy(irBuffer.get(), code, length);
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
    if (irBuffer == nullptr)
        return;
    const win32::UniqueHandle file(CreateFileW(L"\\FlashDisk\\ir.txt", GENERIC_READ | GENERIC_WRITE,
                                               FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return;
    DWORD written = 0;
    ce::WriteFile(file.Get(), irBuffer.get(), irLength, &written, nullptr);
}

void DeviceControl::RepeatIr(int count)
{
    if (irBuffer != nullptr) {
        char text[32];
        _snprintf(text, sizeof text, "IRRepeat=%d", count);
        QueueMcuText(text);
        QueueMcuMessage(nullptr, irBuffer.get(), irLength, mcu::kTypeText);
        return;
    }
    std::string content;
    {
        const win32::UniqueHandle file(
            CreateFileW(L"\\FlashDisk\\ir.txt", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file)
            return;
        char chunk[512];
        DWORD read = 0;
        while (ReadFile(file.Get(), chunk, sizeof chunk, &read, nullptr) && read > 0)
            content.append(chunk, read);
    }
    for (int i = 0; i < count; ++i)
        QueueMcuMessage(nullptr, content.data(), content.size(), mcu::kTypeText);
}
