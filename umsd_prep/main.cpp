// umsd_prep: converts the device into a USB mass-storage device from a prepared memory stick.
// It asks first, closes the device programs and the AAC application, copies and moves the files
// in a worker thread behind a full-screen progress window, switches the USB function driver and
// restarts the device once the stick is out.
#include "common/SharedNames.h"
#include "common/win32/Handle.h"
#include "common/win32/Registry.h"
#include "platform/CePlatform.h"
#include "platform/hw.h"
#include "umsd_prep/PrepDevice.h"
#include "umsd_prep/PrepTexts.h"
#include "umsd_prep/PrepWorker.h"
#include "umsd_prep/ProgressWindow.h"

#include <windows.h>
#include <commctrl.h>

namespace {

int ShowMessage(const wchar_t* text, UINT buttons)
{
    return MessageBoxW(NULL, text, prep::kCaption, buttons | MB_ICONINFORMATION | MB_TOPMOST);
}

// The on-screen keyboard is switched off before the window covers the screen.
void NotifyKeyboardToggle()
{
    HWND toggle = FindWindowW(KEYBOARD_TOGGLE_WINDOW_CLASS, NULL);
    if (toggle != NULL)
        SendMessageW(toggle, RegisterWindowMessageW(KEYBOARD_TOGGLE_MESSAGE), 0, 0);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
    PrepSession session;
    DevicePaths paths;
    session.source = prep::FindSourceFolder(paths);
    if (session.source.empty()) {
        ShowMessage(prep::kNoStickText, MB_OK);
        return 0;
    }
    if (ShowMessage(prep::kQuestionText, MB_YESNO) != IDYES)
        return 0;
    ShowMessage(prep::kPatienceText, MB_OK);

    const win32::UniqueHandle mutex(CreateMutexW(NULL, TRUE, UMSD_PREP_MUTEX_NAME));
    const bool alone = mutex.IsValid() && GetLastError() != ERROR_ALREADY_EXISTS;
    if (!alone)
        return -1;

    session.product = win32::ReadProductCode(HKEY_LOCAL_MACHINE, REG_LUCE_KEY);
    NotifyKeyboardToggle();

    session.SetPercent(0);
    ce::SHInitExtraControls();
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    if (!RegisterProgressWindow(instance))
        return 0;
    // Without the window the worker never starts and nothing has changed: no restart.
    HWND window = CreateProgressWindow(instance, session);
    if (window == NULL)
        return 0;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ce::SHFullScreen(window, ce::SHFS_HIDETASKBAR);

    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }

    uint32_t returned = 0;
    IgnoreResult(hw::KernelIoControl(hw::IOCTL_HAL_REBOOT, NULL, 0, NULL, 0, &returned));
    return 0;
}
