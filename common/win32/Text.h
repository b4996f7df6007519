// The device's 8-bit texts (the microcontroller's words, the configuration block, file names of
// the updater) against the UTF-16 of the Win32 API: each byte is one character of the same
// value, and back the low byte of each character. No Windows header, so that portable code and
// its tests use the same conversion.
#pragma once

#include <string>

namespace win32 {

inline std::wstring Widen(const std::string& text)
{
    std::wstring wide;
    wide.reserve(text.size());
    for (std::string::const_iterator c = text.begin(); c != text.end(); ++c)
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
    return wide;
}

inline std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (std::wstring::const_iterator c = text.begin(); c != text.end(); ++c)
        narrow.push_back(static_cast<char>(*c & 0xFF));
    return narrow;
}

} // namespace win32
