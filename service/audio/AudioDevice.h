// The audio chain's bus on the device: the module's I2C library and pins, the wave driver, and
// the device log it is given.
#pragma once

#include "common/Dialect.h"
#include "service/ServiceSeams.h"
#include "service/audio/AudioBus.h"

namespace audio {

class ModuleAudioBus : public AudioBus {
public:
    explicit ModuleAudioBus(LogSink& log);

    bool LockBus(uint32_t timeoutMs) V2_OVERRIDE;
    void UnlockBus() V2_OVERRIDE;
    void SetBusSpeed(int mode) V2_OVERRIDE;
    bool WriteBus(uint8_t address, int reg, const uint8_t* data, size_t count) V2_OVERRIDE;
    uint32_t LastBusError() V2_OVERRIDE;
    void SetPinFunction(int pin, int function, bool output) V2_OVERRIDE;
    void SetPinDirection(int pin, bool output) V2_OVERRIDE;
    void SetPinLevel(int pin, int level) V2_OVERRIDE;
    void WriteCodec(uint32_t reg, uint32_t value) V2_OVERRIDE;
    void SetWaveVolume(uint32_t volume) V2_OVERRIDE;
    void Pause(uint32_t milliseconds) V2_OVERRIDE;
    void Log(LogKind::Value kind, const std::string& tag, const std::string& text) V2_OVERRIDE;

private:
    LogSink& log_;
    uint32_t lastError_;

    V2_NO_COPY(ModuleAudioBus);
};

} // namespace audio
