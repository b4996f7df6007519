// svc_launch: applies the configuration batch file, makes sure the device service runs, and asks
// it to show its checklist.
#include "common/SharedNames.h"
#include "common/win32/Shell.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    win32::StartWithOpenVerb(L"\\FlashDisk\\Plimso\\BootCfgEditor.exe",
                             L"\\FlashDisk\\Plimso\\config.txt");
    HWND service = FindWindowW(SERVICE_WINDOW_CLASS, NULL);
    if (service == NULL) {
        win32::StartWithOpenVerb(L"\\FlashDisk\\Plimso\\vorlin2tool.exe", NULL);
        for (int i = 0; i < 50 && service == NULL; ++i) {
            Sleep(200);
            service = FindWindowW(SERVICE_WINDOW_CLASS, NULL);
        }
        // The service's window exists before its start-up has finished.
        Sleep(2000);
        if (service == NULL)
            service = FindWindowW(SERVICE_WINDOW_CLASS, NULL);
        if (service == NULL)
            return 0;
    }
    SendMessageW(service, WM_SHOW_CHECKLIST, 0, 0);
    return 0;
}
