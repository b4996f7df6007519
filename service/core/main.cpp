// vorlin2tool: the device control service. One instance per device, behind the hidden window
// of class "PlimsoInternal", which is also the production checklist.
#include "common/Format.h"
#include "common/ScopedPtr.h"
#include "common/SharedNames.h"
#include "common/win32/Handle.h"
#include "common/win32/Text.h"
#include "platform/CePlatform.h"
#include "service/checklist/VersionInfo.h"
#include "service/core/DeviceControl.h"
#include "service/core/ServiceWindow.h"
#include "service/firmware/FirmwareDialogs.h"
#include "service/resource.h"

#include <windows.h>
#include <commctrl.h>

#include <cwchar>
#include <string>

namespace {

const wchar_t kStartFailedCaption[] = L"Plimso Device Control failed to start";

// The service window is a dialog-class window: its class keeps the dialog manager's bytes.
const int kDialogWindowExtra = 32;

int ShowVersion()
{
    const std::wstring version = ModuleFileVersion(L"");
    MessageBoxW(NULL, version.c_str(), L"Version", MB_OK);
    return 0;
}

bool RegisterServiceClass(HINSTANCE instance)
{
    WNDCLASSW wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ServiceWindowProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = kDialogWindowExtra;
    wc.hInstance = instance;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = SERVICE_WINDOW_CLASS;
    return RegisterClassW(&wc) != 0;
}

// Centred horizontally, resting on the menu bar with a small gap.
void PlaceInputPanel()
{
    RECT rect;
    if (!ce::SipGetRect(&rect))
        return;
    const unsigned width = static_cast<unsigned>(rect.right - rect.left);
    const int height = rect.bottom - rect.top;
    RECT placed;
    placed.left =
        static_cast<LONG>((static_cast<unsigned>(GetSystemMetrics(SM_CXSCREEN)) - width) / 2);
    placed.bottom = GetSystemMetrics(SM_CYSCREEN) - GetSystemMetrics(SM_CYMENU) - 10;
    placed.top = placed.bottom - height;
    placed.right = placed.left + static_cast<LONG>(width);
    ce::SipSetRect(&placed);
}

int RunMessageLoop(LogSink& log)
{
    MSG msg;
    bool failing = false;
    for (;;) {
        const BOOL got = GetMessageW(&msg, NULL, 0, 0);
        if (got == 0)
            return static_cast<int>(msg.wParam);
        if (got < 0) {
            // A message the platform could not deliver (a huge WM_COPYDATA from another
            // program) is lost, not the service; this platform reports it by a negative status
            // other than -1. Only the quit message ends the loop. One entry per run of failures.
            if (!failing) {
                wchar_t text[48];
                (void)FormatText(text, V2_COUNT_OF(text), L"GetMessage failed (%d)",
                                 static_cast<int>(got));
                log.WriteError(L"MessageLoop", text);
            }
            failing = true;
            Sleep(1);
            continue;
        }
        failing = false;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int)
{
    if (commandLine != NULL && wcsstr(commandLine, L"--version") != NULL)
        return ShowVersion();

    ce::DebugOutput(L"Device tool started");
    const win32::UniqueHandle mutex(CreateMutexW(NULL, TRUE, SERVICE_MUTEX_NAME));
    if (mutex.IsValid() && GetLastError() == ERROR_ALREADY_EXISTS)
        return -1;

    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_DATE_CLASSES};
    if (!InitCommonControlsEx(&controls)) {
        MessageBoxW(NULL, L"InitCommonControlsEx failed ", kStartFailedCaption, MB_OK);
        return 0;
    }
    // The update dialog's progress bar.
    INITCOMMONCONTROLSEX progress = {sizeof progress, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&progress);

    if (!RegisterServiceClass(instance)) {
        MessageBoxW(NULL, L"failed to register window class", kStartFailedCaption, MB_OK);
        return 0;
    }

    // The application object: made once, here, before any other thread exists; the window
    // procedure finds it through the service window.
    ScopedPtr<DeviceControl> owner(new DeviceControl());
    DeviceControl& device = *owner;
    device.Power().InitPlatform(false);

    int exitCode = 1; // a window that could not be created ends the service with 1
    HWND window = CreateDialogParamW(instance, L"PlimsoInternal", NULL, NULL, 0);
    if (window == NULL) {
        const std::wstring text =
            L"failed to create window (" + win32::Widen(DecimalText(GetLastError())) + L")";
        MessageBoxW(NULL, text.c_str(), kStartFailedCaption, MB_OK);
    } else {
        ce::SetDialogData(window, &device);
        device.SetServiceWindow(window);
        (void)device.Power().StartPowerNotifications(window);
        device.Link().StartPicComm();
        PlaceInputPanel();
        device.Link().QueueMcuText("Ready");
        device.Power().SetStartupGrace(true);
        SetTimer(window, TIMER_STARTUP_GRACE, kStartupGraceMs, NULL);
        device.Link().QueueMcuText("GetSerial");
        SetWindowPos(window, NULL, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ShowWindow(window, SW_HIDE);
        SetTimer(window, TIMER_IDLE, kIdlePeriodMs, NULL);
        (void)CreateFirmwareDialog(device.DialogModule(), window, device.Updater());
        exitCode = RunMessageLoop(device.Log());
        // What still arrives gets the default handling only.
        ce::SetDialogData(window, NULL);
    }

    owner.Reset();
    return exitCode;
}
