// The simulated device's wave input: one capture device that fills the buffers it is given at
// the pace of its sample rate and returns each through the callback function, as the device's
// audio driver does. The signal is the file "\Sim\wavein.raw" (16-bit little-endian stereo
// frames, played in a loop), or without that file a tone set by inputs.
#include "platform/CeAudio.h"

#include "common/win32/Handle.h"
#include "platform/SimRecord.h"

#include <cmath>
#include <cstdio>
#include <deque>
#include <vector>

namespace ce {

namespace {

// The signal source: the frames of the file, or one sine tone per channel.
class Signal {
public:
    void Load()
    {
        frames_.clear();
        position_ = 0;
        sample_ = 0;
        FILE* f = _wfopen(L"\\Sim\\wavein.raw", L"rb");
        if (f != nullptr) {
            unsigned char bytes[4096];
            size_t got;
            std::vector<unsigned char> raw;
            while ((got = std::fread(bytes, 1, sizeof bytes, f)) > 0)
                raw.insert(raw.end(), bytes, bytes + got);
            std::fclose(f);
            for (size_t i = 0; i + 4 <= raw.size(); i += 4) {
                frames_.push_back(static_cast<int16_t>(raw[i] | raw[i + 1] << 8));
                frames_.push_back(static_cast<int16_t>(raw[i + 2] | raw[i + 3] << 8));
            }
        }
        leftHz_ = sim::Input(L"wavein.left.hz", 1000);
        rightHz_ = sim::Input(L"wavein.right.hz", 0);
        amplitude_ = sim::Input(L"wavein.amplitude", 8000);
    }

    // Next frame of the signal.
    void Next(unsigned rate, int16_t* left, int16_t* right)
    {
        if (!frames_.empty()) {
            *left = frames_[position_];
            *right = frames_[position_ + 1];
            position_ = (position_ + 2) % frames_.size();
            return;
        }
        const double t = static_cast<double>(sample_++) / rate;
        *left = Tone(leftHz_, t);
        *right = Tone(rightHz_, t);
    }

private:
    int16_t Tone(long hz, double t) const
    {
        return static_cast<int16_t>(amplitude_ * std::sin(2 * 3.14159265358979 * hz * t));
    }

    std::vector<int16_t> frames_; // left, right, left, right, ...
    size_t position_ = 0;
    unsigned long long sample_ = 0;
    long leftHz_ = 0;
    long rightHz_ = 0;
    long amplitude_ = 0;
};

struct Device {
    WAVEFORMATEX format{};
    DWORD_PTR callback = 0;
    DWORD_PTR instance = 0;
    CRITICAL_SECTION lock;
    std::deque<WAVEHDR*> queue;
    bool started = false;
    bool closing = false;
    DWORD headStart = 0; // tick at which the buffer at the head of the queue began to fill
    win32::UniqueHandle wake;
    win32::UniqueHandle thread; // ended before the device goes
    Signal signal;
};

class Hold {
public:
    explicit Hold(CRITICAL_SECTION* lock) : lock_(lock) { EnterCriticalSection(lock_); }
    ~Hold() { LeaveCriticalSection(lock_); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    CRITICAL_SECTION* lock_;
};

// The device has one capture device; it is held by one opener at a time.
SRWLOCK gOpenLock = SRWLOCK_INIT;
Device* gOpen = nullptr;

class OpenHold {
public:
    OpenHold() { AcquireSRWLockExclusive(&gOpenLock); }
    ~OpenHold() { ReleaseSRWLockExclusive(&gOpenLock); }
    OpenHold(const OpenHold&) = delete;
    OpenHold& operator=(const OpenHold&) = delete;
};

Device* FromHandle(HWAVEIN waveIn)
{
    OpenHold hold;
    Device* device = reinterpret_cast<Device*>(waveIn);
    return device != nullptr && device == gOpen ? device : nullptr;
}

void Notify(Device* device, UINT message, WAVEHDR* header)
{
    using Callback = void(CALLBACK*)(HWAVEIN, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);
    if (device->callback == 0)
        return;
    reinterpret_cast<Callback>(device->callback)(reinterpret_cast<HWAVEIN>(device), message,
                                                 device->instance,
                                                 reinterpret_cast<DWORD_PTR>(header), 0);
}

DWORD BufferBytes(const Device* device, const WAVEHDR* header)
{
    return header->dwBufferLength - header->dwBufferLength % device->format.nBlockAlign;
}

DWORD FillTimeMs(const Device* device, DWORD bytes)
{
    return static_cast<DWORD>(1000ull * bytes / device->format.nAvgBytesPerSec);
}

// Fills the first bytes of a buffer from the signal and hands it back as done. Called with the
// device's lock held.
void Complete(Device* device, WAVEHDR* header, DWORD bytes)
{
    auto* out = reinterpret_cast<int16_t*>(header->lpData);
    const DWORD frames = bytes / device->format.nBlockAlign;
    for (DWORD i = 0; i < frames; ++i) {
        int16_t left;
        int16_t right;
        device->signal.Next(device->format.nSamplesPerSec, &left, &right);
        *out++ = left;
        if (device->format.nChannels == 2)
            *out++ = right;
    }
    header->dwBytesRecorded = frames * device->format.nBlockAlign;
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
}

DWORD WINAPI CaptureThread(LPVOID param)
{
    Device* device = static_cast<Device*>(param);
    for (;;) {
        WAVEHDR* done = nullptr;
        DWORD waitMs = INFINITE;
        {
            Hold hold(&device->lock);
            if (device->closing)
                return 0;
            if (device->started && !device->queue.empty()) {
                WAVEHDR* head = device->queue.front();
                const DWORD bytes = BufferBytes(device, head);
                const DWORD fillMs = FillTimeMs(device, bytes);
                const DWORD elapsed = GetTickCount() - device->headStart;
                if (elapsed >= fillMs) {
                    Complete(device, head, bytes);
                    device->queue.pop_front();
                    device->headStart += fillMs;
                    done = head;
                } else {
                    waitMs = fillMs - elapsed;
                }
            }
        }
        if (done != nullptr)
            Notify(device, WIM_DATA, done);
        else
            WaitForSingleObject(device->wake.Get(), waitMs);
    }
}

// Hands back the buffer being filled with what it holds so far and, with all, every other one
// (empty). Called with the device's lock held; returns the buffers to notify.
std::vector<WAVEHDR*> ReturnBuffers(Device* device, bool all)
{
    std::vector<WAVEHDR*> returned;
    if (device->queue.empty())
        return returned;
    if (device->started) {
        WAVEHDR* head = device->queue.front();
        const DWORD elapsed = GetTickCount() - device->headStart;
        const unsigned long long soFar = 1ull * elapsed * device->format.nAvgBytesPerSec / 1000;
        const DWORD bytes = BufferBytes(device, head);
        Complete(device, head, soFar < bytes ? static_cast<DWORD>(soFar) : bytes);
        device->queue.pop_front();
        returned.push_back(head);
    }
    while (all && !device->queue.empty()) {
        WAVEHDR* header = device->queue.front();
        header->dwBytesRecorded = 0;
        header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        device->queue.pop_front();
        returned.push_back(header);
    }
    return returned;
}

bool SupportedFormat(const WAVEFORMATEX* format)
{
    return format != nullptr && format->wFormatTag == WAVE_FORMAT_PCM &&
           format->wBitsPerSample == 16 && (format->nChannels == 1 || format->nChannels == 2) &&
           format->nSamplesPerSec > 0 && format->nBlockAlign == 2 * format->nChannels &&
           format->nAvgBytesPerSec == format->nSamplesPerSec * format->nBlockAlign;
}

} // namespace

UINT waveInGetNumDevs()
{
    // "wavein.devices N": how many capture devices the device reports.
    const long devices = sim::Input(L"wavein.devices", 1);
    return devices > 0 ? static_cast<UINT>(devices) : 0;
}

MMRESULT waveInOpen(HWAVEIN* waveIn, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                    DWORD_PTR instance, DWORD flags)
{
    const UINT devices = waveInGetNumDevs();
    if (devices == 0 || (deviceId != WAVE_MAPPER && deviceId >= devices))
        return MMSYSERR_BADDEVICEID;
    const DWORD callbackType = flags & CALLBACK_TYPEMASK;
    if (callbackType != CALLBACK_FUNCTION && callbackType != CALLBACK_NULL)
        return MMSYSERR_INVALFLAG;
    if (!SupportedFormat(format))
        return WAVERR_BADFORMAT;
    if (flags & WAVE_FORMAT_QUERY)
        return MMSYSERR_NOERROR;
    if (waveIn == nullptr)
        return MMSYSERR_INVALPARAM;

    Device* device = nullptr;
    {
        OpenHold hold;
        if (gOpen != nullptr)
            return MMSYSERR_ALLOCATED;
        device = new Device();
        gOpen = device;
    }
    device->format = *format;
    device->format.cbSize = 0;
    device->callback = callbackType == CALLBACK_FUNCTION ? callback : 0;
    device->instance = instance;
    InitializeCriticalSection(&device->lock);
    device->signal.Load();
    device->wake.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    // The capture thread waits on the wake event: without one it is not started, so that no
    // thread is left running on the device given up below.
    if (device->wake.IsValid())
        device->thread.Reset(CreateThread(nullptr, 0, CaptureThread, device, 0, nullptr));
    if (!device->thread.IsValid()) {
        DeleteCriticalSection(&device->lock);
        OpenHold hold;
        gOpen = nullptr;
        delete device;
        return MMSYSERR_NOMEM;
    }
    sim::Record(L"wavein Open %lu %u %u", static_cast<unsigned long>(format->nSamplesPerSec),
                format->wBitsPerSample, format->nChannels);
    *waveIn = reinterpret_cast<HWAVEIN>(device);
    Notify(device, WIM_OPEN, nullptr);
    return MMSYSERR_NOERROR;
}

MMRESULT waveInPrepareHeader(HWAVEIN waveIn, WAVEHDR* header, UINT size)
{
    if (FromHandle(waveIn) == nullptr)
        return MMSYSERR_INVALHANDLE;
    if (header == nullptr || size < sizeof(WAVEHDR) || header->lpData == nullptr)
        return MMSYSERR_INVALPARAM;
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveInUnprepareHeader(HWAVEIN waveIn, WAVEHDR* header, UINT size)
{
    Device* device = FromHandle(waveIn);
    if (device == nullptr)
        return MMSYSERR_INVALHANDLE;
    if (header == nullptr || size < sizeof(WAVEHDR))
        return MMSYSERR_INVALPARAM;
    Hold hold(&device->lock);
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveInAddBuffer(HWAVEIN waveIn, WAVEHDR* header, UINT size)
{
    Device* device = FromHandle(waveIn);
    if (device == nullptr)
        return MMSYSERR_INVALHANDLE;
    if (header == nullptr || size < sizeof(WAVEHDR) ||
        header->dwBufferLength < device->format.nBlockAlign)
        return MMSYSERR_INVALPARAM;
    if (!(header->dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    Hold hold(&device->lock);
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    header->dwBytesRecorded = 0;
    // A capture that ran out of buffers starts filling again when one comes.
    if (device->queue.empty())
        device->headStart = GetTickCount();
    device->queue.push_back(header);
    SetEvent(device->wake.Get());
    return MMSYSERR_NOERROR;
}

MMRESULT waveInStart(HWAVEIN waveIn)
{
    Device* device = FromHandle(waveIn);
    if (device == nullptr)
        return MMSYSERR_INVALHANDLE;
    Hold hold(&device->lock);
    if (!device->started) {
        device->started = true;
        device->headStart = GetTickCount();
        sim::Record(L"wavein Start");
    }
    SetEvent(device->wake.Get());
    return MMSYSERR_NOERROR;
}

namespace {

// Stop and reset both end the capture: a stop hands back the buffer being filled with what it
// holds, a reset every queued buffer as well.
MMRESULT EndCapture(HWAVEIN waveIn, bool reset)
{
    Device* device = FromHandle(waveIn);
    if (device == nullptr)
        return MMSYSERR_INVALHANDLE;
    std::vector<WAVEHDR*> returned;
    {
        Hold hold(&device->lock);
        returned = ReturnBuffers(device, reset);
        device->started = false;
        sim::Record(reset ? L"wavein Reset" : L"wavein Stop");
    }
    for (WAVEHDR* header : returned)
        Notify(device, WIM_DATA, header);
    return MMSYSERR_NOERROR;
}

} // namespace

MMRESULT waveInStop(HWAVEIN waveIn)
{
    return EndCapture(waveIn, false);
}

MMRESULT waveInReset(HWAVEIN waveIn)
{
    return EndCapture(waveIn, true);
}

MMRESULT waveInClose(HWAVEIN waveIn)
{
    Device* device = FromHandle(waveIn);
    if (device == nullptr)
        return MMSYSERR_INVALHANDLE;
    {
        Hold hold(&device->lock);
        if (!device->queue.empty())
            return WAVERR_STILLPLAYING;
        device->closing = true;
        SetEvent(device->wake.Get());
    }
    WaitForSingleObject(device->thread.Get(), INFINITE);
    sim::Record(L"wavein Close");
    Notify(device, WIM_CLOSE, nullptr);
    DeleteCriticalSection(&device->lock);
    {
        OpenHold hold;
        gOpen = nullptr;
    }
    delete device;
    return MMSYSERR_NOERROR;
}

} // namespace ce
