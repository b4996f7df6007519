#include "service/peripherals/BluetoothCore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace {

Bytes Frame(const std::string& text)
{
    Bytes frame = {0xBF, 0xFF, static_cast<uint8_t>(text.size() >> 8),
                   static_cast<uint8_t>(text.size() & 0xFF)};
    frame.insert(frame.end(), text.begin(), text.end());
    frame.push_back(0x00);
    return frame;
}

struct WriteLog : bt::IwrapPort {
    std::vector<Bytes> writes;
    void Write(const uint8_t* bytes, size_t length) override
    {
        writes.emplace_back(bytes, bytes + length);
    }
};

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += static_cast<char>(c);
    return out;
}

// Every step of the test as one line, in order; command frames are written back as their text
// after checking that the frame around it is right.
struct RecordingHost : bt::BluetoothTestHost {
    std::vector<std::string> steps;
    bool portOpens = true;

    void Write(const uint8_t* bytes, size_t length) override
    {
        const Bytes frame(bytes, bytes + length);
        const std::string text(frame.begin() + 4, frame.end() - 1);
        steps.push_back(frame == Frame(text) ? "send " + text : "bad frame");
    }
    void ClearVerdict() override { steps.push_back("clear verdict"); }
    void SetBluetoothLines(bool active) override
    {
        steps.push_back(active ? "lines active" : "lines inactive");
    }
    void SetAudioRoute(int mode) override { steps.push_back("route " + std::to_string(mode)); }
    bool OpenModulePort() override
    {
        steps.push_back("open port");
        return portOpens;
    }
    void StartMonitor() override { steps.push_back("start monitor"); }
    void StopMonitor() override { steps.push_back("stop monitor"); }
    void DestroyModulePort() override { steps.push_back("destroy port"); }
    void Pause(unsigned milliseconds) override
    {
        steps.push_back("pause " + std::to_string(milliseconds));
    }
    void ShowInfo(const std::wstring& text) override { steps.push_back("info " + Narrow(text)); }
    void ShowError(const std::wstring& text) override { steps.push_back("error " + Narrow(text)); }
    void PlaySoundFile(const std::wstring& path) override
    {
        steps.push_back("play " + Narrow(path));
    }
};

} // namespace

TEST(IwrapCommand, FramesEachPieceOnTheControlLink)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"empty text sends nothing", "", {}},
        {"play command", "PLAY 6,fgfgfg", {"PLAY 6,fgfgfg"}},
        {"one byte", "A", {"A"}},
        {"exactly one piece", std::string(1024, 'x'), {std::string(1024, 'x')}},
        {"one byte over a piece", std::string(1024, 'x') + "y", {std::string(1024, 'x'), "y"}},
        {"two whole pieces and a rest",
         std::string(1024, 'a') + std::string(1024, 'b') + "cd",
         {std::string(1024, 'a'), std::string(1024, 'b'), "cd"}},
    };
    for (const Case& c : cases) {
        WriteLog port;
        bt::SendIwrapCommand(port, c.text);
        std::vector<Bytes> expected;
        for (const std::string& piece : c.pieces)
            expected.push_back(Frame(piece));
        EXPECT_EQ(port.writes, expected) << c.name;
    }
}

TEST(IwrapCommand, PlayCommandBytes)
{
    WriteLog port;
    bt::SendIwrapCommand(port, "PLAY 6,fgfgfg");
    const Bytes expected = {0xBF, 0xFF, 0x00, 0x0D, 'P', 'L', 'A', 'Y', ' ',
                            '6',  ',',  'f',  'g',  'f', 'g', 'f', 'g', 0x00};
    ASSERT_EQ(port.writes.size(), 1u);
    EXPECT_EQ(port.writes[0], expected);
}

TEST(IwrapCommand, LengthBytesAreHighThenLow)
{
    // 0x0102 bytes: the high byte is not lost in the low one.
    const std::string text(0x102, 'z');
    const Bytes frame = bt::IwrapFrame(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ASSERT_EQ(frame.size(), text.size() + 5);
    EXPECT_EQ(frame[2], 0x01);
    EXPECT_EQ(frame[3], 0x02);
    EXPECT_TRUE(bt::IwrapFrame(reinterpret_cast<const uint8_t*>(text.data()), 0).empty());
}

TEST(BtAddress, FormatCheck)
{
    struct Case {
        const wchar_t* text;
        bool valid;
    } cases[] = {
        {L"12:34:56:78:9A:BC", true},
        {L"12-34-56-78-9A-BC", true}, // separators are not looked at
        {L"ab cd ef 01 23 45", true},
        {L"00:00:00:00:00:00", true},
        {L"fF:aA:09:90:Ab:cD", true},
        {L"12:34:56:78:9A:B", false},   // 16 characters
        {L"12:34:56:78:9A:BG", false},  // G is no hex digit
        {L"12:34:56:78:9A:BCD", false}, // 18 characters
        {L"", false},
        {L"123456789ABC12345", true},  // digits where the separators go are not refused
        {L"G2:34:56:78:9A:BC", false}, // first position
        {L"12:34:5x:78:9A:BC", false}, // inside
        {L"12:34:56:78:9A: C", false}, // a blank where a digit belongs
    };
    for (const Case& c : cases)
        EXPECT_EQ(bt::IsBtAddressFormat(c.text), c.valid) << Narrow(c.text);
}

TEST(BtAddress, FromPartnerFile)
{
    struct Case {
        const char* name;
        std::string contents;
        std::wstring address;
    } cases[] = {
        {"exactly an address", "12:34:56:78:9A:BC", L"12:34:56:78:9A:BC"},
        {"address and line feed", "12:34:56:78:9A:BC\n", L""},
        {"shorter text", "12:34", L"12:34"},
        {"empty file", "", L""},
        {"ends at a zero byte", std::string("12:34\0:56", 9), L"12:34"},
        {"zero byte first",
         std::string("\0"
                     "2:34:56:78:9A:BC",
                     17),
         L""},
        {"bytes above 7F widen one to one", "\xB5\xFF", L"\u00B5\u00FF"},
    };
    for (const Case& c : cases) {
        const auto* data = reinterpret_cast<const uint8_t*>(c.contents.data());
        EXPECT_EQ(bt::RemoteAddressFromFile(data, c.contents.size()), c.address) << c.name;
    }
}

TEST(BluetoothTest, RunsTheStepsInOrder)
{
    RecordingHost host;
    bt::RunBluetoothTest(host, L"12:34:56:78:9A:BC");
    const std::vector<std::string> expected = {
        "clear verdict",
        "lines active",
        "route 2",
        "open port",
        "start monitor",
        "pause 1000",
        "send PLAY 6,fgfgfg",
        "info Playing sound test",
        "route 3",
        "send CALL 12:34:56:78:9A:BC 1101 RFCOMM",
        "pause 500",
        "send CALL 12:34:56:78:9A:BC 19 A2DP",
        "pause 5000",
        "play \\flashdisk\\plimso\\leftandright.wav",
        "stop monitor",
        "destroy port",
        "lines inactive",
        "route 1",
    };
    EXPECT_EQ(host.steps, expected);
}

TEST(BluetoothTest, PartnerAddressGoesOutAsTyped)
{
    // Dashes pass the check and reach the module unchanged; characters are narrowed to their
    // low byte.
    RecordingHost host;
    bt::RunBluetoothTest(host, L"12-34-56-78-9a-bc");
    EXPECT_EQ(host.steps[9], "send CALL 12-34-56-78-9a-bc 1101 RFCOMM");
    EXPECT_EQ(bt::LowBytes(L"12\u013A34"), std::string("12\x3A"
                                                       "34"));
}

TEST(BluetoothTest, PortNotOpenPutsLinesAndRouteBackThenReports)
{
    RecordingHost host;
    host.portOpens = false;
    bt::RunBluetoothTest(host, L"12:34:56:78:9A:BC");
    const std::vector<std::string> expected = {
        "clear verdict", "lines active",   "route 2", "open port",
        "destroy port",  "lines inactive", "route 1", "error Bluetooth error 1",
    };
    EXPECT_EQ(host.steps, expected);
}

TEST(BluetoothTest, MalformedAddressChangesNothing)
{
    for (const wchar_t* address : {L"12:34:56:78:9A:B", L"12:34:56:78:9A:BG", L""}) {
        RecordingHost host;
        bt::RunBluetoothTest(host, address);
        const std::vector<std::string> expected = {"error Mac address format: xx:xx:xx:xx:xx:xx"};
        EXPECT_EQ(host.steps, expected) << Narrow(address);
    }
}
