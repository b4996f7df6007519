// The wait for the AAC application at shutdown: it is asked to close, and the device is switched
// off once it has gone or after the fifth tick of the wait timer, whichever comes first.
#pragma once

#include "common/Dialect.h"

namespace power {

class ShutdownWait {
public:
    ShutdownWait() : ticks_(0) {}

    // The application was asked to close: the wait starts over.
    void Begin() { ticks_ = 0; }

    // One tick of the wait timer; true while the device is to go on waiting for the
    // application, false when the time has come to switch off.
    V2_NODISCARD bool Tick(bool applicationOpen)
    {
        const bool wait = applicationOpen && ticks_ <= kWaitingTicks;
        ++ticks_;
        return wait;
    }

private:
    // Ticks that still wait for an application that stays open; the next one switches off.
    static const int kWaitingTicks = 3;
    int ticks_;
};

} // namespace power
