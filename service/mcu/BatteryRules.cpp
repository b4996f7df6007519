#include "service/mcu/BatteryRules.h"

namespace events {

int LimitCapacity(int32_t value)
{
    return static_cast<uint32_t>(value) > 100 ? 100 : value;
}

int ChargerStateCode(int flags)
{
    if (flags & 0x04)
        return 3;
    if (flags & 0x08)
        return 2;
    return 1;
}

void KeepPicLogLine(std::deque<std::wstring>& lines, const std::wstring& line)
{
    if (lines.size() >= kPicLogLines)
        lines.pop_front();
    lines.push_back(line);
}

} // namespace events
