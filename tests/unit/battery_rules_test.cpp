#include "service/mcu/BatteryRules.h"

#include <gtest/gtest.h>

TEST(BatteryRules, CapacityLimit)
{
    const struct {
        int32_t value;
        int capacity;
    } cases[] = {{0, 0}, {100, 100}, {101, 100}, {0xFF, 100}, {-1, 100}, {0x55, 85}};
    for (const auto& c : cases)
        EXPECT_EQ(events::LimitCapacity(c.value), c.capacity) << c.value;
}

TEST(BatteryRules, ChargerFlags)
{
    const struct {
        int flags;
        int state;
        bool overTemperature;
        bool fault;
    } cases[] = {
        {0x00, 1, false, false}, {0x04, 3, false, false}, {0x08, 2, false, false},
        {0x0C, 3, false, false}, {0x80, 1, true, false},  {0x40, 1, false, true},
        {0xC0, 1, true, true},   {0xFF, 3, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(events::ChargerStateCode(c.flags), c.state) << c.flags;
        EXPECT_EQ(events::OverTemperature(c.flags), c.overTemperature) << c.flags;
        EXPECT_EQ(events::ChargerFault(c.flags), c.fault) << c.flags;
    }
}

TEST(BatteryRules, KeepsLastElevenLogLines)
{
    std::deque<std::wstring> lines;
    for (int i = 1; i <= 12; ++i)
        events::KeepPicLogLine(lines, std::to_wstring(i));
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines.front(), L"2");
    EXPECT_EQ(lines.back(), L"12");
}
