#include "LogFormat.h"

#include <cstdio>

namespace devlog {

namespace {

void AppendLowBytes(std::string& out, const std::wstring& text)
{
    for (wchar_t c : text)
        out.push_back(static_cast<char>(static_cast<unsigned>(c) & 0xFF));
}

} // namespace

std::string FormatLogLine(const LogTime& time, const std::wstring& tag, const std::wstring& text)
{
    char stamp[32];
    // Month as one letter: 'a' is January, 'l' December.
    std::snprintf(stamp, sizeof stamp, "%c%02d %02d%02d%02d %d ",
                  static_cast<char>('a' + (time.month - 1) % 12), time.day % 100, time.hour % 100,
                  time.minute % 100, time.second % 100, (time.millisecond / 100) % 10);
    std::string line = stamp;

    // A short tag overwrites the start of the filler; a long one stands whole.
    std::wstring column = L" . . . . . . . . . ";
    if (tag.size() < kTagColumn)
        column.replace(0, tag.size(), tag);
    else
        column = tag;
    AppendLowBytes(line, column);
    line.push_back(' ');
    AppendLowBytes(line, text);
    line += "\r\n";
    return line;
}

} // namespace devlog
