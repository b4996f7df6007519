#include "service/checklist/Checklist.h"

#include "common/SharedNames.h"
#include "platform/CePlatform.h"
#include "service/checklist/ChecklistDevice.h"
#include "service/checklist/ChecklistParts.h"
#include "service/checklist/ChecklistRules.h"
#include "service/checklist/ReportText.h"
#include "service/firmware/FirmwareDialogs.h"
#include "service/peripherals/Bluetooth.h"
#include "service/resource.h"

#include <commctrl.h>

#include <vector>

namespace {

const int kPcbFieldChars = 98;

// The form counts as being filled for as long as this lives, however the filling ends.
class FillingForm {
public:
    explicit FillingForm(ChecklistState& form) : form_(form) { form_.SetFilling(true); }
    ~FillingForm() { form_.SetFilling(false); }

private:
    ChecklistState& form_;

    V2_NO_COPY(FillingForm);
};

void SetText(HWND window, int controlId, const std::wstring& text)
{
    SetDlgItemTextW(window, controlId, text.c_str());
}

void SetPickerFormats(HWND window)
{
    SendDlgItemMessageW(window, IDC_RTC_TIME, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(L"H:mm"));
    SendDlgItemMessageW(window, IDC_RTC_DATE, DTM_SETFORMATW, 0,
                        reinterpret_cast<LPARAM>(L"dd/MM/yyyy"));
}

void SetPickersToNow(HWND window)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    const int pickers[] = {IDC_RTC_DATE, IDC_RTC_TIME};
    for (size_t i = 0; i < V2_COUNT_OF(pickers); ++i)
        SendDlgItemMessageW(window, pickers[i], DTM_SETSYSTEMTIME, GDT_VALID,
                            reinterpret_cast<LPARAM>(&now));
}

// Buttons and check boxes (BN_CLICKED).
void OnClicked(HWND window, ChecklistDevice& device, int controlId)
{
    switch (controlId) {
    case IDC_TEST_SPEAKERS: OnTestSpeakers(device); return;
    case IDC_TEST_MMC: OnTestMemoryCard(window, device); return;
    case IDC_TEST_BT:
        if (CheckBtAddressField(window))
            RunBluetoothTest(window, device);
        return;
    case IDC_TEST_HEADPHONES: OnTestHeadphones(device); return;
    case IDC_MIC_REC: OnMicrophoneRec(window, device); return;
    case IDC_MIC_PLAY: OnMicrophonePlay(); return;
    case IDC_IR_REC: device.link.QueueMcuText("IRRecord"); return;
    case IDC_IR_SEND: device.link.RepeatIr(3); return;
    case IDC_GET_BATTERY: OnGetBattery(window, device); return;
    case IDC_GET_CHARGER: OnGetCharger(window, device); return;
    case IDC_VOLUME_50: device.audio.SetVolume(50); return;
    case IDC_VOLUME_70: device.audio.SetVolume(70); return;
    case IDC_VOLUME_100: device.audio.SetVolume(100); return;
    case IDC_UPDATE_FIRMWARE:
        OnUpdateFirmwareButton(window, device.templates, device.firmware);
        return;
    case IDC_VER_INFO: SendMessageW(window, WM_DEVICE_CTRL, kCtrlVersionBox, 0); return;
    case IDC_WRITE_SERIAL: OnWriteSerial(window, device); return;
    case IDC_REGIONAL_SETTINGS: OnRegionalSettings(L"\\Windows\\intll.cpl"); return;
    case IDC_DATE_TIME_SETTINGS: OnRegionalSettings(L"\\Windows\\cplmain.cpl,9,1"); return;
    case IDC_SHOW_PIC_LOG: OnShowPicLog(window, device); return;
    case IDC_SEND_PIC: OnSendPic(window, device); return;
    // The reading of the "100" button is taken at backlight level 80.
    case IDC_BACKLIGHT_100: device.power.SetBrightness(80); return;
    case IDC_BACKLIGHT_10: device.power.SetBrightness(10); return;
    case IDC_TEST_CAMERA: OnTestCamera(); return;
    case IDC_SET_RTC:
        OnSetRtc(window);
        ApplyChangeRule(window, device);
        return;
    case IDC_BURNIN:
        OnBurnInTest(window, device);
        ApplyChangeRule(window, device);
        return;
    case IDC_KEYBOARD: OnKeyboard(device); return;
    default:
        if (checklist::IsChecklistItem(controlId))
            ApplyChangeRule(window, device);
        return;
    }
}

// Text changes (EN_CHANGE), typed or set.
void OnEditChanged(HWND window, ChecklistDevice& device, int controlId)
{
    switch (checklist::EditRuleFor(controlId)) {
    case checklist::EditRule::StorePcbDataAndChange: {
        // Every keystroke goes to the registry: the board data survive a reset at any moment.
        // While the form is filled from the report, the load stores what the report held.
        if (!device.form.Filling()) {
            const std::wstring version = ControlText(window, IDC_PCB_VERSION, kPcbFieldChars);
            const std::wstring serial = ControlText(window, IDC_PCB_SERIAL, kPcbFieldChars);
            (void)StorePcbData(&version, &serial);
        }
        ApplyChangeRule(window, device);
        return;
    }
    case checklist::EditRule::Change: ApplyChangeRule(window, device); return;
    case checklist::EditRule::None: return;
    }
}

} // namespace

std::wstring ControlText(HWND window, int controlId, int maxChars)
{
    std::vector<wchar_t> text(static_cast<size_t>(maxChars) + 1, L'\0');
    GetDlgItemTextW(window, controlId, &text[0], maxChars + 1);
    return &text[0];
}

void ApplyChangeRule(HWND window, ChecklistDevice& device)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    const checklist::CalendarTime time = {now.wYear, now.wMonth,  now.wDay,
                                          now.wHour, now.wMinute, now.wSecond};
    SetText(window, IDC_CHANGE_DATE, checklist::ChangeDateText(time));
    // While the form is being filled for showing, the file is written once, after the load:
    // a change before it would replace the file with what the form showed before.
    if (device.form.SavesChanges())
        Checklist::Save(window, device, NULL);
}

void SetTestVerdict(HWND window, ChecklistDevice& device, int checkBoxId, bool passed)
{
    CheckDlgButton(window, checkBoxId, passed ? BST_CHECKED : BST_UNCHECKED);
    // Setting the box notifies nobody: the change rule is run here, as a click runs it.
    ApplyChangeRule(window, device);
}

void ShowChecklist(HWND window, ChecklistDevice& device)
{
    {
        // Opened again while it is shown, the form is filled as on a first opening: the file
        // is read before anything writes it.
        FillingForm filling(device.form);
        SetText(window, IDC_SERIAL_NUMBER, device.link.GetSerialNumber());
        SetText(window, IDC_BT_REMOTE, ReadRemoteBtAddress());
        Checklist::Load(window, device, NULL);
        Checklist::Save(window, device, NULL);
        SetText(window, IDC_REPORT_LINE, Checklist::ReportText(checklist::kReportAll));
        SetPickerFormats(window);
    }
    device.form.SetVisible(true);
    ShowWindow(window, SW_SHOW);
    // Also brings a minimized form back to its size.
    ShowWindow(window, SW_SHOWNORMAL);
    SetForegroundWindow(window);
    SetText(window, IDC_PIC_VERSION, device.link.GetPicVersion());
    SetPickersToNow(window);
    ce::SipShowIM(ce::SIPF_ON);
}

void OnChecklistCommand(HWND window, ChecklistDevice& device, int controlId, int notification)
{
    switch (notification) {
    case BN_CLICKED: OnClicked(window, device, controlId); return;
    case EN_CHANGE: OnEditChanged(window, device, controlId); return;
    default: return;
    }
}
