#include "common/Format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cwchar>
#include <string>

// A buffer of every size from 0 up: the text fits while the size leaves room for the terminator,
// and is otherwise cut, terminated and reported as cut; a size of 0 leaves the buffer untouched.
TEST(FormatText, AlwaysTerminatesAndReportsACut)
{
    const std::string whole = "COM3: 57600";
    for (std::size_t size = 0; size <= whole.size() + 2; ++size) {
        char buffer[32];
        std::memset(buffer, '#', sizeof buffer);
        const bool fitted = FormatText(buffer, size, "%s: %d", "COM3", 57600);
        EXPECT_EQ(fitted, size > whole.size()) << "size " << size;
        if (size == 0) {
            EXPECT_EQ(buffer[0], '#');
            continue;
        }
        const std::size_t kept = size > whole.size() ? whole.size() : size - 1;
        EXPECT_EQ(std::string(buffer), whole.substr(0, kept)) << "size " << size;
        EXPECT_EQ(buffer[size], '#') << "written past the buffer, size " << size;
    }

    const std::wstring wide = L"\\Windows\\v2_update.exe";
    for (std::size_t size = 1; size <= wide.size() + 2; ++size) {
        wchar_t buffer[40];
        std::wmemset(buffer, L'#', 40);
        const bool fitted = FormatText(buffer, size, L"%ls\\%ls", L"\\Windows", L"v2_update.exe");
        EXPECT_EQ(fitted, size > wide.size()) << "size " << size;
        const std::size_t kept = size > wide.size() ? wide.size() : size - 1;
        EXPECT_EQ(std::wstring(buffer), wide.substr(0, kept)) << "size " << size;
        EXPECT_EQ(buffer[size], L'#') << "written past the buffer, size " << size;
    }
}

TEST(FormatText, DecimalTextOfTheExtremes)
{
    EXPECT_EQ(DecimalText(0), "0");
    EXPECT_EQ(DecimalText(-40), "-40");
    EXPECT_EQ(DecimalText(LONG_MIN), std::to_string(LONG_MIN));
    EXPECT_EQ(DecimalText(ULONG_MAX), std::to_string(ULONG_MAX));
    EXPECT_EQ(DecimalText(4294967295u), "4294967295");
}
