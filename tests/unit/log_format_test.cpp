#include "service/core/LogFormat.h"

#include <gtest/gtest.h>

TEST(LogFormat, LineLayout)
{
    const devlog::LogTime june21{6, 21, 7, 21, 56, 399};
    const devlog::LogTime jan2{1, 2, 23, 5, 9, 0};
    const devlog::LogTime dec31{12, 31, 0, 0, 0, 999};
    struct Case {
        devlog::LogTime time;
        std::wstring tag;
        std::wstring text;
        std::string line;
    } cases[] = {
        {june21, L"StartPicComm", L"failed to open port",
         "f21 072156 3 StartPicComm . . .  failed to open port\r\n"},
        {jan2, L"", L"x", "a02 230509 0  . . . . . . . . .  x\r\n"},
        {dec31, L"123456789012345678", L"t", "l31 000000 9 123456789012345678  t\r\n"},
        {dec31, L"1234567890123456789", L"t", "l31 000000 9 1234567890123456789 t\r\n"},
        {dec31, L"12345678901234567890", L"t", "l31 000000 9 12345678901234567890 t\r\n"},
        // Each UTF-16 code unit is written as its low byte.
        {dec31, L"T", L"\x20AC\x00E9", "l31 000000 9 T. . . . . . . . .  \xAC\xE9\r\n"},
        // A text from outside never makes a second line: its control characters, also those
        // a wide character becomes by its low byte (U+010A is 0A), are written as \xHH.
        {dec31, L"Pic Log", L"ok\r\na01 000000 0 StartPicComm . . . .  failed",
         "l31 000000 9 Pic Log. . . . . .  ok\\x0D\\x0Aa01 000000 0 StartPicComm . . . .  "
         "failed\r\n"},
        {dec31, L"T", L"a\x010A\tb\x7F\x85\x00A0\\",
         "l31 000000 9 T. . . . . . . . .  a\\x0A\\x09b\\x7F\\x85\xA0\\\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(devlog::FormatLogLine(c.time, c.tag, c.text), c.line)
            << std::string(c.tag.begin(), c.tag.end());
}

TEST(LogFormat, TextIsCutAtItsLimitBetweenWholeCharacters)
{
    const devlog::LogTime dec31{12, 31, 0, 0, 0, 999};
    const std::string stamp = "l31 000000 9 T. . . . . . . . .  ";
    const std::wstring a1020(1020, L'a');
    // U+1F641 as a surrogate pair, D83D DE41: its low bytes are "=A".
    const std::wstring pair = L"\xD83D\xDE41";
    struct Case {
        const char* name;
        std::wstring text;
        std::string written; // between the tag column's blank and CR LF
    } cases[] = {
        {"a text of the limit stands whole", std::wstring(1024, L'x'), std::string(1024, 'x')},
        {"one character more is cut", std::wstring(1025, L'x'),
         std::string(1024, 'x') + "...[cut, 1025 characters]"},
        {"a path of 200000 characters", std::wstring(200000, L'p'),
         std::string(1024, 'p') + "...[cut, 200000 characters]"},
        // A control character takes four bytes; it is written whole or not at all.
        {"an escape that just fits", a1020 + L"\n" + L"bb",
         std::string(1020, 'a') + "\\x0A" + "...[cut, 1023 characters]"},
        {"an escape that does not fit", a1020 + L"aa\n",
         std::string(1022, 'a') + "...[cut, 1023 characters]"},
        // A surrogate pair is one character: never half of it.
        {"a pair that just fits", a1020 + L"aa" + pair + L"b",
         std::string(1022, 'a') + "=A...[cut, 1025 characters]"},
        {"a pair that does not fit", a1020 + L"aaa" + pair,
         std::string(1023, 'a') + "...[cut, 1025 characters]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(devlog::FormatLogLine(dec31, L"T", c.text), stamp + c.written + "\r\n") << c.name;
}

TEST(LogFormat, WholeEntriesOfALogTail)
{
    using namespace std::string_literals;
    struct Case {
        std::string tail;
        bool wholeFile;
        size_t keep;
    } cases[] = {
        {"a01 000000 0 x\r\n"s, true, 16},
        {"a01 000000 0 x\r\na01 000001 0 y"s, true, 16},   // the torn entry goes
        {"a01 000000 0 x\r\na01 000001 0 y\r"s, true, 16}, // a CR alone ends nothing
        {"a01 000000 0 x\r\n\0\0\0"s, true, 16},
        {"a01 000"s, true, 0},  // nothing whole in the log
        {"a01 000"s, false, 7}, // the tail alone tells nothing
        {""s, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(devlog::WholeEntriesLength(c.tail, c.wholeFile), c.keep) << c.tail;
}
