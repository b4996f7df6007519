// The worker's device: the file calls, program starts and window lookups of the conversion, and
// the worker thread that runs it.
#pragma once

#include "common/Dialect.h"

#include "umsd_prep/PrepWorker.h"

#include <windows.h>

#include "common/Types.h"
#include <string>

// Private message of the progress window: the worker is done. wParam 1 when the device was
// converted, 0 when it was left as it was.
const UINT WM_PREP_DONE = 0x80B1;

// What the window and the worker share for one conversion.
class PrepSession {
public:
    PrepSession() : product(0), percent_(0) {}

    // The percent is written by the worker and read by the window's timer.
    void SetPercent(int percent) { InterlockedExchange(&percent_, static_cast<LONG>(percent)); }
    int Percent() const { return static_cast<int>(InterlockedCompareExchange(&percent_, 0, 0)); }

    std::wstring source; // the stick's conversion folder
    uint32_t product;

private:
    mutable volatile LONG percent_;

    V2_NO_COPY(PrepSession);
};

// True when a directory search finds the path itself.
V2_NODISCARD bool PathFound(const std::wstring& path);

// The device's directory search, for finding the stick's conversion folder.
class DevicePaths : public prep::PathProbe {
public:
    bool Exists(const std::wstring& path) V2_OVERRIDE { return PathFound(path); }
};

// Starts the worker thread; it posts WM_PREP_DONE to the window when all work is done.
V2_NODISCARD bool StartPrepWorker(HWND window, PrepSession& session);
