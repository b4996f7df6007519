// The wave recorder: sound from the platform's wave input into a RIFF/WAVE file, on a capture
// thread of its own, with an optional conversion of each captured buffer before it is written.
// It reports only to the platform debug output.
#pragma once

#include "common/win32/Handle.h"

#include <windows.h>

#include <mmsystem.h>

#include <atomic>
#include <cstdint>

namespace PlimsoFramework {

class CWaveListenerInterface {
public:
    virtual ~CWaveListenerInterface() = default;
    virtual void OnRecordStart() = 0;
    // Every converted buffer.
    virtual int32_t OnWaveData(uint8_t* bytes, uint32_t count) = 0;
    virtual void OnWaveDiscard(uint32_t samples) = 0;
    // The device is being closed.
    virtual void OnRecordStop() = 0;
};

class CWaveRecordEx : public CWaveListenerInterface {
public:
    static constexpr int kBuffers = 3;
    static constexpr DWORD kBufferBytes = 8192;

    // Conversion of each captured buffer.
    static constexpr int32_t kConvertNone = 0;
    static constexpr int32_t kConvertStereoDifference = 2; // 16-bit stereo in, left - right out

    CWaveRecordEx();
    ~CWaveRecordEx() override;
    CWaveRecordEx(const CWaveRecordEx&) = delete;
    CWaveRecordEx& operator=(const CWaveRecordEx&) = delete;

    // 0, or -3 when the platform has no wave input device.
    int InitWaveRecord(int bitsPerSample, DWORD samplesPerSecond, bool cutTail, int channels);
    void SetFileFormat(int bitsPerSample, DWORD samplesPerSecond, int channels);
    // The microphone test: stereo at 44100 per second in, the channels' difference out, stated
    // in the file as one channel at 48000 per second.
    void ConfigureMicRecording();
    void SetListener(CWaveListenerInterface* listener) { listener_ = listener; }

    // Returns when capture has started or the capture thread gave up.
    void StartRecording(const wchar_t* path);
    // tailCut -1 keeps the current tail cut.
    void StopRecording(bool wait, int32_t tailCut);

    bool IsRecording() const { return recording_ != 0; }
    bool IsDiskFull() const { return diskFull_; }
    uint32_t DataBytes() const { return dataBytes_; }

    int CreateWaveFile(const wchar_t* path);
    int WriteWaveHeader();
    int WriteWaveBuffer(const uint8_t* bytes, uint32_t count);
    int CloseWaveDeviceRecord();

    void OnRecordStart() override {}
    int32_t OnWaveData(uint8_t* bytes, uint32_t count) override;
    void OnWaveDiscard(uint32_t samples) override;
    void OnRecordStop() override {}

private:
    static DWORD WINAPI RecordThread(LPVOID recorder);
    static void CALLBACK WaveInCallback(HWAVEIN waveIn, UINT message, DWORD_PTR instance,
                                        DWORD_PTR param1, DWORD_PTR param2);
    int Record();
    // Mode 2 in place; the converted byte count.
    uint32_t ConvertStereoDifference(uint8_t* bytes, uint32_t count);
    void PassOn(WAVEHDR& header);
    CWaveListenerInterface& Listener() { return listener_ != nullptr ? *listener_ : *this; }
    void WaitForThreadEnd();

    bool diskFull_ = false;
    std::atomic<int32_t> recording_{0};
    uint32_t minimumFreeSpace_ = 0; // bytes that must be free to start
    uint32_t skipCounter_ = 0;      // stereo frames already dropped by mode 2
    uint32_t tailCut_ = 0;          // bytes taken off the end of the data at close
    uint32_t dataBytes_ = 0;
    WAVEFORMATEX captureFormat_{};
    WAVEFORMATEX fileFormat_{};
    bool fileFormatDiffers_ = false;
    int32_t conversionMode_ = kConvertNone;
    bool deviceOpen_ = false;
    HWAVEIN waveIn_ = nullptr;
    win32::UniqueHandle bufferEvent_;
    win32::UniqueHandle threadEndEvent_;
    win32::UniqueHandle startedEvent_;
    win32::UniqueHandle thread_;
    win32::UniqueHandle file_;
    WAVEHDR headers_[kBuffers]{};
    uint8_t buffers_[kBuffers][kBufferBytes]{};
    wchar_t* path_ = nullptr;
    CWaveListenerInterface* listener_ = nullptr;
    bool writeFailed_ = false;
    CRITICAL_SECTION lock_;
};

} // namespace PlimsoFramework
