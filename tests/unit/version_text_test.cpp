#include "service/checklist/VersionText.h"

#include <gtest/gtest.h>

TEST(VersionText, Cleaning)
{
    struct Case {
        std::wstring raw;
        std::wstring clean;
    } cases[] = {
        {L"2, 1, 0, 7 (beta)", L"2.1.0.7"},
        {L"1.0.0.3", L"1.0.0.3"},
        {L"(x) 1", L""},
        {L"", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(version::CleanVersionText(c.raw), c.clean);
}

TEST(VersionText, Queries)
{
    const unsigned char translation[4] = {0x09, 0x04, 0xB0, 0x04}; // 0409, 04B0
    EXPECT_EQ(version::FileVersionQuery(translation), L"\\StringFileInfo\\040904B0\\FileVersion");
    EXPECT_EQ(version::FileVersionQueryForLanguage(0x0407),
              L"\\StringFileInfo\\040704B0\\FileVersion");
}
