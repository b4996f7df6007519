// killlu4: closes the AAC application, or reboots the device when asked to with exactly
// "reboot".
#include "common/Dialect.h"
#include "common/SharedNames.h"
#include "platform/hw.h"

#include <windows.h>

#include <cwchar>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int)
{
    if (commandLine != NULL && wcscmp(commandLine, L"reboot") == 0) {
        uint32_t returned = 0;
        IgnoreResult(hw::KernelIoControl(hw::IOCTL_HAL_REBOOT, NULL, 0, NULL, 0, &returned));
        return 0;
    }
    // Whether the application then closes is up to it; callers that need it gone poll for it.
    HWND aac = FindWindowW(AAC_WINDOW_CLASS, NULL);
    if (aac != NULL)
        SendMessageW(aac, WM_CLOSE, 0, 0);
    return 0;
}
