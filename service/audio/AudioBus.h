// What the audio chain needs of the computer module: the I2C bus shared with other processes,
// the pins that power and switch the chain, the wave driver (AC97 codec registers and output
// volume), pauses and the device log. The service implements it with the module's libraries;
// tests with a recording fake.
#pragma once

#include "common/Dialect.h"

#include <cstddef>
#include "common/Types.h"
#include <string>

namespace audio {

namespace LogKind {
enum Value { Entry, Verbose, Error };
}

class AudioBus {
public:
    virtual ~AudioBus() {}

    // The bus lock is a named mutex of the module's I2C library, shared by every process.
    V2_NODISCARD virtual bool LockBus(uint32_t timeoutMs) = 0;
    virtual void UnlockBus() = 0;
    virtual void SetBusSpeed(int mode) = 0;
    // One write transaction to a 7-bit address: the register byte unless reg is -1, then the
    // data bytes.
    V2_NODISCARD virtual bool WriteBus(uint8_t address, int reg, const uint8_t* data,
                                       size_t count) = 0;
    // The platform's error code of the last failed write, kept before anything else ran.
    virtual uint32_t LastBusError() = 0;

    virtual void SetPinFunction(int pin, int function, bool output) = 0;
    virtual void SetPinDirection(int pin, bool output) = 0;
    virtual void SetPinLevel(int pin, int level) = 0;

    // AC97 codec register write through the wave driver; the driver's answer is of no use.
    virtual void WriteCodec(uint32_t reg, uint32_t value) = 0;
    // The wave driver's output volume: low word left, high word right.
    virtual void SetWaveVolume(uint32_t volume) = 0;

    virtual void Pause(uint32_t milliseconds) = 0;
    virtual void Log(LogKind::Value kind, const std::string& tag, const std::string& text) = 0;
};

} // namespace audio
