// The simulated device's record of what the programs ask of the hardware and the platform:
// one line per operation, "<area> <operation> <arguments>", appended to "\Sim\trace.txt".
#pragma once

#include <string>

namespace sim {

void Record(const wchar_t* format, ...);

// One line appended to a file of the simulation (several programs may append at once).
void AppendLine(const wchar_t* path, const std::wstring& line);

// An input that a test set for the device: the value of the line "<name> <value>" in
// "\Sim\inputs.txt", or the fallback when there is none.
long Input(const wchar_t* name, long fallback);

} // namespace sim
