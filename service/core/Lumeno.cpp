#include "service/core/Lumeno.h"
#include <cstddef>

#include "common/SharedNames.h"

namespace {

HWND FindLumenoWindow()
{
    return FindWindowW(AAC_WINDOW_CLASS, NULL);
}

} // namespace

LumenoApplication::LumenoApplication()
    : controlMessage_(RegisterWindowMessageW(AAC_CONTROL_MESSAGE))
{
}

void LumenoApplication::Tell(WPARAM command)
{
    HWND window = FindLumenoWindow();
    if (window != NULL)
        SendMessageW(window, controlMessage_, command, 0);
}

void LumenoApplication::PostKey(wchar_t letter)
{
    HWND window = FindLumenoWindow();
    if (window != NULL)
        PostMessageW(window, WM_SERIAL_BYTE, letter, kMcuPort);
}

bool LumenoApplication::IsRunning()
{
    return FindLumenoWindow() != NULL;
}
