#include "bootcfgeditor/ConfigBlock.h"
#include "bootcfgeditor/ConfigTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace bootcfg;

namespace {

// The Byte.bit column of the field tables, row by row; msc repeats its block every 12 bytes.
struct RowPositions {
    int row;
    const char* key;
    std::vector<std::string> positions;
};

const RowPositions kRowPositions[] = {
    {1, "mac", {"0.0", "3.0"}},
    {2,
     "mult",
     {"0.0", "0.5", "1.1", "1.2", "1.3", "1.4", "1.5", "1.6", "1.7", "2.0", "2.2", "2.4", "2.7",
      "3.2"}},
    {3, "ip", {"0.0", "4.0", "8.0"}},
    {4,
     "boot",
     {"0.0", "1.0", "1.7", "2.0", "2.1", "2.2", "2.5", "2.6", "2.7", "3.0", "4.0", "5.0", "6.0",
      "7.0", "8.0", "8.4"}},
    {5,
     "boot",
     {"0.0", "1.0", "1.7", "2.0", "2.1", "2.2", "2.5", "2.6", "2.7", "3.0", "4.0", "5.0", "6.0",
      "7.0", "8.0", "8.4"}},
    {6, "ser", {"0.0", "4.0", "8.0"}},
    {7, "ser", {"0.0", "1.0", "2.0", "4.0", "8.0"}},
    {8, "loc", {"0.0", "4.0", "8.0", "12.0", "16.0"}},
    {9,
     "gpio",
     {"0.0", "4.0", "8.0", "12.0", "16.0", "20.0", "24.0", "28.0", "32.0", "36.0", "40.0", "44.0",
      "48.0", "52.0", "56.0", "60.0"}},
    {10, "msc", {"0.0",  "2.0",  "4.0",  "6.0",  "8.0",  "10.0", "11.0", "12.0", "14.0",
                 "16.0", "18.0", "20.0", "22.0", "23.0", "24.0", "26.0", "28.0", "30.0",
                 "32.0", "34.0", "35.0", "36.0", "38.0", "40.0", "42.0", "44.0", "46.0",
                 "47.0", "48.0", "50.0", "52.0", "54.0", "56.0", "58.0", "59.0", "60.0",
                 "62.0", "64.0", "66.0", "68.0", "70.0", "71.0"}},
    {11, "hw", {"0.0", "2.0", "4.0", "6.0"}},
    {12, "dbg", {"0.0", "0.1", "0.2"}},
    {13, "mbs", {"0.0",  "0.4",  "1.0",  "1.4",  "2.0",  "2.4",  "3.0",  "3.4",
                 "4.0",  "4.4",  "5.0",  "5.4",  "6.0",  "6.4",  "7.0",  "7.4",
                 "8.0",  "8.4",  "9.0",  "9.4",  "10.0", "10.4", "11.0", "11.4",
                 "12.0", "12.4", "13.0", "13.4", "14.0", "14.4", "15.0", "15.4"}},
    {14, "ss", {"0.0",  "4.0",  "8.0",  "8.1",  "8.2",  "12.0", "14.0", "16.0", "17.0", "18.0",
                "18.4", "18.5", "18.6", "18.7", "19.0", "19.1", "19.2", "19.3", "19.4", "20.0",
                "24.0", "25.0", "26.0", "28.0", "30.0", "32.0", "34.0", "36.0", "37.0", "38.0",
                "40.0", "40.1", "40.2", "40.3", "44.0", "48.0", "48.7"}},
    {15, "pex", {"0.0", "0.1", "0.2", "0.3", "4.0", "6.0", "8.0"}},
    {16, "pt", {"0.0", "2.7", "3.0"}},
    {17, "karg", {"0.0"}},
    {18, "sd", {"0.0", "1.0", "2.0", "3.0", "4.0", "5.0", "6.0", "7.0", "7.1", "7.4"}},
};

std::string Position(unsigned start)
{
    return std::to_string(start / 8) + "." + std::to_string(start % 8);
}

} // namespace

TEST(ConfigLayout, EveryFieldStartsWhereTheTablesSay)
{
    ASSERT_EQ(std::size(kRowPositions), kSectionCount);
    for (const RowPositions& expected : kRowPositions) {
        const ConfigSection& section = kConfigSections[expected.row - 1];
        ASSERT_STREQ(section.key, expected.key) << "row " << expected.row;
        ASSERT_EQ(section.fieldCount, expected.positions.size()) << "row " << expected.row;
        unsigned start = 0;
        for (uint16_t i = 0; i < section.fieldCount; ++i) {
            EXPECT_EQ(Position(start), expected.positions[i])
                << "row " << expected.row << " field " << section.fields[i].key;
            start += section.fields[i].width;
        }
        EXPECT_LE(start, section.size * 8u) << "row " << expected.row;
    }
}

TEST(ConfigLayout, GpioPullListPositions)
{
    // The eight direction and level words, then mfppull_i at byte 32 + i/4, bit 2 (i mod 4), and
    // the second bank mfppull_i_2 at byte 64 + i/4.
    ASSERT_EQ(kGpioPullFieldCount, 8 + 128 + 18);
    unsigned start = 0;
    for (uint16_t i = 0; i < kGpioPullFieldCount; ++i) {
        const ConfigField& field = kGpioPullFields[i];
        std::string key;
        unsigned expected = 0;
        if (i < 8) {
            key = kConfigSections[8].fields[i].key;
            expected = 32 * i;
        } else if (i < 136) {
            key = "mfppull_" + std::to_string(i - 8);
            expected = 8 * (32 + (i - 8) / 4) + 2 * ((i - 8) % 4);
        } else {
            key = "mfppull_" + std::to_string(i - 136) + "_2";
            expected = 8 * (64 + (i - 136) / 4) + 2 * ((i - 136) % 4);
        }
        EXPECT_EQ(field.key, key) << "entry " << i;
        EXPECT_EQ(Position(start), Position(expected)) << field.key;
        start += field.width;
    }
    EXPECT_EQ(Position(start), "68.4"); // bytes 69 to 71 are not described
}

TEST(ConfigLayout, ExtractAndInsert)
{
    struct Case {
        const char* name;
        unsigned start;
        unsigned width;
        uint32_t value;
        uint8_t before[9];
        uint8_t after[9];
    };
    const Case cases[] = {
        {"1 bit at 0.0", 0, 1, 1, {0}, {0x01}},
        {"1 bit at 2.7", 23, 1, 1, {0xFF, 0xFF, 0x7F}, {0xFF, 0xFF, 0xFF}},
        {"clear keeps neighbours", 5, 4, 0, {0xFF, 0xFF}, {0x1F, 0xFE}},
        {"3 bits spanning bytes 2.7", 23, 3, 0x5, {0, 0, 0, 0}, {0, 0, 0x80, 0x02}},
        {"16 bits at 1.4", 12, 16, 0xABCD, {0}, {0x00, 0xD0, 0xBC, 0x0A}},
        {"32 bits at 4.0", 32, 32, 0x12345678, {0}, {0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12}},
        {"28 bits at 8.4", 68, 28, 0xFFFFFFF, {0}, {0, 0, 0, 0, 0, 0, 0, 0, 0xF0}},
        // A field wider than 32 bits takes the value in its low 32 bits and zeros above.
        {"64 bits",
         0,
         64,
         0x89ABCDEF,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         {0xEF, 0xCD, 0xAB, 0x89, 0, 0, 0, 0, 0xFF}},
    };
    for (const Case& c : cases) {
        uint8_t data[13];
        std::memset(data, 0, sizeof data);
        std::memcpy(data, c.before, sizeof c.before);
        InsertField(data, c.start, c.width, c.value);
        EXPECT_EQ(std::memcmp(data, c.after, sizeof c.after), 0) << c.name;
        EXPECT_EQ(ExtractField(data, c.start, c.width), c.value) << c.name;
    }
    // Bits outside the field do not leak into its value.
    const uint8_t noisy[4] = {0xFF, 0x0F, 0xFF, 0xFF};
    EXPECT_EQ(ExtractField(noisy, 12, 8), 0xF0u);
}

TEST(ConfigLayout, ReverseBytes)
{
    struct Case {
        unsigned width;
        uint32_t value;
        uint32_t reversed;
    };
    const Case cases[] = {
        {24, 0x00ABCD, 0xCDAB00},     {24, 0x123456, 0x563412},    {16, 0x1234, 0x3412},
        {32, 0x12345678, 0x78563412}, {8, 0x000000AB, 0xAB000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReverseBytes(c.value, c.width), c.reversed) << "width " << c.width;
        EXPECT_EQ(ReverseBytes(c.reversed, c.width), c.value) << "width " << c.width << " back";
    }
}

TEST(ConfigTexts, ParseNumber)
{
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    };
    const Case cases[] = {
        {"0x", true, 0},
        {"0X1f", true, 0x1F},
        {"0x1G", true, 1},
        {"0xabcdef12", true, 0xABCDEF12},
        {"0x1FFFFFFFF", true, 0xFFFFFFFF}, // hexadecimal accumulates modulo 2^32
        {"12abc", true, 12},
        {"abc", true, 0},
        {"", true, 0},
        {"  +7", true, 7},
        {"-1", true, 0xFFFFFFFF},
        {"-2147483648", true, 0x80000000},
        {"4294967295", true, 0xFFFFFFFF},
        {"  0x10", true, 0}, // the prefix counts only at the very start
        {"4294967296", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(ParseNumber(c.text, &value), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        }
    }
}

TEST(ConfigTexts, ParseIpv4)
{
    struct Case {
        const char* text;
        bool ok;
        uint32_t value; // first written byte lowest
    };
    const Case cases[] = {
        {"10.1.2.3", true, 0x0302010A},
        {"192.168.0.91", true, 0x5B00A8C0},
        {"255.255.255.255", true, 0xFFFFFFFF},
        {"1.2.3", true, 0x03000201},      // the last part fills two bytes
        {"1.2.0x304", true, 0x04030201},  // hexadecimal part
        {"1.0x20304", true, 0x04030201},  // the last part fills three bytes
        {"0x01020304", true, 0x04030201}, // one part: the whole address
        {"010.0.0.1", true, 0x01000008},  // octal part
        {"0.0.0.0", true, 0},
        {"10.1.2.3 ", true, 0x0302010A}, // a blank ends the address
        {"abc", false, 0},
        {"", false, 0},
        {"08.1.1.1", false, 0}, // 8 is no octal digit
        {"1.2.3.4.5", false, 0},
        {"1.2.3.256", false, 0},
        {"256.1.1", false, 0},
        {"1.2.65536", false, 0},
        {"1..2", false, 0},
        {"1.2.3.", false, 0},
        {"1.2.3.4x", false, 0},
        {"0x", false, 0},
        {"4294967296", false, 0},
        {"-1.2.3.4", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t value = 0;
        EXPECT_EQ(ParseIpv4(c.text, &value), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        }
    }
    EXPECT_EQ(FormatIpv4(0x0302010A), "10.1.2.3");
    EXPECT_EQ(FormatIpv4(0x00FFFFFF), "255.255.255.0");
}

TEST(ConfigProcessors, CodeFromMainId)
{
    struct Case {
        uint32_t mainId;
        uint32_t code;
        uint16_t bit;
    };
    const Case cases[] = {
        {0x69052023, PROC_P2, HIDE_P2},
        {0x69054083, PROC_P8, HIDE_P8},
        {0x69056093, PROC_P9, HIDE_P9},
        {0x69056113, PROC_P17, HIDE_P17},
        {0x411FC090, PROC_A9R1, HIDE_A9R1},
        {0x411FC099, PROC_A9R1, HIDE_A9R1},
        {0x412FC091, PROC_A9R2, HIDE_A9R2},
        // Architecture field 5 with a part number the editor does not know.
        {0x69052033, 3, 0},
        // Another architecture: the whole shifted register is the code, which matches nothing.
        {0x41069265, 0x4106926, 0},
        {0x00000000, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProcessorCodeFromMainId(c.mainId), c.code) << std::hex << c.mainId;
        EXPECT_EQ(ProcessorBit(ProcessorCodeFromMainId(c.mainId)), c.bit) << std::hex << c.mainId;
    }
}
