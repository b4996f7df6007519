// The power manager's notifications: a message queue the power manager writes to, read by a
// thread of its own that only posts WM_POWER_NOTIFY to the service window for a resume. The
// thread is given the queue, the window and its stop event, and nothing of the service.
#pragma once

#include "common/Dialect.h"
#include "common/win32/Handle.h"

#include <windows.h>

class PowerNotifications {
public:
    PowerNotifications() : queue_(NULL), notifications_(NULL) {}
    ~PowerNotifications() { Stop(); }

    // Creates the queue, asks for every notification and starts the reader; false (nothing
    // running) when the platform refuses one of them.
    bool Start(HWND target);
    // Ends the reader, waits for it, and gives the queue and the notifications back.
    void Stop();

private:
    win32::UniqueHandle stop_;
    win32::UniqueHandle thread_;
    HANDLE queue_;         // closed with ce::CloseMsgQueue
    HANDLE notifications_; // ended with ce::StopPowerNotifications

    V2_NO_COPY(PowerNotifications);
};
