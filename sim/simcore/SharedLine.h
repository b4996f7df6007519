// A device port's line that outlives the simulators: its holder (sim/ptylines, LineHolder.cpp)
// owns the pseudo-terminal for the life of the device and lends its master end to one simulator
// at a time over a Unix socket. The simulator keeps the connection open for as long as it holds
// the line; when it ends, however it ends, the holder takes the line back. A simulator restart is
// then a reset of the part on the far end, and the device's port never disappears.
#pragma once

#include <string>

namespace simcore {

// The holder's answer to a simulator that asked while another holds the line.
constexpr char kLineBusy[] = "busy";

// Hands the master end of the line over the connection. False, with errno set, on failure.
[[nodiscard]] bool LendLine(int connection, int master);
// Tells the asking simulator that another one holds the line.
void RefuseLine(int connection);
// The master end lent over the connection, or -1 with the reason in why.
[[nodiscard]] int BorrowLine(int connection, std::string& why);

} // namespace simcore
