#include "service/mcu/McuFrame.h"

#include <gtest/gtest.h>

#include <algorithm>

using Bytes = std::vector<uint8_t>;

namespace {

Bytes Encode(const Bytes& payload)
{
    return mcu::EncodeFrame(payload.data(), payload.size());
}

// Feeds bytes and collects every good payload and checksum failure in order.
struct Received {
    std::vector<Bytes> payloads;
    int checksumErrors = 0;
};

Received Feed(mcu::FrameReceiver& rx, const Bytes& bytes)
{
    Received r;
    for (uint8_t b : bytes) {
        switch (rx.Push(b)) {
        case mcu::FrameReceiver::Result::Payload: r.payloads.push_back(rx.Payload()); break;
        case mcu::FrameReceiver::Result::ChecksumError: ++r.checksumErrors; break;
        case mcu::FrameReceiver::Result::None: break;
        }
    }
    return r;
}

} // namespace

TEST(McuFrame, EncodesPayloadsWithStuffingAndChecksum)
{
    struct Case {
        const char* name;
        Bytes payload;
        Bytes frame;
    } cases[] = {
        {"Kill",
         {0x0A, 'K', 'i', 'l', 'l'},
         {0x55, 0x55, 0x0A, 0x4B, 0x69, 0x6C, 0x6C, 0x6A, 0x04}},
        {"escaped payload bytes",
         {0x0A, 0x04, 0x05, 0x55},
         {0x55, 0x55, 0x0A, 0x05, 0x04, 0x05, 0x05, 0x05, 0x55, 0x98, 0x04}},
        {"checksum 04 escaped", {0x0A, 0xF2}, {0x55, 0x55, 0x0A, 0xF2, 0x05, 0x04, 0x04}},
        {"checksum 05 escaped", {0x0A, 0xF1}, {0x55, 0x55, 0x0A, 0xF1, 0x05, 0x05, 0x04}},
        {"checksum 55 escaped", {0x0A, 0xA1}, {0x55, 0x55, 0x0A, 0xA1, 0x05, 0x55, 0x04}},
        {"ack without data", {0x0B}, {0x55, 0x55, 0x0B, 0xF5, 0x04}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Encode(c.payload), c.frame) << c.name;
}

TEST(McuFrame, RefusesEmptyAndOversizedPayloads)
{
    EXPECT_TRUE(Encode({}).empty());
    EXPECT_FALSE(Encode(Bytes(1024, 0x41)).empty());
    EXPECT_TRUE(Encode(Bytes(1025, 0x41)).empty());
}

TEST(McuFrame, ReceiverRoundTripsEveryByteValue)
{
    Bytes payload{0x0A};
    for (int b = 0; b < 256; ++b)
        payload.push_back(static_cast<uint8_t>(b));
    mcu::FrameReceiver rx;
    const Received r = Feed(rx, Encode(payload));
    ASSERT_EQ(r.payloads.size(), 1u);
    EXPECT_EQ(r.payloads[0], payload);
    EXPECT_EQ(r.checksumErrors, 0);
}

TEST(McuFrame, ReceiverEscapeRules)
{
    struct Case {
        const char* name;
        Bytes wire;
        std::vector<Bytes> payloads;
        int checksumErrors;
    } cases[] = {
        // 05 55 is a literal 55 inside the payload, not a new frame start.
        {"escaped preamble byte", {0x55, 0x55, 0x0A, 0x05, 0x55, 0xA1, 0x04}, {{0x0A, 0x55}}, 0},
        // 05 05 04: the second 05 is data and the 04 ends the frame.
        {"escaped escape then end", {0x55, 0x55, 0x0A, 0xF1, 0x05, 0x05, 0x04}, {{0x0A, 0xF1}}, 0},
        {"bad checksum", {0x55, 0x55, 0x0A, 0x4B, 0x00, 0x04}, {}, 1},
        // An end byte on an empty buffer is data: the frame 04 0A ... fails its checksum.
        {"end byte on empty buffer", {0x55, 0x04, 0x0B, 0xF5, 0x04}, {}, 1},
        {"new preamble restarts a frame",
         {0x55, 0x55, 0x0A, 0x41, 0x55, 0x55, 0x0B, 0xF5, 0x04},
         {{0x0B}},
         0},
        // Bytes before the first preamble belong to no frame.
        {"no preamble, no frame", {0x0B, 0xF5, 0x04}, {}, 0},
        // A stray end byte between two frames is dropped.
        {"stray end byte between frames",
         {0x55, 0x55, 0x0B, 0xF5, 0x04, 0x04, 0x55, 0x55, 0x0B, 0xF5, 0x04},
         {{0x0B}, {0x0B}},
         0},
        // A bit error made the data byte 00 an end byte: one failure, and the rest of the frame
        // (62 31 04, which sums right on its own) is nothing.
        {"rest after an early end byte", {0x55, 0x55, 0x0C, 0x61, 0x04, 0x62, 0x31, 0x04}, {}, 1},
        // The escapes of that rest still count: its escaped 55 starts no frame, so 0B F5 04
        // after it is no acknowledgement.
        {"escaped 55 in the rest",
         {0x55, 0x55, 0x0A, 0x04, 0x41, 0x05, 0x55, 0x0B, 0xF5, 0x04},
         {},
         1},
        // A failed frame leaves nothing behind for the next one.
        {"bad frame then good",
         {0x55, 0x55, 0x0A, 0x4B, 0x00, 0x04, 0x55, 0x55, 0x0B, 0xF5, 0x04},
         {{0x0B}},
         1},
    };
    for (const Case& c : cases) {
        mcu::FrameReceiver rx;
        const Received r = Feed(rx, c.wire);
        EXPECT_EQ(r.payloads, c.payloads) << c.name;
        EXPECT_EQ(r.checksumErrors, c.checksumErrors) << c.name;
    }
}

TEST(McuFrame, ReceiverBufferIsBoundedByTheLargestFrame)
{
    mcu::FrameReceiver rx;
    // The largest payload still arrives whole.
    const Bytes largest(1024, 0x41);
    Received r = Feed(rx, Encode(largest));
    ASSERT_EQ(r.payloads.size(), 1u);
    EXPECT_EQ(r.payloads[0], largest);

    // A line stuck on one value after a preamble: the attempt is dropped at the bound and the
    // buffer never grows past it; the next frame is received as usual.
    struct Stuck {
        uint8_t value;
        size_t count;
    } stuck[] = {{0x41, 1 << 20}, {0x00, 6 << 20}};
    for (const Stuck& s : stuck) {
        EXPECT_EQ(rx.Push(0x55), mcu::FrameReceiver::Result::None);
        size_t most = 0, results = 0;
        for (size_t i = 0; i < s.count; ++i) {
            results += rx.Push(s.value) != mcu::FrameReceiver::Result::None;
            most = std::max(most, rx.Buffered());
        }
        EXPECT_EQ(results, 0u) << int(s.value);
        EXPECT_EQ(most, mcu::kMaxFrameBytes) << int(s.value);
        r = Feed(rx, Encode({0x0B}));
        EXPECT_EQ(r.payloads, std::vector<Bytes>{{0x0B}}) << int(s.value);
        EXPECT_EQ(r.checksumErrors, 0) << int(s.value);
    }
}
