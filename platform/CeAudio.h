// The device's waveform audio as the programs use it: playback of wave files, the output
// volume, the audio driver's AC97 register message, and wave input with a callback function.
// The declarations follow the platform's own; behind them is the simulated device, which has
// no sound hardware of the host to reach.
#pragma once

#include <windows.h>

#include <mmsystem.h>

#include <stdexcept>

namespace ce {

// Audio driver message: write one AC97 codec register (first parameter the register, second
// the value), sent with a null output handle.
const UINT WODM_WRITE_AC97 = 0x40A;

MMRESULT waveOutMessage(HWAVEOUT waveOut, UINT message, DWORD_PTR param1, DWORD_PTR param2);
MMRESULT waveOutSetVolume(HWAVEOUT waveOut, DWORD volume);

// A fault of the audio driver during a play, raised out of the play.
class AudioFault : public std::runtime_error {
public:
    AudioFault() : std::runtime_error("audio driver fault") {}
};

// SND_FILENAME with SND_SYNC or SND_ASYNC; a file that does not exist plays nothing.
// A fault of the audio driver during a play is raised as AudioFault.
BOOL PlaySound(const wchar_t* sound, HMODULE module, DWORD flags);
BOOL sndPlaySound(const wchar_t* sound, UINT flags);

UINT waveInGetNumDevs();
// Only CALLBACK_FUNCTION notification is offered.
MMRESULT waveInOpen(HWAVEIN* waveIn, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                    DWORD_PTR instance, DWORD flags);
MMRESULT waveInPrepareHeader(HWAVEIN waveIn, WAVEHDR* header, UINT size);
MMRESULT waveInUnprepareHeader(HWAVEIN waveIn, WAVEHDR* header, UINT size);
MMRESULT waveInAddBuffer(HWAVEIN waveIn, WAVEHDR* header, UINT size);
MMRESULT waveInStart(HWAVEIN waveIn);
MMRESULT waveInStop(HWAVEIN waveIn);
MMRESULT waveInReset(HWAVEIN waveIn);
MMRESULT waveInClose(HWAVEIN waveIn);

} // namespace ce
