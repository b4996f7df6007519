#include "service/core/Lumeno.h"
#include <cstddef>

#include "common/SharedNames.h"

HWND FindLumenoWindow()
{
    return FindWindowW(AAC_WINDOW_CLASS, NULL);
}

void SendLumenoControl(UINT controlMessage, WPARAM command)
{
    HWND window = FindLumenoWindow();
    if (window != NULL)
        SendMessageW(window, controlMessage, command, 0);
}

void PostLumenoKey(wchar_t letter)
{
    HWND window = FindLumenoWindow();
    if (window != NULL)
        PostMessageW(window, WM_SERIAL_BYTE, letter, kMcuPort);
}
