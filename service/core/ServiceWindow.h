// The window procedure of the service window (class "PlimsoInternal"): the service's only
// inbound interface. It dispatches; the work is done by the named handlers.
#pragma once

#include <windows.h>

enum : UINT_PTR {
    TIMER_IDLE = 1,
    TIMER_SHUTDOWN_WAIT = 2,
    TIMER_STARTUP_GRACE = 3,
};

constexpr UINT kIdlePeriodMs = 1000;
constexpr UINT kShutdownWaitPeriodMs = 4000;
constexpr UINT kStartupGraceMs = 5000;

LRESULT CALLBACK ServiceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
