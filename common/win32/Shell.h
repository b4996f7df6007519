// Starting a program the way the device shell does.
#pragma once

#include <cstddef>

namespace win32 {

// Started with the shell's "Open" verb and never waited for; false when it could not be
// started (the shell shows no message of its own).
bool StartWithOpenVerb(const wchar_t* path, const wchar_t* parameters = NULL);

} // namespace win32
