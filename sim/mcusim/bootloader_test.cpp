#include "SimBootloader.h"
#include "SimCommands.h"
#include "SimDevice.h"
#include "SimHex.h"
#include "SimFrame.h"
#include "TestCommandHost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

using mcusim::Bytes;

namespace {

Bytes Text(const std::string& text)
{
    Bytes payload{mcusim::wire::kText};
    payload.insert(payload.end(), text.begin(), text.end());
    return payload;
}

struct Link : mcusim::McuLink {
    std::vector<Bytes> sent;
    std::vector<std::string> notes;
    void SendFrame(const Bytes& payload) override { sent.push_back(payload); }
    void SendBadFrame(const Bytes& payload) override { sent.push_back(payload); }
    void SendBadEndFrame(const Bytes& payload) override { badEnds.push_back(payload); }
    std::vector<Bytes> badEnds;
    void Note(const std::string& text) override { notes.push_back(text); }
};

// A device on a recording line, and the commands to it.
struct Wired {
    Link link;
    mcusim::McuDevice device{link};
};
struct Host : Wired, mcusim::TestCommandHost {
    Host() : mcusim::TestCommandHost(Wired::device) {}
    using Wired::device;
};

// Request payloads with the microcontroller address of an image byte address.
Bytes Request(uint8_t type, uint8_t count, uint32_t imageAddress, const Bytes& data = {})
{
    const uint32_t word = imageAddress / 2;
    Bytes p{type, count, static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
            static_cast<uint8_t>(word >> 16)};
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

Bytes Row(uint8_t value)
{
    Bytes row(256, value);
    for (size_t i = 3; i < row.size(); i += 4)
        row[i] = 0;
    return row;
}

uint8_t Erased(uint32_t address)
{
    return address % 4 == 3 ? 0x00 : 0xFF;
}

} // namespace

TEST(Bootloader, ProgramMemoryKeepsProtectedRows)
{
    struct Case {
        uint32_t row;
        bool writable;
    } cases[] = {
        {0x0, false},     {0x1700, false},  {0x1800, true},  {0x12700, true},
        {0x12800, false}, {0x12900, true},  {0x14700, true}, {0x14800, false},
        {0x15700, false}, {0x15800, false}, {0x1801, false},
    };
    for (const Case& c : cases) {
        mcusim::ProgramMemory memory;
        const Bytes row = Row(0x5A);
        EXPECT_EQ(memory.WriteRow(c.row, row.data()), c.writable) << std::hex << c.row;
        Bytes back;
        if (memory.Read(c.row / 256 * 256, 256, back)) {
            EXPECT_EQ(back == row, c.writable) << std::hex << c.row;
        }
    }

    // A page erase spares what the bootloader keeps: the first row of page 37 holds on.
    mcusim::ProgramMemory memory;
    for (uint32_t a = 0x12800; a < 0x13000; ++a)
        memory.Place(a, 0x11);
    ASSERT_TRUE(memory.ErasePage(0x12800));
    for (uint32_t a = 0x12800; a < 0x13000; ++a) {
        const uint8_t expected = a < 0x12900 ? (a % 4 == 3 ? 0 : 0x11) : Erased(a);
        ASSERT_EQ(memory.Image()[a], expected) << std::hex << a;
    }
    EXPECT_FALSE(memory.ErasePage(0x12900)) << "not a page start";
    EXPECT_FALSE(memory.ErasePage(0x15800)) << "beyond the memory";
}

TEST(Bootloader, WritesOnlyClearBitsAndPadBytesReadZero)
{
    mcusim::ProgramMemory memory;
    Bytes first(256, 0x0F), second(256, 0xF3);
    ASSERT_TRUE(memory.WriteRow(0x1800, first.data()));
    ASSERT_TRUE(memory.WriteRow(0x1800, second.data()));
    Bytes back;
    ASSERT_TRUE(memory.Read(0x1800, 256, back));
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(back[i], i % 4 == 3 ? 0x00 : 0x03) << i;
    ASSERT_TRUE(memory.ErasePage(0x1800));
    ASSERT_TRUE(memory.Read(0x1800, 256, back));
    EXPECT_EQ(back, Row(0xFF));
}

TEST(Bootloader, AnswersTheUpdateRequests)
{
    Link link;
    mcusim::McuDevice device(link);
    device.OnPayload(Request(mcusim::wire::kBootErase, 1, 0x1800));
    EXPECT_TRUE(link.sent.empty()) << "the firmware runs: no bootloader yet";

    device.OnPayload(Text("GotoBootloader"));
    ASSERT_TRUE(device.boot.active);
    Bytes version = Row(0);
    const char text[] = "V2.10";
    for (size_t i = 0, a = 0; text[i]; ++a) {
        if (a % 4 != 3)
            version[a] = static_cast<uint8_t>(text[i++]);
    }
    const Bytes data = Row(0x42);
    const std::vector<std::pair<Bytes, Bytes>> exchange = {
        {Request(mcusim::wire::kBootErase, 1, 0x1800),
         Request(mcusim::wire::kBootErase, 1, 0x1800)},
        {Request(mcusim::wire::kBootWrite, 1, 0x1800, data),
         Request(mcusim::wire::kBootWrite, 1, 0x1800)},
        {Request(mcusim::wire::kBootRead, 0x40, 0x1800),
         Request(mcusim::wire::kBootRead, 0x40, 0x1800, data)},
        {Request(mcusim::wire::kBootErase, 1, 0x14000),
         Request(mcusim::wire::kBootErase, 1, 0x14000)},
        {Request(mcusim::wire::kBootWrite, 1, 0x14700, version),
         Request(mcusim::wire::kBootWrite, 1, 0x14700)},
        {{mcusim::wire::kBootFinish}, {mcusim::wire::kBootFinish}},
        // Still in the bootloader: a text is acknowledged without data.
        {Text("GetSerial"), {mcusim::wire::kAck}},
        {{mcusim::wire::kBootRead, 0x00}, Text("Firmware=V2.10")},
    };
    link.sent.clear();
    for (const auto& [request, reply] : exchange) {
        device.OnPayload(request);
        ASSERT_FALSE(link.sent.empty()) << mcusim::HexBytes(request);
        EXPECT_EQ(link.sent.back(), reply) << mcusim::HexBytes(request);
        link.sent.clear();
    }
    EXPECT_FALSE(device.boot.active);
    // The firmware runs again: "GetSerial" gets its answer.
    device.OnPayload(Text("GetSerial"));
    EXPECT_EQ(link.sent.back(), Text("Serial=" + device.settings.serial));
}

TEST(Bootloader, Faults)
{
    struct Case {
        const char* fault;
        std::vector<Bytes> requests;
        std::vector<Bytes> replies;
    } cases[] = {
        {"goto-noack", {Text("GotoBootloader"), Request(mcusim::wire::kBootErase, 1, 0x1800)}, {}},
        {"noreply erase 2",
         {Text("GotoBootloader"), Request(mcusim::wire::kBootErase, 1, 0x1800),
          Request(mcusim::wire::kBootErase, 1, 0x2000),
          Request(mcusim::wire::kBootErase, 1, 0x2800)},
         {{mcusim::wire::kAck, 'B', 'O', 'O', 'T'},
          Request(mcusim::wire::kBootErase, 1, 0x1800),
          Request(mcusim::wire::kBootErase, 1, 0x2800)}},
        {"flip",
         {Text("GotoBootloader"), Request(mcusim::wire::kBootRead, 1, 0x1800)},
         {{mcusim::wire::kAck, 'B', 'O', 'O', 'T'},
          Request(mcusim::wire::kBootRead, 1, 0x1800, {0xFE, 0xFF, 0xFF, 0x00})}},
        {"wrongaddr 2",
         {Text("GotoBootloader"), Request(mcusim::wire::kBootRead, 1, 0x1800),
          Request(mcusim::wire::kBootRead, 1, 0x1900)},
         {{mcusim::wire::kAck, 'B', 'O', 'O', 'T'},
          Request(mcusim::wire::kBootRead, 1, 0x1800, {0xFF, 0xFF, 0xFF, 0x00}),
          Request(mcusim::wire::kBootRead, 1, 0x1A00, {0xFF, 0xFF, 0xFF, 0x00})}},
    };
    for (const Case& c : cases) {
        Host host;
        ASSERT_EQ(mcusim::RunCommand(host, std::string("fault ") + c.fault).outcome,
                  mcusim::Outcome::Ok)
            << c.fault;
        for (const Bytes& request : c.requests)
            host.device.OnPayload(request);
        EXPECT_EQ(host.link.sent, c.replies) << c.fault;
    }

    // The reply held back goes out on "release", once.
    Host host;
    ASSERT_EQ(mcusim::RunCommand(host, "fault noreply finish").outcome, mcusim::Outcome::Ok);
    EXPECT_EQ(mcusim::RunCommand(host, "fault").text, "noreply finish 1");
    host.device.OnPayload(Text("GotoBootloader"));
    host.device.OnPayload({mcusim::wire::kBootFinish});
    EXPECT_EQ(host.link.sent.size(), 1u);
    EXPECT_EQ(mcusim::RunCommand(host, "release").outcome, mcusim::Outcome::Ok);
    EXPECT_EQ(host.link.sent.back(), Bytes{mcusim::wire::kBootFinish});
    EXPECT_EQ(mcusim::RunCommand(host, "release").outcome, mcusim::Outcome::Error);

    ASSERT_EQ(mcusim::RunCommand(host, "fault none").outcome, mcusim::Outcome::Ok);
    ASSERT_EQ(mcusim::RunCommand(host, "fault powercut write 3").outcome, mcusim::Outcome::Ok);
    EXPECT_EQ(mcusim::RunCommand(host, "fault").text, "powercut write 3");
    ASSERT_EQ(mcusim::RunCommand(host, "fault powercut any 7").outcome, mcusim::Outcome::Ok);
    EXPECT_EQ(mcusim::RunCommand(host, "fault").text, "powercut any 7");

    ASSERT_EQ(mcusim::RunCommand(host, "fault none").outcome, mcusim::Outcome::Ok);

    // A reply whose end byte is damaged; the resend request repeats it whole.
    for (const char* fault : {"badend goto", "badend erase 2"}) {
        Host h;
        ASSERT_EQ(mcusim::RunCommand(h, std::string("fault ") + fault).outcome,
                  mcusim::Outcome::Ok);
        EXPECT_EQ(mcusim::RunCommand(h, "fault").text, fault);
        h.device.OnPayload(Text("GotoBootloader"));
        h.device.OnPayload(Request(mcusim::wire::kBootErase, 1, 0x1800));
        h.device.OnPayload(Request(mcusim::wire::kBootErase, 1, 0x2000));
        const Bytes damaged = fault[7] == 'g' ? Bytes{mcusim::wire::kAck, 'B', 'O', 'O', 'T'}
                                              : Request(mcusim::wire::kBootErase, 1, 0x2000);
        EXPECT_EQ(h.link.badEnds, std::vector<Bytes>{damaged}) << fault;
        EXPECT_TRUE(h.device.boot.active) << fault;
        h.device.OnPayload(Text("Resend"));
        EXPECT_EQ(h.link.sent.back(),
                  fault[7] == 'g' ? Request(mcusim::wire::kBootErase, 1, 0x2000) : damaged)
            << fault;
    }

    ASSERT_EQ(mcusim::RunCommand(host, "fault cutat write 3 5000").outcome, mcusim::Outcome::Ok);
    ASSERT_EQ(mcusim::RunCommand(host, "fault cutat goto 800").outcome, mcusim::Outcome::Ok);
    EXPECT_EQ(host.device.boot.faults.wireCutType, mcusim::wire::kText);
    EXPECT_EQ(host.device.boot.faults.wireCutMs, 800);
    EXPECT_EQ(mcusim::RunCommand(host, "fault cutat read 2 0").outcome, mcusim::Outcome::Error);
    ASSERT_EQ(mcusim::RunCommand(host, "fault none").outcome, mcusim::Outcome::Ok);

    const char* bad[] = {"fault noreply reboot", "fault flip 0",         "fault biterrors 2",
                         "fault biterrors x",    "fault wrongaddr -1",   "fault nonsense",
                         "fault powercut boot",  "fault powercut any 0", "fault powercut",
                         "fault badend goto 2",  "fault cutat read"};
    for (const char* line : bad)
        EXPECT_EQ(mcusim::RunCommand(host, line).outcome, mcusim::Outcome::Error) << line;
    ASSERT_EQ(mcusim::RunCommand(host, "fault biterrors 0.001 7").outcome, mcusim::Outcome::Ok);
    EXPECT_EQ(host.rate, 0.001);
    ASSERT_EQ(mcusim::RunCommand(host, "fault none").outcome, mcusim::Outcome::Ok);
    EXPECT_EQ(mcusim::RunCommand(host, "fault").text, "none");
}

TEST(Bootloader, MemoryDumpLoadAndCompare)
{
    const std::string dir = testing::TempDir();
    const std::string file = dir + "/mcusim_memory.hex";
    const std::string bin = dir + "/mcusim_memory.bin";
    Host host;
    mcusim::ProgramMemory& memory = host.device.boot.memory;
    // Protected rows too: what the device came with.
    memory.Place(0x10, 0x21);
    memory.Place(0x10010, 0x22);
    memory.Place(0x157FE, 0x23);
    ASSERT_EQ(mcusim::RunCommand(host, "memory dump " + file + " hex").outcome,
              mcusim::Outcome::Ok);
    ASSERT_EQ(mcusim::RunCommand(host, "memory dump " + bin).outcome, mcusim::Outcome::Ok);
    std::stringstream raw;
    raw << std::ifstream(bin, std::ios::binary).rdbuf();
    EXPECT_EQ(raw.str(), std::string(memory.Image().begin(), memory.Image().end()));

    ASSERT_EQ(mcusim::RunCommand(host, "memory compare " + file).outcome, mcusim::Outcome::Ok);
    memory.Place(0x10010, 0x00);
    const mcusim::CommandResult differs = mcusim::RunCommand(host, "memory compare " + file);
    EXPECT_EQ(differs.outcome, mcusim::Outcome::Error);
    EXPECT_EQ(differs.text, "differs at 0x10010: memory 00, file 22");
    memory.Place(0x10, 0x00); // protected: not compared
    memory.Place(0x10010, 0x22);
    EXPECT_EQ(mcusim::RunCommand(host, "memory compare " + file).outcome, mcusim::Outcome::Ok);

    ASSERT_EQ(mcusim::RunCommand(host, "memory erase").outcome, mcusim::Outcome::Ok);
    EXPECT_EQ(memory.Image()[0x10010], 0xFF);
    ASSERT_EQ(mcusim::RunCommand(host, "memory load " + file).outcome, mcusim::Outcome::Ok);
    EXPECT_EQ(memory.Image()[0x10], 0x21);
    EXPECT_EQ(memory.Image()[0x157FE], 0x23);
    EXPECT_EQ(mcusim::RunCommand(host, "memory load " + dir + "/missing.hex").outcome,
              mcusim::Outcome::Error);
    std::remove(file.c_str());
    std::remove(bin.c_str());
}

// The simulator's own reader, rule by rule of the format.
TEST(SimHex, Records)
{
    const std::string eof = ":00000001FF\n";
    struct Case {
        const char* name;
        std::string text;
        const char* bytes; // "error" when the text is refused
    } cases[] = {
        {"data, end of file", ":0300300002337a1e\r\n" + eof, "30=02 31=33 32=7A"},
        {"no end of file, last line without line end", ":010010005A95", "10=5A"},
        {"blank lines, CR, LF", "\r\n\r\r\n:010010005A95\r\r\n", "10=5A"},
        {"a later record wins", ":01100000AB44\n:01100000CD22\n", "1000=CD"},
        {"ascending whatever the order", ":01100000AB44\n:010010005A95\n", "10=5A 1000=AB"},
        {"segment 0x1000", ":020000021000EC\n:010010005A95\n", "10010=5A"},
        {"segment 0x1001", ":020000021001EB\n:010010005A95\n", "10020=5A"},
        {"segment offsets wrap at 64 KiB", ":020000020000FC\n:04FFFE0001020304F5\n",
         "0=03 1=04 FFFE=01 FFFF=02"},
        {"linear 0x0001", ":020000040001F9\n:010010005A95\n", "10010=5A"},
        {"linear addresses run on", ":04FFFE0001020304F5\n", "FFFE=01 FFFF=02 10000=03 10001=04"},
        {"linear replaces segment", ":020000021000EC\n:020000040000FA\n:010010005A95\n", "10=5A"},
        {"start addresses change nothing",
         ":0400000300000000F9\n:0400000500000000F7\n:010010005A95\n", "10=5A"},
        {"start linear address of two bytes", ":020000050000F9\n", "error"},
        {"end of file with a byte", ":0100000100FE\n", "error"},
        {"linear address without its bytes", ":00000004FC\n:010010005A95\n", "error"},
        {"segment address of one byte", ":0100000210ED\n", "error"},
        {"record type 06", ":00000006FA\n", "error"},
        {"checksum", ":010010005A96\n", "error"},
        {"count against length", ":020010005A95\n", "error"},
        {"odd digits", ":010010005A950\n", "error"},
        {"not a digit", ":01001000 A95\n", "error"},
        {"no colon", "010010005A95\n", "error"},
        {"a comment", ";0123456789\n:010010005A95\n", "error"},
        {"a record after the end of file", eof + ":010010005A95\n", "error"},
        {"trailing blank", ":010010005A95 \n", "error"},
    };
    for (const Case& c : cases) {
        const simhex::HexContent content = simhex::ParseIntelHex(c.text);
        std::string got;
        char item[32];
        for (const simhex::HexByte& b : content.bytes) {
            snprintf(item, sizeof item, "%s%X=%02X", got.empty() ? "" : " ",
                     static_cast<unsigned>(b.address), b.value);
            got += item;
        }
        EXPECT_EQ(content.ok ? got : std::string("error"), c.bytes) << c.name;
        if (!content.ok) {
            EXPECT_FALSE(content.error.empty()) << c.name;
        }
    }
}

TEST(SimHex, LoadAndCompareRefuseDataBeyondTheMemory)
{
    const std::string file = testing::TempDir() + "/mcusim_beyond.hex";
    // A byte at 0x15800 through a segment record: one past the last image byte.
    std::ofstream(file, std::ios::binary) << ":02000002158067\n:0100000011EE\n";
    Host host;
    const Bytes before = host.device.boot.memory.Image();
    for (const char* op : {"load", "compare"}) {
        const mcusim::CommandResult r =
            mcusim::RunCommand(host, std::string("memory ") + op + " " + file);
        EXPECT_EQ(r.outcome, mcusim::Outcome::Error) << op;
        EXPECT_EQ(r.text, "data at 0x15800, beyond the program memory") << op;
    }
    EXPECT_EQ(host.device.boot.memory.Image(), before);
    std::remove(file.c_str());
}
