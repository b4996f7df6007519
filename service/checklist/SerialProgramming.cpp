// Serial-number programming: production writes the device serial number into the
// microcontroller from the checklist. A first programming needs no password; changing a number
// the device already reports needs the service password, asked for in dialog 209 ("Serial").
#include "service/checklist/ChecklistDevice.h"
#include "service/checklist/ChecklistParts.h"

#include "common/SharedNames.h"
#include "common/win32/Registry.h"
#include "platform/CePlatform.h"
#include "service/checklist/ChecklistRules.h"
#include "service/mcu/McuProtocol.h"
#include "service/resource.h"

#include <string>

namespace {

const int kSerialFieldChars = 254;
const int kPasswordChars = 63;

// The service password is a setting: the string value below under REG_PLATFORM_KEY of
// HKEY_CURRENT_USER. Without it, or with it empty, the built-in password holds.
const wchar_t kPasswordValue[] = L"ServicePassword";
const wchar_t kDefaultPassword[] = L"quillet";
const DWORD kPasswordSettingChars = 128;

const INT_PTR kPasswordAccepted = 1;
const INT_PTR kPasswordRefused = 0;

std::wstring ServicePassword()
{
    std::wstring password = kDefaultPassword;
    win32::RegKey key;
    if (!key.Open(HKEY_CURRENT_USER, REG_PLATFORM_KEY))
        return password;
    wchar_t data[kPasswordSettingChars] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    if (RegQueryValueExW(key.Get(), kPasswordValue, NULL, &type, reinterpret_cast<BYTE*>(data),
                         &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
        const size_t chars = size / sizeof(wchar_t);
        size_t length = 0;
        while (length < chars && data[length] != L'\0')
            ++length;
        if (length > 0)
            password.assign(data, length);
    }
    SecureZeroMemory(data, sizeof data);
    return password;
}

// ---- Dialog 209 "Serial" ----

struct SerialDialog {
    std::wstring password; // the setting, read when the dialog opens
};

void OnSerialDialogOk(HWND dialog, const SerialDialog& data)
{
    wchar_t typed[kPasswordChars + 1] = {};
    GetDlgItemTextW(dialog, IDC_SERIAL_PASSWORD, typed, kPasswordChars + 1);
    const bool accepted = checklist::MatchesServicePassword(typed, data.password);
    SecureZeroMemory(typed, sizeof typed);
    MessageBoxW(NULL,
                accepted ? L"Password correct. Serial will be programmed." : L"Incorrect password",
                L"Serial", MB_OK);
    EndDialog(dialog, accepted ? kPasswordAccepted : kPasswordRefused);
}

INT_PTR CALLBACK SerialDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        ce::SetDialogData(dialog, reinterpret_cast<void*>(lParam));
        SetFocus(GetDlgItem(dialog, IDC_SERIAL_PASSWORD));
        return FALSE; // the focus is set
    case WM_COMMAND: {
        const SerialDialog* data = static_cast<const SerialDialog*>(ce::GetDialogData(dialog));
        if (LOWORD(wParam) == IDOK && data != NULL)
            OnSerialDialogOk(dialog, *data);
        else if (LOWORD(wParam) == IDCANCEL)
            EndDialog(dialog, kPasswordRefused);
        return TRUE;
    }
    case WM_CLOSE: EndDialog(dialog, kPasswordRefused); return TRUE;
    default: return FALSE;
    }
}

// True when the operator gave the service password.
bool Dialog_ServicePassword(HWND owner, HINSTANCE templates)
{
    // Taken over rather than copied: no second copy of the password is left unerased.
    SerialDialog data;
    ServicePassword().swap(data.password);
    const INT_PTR result = DialogBoxParamW(templates, MAKEINTRESOURCEW(IDD_SERIAL), owner,
                                           SerialDialogProc, reinterpret_cast<LPARAM>(&data));
    SecureZeroMemory(&data.password[0], data.password.size() * sizeof(wchar_t));
    return result == kPasswordAccepted;
}

} // namespace

void OnWriteSerial(HWND window, ChecklistDevice& device)
{
    const std::wstring typed = ControlText(window, IDC_SERIAL_NUMBER, kSerialFieldChars);
    if (!checklist::HasSerialNumberForm(typed)) {
        MessageBoxW(window, L"Incorrect serial number: must be of the form VR2xxxx",
                    L"Serial number error", MB_OK | MB_ICONERROR | MB_TOPMOST);
        return;
    }
    const std::string command = checklist::SerialCommand(typed);
    // Changing a number the device already has is for service staff only.
    if (!device.link.GetSerialNumber().empty() && !Dialog_ServicePassword(window, device.templates))
        return;
    // The field and the service's copy change when the microcontroller reports the new number.
    device.link.QueueMcuMessage(NULL, command.data(), command.size(), mcu::kTypeText);
}
