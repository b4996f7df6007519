#include "service/mcu/DeviceEvents.h"

#include "common/Format.h"
#include "common/win32/Text.h"
#include "service/core/Lumeno.h"
#include "common/SharedNames.h"
#include "service/resource.h"
#include "service/mcu/BatteryRules.h"

#include <cwchar>
#include <string>

namespace {

struct KeyLetter {
    wchar_t letter;
    int field; // the checklist field that shows the key
};

// Indexed by mcu::KeyEvent; a release is the lower-case letter of its press.
const KeyLetter kKeyLetters[] = {
    {L'E', IDC_PIC_ESC}, {L'e', IDC_PIC_ESC}, {L'D', IDC_PIC_SW1}, {L'd', IDC_PIC_SW1},
    {L'J', IDC_PIC_SW2}, {L'j', IDC_PIC_SW2}, {L'R', IDC_PIC_REC}, {L'r', IDC_PIC_REC},
};

using win32::Widen;

void ShowInChecklist(DeviceControl& device, int field, const std::wstring& text)
{
    if (device.ChecklistForm().Visible())
        SetDlgItemTextW(device.ServiceWindow(), field, text.c_str());
}

} // namespace

void DeviceEvents::ForwardAcknowledgement(mcu::WindowRef requester, const uint8_t* data,
                                          size_t length)
{
    COPYDATASTRUCT copy;
    copy.dwData = 0;
    copy.cbData = static_cast<DWORD>(length);
    copy.lpData = const_cast<uint8_t*>(data);
    // A requester that hangs must not stop the service: its answer is dropped after a while.
    DWORD_PTR result = 0;
    SendMessageTimeoutW(static_cast<HWND>(requester), WM_COPYDATA,
                        reinterpret_cast<WPARAM>(device_.ServiceWindow()),
                        reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL, 5000, &result);
}

void DeviceEvents::LearnIrCode(const uint8_t* code, size_t length)
{
    device_.LearnIrCode(code, static_cast<DWORD>(length));
}

void DeviceEvents::OnBootloaderEntered()
{
    device_.Updater().OnBootloaderEntered();
}

void DeviceEvents::OnSuspendAcknowledged()
{
    device_.Log()->WriteEntry(L"Reply detected", L"Suspend= detected");
    device_.EnterSuspend();
}

void DeviceEvents::OnBootloaderReply(uint32_t byteAddress, const uint8_t* data, size_t length)
{
    device_.Updater().OnBootloaderReply(byteAddress, data, length);
}

void DeviceEvents::AddPicLogLine(const std::wstring& line)
{
    device_.AddPicLogLine(line);
}

void DeviceEvents::OnBatteryState(int32_t value)
{
    const int capacity = events::LimitCapacity(value);
    device_.SetCapacity(capacity);
    wchar_t text[16];
    (void)FormatText(text, V2_COUNT_OF(text), L"%d%%", capacity);
    ShowInChecklist(device_, IDC_BATTERY, text);
}

void DeviceEvents::OnBatteryVoltage(int32_t value)
{
    device_.SetVoltage(value & 0xFF);
}

void DeviceEvents::OnChargerState(int32_t value)
{
    const int flags = value & 0xFF;
    if (events::OverTemperature(flags))
        device_.Log()->WriteEntry(L"Batt Log", L"OverTemperature detected");
    if (events::ChargerFault(flags))
        device_.Log()->WriteEntry(L"Batt Log", L"Fault detected");
    device_.SetChargerFlags(flags);
    wchar_t text[16];
    (void)FormatText(text, V2_COUNT_OF(text), L"%X", flags);
    ShowInChecklist(device_, IDC_CHARGER, text);
}

void DeviceEvents::OnFirmwareText(const std::string& version)
{
    device_.SetPicVersion(Widen(version.substr(0, 7)));
    device_.Log()->WriteVerbose(L"Pic Version recv", device_.GetPicVersion());
}

void DeviceEvents::OnSerialText(const std::string& serial)
{
    device_.SetSerialNumber(Widen(serial.substr(0, 15)));
    ShowInChecklist(device_, IDC_SERIAL_NUMBER, device_.GetSerialNumber());
}

void DeviceEvents::OnBatteryWord(const std::string& word)
{
    device_.Log()->WriteEntry(L"Pic Log", Widen(word));
}

void DeviceEvents::OnKey(mcu::KeyEvent::Value key)
{
    const KeyLetter& k = kKeyLetters[static_cast<int>(key)];
    device_.WakeUp();
    PostLumenoKey(k.letter);
    ShowInChecklist(device_, k.field, std::wstring(1, k.letter));
}

void DeviceEvents::OnSuspendText()
{
    PostMessageW(device_.ServiceWindow(), WM_IDLE_SUSPEND, 0, 0);
}

void DeviceEvents::OnKillText()
{
    PostMessageW(device_.ServiceWindow(), WM_SHUTDOWN, 0, 0);
}

void DeviceEvents::OnLcdOnText()
{
    device_.Resume();
}
