#include "bootcfgeditor/ConfigBatch.h"

#include "bootcfg_fake_hal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace bootcfg;
using bootcfg_test::FakeHal;
using bootcfg_test::kTestMacPrefix;

namespace {

// A batch file with the given contents, read back from the start.
class BatchFile {
public:
    explicit BatchFile(const std::string& text) : file_(std::tmpfile())
    {
        std::fwrite(text.data(), 1, text.size(), file_);
        std::rewind(file_);
    }
    ~BatchFile() { std::fclose(file_); }
    BatchFile(const BatchFile&) = delete;
    BatchFile& operator=(const BatchFile&) = delete;
    std::FILE* get() const { return file_; }

private:
    std::FILE* file_;
};

struct Batch {
    explicit Batch(uint32_t processor) : hal(processor), block(hal, kTestMacPrefix)
    {
        block.DetectProcessor();
        block.LoadAllSections();
    }
    int Run(const std::string& text)
    {
        BatchFile file(text);
        return RunBatch(block, file.get());
    }
    std::string Read(const char* section, const char* field)
    {
        const ConfigSection* s = block.FindSection(section);
        if (!s)
            return "<no section>";
        const FieldRef ref = block.FindField(*s, field, FieldChoice::All);
        return ref.Found() ? block.ReadFieldText(*s, ref) : "<no field>";
    }

    FakeHal hal;
    ConfigBlock block;
};

} // namespace

TEST(ConfigBatch, SplitLine)
{
    struct Case {
        std::string line;
        BatchLine expected;
    };
    const std::string name49(49, 'n');
    const std::string value255(255, 'v');
    const Case cases[] = {
        {"setconfig boot.delay 300\n", {"setconfig", "boot", "delay", "300"}},
        {"  SETCONFIG\tIP.DHCP   1\r\n", {"SETCONFIG", "IP", "DHCP", "1"}},
        {"saveconfig boot \n", {"saveconfig", "boot ", "", ""}},
        {"saveconfig boot\n", {"saveconfig", "boot", "", ""}},
        {"saveconfig ip.whatever more\n", {"saveconfig", "ip", "whatever", "more"}},
        {"setconfig my section.f v\n", {"setconfig", "my section", "f", "v"}},
        {"setconfig karg.arg a=b c=d\n", {"setconfig", "karg", "arg", "a=b"}},
        {"# comment.with dots\n", {"#", "comment", "with", "dots"}},
        {"\n", {"", "", "", ""}},
        {"", {"", "", "", ""}},
        {name49 + " s.f v", {name49, "s", "f", "v"}},
        // A token over its limit is missing, and so is every token after it.
        {name49 + "x s.f v", {"", "", "", ""}},
        {"set " + name49 + ".f v", {"set", name49, "f", "v"}},
        {"set " + name49 + "x.f v", {"set", "", "", ""}},
        {"set s." + std::string(48, 'f') + " v", {"set", "s", std::string(48, 'f'), "v"}},
        {"set s." + std::string(49, 'f') + " v", {"set", "s", "", ""}},
        {"set s.f " + value255, {"set", "s", "f", value255}},
        {"set s.f " + value255 + "v", {"set", "s", "f", ""}},
    };
    for (const Case& c : cases) {
        const BatchLine got = SplitBatchLine(c.line.c_str());
        const std::string row = "\"" + c.line.substr(0, 40) + "\"";
        EXPECT_EQ(got.command, c.expected.command) << row;
        EXPECT_EQ(got.section, c.expected.section) << row;
        EXPECT_EQ(got.field, c.expected.field) << row;
        EXPECT_EQ(got.value, c.expected.value) << row;
    }
}

TEST(ConfigBatch, ResultIsZeroOrTheFailingLine)
{
    struct Case {
        const char* name;
        uint32_t processor;
        std::string text;
        int result;
    };
    const Case cases[] = {
        {"comments and blank lines", PROC_A9R1, "# one\n; two\n\n   \n#setconfig boot.delay 300\n",
         0},
        {"empty file", PROC_A9R1, "", 0},
        {"8-bit field after two comments", PROC_A9R1,
         "# config\n; more\nsetconfig boot.delay 300\n", 3},
        {"section name with a blank", PROC_A9R1, "saveconfig boot \n", 1},
        {"case of commands and names", PROC_A9R1, "SETCONFIG IP.DHCP 1\nSaveConfig IP\n", 0},
        {"unknown command ignored", PROC_A9R1,
         "frobnicate boot.delay 1\nsetconfig boot.delay 999\n", 2},
        // Only the whole word is a command: one that a known command begins, or that begins
        // one, is as unknown as any other, and each of these lines would fail as that command.
        {"command longer than setconfig", PROC_A9R1, "setconfigx boot.delay 300\n", 0},
        {"command longer than saveconfig", PROC_A9R1, "SaveConfig2 mult\n", 0},
        {"command longer than clearconfig", PROC_A9R1, "clearconfigs nothing\n", 0},
        {"command shorter than setconfig", PROC_A9R1, "setconf boot.delay 300\n", 0},
        {"command shorter than saveconfig", PROC_A9R1, "save mult\n", 0},
        {"section not offered on A9r1", PROC_A9R1, "setconfig mult.l 3\n", 1},
        {"hidden field of an offered section", PROC_A9R1, "setconfig boot.res1 5\n", 0},
        {"hidden field of another processor", PROC_P2, "setconfig mult.t 1\n", 0},
        {"no such field", PROC_A9R1, "setconfig boot.nothing 1\n", 1},
        {"no dot", PROC_A9R1, "setconfig boot delay 1\n", 1},
        {"missing value stores 0", PROC_A9R1, "setconfig boot.delay\n", 0},
        {"refused address", PROC_A9R1, "setconfig ip.ip 255.255.255.255\n", 1},
        {"text field goes on", PROC_A9R1,
         "setconfig karg.arg console=ttyS0\nsetconfig boot.delay 7\n", 0},
        {"saveconfig ignores the field", PROC_A9R1, "saveconfig ip.whatever\n", 0},
        {"saveconfig of a missing section", PROC_A9R1, "saveconfig mult\n", 1},
        {"clearconfig of a missing section", PROC_A9R1, "clearconfig nothing\n", 1},
        {"over-long command skipped", PROC_A9R1, std::string(60, 's') + " boot.delay 300\n", 0},
        // A line over 255 characters comes in pieces; the second piece runs as line 2.
        {"long line in pieces", PROC_A9R1,
         "#" + std::string(254, 'x') + "setconfig boot.delay 300\nsetconfig boot.delay 1\n", 2},
        {"CR LF line ends", PROC_A9R1, "setconfig boot.delay 5\r\nsaveconfig boot\r\n", 0},
    };
    for (const Case& c : cases) {
        Batch batch(c.processor);
        EXPECT_EQ(batch.Run(c.text), c.result) << c.name;
    }
}

TEST(ConfigBatch, FileIsReadAsBytesInLinesOfUpTo255Characters)
{
    struct Case {
        const char* name;
        std::string text;
        int result; // the failing line is the last one of each text
    };
    const std::string bad = "setconfig boot.delay 300\n";
    const std::string comment255 = "#" + std::string(254, 'x');
    const Case cases[] = {
        {"255 characters and LF are one line", comment255 + "\n" + bad, 2},
        {"255 characters and CR LF are one line", comment255 + "\r\n" + bad, 2},
        {"254 characters and CR LF are one line", comment255.substr(1) + "\r\n" + bad, 2},
        {"256 characters are two pieces", comment255 + "x\n" + bad, 3},
        {"510 characters are two pieces", comment255 + std::string(255, 'x') + "\n" + bad, 3},
        {"the last line needs no line end", "# one\nsetconfig boot.delay 300", 2},
        {"Ctrl-Z is an ordinary character", "# \x1A\n\x1A\n" + bad, 3},
        {"a lone CR stays in its line", "# one\rsetconfig boot.delay 300\n" + bad, 2},
        {"byte-order mark at the start skipped", "\xEF\xBB\xBF" + bad, 1},
        {"byte-order mark elsewhere is part of the line", "# one\n\xEF\xBB\xBF" + bad + bad, 3},
        {"a start like a byte-order mark stays", "\xEF\xBB" + bad + bad, 2},
    };
    for (const Case& c : cases) {
        Batch batch(PROC_A9R1);
        EXPECT_EQ(batch.Run(c.text), c.result) << c.name;
    }
    // The first line behind the mark has its effect.
    Batch batch(PROC_A9R1);
    EXPECT_EQ(batch.Run("\xEF\xBB\xBFsetconfig boot.delay 7\n"), 0);
    EXPECT_EQ(batch.Read("boot", "delay"), "7");
}

TEST(ConfigBatch, EffectsOfTheCommands)
{
    Batch batch(PROC_A9R1);
    EXPECT_EQ(batch.Run("setconfig karg.arg console=ttyS0\n"
                        "setconfig IP.DHCP 0\n"
                        "setconfig ip.ip 10.1.2.3\n"
                        "saveconfig ip\n"
                        "setconfig boot.res1 0x5A\n"),
              0);
    EXPECT_EQ(batch.Read("karg", "arg"), "console=ttyS0");
    EXPECT_EQ(batch.Read("boot", "res1"), "90");
    EXPECT_EQ(batch.block.Data(3)[3], 0x5A);
    // Only saveconfig reaches flash.
    const std::vector<uint8_t> ip = {10, 1, 2, 3, 255, 255, 255, 0, 0, 0, 0, 0};
    EXPECT_EQ(batch.hal.flash[2], ip);
    EXPECT_EQ(batch.hal.flash.count(14), 0u);
    EXPECT_EQ(batch.hal.flash.count(3), 0u);
}

TEST(ConfigBatch, StopsAtTheFirstFailureKeepingEarlierWrites)
{
    Batch batch(PROC_A9R1);
    EXPECT_EQ(batch.Run("setconfig boot.delay 5\n"
                        "saveconfig boot\n"
                        "setconfig boot.delay 999\n"
                        "setconfig boot.delay 6\n"
                        "saveconfig boot\n"),
              3);
    ASSERT_EQ(batch.hal.flash.count(3), 1u);
    EXPECT_EQ(batch.hal.flash[3][0], 5);
    EXPECT_EQ(batch.Read("boot", "delay"), "5");
}

TEST(ConfigBatch, FailingWriteAndEraseFailTheLine)
{
    Batch batch(PROC_A9R1);
    batch.hal.flash[9] = {6, 0, 0, 0};
    batch.hal.failWrite.insert(2);
    EXPECT_EQ(batch.Run("saveconfig dbg\nsaveconfig ip\n"), 2);
    batch.hal.failErase.insert(9);
    EXPECT_EQ(batch.Run("clearconfig dbg\n"), 1);
    EXPECT_EQ(batch.hal.flash.count(9), 1u);
    batch.hal.failErase.clear();
    // A batch erases whatever the image version says.
    batch.hal.imageMajor = 1;
    batch.hal.imageMinor = 2;
    EXPECT_EQ(batch.Run("clearconfig DBG\n"), 0);
    EXPECT_EQ(batch.hal.flash.count(9), 0u);
}
