// How the battery, charger and log reports of the microcontroller are kept.
#pragma once

#include "common/Dialect.h"

#include "common/Types.h"
#include <deque>
#include <string>

namespace events {

// A capacity above 100 percent (as unsigned, so negative values too) is taken as 100.
V2_NODISCARD int LimitCapacity(int32_t value);

// Battery state code from the charger flags: 3 charging (bit 2, wins), 2 (bit 3), else 1.
V2_NODISCARD int ChargerStateCode(int flags);
V2_NODISCARD inline bool OverTemperature(int flags)
{
    return (flags & 0x80) != 0;
}
V2_NODISCARD inline bool ChargerFault(int flags)
{
    return (flags & 0x40) != 0;
}

// The microcontroller's last log lines: at most 11 are kept, oldest first.
const size_t kPicLogLines = 11;
void KeepPicLogLine(std::deque<std::wstring>& lines, const std::wstring& line);

} // namespace events
