// The one place that knows which counted formatting function the C runtime has: the device's
// (and mingw's) _vsnprintf/_vsnwprintf, which return -1 for a cut text and may leave it
// unterminated, and elsewhere the ISO vsnprintf/vswprintf.
#include "common/Format.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>

namespace {

// Writes at most size - 1 characters and the terminator; true when nothing was cut.
bool FormatList(char* buffer, std::size_t size, const char* format, va_list arguments)
{
    if (size == 0)
        return false;
#if defined(_WIN32)
    const int written = _vsnprintf(buffer, size - 1, format, arguments);
#else
    const int written = vsnprintf(buffer, size, format, arguments);
#endif
    buffer[size - 1] = '\0';
    if (written < 0) {
        // Also an invalid format: whatever was written stays terminated.
        return false;
    }
    return static_cast<std::size_t>(written) < size;
}

bool FormatList(wchar_t* buffer, std::size_t size, const wchar_t* format, va_list arguments)
{
    if (size == 0)
        return false;
#if defined(_WIN32)
    const int written = _vsnwprintf(buffer, size - 1, format, arguments);
#else
    // The ISO form returns -1 for a cut text as well.
    const int written = vswprintf(buffer, size, format, arguments);
#endif
    buffer[size - 1] = L'\0';
    if (written < 0)
        return false;
    return static_cast<std::size_t>(written) < size;
}

} // namespace

bool FormatText(char* buffer, std::size_t size, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const bool whole = FormatList(buffer, size, format, arguments);
    va_end(arguments);
    return whole;
}

bool FormatText(wchar_t* buffer, std::size_t size, const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const bool whole = FormatList(buffer, size, format, arguments);
    va_end(arguments);
    return whole;
}

std::string DecimalText(long value)
{
    char text[24];
    FormatText(text, sizeof text, "%ld", value);
    return text;
}

std::string DecimalText(unsigned long value)
{
    char text[24];
    FormatText(text, sizeof text, "%lu", value);
    return text;
}
