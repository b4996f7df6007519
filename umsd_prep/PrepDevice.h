// The worker's device: the file calls, program starts and window lookups of the conversion, and
// the worker thread that runs it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

// Private message of the progress window: the worker is done. wParam 1 when the device was
// converted, 0 when it was left as it was.
constexpr UINT WM_PREP_DONE = 0x80B1;

// What the window and the worker share for one conversion.
struct PrepSession {
    std::wstring source; // the stick's conversion folder
    uint32_t product = 0;
    // Written by the worker, read by the window's timer.
    std::atomic<int> percent{0};
};

// True when a directory search finds the path itself.
[[nodiscard]] bool PathFound(const std::wstring& path);

// Starts the worker thread; it posts WM_PREP_DONE to the window when all work is done.
[[nodiscard]] bool StartPrepWorker(HWND window, PrepSession& session);
