// Line format of the device log: "MDD UUMMSS T " time stamp, the tag in a 19-character column,
// a blank, the text (at most kMaxTextBytes of it), CR LF; 8-bit, each UTF-16 code unit written as
// its low byte, a control character among those bytes written as "\xHH" (so "\r\n" in a text is
// "\x0D\x0A").
#pragma once

#include "common/Dialect.h"

#include <cstddef>
#include <string>

namespace devlog {

struct LogTime {
    int month;       // 1..12
    int day;         // 1..31
    int hour;        // 0..23
    int minute;      // 0..59
    int second;      // 0..59
    int millisecond; // 0..999
};

const size_t kTagColumn = 19;
// The most bytes an entry's text takes in its line. A text from outside (a file path another
// program sends) can be of any length, and one entry must never push the log's history out of
// both generations. A longer text is cut after its last whole character that fits, and
// "...[cut, N characters]" with its length in UTF-16 code units follows it.
const size_t kMaxTextBytes = 1024;
const wchar_t kVerboseMark[] = L"***    ";
const wchar_t kErrorMark[] = L">_<    ";

V2_NODISCARD std::string FormatLogLine(const LogTime& time, const std::wstring& tag,
                                       const std::wstring& text);

// How many of a log's last bytes to keep so that the log ends with a whole entry: an entry cut
// short (the power lost, or the program ended, while it was written on a full store) is
// dropped. tail is the end of the file, wholeFile true when it is all of it. Without a line
// end in a tail that is not the whole file nothing can be told, and everything is kept.
V2_NODISCARD size_t WholeEntriesLength(const std::string& tail, bool wholeFile);

} // namespace devlog
