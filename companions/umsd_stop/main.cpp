// umsd_stop: makes the mass-storage helper quit and waits for it. The helper ends when the quit
// mutex exists; the mutex is held until the helper's window has gone.
#include "common/SharedNames.h"
#include "common/win32/Handle.h"

#include <windows.h>

#include <cwchar>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int)
{
    if (FindWindowW(UMSD_HELPER_WINDOW_CLASS, NULL) == NULL)
        return 0;
    win32::UniqueHandle quit;
    for (;;) {
        // Another stopper may hold the signal: take turns until this one made the mutex.
        quit.Reset(CreateMutexW(NULL, TRUE, UMSD_HELPER_QUIT_MUTEX_NAME));
        const bool ours = quit.IsValid() && GetLastError() != ERROR_ALREADY_EXISTS;
        if (!ours)
            quit.Close();
        Sleep(500);
        if (ours)
            break;
    }
    do {
        Sleep(1000);
    } while (FindWindowW(UMSD_HELPER_WINDOW_CLASS, NULL) != NULL);
    quit.Close();
    if (commandLine == NULL || wcsstr(commandLine, L"-silent") == NULL)
        MessageBoxW(NULL, L"Umsd_helper stopped!", L"Information", MB_OK | MB_TOPMOST);
    return 0;
}
