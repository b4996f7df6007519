// svc_notify: tells the device service to end.
#include "common/SharedNames.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    HWND service = FindWindowW(SERVICE_WINDOW_CLASS, NULL);
    if (service != NULL)
        SendMessageW(service, WM_QUIT_SERVICE, 0, 0);
    return 0;
}
