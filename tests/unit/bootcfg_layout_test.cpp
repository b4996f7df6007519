#include "bootcfgeditor/ConfigBlock.h"
#include "bootcfgeditor/ConfigTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace bootcfg;

namespace {

// The Key and Byte.bit columns of the field tables, row by row, each field by its name: two
// fields of the same width that change places keep every start but not their names.
struct FieldPosition {
    std::string key;
    std::string position;
};

// msc: six blocks of 12 bytes, one per chip select, each the fields of block 0 with the block's
// digit in place of the leading 0.
std::vector<FieldPosition> MscFields()
{
    const FieldPosition block0[] = {{"type", "0.0"},    {"buswidth", "2.0"}, {"timing1", "4.0"},
                                    {"timing2", "6.0"}, {"recovery", "8.0"}, {"buffer", "10.0"},
                                    {"res", "11.0"}};
    std::vector<FieldPosition> fields;
    for (int n = 0; n < 6; ++n) {
        for (const FieldPosition& f : block0) {
            const int byte = std::stoi(f.position) + 12 * n;
            fields.push_back({std::to_string(n) + f.key,
                              std::to_string(byte) + f.position.substr(f.position.find('.'))});
        }
    }
    return fields;
}

struct RowPositions {
    int row;
    const char* key;
    std::vector<FieldPosition> fields;
};

const RowPositions kRowPositions[] = {
    {1, "mac", {{"tid", "0.0"}, {"cid", "3.0"}}},
    {2,
     "mult",
     {{"l", "0.0"},
      {"n", "0.5"},
      {"t", "1.1"},
      {"b", "1.2"},
      {"a", "1.3"},
      {"k1db2", "1.4"},
      {"k0db2", "1.5"},
      {"k0db4", "1.6"},
      {"ht", "1.7"},
      {"hss", "2.0"},
      {"sflfs", "2.2"},
      {"smcfs", "2.4"},
      {"dfclkdiv", "2.7"},
      {"dmcfs", "3.2"}}},
    {3, "ip", {{"ip", "0.0"}, {"subnet", "4.0"}, {"dhcp", "8.0"}}},
    {4,
     "boot",
     {{"delay", "0.0"},
      {"gpio", "1.0"},
      {"sel", "1.7"},
      {"dl", "2.0"},
      {"silent", "2.1"},
      {"dltype", "2.2"},
      {"gpiopolinv", "2.5"},
      {"imgcrcenable", "2.6"},
      {"dlonerror", "2.7"},
      {"res", "3.0"},
      {"breakchar1", "4.0"},
      {"breakchar2", "5.0"},
      {"breakchar3", "6.0"},
      {"breakchar4", "7.0"},
      {"imgcrcaction", "8.0"},
      {"res", "8.4"}}},
    {5,
     "boot",
     {{"delay", "0.0"},
      {"gpio", "1.0"},
      {"sel", "1.7"},
      {"dl", "2.0"},
      {"silent", "2.1"},
      {"dltype", "2.2"},
      {"gpiopolinv", "2.5"},
      {"imgcrcenable", "2.6"},
      {"usbhs", "2.7"},
      {"res1", "3.0"},
      {"breakchar1", "4.0"},
      {"breakchar2", "5.0"},
      {"breakchar3", "6.0"},
      {"breakchar4", "7.0"},
      {"imgcrcaction", "8.0"},
      {"res2", "8.4"}}},
    {6, "ser", {{"port", "0.0"}, {"speed", "4.0"}, {"keep", "8.0"}}},
    {7,
     "ser",
     {{"port", "0.0"}, {"pinmux", "1.0"}, {"res", "2.0"}, {"speed", "4.0"}, {"keep", "8.0"}}},
    {8,
     "loc",
     {{"imgstart", "0.0"},
      {"regstart", "4.0"},
      {"regsize", "8.0"},
      {"bl2start", "12.0"},
      {"res", "16.0"}}},
    {9,
     "gpio",
     {{"gpdr0", "0.0"},
      {"gpdr1", "4.0"},
      {"gpdr2", "8.0"},
      {"gpdr3", "12.0"},
      {"gplr0", "16.0"},
      {"gplr1", "20.0"},
      {"gplr2", "24.0"},
      {"gplr3", "28.0"},
      {"gafr0_l", "32.0"},
      {"gafr0_u", "36.0"},
      {"gafr1_l", "40.0"},
      {"gafr1_u", "44.0"},
      {"gafr2_l", "48.0"},
      {"gafr2_u", "52.0"},
      {"gafr3_l", "56.0"},
      {"gafr3_u", "60.0"}}},
    {10, "msc", MscFields()},
    {11, "hw", {{"vermaj", "0.0"}, {"vermin", "2.0"}, {"variant", "4.0"}, {"prodid", "6.0"}}},
    {12, "dbg", {{"serial", "0.0"}, {"regread", "0.1"}, {"regwrite", "0.2"}}},
    {13, "mbs", {{"mdl", "0.0"},    {"mdh", "0.4"},         {"cas", "1.0"},   {"ras", "1.4"},
                 {"clk0", "2.0"},   {"clk1", "2.4"},        {"clk2", "3.0"},  {"cke1", "3.4"},
                 {"rdnwr", "4.0"},  {"sdcas_delay", "4.4"}, {"oe", "5.0"},    {"we", "5.4"},
                 {"sdcs10", "6.0"}, {"sdcs32", "6.4"},      {"dqm10", "7.0"}, {"dqm32", "7.4"},
                 {"ma25", "8.0"},   {"clk3", "8.4"},        {"cs0", "9.0"},   {"cs1", "9.4"},
                 {"cs2", "10.0"},   {"cs3", "10.4"},        {"cs4", "11.0"},  {"cs5", "11.4"},
                 {"ma0", "12.0"},   {"ma1", "12.4"},        {"ma92", "13.0"}, {"ma2010", "13.4"},
                 {"ma21", "14.0"},  {"ma22", "14.4"},       {"ma23", "15.0"}, {"ma24", "15.4"}}},
    {14,
     "ss",
     {{"fileaddr", "0.0"},   {"filesize", "4.0"},     {"enable", "8.0"},    {"dbginfo", "8.1"},
      {"res", "8.2"},        {"width", "12.0"},       {"height", "14.0"},   {"bpp", "16.0"},
      {"ldds", "17.0"},      {"type", "18.0"},        {"color", "18.4"},    {"dual", "18.5"},
      {"overlay", "18.6"},   {"dpc", "18.7"},         {"pcp", "19.0"},      {"oep", "19.1"},
      {"hsp", "19.2"},       {"vsp", "19.3"},         {"bs", "19.4"},       {"pclk", "20.0"},
      {"hsw", "24.0"},       {"vsw", "25.0"},         {"blw", "26.0"},      {"elw", "28.0"},
      {"bfw", "30.0"},       {"efw", "32.0"},         {"acb", "34.0"},      {"disp_gpio", "36.0"},
      {"bl_gpio", "37.0"},   {"dispondelay", "38.0"}, {"disp_pol", "40.0"}, {"bl_pol", "40.1"},
      {"pcddiv", "40.2"},    {"res", "40.3"},         {"fbaddr", "44.0"},   {"edidaddr", "48.0"},
      {"edidenable", "48.7"}}},
    {15,
     "pex",
     {{"l2enable", "0.0"},
      {"mpenable", "0.1"},
      {"wdenable", "0.2"},
      {"res1", "0.3"},
      {"ram", "4.0"},
      {"carveout", "6.0"},
      {"res3", "8.0"}}},
    {16, "pt", {{"testday", "0.0"}, {"testing", "2.7"}, {"testver", "3.0"}}},
    {17, "karg", {{"arg", "0.0"}}},
    {18,
     "sd",
     {{"clkgpio", "0.0"},
      {"cmdgpio", "1.0"},
      {"dat0gpio", "2.0"},
      {"dat1gpio", "3.0"},
      {"dat2gpio", "4.0"},
      {"dat3gpio", "5.0"},
      {"cdgpio", "6.0"},
      {"cdpol", "7.0"},
      {"drive", "7.1"},
      {"res", "7.4"}}},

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
        ASSERT_EQ(section.fieldCount, expected.fields.size()) << "row " << expected.row;
        unsigned start = 0;
        for (uint16_t i = 0; i < section.fieldCount; ++i) {
            const FieldPosition& field = expected.fields[i];
            EXPECT_EQ(section.fields[i].key, field.key) << "row " << expected.row;
            EXPECT_EQ(Position(start), field.position)
                << "row " << expected.row << " field " << field.key;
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
