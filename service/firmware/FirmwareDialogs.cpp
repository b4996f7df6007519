#include "service/firmware/FirmwareDialogs.h"

#include "service/core/DeviceControl.h"
#include "service/core/SharedNames.h"

#include <commctrl.h>

#include <cwchar>

namespace {

const wchar_t kStarting[] =
    L"Performing firmware update.\n\nPlease wait....\n\nDo not turn off your device!";
const wchar_t kStartRefused[] =
    L"Could not start firmware update.\n\nTurn off the device and try again!";
const wchar_t kDone[] =
    L"Firmware was updated successfully. Device will be restarted after you press OK.";
const wchar_t kFailed[] = L"Could not update firmware (%ls %d)\n\nDevice should be restarted.\n"
                          L"Please retry the update after restart!";

void SetText(HWND dialog, const wchar_t* text) { SetDlgItemTextW(dialog, IDC_FIRMWARE_TEXT, text); }

void EnableOk(HWND dialog, bool enable) { EnableWindow(GetDlgItem(dialog, IDOK), enable); }

void OnFirmwareStatus(HWND dialog, WPARAM status, LPARAM detail)
{
    switch (status) {
    case FW_DONE:
        EnableOk(dialog, true);
        SetText(dialog, kDone);
        return;
    case FW_TIMEOUT:
    case FW_ERROR: {
        wchar_t text[256];
        _snwprintf(text, 256, kFailed, status == FW_TIMEOUT ? L"time-out" : L"error",
                   static_cast<int>(detail));
        EnableOk(dialog, true);
        SetText(dialog, text);
        return;
    }
    case FW_STEP: SendDlgItemMessageW(dialog, IDC_FIRMWARE_PROGRESS, PBM_STEPIT, 0, 0); return;
    default: return;
    }
}

} // namespace

void BeginFirmwareUpdate(const wchar_t* path)
{
    DeviceControl& device = DeviceControl::Instance();
    HWND dialog = device.firmwareDialog;
    device.deviceLog->WriteVerbose(L"copydata", path);
    ShowWindow(dialog, SW_SHOW);
    SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetText(dialog, kStarting);
    EnableOk(dialog, false);
    if (!device.firmwareUpdater.StartFirmwareUpdate(path)) {
        EnableOk(dialog, true);
        SetText(dialog, kStartRefused);
        return;
    }
    SendDlgItemMessageW(dialog, IDC_FIRMWARE_PROGRESS, PBM_SETRANGE32, 0,
                        device.firmwareUpdater.StepCount());
    SendDlgItemMessageW(dialog, IDC_FIRMWARE_PROGRESS, PBM_SETSTEP, 1, 0);
}

INT_PTR CALLBACK FirmwareDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            // After a success, a failure or a refused start alike: the device restarts.
            ShowWindow(dialog, SW_HIDE);
            const BYTE restart = 0x00;
            DeviceControl::Instance().QueueMcuMessage(nullptr, &restart, 1, mcu::kTypeBootRead);
        }
        return TRUE;
    case WM_FIRMWARE_STATUS: OnFirmwareStatus(dialog, wParam, lParam); return TRUE;
    default: return FALSE;
    }
}
