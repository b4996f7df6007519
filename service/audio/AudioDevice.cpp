// The audio chain's bus on the device: the module's I2C library and pins, the wave driver, and
// the service's device log.
#include "platform/CeAudio.h"
#include "common/Dialect.h"
#include <cstddef>
#include "platform/hw.h"
#include "service/audio/AudioBus.h"
#include "service/core/DeviceControl.h"

#include <string>

namespace audio {

namespace {

class ModuleAudioBus : public AudioBus {
public:
    ModuleAudioBus() : lastError_(0) {}

    bool LockBus(uint32_t timeoutMs) V2_OVERRIDE { return hw::LockI2cBus(timeoutMs); }
    void UnlockBus() V2_OVERRIDE { hw::UnlockI2cBus(); }
    void SetBusSpeed(int mode) V2_OVERRIDE { hw::SetI2cSpeed(mode); }

    bool WriteBus(uint8_t address, int reg, const uint8_t* data, size_t count) V2_OVERRIDE
    {
        if (hw::WriteI2cBus(address, reg, data, static_cast<uint32_t>(count)))
            return true;
        // Taken at once: the log entries that follow touch files and the error with them.
        lastError_ = GetLastError();
        return false;
    }

    uint32_t LastBusError() V2_OVERRIDE { return lastError_; }

    void SetPinFunction(int pin, int function, bool output) V2_OVERRIDE
    {
        hw::SetPinFunction(pin, function, output);
    }
    void SetPinDirection(int pin, bool output) V2_OVERRIDE { hw::SetPinDirection(pin, output); }
    void SetPinLevel(int pin, int level) V2_OVERRIDE { hw::SetPinLevel(pin, level); }

    void WriteCodec(uint32_t reg, uint32_t value) V2_OVERRIDE
    {
        ce::waveOutMessage(NULL, ce::WODM_WRITE_AC97, reg, value);
    }

    void SetWaveVolume(uint32_t volume) V2_OVERRIDE { ce::waveOutSetVolume(NULL, volume); }

    void Pause(uint32_t milliseconds) V2_OVERRIDE { Sleep(milliseconds); }

    void Log(LogKind::Value kind, const std::string& tag, const std::string& text) V2_OVERRIDE
    {
        if (!DeviceControl::Exists())
            return;
        DeviceLog* log = DeviceControl::Instance().Log();
        if (log == NULL)
            return;
        const std::wstring wideTag(tag.begin(), tag.end());
        const std::wstring wideText(text.begin(), text.end());
        switch (kind) {
        case LogKind::Entry: log->WriteEntry(wideTag, wideText); break;
        case LogKind::Verbose: log->WriteVerbose(wideTag, wideText); break;
        case LogKind::Error: log->WriteError(wideTag, wideText); break;
        }
    }

private:
    uint32_t lastError_;
};

} // namespace

AudioBus& DeviceAudioBus()
{
    static ModuleAudioBus bus;
    return bus;
}

} // namespace audio
