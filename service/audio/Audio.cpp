#include "service/audio/Audio.h"
#include <cstddef>
#include "service/audio/DspImages.h"

#include "common/Format.h"

#include <string>
#include <vector>

namespace audio {

namespace {

const char kI2cTag[] = "Plimso Device-I2C";

void GpioOutput(AudioBus& bus, int pin, int level)
{
    bus.SetPinFunction(pin, -1, true);
    bus.SetPinDirection(pin, true);
    bus.SetPinLevel(pin, level);
}

void GpioInput(AudioBus& bus, int pin)
{
    bus.SetPinFunction(pin, -1, false);
    bus.SetPinDirection(pin, false);
}

// An amplifier write sequence may fail three times in all; the fourth failure ends it.
const int kAmpFailuresAllowed = 3;
const uint32_t kRetryPauseMs = 10;

// A DSP transaction is tried once and then up to three times more.
const int kDspRetries = 3;
// Longer blocks go in two transactions; the second starts at the memory address after the first
// 3000 bytes (the program memory holds 6 bytes per address).
const size_t kDspSplitBytes = 3000;
const uint16_t kDspSplitAddressStep = 500;

const uint16_t kDspControlAddress = 0xE280;

// The lowest volume of each loudness step and its byte; below 5 the amplifier is silent.
struct LoudnessStep {
    int from;
    uint8_t byte;
};

const LoudnessStep kLoudnessSteps[] = {{95, 0x3A}, {85, 0x38}, {75, 0x36}, {65, 0x34}, {55, 0x32},
                                       {45, 0x30}, {35, 0x2D}, {25, 0x2A}, {15, 0x27}, {5, 0x24}};

} // namespace

bool LockI2c(AudioBus& bus, uint32_t timeoutMs)
{
    if (bus.LockBus(timeoutMs))
        return true;
    bus.Log(LogKind::Error, kI2cTag, "lock failed");
    return false;
}

void UnlockI2c(AudioBus& bus)
{
    bus.UnlockBus();
}

void SetI2cSpeed(AudioBus& bus, int mode)
{
    bus.SetBusSpeed(mode);
}

bool WriteI2c(AudioBus& bus, uint8_t address, const uint8_t* data, int reg, size_t count)
{
    if (bus.WriteBus(address, reg, data, count))
        return true;
    char text[48];
    (void)FormatText(text, sizeof text, "b_wrte %d %d fail", address, reg);
    bus.Log(LogKind::Error, kI2cTag, text);
    return false;
}

uint8_t LoudnessByte(int volume)
{
    for (size_t i = 0; i < V2_COUNT_OF(kLoudnessSteps); ++i)
        if (volume >= kLoudnessSteps[i].from)
            return kLoudnessSteps[i].byte;
    return 0x00;
}

} // namespace audio

using namespace audio;

namespace {

// The DSP's load sequence: memory address and bytes of each step, in order. Steps 3 and 19
// carry the program and parameter images. The two-byte values are named by their bytes, the
// longer blocks by their memory address.
const uint8_t kDsp0000[] = {0x00, 0x00};
const uint8_t kDsp0001[] = {0x00, 0x01};
const uint8_t kDsp0005[] = {0x00, 0x05};
const uint8_t kDsp000C[] = {0x00, 0x0C};
const uint8_t kDsp000F[] = {0x00, 0x0F};
const uint8_t kDsp001C[] = {0x00, 0x1C};
const uint8_t kDsp0027[] = {0x00, 0x27};
const uint8_t kDsp2000[] = {0x20, 0x00};
const uint8_t kDspE000[] = {0x00, 0x00, 0x04, 0x00, 0x08, 0x00, 0x14, 0x00, 0x14,
                            0x00, 0x14, 0x00, 0x18, 0x00, 0x1C, 0x00, 0x20, 0x00};
const uint8_t kDspE040[] = {0x14, 0x00, 0x14, 0x00, 0x14, 0x00, 0x18, 0x00, 0xA4,
                            0x00, 0x14, 0x00, 0x14, 0x00, 0x1C, 0x00, 0x20, 0x00};
const uint8_t kDspE080[] = {0x00, 0x06, 0x00, 0x11, 0x00, 0x3F, 0x00, 0x3F,
                            0x00, 0x3F, 0x00, 0x3F, 0x00, 0x3F, 0x00, 0x3F};
const uint8_t kDspE088[] = {0x00, 0x10, 0x00, 0x02, 0x00, 0x3F, 0x00, 0x3F,
                            0x00, 0x3F, 0x00, 0x3F, 0x00, 0x3F, 0x00, 0x3F};
const uint8_t kDspE090[] = {0x00, 0x10, 0x00, 0x3F, 0x00, 0x12, 0x00, 0x21, 0x00, 0x3F, 0x00, 0x3F,
                            0x00, 0x16, 0x00, 0x3F, 0x00, 0x3F, 0x00, 0x3F, 0x00, 0x3F, 0x00, 0x3F};
// Bytes 17 and 23 set.
const uint8_t kDspE0C0[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
// 01 3F, 24 times.
const uint8_t kDspE180[] = {0x01, 0x3F, 0x01, 0x3F, 0x01, 0x3F, 0x01, 0x3F, 0x01, 0x3F, 0x01, 0x3F,
                            0x01, 0x3F, 0x01, 0x3F, 0x01, 0x3F, 0x01, 0x3F, 0x01, 0x3F, 0x01, 0x3F,
                            0x01, 0x3F, 0x01, 0x3F, 0x01, 0x3F, 0x01, 0x3F, 0x01, 0x3F, 0x01, 0x3F,
                            0x01, 0x3F, 0x01, 0x3F, 0x01, 0x3F, 0x01, 0x3F, 0x01, 0x3F, 0x01, 0x3F};
// 80, 64 times.
const uint8_t kDspE1C0[] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
// AA AA EE 6A, 31 zeros, 0E, 12 zeros, the 20 bytes from 1F, 16 zeros.
const uint8_t kDspE200[] = {
    0xAA, 0xAA, 0xEE, 0x6A,                                                             //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00,                                                                   //
    0x0E,                                                                               //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,             //
    0x1F, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,                         //
    0x00, 0x01, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x1C, 0x00, 0x05,                         //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00};
const uint8_t kDspE240[] = {0x00, 0x02, 0x00, 0x00};
const uint8_t kDspE247[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

struct DspStep {
    uint16_t address;
    const uint8_t* bytes;
    size_t count;
};

const DspStep kDspLoadSequence[] = {
    {0xE220, kDsp001C, sizeof kDsp001C},
    {0xE228, kDsp0000, sizeof kDsp0000},
    {0x2000, kDspProgramImage, kDspProgramBytes},
    {0xE000, kDspE000, sizeof kDspE000},
    {0xE040, kDspE040, sizeof kDspE040},
    {0xE049, kDsp0000, sizeof kDsp0000},
    {0xE080, kDspE080, sizeof kDspE080},
    {0xE088, kDspE088, sizeof kDspE088},
    {0xE090, kDspE090, sizeof kDspE090},
    {0xE0C0, kDspE0C0, sizeof kDspE0C0},
    {0xE101, kDsp000C, sizeof kDsp000C},
    {0xE141, kDsp000F, sizeof kDsp000F},
    {0xE180, kDspE180, sizeof kDspE180},
    {0xE1C0, kDspE1C0, sizeof kDspE1C0},
    {0xE200, kDspE200, sizeof kDspE200},
    {0xE240, kDspE240, sizeof kDspE240},
    {0xE247, kDspE247, sizeof kDspE247},
    {0xE280, kDsp0027, sizeof kDsp0027},
    {0x0000, kDspParameterImage, kDspParameterBytes},
    {0xE21F, kDsp2000, sizeof kDsp2000},
    {0x6000, NULL, 0},
    {0xE220, kDsp0000, sizeof kDsp0000},
    {0xE228, kDsp0001, sizeof kDsp0001},
    {0xE221, kDsp0000, sizeof kDsp0000},
    {0xE221, kDsp0005, sizeof kDsp0005},
};

struct CodecWrite {
    uint32_t reg;
    uint32_t value;
};

const CodecWrite kCodecSetup[] = {
    {0x02, 0x0000}, {0x1A, 0x0404}, {0x20, 0x0000}, {0x1C, 0x5959}, {0x10, 0xFF1F}, {0x16, 0x8020},
    {0x18, 0x6808}, {0x0C, 0xC01F}, {0x0A, 0xFFF0}, {0x14, 0xFF80}, {0x12, 0xFFF0}, {0x04, 0x0707},
};

struct DspParameterWord {
    int parameter;
    uint32_t word;
};

const DspParameterWord kWords8[] = {{11, 0x000000FF}, {12, 0x000AAAAB}, {13, 0x00000000},
                                    {8, 0x000000FF},  {9, 0x000AAAAB},  {10, 0x00000000}};

const DspParameterWord kFilterWords[] = {
    {203, 0x007BEB74}, {204, 0xFF082918}, {205, 0x007BEB74}, {206, 0x00F7B59A}, {207, 0xFF8807C9},
    {215, 0x00358660}, {216, 0x006B0CC1}, {217, 0x00358660}, {218, 0xFFC4BE72}, {219, 0xFFE5280C}};

// One DSP write transaction: the 2-byte big-endian memory address, then the data.
bool DspTransaction(AudioBus& bus, uint8_t address8, uint16_t memoryAddress, const uint8_t* data,
                    size_t count, const char* failureTag)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(count + 2);
    bytes.push_back(static_cast<uint8_t>(memoryAddress >> 8));
    bytes.push_back(static_cast<uint8_t>(memoryAddress & 0xFF));
    bytes.insert(bytes.end(), data, data + count);
    for (int attempt = 0;; ++attempt) {
        if (WriteI2c(bus, address8 / 2, &bytes[0], -1, bytes.size()))
            return true;
        if (attempt == kDspRetries)
            break;
        bus.Pause(kRetryPauseMs);
    }
    char text[64];
    (void)FormatText(text, sizeof text, "Could not write to Address 0x%02x (%d)", address8,
                     static_cast<int>(bus.LastBusError()));
    bus.Log(LogKind::Error, failureTag, text);
    return false;
}

// One amplifier write, retried 10 ms apart; the failures count against a budget shared by the
// whole sequence, and each one is logged with the record's number.
bool WriteAmpRecord(AudioBus& bus, uint8_t address, const uint8_t* data, int reg, size_t count,
                    const char* failureTag, int record, int& failures)
{
    while (!WriteI2c(bus, address, data, reg, count)) {
        bus.Log(LogKind::Error, failureTag, DecimalText(record));
        if (++failures > kAmpFailuresAllowed)
            return false;
        bus.Pause(kRetryPauseMs);
    }
    return true;
}

} // namespace

bool CAudio::WriteSpeakerAmp(bool full)
{
    if (!LockI2c(bus_, kBusLockTimeoutMs))
        return false;
    uint8_t records[6][6] = {
        {0x05, 0x30, 0x30, 0x30, 0x0C, 0x00},
        {0x05, 0x21, 0x50, 0x03, 0x00, 0x00},
        {0x05, 0x22, 0x00, speakerLoudness_, 0x01, speakerEnable_},
        {0x05, 0x23, 0x48, 0x00, 0x00, 0x00},
        {0x05, 0x24, 0x03, 0x00, 0x00, 0x05},
        {0x05, 0x25, 0x00, 0x02, 0x02, 0x00},
    };
    int failures = 0;
    for (int record = full ? 0 : 2; record <= (full ? 5 : 2); ++record) {
        if (!WriteAmpRecord(bus_, kSpeakerAmpAddress, records[record], -1, 6,
                            "Write to Ampl just failed", record, failures)) {
            UnlockI2c(bus_);
            return false;
        }
    }
    UnlockI2c(bus_);
    bus_.Pause(kRetryPauseMs);
    return true;
}

bool CAudio::WriteHeadphoneAmp(bool full)
{
    if (!LockI2c(bus_, kBusLockTimeoutMs))
        return false;
    // Registers 2 to 10.
    const uint8_t values[9] = {headphoneLevel_, 0x01, 0x00, 0xFD, 0x00, 0x44, 0x80, 0x02, 0x0B};
    int failures = 0;
    for (int index = 0; index < (full ? 9 : 1); ++index) {
        if (!WriteAmpRecord(bus_, kHeadphoneAmpAddress, &values[index], index + 2, 1,
                            "Write to HP Ampl just failed", index, failures)) {
            UnlockI2c(bus_);
            return false;
        }
    }
    UnlockI2c(bus_);
    bus_.Pause(kRetryPauseMs);
    return true;
}

bool CAudio::WriteDspBlock(uint8_t address8, uint16_t memoryAddress, size_t count,
                           const uint8_t* data)
{
    SetI2cSpeed(bus_, 1);
    if (!LockI2c(bus_, kBusLockTimeoutMs))
        return false;
    bool written;
    if (count < kDspSplitBytes) {
        written = DspTransaction(bus_, address8, memoryAddress, data, count, "WriteDspBlock a");
    } else {
        written = DspTransaction(bus_, address8, memoryAddress, data, kDspSplitBytes,
                                 "WriteDspBlock b") &&
                  DspTransaction(bus_, address8,
                                 static_cast<uint16_t>(memoryAddress + kDspSplitAddressStep),
                                 data + kDspSplitBytes, count - kDspSplitBytes, "WriteDspBlock c");
    }
    UnlockI2c(bus_);
    return written;
}

void CAudio::InitDsp()
{
    // A step that fails is logged by the block write; the DSP gets the rest regardless.
    for (size_t i = 0; i < V2_COUNT_OF(kDspLoadSequence); ++i) {
        const DspStep& step = kDspLoadSequence[i];
        WriteDspBlock(kDspAddress8, step.address, step.count, step.bytes);
    }
}

void CAudio::InitAC97()
{
    for (size_t i = 0; i < V2_COUNT_OF(kCodecSetup); ++i)
        bus_.WriteCodec(kCodecSetup[i].reg, kCodecSetup[i].value);
    bus_.Log(LogKind::Verbose, "InitAC97", "Configured correctly");
}

void CAudio::WriteDspWord(int parameter, uint32_t word)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                              static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
    WriteDspBlock(kDspAddress8, static_cast<uint16_t>(parameter), 4, bytes);
}

void CAudio::SetDspPair(int a, int b, bool on)
{
    WriteDspWord(a, on ? kDspOne : kDspZero);
    WriteDspWord(b, on ? kDspOne : kDspZero);
}

void CAudio::SetDspSelect5(int first, bool variantFirst)
{
    for (int i = 0; i < 5; ++i) {
        const bool selected = variantFirst ? i == 0 : i == 4;
        WriteDspWord(first + i, selected ? kDspOne : kDspZero);
    }
}

void CAudio::SetDspWords193()
{
    const uint32_t words[4] = {kDspZero, kDspOne, kDspZero, kDspZero};
    for (int i = 0; i < 4; ++i)
        WriteDspWord(193 + i, words[i]);
}

void CAudio::SetDspWords197()
{
    const uint32_t words[4] = {kDspOne, kDspZero, kDspZero, kDspZero};
    for (int i = 0; i < 4; ++i)
        WriteDspWord(197 + i, words[i]);
}

void CAudio::SetDspWords8()
{
    for (size_t i = 0; i < V2_COUNT_OF(kWords8); ++i)
        WriteDspWord(kWords8[i].parameter, kWords8[i].word);
}

void CAudio::SetDspWords141()
{
    for (int parameter = 174; parameter >= 141; --parameter)
        WriteDspWord(parameter, kDspOne);
}

void CAudio::SetDspFilter()
{
    for (size_t i = 0; i < V2_COUNT_OF(kFilterWords); ++i)
        WriteDspWord(kFilterWords[i].parameter, kFilterWords[i].word);
}

void CAudio::SetDspControl(uint8_t value)
{
    const uint8_t bytes[2] = {0x00, value};
    WriteDspBlock(kDspAddress8, kDspControlAddress, 2, bytes);
}

void CAudio::AllPathsOff()
{
    SetDspPair(221, 220, false);
    SetDspPair(224, 225, false);
    SetDspPair(222, 223, false);
    SetDspPair(186, 187, false);
    SetDspPair(16, 17, false);
    SetDspPair(70, 71, false);
    SetDspPair(208, 209, false);
}

void CAudio::InitAudio()
{
    GpioOutput(bus_, 155, 0);
    GpioOutput(bus_, 109, 0);
    GpioInput(bus_, 108);
    GpioInput(bus_, 152);
    GpioOutput(bus_, 202, 1);
    GpioOutput(bus_, 10, 0);
    GpioOutput(bus_, 155, 1);
    bus_.Pause(250);

    InitDsp();
    InitAC97();
    bus_.Pause(5);
    SetDspFilter();
    bus_.Pause(5);

    // The speaker amplifier is powered, then programmed with its channels off.
    GpioOutput(bus_, 109, 1);
    bus_.Pause(250);
    speakerEnable_ = 0;
    WriteSpeakerAmp(true);
    headphoneLevel_ = headphoneGain | kHeadphoneMute;
    WriteHeadphoneAmp(true);
    bus_.Pause(5);

    // Modes 3 and 5 are kept across a re-initialisation; every other mode starts again at 1.
    SetAudioRoute(routingMode == 3 || routingMode == 5 ? routingMode : 1);
    bus_.Pause(5);

    GpioOutput(bus_, 10, 1);
    speakerEnable_ = kSpeakerAllChannels;
    WriteSpeakerAmp(false);
    headphoneLevel_ = headphoneGain;
    WriteHeadphoneAmp(false);
    SetVolume(volume);
}

namespace {

// One step of a routing mode: a DSP path pair switched on, a five-way selector set, or one of
// the fixed word groups.
struct RouteStep {
    enum Kind {
        End,              // the unused rest of a mode's list
        Pair,             // SetDspPair(a, b, on)
        PairIfMicrophone, // the same while the microphone is on
        SelectFirst,      // SetDspSelect5(a) on its first variant
        SelectLast,       //   on its last
        Words193,
        Words197
    } kind;
    int a;
    int b;
};

struct RouteMode {
    int mode;
    bool keepsMicrophone; // every other mode switches the microphone flag off
    int pin213;
    uint8_t control; // SetDspControl
    RouteStep steps[8];
};

// The routing modes: order of the steps as the DSP program expects them.
const RouteMode kRouteModes[] = {
    {kRouteNormal,
     false,
     1,
     0x27,
     {{RouteStep::SelectFirst, 188, 0},
      {RouteStep::Pair, 70, 71},
      {RouteStep::Pair, 222, 223},
      {RouteStep::Words197, 0, 0},
      {RouteStep::Pair, 70, 71},
      {RouteStep::Pair, 208, 209}}},
    {kRouteToModule,
     true,
     0,
     0x2F,
     {{RouteStep::SelectLast, 188, 0},
      {RouteStep::SelectLast, 210, 0},
      {RouteStep::Pair, 70, 71},
      {RouteStep::PairIfMicrophone, 186, 187},
      {RouteStep::Pair, 16, 17},
      {RouteStep::Pair, 222, 223},
      {RouteStep::Pair, 224, 225}}},
    {kRouteModuleLink,
     false,
     0,
     0x2F,
     {{RouteStep::SelectFirst, 210, 0}, {RouteStep::Pair, 70, 71}, {RouteStep::Pair, 224, 225}}},
    {kRouteMicrophone,
     false,
     1,
     0x27,
     {{RouteStep::Words193, 0, 0}, {RouteStep::Pair, 186, 187}, {RouteStep::Pair, 221, 220}}},
    {kRouteNormalAndMicrophone,
     false,
     1,
     0x27,
     {{RouteStep::SelectFirst, 188, 0},
      {RouteStep::Pair, 70, 71},
      {RouteStep::Pair, 222, 223},
      {RouteStep::Words193, 0, 0},
      {RouteStep::Pair, 186, 187},
      {RouteStep::Pair, 221, 220}}},
};

} // namespace

void CAudio::SetAudioRoute(int mode)
{
    routingMode = mode;
    bus_.SetPinFunction(213, -1, true);
    bus_.SetPinDirection(213, true);
    AllPathsOff();
    SetDspWords8();
    SetDspWords141();

    const RouteMode* route = NULL;
    for (size_t i = 0; i < V2_COUNT_OF(kRouteModes); ++i)
        if (kRouteModes[i].mode == mode)
            route = &kRouteModes[i];
    if (route == NULL)
        return; // an unknown mode leaves every path off
    if (!route->keepsMicrophone)
        microphoneOn = false;
    bus_.SetPinLevel(213, route->pin213);
    SetDspControl(route->control);
    for (size_t i = 0; i < V2_COUNT_OF(route->steps); ++i) {
        const RouteStep& step = route->steps[i];
        switch (step.kind) {
        case RouteStep::End: return;
        case RouteStep::Pair: SetDspPair(step.a, step.b, true); break;
        case RouteStep::PairIfMicrophone:
            if (microphoneOn)
                SetDspPair(step.a, step.b, true);
            break;
        case RouteStep::SelectFirst: SetDspSelect5(step.a, true); break;
        case RouteStep::SelectLast: SetDspSelect5(step.a, false); break;
        case RouteStep::Words193: SetDspWords193(); break;
        case RouteStep::Words197: SetDspWords197(); break;
        }
    }
}

void CAudio::SetMicrophone(bool on)
{
    SetDspPair(186, 187, on);
    microphoneOn = on;
}

void CAudio::SetVolume(int value)
{
    if (value != -1)
        volume = value;
    else if (volume == -1)
        volume = 50;
    bus_.SetWaveVolume(kWaveVolume);
    speakerLoudness_ = LoudnessByte(volume);
    WriteSpeakerAmp(false);
}

void CAudio::SetSpeakerAmp(bool on)
{
    speakerEnable_ = on ? kSpeakerAllChannels : 0;
    WriteSpeakerAmp(false);
}

void CAudio::ToggleSpeakerAmp()
{
    speakerEnable_ = speakerEnable_ != 0 ? 0 : kSpeakerAllChannels;
    WriteSpeakerAmp(false);
}

void CAudio::SetSpeakerChannels(uint32_t mask)
{
    // The checklist's speaker test names the channels by hex digit.
    switch (mask) {
    case 0x1111: speakerEnable_ = kSpeakerAllChannels; break;
    case 0x0001: speakerEnable_ = 0x01; break;
    case 0x0010: speakerEnable_ = 0x04; break;
    case 0x0100: speakerEnable_ = 0x10; break;
    case 0x1000: speakerEnable_ = 0x40; break;
    default: break;
    }
    WriteSpeakerAmp(false);
}

void CAudio::SetHeadphoneAmp(bool on)
{
    headphoneLevel_ = on ? headphoneGain : static_cast<uint8_t>(headphoneGain | kHeadphoneMute);
    WriteHeadphoneAmp(false);
}

void CAudio::ToggleHeadphoneAmp()
{
    const bool muted = headphoneLevel_ > 0x7F;
    headphoneLevel_ = muted ? headphoneGain : static_cast<uint8_t>(headphoneGain | kHeadphoneMute);
    WriteHeadphoneAmp(false);
}

void CAudio::SetPin202(bool on)
{
    GpioOutput(bus_, 202, on ? 1 : 0);
}

void CAudio::SetPin10(bool on)
{
    GpioOutput(bus_, 10, on ? 1 : 0);
}

void CAudio::AudioPowerDown()
{
    speakerEnable_ = 0;
    WriteSpeakerAmp(false);
    headphoneLevel_ = headphoneGain | kHeadphoneMute;
    WriteHeadphoneAmp(false);
    AllPathsOff();
    SetDspWords8();
}

bool CClock::Init()
{
    if (!LockI2c(bus_, kBusLockTimeoutMs))
        return false;
    const uint8_t control = 0x00;
    if (WriteI2c(bus_, kClockAddress, &control, 0x0E, 1)) {
        UnlockI2c(bus_);
        return true;
    }
    bus_.Log(LogKind::Entry, "CClock Init", "Write failed to Control reg (on addr 0x0E)");
    UnlockI2c(bus_);
    return false;
}
