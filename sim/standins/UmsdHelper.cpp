// Stand-in for the mass-storage helper: one window of class "UMSD_HELPER" while it runs; it
// ends as soon as the quit mutex exists. A start while it runs changes nothing.
#include "common/SharedNames.h"
#include "common/win32/Handle.h"
#include "platform/SimRecord.h"
#include "sim/standins/StandIn.h"

#include <windows.h>

namespace {

constexpr UINT_PTR kPollTimer = 1;

bool QuitRequested()
{
    return win32::UniqueHandle(OpenMutexW(SYNCHRONIZE, FALSE, UMSD_HELPER_QUIT_MUTEX_NAME))
        .IsValid();
}

LRESULT CALLBACK HelperProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        if (QuitRequested())
            DestroyWindow(window);
        return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int)
{
    RecordStart(commandLine);
    if (FindWindowW(UMSD_HELPER_WINDOW_CLASS, nullptr) != nullptr)
        return 0;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = HelperProc;
    wc.hInstance = instance;
    wc.lpszClassName = UMSD_HELPER_WINDOW_CLASS;
    RegisterClassW(&wc);
    HWND window = CreateWindowW(UMSD_HELPER_WINDOW_CLASS, L"umsd_helper", WS_OVERLAPPED, 0, 0, 100,
                                50, nullptr, nullptr, instance, nullptr);
    if (window == nullptr)
        return 1;
    SetTimer(window, kPollTimer, 200, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    sim::Record(L"exit umsd_helper");
    return 0;
}
