// The simulator's framing against frames written out by hand from the frame layout: preamble
// 55 55, the payload with a 05 in front of every 04, 05 and 55, the check byte (stuffed the
// same way) that makes payload and check sum to 0 modulo 256, the end byte 04.
#include "SimFrame.h"

#include <gtest/gtest.h>

#include <string>

using mcusim::wire::Bytes;
using mcusim::wire::Deframer;
using mcusim::wire::Heard;

namespace {

// What the deframer makes of a stream: the payloads and bad checks in order, as text
// ("P:0A4B" for a payload, "BAD" for a bad check), and at which bytes they came.
struct Outcome {
    std::string events;
    std::vector<size_t> at;
};

std::string Hex(const Bytes& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

Outcome Feed(Deframer& deframer, const Bytes& line)
{
    Outcome out;
    for (size_t i = 0; i < line.size(); ++i) {
        Heard heard = deframer.Take(line[i]);
        if (heard.kind == Heard::Kind::Nothing)
            continue;
        if (!out.events.empty())
            out.events += ' ';
        out.events += heard.kind == Heard::Kind::Payload ? "P:" + Hex(heard.payload) : "BAD";
        out.at.push_back(i);
    }
    return out;
}

Outcome Feed(const Bytes& line)
{
    Deframer deframer;
    return Feed(deframer, line);
}

// Payloads and their frames, worked out by hand.
const struct FrameCase {
    const char* name;
    Bytes payload;
    Bytes frame;
} kFrames[] = {
    // 0A+4B+69+6C+6C = 196; 100 - 96 = 6A.
    {"Kill", {0x0A, 'K', 'i', 'l', 'l'}, {0x55, 0x55, 0x0A, 0x4B, 0x69, 0x6C, 0x6C, 0x6A, 0x04}},
    // 0B; 100 - 0B = F5.
    {"ack without data", {0x0B}, {0x55, 0x55, 0x0B, 0xF5, 0x04}},
    // 0A+04+05+55 = 68, check 98; each reserved payload byte behind a 05.
    {"reserved payload bytes",
     {0x0A, 0x04, 0x05, 0x55},
     {0x55, 0x55, 0x0A, 0x05, 0x04, 0x05, 0x05, 0x05, 0x55, 0x98, 0x04}},
    // 0A+F2 = FC, check 04; 0A+F1 = FB, check 05; 0A+A1 = AB, check 55.
    {"check 04", {0x0A, 0xF2}, {0x55, 0x55, 0x0A, 0xF2, 0x05, 0x04, 0x04}},
    {"check 05", {0x0A, 0xF1}, {0x55, 0x55, 0x0A, 0xF1, 0x05, 0x05, 0x04}},
    {"check 55", {0x0A, 0xA1}, {0x55, 0x55, 0x0A, 0xA1, 0x05, 0x55, 0x04}},
    // 03+01+00+0C+00 = 10, check F0.
    {"erase page 0xC00",
     {0x03, 0x01, 0x00, 0x0C, 0x00},
     {0x55, 0x55, 0x03, 0x01, 0x00, 0x0C, 0x00, 0xF0, 0x04}},
    // 0A+00 = 0A, check F6: a zero data byte is plain data.
    {"zero byte", {0x0A, 0x00}, {0x55, 0x55, 0x0A, 0x00, 0xF6, 0x04}},
};

} // namespace

TEST(SimFrame, FramesPayloadsAsWrittenOut)
{
    for (const FrameCase& c : kFrames)
        EXPECT_EQ(Hex(mcusim::wire::FrameOf(c.payload)), Hex(c.frame)) << c.name;
}

TEST(SimFrame, NoFrameForAnEmptyOrOverlongPayload)
{
    EXPECT_TRUE(mcusim::wire::FrameOf({}).empty());
    EXPECT_EQ(mcusim::wire::FrameOf(Bytes(1024, 0x41)).size(), 2u + 1024u + 1u + 1u);
    EXPECT_TRUE(mcusim::wire::FrameOf(Bytes(1025, 0x41)).empty());
}

TEST(SimFrame, ReadsTheWrittenOutFramesBackOnTheirEndByte)
{
    for (const FrameCase& c : kFrames) {
        const Outcome out = Feed(c.frame);
        EXPECT_EQ(out.events, "P:" + Hex(c.payload)) << c.name;
        EXPECT_EQ(out.at, std::vector<size_t>{c.frame.size() - 1}) << c.name;
    }
    // The same frames back to back through one deframer, as a stream of replies comes.
    Deframer deframer;
    for (const FrameCase& c : kFrames)
        EXPECT_EQ(Feed(deframer, c.frame).events, "P:" + Hex(c.payload)) << c.name;
}

TEST(SimFrame, DamagedAndOddStreams)
{
    const struct {
        const char* name;
        Bytes line;
        const char* events;
    } cases[] = {
        {"check one off", {0x55, 0x55, 0x0A, 0x4B, 0x69, 0x6C, 0x6C, 0x6B, 0x04}, "BAD"},
        {"noise before the preamble", {0x04, 0x13, 0x04, 0x55, 0x55, 0x0B, 0xF5, 0x04}, "P:0B"},
        {"one preamble byte is enough", {0x55, 0x0B, 0xF5, 0x04}, "P:0B"},
        {"a 55 starts the frame again",
         {0x55, 0x55, 0x0A, 0x41, 0x55, 0x55, 0x0B, 0xF5, 0x04},
         "P:0B"},
        // 05 05 is a data 05; the 04 after it ends the frame: 0A+05 = 0F, check F1.
        {"stuffed 05 then the end", {0x55, 0x55, 0x0A, 0x05, 0x05, 0xF1, 0x04}, "P:0A05"},
        // A stuffed 04 is data, not the end: 0A+04 = 0E, check F2.
        {"stuffed 04 is data", {0x55, 0x55, 0x0A, 0x05, 0x04, 0xF2, 0x04}, "P:0A04"},
        // A 04 right after the preamble is data: 04+FC = 100.
        {"04 first is data", {0x55, 0x55, 0x04, 0xFC, 0x04}, "P:04"},
        // The check byte alone, 00: an empty payload.
        {"only a check byte", {0x55, 0x55, 0x00, 0x04}, "P:"},
        // Bytes after the end belong to no frame: they do not add up to one with the next 04.
        {"bytes between frames are dropped",
         {0x55, 0x55, 0x0B, 0xF5, 0x04, 0x0B, 0xF5, 0x04},
         "P:0B"},
        // Between frames a 05 makes the next byte data: its 55 starts nothing, so the 0B F5
        // 04 that follow are no frame.
        {"stuffed 55 between frames", {0x05, 0x55, 0x0B, 0xF5, 0x04}, ""},
        {"05 05 between frames, then a frame", {0x05, 0x05, 0x55, 0x0B, 0xF5, 0x04}, "P:0B"},
        // 0A 41 55 goes out as 55 55 0A 41 05 55 60 04. With its 41 damaged into 04 the frame
        // ends early and fails its check; the rest, its stuffed 55 included, is between frames
        // and makes no second frame.
        {"an end that came too early", {0x55, 0x55, 0x0A, 0x04, 0x05, 0x55, 0x60, 0x04}, "BAD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Feed(c.line).events, c.events) << c.name;
}

TEST(SimFrame, AFrameLongerThanAnyPayloadIsDropped)
{
    // 1024 payload bytes and a check byte fill a frame; a further byte drops it, and what
    // follows up to the next 55 belongs to no frame.
    Bytes longest(1024, 0x41);
    longest[0] = 0x0A;
    Bytes line{0x55, 0x55};
    line.insert(line.end(), longest.begin(), longest.end());
    const uint8_t check = static_cast<uint8_t>(0x100 - (0x0A + 1023 * 0x41) % 0x100);
    line.push_back(check);
    Bytes fits = line;
    fits.push_back(0x04);
    EXPECT_EQ(Feed(fits).events, "P:" + Hex(longest));

    Bytes over = line;
    over.push_back(0x41); // one too many: the frame is gone
    over.push_back(0x04);
    over.insert(over.end(), {0x0B, 0xF5, 0x04}); // not a frame: no preamble
    over.insert(over.end(), {0x55, 0x55, 0x0B, 0xF5, 0x04});
    EXPECT_EQ(Feed(over).events, "P:0B");

    // A 05 as the byte too many is dropped with the frame and escapes nothing after it.
    Bytes overStuff = line;
    overStuff.insert(overStuff.end(), {0x05, 0x55, 0x0B, 0xF5, 0x04});
    EXPECT_EQ(Feed(overStuff).events, "P:0B");
}
