// Formatting into a fixed buffer. The device's C runtime formats with a count only through
// _snprintf/_snwprintf, which leave a cut text unterminated; these always terminate and tell
// whether the whole text fitted.
#pragma once

#include "common/Dialect.h"

#include <cstddef>
#include <string>

// Formats into buffer (size characters, terminator included). False when the text was cut to
// fit, or when size is 0 (nothing is written then).
bool FormatText(char* buffer, std::size_t size, const char* format, ...) V2_PRINTF_FORMAT(3, 4);
bool FormatText(wchar_t* buffer, std::size_t size, const wchar_t* format, ...);

// The decimal text of a number, as the device's files and frames write it.
std::string DecimalText(long value);
std::string DecimalText(unsigned long value);
inline std::string DecimalText(int value)
{
    return DecimalText(static_cast<long>(value));
}
inline std::string DecimalText(unsigned value)
{
    return DecimalText(static_cast<unsigned long>(value));
}
