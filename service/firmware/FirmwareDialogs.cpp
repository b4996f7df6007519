#include "service/firmware/FirmwareDialogs.h"

#include "common/Format.h"
#include "common/SharedNames.h"
#include "common/win32/Find.h"
#include "platform/CePlatform.h"

#include <commctrl.h>

#include <cstddef>
#include <cwchar>

namespace {

// The "New firmware" dialog's data: once it has started an update it can no longer be closed.
struct NewFirmwareDialog {
    explicit NewFirmwareDialog(FirmwareUpdater& updater) : updater(updater), updateStarted(false) {}

    FirmwareUpdater& updater;
    bool updateStarted;

    V2_NO_COPY(NewFirmwareDialog);
};

NewFirmwareDialog& DialogData(HWND dialog)
{
    return *static_cast<NewFirmwareDialog*>(ce::GetDialogData(dialog));
}

const wchar_t kStarting[] =
    L"Performing firmware update.\n\nPlease wait....\n\nDo not turn off your device!";
const wchar_t kStartRefused[] =
    L"Could not start firmware update.\n\nTurn off the device and try again!";
const wchar_t kDone[] =
    L"Firmware was updated successfully. Device will be restarted after you press OK.";
const wchar_t kBusy[] = L"A firmware update is already running.\n\n"
                        L"Wait for its result before you start another one.";
// A caption of its own: the box lies over the "Firmware update" dialog, which keeps its name.
const wchar_t kBusyCaption[] = L"Firmware update refused";
const wchar_t kFailed[] = L"Could not update firmware (%ls %d)\n\nDevice should be restarted.\n"
                          L"Please retry the update after restart!";

const wchar_t kUpdateFolder[] = L"devupdate";
const wchar_t kUpdateFiles[] = L"devupdate\\*.vr2";
const wchar_t kUpdateExtension[] = L".vr2";

// The touch controller's drive carries its configuration file; the memory stick is the other.
struct UsbDisk {
    const wchar_t* folder;
    const wchar_t* touchFile;
    const wchar_t* base;
};
const UsbDisk kUsbDisks[] = {
    {L"\\USB HD", L"\\USB HD\\maxtouch.txt", L"\\USB HD\\"},
    {L"\\USB HD2", L"\\USB HD2\\maxtouch.txt", L"\\USB HD2\\"},
};

bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring LoadText(UINT id)
{
    wchar_t text[256] = L"";
    LoadStringW(GetModuleHandleW(NULL), id, text, 256);
    return text;
}

void SetText(HWND dialog, const wchar_t* text)
{
    SetDlgItemTextW(dialog, IDC_FIRMWARE_TEXT, text);
}

void EnableOk(HWND dialog, bool enable)
{
    EnableWindow(GetDlgItem(dialog, IDOK), enable);
}

// ---- "Firmware update" (208) ----

void OnFirmwareOk(HWND dialog, FirmwareUpdater& updater)
{
    // After a success, a failure or a refused start alike: the device restarts.
    ShowWindow(dialog, SW_HIDE);
    // The update is over: a request the bootloader never answered leaves the link, so that it
    // holds back neither the restart nor any later command, and a reply that still comes is
    // dropped.
    updater.EndUpdate();
    updater.RequestRestart();
}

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
        (void)FormatText(text, V2_COUNT_OF(text), kFailed,
                         status == FW_TIMEOUT ? L"time-out" : L"error", static_cast<int>(detail));
        EnableOk(dialog, true);
        SetText(dialog, text);
        return;
    }
    case FW_STEP: SendDlgItemMessageW(dialog, IDC_FIRMWARE_PROGRESS, PBM_STEPIT, 0, 0); return;
    case FW_BUSY:
        // Posted, so that a program that asked by WM_COPYDATA has its answer before the box
        // waits for the user; the update runs on meanwhile.
        MessageBoxW(dialog, kBusy, kBusyCaption, MB_ICONEXCLAMATION | MB_OK | MB_TOPMOST);
        return;
    default: return;
    }
}

// ---- "New firmware" (212) ----

bool EndsWithExtension(const wchar_t* name)
{
    const size_t length = wcslen(name);
    const size_t extension = wcslen(kUpdateExtension);
    return length >= extension && _wcsicmp(name + length - extension, kUpdateExtension) == 0;
}

void ListFirmwareFiles(HWND list)
{
    const std::wstring pattern = FindMemoryStick() + kUpdateFiles;
    win32::FileSearch search(pattern.c_str());
    if (!search.Found())
        return;
    do {
        // The pattern may also match by a file's short name; only ".vr2" names are firmware.
        const wchar_t* name = search.Entry().cFileName;
        if (EndsWithExtension(name))
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    } while (search.Next());
}

bool HasSelection(HWND dialog)
{
    return SendDlgItemMessageW(dialog, IDC_FIRMWARE_FILES, LB_GETCURSEL, 0, 0) != LB_ERR;
}

void OnNewFirmwareInit(HWND dialog, NewFirmwareDialog* data)
{
    ce::SetDialogData(dialog, data);
    ListFirmwareFiles(GetDlgItem(dialog, IDC_FIRMWARE_FILES));
    data->updateStarted = false;
    EnableOk(dialog, false);
}

void OnNewFirmwareOk(HWND dialog)
{
    HWND list = GetDlgItem(dialog, IDC_FIRMWARE_FILES);
    const LRESULT selected = SendMessageW(list, LB_GETCURSEL, 0, 0);
    if (selected == LB_ERR)
        return;
    const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, selected, 0);
    if (length == LB_ERR)
        return;
    std::wstring name(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT copied =
        SendMessageW(list, LB_GETTEXT, selected, reinterpret_cast<LPARAM>(&name[0]));
    name.resize(copied == LB_ERR ? 0 : static_cast<size_t>(copied));
    const std::wstring path = FindMemoryStick() + kUpdateFolder + L"\\" + name;
    // A start refused because an update already runs starts nothing: the user may still
    // close this dialog, or choose again once that update's result is out.
    if (BeginFirmwareUpdate(DialogData(dialog).updater, path.c_str()) == fw::UpdateStart::Busy)
        return;
    // Whatever else the outcome: the user ends this by the result's OK, which restarts the
    // device.
    DialogData(dialog).updateStarted = true;
    EnableOk(dialog, false);
}

void OnNewFirmwareList(HWND dialog)
{
    if (!DialogData(dialog).updateStarted)
        EnableOk(dialog, HasSelection(dialog));
}

void OnNewFirmwareClose(HWND dialog)
{
    // Once an update has started the dialog stays until the device restarts.
    if (!DialogData(dialog).updateStarted)
        EndDialog(dialog, IDCANCEL);
}

} // namespace

fw::UpdateStart::Value BeginFirmwareUpdate(FirmwareUpdater& updater, const wchar_t* path)
{
    HWND dialog = updater.Dialog();
    updater.Log().WriteVerbose(L"copydata", path);
    // Made topmost while still hidden: a shown window raised to topmost is not drawn again on
    // this platform's desktop until something else repaints it.
    SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ShowWindow(dialog, SW_SHOW);
    // The statuses of the start are posted: they reach the dialog after the texts set here.
    const fw::UpdateStart::Value start = updater.StartFirmwareUpdate(path);
    switch (start) {
    case fw::UpdateStart::Busy:
        // The running update keeps its text and its progress; the updater's FW_BUSY tells
        // the user.
        return start;
    case fw::UpdateStart::Unusable:
        EnableOk(dialog, true);
        SetText(dialog, kStartRefused);
        return start;
    case fw::UpdateStart::Started: break;
    }
    SetText(dialog, kStarting);
    EnableOk(dialog, false);
    SendDlgItemMessageW(dialog, IDC_FIRMWARE_PROGRESS, PBM_SETRANGE32, 0, updater.StepCount());
    SendDlgItemMessageW(dialog, IDC_FIRMWARE_PROGRESS, PBM_SETSTEP, 1, 0);
    // A bar left full by an earlier update starts again from the left.
    SendDlgItemMessageW(dialog, IDC_FIRMWARE_PROGRESS, PBM_SETPOS, 0, 0);
    return start;
}

static INT_PTR CALLBACK FirmwareDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        // The updater; the focus stays as the dialog manager leaves it.
        ce::SetDialogData(dialog, reinterpret_cast<void*>(lParam));
        return FALSE;
    case WM_COMMAND: {
        FirmwareUpdater* updater = static_cast<FirmwareUpdater*>(ce::GetDialogData(dialog));
        if (LOWORD(wParam) == IDOK && updater != NULL)
            OnFirmwareOk(dialog, *updater);
        return TRUE;
    }
    case WM_FIRMWARE_STATUS: OnFirmwareStatus(dialog, wParam, lParam); return TRUE;
    default: return FALSE;
    }
}

static INT_PTR CALLBACK NewFirmwareDialogProc(HWND dialog, UINT message, WPARAM wParam,
                                              LPARAM lParam)
{
    // Messages before WM_INITDIALOG have no data yet.
    if (message != WM_INITDIALOG && ce::GetDialogData(dialog) == NULL)
        return FALSE;
    // Only WM_INITDIALOG reports itself handled (it leaves the default focus).
    switch (message) {
    case WM_INITDIALOG:
        OnNewFirmwareInit(dialog, reinterpret_cast<NewFirmwareDialog*>(lParam));
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK)
            OnNewFirmwareOk(dialog);
        else if (LOWORD(wParam) == IDC_FIRMWARE_FILES)
            OnNewFirmwareList(dialog);
        return FALSE;
    case WM_CLOSE: OnNewFirmwareClose(dialog); return FALSE;
    default: return FALSE;
    }
}

std::wstring FindMemoryStick()
{
    for (size_t i = 0; i < V2_COUNT_OF(kUsbDisks); ++i) {
        const UsbDisk& disk = kUsbDisks[i];
        if (!Exists(disk.folder))
            return std::wstring();
        if (!Exists(disk.touchFile))
            return disk.base;
    }
    return std::wstring();
}

HWND CreateFirmwareDialog(HINSTANCE templates, HWND owner, FirmwareUpdater& updater)
{
    HWND dialog = CreateDialogParamW(templates, MAKEINTRESOURCEW(IDD_FIRMWARE_UPDATE), owner,
                                     FirmwareDialogProc, reinterpret_cast<LPARAM>(&updater));
    updater.SetDialog(dialog);
    return dialog;
}

void OnUpdateFirmwareButton(HWND checklist, HINSTANCE templates, FirmwareUpdater& updater)
{
    if (Exists(FindMemoryStick() + kUpdateFolder)) {
        NewFirmwareDialog data(updater);
        DialogBoxParamW(templates, MAKEINTRESOURCEW(IDD_NEW_FIRMWARE), checklist,
                        NewFirmwareDialogProc, reinterpret_cast<LPARAM>(&data));
        return;
    }
    MessageBoxW(checklist, LoadText(IDS_NO_USB_DISK).c_str(), LoadText(IDS_FIRMWARE_UPDATE).c_str(),
                MB_ICONSTOP | MB_OK | MB_TOPMOST);
}
