#include "SimPace.h"

#include <gtest/gtest.h>

using mcusim::PacedLine;
using std::chrono::nanoseconds;

namespace {

// One byte at 57600 baud, 10 bits a byte.
const nanoseconds kByte(1000000000LL * 10 / 57600);
const PacedLine::Clock::time_point kStart =
    PacedLine::Clock::time_point() + std::chrono::seconds(100);

} // namespace

TEST(PacedLine, EachByteArrivesWhenItsWireTimeIsOver)
{
    PacedLine line(kByte);
    line.StartAt(kStart);
    struct Case {
        nanoseconds after; // since the first byte started
        size_t through;    // of 8 bytes to send
    } cases[] = {
        {nanoseconds(0), 0},
        {kByte - nanoseconds(1), 0},
        {kByte, 1},
        {2 * kByte - nanoseconds(1), 1},
        {3 * kByte + kByte / 2, 3},
        {8 * kByte, 8},
        {100 * kByte, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(line.Through(kStart + c.after, 8), c.through) << c.after.count() << " ns";
    EXPECT_EQ(line.ThroughAt(1), kStart + kByte);
    EXPECT_EQ(line.ThroughAt(8), kStart + 8 * kByte);
}

TEST(PacedLine, BytesFollowBackToBackAndAnIdleLineSavesUpNoTime)
{
    PacedLine line(kByte);
    line.StartAt(kStart);
    line.Passed(3);
    EXPECT_EQ(line.NextStart(), kStart + 3 * kByte);
    // More to send while the third byte is on the wire: the next follows it.
    line.StartAt(kStart + 2 * kByte);
    EXPECT_EQ(line.ThroughAt(1), kStart + 4 * kByte);
    // More to send long after the line fell idle: it starts then, not at once.
    line.StartAt(kStart + 10 * kByte);
    EXPECT_EQ(line.Through(kStart + 10 * kByte, 5), 0u);
    EXPECT_EQ(line.ThroughAt(1), kStart + 11 * kByte);
    // Twice the rate, half the wire time.
    line.SetByteTime(kByte / 2);
    EXPECT_EQ(line.Through(kStart + 11 * kByte, 5), 2u);
    line.RestartAt(kStart);
    EXPECT_EQ(line.ThroughAt(2), kStart + 2 * (kByte / 2));
}
