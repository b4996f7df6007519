// The checklist's commands that only hand work on: to the microcontroller, to the operating
// system's programs, to the clock and to the input panel.
#include "service/checklist/ChecklistDevice.h"
#include "service/checklist/ChecklistParts.h"
#include <cstddef>

#include "common/win32/Shell.h"
#include "platform/CePlatform.h"
#include "service/checklist/ChecklistRules.h"
#include "service/mcu/McuProtocol.h"
#include "service/resource.h"

#include <commctrl.h>

namespace {

const int kPicCommandChars = 254;

bool PickerTime(HWND window, int picker, SYSTEMTIME* time)
{
    return SendDlgItemMessageW(window, picker, DTM_GETSYSTEMTIME, 0,
                               reinterpret_cast<LPARAM>(time)) == GDT_VALID;
}

} // namespace

void OnSetRtc(HWND window)
{
    SYSTEMTIME date;
    SYSTEMTIME time;
    if (!PickerTime(window, IDC_RTC_DATE, &date) || !PickerTime(window, IDC_RTC_TIME, &time))
        return;
    date.wHour = time.wHour;
    date.wMinute = time.wMinute;
    date.wSecond = time.wSecond;
    date.wMilliseconds = time.wMilliseconds;
    // The clock chip takes the new time over at the next restart, without power in between.
    ce::SetLocalTime(&date);
}

void OnRegionalSettings(const wchar_t* controlPanelApplet)
{
    win32::StartWithOpenVerb(L"\\Windows\\ctlpnl.exe", controlPanelApplet);
    // The registry save program keeps the settings over a restart.
    win32::StartWithOpenVerb(L"\\Windows\\update.exe", L"/fu");
}

void OnTestCamera()
{
    win32::StartWithOpenVerb(L"\\FlashDisk\\Lumeno\\Copy To Ram\\Pavo3Camera.exe",
                             L"/mode \"std\" /tgt \"\\temp\"");
}

void OnShowPicLog(HWND window, const ChecklistDevice& device)
{
    const std::wstring text = device.link.GetPicLogText();
    MessageBoxW(window, text.c_str(), L"Pic Log", MB_OK);
}

void OnSendPic(HWND window, ChecklistDevice& device)
{
    const std::string bytes =
        checklist::LowBytes(ControlText(window, IDC_PIC_COMMAND, kPicCommandChars));
    device.link.QueueMcuMessage(NULL, bytes.data(), bytes.size(), mcu::kTypeText);
}

void OnGetBattery(HWND window, ChecklistDevice& device)
{
    // The answer fills the field again when it arrives.
    SetDlgItemTextW(window, IDC_BATTERY, L"");
    device.link.QueueMcuText("GetBatteryState");
}

void OnGetCharger(HWND window, ChecklistDevice& device)
{
    SetDlgItemTextW(window, IDC_CHARGER, L"");
    device.link.QueueMcuText("GetCharger");
}

void OnKeyboard(ChecklistDevice& device)
{
    const bool shown = device.form.ToggleKeyboardPanel();
    ce::SipShowIM(shown ? ce::SIPF_ON : ce::SIPF_OFF);
}
