#include "service/audio/AudioDevice.h"
#include <cstddef>
#include "platform/CeAudio.h"
#include "platform/hw.h"

#include <string>

namespace audio {

ModuleAudioBus::ModuleAudioBus(LogSink& log) : log_(log), lastError_(0) {}

bool ModuleAudioBus::LockBus(uint32_t timeoutMs)
{
    return hw::LockI2cBus(timeoutMs);
}

void ModuleAudioBus::UnlockBus()
{
    hw::UnlockI2cBus();
}

void ModuleAudioBus::SetBusSpeed(int mode)
{
    hw::SetI2cSpeed(mode);
}

bool ModuleAudioBus::WriteBus(uint8_t address, int reg, const uint8_t* data, size_t count)
{
    if (hw::WriteI2cBus(address, reg, data, static_cast<uint32_t>(count)))
        return true;
    // Taken at once: the log entries that follow touch files and the error with them.
    lastError_ = GetLastError();
    return false;
}

uint32_t ModuleAudioBus::LastBusError()
{
    return lastError_;
}

void ModuleAudioBus::SetPinFunction(int pin, int function, bool output)
{
    hw::SetPinFunction(pin, function, output);
}

void ModuleAudioBus::SetPinDirection(int pin, bool output)
{
    hw::SetPinDirection(pin, output);
}

void ModuleAudioBus::SetPinLevel(int pin, int level)
{
    hw::SetPinLevel(pin, level);
}

void ModuleAudioBus::WriteCodec(uint32_t reg, uint32_t value)
{
    ce::waveOutMessage(NULL, ce::WODM_WRITE_AC97, reg, value);
}

void ModuleAudioBus::SetWaveVolume(uint32_t volume)
{
    ce::waveOutSetVolume(NULL, volume);
}

void ModuleAudioBus::Pause(uint32_t milliseconds)
{
    Sleep(milliseconds);
}

void ModuleAudioBus::Log(LogKind::Value kind, const std::string& tag, const std::string& text)
{
    const std::wstring wideTag(tag.begin(), tag.end());
    const std::wstring wideText(text.begin(), text.end());
    switch (kind) {
    case LogKind::Entry: log_.WriteEntry(wideTag, wideText); break;
    case LogKind::Verbose: log_.WriteVerbose(wideTag, wideText); break;
    case LogKind::Error: log_.WriteError(wideTag, wideText); break;
    }
}

} // namespace audio
