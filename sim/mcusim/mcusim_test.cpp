#include "SimCommands.h"
#include "SimDevice.h"
#include "SimText.h"
#include "SimFrame.h"

#include <gtest/gtest.h>

#include <algorithm>

using mcusim::Bytes;

namespace {

Bytes Payload(uint8_t type, const std::string& data)
{
    Bytes payload{type};
    payload.insert(payload.end(), data.begin(), data.end());
    return payload;
}

Bytes Text(const std::string& text)
{
    return Payload(mcusim::wire::kText, text);
}
Bytes Ack(const std::string& data = "")
{
    return Payload(mcusim::wire::kAck, data);
}

// Records what the microcontroller puts on the line; a bad frame is kept as its payload
// with 0xFF in front, which no payload type uses.
struct RecordingLink : mcusim::McuLink {
    std::vector<Bytes> sent;
    std::vector<std::string> notes;

    void SendFrame(const Bytes& payload) override { sent.push_back(payload); }
    void SendBadFrame(const Bytes& payload) override
    {
        Bytes marked{0xFF};
        marked.insert(marked.end(), payload.begin(), payload.end());
        sent.push_back(marked);
    }
    void Note(const std::string& text) override { notes.push_back(text); }
};

struct FakeHost : mcusim::CommandHost {
    RecordingLink link;
    mcusim::McuDevice device{link};
    std::vector<Bytes> raw;

    mcusim::McuDevice& Device() override { return device; }
    void WriteRaw(const Bytes& bytes) override { raw.push_back(bytes); }
    void SetPace(bool) override {}
    void SetBitErrors(double rate, uint32_t) override { bitErrorRate = rate; }
    double BitErrorRate() const override { return bitErrorRate; }
    double bitErrorRate = 0;
    size_t CountRx(const mcusim::TextPattern&) const override { return 0; }
};

} // namespace

TEST(McuSim, AckDataFollowsTheLongestPattern)
{
    mcusim::AckRules rules;
    rules.Set("Suspend=0", ""); // exact, and empty: wins over the "Suspend=" prefix
    rules.Set("Set", "never");  // no '=': exact only
    rules.Set("IRRepeat=", "R");
    rules.Set("IRRepeat=1", "one");
    rules.Set("IRRepeat=2=", "two");    // longer prefix
    rules.Set("GetSerial", "\x01\x00"); // replaced below
    rules.Set("GetSerial", "sn");
    struct Case {
        const char* command;
        const char* data;
    } cases[] = {
        {"Suspend=60", "OK"},
        {"Suspend=", "OK"},
        {"Suspend", ""},
        {"Suspend=0", ""},
        {"Suspend=00", "OK"},
        {"LcdOff=5", "OK"},
        {"IRRecord", "IRC:0C2A1F40023006900D48"},
        {"IRRecordX", ""},
        {"SetSerial=1", ""},
        {"IRRepeat=1", "one"},
        {"IRRepeat=10", "R"},
        {"IRRepeat=2=x", "two"},
        {"GetSerial", "sn"},
        {"Ready", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rules.DataFor(c.command), c.data) << c.command;
}

TEST(McuSim, DeviceAnswersCommands)
{
    struct Case {
        const char* name;
        bool autoAck;
        std::vector<Bytes> received;
        std::vector<Bytes> sent;
    } cases[] = {
        {"GetSerial", true, {Text("GetSerial")}, {Ack(), Text("Serial=VR21234")}},
        {"SetSerial then GetSerial",
         true,
         {Text("SetSerial=XY-9"), Text("GetSerial")},
         {Ack(), Ack(), Text("Serial=XY-9")}},
        {"GetBatteryState", true, {Text("GetBatteryState")}, {Ack(), Text("BatteryState=55")}},
        {"GetCharger", true, {Text("GetCharger")}, {Ack(), Text("ChargerState=08")}},
        {"Suspend with data", true, {Text("Suspend=60")}, {Ack("OK")}},
        {"IRRecord", true, {Text("IRRecord")}, {Ack("IRC:0C2A1F40023006900D48")}},
        {"Resend repeats the last frame",
         true,
         {Text("GetSerial"), Text("resend")},
         {Ack(), Text("Serial=VR21234"), Text("Serial=VR21234")}},
        {"Resend before anything was sent", true, {Text("Resend")}, {}},
        {"ack off still replies",
         false,
         {Text("GetSerial"), Text("Ready")},
         {Text("Serial=VR21234")}},
        {"bootloader request while the firmware runs", true, {Payload(3, "\x10\x00")}, {}},
        {"free text", true, {Text("Hello MCU")}, {Ack()}},
    };
    for (const Case& c : cases) {
        RecordingLink link;
        mcusim::McuDevice device(link);
        device.settings.autoAck = c.autoAck;
        for (const Bytes& payload : c.received)
            device.OnPayload(payload);
        EXPECT_EQ(link.sent, c.sent) << c.name;
    }
}

TEST(McuSim, ResendAfterBadFrameSendsTheGoodFrame)
{
    RecordingLink link;
    mcusim::McuDevice device(link);
    device.SendBadText("EscMake");
    device.OnPayload(Text("Resend"));
    EXPECT_EQ(link.sent, (std::vector<Bytes>{Payload(0xFF, "\x0A"
                                                           "EscMake"),
                                             Text("EscMake")}));
}

TEST(McuSim, BadFrameFailsOnlyItsChecksum)
{
    // Good checksums 6A (plain), 04, 05 and 55 (escaped), 03 (bad one would need escapes): the
    // bad one is the good one plus one, or the next value that needs no 05 in front.
    const struct {
        Bytes payload;
        Bytes frame;
    } cases[] = {
        {Text("Kill"), {0x55, 0x55, 0x0A, 0x4B, 0x69, 0x6C, 0x6C, 0x6B, 0x04}},
        {{0x0A, 0xF2}, {0x55, 0x55, 0x0A, 0xF2, 0x06, 0x04}},
        {{0x0A, 0xF1}, {0x55, 0x55, 0x0A, 0xF1, 0x06, 0x04}},
        {{0x0A, 0xA1}, {0x55, 0x55, 0x0A, 0xA1, 0x56, 0x04}},
        {{0x0A, 0xF3}, {0x55, 0x55, 0x0A, 0xF3, 0x06, 0x04}},
        {{0x0A, 0x55, 0x04}, {0x55, 0x55, 0x0A, 0x05, 0x55, 0x05, 0x04, 0x9E, 0x04}},
    };
    for (const auto& c : cases) {
        const Bytes frame = mcusim::EncodeBadFrame(c.payload);
        EXPECT_EQ(mcusim::HexBytes(frame), mcusim::HexBytes(c.frame));
        mcusim::wire::Deframer deframer;
        std::vector<mcusim::wire::Heard::Kind> heard;
        for (uint8_t b : frame)
            heard.push_back(deframer.Take(b).kind);
        ASSERT_FALSE(heard.empty()) << mcusim::HexBytes(c.payload);
        EXPECT_EQ(heard.back(), mcusim::wire::Heard::Kind::BadCheck) << mcusim::HexBytes(frame);
        heard.pop_back();
        EXPECT_EQ(std::count(heard.begin(), heard.end(), mcusim::wire::Heard::Kind::Nothing),
                  static_cast<long>(heard.size()))
            << mcusim::HexBytes(frame);
    }
}

TEST(McuSim, LogLineShowsTextQuotedAndOtherTypesInHex)
{
    struct Case {
        mcusim::Direction direction;
        Bytes payload;
        const char* text;
    } cases[] = {
        {mcusim::Direction::Rx, Text("GetSerial"), "rx 10 \"GetSerial\""},
        {mcusim::Direction::Tx, Text(std::string("A\x00\x7F\"\\\xFFz", 7)),
         "tx 10 \"A\\x00\\x7F\\x22\\x5C\\xFFz\""},
        {mcusim::Direction::Tx, Text(""), "tx 10 \"\""},
        {mcusim::Direction::Tx, Payload(12, "boot\r\n"), "tx 12 \"boot\\x0D\\x0A\""},
        {mcusim::Direction::Tx, Ack(), "tx 11"},
        {mcusim::Direction::Tx, Ack("OK"), "tx 11 4F 4B"},
        {mcusim::Direction::Rx, {0x01, 0x00, 0x0A, 0xFF}, "rx 1 00 0A FF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mcusim::PayloadLogText(c.direction, c.payload), c.text) << c.text;
}

TEST(McuSim, CommandsParseTheirArguments)
{
    using mcusim::Outcome;
    struct Case {
        const char* line;
        Outcome outcome;
        std::vector<Bytes> sent;
    } cases[] = {
        {"text Hello\\x00 there  ", Outcome::Ok, {Text(std::string("Hello\0 there", 12))}},
        {"key sw1 make", Outcome::Ok, {Text("SW1Make")}},
        {"key sw3 make", Outcome::Error, {}},
        {"press REC", Outcome::Ok, {Text("RecMake"), Text("RecBreak")}},
        {"battery 4", Outcome::Ok, {Text("BatteryState=04")}},
        {"charger 0x1f", Outcome::Ok, {Text("ChargerState=1F")}},
        {"voltage 100", Outcome::Error, {}},
        {"firmware 1.07", Outcome::Ok, {Text("Firmware=1.07")}},
        {"frame 0a4B 69", Outcome::Ok, {{0x0A, 0x4B, 0x69}}},
        {"frame 0A 4", Outcome::Error, {}},
        {"frame 0A 4 B", Outcome::Error, {}},
        {"sendack \\x01OK", Outcome::Ok, {Ack("\x01OK")}},
        {"sendack", Outcome::Ok, {Ack()}},
        {"log up 3s", Outcome::Ok, {Payload(12, "up 3s")}},
        {"text \\q", Outcome::Error, {}},
        {"wait Ready", Outcome::Error, {}},
        {"sleep soon", Outcome::Error, {}},
        {"Text x", Outcome::Error, {}},
    };
    for (const Case& c : cases) {
        FakeHost host;
        mcusim::CommandResult result = mcusim::RunCommand(host, c.line);
        EXPECT_EQ(result.outcome, c.outcome) << c.line << ": " << result.text;
        EXPECT_EQ(host.link.sent, c.sent) << c.line;
    }
}

TEST(McuSim, WaitTakesPatternAndTimeout)
{
    struct Case {
        const char* line;
        const char* text;
        bool prefix;
        int ms;
    } cases[] = {
        {"wait rx Ready", "Ready", false, mcusim::kDefaultWaitMs},
        {"wait rx Ready 250", "Ready", false, 250},
        {"wait rx Serial=* 0", "Serial=", true, 0},
        {"wait rx IRRepeat=3 x", "IRRepeat=3 x", false, mcusim::kDefaultWaitMs},
        {"wait rx a\\x2A", "a*", false, mcusim::kDefaultWaitMs},
    };
    for (const Case& c : cases) {
        FakeHost host;
        mcusim::CommandResult result = mcusim::RunCommand(host, c.line);
        ASSERT_EQ(result.outcome, mcusim::Outcome::WaitRx) << c.line;
        EXPECT_EQ(result.pattern.text, c.text) << c.line;
        EXPECT_EQ(result.pattern.prefix, c.prefix) << c.line;
        EXPECT_EQ(result.ms, c.ms) << c.line;
    }
}
