// The audio chain against a recording bus: register sequences, parameter words, retries and
// the bus lock.
#include "service/audio/Audio.h"
#include "service/audio/MicrophoneRouting.h"
#include "service/audio/DspImages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

using Events = std::vector<std::string>;

std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char byte[4];
    for (uint8_t b : bytes) {
        std::snprintf(byte, sizeof byte, " %02X", b);
        text += byte;
    }
    return text;
}

// Records every operation as one line (writes as "write ADDRESS REGISTER: BYTES", the address
// in hex, the register in decimal); fails the write attempts it is told to (numbered from 0 over
// all writes) and the first lock attempts.
class FakeBus final : public audio::AudioBus {
public:
    bool LockBus(uint32_t timeoutMs) override
    {
        if (lockFailures > 0) {
            --lockFailures;
            events.push_back("lock-failed " + std::to_string(timeoutMs));
            return false;
        }
        if (locked)
            ++lockFaults; // the module's lock is not taken twice by one owner
        locked = true;
        events.push_back("lock " + std::to_string(timeoutMs));
        return true;
    }
    void UnlockBus() override
    {
        if (!locked)
            ++lockFaults;
        locked = false;
        events.push_back("unlock");
    }
    void SetBusSpeed(int mode) override { events.push_back("speed " + std::to_string(mode)); }
    bool WriteBus(uint8_t address, int reg, const uint8_t* data, size_t count) override
    {
        if (!locked)
            ++lockFaults;
        const bool fail = failingWrites.count(attempts++) != 0;
        char head[32];
        std::snprintf(head, sizeof head, "%s %02X %d:", fail ? "FAIL" : "write", address, reg);
        events.push_back(head + Hex(std::vector<uint8_t>(data, data + count)));
        return !fail;
    }
    uint32_t LastBusError() override { return 1117; }
    void SetPinFunction(int pin, int function, bool output) override
    {
        events.push_back("fn " + std::to_string(pin) + " " + std::to_string(function) +
                         (output ? " out" : " in"));
    }
    void SetPinDirection(int pin, bool output) override
    {
        events.push_back("dir " + std::to_string(pin) + (output ? " out" : " in"));
    }
    void SetPinLevel(int pin, int level) override
    {
        events.push_back("level " + std::to_string(pin) + " " + std::to_string(level));
    }
    void WriteCodec(uint32_t reg, uint32_t value) override
    {
        char text[32];
        std::snprintf(text, sizeof text, "codec %02X=%04X", reg, value);
        events.push_back(text);
    }
    void SetWaveVolume(uint32_t volume) override
    {
        char text[32];
        std::snprintf(text, sizeof text, "volume %08X", volume);
        events.push_back(text);
    }
    void Pause(uint32_t milliseconds) override
    {
        events.push_back("pause " + std::to_string(milliseconds));
    }
    void Log(audio::LogKind::Value kind, const std::string& tag, const std::string& text) override
    {
        const char* name = kind == audio::LogKind::Error     ? "error"
                           : kind == audio::LogKind::Verbose ? "verbose"
                                                             : "entry";
        events.push_back(std::string("log ") + name + " " + tag + " | " + text);
    }

    Events events;
    std::set<int> failingWrites;
    int attempts = 0;
    int lockFailures = 0;
    bool locked = false;
    int lockFaults = 0;
};

// The expected lines, written from the chain's documented sequences.
std::vector<uint8_t> Word(uint32_t w)
{
    return {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
}

std::string DspWrite(uint16_t memoryAddress, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> bytes = {uint8_t(memoryAddress >> 8), uint8_t(memoryAddress)};
    bytes.insert(bytes.end(), data.begin(), data.end());
    return "write 38 -1:" + Hex(bytes);
}

void Append(Events& to, const Events& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// One block write as the bus sees it.
Events Block(uint16_t memoryAddress, const std::vector<uint8_t>& data)
{
    Events e = {"speed 1", "lock 1000"};
    if (data.size() < 3000) {
        e.push_back(DspWrite(memoryAddress, data));
    } else {
        e.push_back(
            DspWrite(memoryAddress, std::vector<uint8_t>(data.begin(), data.begin() + 3000)));
        e.push_back(
            DspWrite(memoryAddress + 500, std::vector<uint8_t>(data.begin() + 3000, data.end())));
    }
    e.push_back("unlock");
    return e;
}

const uint32_t kOne = 0x00800000;

Events Words(std::initializer_list<std::pair<int, uint32_t>> words)
{
    Events e;
    for (const auto& w : words)
        Append(e, Block(static_cast<uint16_t>(w.first), Word(w.second)));
    return e;
}

Events PairOn(int a, int b)
{
    return Words({{a, kOne}, {b, kOne}});
}
Events PairOff(int a, int b)
{
    return Words({{a, 0}, {b, 0}});
}
Events SelectFirst(int p)
{
    return Words({{p, kOne}, {p + 1, 0}, {p + 2, 0}, {p + 3, 0}, {p + 4, 0}});
}
Events SelectLast(int p)
{
    return Words({{p, 0}, {p + 1, 0}, {p + 2, 0}, {p + 3, 0}, {p + 4, kOne}});
}
Events Words193()
{
    return Words({{193, 0}, {194, kOne}, {195, 0}, {196, 0}});
}
Events Words197()
{
    return Words({{197, kOne}, {198, 0}, {199, 0}, {200, 0}});
}
Events Words8()
{
    return Words(
        {{11, 0x000000FF}, {12, 0x000AAAAB}, {13, 0}, {8, 0x000000FF}, {9, 0x000AAAAB}, {10, 0}});
}
Events Words141()
{
    Events e;
    for (int p = 174; p >= 141; --p)
        Append(e, Words({{p, kOne}}));
    return e;
}
Events Control(uint8_t value)
{
    return Block(0xE280, {0x00, value});
}
Events PairsOff()
{
    Events e;
    for (auto pair :
         {std::pair{221, 220}, {224, 225}, {222, 223}, {186, 187}, {16, 17}, {70, 71}, {208, 209}})
        Append(e, PairOff(pair.first, pair.second));
    return e;
}
Events Concat(std::initializer_list<Events> parts)
{
    Events e;
    for (const Events& part : parts)
        Append(e, part);
    return e;
}

Events SpeakerRecord2(uint8_t v, uint8_t e)
{
    char text[64];
    std::snprintf(text, sizeof text, "write 30 -1: 05 22 00 %02X 01 %02X", v, e);
    return {"lock 1000", text, "unlock", "pause 10"};
}

Events HeadphoneRegister2(uint8_t h)
{
    char text[32];
    std::snprintf(text, sizeof text, "write 10 2: %02X", h);
    return {"lock 1000", text, "unlock", "pause 10"};
}

Events GpioOut(int pin, int level)
{
    const std::string p = std::to_string(pin);
    return {"fn " + p + " -1 out", "dir " + p + " out", "level " + p + " " + std::to_string(level)};
}
Events GpioIn(int pin)
{
    const std::string p = std::to_string(pin);
    return {"fn " + p + " -1 in", "dir " + p + " in"};
}

std::string Join(const Events& events)
{
    std::string text;
    for (const std::string& e : events)
        text += (e.size() > 120 ? e.substr(0, 120) + "..." : e) + "\n";
    return text;
}

class AudioTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Every path out of an operation leaves the bus to the other processes.
        EXPECT_FALSE(bus.locked);
        EXPECT_EQ(bus.lockFaults, 0) << "a write without the lock, or a lock taken twice";
    }
    // The events since the last call.
    Events Take()
    {
        Events e;
        e.swap(bus.events);
        return e;
    }

    FakeBus bus;
    CAudio audio{bus};
};

TEST_F(AudioTest, SetVolumeWritesTheLoudnessByte)
{
    const struct {
        int volume;
        uint8_t v;
    } cases[] = {{-5, 0x00}, {0, 0x00},  {4, 0x00},  {5, 0x24},  {14, 0x24},  {15, 0x27},
                 {24, 0x27}, {25, 0x2A}, {34, 0x2A}, {35, 0x2D}, {44, 0x2D},  {45, 0x30},
                 {54, 0x30}, {55, 0x32}, {64, 0x32}, {65, 0x34}, {74, 0x34},  {75, 0x36},
                 {84, 0x36}, {85, 0x38}, {94, 0x38}, {95, 0x3A}, {100, 0x3A}, {200, 0x3A}};
    audio.SetSpeakerAmp(true);
    Take();
    for (const auto& c : cases) {
        audio.SetVolume(c.volume);
        Events expected = {"volume E665E665"};
        Append(expected, SpeakerRecord2(c.v, 0x55));
        EXPECT_EQ(Take(), expected) << "volume " << c.volume;
        EXPECT_EQ(audio.volume, c.volume) << "volume " << c.volume;
    }
}

TEST_F(AudioTest, SetVolumeMinusOneKeepsTheStoredVolume)
{
    audio.SetVolume(-1); // nothing set yet: 50
    EXPECT_EQ(audio.volume, 50);
    EXPECT_EQ(Take(), Concat({{"volume E665E665"}, SpeakerRecord2(0x30, 0x00)}));
    audio.SetVolume(70);
    Take();
    audio.SetVolume(-1);
    EXPECT_EQ(audio.volume, 70);
    EXPECT_EQ(Take(), Concat({{"volume E665E665"}, SpeakerRecord2(0x34, 0x00)}));
}

TEST_F(AudioTest, SetAudioRouteSwitchesThePaths)
{
    const Events off = Concat({PairsOff(), Words8(), Words141()});
    const struct {
        const char* name;
        int mode;
        bool micBefore;
        bool micAfter;
        Events then; // after every path went off
    } cases[] = {
        {"1 speaker", 1, true, false,
         Concat({{"level 213 1"},
                 Control(0x27),
                 SelectFirst(188),
                 PairOn(70, 71),
                 PairOn(222, 223),
                 Words197(),
                 PairOn(70, 71),
                 PairOn(208, 209)})},
        {"2 with microphone", 2, true, true,
         Concat({{"level 213 0"},
                 Control(0x2F),
                 SelectLast(188),
                 SelectLast(210),
                 PairOn(70, 71),
                 PairOn(186, 187),
                 PairOn(16, 17),
                 PairOn(222, 223),
                 PairOn(224, 225)})},
        {"2 without microphone", 2, false, false,
         Concat({{"level 213 0"},
                 Control(0x2F),
                 SelectLast(188),
                 SelectLast(210),
                 PairOn(70, 71),
                 PairOn(16, 17),
                 PairOn(222, 223),
                 PairOn(224, 225)})},
        {"3", 3, true, false,
         Concat(
             {{"level 213 0"}, Control(0x2F), SelectFirst(210), PairOn(70, 71), PairOn(224, 225)})},
        {"4 microphone", 4, true, false,
         Concat({{"level 213 1"}, Control(0x27), Words193(), PairOn(186, 187), PairOn(221, 220)})},
        {"5", 5, true, false,
         Concat({{"level 213 1"},
                 Control(0x27),
                 SelectFirst(188),
                 PairOn(70, 71),
                 PairOn(222, 223),
                 Words193(),
                 PairOn(186, 187),
                 PairOn(221, 220)})},
        {"7 unknown", 7, true, true, {}},
        {"0 unknown", 0, false, false, {}},
    };
    for (const auto& c : cases) {
        audio.microphoneOn = c.micBefore;
        audio.SetAudioRoute(c.mode);
        const Events expected = Concat({{"fn 213 -1 out", "dir 213 out"}, off, c.then});
        const Events got = Take();
        EXPECT_EQ(got, expected) << c.name << "\ngot:\n" << Join(got);
        EXPECT_EQ(audio.GetRoutingMode(), c.mode) << c.name;
        EXPECT_EQ(audio.IsMicrophoneOn(), c.micAfter) << c.name;
    }
}

TEST_F(AudioTest, MicrophoneRoutingRestoresTheRouteItReplaced)
{
    MicrophoneRouting microphone{audio};
    microphone.RestoreRoute(); // nothing kept: nothing is switched
    EXPECT_TRUE(Take().empty());
    for (const int route : {1, 2, 3, 5}) {
        audio.SetAudioRoute(route);
        microphone.RouteForRecording();
        EXPECT_EQ(audio.GetRoutingMode(), audio::kRouteMicrophone) << route;
        microphone.RestoreRoute();
        EXPECT_EQ(audio.GetRoutingMode(), route);
        (void)Take();
        microphone.RestoreRoute(); // the kept route is restored once
        EXPECT_TRUE(Take().empty()) << route;
    }
}

TEST_F(AudioTest, SetMicrophoneSwitchesPair186)
{
    audio.SetMicrophone(true);
    EXPECT_TRUE(audio.IsMicrophoneOn());
    EXPECT_EQ(Take(), PairOn(186, 187));
    audio.SetMicrophone(false);
    EXPECT_FALSE(audio.IsMicrophoneOn());
    EXPECT_EQ(Take(), PairOff(186, 187));
}

TEST_F(AudioTest, DspBlocksAreSplitAfter3000Bytes)
{
    const struct {
        size_t count;
        size_t secondBytes; // 0: one transaction only
    } cases[] = {{0, 0}, {2, 0}, {2999, 0}, {3000, 0}, {3001, 1}, {3354, 354}};
    for (const auto& c : cases) {
        std::vector<uint8_t> data(c.count);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 7 + 3);
        EXPECT_TRUE(audio.WriteDspBlock(0x70, 0x2000, data.size(), data.data())) << c.count;
        Events expected = {"speed 1", "lock 1000"};
        if (c.count < 3000) {
            expected.push_back(DspWrite(0x2000, data));
        } else {
            expected.push_back(
                DspWrite(0x2000, std::vector<uint8_t>(data.begin(), data.begin() + 3000)));
            // The second transaction: the address 500 on, then the rest (none for 3000 bytes).
            expected.push_back(
                DspWrite(0x21F4, std::vector<uint8_t>(data.begin() + 3000, data.end())));
            EXPECT_EQ(c.count - 3000, c.secondBytes);
        }
        expected.push_back("unlock");
        EXPECT_EQ(Take(), expected) << c.count << " bytes";
    }
}

TEST_F(AudioTest, DspTransactionsRetryThreeTimes)
{
    const std::string b_wrte = "log error Plimso Device-I2C | b_wrte 56 -1 fail";
    const std::vector<uint8_t> small = {0x00, 0x27};
    const std::vector<uint8_t> big(3001, 0xA5);
    const std::string smallWrite = DspWrite(0xE280, small);
    const std::string smallFail = "FAIL" + smallWrite.substr(5);
    const std::string bigFirst = DspWrite(0x2000, std::vector<uint8_t>(3000, 0xA5));
    const std::string bigFirstFail = "FAIL" + bigFirst.substr(5);
    const std::string bigSecond = DspWrite(0x21F4, {0xA5});
    const std::string bigSecondFail = "FAIL" + bigSecond.substr(5);
    const auto failedWith = [](const char* tag) {
        return std::string("log error ") + tag + " | Could not write to Address 0x70 (1117)";
    };
    const struct {
        const char* name;
        bool big;
        std::set<int> failing;
        bool result;
        Events writes; // between the lock and the unlock
    } cases[] = {
        {"three retries suffice",
         false,
         {0, 1, 2},
         true,
         {smallFail, b_wrte, "pause 10", smallFail, b_wrte, "pause 10", smallFail, b_wrte,
          "pause 10", smallWrite}},
        {"fourth failure gives up",
         false,
         {0, 1, 2, 3},
         false,
         {smallFail, b_wrte, "pause 10", smallFail, b_wrte, "pause 10", smallFail, b_wrte,
          "pause 10", smallFail, b_wrte, failedWith("WriteDspBlock a")}},
        {"first half fails",
         true,
         {0, 1, 2, 3},
         false,
         {bigFirstFail, b_wrte, "pause 10", bigFirstFail, b_wrte, "pause 10", bigFirstFail, b_wrte,
          "pause 10", bigFirstFail, b_wrte, failedWith("WriteDspBlock b")}},
        {"second half fails",
         true,
         {1, 2, 3, 4},
         false,
         {bigFirst, bigSecondFail, b_wrte, "pause 10", bigSecondFail, b_wrte, "pause 10",
          bigSecondFail, b_wrte, "pause 10", bigSecondFail, b_wrte, failedWith("WriteDspBlock c")}},
        {"each half has its own retries",
         true,
         {0, 1, 2, 4, 5, 6},
         true,
         {bigFirstFail,  b_wrte,        "pause 10", bigFirstFail,  b_wrte,
          "pause 10",    bigFirstFail,  b_wrte,     "pause 10",    bigFirst,
          bigSecondFail, b_wrte,        "pause 10", bigSecondFail, b_wrte,
          "pause 10",    bigSecondFail, b_wrte,     "pause 10",    bigSecond}},
    };
    for (const auto& c : cases) {
        bus.failingWrites = c.failing;
        bus.attempts = 0;
        const bool result = c.big ? audio.WriteDspBlock(0x70, 0x2000, big.size(), big.data())
                                  : audio.WriteDspBlock(0x70, 0xE280, small.size(), small.data());
        EXPECT_EQ(result, c.result) << c.name;
        const Events expected = Concat({{"speed 1", "lock 1000"}, c.writes, {"unlock"}});
        const Events got = Take();
        EXPECT_EQ(got, expected) << c.name << "\ngot:\n" << Join(got);
    }
}

TEST_F(AudioTest, BlockWriteWithoutTheBusLockWritesNothing)
{
    bus.lockFailures = 1;
    const uint8_t data[2] = {0x00, 0x27};
    EXPECT_FALSE(audio.WriteDspBlock(0x70, 0xE280, 2, data));
    EXPECT_EQ(Take(),
              (Events{"speed 1", "lock-failed 1000", "log error Plimso Device-I2C | lock failed"}));
}

TEST_F(AudioTest, AmplifierSequencesAllowThreeFailuresInAll)
{
    const auto record = [](int r, bool ok) {
        static const char* kRecords[6] = {"05 30 30 30 0C 00", "05 21 50 03 00 00",
                                          "05 22 00 00 01 00", "05 23 48 00 00 00",
                                          "05 24 03 00 00 05", "05 25 00 02 02 00"};
        return std::string(ok ? "write" : "FAIL") + " 30 -1: " + kRecords[r];
    };
    const std::string b_wrte = "log error Plimso Device-I2C | b_wrte 48 -1 fail";
    const auto failed = [](int r) {
        return "log error Write to Ampl just failed | " + std::to_string(r);
    };
    const struct {
        const char* name;
        std::set<int> failing;
        bool result;
        Events writes;
    } cases[] = {
        {"no failure",
         {},
         true,
         {record(0, true), record(1, true), record(2, true), record(3, true), record(4, true),
          record(5, true), "unlock", "pause 10"}},
        {"three failures on one record",
         {0, 1, 2},
         true,
         {record(0, false), b_wrte,          failed(0),       "pause 10",       record(0, false),
          b_wrte,           failed(0),       "pause 10",      record(0, false), b_wrte,
          failed(0),        "pause 10",      record(0, true), record(1, true),  record(2, true),
          record(3, true),  record(4, true), record(5, true), "unlock",         "pause 10"}},
        {"the fourth failure on a later record gives up",
         {0, 2, 4, 6},
         false,
         {record(0, false), b_wrte, failed(0), "pause 10", record(0, true), record(1, false),
          b_wrte, failed(1), "pause 10", record(1, true), record(2, false), b_wrte, failed(2),
          "pause 10", record(2, true), record(3, false), b_wrte, failed(3), "unlock"}},
    };
    for (const auto& c : cases) {
        bus.failingWrites = c.failing;
        bus.attempts = 0;
        EXPECT_EQ(audio.WriteSpeakerAmp(true), c.result) << c.name;
        const Events got = Take();
        EXPECT_EQ(got, Concat({{"lock 1000"}, c.writes})) << c.name << "\ngot:\n" << Join(got);
    }
}

TEST_F(AudioTest, HeadphoneSequenceAndItsFailures)
{
    audio.SetHeadphoneAmp(false); // H = 0x8C
    Take();
    EXPECT_TRUE(audio.WriteHeadphoneAmp(true));
    EXPECT_EQ(Take(),
              (Events{"lock 1000", "write 10 2: 8C", "write 10 3: 01", "write 10 4: 00",
                      "write 10 5: FD", "write 10 6: 00", "write 10 7: 44", "write 10 8: 80",
                      "write 10 9: 02", "write 10 10: 0B", "unlock", "pause 10"}));

    // Register 3 (index 1) fails twice, register 5 (index 3) twice more: the fourth failure.
    bus.failingWrites = {1, 2, 5, 6};
    bus.attempts = 0;
    EXPECT_FALSE(audio.WriteHeadphoneAmp(true));
    const std::string b3 = "log error Plimso Device-I2C | b_wrte 16 3 fail";
    const std::string b5 = "log error Plimso Device-I2C | b_wrte 16 5 fail";
    const std::string f1 = "log error Write to HP Ampl just failed | 1";
    const std::string f3 = "log error Write to HP Ampl just failed | 3";
    EXPECT_EQ(Take(), (Events{"lock 1000",
                              "write 10 2: 8C",
                              "FAIL 10 3: 01",
                              b3,
                              f1,
                              "pause 10",
                              "FAIL 10 3: 01",
                              b3,
                              f1,
                              "pause 10",
                              "write 10 3: 01",
                              "write 10 4: 00",
                              "FAIL 10 5: FD",
                              b5,
                              f3,
                              "pause 10",
                              "FAIL 10 5: FD",
                              b5,
                              f3,
                              "unlock"}));

    bus.lockFailures = 1;
    EXPECT_FALSE(audio.WriteHeadphoneAmp(false));
    EXPECT_EQ(Take(), (Events{"lock-failed 1000", "log error Plimso Device-I2C | lock failed"}));
}

TEST_F(AudioTest, SpeakerSwitches)
{
    audio.SetSpeakerAmp(true);
    EXPECT_EQ(audio.SpeakerEnable(), 0x55);
    audio.SetSpeakerAmp(false);
    EXPECT_EQ(audio.SpeakerEnable(), 0x00);
    audio.ToggleSpeakerAmp();
    EXPECT_EQ(audio.SpeakerEnable(), 0x55);
    audio.SetSpeakerChannels(0x0010); // one channel on counts as on
    EXPECT_EQ(audio.SpeakerEnable(), 0x04);
    audio.ToggleSpeakerAmp();
    EXPECT_EQ(audio.SpeakerEnable(), 0x00);
    EXPECT_EQ(Take(),
              Concat({SpeakerRecord2(0, 0x55), SpeakerRecord2(0, 0x00), SpeakerRecord2(0, 0x55),
                      SpeakerRecord2(0, 0x04), SpeakerRecord2(0, 0x00)}));
}

TEST_F(AudioTest, SetSpeakerChannels)
{
    const struct {
        uint32_t mask;
        uint8_t e;
    } cases[] = {{0x1111, 0x55}, {0x0001, 0x01}, {0x0010, 0x04},
                 {0x0100, 0x10}, {0x1000, 0x40}, {0x0011, 0x40}, // unknown: E unchanged
                 {0x0000, 0x40}, {0x1110, 0x40}};
    for (const auto& c : cases) {
        audio.SetSpeakerChannels(c.mask);
        EXPECT_EQ(audio.SpeakerEnable(), c.e) << std::hex << c.mask;
        EXPECT_EQ(Take(), SpeakerRecord2(0, c.e)) << std::hex << c.mask;
    }
}

TEST_F(AudioTest, HeadphoneSwitches)
{
    const struct {
        uint8_t gain;
        uint8_t before;
        uint8_t toggled;
    } cases[] = {{0x0C, 0x0C, 0x8C}, {0x0C, 0x8C, 0x0C}, {0x05, 0x05, 0x85}, {0x05, 0x85, 0x05}};
    for (const auto& c : cases) {
        audio.headphoneGain = c.gain;
        audio.SetHeadphoneAmp((c.before & audio::kHeadphoneMute) == 0);
        ASSERT_EQ(audio.HeadphoneLevel(), c.before);
        Take();
        audio.ToggleHeadphoneAmp();
        EXPECT_EQ(audio.HeadphoneLevel(), c.toggled) << int(c.before);
        audio.ToggleHeadphoneAmp();
        EXPECT_EQ(audio.HeadphoneLevel(), c.before) << "twice from " << int(c.before);
        EXPECT_EQ(Take(), Concat({HeadphoneRegister2(c.toggled), HeadphoneRegister2(c.before)}));
    }
    audio.headphoneGain = 0x0C;
    audio.SetHeadphoneAmp(false);
    EXPECT_EQ(audio.HeadphoneLevel(), 0x8C);
    audio.SetHeadphoneAmp(true);
    EXPECT_EQ(audio.HeadphoneLevel(), 0x0C);
    EXPECT_EQ(Take(), Concat({HeadphoneRegister2(0x8C), HeadphoneRegister2(0x0C)}));
}

TEST_F(AudioTest, Pins)
{
    audio.SetPin202(false);
    audio.SetPin10(true);
    EXPECT_EQ(Take(), Concat({GpioOut(202, 0), GpioOut(10, 1)}));
}

// The DSP's load sequence, step by step.
Events DspLoad()
{
    const std::vector<uint8_t> program(audio::kDspProgramImage,
                                       audio::kDspProgramImage + audio::kDspProgramBytes);
    const std::vector<uint8_t> parameters(audio::kDspParameterImage,
                                          audio::kDspParameterImage + audio::kDspParameterBytes);
    std::vector<uint8_t> step10(24, 0x00);
    step10[17] = 0x01;
    step10[23] = 0x01;
    std::vector<uint8_t> step13;
    for (int i = 0; i < 24; ++i)
        step13.insert(step13.end(), {0x01, 0x3F});
    std::vector<uint8_t> step15 = {0xAA, 0xAA, 0xEE, 0x6A};
    step15.resize(4 + 31, 0x00);
    step15.push_back(0x0E);
    step15.resize(step15.size() + 12, 0x00);
    for (uint8_t b : {0x1F, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                      0x00, 0x01, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x1C, 0x00, 0x05})
        step15.push_back(b);
    step15.resize(step15.size() + 16, 0x00);
    EXPECT_EQ(step15.size(), 84u);
    return Concat({
        Block(0xE220, {0x00, 0x1C}),
        Block(0xE228, {0x00, 0x00}),
        Block(0x2000, program),
        Block(0xE000, {0x00, 0x00, 0x04, 0x00, 0x08, 0x00, 0x14, 0x00, 0x14, 0x00, 0x14, 0x00, 0x18,
                       0x00, 0x1C, 0x00, 0x20, 0x00}),
        Block(0xE040, {0x14, 0x00, 0x14, 0x00, 0x14, 0x00, 0x18, 0x00, 0xA4, 0x00, 0x14, 0x00, 0x14,
                       0x00, 0x1C, 0x00, 0x20, 0x00}),
        Block(0xE049, {0x00, 0x00}),
        Block(0xE080, {0x00, 0x06, 0x00, 0x11, 0x00, 0x3F, 0x00, 0x3F, 0x00, 0x3F, 0x00, 0x3F, 0x00,
                       0x3F, 0x00, 0x3F}),
        Block(0xE088, {0x00, 0x10, 0x00, 0x02, 0x00, 0x3F, 0x00, 0x3F, 0x00, 0x3F, 0x00, 0x3F, 0x00,
                       0x3F, 0x00, 0x3F}),
        Block(0xE090, {0x00, 0x10, 0x00, 0x3F, 0x00, 0x12, 0x00, 0x21, 0x00, 0x3F, 0x00, 0x3F,
                       0x00, 0x16, 0x00, 0x3F, 0x00, 0x3F, 0x00, 0x3F, 0x00, 0x3F, 0x00, 0x3F}),
        Block(0xE0C0, step10),
        Block(0xE101, {0x00, 0x0C}),
        Block(0xE141, {0x00, 0x0F}),
        Block(0xE180, step13),
        Block(0xE1C0, std::vector<uint8_t>(64, 0x80)),
        Block(0xE200, step15),
        Block(0xE240, {0x00, 0x02, 0x00, 0x00}),
        Block(0xE247, std::vector<uint8_t>(12, 0x00)),
        Block(0xE280, {0x00, 0x27}),
        Block(0x0000, parameters),
        Block(0xE21F, {0x20, 0x00}),
        Block(0x6000, {}),
        Block(0xE220, {0x00, 0x00}),
        Block(0xE228, {0x00, 0x01}),
        Block(0xE221, {0x00, 0x00}),
        Block(0xE221, {0x00, 0x05}),
    });
}

TEST_F(AudioTest, DspImagesBeginWithTheirFixedBytes)
{
    const uint8_t program[12] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 0x06, 0x03, 0x80, 0x00, 0x00, 0x00};
    const uint8_t parameters[8] = {0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(audio::kDspProgramImage, audio::kDspProgramImage + 12),
              std::vector<uint8_t>(program, program + 12));
    EXPECT_EQ(std::vector<uint8_t>(audio::kDspParameterImage, audio::kDspParameterImage + 8),
              std::vector<uint8_t>(parameters, parameters + 8));
}

TEST_F(AudioTest, InitDspLoadsEveryStepInOrder)
{
    audio.InitDsp();
    const Events got = Take();
    EXPECT_EQ(got, DspLoad()) << Join(got);
}

TEST_F(AudioTest, InitDspGoesOnAfterAFailedStep)
{
    bus.failingWrites = {0, 1, 2, 3}; // step 1, all four tries
    audio.InitDsp();
    const Events got = Take();
    const std::string fail = "FAIL 38 -1: E2 20 00 1C";
    const std::string b_wrte = "log error Plimso Device-I2C | b_wrte 56 -1 fail";
    Events expected = {
        "speed 1",  "lock 1000",
        fail,       b_wrte,
        "pause 10", fail,
        b_wrte,     "pause 10",
        fail,       b_wrte,
        "pause 10", fail,
        b_wrte,     "log error WriteDspBlock a | Could not write to Address 0x70 (1117)",
        "unlock"};
    const Events load = DspLoad();
    expected.insert(expected.end(), load.begin() + 4, load.end()); // steps 2 to 25
    EXPECT_EQ(got, expected) << Join(got);
}

Events Codec()
{
    return {"codec 02=0000",
            "codec 1A=0404",
            "codec 20=0000",
            "codec 1C=5959",
            "codec 10=FF1F",
            "codec 16=8020",
            "codec 18=6808",
            "codec 0C=C01F",
            "codec 0A=FFF0",
            "codec 14=FF80",
            "codec 12=FFF0",
            "codec 04=0707",
            "log verbose InitAC97 | Configured correctly"};
}

TEST_F(AudioTest, InitAC97WritesTwelveCodecRegisters)
{
    audio.InitAC97();
    EXPECT_EQ(Take(), Codec());
}

TEST_F(AudioTest, InitAudioProgramsTheWholeChainInOrder)
{
    audio.InitAudio();
    const Events filter = Words({{203, 0x007BEB74},
                                 {204, 0xFF082918},
                                 {205, 0x007BEB74},
                                 {206, 0x00F7B59A},
                                 {207, 0xFF8807C9},
                                 {215, 0x00358660},
                                 {216, 0x006B0CC1},
                                 {217, 0x00358660},
                                 {218, 0xFFC4BE72},
                                 {219, 0xFFE5280C}});
    const Events speakerFull = {"lock 1000",
                                "write 30 -1: 05 30 30 30 0C 00",
                                "write 30 -1: 05 21 50 03 00 00",
                                "write 30 -1: 05 22 00 00 01 00",
                                "write 30 -1: 05 23 48 00 00 00",
                                "write 30 -1: 05 24 03 00 00 05",
                                "write 30 -1: 05 25 00 02 02 00",
                                "unlock",
                                "pause 10"};
    const Events headphoneFull = {"lock 1000",       "write 10 2: 8C", "write 10 3: 01",
                                  "write 10 4: 00",  "write 10 5: FD", "write 10 6: 00",
                                  "write 10 7: 44",  "write 10 8: 80", "write 10 9: 02",
                                  "write 10 10: 0B", "unlock",         "pause 10"};
    const Events route1 = Concat({{"fn 213 -1 out", "dir 213 out"},
                                  PairsOff(),
                                  Words8(),
                                  Words141(),
                                  {"level 213 1"},
                                  Control(0x27),
                                  SelectFirst(188),
                                  PairOn(70, 71),
                                  PairOn(222, 223),
                                  Words197(),
                                  PairOn(70, 71),
                                  PairOn(208, 209)});
    const Events expected = Concat({
        GpioOut(155, 0),
        GpioOut(109, 0),
        GpioIn(108),
        GpioIn(152), // step 1
        GpioOut(202, 1),
        GpioOut(10, 0), // step 2
        GpioOut(155, 1),
        {"pause 250"}, // step 3
        DspLoad(),
        Codec(),
        {"pause 5"}, // step 4
        filter,
        {"pause 5"}, // step 5
        GpioOut(109, 1),
        {"pause 250"},
        speakerFull, // step 6
        headphoneFull,
        {"pause 5"}, // step 7
        route1,
        {"pause 5"},                // step 8
        GpioOut(10, 1),             // step 9
        SpeakerRecord2(0x00, 0x55), // step 10
        HeadphoneRegister2(0x0C),   // step 11
        {"volume E665E665"},
        SpeakerRecord2(0x30, 0x55), // step 12
    });
    const Events got = Take();
    EXPECT_EQ(got, expected) << Join(got);
    EXPECT_EQ(audio.volume, 50);
}

TEST_F(AudioTest, InitAudioKeepsOnlyRoutes3And5)
{
    const struct {
        int before;
        int after;
    } cases[] = {{1, 1}, {2, 1}, {3, 3}, {4, 1}, {5, 5}, {7, 1}};
    for (const auto& c : cases) {
        audio.routingMode = c.before;
        audio.InitAudio();
        EXPECT_EQ(audio.GetRoutingMode(), c.after) << "mode " << c.before;
        Take();
    }
}

TEST_F(AudioTest, AudioPowerDownSilencesTheChain)
{
    audio.SetSpeakerAmp(true);
    audio.SetVolume(65); // V = 0x34
    audio.SetHeadphoneAmp(true);
    ASSERT_EQ(audio.SpeakerEnable(), 0x55);
    ASSERT_EQ(audio.SpeakerLoudness(), 0x34);
    ASSERT_EQ(audio.HeadphoneLevel(), 0x0C);
    Take();
    audio.AudioPowerDown();
    const Events got = Take();
    EXPECT_EQ(got,
              Concat({SpeakerRecord2(0x34, 0x00), HeadphoneRegister2(0x8C), PairsOff(), Words8()}))
        << Join(got);
}

TEST_F(AudioTest, ClockInit)
{
    CClock clock(bus);
    EXPECT_TRUE(clock.Init());
    EXPECT_EQ(Take(), (Events{"lock 1000", "write 68 14: 00", "unlock"}));

    bus.failingWrites = {1};
    EXPECT_FALSE(clock.Init());
    EXPECT_EQ(
        Take(),
        (Events{"lock 1000", "FAIL 68 14: 00", "log error Plimso Device-I2C | b_wrte 104 14 fail",
                "log entry CClock Init | Write failed to Control reg (on addr 0x0E)", "unlock"}));

    bus.lockFailures = 1;
    EXPECT_FALSE(clock.Init());
    EXPECT_EQ(Take(), (Events{"lock-failed 1000", "log error Plimso Device-I2C | lock failed"}));
}

} // namespace
