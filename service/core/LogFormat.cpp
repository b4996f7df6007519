#include "LogFormat.h"

#include "common/Format.h"

namespace devlog {

namespace {

// Control characters (C0, DEL and C1), as the byte the line would hold.
bool IsControl(unsigned byte)
{
    return byte < 0x20 || (byte >= 0x7F && byte < 0xA0);
}

// A limit that every text keeps within: the tag column is never cut.
const size_t kWhole = static_cast<size_t>(-1);

// How many bytes of the line the character at text[i] takes, and how many code units it is: a
// surrogate pair is one character and is kept or cut whole, never split.
size_t CharacterAt(const std::wstring& text, size_t i, size_t* units)
{
    const unsigned unit = static_cast<unsigned>(text[i]);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size()) {
        const unsigned next = static_cast<unsigned>(text[i + 1]);
        if (next >= 0xDC00 && next < 0xE000) {
            *units = 2;
            return (IsControl(unit & 0xFF) ? 4 : 1) + (IsControl(next & 0xFF) ? 4 : 1);
        }
    }
    *units = 1;
    return IsControl(unit & 0xFF) ? 4 : 1;
}

// Texts come from outside (the microcontroller's log lines, file paths other programs send):
// a control character in them is written as \xHH, so that one entry stays one line and no
// text can make up an entry of its own. At most limit bytes are written, whole characters and
// whole \xHH only; the result is how many code units of the text were written.
size_t AppendLowBytes(std::string& out, const std::wstring& text, size_t limit)
{
    static const char kDigits[] = "0123456789ABCDEF";
    size_t written = 0;
    size_t i = 0;
    while (i < text.size()) {
        size_t units = 0;
        const size_t bytes = CharacterAt(text, i, &units);
        if (written + bytes > limit)
            break;
        written += bytes;
        for (const size_t end = i + units; i < end; ++i) {
            const unsigned byte = static_cast<unsigned>(text[i]) & 0xFF;
            if (IsControl(byte)) {
                out += "\\x";
                out.push_back(kDigits[byte >> 4]);
                out.push_back(kDigits[byte & 0x0F]);
            } else {
                out.push_back(static_cast<char>(byte));
            }
        }
    }
    return i;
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
    AppendLowBytes(line, column, kWhole);
    line.push_back(' ');
    if (AppendLowBytes(line, text, kMaxTextBytes) < text.size()) {
        char mark[48];
        (void)FormatText(mark, sizeof mark, "...[cut, %u characters]",
                         static_cast<unsigned>(text.size()));
        line += mark;
    }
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
