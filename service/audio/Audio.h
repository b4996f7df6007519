// Audio codec, amplifiers and the real-time clock chip. The chain: the AC97 codec behind the
// wave driver, a DSP on the I2C bus whose parameter words select the audio paths, a speaker and
// a headphone amplifier on the bus, and processor pins that power and switch the parts.
#pragma once

#include "common/Dialect.h"

#include "service/audio/AudioBus.h"

#include <cstddef>
#include "common/Types.h"

namespace audio {

// 7-bit bus addresses.
const uint8_t kDspAddress = 0x38;
const uint8_t kDspAddress8 = 0x70; // the DSP block writes take the 8-bit form and halve it
const uint8_t kSpeakerAmpAddress = 0x30;
const uint8_t kHeadphoneAmpAddress = 0x10;
const uint8_t kClockAddress = 0x68;

const uint32_t kBusLockTimeoutMs = 1000;

// The routing modes of CAudio::SetAudioRoute: which paths the DSP connects.
const int kRouteNormal = 1;     // the device's own playback
const int kRouteToModule = 2;   // playback streamed to the Bluetooth module; keeps it awake
const int kRouteModuleLink = 3; // the Bluetooth module's audio link
const int kRouteMicrophone = 4; // the microphone recorded
const int kRouteNormalAndMicrophone = 5; // playback with the microphone recorded

// Speaker amplifier channel-enable byte E: all four channels, or one of them.
const uint8_t kSpeakerAllChannels = 0x55;
const uint8_t kHeadphoneMute = 0x80; // bit 7 of H

// DSP parameter words: signed fixed point with 23 fraction bits.
const uint32_t kDspOne = 0x00800000;
const uint32_t kDspZero = 0x00000000;

// The wave driver's output volume, the same on both channels at every loudness: the speaker
// amplifier sets the loudness.
const uint32_t kWaveVolume = 0xE665E665;

// The I2C operations as the audio chain uses them: every failure leaves a device-log entry.
V2_NODISCARD bool LockI2c(AudioBus& bus, uint32_t timeoutMs);
void UnlockI2c(AudioBus& bus);
void SetI2cSpeed(AudioBus& bus, int mode);
V2_NODISCARD bool WriteI2c(AudioBus& bus, uint8_t address, const uint8_t* data, int reg,
                           size_t count);

// Loudness byte V of the speaker amplifier for a volume in percent.
V2_NODISCARD uint8_t LoudnessByte(int volume);

} // namespace audio

class CAudio {
public:
    explicit CAudio(audio::AudioBus& bus)
        : volume(-1), routingMode(audio::kRouteNormal), microphoneOn(false), headphoneGain(0x0C),
          bus_(bus), speakerEnable_(0), speakerLoudness_(0), headphoneLevel_(0)
    {
    }

    void InitAudio();
    void AudioPowerDown();

    void SetVolume(int value);
    void SetAudioRoute(int mode);
    int GetRoutingMode() const { return routingMode; }
    void SetMicrophone(bool on);
    bool IsMicrophoneOn() const { return microphoneOn; }

    void SetSpeakerAmp(bool on);
    void ToggleSpeakerAmp();
    void SetSpeakerChannels(uint32_t mask);
    void SetHeadphoneAmp(bool on);
    void ToggleHeadphoneAmp();
    void SetPin202(bool on);
    void SetPin10(bool on);

    // The amplifier bytes as last set, written by the next amplifier write: E (speaker channel
    // enable, record 2), V (speaker loudness, record 2) and H (headphone register 2: the gain,
    // bit 7 set while muted).
    uint8_t SpeakerEnable() const { return speakerEnable_; }
    uint8_t SpeakerLoudness() const { return speakerLoudness_; }
    uint8_t HeadphoneLevel() const { return headphoneLevel_; }

    // Record 0 to 5 when full, else record 2 only.
    bool WriteSpeakerAmp(bool full);
    // Registers 2 to 10 when full, else register 2 only.
    bool WriteHeadphoneAmp(bool full);
    // One DSP memory block; the bus address is given in its 8-bit form.
    bool WriteDspBlock(uint8_t address8, uint16_t memoryAddress, size_t count, const uint8_t* data);
    void InitDsp();
    void InitAC97();

    // DSP parameter words that switch the audio paths.
    void SetDspPair(int a, int b, bool on);
    void SetDspSelect5(int first, bool variantFirst);
    void SetDspWords193();
    void SetDspWords197();
    void SetDspWords8();
    void SetDspWords141();
    void SetDspFilter();
    void SetDspControl(uint8_t value);

    int volume;      // percent; -1 = not yet set (50 is used)
    int routingMode; // 1..5; 2 streams to the Bluetooth module and keeps the device awake
    bool microphoneOn;
    uint8_t headphoneGain; // headphone register 2 without its mute bit

private:
    void WriteDspWord(int parameter, uint32_t word);
    void AllPathsOff();

    audio::AudioBus& bus_;
    uint8_t speakerEnable_;
    uint8_t speakerLoudness_;
    uint8_t headphoneLevel_;

    V2_NO_COPY(CAudio);
};

class CClock {
public:
    explicit CClock(audio::AudioBus& bus) : bus_(bus) {}

    // False when the clock chip could not be set up; start-up goes on either way.
    bool Init();

private:
    audio::AudioBus& bus_;

    V2_NO_COPY(CClock);
};
