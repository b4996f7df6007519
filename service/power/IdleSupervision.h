// The idle supervision's decision, run every second: when the power manager has reported the
// state without flags long enough, the service asks the microcontroller for a suspend.
#pragma once

#include "common/Dialect.h"

#include "common/Types.h"

namespace power {

const uint32_t kPowerStateUserIdle = 0x01000000;

struct IdleInputs {
    int suspendDelay;  // seconds; 0 or negative switches the supervision off
    int suspendMargin; // seconds taken off the delay
    bool pin85High;    // while high, idleness never suspends the device
    bool powerStateKnown;
    uint32_t powerFlags;
    int routingMode; // 2: audio streams to the Bluetooth module
    bool checklistVisible;
    uint32_t now; // tick count, ms
};

// Kept across ticks by the service.
struct IdleState {
    IdleState() : idleStartTick(0), userIdleSeen(false), suspendRequested(false) {}

    uint32_t idleStartTick; // 0: not idle
    bool userIdleSeen;
    bool suspendRequested;
};

namespace IdleAction {
enum Value {
    None,
    RequestSuspend, // post WM_IDLE_SUSPEND
    RaiseClock      // the device is in use again after an idle period: full processor clock
};
}

V2_NODISCARD IdleAction::Value DecideIdle(const IdleInputs& in, IdleState& state);

} // namespace power
