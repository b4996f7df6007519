#include "service/power/IdleSupervision.h"

#include "common/Types.h"

namespace power {

IdleAction::Value DecideIdle(const IdleInputs& in, IdleState& state)
{
    if (in.suspendDelay <= 0)
        return IdleAction::None;
    if (in.pin85High) {
        state.userIdleSeen = false;
        state.suspendRequested = false;
        state.idleStartTick = 0;
        return IdleAction::None;
    }
    if (in.powerStateKnown) {
        if (in.powerFlags & kPowerStateUserIdle) {
            state.suspendRequested = false;
            if (state.idleStartTick == 0)
                state.idleStartTick = in.now;
            state.userIdleSeen = true;
            return IdleAction::None;
        }
        if (in.powerFlags == 0) {
            if (in.routingMode == 2)
                return IdleAction::None;
            state.userIdleSeen = false;
            if (state.idleStartTick == 0)
                state.idleStartTick = in.now;
            if (state.suspendRequested || in.checklistVisible)
                return IdleAction::None;
            // Signed, so that a start tick taken after a wrap of the counter still works.
            const int32_t idleMs = static_cast<int32_t>(in.now - state.idleStartTick);
            // Worked out wide: a delay of weeks does not fit 32 bits in milliseconds, and a
            // limit the signed idle time can never pass means the device is never suspended
            // by idleness.
            const int64_t limitMs =
                (static_cast<int64_t>(in.suspendDelay) - in.suspendMargin + 5) * 1000;
            if (idleMs > limitMs) {
                state.suspendRequested = true;
                return IdleAction::RequestSuspend;
            }
            return IdleAction::None;
        }
    }
    // Any other state: the device is in use.
    const bool wasIdle = state.userIdleSeen || state.suspendRequested;
    state.idleStartTick = 0;
    state.userIdleSeen = false;
    state.suspendRequested = false;
    return wasIdle ? IdleAction::RaiseClock : IdleAction::None;
}

} // namespace power
