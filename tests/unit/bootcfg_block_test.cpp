#include "bootcfgeditor/ConfigBlock.h"

#include "bootcfg_fake_hal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace bootcfg;
using bootcfg_test::FakeHal;
using bootcfg_test::kTestMacPrefix;

namespace {

// A block on the given processor, loaded once from the fake's flash.
struct Loaded {
    explicit Loaded(uint32_t processor) : hal(processor), block(hal, kTestMacPrefix) {}
    void Load()
    {
        block.DetectProcessor();
        marks = block.LoadAllSections();
    }
    const ConfigSection& Section(const char* key)
    {
        const ConfigSection* section = block.FindSection(key);
        EXPECT_NE(section, nullptr) << key;
        return section ? *section : kConfigSections[0];
    }
    std::string Read(const char* section, const char* field)
    {
        const ConfigSection& s = Section(section);
        const FieldRef ref = block.FindField(s, field, FieldChoice::All);
        EXPECT_TRUE(ref.Found()) << section << "." << field;
        return ref.Found() ? block.ReadFieldText(s, ref) : "";
    }
    SetResult::Value Set(const char* section, const char* field, const std::string& text)
    {
        const ConfigSection& s = Section(section);
        const FieldRef ref = block.FindField(s, field, FieldChoice::All);
        EXPECT_TRUE(ref.Found()) << section << "." << field;
        return block.SetFieldFromText(s, ref, text);
    }

    FakeHal hal;
    ConfigBlock block;
    std::vector<SectionMark> marks;
};

std::vector<int> OfferedRows(const std::vector<SectionMark>& marks)
{
    std::vector<int> rows;
    for (const SectionMark& mark : marks)
        rows.push_back(static_cast<int>(mark.section - kConfigSections) + 1);
    return rows;
}

} // namespace

TEST(ConfigBlock, RowsOfferedPerProcessor)
{
    struct Case {
        const char* name;
        uint32_t code;
        std::vector<int> rows;
    };
    const Case cases[] = {
        {"P2", PROC_P2, {1, 2, 3, 4, 6, 8, 9, 11, 12, 14, 15, 17, 18}},
        {"P8", PROC_P8, {1, 2, 3, 4, 6, 8, 9, 11, 12, 14, 17, 18}},
        {"P9", PROC_P9, {1, 2, 3, 4, 6, 8, 9, 11, 12, 14, 17, 18}},
        {"P17", PROC_P17, {1, 2, 3, 4, 6, 8, 9, 10, 11, 12, 13, 14, 17, 18}},
        // mac, ip, boot (row 5), ser (row 7), hw, dbg, ss, pex, karg, sd.
        {"A9r1", PROC_A9R1, {1, 3, 5, 7, 11, 12, 14, 15, 17, 18}},
        {"A9r2", PROC_A9R2, {1, 2, 3, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
        {"unknown", 0x4106926, {}},
    };
    for (const Case& c : cases) {
        Loaded t(c.code);
        t.Load();
        EXPECT_EQ(OfferedRows(t.marks), c.rows) << c.name;
        // Only the offered rows are read from flash.
        std::vector<uint16_t> ids;
        for (int row : c.rows)
            ids.push_back(kConfigSections[row - 1].id);
        EXPECT_EQ(t.hal.reads, ids) << c.name;
    }
}

TEST(ConfigBlock, UnknownProcessorOffersNothing)
{
    Loaded t(PROC_A9R1);
    t.hal.mainId = 0x41069265;
    t.Load();
    EXPECT_TRUE(t.marks.empty());
    EXPECT_EQ(t.block.FindSection("mac"), nullptr);
    EXPECT_TRUE(t.hal.reads.empty());
}

TEST(ConfigBlock, FindSectionIgnoresCaseAndTakesTheOfferedRow)
{
    Loaded a9(PROC_A9R1);
    a9.Load();
    EXPECT_EQ(a9.block.FindSection("BOOT"), &kConfigSections[4]);
    EXPECT_EQ(a9.block.FindSection("Ser"), &kConfigSections[6]);
    EXPECT_EQ(a9.block.FindSection("mult"), nullptr);
    EXPECT_EQ(a9.block.FindSection("boot "), nullptr);
    EXPECT_EQ(a9.block.FindSection("bo"), nullptr);
    Loaded p2(PROC_P2);
    p2.Load();
    EXPECT_EQ(p2.block.FindSection("boot"), &kConfigSections[3]);
}

TEST(ConfigBlock, HiddenFieldsKeepTheirBits)
{
    Loaded t(PROC_A9R1);
    t.Load();
    const ConfigSection& boot = t.Section("boot");
    EXPECT_FALSE(t.block.FindField(boot, "res1", FieldChoice::Offered).Found());
    const FieldRef res1 = t.block.FindField(boot, "res1", FieldChoice::All);
    ASSERT_TRUE(res1.Found());
    EXPECT_EQ(res1.start, 24u);
    const FieldRef breakchar1 = t.block.FindField(boot, "BreakChar1", FieldChoice::Offered);
    ASSERT_TRUE(breakchar1.Found());
    EXPECT_EQ(breakchar1.start, 32u);
    EXPECT_EQ(t.block.ReadFieldText(boot, breakchar1), "0x20");
}

TEST(ConfigBlock, GpioUsesThePullListExceptOnP17)
{
    Loaded p17(PROC_P17);
    p17.Load();
    const ConfigSection& gpio17 = p17.Section("gpio");
    EXPECT_TRUE(p17.block.FindField(gpio17, "gafr0_l", FieldChoice::Offered).Found());
    EXPECT_FALSE(p17.block.FindField(gpio17, "mfppull_0", FieldChoice::All).Found());

    Loaded p8(PROC_P8);
    p8.Load();
    const ConfigSection& gpio8 = p8.Section("gpio");
    EXPECT_FALSE(p8.block.FindField(gpio8, "gafr0_l", FieldChoice::All).Found());
    const FieldRef last = p8.block.FindField(gpio8, "mfppull_127", FieldChoice::Offered);
    ASSERT_TRUE(last.Found());
    EXPECT_EQ(last.start, 8 * 63u + 6);
    // The second bank: 7 to 10 hidden on P8, 11 to 17 on P8 and P9.
    EXPECT_TRUE(p8.block.FindField(gpio8, "mfppull_6_2", FieldChoice::Offered).Found());
    EXPECT_FALSE(p8.block.FindField(gpio8, "mfppull_7_2", FieldChoice::Offered).Found());
    EXPECT_FALSE(p8.block.FindField(gpio8, "mfppull_17_2", FieldChoice::Offered).Found());
    EXPECT_EQ(p8.block.FindField(gpio8, "mfppull_17_2", FieldChoice::All).start, 8 * 68u + 2);

    Loaded p9(PROC_P9);
    p9.Load();
    const ConfigSection& gpio9 = p9.Section("gpio");
    EXPECT_TRUE(p9.block.FindField(gpio9, "mfppull_10_2", FieldChoice::Offered).Found());
    EXPECT_FALSE(p9.block.FindField(gpio9, "mfppull_11_2", FieldChoice::Offered).Found());
}

TEST(ConfigBlock, SetFieldFromText)
{
    struct Case {
        const char* section;
        const char* field;
        std::string text;
        SetResult::Value result;
        const char* readBack; // for Ok
    };
    const std::string longest(255, 'k');
    const Case cases[] = {
        {"dbg", "serial", "0", SetResult::Ok, "0"},
        {"dbg", "serial", "1", SetResult::Ok, "1"},
        {"dbg", "serial", "2", SetResult::OutOfRange, nullptr},
        {"boot", "delay", "255", SetResult::Ok, "255"},
        {"boot", "delay", "256", SetResult::OutOfRange, nullptr},
        {"boot", "delay", "0x1FF", SetResult::OutOfRange, nullptr},
        {"boot", "delay", "-1", SetResult::OutOfRange, nullptr},
        {"boot", "delay", "0x", SetResult::Ok, "0"},
        {"boot", "delay", "12abc", SetResult::Ok, "12"},
        {"boot", "delay", "0x1G", SetResult::Ok, "1"},
        {"boot", "breakchar2", "27", SetResult::Ok, "0x1B"}, // decimal into a hex field
        {"ser", "speed", "-1", SetResult::Ok, "-1"},
        {"ser", "speed", "0x80000000", SetResult::Ok, "-2147483648"},
        {"ser", "speed", "-2147483648", SetResult::Ok, "-2147483648"},
        {"ser", "speed", "4294967296", SetResult::OutOfRange, nullptr},
        {"ss", "fileaddr", "-1", SetResult::Ok, "0xFFFFFFFF"},
        {"ss", "edidaddr", "0x7f", SetResult::Ok, "0x7F"},
        {"ss", "edidaddr", "0x80", SetResult::OutOfRange, nullptr},
        {"mac", "tid", "0x1000000", SetResult::OutOfRange, nullptr},
        {"mac", "cid", "16777215", SetResult::Ok, "16777215"},
        {"ip", "ip", "10.1.2.3", SetResult::Ok, "10.1.2.3"},
        {"ip", "subnet", "255.255.0.0", SetResult::Ok, "255.255.0.0"},
        {"ip", "ip", "255.255.255.255", SetResult::InvalidAddress, nullptr},
        {"ip", "ip", "abc", SetResult::InvalidAddress, nullptr},
        {"ip", "ip", "", SetResult::InvalidAddress, nullptr},
        {"karg", "arg", "console=ttyS0", SetResult::Ok, "console=ttyS0"},
        {"karg", "arg", longest, SetResult::Ok, longest.c_str()},
        {"karg", "arg", longest + "k", SetResult::OutOfRange, nullptr},
        {"karg", "arg", "", SetResult::Ok, ""},
    };
    for (const Case& c : cases) {
        Loaded t(PROC_A9R1);
        t.Load();
        const std::string row =
            std::string(c.section) + "." + c.field + " = \"" + c.text.substr(0, 20) + "\"";
        const uint16_t id = t.Section(c.section).id;
        uint8_t before[kMaxSectionSize];
        std::memcpy(before, t.block.Data(id), kMaxSectionSize);
        EXPECT_EQ(t.Set(c.section, c.field, c.text), c.result) << row;
        if (c.result == SetResult::Ok) {
            EXPECT_EQ(t.Read(c.section, c.field), c.readBack) << row;
        } else {
            EXPECT_EQ(std::memcmp(before, t.block.Data(id), kMaxSectionSize), 0)
                << row << ": a refused value changed the working copy";
        }
    }
}

TEST(ConfigBlock, SwappedFieldIsBigEndianInTheBuffer)
{
    Loaded t(PROC_A9R1);
    t.Load();
    ASSERT_EQ(t.Set("mac", "tid", "0xABCD"), SetResult::Ok);
    const uint8_t* mac = t.block.Data(0);
    EXPECT_EQ(mac[0], 0x00);
    EXPECT_EQ(mac[1], 0xAB);
    EXPECT_EQ(mac[2], 0xCD);
    EXPECT_EQ(t.Read("mac", "tid"), "0xABCD");
    ASSERT_EQ(t.Set("mac", "cid", "0x123456"), SetResult::Ok);
    EXPECT_EQ(mac[3], 0x12);
    EXPECT_EQ(mac[4], 0x34);
    EXPECT_EQ(mac[5], 0x56);
    EXPECT_EQ(t.Read("mac", "cid"), "1193046");
}

TEST(ConfigBlock, Ipv4HoldsTheBytesInWrittenOrder)
{
    Loaded t(PROC_A9R2);
    t.Load();
    ASSERT_EQ(t.Set("ip", "ip", "10.1.2.3"), SetResult::Ok);
    const uint8_t* ip = t.block.Data(2);
    const uint8_t expected[4] = {0x0A, 0x01, 0x02, 0x03};
    EXPECT_EQ(std::memcmp(ip, expected, 4), 0);
}

TEST(ConfigBlock, TextOfAnEntryWithoutTerminatorEndsWithTheBuffer)
{
    Loaded t(PROC_A9R1);
    t.hal.flash[14] = std::vector<uint8_t>(256, 'a');
    t.Load();
    EXPECT_EQ(t.Read("karg", "arg"), std::string(256, 'a'));
}

TEST(ConfigBlock, WideFieldReadsItsLow32Bits)
{
    Loaded t(PROC_A9R2);
    std::vector<uint8_t> loc(24, 0);
    for (int i = 16; i < 24; ++i)
        loc[i] = static_cast<uint8_t>(0x10 + i);
    t.hal.flash[5] = loc;
    t.Load();
    EXPECT_EQ(t.Read("loc", "res"), std::to_string(0x23222120));
    ASSERT_EQ(t.Set("loc", "res", "7"), SetResult::Ok);
    const uint8_t expected[8] = {7, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(t.block.Data(5) + 16, expected, 8), 0);
}

// The defaults of the sections whose contents depend on the processor, as field texts (fields
// not listed read 0), starting from the cleared buffers of a program start.
TEST(ConfigDefaults, PerProcessor)
{
    struct Field {
        const char* key;
        const char* text;
    };
    struct Case {
        const char* processor;
        uint32_t code;
        const char* section;
        std::vector<Field> fields;
    };
    const Case cases[] = {
        {"P2",
         PROC_P2,
         "mult",
         {{"l", "31"},
          {"n", "2"},
          {"t", "1"},
          {"hss", "2"},
          {"sflfs", "3"},
          {"smcfs", "5"},
          {"dfclkdiv", "1"},
          {"dmcfs", "3"}}},
        {"P8",
         PROC_P8,
         "mult",
         {{"l", "8"},
          {"n", "2"},
          {"t", "1"},
          {"hss", "1"},
          {"sflfs", "2"},
          {"smcfs", "2"},
          {"dfclkdiv", "1"},
          {"dmcfs", "3"}}},
        {"P9",
         PROC_P9,
         "mult",
         {{"l", "24"},
          {"n", "2"},
          {"t", "1"},
          {"hss", "3"},
          {"sflfs", "3"},
          {"smcfs", "5"},
          {"dfclkdiv", "1"},
          {"dmcfs", "3"}}},
        {"P17",
         PROC_P17,
         "mult",
         {{"l", "16"}, {"n", "3"}, {"t", "1"}, {"b", "1"}, {"a", "1"}, {"k1db2", "1"}}},
        {"A9r2", PROC_A9R2, "mult", {}},
        {"P2",
         PROC_P2,
         "ip",
         {{"ip", "192.168.1.111"}, {"subnet", "255.255.255.0"}, {"dhcp", "1"}}},
        {"P17",
         PROC_P17,
         "ip",
         {{"ip", "192.168.1.111"}, {"subnet", "255.255.255.0"}, {"dhcp", "1"}}},
        {"A9r1",
         PROC_A9R1,
         "ip",
         {{"ip", "192.168.0.91"}, {"subnet", "255.255.255.0"}, {"dhcp", "1"}}},
        {"A9r2",
         PROC_A9R2,
         "ip",
         {{"ip", "192.168.0.91"}, {"subnet", "255.255.255.0"}, {"dhcp", "1"}}},
        {"P8", PROC_P8, "ser", {{"port", "0x40100000"}, {"speed", "9600"}}},
        {"P17", PROC_P17, "ser", {{"port", "0x40100000"}, {"speed", "9600"}}},
        {"A9r1", PROC_A9R1, "ser", {{"port", "0x1"}, {"pinmux", "0x0"}, {"speed", "115200"}}},
        {"A9r2", PROC_A9R2, "ser", {{"port", "0x1"}, {"speed", "115200"}}},
        {"P17",
         PROC_P17,
         "gpio",
         {{"gpdr0", "0xC0008000"},
          {"gpdr1", "0x20000"},
          {"gpdr2", "0x8001C000"},
          {"gpdr3", "0x4"},
          {"gplr0", "0x8000"},
          {"gplr1", "0x20000"},
          {"gplr2", "0x1C000"},
          {"gafr0_l", "0x80000002"},
          {"gafr0_u", "0x10"},
          {"gafr1_u", "0x8"},
          {"gafr2_l", "0xA0000000"},
          {"gafr2_u", "0x202"}}},
        {"P2", PROC_P2, "gpio", {{"mfppull_2", "2"}, {"mfppull_34", "1"}, {"mfppull_1_2", "2"}}},
        {"P8", PROC_P8, "gpio", {{"mfppull_0", "2"}, {"mfppull_84", "2"}}},
        {"P9", PROC_P9, "gpio", {{"mfppull_0", "2"}, {"mfppull_84", "2"}, {"mfppull_24", "1"}}},
        {"A9r2", PROC_A9R2, "gpio", {{"mfppull_0", "2"}, {"mfppull_84", "2"}}},
        {"P17",
         PROC_P17,
         "sd",
         {{"clkgpio", "32"},
          {"cmdgpio", "112"},
          {"dat0gpio", "92"},
          {"dat1gpio", "109"},
          {"dat2gpio", "110"},
          {"dat3gpio", "111"},
          {"drive", "7"}}},
        {"P2",
         PROC_P2,
         "sd",
         {{"clkgpio", "22"},
          {"cmdgpio", "23"},
          {"dat0gpio", "18"},
          {"dat1gpio", "19"},
          {"dat2gpio", "20"},
          {"dat3gpio", "21"},
          {"cdgpio", "28"},
          {"drive", "7"}}},
        {"P9",
         PROC_P9,
         "sd",
         {{"clkgpio", "7"},
          {"cmdgpio", "14"},
          {"dat0gpio", "3"},
          {"dat1gpio", "4"},
          {"dat2gpio", "5"},
          {"dat3gpio", "6"},
          {"cdgpio", "13"},
          {"drive", "7"}}},
        {"A9r1", PROC_A9R1, "sd", {{"drive", "7"}}},
        {"P17", PROC_P17, "ss", {{"fileaddr", "0x0"}, {"enable", "1"},     {"dbginfo", "1"},
                                 {"width", "640"},    {"height", "480"},   {"bpp", "8"},
                                 {"ldds", "18"},      {"type", "1"},       {"color", "1"},
                                 {"vsp", "1"},        {"bs", "5"},         {"pclk", "25000000"},
                                 {"hsw", "64"},       {"vsw", "2"},        {"blw", "48"},
                                 {"elw", "48"},       {"bfw", "37"},       {"efw", "17"},
                                 {"acb", "256"},      {"disp_gpio", "81"}, {"bl_gpio", "81"},
                                 {"disp_pol", "1"},   {"bl_pol", "1"},     {"pcddiv", "1"}}},
        {"P8", PROC_P8, "ss", {{"enable", "1"},     {"dbginfo", "1"},     {"width", "640"},
                               {"height", "480"},   {"bpp", "8"},         {"ldds", "18"},
                               {"type", "1"},       {"color", "1"},       {"vsp", "1"},
                               {"bs", "5"},         {"pclk", "25000000"}, {"hsw", "64"},
                               {"vsw", "2"},        {"blw", "48"},        {"elw", "48"},
                               {"bfw", "37"},       {"efw", "17"},        {"acb", "256"},
                               {"disp_gpio", "39"}, {"bl_gpio", "39"},    {"disp_pol", "1"},
                               {"bl_pol", "1"},     {"pcddiv", "1"}}},
        {"A9r1", PROC_A9R1, "ss", {{"enable", "1"},      {"dbginfo", "1"},     {"width", "640"},
                                   {"height", "480"},    {"bpp", "8"},         {"ldds", "18"},
                                   {"type", "1"},        {"color", "1"},       {"vsp", "0"},
                                   {"bs", "5"},          {"pclk", "25175000"}, {"hsw", "96"},
                                   {"vsw", "2"},         {"blw", "48"},        {"elw", "16"},
                                   {"bfw", "33"},        {"efw", "10"},        {"acb", "256"},
                                   {"disp_gpio", "156"}, {"bl_gpio", "156"},   {"disp_pol", "1"},
                                   {"bl_pol", "1"},      {"pcddiv", "1"}}},
        {"A9r2", PROC_A9R2, "ss", {{"pclk", "25175000"}, {"disp_gpio", "170"}, {"bl_gpio", "170"},
                                   {"hsw", "96"},        {"elw", "16"},        {"bfw", "33"},
                                   {"efw", "10"},        {"enable", "1"},      {"dbginfo", "1"},
                                   {"width", "640"},     {"height", "480"},    {"bpp", "8"},
                                   {"ldds", "18"},       {"type", "1"},        {"color", "1"},
                                   {"bs", "5"},          {"vsw", "2"},         {"blw", "48"},
                                   {"acb", "256"},       {"disp_pol", "1"},    {"bl_pol", "1"},
                                   {"pcddiv", "1"}}},
    };
    for (const Case& c : cases) {
        Loaded t(c.code);
        t.Load();
        const std::string row = std::string(c.processor) + " " + c.section;
        const ConfigSection& section = t.Section(c.section);
        EXPECT_FALSE(t.block.Saved(section.id)) << row;
        uint16_t count = 0;
        const ConfigField* fields = t.block.Fields(section, &count);
        unsigned start = 0;
        for (uint16_t i = 0; i < count; ++i) {
            const ConfigField& field = fields[i];
            std::string expected = (field.flags & FIELD_TYPE_MASK) == FIELD_HEX ? "0x0" : "0";
            // Reserved flags of ss hold the fixed pattern of the word at byte 40.
            if (std::strcmp(c.section, "ss") == 0 && start == 8 * 40 + 3)
                expected = "0x1F80";
            for (const Field& f : c.fields) {
                if (std::strcmp(f.key, field.key) == 0)
                    expected = f.text;
            }
            EXPECT_EQ(t.block.ReadFieldText(section, FieldRef{&field, start}), expected)
                << row << "." << field.key;
            start += field.width;
        }
    }
}

// Only the bytes the defaults name are written; all others keep what the working copy held.
TEST(ConfigDefaults, PartialWritesKeepTheOtherBytes)
{
    struct Case {
        const char* name;
        uint32_t processor;
        uint16_t id;
        uint16_t size;
        std::vector<int> kept; // bytes kept whole
        uint8_t keptMask3 = 0; // bits of byte 3 kept where the rest of it is written
    };
    const Case cases[] = {
        {"mac", PROC_A9R1, 0, 8, {3, 7}},
        {"mult P17", PROC_P17, 1, 4, {2}, 0x1F},
        {"mult A9r2", PROC_A9R2, 1, 4, {0, 1, 2, 3}},
        {"loc", PROC_P17, 5, 24, {16, 17, 18, 19, 20, 21, 22, 23}},
        {"msc", PROC_P17, 7, 72, {0, 1, 11, 40, 71}},
        {"hw", PROC_A9R1, 8, 8, {6, 7}},
        {"mbs A9r2", PROC_A9R2, 10, 16, {0, 5, 15}},
        {"ss", PROC_A9R1, 11, 52, {49, 50, 51}},
        {"sd A9r1", PROC_A9R1, 15, 8, {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        FakeHal hal(c.processor);
        ConfigBlock block(hal, kTestMacPrefix);
        block.DetectProcessor();
        std::memset(block.Data(c.id), 0xA5, kMaxSectionSize);
        block.FillDefaults(c.id);
        const uint8_t* d = block.Data(c.id);
        for (int index : c.kept)
            EXPECT_EQ(d[index], 0xA5) << c.name << " byte " << index;
        if (c.keptMask3) {
            EXPECT_EQ(d[3] & c.keptMask3, 0xA5 & c.keptMask3) << c.name << " byte 3";
            EXPECT_EQ(d[3] & ~c.keptMask3, 0) << c.name << " byte 3 cleared bits";
        }
        EXPECT_EQ(d[c.size], 0xA5) << c.name << ": written past the section";
    }
    // pex keeps its watchdog bit and clears the reserved bits above it.
    FakeHal hal(PROC_A9R1);
    ConfigBlock block(hal, kTestMacPrefix);
    block.DetectProcessor();
    std::memset(block.Data(13), 0xFF, 12);
    block.FillDefaults(13);
    EXPECT_EQ(ExtractField(block.Data(13), 0, 32), 0x7u);
    EXPECT_EQ(ExtractField(block.Data(13), 32, 16), 0u);
    EXPECT_EQ(ExtractField(block.Data(13), 48, 16), 64u);
    EXPECT_EQ(ExtractField(block.Data(13), 64, 32), 0u);
    std::memset(block.Data(13), 0xFB, 12);
    block.FillDefaults(13);
    EXPECT_EQ(ExtractField(block.Data(13), 0, 32), 0x3u);
}

TEST(ConfigDefaults, MacPrefixShowsAsOneNumber)
{
    Loaded t(PROC_A9R1);
    t.Load();
    EXPECT_EQ(t.Read("mac", "tid"), "0xA0B0C");
    EXPECT_EQ(t.Read("mac", "cid"), "0");
    EXPECT_EQ(t.block.Data(0)[0], 0x0A);
    EXPECT_EQ(t.block.Data(0)[2], 0x0C);
}

// gpio (row 9) is filled before hw (row 11) is loaded: the product id 109 test sees the hw
// contents of the load before.
TEST(ConfigDefaults, ProductId109FollowsRowOrder)
{
    struct Case {
        const char* name;
        uint32_t processor;
        const char* field;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"P17", PROC_P17, "gafr0_u", "0x10", "0x12"},
        {"P9", PROC_P9, "mfppull_16", "0", "2"},
        {"A9r2", PROC_A9R2, "mfppull_16", "0", "2"},
    };
    for (const Case& c : cases) {
        Loaded t(c.processor);
        std::vector<uint8_t> hw = {1, 0, 0, 0, 0, 0, 109, 0};
        t.hal.flash[8] = hw;
        t.Load();
        EXPECT_EQ(t.Read("gpio", c.field), c.first) << c.name << " first load";
        EXPECT_EQ(t.Read("hw", "prodid"), "109") << c.name;
        t.marks = t.block.LoadAllSections();
        EXPECT_EQ(t.Read("gpio", c.field), c.second) << c.name << " reload";
    }
}

TEST(ConfigDefaults, MbsCopiesTheMemoryControllerOnP17)
{
    Loaded t(PROC_P17);
    t.hal.physical[0x4800004C] = 0x11223344;
    t.hal.physical[0x48000050] = 0x55667788;
    t.hal.physical[0x4800005C] = 0x99AABBCC;
    t.hal.physical[0x48000060] = 0xDDEEFF00;
    t.Load();
    const uint32_t expected[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(ExtractField(t.block.Data(10), 32 * i, 32), expected[i]) << "word " << i;
}

TEST(ConfigBlock, SavedMarksFollowFlash)
{
    Loaded t(PROC_A9R1);
    t.hal.flash[2] = std::vector<uint8_t>(12, 0x01);
    t.hal.flash[9] = std::vector<uint8_t>(4, 0x00);
    t.Load();
    for (const SectionMark& mark : t.marks) {
        const bool inFlash = mark.section->id == 2 || mark.section->id == 9;
        EXPECT_EQ(mark.saved, inFlash) << mark.section->key;
    }
    EXPECT_EQ(t.Read("ip", "ip"), "1.1.1.1");
    EXPECT_EQ(t.Read("dbg", "regread"), "0");
}

TEST(ConfigBlock, SaveWritesTheWorkingCopyAndAFailedWriteChangesNothing)
{
    Loaded t(PROC_A9R1);
    t.Load();
    ASSERT_EQ(t.Set("ip", "ip", "10.1.2.3"), SetResult::Ok);
    ASSERT_TRUE(t.block.SaveSection(t.Section("ip")));
    const std::vector<uint8_t> expected = {10, 1, 2, 3, 255, 255, 255, 0, 1, 0, 0, 0};
    EXPECT_EQ(t.hal.flash[2], expected);

    t.hal.failWrite.insert(2);
    ASSERT_EQ(t.Set("ip", "ip", "10.9.9.9"), SetResult::Ok);
    EXPECT_FALSE(t.block.SaveSection(t.Section("ip")));
    EXPECT_EQ(t.hal.flash[2], expected);
    EXPECT_EQ(t.Read("ip", "ip"), "10.9.9.9");
}

TEST(ConfigBlock, EraseAndReloadFillsOnlyTheNamedBytes)
{
    Loaded t(PROC_A9R2);
    t.hal.flash[5] = std::vector<uint8_t>(24, 0x11);
    t.hal.flash[2] = {10, 1, 2, 3, 255, 255, 0, 0, 0, 0, 0, 0};
    t.Load();
    EXPECT_TRUE(t.block.Saved(5));
    // An unsaved edit of another section is dropped by the reload.
    ASSERT_EQ(t.Set("ip", "ip", "10.9.9.9"), SetResult::Ok);
    ASSERT_TRUE(t.block.EraseSection(t.Section("loc")));
    EXPECT_EQ(t.hal.flash.count(5), 0u);
    t.marks = t.block.LoadAllSections();
    EXPECT_FALSE(t.block.Saved(5));
    EXPECT_EQ(t.Read("loc", "imgstart"), "0x80000");
    EXPECT_EQ(t.Read("loc", "regstart"), "0x1400000");
    EXPECT_EQ(t.Read("loc", "regsize"), "0x40000");
    EXPECT_EQ(t.Read("loc", "bl2start"), "0x0");
    for (int i = 16; i < 24; ++i)
        EXPECT_EQ(t.block.Data(5)[i], 0x11) << "byte " << i;
    EXPECT_TRUE(t.block.Saved(2));
    EXPECT_EQ(t.Read("ip", "ip"), "10.1.2.3");

    t.hal.failErase.insert(2);
    EXPECT_FALSE(t.block.EraseSection(t.Section("ip")));
    EXPECT_EQ(t.hal.flash.count(2), 1u);
}

TEST(ConfigBlock, ImageVersion)
{
    Loaded t(PROC_A9R1);
    t.hal.imageMajor = 1;
    t.hal.imageMinor = 2;
    EXPECT_EQ(t.block.ReadImageVersion().minor, 2u);
    t.hal.imageVersionOk = false;
    const ImageVersion failed = t.block.ReadImageVersion();
    EXPECT_EQ(failed.major, 0u);
    EXPECT_EQ(failed.minor, 0u);
}
