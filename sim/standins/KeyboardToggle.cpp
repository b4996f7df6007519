// Stand-in for the keyboard toggle program: a hidden window of class "VKeyboardToggle" that
// records every "VKeyboardToggleMsg" it is sent; it ends on WM_CLOSE. A start while it runs
// changes nothing. Started with "--hold", it answers the message only once the file
// "\Sim\vkeyboard.release" exists (at most a minute later), so that a test can hold its sender.
#include "common/SharedNames.h"
#include "platform/SimRecord.h"
#include "sim/standins/StandIn.h"

#include <windows.h>

#include <cwchar>

namespace {

const wchar_t kWindowClass[] = KEYBOARD_TOGGLE_WINDOW_CLASS;
UINT gToggleMessage = 0;
bool gHold = false;

void WaitForRelease()
{
    for (int i = 0; i < 600; ++i) {
        if (GetFileAttributesW(L"\\Sim\\vkeyboard.release") != INVALID_FILE_ATTRIBUTES)
            return;
        Sleep(100);
    }
}

LRESULT CALLBACK ToggleProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == gToggleMessage && gToggleMessage != 0) {
        sim::Record(L"vkeyboard VKeyboardToggleMsg %lu %ld", static_cast<unsigned long>(wParam),
                    static_cast<long>(lParam));
        if (gHold)
            WaitForRelease();
        return 0;
    }
    switch (message) {
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int)
{
    RecordStart(commandLine);
    if (FindWindowW(kWindowClass, nullptr) != nullptr)
        return 0;
    gHold = commandLine != nullptr && wcsstr(commandLine, L"--hold") != nullptr;
    gToggleMessage = RegisterWindowMessageW(KEYBOARD_TOGGLE_MESSAGE);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ToggleProc;
    wc.hInstance = instance;
    wc.lpszClassName = kWindowClass;
    RegisterClassW(&wc);
    HWND window = CreateWindowW(kWindowClass, KEYBOARD_TOGGLE_WINDOW_CLASS, WS_OVERLAPPED, 0, 0,
                                100, 50, nullptr, nullptr, instance, nullptr);
    if (window == nullptr)
        return 1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    sim::Record(L"exit vkeyboardtoggle");
    return 0;
}
