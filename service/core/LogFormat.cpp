#include "LogFormat.h"

#include "common/Format.h"

namespace devlog {

namespace {

// Control characters (C0, DEL and C1), as the byte the line would hold.
bool IsControl(unsigned byte)
{
    return byte < 0x20 || (byte >= 0x7F && byte < 0xA0);
}

// Texts come from outside (the microcontroller's log lines, file paths other programs send):
// a control character in them is written as \xHH, so that one entry stays one line and no
// text can make up an entry of its own.
void AppendLowBytes(std::string& out, const std::wstring& text)
{
    static const char kDigits[] = "0123456789ABCDEF";
    for (std::wstring::const_iterator c = text.begin(); c != text.end(); ++c) {
        const unsigned byte = static_cast<unsigned>(*c) & 0xFF;
        if (IsControl(byte)) {
            out += "\\x";
            out.push_back(kDigits[byte >> 4]);
            out.push_back(kDigits[byte & 0x0F]);
            continue;
        }
        out.push_back(static_cast<char>(byte));
    }
}

} // namespace

std::string FormatLogLine(const LogTime& time, const std::wstring& tag, const std::wstring& text)
{
    char stamp[32];
    // Month as one letter: 'a' is January, 'l' December.
    (void)FormatText(stamp, sizeof stamp, "%c%02d %02d%02d%02d %d ",
                     static_cast<char>('a' + (time.month - 1) % 12), time.day % 100,
                     time.hour % 100, time.minute % 100, time.second % 100,
                     (time.millisecond / 100) % 10);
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

size_t WholeEntriesLength(const std::string& tail, bool wholeFile)
{
    if (tail.size() >= 2 && tail.compare(tail.size() - 2, 2, "\r\n") == 0)
        return tail.size();
    const size_t end = tail.rfind("\r\n");
    if (end != std::string::npos)
        return end + 2;
    return wholeFile ? 0 : tail.size();
}

} // namespace devlog
