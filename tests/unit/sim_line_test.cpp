// The two ends of the microcontroller link together: the device's frame code against the
// simulated microcontroller's own, which is written apart from it, and the device's firmware
// updater against the simulated bootloader over a line on which each end frames for itself.
#include "service/firmware/UpdaterCore.h"
#include "service/mcu/McuFrame.h"
#include "service/mcu/McuProtocol.h"
#include "sim/mcusim/SimCommands.h"
#include "sim/mcusim/SimDevice.h"
#include "sim/mcusim/SimFrame.h"
#include "sim/mcusim/TestCommandHost.h"
#include "tests/support/UpdateLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using mcusim::Bytes;

namespace {

// Payloads both ends must frame alike: every byte value, the reserved bytes, the check bytes
// that need stuffing, the shortest and the longest, the bootloader's requests and replies, and
// a seeded spread of lengths and contents.
std::vector<Bytes> SamplePayloads()
{
    std::vector<Bytes> payloads = {
        {0x0B},
        {0x0A, 'K', 'i', 'l', 'l'},
        {0x0A, 0x04, 0x05, 0x55},
        {0x0A, 0xF2}, // check 04
        {0x0A, 0xF1}, // check 05
        {0x0A, 0xA1}, // check 55
        {0x05, 0x05, 0x05},
        {0x55, 0x55},
        {0x04},
        {0x08},
        {0x01, 0x00},
        {0x03, 0x01, 0x00, 0x0C, 0x00},
        {0x01, 0x40, 0x80, 0x94, 0x00},
    };
    Bytes every{0x0A};
    for (int b = 0; b < 256; ++b)
        every.push_back(static_cast<uint8_t>(b));
    payloads.push_back(every);
    Bytes row{0x02, 0x01, 0x00, 0x0C, 0x00};
    for (int i = 0; i < 256; ++i)
        row.push_back(i % 4 == 3 ? 0 : static_cast<uint8_t>(i * 7));
    payloads.push_back(row);
    payloads.push_back(Bytes(1024, 0x55));
    payloads.push_back(Bytes(1024, 0x41));
    std::mt19937 random(22);
    for (int n = 0; n < 200; ++n) {
        Bytes p(1 + random() % 1024);
        for (uint8_t& b : p)
            b = random() % 4 == 0 ? static_cast<uint8_t>(0x04 + random() % 2)
                                  : static_cast<uint8_t>(random());
        payloads.push_back(p);
    }
    return payloads;
}

Bytes ServiceFrame(const Bytes& payload)
{
    return mcu::EncodeFrame(payload.data(), payload.size());
}

} // namespace

TEST(FramePair, BothEndsWriteTheSameFrames)
{
    for (const Bytes& payload : SamplePayloads())
        ASSERT_EQ(mcusim::HexBytes(mcusim::wire::FrameOf(payload)),
                  mcusim::HexBytes(ServiceFrame(payload)))
            << mcusim::HexBytes(payload);
    for (size_t length : {size_t{0}, size_t{1025}, size_t{4096}}) {
        EXPECT_TRUE(mcusim::wire::FrameOf(Bytes(length, 0x0A)).empty()) << length;
        EXPECT_TRUE(ServiceFrame(Bytes(length, 0x0A)).empty()) << length;
    }
}

TEST(FramePair, TheSimulatorReadsWhatTheServiceWrites)
{
    // One deframer for the whole stream, the frames back to back as the device's queue sends
    // them: each payload arrives whole on its end byte and nothing arrives before it.
    mcusim::wire::Deframer deframer;
    for (const Bytes& payload : SamplePayloads()) {
        const Bytes frame = ServiceFrame(payload);
        for (size_t i = 0; i + 1 < frame.size(); ++i)
            ASSERT_EQ(deframer.Take(frame[i]).kind, mcusim::wire::Heard::Kind::Nothing)
                << mcusim::HexBytes(payload) << ", byte " << i;
        const mcusim::wire::Heard heard = deframer.Take(frame.back());
        ASSERT_EQ(heard.kind, mcusim::wire::Heard::Kind::Payload) << mcusim::HexBytes(payload);
        ASSERT_EQ(heard.payload, payload);
    }
}

TEST(FramePair, TheServiceReadsWhatTheSimulatorWrites)
{
    mcu::FrameReceiver receiver;
    for (const Bytes& payload : SamplePayloads()) {
        const Bytes frame = mcusim::wire::FrameOf(payload);
        for (size_t i = 0; i + 1 < frame.size(); ++i)
            ASSERT_EQ(receiver.Push(frame[i]), mcu::FrameReceiver::Result::None)
                << mcusim::HexBytes(payload) << ", byte " << i;
        ASSERT_EQ(receiver.Push(frame.back()), mcu::FrameReceiver::Result::Payload)
            << mcusim::HexBytes(payload);
        ASSERT_EQ(receiver.Payload(), payload);
    }
}

TEST(FramePair, TheSimulatorsBadFrameFailsOnlyItsChecksumAtTheService)
{
    for (const Bytes& payload : SamplePayloads()) {
        const Bytes frame = mcusim::EncodeBadFrame(payload);
        mcu::FrameReceiver receiver;
        for (size_t i = 0; i + 1 < frame.size(); ++i)
            ASSERT_EQ(receiver.Push(frame[i]), mcu::FrameReceiver::Result::None)
                << mcusim::HexBytes(frame);
        ASSERT_EQ(receiver.Push(frame.back()), mcu::FrameReceiver::Result::ChecksumError)
            << mcusim::HexBytes(frame);
        // What the receiver holds after a checksum failure: the frame's bytes, the check last.
        const Bytes body(receiver.Payload().begin(), receiver.Payload().end() - 1);
        ASSERT_EQ(body, payload) << mcusim::HexBytes(frame);
    }
}

namespace {

uint8_t Erased(uint32_t address)
{
    return address % 4 == 3 ? 0x00 : 0xFF;
}

} // namespace

namespace {

// A firmware file with data in every row, pad bytes 0 as the compiler writes them.
std::string RandomFirmware(std::vector<uint8_t>& image)
{
    std::mt19937 random(4);
    image.assign(0x15800, 0);
    for (uint32_t a = 0; a < image.size(); ++a)
        image[a] = a % 4 == 3 ? 0 : static_cast<uint8_t>(random());
    std::string text;
    char field[80];
    for (uint32_t a = 0; a < image.size(); a += 16) {
        if (a % 0x10000 == 0) {
            snprintf(field, sizeof field, ":02000004%04X%02X\n", a >> 16,
                     (0x100 - ((6 + (a >> 24) + (a >> 16)) & 0xFF)) & 0xFF);
            text += field;
        }
        uint32_t sum = 16 + (a >> 8 & 0xFF) + (a & 0xFF);
        snprintf(field, sizeof field, ":10%04X00", a & 0xFFFF);
        text += field;
        for (uint32_t i = 0; i < 16; ++i) {
            snprintf(field, sizeof field, "%02X", image[a + i]);
            text += field;
            sum += image[a + i];
        }
        snprintf(field, sizeof field, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += field;
    }
    return text + ":00000001FF\n";
}

} // namespace

TEST(Bootloader, FullUpdateFromTheServiceUpdater)
{
    std::vector<uint8_t> image;
    const std::string file = RandomFirmware(image);
    struct Case {
        const char* name;
        const char* fault;
        std::pair<uint32_t, int32_t> result;
    } cases[] = {
        {"no fault", "none", {fw::FW_DONE, 0}},
        {"a changed byte read back", "flip 100", {fw::FW_ERROR, fw::FW_ERR_VERIFY}},
        {"a reply for another row", "wrongaddr 7", {fw::FW_ERROR, fw::FW_ERR_ADDRESS}},
    };
    for (const Case& c : cases) {
        harness::UpdateLine line;
        mcusim::TestCommandHost host(line.device);
        ASSERT_EQ(mcusim::RunCommand(host, std::string("fault ") + c.fault).outcome,
                  mcusim::Outcome::Ok);
        // The device came with its bootloader and its own rows in place.
        for (uint32_t a = 0; a < 0x1800; ++a)
            line.device.boot.memory.Place(a, 0x3C);
        fw::MemoryHexSource source(file);
        ASSERT_EQ(line.core.StartFirmwareUpdate(source), fw::UpdateStart::Started) << c.name;
        EXPECT_EQ(line.core.StepCount(), 38u + 303u + 303u + 1u) << c.name;
        line.Pump();
        ASSERT_FALSE(line.posts.empty()) << c.name;
        EXPECT_EQ(line.posts.back(), c.result) << c.name;
        if (c.result.first != fw::FW_DONE)
            continue;
        EXPECT_EQ(line.posts.size(), line.core.StepCount() + 1) << c.name;
        const Bytes& memory = line.device.boot.memory.Image();
        for (uint32_t a = 0; a < image.size(); ++a) {
            const bool programmed = !fw::IsProtectedAddress(a);
            const uint8_t expected = programmed   ? image[a]
                                     : a < 0x1800 ? (a % 4 == 3 ? 0 : 0x3C)
                                                  : Erased(a);
            ASSERT_EQ(memory[a], expected) << c.name << std::hex << ", address " << a;
        }
    }
}

// The microcontroller loses power at request k of a small update, for every k: the request in
// flight is half done, no reply comes, the firmware starts again. After the time-out a new
// update programs and verifies the whole file.
TEST(Bootloader, PowerCutAtEveryRequestThenANewUpdateVerifies)
{
    // Nine rows in pages 3 and 4 over an older firmware: 2 erases, 9 writes, 9 reads, finish.
    std::vector<uint8_t> image;
    const std::string full = RandomFirmware(image);
    std::string file;
    std::istringstream lines(full);
    bool firstSegment = true;
    for (std::string line; std::getline(lines, line);) {
        const uint32_t offset = std::stoul(line.substr(3, 4), nullptr, 16);
        if (line.compare(7, 2, "04") == 0)
            firstSegment = line.compare(9, 4, "0000") == 0;
        if (line.compare(7, 2, "00") != 0 || (firstSegment && offset >= 0x1800 && offset < 0x2100))
            file += line + "\n";
    }
    const int requests = 2 + 9 + 9 + 1;
    for (int k = 1; k <= requests; ++k) {
        harness::UpdateLine line;
        mcusim::ProgramMemory& memory = line.device.boot.memory;
        for (uint32_t a = 0x1800; a < 0x2800; ++a)
            memory.Place(a, 0x5A);
        line.device.boot.faults.cutType = mcusim::kCutAnyRequest;
        line.device.boot.faults.cutNth = k;
        fw::MemoryHexSource first(file);
        ASSERT_EQ(line.core.StartFirmwareUpdate(first), fw::UpdateStart::Started) << k;
        line.Pump();
        // Cut: no reply, the update waits for its time-out, the firmware runs.
        EXPECT_TRUE(std::find(line.posts.begin(), line.posts.end(),
                              std::pair<uint32_t, int32_t>{fw::FW_DONE, 0}) == line.posts.end())
            << k;
        EXPECT_EQ(line.posts.size(), static_cast<size_t>(k - 1)) << k;
        EXPECT_FALSE(line.device.boot.active) << k;
        if (k == 1) {
            // Half of the first page erased, the rest still the old firmware.
            EXPECT_EQ(memory.Image()[0x1800 + 0x3FC], 0xFF);
            EXPECT_EQ(memory.Image()[0x1800 + 0x400], 0x5A);
        }
        if (k == 3) {
            // Half of the first row written, the rest of it still erased.
            EXPECT_EQ(memory.Image()[0x1800 + 0x7C], image[0x1800 + 0x7C]);
            EXPECT_EQ(memory.Image()[0x1800 + 0x80], 0xFF);
        }

        line.core.OnUpdateTimeout(line.core.timer);
        // The dialog's OK ends the update: the request that was never answered leaves the line.
        line.core.EndUpdate();
        line.posts.clear();
        fw::MemoryHexSource second(file);
        ASSERT_EQ(line.core.StartFirmwareUpdate(second), fw::UpdateStart::Started) << k;
        line.Pump();
        ASSERT_FALSE(line.posts.empty()) << k;
        EXPECT_EQ(line.posts.back(), (std::pair<uint32_t, int32_t>{fw::FW_DONE, 0})) << k;
        for (uint32_t a = 0x1800; a < 0x2100; ++a)
            ASSERT_EQ(memory.Image()[a], image[a]) << k << std::hex << ", address " << a;
    }
}
