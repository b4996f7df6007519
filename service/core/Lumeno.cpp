#include "service/core/Lumeno.h"

#include "service/core/SharedNames.h"

HWND FindLumenoWindow()
{
    return FindWindowW(AAC_WINDOW_CLASS, nullptr);
}

void SendLumenoControl(UINT controlMessage, WPARAM command)
{
    HWND window = FindLumenoWindow();
    if (window != nullptr)
        SendMessageW(window, controlMessage, command, 0);
}

void PostLumenoKey(wchar_t letter)
{
    HWND window = FindLumenoWindow();
    if (window != nullptr)
        PostMessageW(window, WM_SERIAL_BYTE, letter, kMcuPort);
}
