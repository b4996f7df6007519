#include "BtCommands.h"
#include "BtModule.h"
#include "service/peripherals/BluetoothCore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using btsim::Bytes;
using btsim::FrameReader;

// What the reader made of a byte stream, one line per result.
std::vector<std::string> Read(FrameReader& reader, const Bytes& bytes)
{
    std::vector<std::string> out;
    for (uint8_t b : bytes) {
        switch (reader.Push(b)) {
        case FrameReader::Result::None: break;
        case FrameReader::Result::Frame: {
            const uint8_t link = reader.Link();
            out.push_back("frame " + simcore::HexBytes(&link, 1) + " " +
                          std::string(reader.Data().begin(), reader.Data().end()));
            break;
        }
        case FrameReader::Result::Stray:
            out.push_back("stray " + simcore::HexBytes(reader.Rejected()));
            break;
        case FrameReader::Result::Bad:
            out.push_back("bad " + simcore::HexBytes(reader.Rejected()));
            break;
        }
    }
    return out;
}

// The frames the device's own framing makes, as they go out on its port.
struct DevicePort : bt::IwrapPort {
    Bytes line;
    void Write(const uint8_t* bytes, size_t length) override
    {
        line.insert(line.end(), bytes, bytes + length);
    }
};

struct RecordingLine : btsim::ModuleLine {
    std::vector<std::string> sent;
    void SendFrame(uint8_t link, const std::string& data) override
    {
        sent.push_back(std::to_string(link) + " " + data);
    }
    void Note(const std::string&) override {}
};

std::vector<std::string> Links(const btsim::BtModule& module)
{
    std::vector<std::string> out;
    for (const btsim::Connection& c : module.Connections())
        out.push_back(std::to_string(c.link) + " " + c.profile + " " + c.address);
    return out;
}

} // namespace

TEST(BtsimFrames, ReadsWhatTheDeviceSends)
{
    DevicePort port;
    bt::SendIwrapCommand(port, "PLAY 6,fgfgfg");
    bt::SendIwrapCommand(port, "CALL 12:34:56:78:9A:BC 1101 RFCOMM");
    FrameReader reader;
    const std::vector<std::string> expected = {"frame FF PLAY 6,fgfgfg",
                                               "frame FF CALL 12:34:56:78:9A:BC 1101 RFCOMM"};
    EXPECT_EQ(Read(reader, port.line), expected);
}

TEST(BtsimFrames, LongTextArrivesInPieces)
{
    DevicePort port;
    bt::SendIwrapCommand(port, std::string(1025, 'q'));
    FrameReader reader;
    const std::vector<std::string> expected = {"frame FF " + std::string(1024, 'q'), "frame FF q"};
    EXPECT_EQ(Read(reader, port.line), expected);
}

TEST(BtsimFrames, BrokenInput)
{
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<std::string> results;
    } cases[] = {
        {"stray bytes before a frame",
         {0x41, 0x0D, 0xBF, 0xFF, 0x00, 0x01, 'A', 0x00},
         {"stray 41", "stray 0D", "frame FF A"}},
        {"wrong end byte", {0xBF, 0xFF, 0x00, 0x01, 'A', 0x0A}, {"bad BF FF 00 01 41 0A"}},
        {"too long", {0xBF, 0xFF, 0x04, 0x01}, {"bad BF FF 04 01"}},
        {"empty frame", {0xBF, 0xFF, 0x00, 0x00, 0x00}, {"frame FF "}},
        {"data link", {0xBF, 0x01, 0x00, 0x02, 'h', 'i', 0x00}, {"frame 01 hi"}},
        {"start byte inside the data",
         {0xBF, 0xFF, 0x00, 0x02, 0xBF, 0xBF, 0x00},
         {"frame FF \xBF\xBF"}},
    };
    for (const Case& c : cases) {
        FrameReader reader;
        EXPECT_EQ(Read(reader, c.bytes), c.results) << c.name;
    }
}

TEST(BtsimModule, AnswersTheTestCommands)
{
    struct Case {
        const char* name;
        const char* partner;
        std::vector<std::string> commands;
        std::vector<std::string> answers;
        std::vector<std::string> links;
    } cases[] = {
        {"tone", "any", {"PLAY 6,fgfgfg"}, {"255 OK"}, {}},
        {"both calls reach the partner",
         "12:34:56:78:9a:bc",
         {"CALL 12-34-56-78-9A-BC 1101 RFCOMM", "CALL 12:34:56:78:9A:BC 19 A2DP"},
         {"255 CONNECTED 0 RFCOMM 1101", "255 CONNECTED 1 A2DP 19"},
         {"0 RFCOMM 12-34-56-78-9A-BC", "1 A2DP 12:34:56:78:9A:BC"}},
        {"another address",
         "12:34:56:78:9A:BC",
         {"CALL 12:34:56:78:9A:BD 19 A2DP"},
         {"255 NOT CONNECTED A2DP"},
         {}},
        {"no partner", "none", {"CALL 12:34:56:78:9A:BC 19 A2DP"}, {"255 NOT CONNECTED A2DP"}, {}},
        {"malformed call",
         "any",
         {"CALL 12:34 19 A2DP", "CALL", "CALL 12:34:56:78:9A:BC 19"},
         {"255 ERROR syntax", "255 ERROR syntax", "255 ERROR syntax"},
         {}},
        {"unknown", "any", {"FROB"}, {"255 ERROR unknown command"}, {}},
        {"close",
         "any",
         {"CALL 12:34:56:78:9A:BC 19 A2DP", "CLOSE 0", "CLOSE 0"},
         {"255 CONNECTED 0 A2DP 19", "255 OK", "255 ERROR no link 0"},
         {}},
    };
    for (const Case& c : cases) {
        RecordingLine line;
        btsim::BtModule module(line);
        ASSERT_TRUE(module.SetPartner(c.partner)) << c.name;
        for (const std::string& command : c.commands)
            module.OnCommand(command);
        EXPECT_EQ(line.sent, c.answers) << c.name;
        EXPECT_EQ(Links(module), c.links) << c.name;
    }
}

TEST(BtsimModule, QuietModuleStillConnects)
{
    RecordingLine line;
    btsim::BtModule module(line);
    module.replies = false;
    module.OnCommand("CALL 12:34:56:78:9A:BC 19 A2DP");
    EXPECT_TRUE(line.sent.empty());
    EXPECT_EQ(Links(module), std::vector<std::string>{"0 A2DP 12:34:56:78:9A:BC"});
}
