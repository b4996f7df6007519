#include "service/mcu/DeviceEvents.h"

#include "common/Format.h"
#include "common/SharedNames.h"
#include "common/win32/Text.h"
#include "service/mcu/BatteryRules.h"
#include "service/resource.h"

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
                        reinterpret_cast<WPARAM>(serviceWindow_), reinterpret_cast<LPARAM>(&copy),
                        SMTO_NORMAL, 5000, &result);
}

void DeviceEvents::LearnIrCode(const uint8_t* code, size_t length)
{
    link_.LearnIrCode(code, static_cast<DWORD>(length));
}

void DeviceEvents::OnBootloaderEntered()
{
    owner_.OnBootloaderEntered();
}

void DeviceEvents::OnSuspendAcknowledged()
{
    log_.WriteEntry(L"Reply detected", L"Suspend= detected");
    owner_.OnSuspendAcknowledged();
}

void DeviceEvents::OnBootloaderReply(uint32_t byteAddress, const uint8_t* data, size_t length)
{
    owner_.OnBootloaderReply(byteAddress, data, length);
}

void DeviceEvents::AddPicLogLine(const std::wstring& line)
{
    link_.AddPicLogLine(line);
}

void DeviceEvents::OnBatteryState(int32_t value)
{
    const int capacity = events::LimitCapacity(value);
    link_.SetCapacity(capacity);
    wchar_t text[16];
    (void)FormatText(text, V2_COUNT_OF(text), L"%d%%", capacity);
    owner_.ShowInChecklist(IDC_BATTERY, text);
}

void DeviceEvents::OnBatteryVoltage(int32_t value)
{
    link_.SetVoltage(value & 0xFF);
}

void DeviceEvents::OnChargerState(int32_t value)
{
    const int flags = value & 0xFF;
    if (events::OverTemperature(flags))
        log_.WriteEntry(L"Batt Log", L"OverTemperature detected");
    if (events::ChargerFault(flags))
        log_.WriteEntry(L"Batt Log", L"Fault detected");
    link_.SetChargerFlags(flags);
    wchar_t text[16];
    (void)FormatText(text, V2_COUNT_OF(text), L"%X", flags);
    owner_.ShowInChecklist(IDC_CHARGER, text);
}

void DeviceEvents::OnFirmwareText(const std::string& version)
{
    link_.SetPicVersion(Widen(version.substr(0, 7)));
    log_.WriteVerbose(L"Pic Version recv", link_.GetPicVersion());
}

void DeviceEvents::OnSerialText(const std::string& serial)
{
    link_.SetSerialNumber(Widen(serial.substr(0, 15)));
    owner_.ShowInChecklist(IDC_SERIAL_NUMBER, link_.GetSerialNumber());
}

void DeviceEvents::OnBatteryWord(const std::string& word)
{
    log_.WriteEntry(L"Pic Log", Widen(word));
}

void DeviceEvents::OnKey(mcu::KeyEvent::Value key)
{
    const KeyLetter& k = kKeyLetters[static_cast<int>(key)];
    owner_.OnKey(k.letter);
    owner_.ShowInChecklist(k.field, std::wstring(1, k.letter));
}

void DeviceEvents::OnSuspendText()
{
    PostMessageW(serviceWindow_, WM_IDLE_SUSPEND, 0, 0);
}

void DeviceEvents::OnKillText()
{
    PostMessageW(serviceWindow_, WM_SHUTDOWN, 0, 0);
}

void DeviceEvents::OnLcdOnText()
{
    owner_.OnLcdOn();
}
