// Device-log lines from any tag and text: the time stamp and the tag column as the format
// gives them, one entry one line (no line end or other control byte before the closing CR LF,
// whatever the text holds), a text of printable characters written as it is up to the limit
// of an entry's text, and past it cut between whole characters (a surrogate pair is one) and
// marked with its length.
#include "fuzz/FuzzSupport.h"
#include "service/core/LogFormat.h"

#include <algorithm>
#include <string>

namespace {

std::wstring WideText(fuzz::InputReader& in, size_t units)
{
    std::wstring text;
    for (size_t i = 0; i < units && !in.Empty(); ++i)
        text.push_back(static_cast<wchar_t>(in.Word()));
    return text;
}

// No control character of any kind (C0, DEL, C1) in the byte the line would hold.
bool Printable(const std::wstring& text)
{
    for (wchar_t c : text) {
        const unsigned low = static_cast<unsigned>(c) & 0xFF;
        if (low < 0x20 || (low >= 0x7F && low < 0xA0))
            return false;
    }
    return true;
}

std::string LowBytes(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out.push_back(static_cast<char>(static_cast<unsigned>(c) & 0xFF));
    return out;
}

bool High(wchar_t c)
{
    return c >= 0xD800 && c < 0xDC00;
}

bool Low(wchar_t c)
{
    return c >= 0xDC00 && c < 0xE000;
}

// A printable text as the line holds it: one byte per code unit, the longest run of whole
// characters within the limit, then the mark when any is left.
std::string Written(const std::wstring& text)
{
    size_t kept = 0;
    while (kept < text.size()) {
        const size_t units =
            High(text[kept]) && kept + 1 < text.size() && Low(text[kept + 1]) ? 2 : 1;
        if (kept + units > devlog::kMaxTextBytes)
            break;
        kept += units;
    }
    std::string out = LowBytes(text.substr(0, kept));
    if (kept < text.size())
        out += "...[cut, " + std::to_string(text.size()) + " characters]";
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InputReader in(data, size);
    devlog::LogTime time;
    time.month = 1 + in.Byte() % 12;
    time.day = 1 + in.Byte() % 31;
    time.hour = in.Byte() % 24;
    time.minute = in.Byte() % 60;
    time.second = in.Byte() % 60;
    time.millisecond = in.Word() % 1000;
    const std::wstring tag = WideText(in, in.Byte() % 40);
    const std::wstring text = WideText(in, in.Left() / 2);

    const std::string line = devlog::FormatLogLine(time, tag, text);

    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%c%02d %02d%02d%02d %d ", 'a' + time.month - 1, time.day,
                  time.hour, time.minute, time.second, time.millisecond / 100);
    FUZZ_CHECK(line.compare(0, 13, stamp) == 0);
    FUZZ_CHECK(line.size() >= 13 + devlog::kTagColumn + 1 + 2);
    // Whatever the text, its part of the line is bounded: at most four bytes for each unit of
    // the tag column, the text's limit, the mark.
    const size_t columnBytes = 4 * std::max(tag.size(), devlog::kTagColumn);
    FUZZ_CHECK(line.size() <= 13 + columnBytes + 1 + devlog::kMaxTextBytes + 48 + 2);
    FUZZ_CHECK(line.compare(line.size() - 2, 2, "\r\n") == 0);
    for (size_t i = 0; i + 2 < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        FUZZ_CHECK(c >= 0x20 && c != 0x7F);
    }
    if (Printable(tag) && Printable(text)) {
        std::string column = LowBytes(tag);
        const std::string filler = " . . . . . . . . . ";
        if (column.size() < devlog::kTagColumn)
            column += filler.substr(column.size());
        FUZZ_CHECK(line == stamp + column + " " + Written(text) + "\r\n");
    }
    return 0;
}
