// The full-screen progress window of the conversion (class "UMSD_PREP"): a running bar and the
// percent the worker has reached. Its creation starts the worker; its end ends the program's
// message loop.
#pragma once

#include "common/Dialect.h"

#include "umsd_prep/PrepDevice.h"

#include <windows.h>

V2_NODISCARD bool RegisterProgressWindow(HINSTANCE instance);

// The pop-up window over the whole screen; null when it (or the worker) could not be started.
V2_NODISCARD HWND CreateProgressWindow(HINSTANCE instance, PrepSession& session);
