#include "service/firmware/UpdaterCore.h"
#include "service/mcu/McuProtocol.h"
#include "tests/support/UpdaterEvents.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace UpdaterState = fw::UpdaterState;

namespace {

using Payload = std::vector<uint8_t>;

std::string Hex(const uint8_t* data, size_t length)
{
    std::string text;
    char item[4];
    for (size_t i = 0; i < length; ++i) {
        snprintf(item, sizeof item, i ? " %02X" : "%02X", data[i]);
        text += item;
    }
    return text;
}

std::string Hex(const Payload& p)
{
    return Hex(p.data(), p.size());
}

// Records everything the updater asks of the service, in order.
struct FakePort : fw::UpdaterPort {
    std::vector<std::string> log;
    std::vector<Payload> queued;
    std::vector<std::pair<uint32_t, int32_t>> posts;
    std::vector<std::string> traces;
    std::vector<std::string> logged; // the entries always written
    size_t drops = 0;                // requests taken off the link's queue
    std::map<std::string, std::string> dumps;
    uintptr_t nextTimer = 1;
    std::set<uintptr_t> running;
    std::function<void(const Payload&)> forward; // onto a link's queue, when set
    std::function<void()> drop;                  // off that queue, when set

    void QueuePayload(uint8_t type, const uint8_t* data, size_t length) override
    {
        Payload p{type};
        p.insert(p.end(), data, data + length);
        queued.push_back(p);
        log.push_back("queue " + Hex(p).substr(0, 14));
        if (forward)
            forward(p);
    }
    uintptr_t StartTimer(uint32_t ms) override
    {
        running.insert(nextTimer);
        log.push_back("timer " + std::to_string(ms));
        return nextTimer++;
    }
    void StopTimer(uintptr_t timer) override { running.erase(timer); }
    void PostStatus(uint32_t status, int32_t detail) override { posts.push_back({status, detail}); }
    void Trace(const std::string& category, const std::string& text) override
    {
        traces.push_back(category + ": " + text);
    }
    void Log(const std::string& category, const std::string& text) override
    {
        logged.push_back(category + ": " + text);
    }
    void DropRequest() override
    {
        ++drops;
        if (drop)
            drop();
    }
    void WriteDump(const char* path, const std::string& text) override { dumps[path] = text; }

    std::vector<std::pair<uint32_t, int32_t>> PostsWithoutSteps() const
    {
        std::vector<std::pair<uint32_t, int32_t>> rest;
        for (const auto& p : posts) {
            if (p.first != fw::FW_STEP)
                rest.push_back(p);
        }
        return rest;
    }
};

// Faults of the microcontroller's answers, by the row they strike.
struct Faults {
    std::set<uint32_t> flipRows;            // read-back with one data byte changed
    uint32_t wrongAddressRow = ~0u;         // read reply that names the next row
    uint32_t padRow = ~0u;                  // read-back with a pad byte that is not 0
    std::map<uint32_t, size_t> replyLength; // read-back of that many bytes from the row on
};

// The bootloader's side of the exchange: a program memory that starts erased, answering the
// requests as they come.
struct FakeBootloader {
    std::vector<uint8_t> memory;
    Faults faults;

    FakeBootloader() : memory(fw::kImageSize)
    {
        for (uint32_t i = 0; i < memory.size(); ++i)
            memory[i] = i % 4 == 3 ? 0x00 : 0xFF;
    }

    static uint32_t ImageAddress(const Payload& p) { return 2 * (p[2] | p[3] << 8 | p[4] << 16); }

    // Answers each request the updater queued, until it queues no more.
    void Run(fw::UpdaterCore& core, FakePort& port, size_t& answered)
    {
        while (answered < port.queued.size()) {
            const Payload p = port.queued[answered++];
            Answer(core, p);
        }
    }

    void Answer(fw::UpdaterCore& core, const Payload& p)
    {
        switch (p[0]) {
        case mcu::kTypeText: core.OnBootloaderEntered(); return;
        case mcu::kTypeBootErase:
            for (uint32_t i = 0; i < fw::kPageSize; ++i)
                memory[ImageAddress(p) + i] = i % 4 == 3 ? 0x00 : 0xFF;
            core.OnBootloaderReply(0, nullptr, 0);
            return;
        case mcu::kTypeBootWrite:
            for (uint32_t i = 0; i < fw::kRowSize; ++i)
                memory[ImageAddress(p) + i] = p[5 + i];
            core.OnBootloaderReply(0, nullptr, 0);
            return;
        case mcu::kTypeBootRead: {
            uint32_t address = ImageAddress(p);
            const auto length = faults.replyLength.find(address);
            const size_t size = length == faults.replyLength.end() ? fw::kRowSize : length->second;
            Payload row(memory.begin() + address, memory.begin() + address + size);
            if (faults.flipRows.count(address))
                row[17] ^= 0x10;
            if (address == faults.padRow)
                row[7] = 0x01;
            if (address == faults.wrongAddressRow)
                address += fw::kRowSize;
            core.OnBootloaderReply(address, row.data(), row.size());
            return;
        }
        case mcu::kTypeBootFinish: core.OnBootloaderReply(0, nullptr, 0); return;
        default: return;
        }
    }
};

// Intel HEX text of the given bytes: 16 bytes a record, type 4 records where the upper
// address bits change.
std::string HexText(const std::vector<fw::ImageByte>& bytes)
{
    auto record = [](uint32_t count, uint32_t address, uint32_t type, const uint8_t* data) {
        uint32_t sum = count + (address >> 8) + (address & 0xFF) + type;
        char text[64];
        snprintf(text, sizeof text, ":%02X%04X%02X", count, address & 0xFFFF, type);
        std::string line = text;
        for (uint32_t i = 0; i < count; ++i) {
            snprintf(text, sizeof text, "%02X", data[i]);
            line += text;
            sum += data[i];
        }
        snprintf(text, sizeof text, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        return line + text;
    };
    std::string out;
    uint32_t upper = 0;
    for (size_t i = 0; i < bytes.size();) {
        if ((bytes[i].address >> 16) != upper) {
            upper = bytes[i].address >> 16;
            const uint8_t ext[] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
            out += record(2, 0, 4, ext);
        }
        uint8_t data[16];
        uint32_t count = 0;
        const uint32_t start = bytes[i].address;
        while (i < bytes.size() && count < 16 && bytes[i].address == start + count &&
               (bytes[i].address >> 16) == upper)
            data[count++] = bytes[i++].value;
        out += record(count, start, 0, data);
    }
    return out + ":00000001FF\r\n";
}

// Every byte of the rows [first, first + count), with a value that differs from row to row
// (and from one salt to another).
std::vector<fw::ImageByte> Rows(uint32_t first, uint32_t count, uint8_t salt = 0)
{
    std::vector<fw::ImageByte> bytes;
    for (uint32_t a = first; a < first + count * fw::kRowSize; ++a)
        bytes.push_back({a, static_cast<uint8_t>(a * 7 + (a >> 8) + salt)});
    return bytes;
}

struct Update {
    FakePort port;
    fw::UpdaterCore core;
    FakeBootloader boot;
    size_t answered = 0;

    explicit Update(bool verbose = false) : core(port, verbose) {}

    fw::UpdateStart::Value Begin(const std::string& text)
    {
        fw::MemoryHexSource file(text);
        return core.StartFirmwareUpdate(file);
    }
    bool Start(const std::string& text) { return Begin(text) == fw::UpdateStart::Started; }
    void Run() { boot.Run(core, port, answered); }
    // The requests as "type address" (image byte address), the text by its name.
    std::vector<std::string> Requests() const
    {
        std::vector<std::string> out;
        for (const Payload& p : port.queued) {
            if (p[0] == mcu::kTypeText)
                out.push_back("goto " + std::string(p.begin() + 1, p.end()));
            else if (p.size() >= 5)
                out.push_back(std::to_string(p[0]) + " " +
                              std::to_string(FakeBootloader::ImageAddress(p)));
            else
                out.push_back(std::to_string(p[0]));
        }
        return out;
    }
};

// The service's dispatcher in front of the updater, for replies as they come off the line.
struct DispatchedReplies : harness::UpdaterEvents, mcu::McuPort {
    mcu::McuQueue queue;
    std::vector<Payload> frames; // everything written after each first preamble byte
    explicit DispatchedReplies(fw::UpdaterCore& c) : harness::UpdaterEvents(c) {}

    void Reply(const Payload& payload)
    {
        // A request of the updater is at the queue's head, as on the device.
        mcu::QueueMcuMessage(queue, *this, nullptr, nullptr, 0, 0x01);
        mcu::DispatchMcuPayload(payload, queue, *this, *this);
    }

    bool HasChannel() const override { return true; }
    void Write(const uint8_t* bytes, size_t length) override
    {
        if (length > 1)
            frames.emplace_back(bytes, bytes + length);
    }
    void Pause(unsigned) override {}
};

const std::pair<uint32_t, int32_t> kDone{fw::FW_DONE, 0};

} // namespace

TEST(FirmwareUpdater, NineRowsInPagesThreeAndFour)
{
    Update u;
    const std::vector<fw::ImageByte> bytes = Rows(0x1800, 9);
    ASSERT_TRUE(u.Start(HexText(bytes)));
    EXPECT_EQ(u.core.StepCount(), 21u);
    EXPECT_EQ(u.core.eraseList, (std::deque<uint32_t>{0x1800, 0x2000}));
    std::deque<uint32_t> rows;
    for (uint32_t r = 0; r < 9; ++r)
        rows.push_back(0x1800 + r * fw::kRowSize);
    EXPECT_EQ(u.core.writeList, rows);
    EXPECT_EQ(u.core.readList, rows);
    EXPECT_EQ(u.core.state, UpdaterState::EnteringBootloader);

    u.Run();
    std::vector<std::string> expected{"goto GotoBootloader", "3 6144", "3 8192"};
    for (uint32_t r : rows)
        expected.push_back("2 " + std::to_string(r));
    for (uint32_t r : rows)
        expected.push_back("1 " + std::to_string(r));
    expected.push_back("8");
    EXPECT_EQ(u.Requests(), expected);

    std::vector<std::pair<uint32_t, int32_t>> posts(21, {fw::FW_STEP, 0});
    posts.push_back(kDone);
    EXPECT_EQ(u.port.posts, posts);
    // The time-out runs before each request goes out, and none is left running.
    for (size_t i = 0; i < u.port.log.size(); ++i) {
        if (u.port.log[i].rfind("queue", 0) == 0) {
            EXPECT_EQ(u.port.log.at(i - 1), "timer 5000") << u.port.log[i];
        }
    }
    EXPECT_TRUE(u.port.running.empty());
    EXPECT_EQ(u.core.timer, 0u);
    EXPECT_EQ(u.core.state, UpdaterState::Idle);
    for (const fw::ImageByte& b : bytes)
        ASSERT_EQ(u.boot.memory[b.address], b.value) << std::hex << b.address;
}

TEST(FirmwareUpdater, RequestBytes)
{
    struct Case {
        const char* name;
        uint32_t firstRow;
        size_t request; // index among the requests sent
        std::string payload;
    } cases[] = {
        {"GotoBootloader", 0x1800, 0, "0A 47 6F 74 6F 42 6F 6F 74 6C 6F 61 64 65 72"},
        {"erase page at 6144", 0x1800, 1, "03 01 00 0C 00"},
        {"erase page 37", 0x12900, 1, "03 01 00 94 00"},
        {"read row 0x12900", 0x12900, 3, "01 40 80 94 00"},
        {"finish", 0x12900, 4, "08"},
    };
    for (const Case& c : cases) {
        Update u;
        ASSERT_TRUE(u.Start(HexText(Rows(c.firstRow, 1)))) << c.name;
        u.Run();
        ASSERT_GT(u.port.queued.size(), c.request) << c.name;
        EXPECT_EQ(Hex(u.port.queued[c.request]), c.payload) << c.name;
    }

    // A write carries the row in image layout, pad bytes included.
    Update u;
    std::vector<fw::ImageByte> bytes = Rows(0x1800, 1);
    ASSERT_TRUE(u.Start(HexText(bytes)));
    u.Run();
    Payload write{0x02, 0x01, 0x00, 0x0C, 0x00};
    for (const fw::ImageByte& b : bytes)
        write.push_back(b.value);
    EXPECT_EQ(Hex(u.port.queued.at(2)), Hex(write));
}

TEST(FirmwareUpdater, VerificationFailures)
{
    const uint32_t row3 = 0x1800 + 3 * fw::kRowSize;
    const uint32_t row6 = 0x1800 + 6 * fw::kRowSize;
    struct Case {
        const char* name;
        Faults faults;
        int32_t error;
        size_t readsSent;
        std::vector<std::string> traces; // "Verify fail" entries
    } cases[] = {
        {"read reply for another row", {{}, row3, ~0u, {}}, fw::FW_ERR_ADDRESS, 4, {}},
        {"two rows differ: the lowest decides",
         {{row6, row3}, ~0u, ~0u, {}},
         fw::FW_ERR_VERIFY,
         9,
         {"Verify fail: Difference on address " + std::to_string(row3)}},
        {"pad byte not 0",
         {{}, ~0u, row6, {}},
         fw::FW_ERR_VERIFY,
         9,
         {"Verify fail: Difference on address " + std::to_string(row6)}},
        // Only a reply of exactly one row verifies it.
        {"reply one byte short",
         {{}, ~0u, ~0u, {{row3, 255}}},
         fw::FW_ERR_VERIFY,
         9,
         {"Verify fail: Difference on address " + std::to_string(row3)}},
        {"reply one byte long",
         {{}, ~0u, ~0u, {{row3, 257}}},
         fw::FW_ERR_VERIFY,
         9,
         {"Verify fail: Difference on address " + std::to_string(row3)}},
        {"reply without data",
         {{}, ~0u, ~0u, {{row6, 0}}},
         fw::FW_ERR_VERIFY,
         9,
         {"Verify fail: Difference on address " + std::to_string(row6)}},
        // Two rows in one reply would fill the next row too, and its own short reply would
        // then pass for a read-back.
        {"two rows in a reply, then one byte for the next row",
         {{}, ~0u, ~0u, {{row3, 512}, {row3 + fw::kRowSize, 1}}},
         fw::FW_ERR_VERIFY,
         9,
         {"Verify fail: Difference on address " + std::to_string(row3)}},
    };
    for (const Case& c : cases) {
        Update u(true);
        u.boot.faults = c.faults;
        ASSERT_TRUE(u.Start(HexText(Rows(0x1800, 9)))) << c.name;
        u.Run();
        size_t reads = 0;
        for (const std::string& r : u.Requests())
            reads += r.rfind("1 ", 0) == 0;
        EXPECT_EQ(reads, c.readsSent) << c.name;
        EXPECT_NE(u.Requests().back(), "8") << c.name << ": nothing after the error";
        // The failing reply still counts its step, then the error, and nothing else.
        ASSERT_GE(u.port.posts.size(), 2u) << c.name;
        EXPECT_EQ(u.port.posts.back(), (std::pair<uint32_t, int32_t>{fw::FW_ERROR, c.error}))
            << c.name;
        EXPECT_EQ(u.port.posts[u.port.posts.size() - 2].first, fw::FW_STEP) << c.name;
        EXPECT_EQ(u.port.PostsWithoutSteps().size(), 1u) << c.name;
        EXPECT_EQ(u.core.timer, 0u) << c.name;
        EXPECT_EQ(u.core.state, UpdaterState::Verifying) << c.name;
        std::vector<std::string> fails;
        for (const std::string& t : u.port.traces) {
            if (t.rfind("Verify fail", 0) == 0)
                fails.push_back(t);
        }
        EXPECT_EQ(fails, c.traces) << c.name;
    }
}

TEST(FirmwareUpdater, MissingRows)
{
    // The row to write has gone from the update image: -104, and nothing is sent.
    Update write;
    ASSERT_TRUE(write.Start(HexText(Rows(0x1800, 2))));
    write.core.updateImage.erase(0x1900);
    write.Run();
    EXPECT_EQ(write.Requests().back(), "2 6144");
    EXPECT_EQ(write.port.PostsWithoutSteps(), (std::vector<std::pair<uint32_t, int32_t>>{
                                                  {fw::FW_ERROR, fw::FW_ERR_NO_UPDATE_ROW}}));
    EXPECT_EQ(write.core.timer, 0u);

    // The device image lacks the row to compare with: -102.
    Update read;
    ASSERT_TRUE(read.Start(HexText(Rows(0x1800, 2))));
    read.core.deviceImage.erase(0x1900);
    read.Run();
    EXPECT_EQ(read.port.PostsWithoutSteps(), (std::vector<std::pair<uint32_t, int32_t>>{
                                                 {fw::FW_ERROR, fw::FW_ERR_NO_DEVICE_ROW}}));
}

TEST(FirmwareUpdater, TimeoutInErasingThenLateReply)
{
    Update u;
    ASSERT_TRUE(u.Start(HexText(Rows(0x1800, 9))));
    u.boot.Answer(u.core, u.port.queued[0]); // "GotoBootloader" acknowledged
    u.answered = 1;
    ASSERT_EQ(u.core.state, UpdaterState::Erasing);
    const uintptr_t timer = u.core.timer;
    ASSERT_NE(timer, 0u);

    u.core.OnUpdateTimeout(timer + 1); // a message of a timer that no longer runs
    EXPECT_TRUE(u.port.posts.empty());
    u.core.OnUpdateTimeout(timer);
    u.core.OnUpdateTimeout(timer); // it fires at most once
    EXPECT_EQ(u.port.posts, (std::vector<std::pair<uint32_t, int32_t>>{{fw::FW_TIMEOUT, 2}}));
    EXPECT_TRUE(u.port.running.empty());
    EXPECT_EQ(u.core.state, UpdaterState::Erasing);
    EXPECT_EQ(u.core.eraseList.size(), 2u);

    // The late reply continues as if nothing had happened.
    u.Run();
    EXPECT_EQ(u.Requests().at(2), "3 8192");
    EXPECT_EQ(u.port.posts.back(), kDone);
}

TEST(FirmwareUpdater, StrayReplyBeforeTheBootloaderKeepsTheTimeout)
{
    // A reply of the bootloader's kind while "GotoBootloader" is still unanswered (a damaged
    // acknowledgement that passed its checksum): the time-out still strikes.
    Update u;
    ASSERT_TRUE(u.Start(HexText(Rows(0x1800, 1))));
    const uintptr_t timer = u.core.timer;
    ASSERT_NE(timer, 0u);
    u.core.OnBootloaderReply(0, nullptr, 0);
    EXPECT_EQ(u.core.timer, timer);
    EXPECT_EQ(u.port.running.count(timer), 1u);
    u.core.OnUpdateTimeout(timer);
    EXPECT_EQ(u.port.PostsWithoutSteps(),
              (std::vector<std::pair<uint32_t, int32_t>>{{fw::FW_TIMEOUT, 1}}));
}

TEST(FirmwareUpdater, TimeoutStateIsReported)
{
    // The time-out carries the state it struck in; the first request is "GotoBootloader".
    for (size_t requests = 1; requests <= 5; ++requests) {
        Update u;
        ASSERT_TRUE(u.Start(HexText(Rows(0x1800, 1))));
        while (u.answered + 1 < requests)
            u.boot.Answer(u.core, u.port.queued[u.answered++]);
        const int32_t state = static_cast<int32_t>(u.core.state);
        u.core.OnUpdateTimeout(u.core.timer);
        EXPECT_EQ(u.port.posts.back(), (std::pair<uint32_t, int32_t>{fw::FW_TIMEOUT, state}))
            << "request " << requests;
        EXPECT_EQ(state, static_cast<int32_t>(requests)) << "request " << requests;
    }
}

TEST(FirmwareUpdater, RepliesOutsideAnUpdate)
{
    const Payload replies[] = {
        {0x01, 0x40, 0x00, 0x0C, 0x00, 0xFF, 0xFF, 0xFF, 0x00},
        {0x02, 0x01},
        {0x03},
        {0x08},
    };
    for (const Payload& reply : replies) {
        FakePort port;
        fw::UpdaterCore core(port, false);
        DispatchedReplies line(core);
        line.Reply(reply);
        // Dropped and noted: not even a step of the progress.
        EXPECT_TRUE(port.posts.empty()) << Hex(reply);
        EXPECT_EQ(port.logged.size(), 1u) << Hex(reply);
        EXPECT_TRUE(port.queued.empty()) << Hex(reply);
        EXPECT_EQ(core.state, UpdaterState::Idle) << Hex(reply);
    }
    // An acknowledged "GotoBootloader" that no update asked for starts nothing.
    FakePort port;
    fw::UpdaterCore core(port, false);
    core.OnBootloaderEntered();
    EXPECT_TRUE(port.queued.empty());
    EXPECT_TRUE(port.log.empty());
}

TEST(FirmwareUpdater, ShortReadReplyFailsTheAddressCheck)
{
    // A row reply without room for address and data, as the dispatcher hands it on.
    const Payload shortReplies[] = {{0x01}, {0x01, 0x40, 0x00, 0x0C, 0x00}};
    for (const Payload& reply : shortReplies) {
        Update u;
        ASSERT_TRUE(u.Start(HexText(Rows(0x1800, 1))));
        for (int i = 0; i < 3; ++i) // "GotoBootloader", the erase, the write
            u.boot.Answer(u.core, u.port.queued[u.answered++]);
        ASSERT_EQ(u.core.state, UpdaterState::Verifying) << Hex(reply);
        DispatchedReplies line(u.core);
        line.Reply(reply);
        EXPECT_EQ(u.port.PostsWithoutSteps(),
                  (std::vector<std::pair<uint32_t, int32_t>>{{fw::FW_ERROR, fw::FW_ERR_ADDRESS}}))
            << Hex(reply);
        // Nothing went out after the read request that the short reply answered.
        EXPECT_EQ(u.port.queued.size(), u.answered + 1) << Hex(reply);
    }
}

TEST(FirmwareUpdater, FirstEraseGoesOutOnceAfterTheAcknowledgement)
{
    Update u;
    DispatchedReplies line(u.core);
    u.port.forward = [&](const Payload& p) {
        mcu::QueueMcuMessage(line.queue, line, nullptr, p.data() + 1, p.size() - 1, p[0]);
    };
    ASSERT_TRUE(u.Start(HexText(Rows(0x1800, 1))));
    mcu::DispatchMcuPayload({mcu::kTypeAck, 'O', 'K'}, line.queue, line, line);
    ASSERT_EQ(u.core.state, UpdaterState::Erasing);
    // The frame of "GotoBootloader", then that of the erase request, each once.
    ASSERT_EQ(line.frames.size(), 2u);
    EXPECT_EQ(line.frames[1][1], mcu::kTypeBootErase);
}

TEST(FirmwareUpdater, StartRefusals)
{
    struct Case {
        const char* name;
        std::string file;
    } cases[] = {
        {"unusable file", ":0100000041BE\n:0000000AF6\n"},
        {"empty file", ""},
        {"data only in the protected ranges",
         HexText({{0x0, 1}, {0x17FF, 2}, {0x12800, 3}, {0x128FF, 4}, {0x14800, 5}, {0x157FF, 6}})},
    };
    for (const Case& c : cases) {
        Update u;
        EXPECT_FALSE(u.Start(c.file)) << c.name;
        EXPECT_TRUE(u.port.log.empty()) << c.name << ": nothing sent, no timer";
        EXPECT_TRUE(u.port.posts.empty()) << c.name;
        EXPECT_EQ(u.core.state, UpdaterState::Idle) << c.name;
    }
}

TEST(FirmwareUpdater, StartWhileRunning)
{
    Update u;
    const std::string file = HexText(Rows(0x1800, 2));
    ASSERT_TRUE(u.Start(file));
    u.boot.Answer(u.core, u.port.queued[u.answered++]);
    // A second start while the erase reply is awaited is refused, with a word for the user,
    // and changes nothing else.
    const size_t queued = u.port.queued.size();
    const uintptr_t timer = u.core.timer;
    u.port.drops = 0;
    EXPECT_EQ(u.Begin(HexText(Rows(0x4000, 1))), fw::UpdateStart::Busy);
    EXPECT_EQ(u.port.posts, (std::vector<std::pair<uint32_t, int32_t>>{{fw::FW_BUSY, 0}}));
    EXPECT_EQ(u.port.queued.size(), queued);
    EXPECT_EQ(u.core.timer, timer);
    EXPECT_EQ(u.port.drops, 0u);
    EXPECT_EQ(u.core.StepCount(), 6u);
    EXPECT_EQ(u.core.state, UpdaterState::Erasing);
    EXPECT_EQ(u.core.eraseList, (std::deque<uint32_t>{0x1800}));
    EXPECT_TRUE(u.core.Running());
    u.Run();
    EXPECT_EQ(u.port.posts.back(), kDone);
    EXPECT_EQ(u.port.PostsWithoutSteps(),
              (std::vector<std::pair<uint32_t, int32_t>>{{fw::FW_BUSY, 0}, kDone}));
    EXPECT_FALSE(u.core.Running());

    // After an error a new start begins from scratch.
    Update failed;
    failed.boot.faults.wrongAddressRow = 0x1800;
    ASSERT_TRUE(failed.Start(file));
    failed.Run();
    ASSERT_EQ(failed.port.posts.back().first, fw::FW_ERROR);
    failed.boot.faults = Faults{};
    ASSERT_TRUE(failed.Start(file));
    failed.Run();
    EXPECT_EQ(failed.port.posts.back(), kDone);
}

TEST(FirmwareUpdater, VerboseTracesAndDumps)
{
    Update quiet;
    ASSERT_TRUE(quiet.Start(HexText(Rows(0x1800, 1))));
    quiet.Run();
    EXPECT_TRUE(quiet.port.traces.empty());
    EXPECT_TRUE(quiet.port.dumps.empty());

    Update u(true);
    ASSERT_TRUE(u.Start(HexText(Rows(0x1800, 1))));
    u.Run();
    ASSERT_EQ(u.port.posts.back(), kDone);
    std::string readBack = "Verified: Read ";
    char item[4];
    for (uint32_t a = 0x1800; a < 0x1900; ++a) {
        snprintf(item, sizeof item, "%02x ", u.boot.memory[a]);
        readBack += item;
    }
    EXPECT_EQ(u.port.traces, (std::vector<std::string>{
                                 "ErasePageFromDevice: Erase page at address 6144",
                                 "WriteRowToDevice: Write address 6144",
                                 "ReadRowFromDevice: Read address 6144",
                                 readBack,
                             }));
    ASSERT_EQ(u.port.dumps.size(), 2u);
    EXPECT_EQ(u.port.dumps["\\FlashDisk\\dumpDevice.hex"], fw::DumpImageText(u.core.deviceImage));
    EXPECT_EQ(u.port.dumps["\\FlashDisk\\dumpUpdate.hex"], fw::DumpImageText(u.core.updateImage));
}

TEST(FirmwareUpdater, StartIsRefusedUntilTheResult)
{
    // From the start until the result, at every request: refused, with a word for the user.
    const std::string file = HexText(Rows(0x1800, 1));
    for (size_t answered = 0; answered < 5; ++answered) {
        Update u;
        ASSERT_TRUE(u.Start(file));
        while (u.answered < answered)
            u.boot.Answer(u.core, u.port.queued[u.answered++]);
        const size_t queued = u.port.queued.size();
        EXPECT_EQ(u.Begin(file), fw::UpdateStart::Busy) << answered;
        EXPECT_EQ(u.port.PostsWithoutSteps(),
                  (std::vector<std::pair<uint32_t, int32_t>>{{fw::FW_BUSY, 0}}))
            << answered;
        EXPECT_EQ(u.port.queued.size(), queued) << answered;
        u.Run();
        EXPECT_EQ(u.port.posts.back(), kDone) << answered;
    }
    // Once a result is out, a time-out included, a start is the user's retry.
    Update u;
    ASSERT_TRUE(u.Start(file));
    u.core.OnUpdateTimeout(u.core.timer);
    EXPECT_FALSE(u.core.Running());
    EXPECT_EQ(u.Begin(file), fw::UpdateStart::Started);
    EXPECT_EQ(u.Begin("not a firmware file"), fw::UpdateStart::Busy);
}

// The first update times out while the seventh read is unanswered; then it ends in one of
// several ways, and a second update with other data in the same rows must program its own
// bytes exactly, with its own steps and nothing of the first. A reply of the first that still
// comes is dropped without a step and noted in the log.
TEST(FirmwareUpdater, AnEndedUpdateDropsItsLateReplies)
{
    const std::string first = HexText(Rows(0x1800, 9));
    const std::vector<fw::ImageByte> secondBytes = Rows(0x1800, 9, 0x55);
    const std::string second = HexText(secondBytes);
    const size_t lateRead = 1 + 2 + 9 + 6; // "GotoBootloader", erases, writes, six reads
    const std::string noted = "Bootloader: Reply for address %u dropped, no request waits for it";

    // The reply to that request, as the bootloader sends it, however late; no step for it.
    auto answer = [](Update& u, size_t request) { u.boot.Answer(u.core, u.port.queued[request]); };
    auto dropped = [&](Update& u, size_t request) {
        const size_t posts = u.port.posts.size(), queued = u.port.queued.size();
        answer(u, request);
        EXPECT_EQ(u.port.posts.size(), posts);
        return u.port.queued.size() - queued;
    };
    auto startSecond = [&](Update& u) {
        u.port.posts.clear();
        ASSERT_EQ(u.Begin(second), fw::UpdateStart::Started);
    };
    struct Case {
        const char* name;
        std::function<void(Update&)> run; // from the time-out to the second start, inclusive
        size_t drops; // times the link was told to take a request left unanswered off its queue
        uint32_t droppedRead; // the row of the reply dropped, 0 for none
    };
    const Case cases[] = {
        {"OK, then the late reply",
         [&](Update& u) {
             u.core.EndUpdate();
             EXPECT_EQ(dropped(u, lateRead), 0u);
             EXPECT_EQ(u.core.timer, 0u);
             startSecond(u);
         },
         2, 0x1E00},
        {"the late reply continues, then OK, then the next reply",
         [&](Update& u) {
             answer(u, lateRead); // the eighth read goes out
             u.core.EndUpdate();
             EXPECT_EQ(u.port.drops, 0u); // that read is on its way, its reply may come
             EXPECT_EQ(dropped(u, lateRead + 1), 0u);
             EXPECT_EQ(u.core.timer, 0u);
             startSecond(u);
         },
         1, 0x1F00},
        {"the late reply continues, then OK, and the next reply never comes",
         [&](Update& u) {
             answer(u, lateRead);
             u.core.EndUpdate();
             const size_t posts = u.port.posts.size();
             u.core.OnUpdateTimeout(u.core.timer);
             EXPECT_EQ(u.port.drops, 1u);
             EXPECT_EQ(u.port.posts.size(), posts); // no second time-out for the user
             startSecond(u);
         },
         2, 0},
        {"the late reply continues, then a new start",
         [&](Update& u) {
             answer(u, lateRead);
             startSecond(u);
             // "GotoBootloader" waits for the reply of the read on its way.
             EXPECT_EQ(u.port.queued.size(), lateRead + 2);
             EXPECT_EQ(dropped(u, lateRead + 1), 1u);
         },
         0, 0x1F00},
        {"the late reply continues, then a new start, and the next reply never comes",
         [&](Update& u) {
             answer(u, lateRead);
             startSecond(u);
             u.core.OnUpdateTimeout(u.core.timer);
             EXPECT_EQ(u.port.drops, 1u);
             EXPECT_TRUE(u.port.posts.empty());
         },
         1, 0},
        {"a new start, then the late reply",
         [&](Update& u) {
             startSecond(u);
             const uintptr_t timer = u.core.timer;
             EXPECT_EQ(dropped(u, lateRead), 0u);
             EXPECT_EQ(u.core.timer, timer); // "GotoBootloader" is still awaited
             EXPECT_EQ(u.core.state, UpdaterState::EnteringBootloader);
         },
         1, 0x1E00},
    };
    for (const Case& c : cases) {
        Update u;
        ASSERT_TRUE(u.Start(first)) << c.name;
        while (u.answered < lateRead)
            answer(u, u.answered++);
        ASSERT_EQ(u.core.readList.front(), 0x1E00u) << c.name;
        u.core.OnUpdateTimeout(u.core.timer);
        ASSERT_EQ(u.port.PostsWithoutSteps(),
                  (std::vector<std::pair<uint32_t, int32_t>>{{fw::FW_TIMEOUT, 4}}))
            << c.name;
        u.port.drops = 0;
        c.run(u);
        EXPECT_EQ(u.port.drops, c.drops) << c.name;
        std::vector<std::string> logged;
        if (c.droppedRead != 0) {
            char text[128];
            snprintf(text, sizeof text, noted.c_str(), c.droppedRead);
            logged.push_back(text);
        }
        EXPECT_EQ(u.port.logged, logged) << c.name;

        // The second update from its "GotoBootloader" on.
        const std::vector<std::string> requests = u.Requests();
        size_t gotoAt = requests.size();
        while (gotoAt > lateRead && requests[gotoAt - 1] != "goto GotoBootloader")
            --gotoAt;
        ASSERT_GT(gotoAt, lateRead) << c.name;
        EXPECT_EQ(requests.size(), gotoAt) << c.name << ": nothing after it yet";
        u.answered = gotoAt - 1;
        u.Run();
        std::vector<std::pair<uint32_t, int32_t>> posts(21, {fw::FW_STEP, 0});
        posts.push_back(kDone);
        EXPECT_EQ(u.port.posts, posts) << c.name;
        for (const fw::ImageByte& b : secondBytes)
            ASSERT_EQ(u.boot.memory[b.address], b.value) << c.name << std::hex << b.address;
    }
}
