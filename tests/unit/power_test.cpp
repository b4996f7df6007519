#include "service/power/IdleSupervision.h"
#include "service/power/ShutdownWait.h"
#include "service/power/SuspendMinutes.h"

#include <gtest/gtest.h>

namespace IdleAction = power::IdleAction;

namespace {

constexpr uint32_t kUserIdle = power::kPowerStateUserIdle;
constexpr uint32_t kOn = 0x00010000;

// One tick of the supervision with the defaults (delay 60 s, margin 60 s) unless a step says
// otherwise.
struct Tick {
    uint32_t now;
    uint32_t flags;
    IdleAction::Value expected;
    bool pin85 = false;
    int routing = 1;
    bool checklist = false;
    bool known = true;
};

void RunTicks(const char* name, const std::vector<Tick>& ticks, int delay = 60)
{
    power::IdleState state;
    int i = 0;
    for (const Tick& t : ticks) {
        const power::IdleInputs in{delay,   60,        t.pin85,     t.known,
                                   t.flags, t.routing, t.checklist, t.now};
        EXPECT_EQ(power::DecideIdle(in, state), t.expected) << name << ", tick " << i;
        ++i;
    }
}

} // namespace

TEST(IdleSupervision, Decisions)
{
    // About 5 seconds in the state without flags, then one request only.
    RunTicks("default delay", {{1000, 0, IdleAction::None},
                               {6000, 0, IdleAction::None},
                               {6001, 0, IdleAction::RequestSuspend},
                               {7000, 0, IdleAction::None},
                               {60000, 0, IdleAction::None}});
    // User-idle keeps the start tick and clears the request; a later flagless period may then
    // request again.
    RunTicks("user idle then flagless", {{1000, kUserIdle, IdleAction::None},
                                         {6001, 0, IdleAction::RequestSuspend},
                                         {7000, kUserIdle, IdleAction::None},
                                         {8000, 0, IdleAction::RequestSuspend}});
    // Activity after user-idle or a request raises the clock and starts over; after a
    // flagless period without a request it only starts over.
    RunTicks("activity after flagless",
             {{1000, 0, IdleAction::None}, {2000, kOn, IdleAction::None}});
    RunTicks("activity after request", {{1000, 0, IdleAction::None},
                                        {6001, 0, IdleAction::RequestSuspend},
                                        {7000, kOn, IdleAction::RaiseClock}});
    RunTicks("activity", {{1000, kUserIdle, IdleAction::None},
                          {2000, kOn, IdleAction::RaiseClock},
                          {3000, kOn, IdleAction::None},
                          {3001, 0, IdleAction::None},
                          {8002, 0, IdleAction::RequestSuspend}});
    RunTicks("pin 85 high", {{1000, 0, IdleAction::None},
                             {7000, 0, IdleAction::None, true},
                             {12001, 0, IdleAction::None},
                             {17002, 0, IdleAction::RequestSuspend}});
    RunTicks("bluetooth audio keeps awake",
             {{1000, 0, IdleAction::None, false, 2}, {9000, 0, IdleAction::None, false, 2}});
    RunTicks("checklist visible",
             {{1000, 0, IdleAction::None}, {9000, 0, IdleAction::None, false, 1, true}});
    RunTicks("failed power query counts as use",
             {{1000, kUserIdle, IdleAction::None},
              {2000, 0, IdleAction::RaiseClock, false, 1, false, false}});
    // The comparison is signed across a wrap of the tick counter.
    RunTicks("tick wrap",
             {{0xFFFFF000u, 0, IdleAction::None}, {0x00000A00u, 0, IdleAction::RequestSuspend}});
    RunTicks("switched off", {{1000, 0, IdleAction::None}, {99000, 0, IdleAction::None}}, 0);
    RunTicks("longer delay",
             {{1000, 0, IdleAction::None},
              {66000, 0, IdleAction::None},
              {66001, 0, IdleAction::RequestSuspend}},
             120);
    // The longest delay whose limit still fits the signed comparison suspends once the idle
    // time passes it; any longer one, up to the largest setting, never does (it used to wrap
    // negative and suspend at the second tick).
    RunTicks("longest delay that fits",
             {{1000, 0, IdleAction::None},
              {1000 + 2147483000u, 0, IdleAction::None},
              {1000 + 2147483001u, 0, IdleAction::RequestSuspend}},
             2147538);
    for (const int delay : {2147539, 4000000, 0x7FFFFFFF}) {
        RunTicks("delay too long to compare",
                 {{1000, 0, IdleAction::None},
                  {2000, 0, IdleAction::None},
                  {1000 + 0x7FFFFFFFu, 0, IdleAction::None}},
                 delay);
    }
}

TEST(SuspendMinutes, OffDelayTable)
{
    const struct {
        int seconds;
        const char* minutes;
    } cases[] = {{-1, "0"},       {0, "30"},       {3599, "30"},     {3600, "60"},
                 {5399, "60"},    {5400, "120"},   {8999, "120"},    {9000, "300"},
                 {26999, "300"},  {27000, "600"},  {45000, "900"},   {63000, "1200"},
                 {80999, "1200"}, {81000, "1500"}, {1000000, "1500"}};
    for (const auto& c : cases)
        EXPECT_EQ(SuspendMinutes(c.seconds), c.minutes) << c.seconds;
}

TEST(ShutdownWait, TheDeviceWaitsForTheApplicationFourTicksAtMost)
{
    const struct {
        const char* name;
        std::vector<bool> open; // whether the application is still open at each tick
        std::vector<bool> wait; // what the tick decides
    } cases[] = {
        {"gone at the first tick", {false}, {false}},
        {"gone at the third tick", {true, true, false}, {true, true, false}},
        {"stays open", {true, true, true, true, true}, {true, true, true, true, false}},
    };
    for (const auto& c : cases) {
        power::ShutdownWait wait;
        // A second shutdown waits as long again as the first.
        for (int round = 0; round < 2; ++round) {
            wait.Begin();
            std::vector<bool> got;
            for (const bool open : c.open)
                got.push_back(wait.Tick(open));
            EXPECT_EQ(got, c.wait) << c.name << " round " << round;
        }
    }
}
