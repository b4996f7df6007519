#include "service/mcu/McuProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

using Bytes = std::vector<uint8_t>;

namespace {

// The port as the wire sees it: every write and pause in order.
class FakePort : public mcu::McuPort {
public:
    bool channel = true;
    std::vector<Bytes> writes;
    std::vector<unsigned> pauses;

    bool HasChannel() const override { return channel; }
    void Write(const uint8_t* bytes, size_t length) override
    {
        writes.emplace_back(bytes, bytes + length);
    }
    void Pause(unsigned ms) override { pauses.push_back(ms); }

    // Whole frames: the first preamble byte and the rest are written separately.
    std::vector<Bytes> Frames() const
    {
        std::vector<Bytes> frames;
        for (const Bytes& w : writes) {
            if (w == Bytes{0x55})
                frames.push_back(w);
            else
                frames.back().insert(frames.back().end(), w.begin(), w.end());
        }
        return frames;
    }
};

class FakeEvents : public mcu::McuEvents {
public:
    std::vector<std::string> calls;

    void ForwardAcknowledgement(mcu::WindowRef w, const uint8_t* d, size_t n) override
    {
        calls.push_back("forward " + std::to_string(reinterpret_cast<uintptr_t>(w)) + " " +
                        std::string(d, d + n));
    }
    void LearnIrCode(const uint8_t* d, size_t n) override
    {
        calls.push_back("ir " + std::string(d, d + n));
    }
    void OnBootloaderEntered() override { calls.push_back("bootloader"); }
    void OnSuspendAcknowledged() override { calls.push_back("suspend-ack"); }
    void OnBootloaderReply(uint32_t a, const uint8_t* d, size_t n) override
    {
        calls.push_back("boot-reply " + std::to_string(a) + " " + std::to_string(n) +
                        (n ? " " + std::to_string(d[0]) : ""));
        if (onBootReply)
            onBootReply();
    }
    std::function<void()> onBootReply; // what the updater does on a reply
    void AddPicLogLine(const std::wstring& l) override
    {
        calls.push_back("log " + std::string(l.begin(), l.end()));
    }
    void OnBatteryState(int32_t v) override { calls.push_back("battery " + std::to_string(v)); }
    void OnBatteryVoltage(int32_t v) override { calls.push_back("voltage " + std::to_string(v)); }
    void OnChargerState(int32_t v) override { calls.push_back("charger " + std::to_string(v)); }
    void OnFirmwareText(const std::string& t) override { calls.push_back("firmware " + t); }
    void OnSerialText(const std::string& t) override { calls.push_back("serial " + t); }
    void OnBatteryWord(const std::string& w) override { calls.push_back("word " + w); }
    void OnKey(mcu::KeyEvent::Value k) override
    {
        calls.push_back("key " + std::to_string(int(k)));
    }
    void OnSuspendText() override { calls.push_back("suspend"); }
    void OnKillText() override { calls.push_back("kill"); }
    void OnLcdOnText() override { calls.push_back("lcdon"); }
};

Bytes Frame(const Bytes& payload)
{
    return mcu::EncodeFrame(payload.data(), payload.size());
}

Bytes Text(uint8_t type, const std::string& text)
{
    Bytes p{type};
    p.insert(p.end(), text.begin(), text.end());
    return p;
}

struct Link {
    mcu::McuQueue queue;
    FakePort port;
    FakeEvents events;
    mcu::McuReceiver receiver;

    void Queue(const std::string& text, mcu::WindowRef requester = nullptr)
    {
        mcu::QueueMcuMessage(queue, port, requester, reinterpret_cast<const uint8_t*>(text.data()),
                             text.size(), mcu::kTypeText);
    }
    // A payload as queued, its type byte first.
    void QueuePayload(const Bytes& payload, uintptr_t requester = 0)
    {
        mcu::QueueMcuMessage(queue, port, reinterpret_cast<mcu::WindowRef>(requester),
                             payload.data() + 1, payload.size() - 1, payload[0]);
    }
    void Receive(const Bytes& wire)
    {
        for (uint8_t b : wire)
            receiver.OnMcuByte(b, queue, port, events);
    }
    // The line as the monitor saw it: every byte it read has arrived, the last quietMs ago.
    mcu::LineActivity Line(uint32_t quietMs) const
    {
        mcu::LineActivity line;
        line.bytesRead = receiver.BytesReceived();
        line.quietMs = quietMs;
        return line;
    }
};

const Bytes kResendFrame = Frame({0x0A, 0x52, 0x65, 0x73, 0x65, 0x6E, 0x64});

} // namespace

TEST(McuProtocol, SendFrameWritesFirstPreambleByteAloneThenPauses)
{
    Link link;
    link.Queue("Kill");
    ASSERT_EQ(link.port.writes.size(), 2u);
    EXPECT_EQ(link.port.writes[0], Bytes{0x55});
    EXPECT_EQ(link.port.writes[1], (Bytes{0x55, 0x0A, 0x4B, 0x69, 0x6C, 0x6C, 0x6A, 0x04}));
    EXPECT_EQ(link.port.pauses, std::vector<unsigned>{5});
}

TEST(McuProtocol, SecondCommandIsSentOnlyAfterFirstAcknowledgement)
{
    Link link;
    link.Queue("Ready");
    link.Queue("GetSerial");
    EXPECT_EQ(link.port.Frames(), std::vector<Bytes>{Frame(Text(10, "Ready"))});
    EXPECT_EQ(link.queue.size(), 2u);

    link.Receive(Frame({0x0B}));
    EXPECT_EQ(link.port.Frames(),
              (std::vector<Bytes>{Frame(Text(10, "Ready")), Frame(Text(10, "GetSerial"))}));
    link.Receive(Frame({0x0B}));
    EXPECT_TRUE(link.queue.empty());
    // An acknowledgement with nothing queued changes nothing.
    link.Receive(Frame({0x0B, 'x'}));
    EXPECT_EQ(link.port.Frames().size(), 2u);
    EXPECT_TRUE(link.events.calls.empty());
}

TEST(McuProtocol, NothingIsQueuedWithoutChannelOrBeyondPayloadLimit)
{
    Link link;
    link.port.channel = false;
    link.Queue("Ready");
    EXPECT_TRUE(link.queue.empty());
    link.port.channel = true;
    link.Queue(std::string(1024, 'a')); // 1025 bytes with the type byte
    EXPECT_TRUE(link.queue.empty());
    link.Queue(std::string(1023, 'a'));
    EXPECT_EQ(link.queue.size(), 1u);
}

TEST(McuProtocol, ThirdChecksumFailureInARowDropsQueueFirstTwoRequestResend)
{
    Link link;
    link.Queue("Ready");
    link.Queue("GetSerial");
    const Bytes bad{0x55, 0x55, 0x0A, 0x41, 0x00, 0x04};
    // Failures with a good frame between them are isolated noise: each costs one resend.
    link.Receive(bad);
    link.Receive(bad);
    link.Receive(Frame(Text(10, "SW1Make")));
    EXPECT_EQ(link.receiver.ChecksumFailures(), 0);
    link.Receive(bad);
    link.Receive(bad);
    EXPECT_EQ(link.queue.size(), 2u);
    link.Receive(bad);
    EXPECT_TRUE(link.queue.empty());
    EXPECT_EQ(link.receiver.ChecksumFailures(), 0);
    EXPECT_EQ(link.port.Frames(), (std::vector<Bytes>{Frame(Text(10, "Ready")), kResendFrame,
                                                      kResendFrame, kResendFrame, kResendFrame}));
}

TEST(McuProtocol, FrameThatStopsBeforeItsEndIsAskedForAgainOnlyUnderABootloaderRequest)
{
    // A resend brings the microcontroller's last frame, which after a half frame may be an
    // answer already taken. Under a text command that answer would be taken as the command's
    // acknowledgement; only a bootloader reply says which request it answers.
    struct Case {
        const char* head;
        Bytes payload;
        uintptr_t requester;
        bool asked;
    } cases[] = {
        {"relayed command", Text(10, "Hello"), 0x1234, false},
        {"own command", Text(10, "GetCharger"), 0, false},
        {"GotoBootloader", Text(10, "GotoBootloader"), 0, false},
        {"erase", {0x03, 0x01, 0x00, 0x0C, 0x00}, 0, true},
        {"write", {0x02, 0x01, 0x00, 0x0C, 0x00, 0xAA}, 0, true},
        {"read", {0x01, 0x40, 0x00, 0x0C, 0x00}, 0, true},
        {"finish", {0x08}, 0, true},
    };
    for (const Case& c : cases) {
        Link link;
        link.QueuePayload(c.payload, c.requester);
        const Bytes frame = Frame(Text(10, "ChargerState=08"));
        // The end byte was lost on the line: the frame stays open while the line is quiet.
        link.Receive(Bytes(frame.begin(), frame.end() - 1));
        link.receiver.OnLineIdle(link.Line(999), link.queue, link.port); // not quiet long enough
        EXPECT_EQ(link.port.Frames().size(), 1u) << c.head;
        link.receiver.OnLineIdle(link.Line(mcu::kLineIdleMs), link.queue, link.port);
        EXPECT_EQ(link.port.Frames().back(), c.asked ? kResendFrame : Frame(c.payload)) << c.head;
        EXPECT_EQ(link.receiver.ChecksumFailures(), c.asked ? 1 : 0) << c.head;
        // Given up either way: its end byte, late, ends nothing, and the next frame arrives
        // whole; a quiet line between frames asks for nothing.
        link.Receive({0x04});
        link.Receive(frame);
        link.receiver.OnLineIdle(link.Line(5000), link.queue, link.port);
        EXPECT_EQ(link.events.calls, std::vector<std::string>{"charger 8"}) << c.head;
        EXPECT_EQ(link.port.Frames().size(), c.asked ? 2u : 1u) << c.head;
        EXPECT_EQ(link.receiver.ChecksumFailures(), 0) << c.head;
        EXPECT_EQ(link.queue.size(), 1u) << c.head;
    }
}

TEST(McuProtocol, RelayedCommandNeverTakesTheAnswerOfAnother)
{
    // Ping is answered; then Hello goes out, a half frame comes, and the line stays quiet. A
    // resend would bring Ping's acknowledgement again, and Hello's requester would get "PONG".
    Link link;
    const mcu::WindowRef ping = reinterpret_cast<mcu::WindowRef>(0x11);
    const mcu::WindowRef hello = reinterpret_cast<mcu::WindowRef>(0x22);
    link.Queue("Ping", ping);
    link.Receive(Frame(Text(11, "PONG")));
    link.Queue("Hello", hello);
    link.Receive({0x55, 0x55, 0x0A, 0x41, 0x42});
    for (int second = 0; second < 5; ++second)
        link.receiver.OnLineIdle(link.Line(1000u * (second + 1)), link.queue, link.port);
    EXPECT_EQ(link.port.Frames(),
              (std::vector<Bytes>{Frame(Text(10, "Ping")), Frame(Text(10, "Hello"))}));
    // Hello's own acknowledgement still reaches Hello's requester.
    link.Receive(Frame(Text(11, "hi")));
    EXPECT_EQ(link.events.calls, (std::vector<std::string>{"forward 17 PONG", "forward 34 hi"}));
}

// The idle checks run on the window thread's timer: behind a busy thread they come late and
// then close together (the timer keeps its period's grid), and the bytes the monitor read may
// still wait in the window's queue. Neither is a quiet line.
TEST(McuProtocol, FrameArrivingSlowlyIsNotAbandonedByIdleChecksOfABusyWindow)
{
    struct Case {
        const char* what;
        std::vector<mcu::LineActivity> checks; // bytesRead relative to those received
    };
    const Case cases[] = {
        {"two checks 10 ms apart, the line busy", {{0, 3}, {0, 13}}},
        {"three checks in a row, a byte read 200 ms ago", {{0, 200}, {0, 200}, {0, 200}}},
        {"the monitor read 40 bytes the window has not taken yet", {{40, 1500}, {40, 2500}}},
        {"one byte still queued after a long quiet", {{1, 60000}}},
    };
    for (const Case& c : cases) {
        Link link;
        // Under a bootloader request, where a frame given up is asked for again.
        link.QueuePayload({0x03, 0x01, 0x00, 0x0C, 0x00});
        const Bytes frame = Frame(Text(10, "ChargerState=08"));
        link.Receive(Bytes(frame.begin(), frame.begin() + 6));
        for (mcu::LineActivity line : c.checks) {
            line.bytesRead += link.receiver.BytesReceived();
            link.receiver.OnLineIdle(line, link.queue, link.port);
        }
        link.Receive(Bytes(frame.begin() + 6, frame.end()));
        EXPECT_EQ(link.port.Frames().size(), 1u) << c.what; // no resend asked for
        EXPECT_EQ(link.events.calls, std::vector<std::string>{"charger 8"}) << c.what;
        EXPECT_EQ(link.receiver.ChecksumFailures(), 0) << c.what;
    }
}

TEST(McuProtocol, RepeatThatFailsAgainIsAskedForAgainUnlessItMayBeTheRestOfACutFrame)
{
    // "AU" holds a literal 55: 55 55 0A 41 05 55 0C 04.
    const Bytes good = Frame(Text(10, "AU"));
    auto damaged = [&](size_t at, uint8_t value) {
        Bytes wire = good;
        wire[at] = value;
        return wire;
    };
    const Bytes bad{0x55, 0x55, 0x0A, 0x41, 0x00, 0x04};
    struct Case {
        const char* name;
        Bytes before; // what failed before, so that a resend is awaited
        Bytes wire;
        size_t asked;
    } cases[] = {
        // The 55 began the frame again: nothing has asked for this copy yet.
        {"a repeat with a 55 made in its middle", bad, damaged(3, 0x55), 1},
        {"a repeat with a bad checksum", bad, damaged(6, 0x0D), 1},
        // A single 55 opened it, as it opens the rest of a frame cut in two: not asked again.
        {"a repeat whose second preamble byte was hit", bad, damaged(1, 0x54), 0},
        // The escape before the literal 55 became an end byte: one resend for both parts.
        {"a frame cut in two", {}, damaged(4, 0x04), 1},
    };
    for (const Case& c : cases) {
        Link link;
        link.Queue("GetCharger");
        link.Receive(c.before);
        const size_t sent = link.port.Frames().size();
        link.Receive(c.wire);
        const std::vector<Bytes> frames = link.port.Frames();
        EXPECT_EQ(frames.size() - sent, c.asked) << c.name;
        EXPECT_TRUE(std::all_of(frames.begin() + sent, frames.end(), [](const Bytes& f) {
            return f == kResendFrame;
        })) << c.name;
        EXPECT_EQ(link.receiver.ChecksumFailures(), 2) << c.name;
        link.Receive(good);
        EXPECT_EQ(link.receiver.ChecksumFailures(), 0) << c.name;
        EXPECT_EQ(link.queue.size(), 1u) << c.name;
    }
}

TEST(McuProtocol, ResendTextRepeatsHeadAndKeepsIt)
{
    Link link;
    link.Receive(Frame(Text(10, "resend"))); // empty queue: nothing
    EXPECT_TRUE(link.port.writes.empty());
    link.Queue("Ready");
    link.Receive(Frame(Text(10, "RESEND")));
    EXPECT_EQ(link.port.Frames().size(), 2u);
    EXPECT_EQ(link.port.Frames()[1], Frame(Text(10, "Ready")));
    EXPECT_EQ(link.queue.size(), 1u);
}

TEST(McuProtocol, AcknowledgementDataGoesWhereTheHeadSays)
{
    struct Case {
        std::string head;
        uintptr_t requester;
        Bytes ack;
        std::vector<std::string> calls;
    } cases[] = {
        {"IRRecord", 0, Text(11, "code"), {"ir code"}},
        {"GotoBootloader", 0, Text(11, "ok"), {"bootloader"}},
        {"Suspend=60", 0, Text(11, "ok"), {"suspend-ack"}},
        {"LcdOff=30", 0, Text(11, "ok"), {"suspend-ack"}},
        {"Suspend=60", 0, {0x0B}, {}},          // no data: only removed
        {"IRRecordX", 0, Text(11, "code"), {}}, // longer than the word
        {"anything", 0x1234, Text(11, "v1.2"), {"forward 4660 v1.2"}},
        {"anything", 0x1234, {0x0B}, {}}, // no data: no reply to the requester
        {"IRRecord", 0x1234, Text(11, "code"), {"forward 4660 code"}},
        // Whole texts only: a shorter command is not the word it begins.
        {"IR", 0, Text(11, "code"), {}},
        {"GotoBoot", 0, Text(11, "ok"), {}},
        {"", 0, Text(11, "code"), {}},
    };
    for (const Case& c : cases) {
        Link link;
        link.Queue(c.head, reinterpret_cast<mcu::WindowRef>(c.requester));
        link.Receive(Frame(c.ack));
        EXPECT_EQ(link.events.calls, c.calls) << c.head;
        EXPECT_TRUE(link.queue.empty()) << c.head;
    }
}

TEST(McuProtocol, ReceivedTextsInVocabularyOrder)
{
    struct Case {
        std::string text;
        std::vector<std::string> calls;
    } cases[] = {
        {"BATTERYSTATE=64", {"battery 100"}},
        {"BatteryState=6", {}},  // 14 characters: too short
        {"BatteryState=6G", {}}, // bad digit: dropped
        {"BatteryState=ff trailing", {"battery 255"}},
        {"BatteryState=-1", {"battery -1"}}, // a leading '-' negates
        {"BatteryState=1-", {}},             // anywhere else it is a bad digit
        {"BatteryVoltage=D2", {"voltage 210"}},
        {"BatteryVoltage=D", {}},
        {"chargerstate=C0", {"charger 192"}},
        {"Firmware=1.2.3", {"firmware 1.2.3"}},
        {"Firmware=", {}},
        {"Serial=AB", {"serial AB"}},
        {"Serial=A", {}},
        {"BatteryRemovalDetected", {"word BatteryRemovalDetected"}},
        {"batteryprotectiondetected", {"word batteryprotectiondetected"}},
        {"SW1Make", {"key 2"}},
        {"recbreak", {"key 7"}},
        {"SW1Make ", {}},
        {"Suspend", {"suspend"}},
        {"Kill", {"kill"}},
        {"LCDON", {"lcdon"}},
        {std::string("Kill\0junk", 9), {"kill"}}, // text ends at the first zero byte
        {"Hello", {}},
    };
    for (const Case& c : cases) {
        Link link;
        link.Receive(Frame(Text(10, c.text)));
        EXPECT_EQ(link.events.calls, c.calls) << c.text;
    }
}

TEST(McuProtocol, LogLinesAndBootloaderReplies)
{
    Link link;
    link.Receive(Frame(Text(12, "pic booted")));
    EXPECT_EQ(link.events.calls, std::vector<std::string>{"log pic booted"});

    link.events.calls.clear();
    // A reply with an empty queue still reaches the updater, which drops it; nothing is sent.
    link.Receive(Frame({0x02}));
    EXPECT_EQ(link.events.calls, std::vector<std::string>{"boot-reply 0 0"});
    EXPECT_TRUE(link.port.Frames().empty());
    link.events.calls.clear();

    link.Queue("a");
    link.Queue("b");
    link.Receive(Frame({0x01, 0x00, 0x10, 0x02, 0x00, 0xAB, 0xCD}));
    link.Receive(Frame({0x03}));
    EXPECT_EQ(link.events.calls,
              (std::vector<std::string>{"boot-reply 1056 2 171", "boot-reply 0 0"}));
    // "b" waited behind "a", so it went out with the first reply.
    EXPECT_EQ(link.port.Frames(), (std::vector<Bytes>{Frame(Text(10, "a")), Frame(Text(10, "b"))}));
    EXPECT_TRUE(link.queue.empty());
}

TEST(McuProtocol, BootloaderReplySendsACommandThatWasAlreadyWaiting)
{
    const Bytes read1{0x01, 0x40, 0x00, 0x0C, 0x00};
    const Bytes read2{0x01, 0x40, 0x80, 0x0C, 0x00};
    Link link;
    // The updater queues its next request from the reply's handler.
    link.events.onBootReply = [&] {
        mcu::QueueMcuMessage(link.queue, link.port, nullptr, read2.data() + 1, 4, 0x01);
    };
    // Nothing waiting: the next request goes out as it is queued, and only once.
    mcu::QueueMcuMessage(link.queue, link.port, nullptr, read1.data() + 1, 4, 0x01);
    link.Receive(Frame({0x02}));
    EXPECT_EQ(link.port.Frames(), (std::vector<Bytes>{Frame(read1), Frame(read2)}));

    // A command relayed while read2 is in flight waits behind it; read2's reply sends it, and
    // the updater's next request follows its acknowledgement.
    link.port.writes.clear();
    link.Queue("GetCharger", reinterpret_cast<mcu::WindowRef>(0x77));
    EXPECT_TRUE(link.port.writes.empty());
    link.Receive(Frame({0x02}));
    EXPECT_EQ(link.port.Frames(), std::vector<Bytes>{Frame(Text(10, "GetCharger"))});
    link.events.onBootReply = nullptr;
    link.Receive(Frame(Text(11, "08")));
    EXPECT_EQ(link.port.Frames(),
              (std::vector<Bytes>{Frame(Text(10, "GetCharger")), Frame(read2)}));
    EXPECT_EQ(link.events.calls.back(), "forward 119 08");

    // A stray reply outside an update takes the head; what waited behind it goes out.
    Link stray;
    stray.Queue("one");
    stray.Queue("two");
    stray.Receive(Frame({0x02}));
    EXPECT_EQ(stray.port.Frames(),
              (std::vector<Bytes>{Frame(Text(10, "one")), Frame(Text(10, "two"))}));
}

TEST(McuProtocol, RestartRequestLeavesTheQueueOnceWritten)
{
    // The microcontroller never answers it: it hands over to its firmware.
    Link link;
    const uint8_t restart = 0x00;
    mcu::QueueMcuMessage(link.queue, link.port, nullptr, &restart, 1, 0x01);
    EXPECT_TRUE(link.queue.empty());
    link.Queue("Ready");
    EXPECT_EQ(link.port.Frames(),
              (std::vector<Bytes>{Frame({0x01, 0x00}), Frame(Text(10, "Ready"))}));
    EXPECT_EQ(link.queue.size(), 1u);
}

TEST(McuProtocol, UnansweredBootloaderRequestIsDroppedWhenTheUpdateIsOver)
{
    struct Case {
        const char* name;
        Bytes head;
        uintptr_t requester;
        bool dropped;
    } cases[] = {
        {"GotoBootloader", Text(10, "GotoBootloader"), 0, true},
        {"erase", {0x03, 0x01, 0x00, 0x0C, 0x00}, 0, true},
        {"write", {0x02, 0x01, 0x00, 0x0C, 0x00, 0xAA}, 0, true},
        {"read", {0x01, 0x40, 0x00, 0x0C, 0x00}, 0, true},
        {"finish", {0x08}, 0, true},
        {"own text", Text(10, "Ready"), 0, false},
        {"relayed", Text(10, "GotoBootloader"), 0x55, false},
    };
    for (const Case& c : cases) {
        Link link;
        link.QueuePayload(c.head, c.requester);
        link.Queue("GetCharger");
        EXPECT_EQ(mcu::DropBootloaderRequest(link.queue, link.port), c.dropped) << c.name;
        // What waited behind a dropped request goes out at once.
        EXPECT_EQ(link.queue.size(), c.dropped ? 1u : 2u) << c.name;
        EXPECT_EQ(link.port.Frames().back(),
                  c.dropped ? Frame(Text(10, "GetCharger")) : Frame(c.head))
            << c.name;
    }
    Link empty;
    EXPECT_FALSE(mcu::DropBootloaderRequest(empty.queue, empty.port));
}

TEST(McuText, BytesWidenOneToOne)
{
    EXPECT_EQ(mcu::WidenBytes("V3\xE9\x80\xFF"), std::wstring(L"V3\x00E9\x0080\x00FF"));
    EXPECT_EQ(mcu::WidenBytes(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
}

TEST(McuProtocol, NoSingleBitErrorInAReadReplyDeliversADamagedPayload)
{
    // A read reply as the bootloader sends it: a row of data that also holds the bytes the
    // framing escapes.
    Bytes reply{0x01, 0x40, 0x00, 0x0C, 0x00};
    for (int i = 0; i < 256; ++i)
        reply.push_back(i % 4 == 3 ? 0x00 : static_cast<uint8_t>(i * 37 + 5));
    reply[5] = 0x55;
    reply[6] = 0x04;
    reply[8] = 0x05;
    const Bytes frame = Frame(reply);
    const std::string good = "boot-reply 6144 256 85";
    const uint8_t request[] = {0x40, 0x00, 0x0C, 0x00};

    for (size_t bit = 0; bit < frame.size() * 8; ++bit) {
        Link link;
        mcu::QueueMcuMessage(link.queue, link.port, nullptr, request, sizeof request, 0x01);
        Bytes damaged = frame;
        damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        link.Receive(damaged);
        // A frame whose end byte was hit stays open until the line has been quiet a while.
        link.receiver.OnLineIdle(link.Line(mcu::kLineIdleMs), link.queue, link.port);
        const size_t resends = link.port.Frames().size() - 1;
        // Either the frame came whole (the error hit the first preamble byte) or it is asked
        // for once; never a damaged payload, never two requests that would bring two copies.
        if (link.events.calls.empty()) {
            ASSERT_EQ(resends, 1u) << "bit " << bit;
            EXPECT_EQ(link.port.Frames().back(), kResendFrame) << "bit " << bit;
            link.Receive(frame); // the repeat
        } else {
            ASSERT_EQ(resends, 0u) << "bit " << bit;
        }
        EXPECT_EQ(link.events.calls, std::vector<std::string>{good}) << "bit " << bit;
        EXPECT_EQ(link.receiver.ChecksumFailures(), 0) << "bit " << bit;
    }
}
