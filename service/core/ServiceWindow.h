// The window procedure of the service window (class "PlimsoInternal"): the service's only
// inbound interface. It dispatches; the work is done by the named handlers.
#pragma once

#include <windows.h>

// The service window's timers.
const UINT_PTR TIMER_IDLE = 1;
const UINT_PTR TIMER_SHUTDOWN_WAIT = 2;
const UINT_PTR TIMER_STARTUP_GRACE = 3;

const UINT kIdlePeriodMs = 1000;
const UINT kShutdownWaitPeriodMs = 4000;
const UINT kStartupGraceMs = 5000;

LRESULT CALLBACK ServiceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
