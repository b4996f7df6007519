// The wave recorder: sound from the platform's wave input into a RIFF/WAVE file, on a capture
// thread of its own, with an optional conversion of each captured buffer before it is written.
// It reports only to the platform debug output.
#pragma once

#include "common/Dialect.h"

#include "common/win32/Handle.h"
#include "common/win32/Sync.h"

#include <windows.h>

#include <mmsystem.h>

#include "common/Types.h"

#include <string>

namespace PlimsoFramework {

class CWaveListenerInterface {
public:
    virtual ~CWaveListenerInterface() {}
    virtual void OnRecordStart() = 0;
    // Every converted buffer.
    virtual int32_t OnWaveData(uint8_t* bytes, uint32_t count) = 0;
    virtual void OnWaveDiscard(uint32_t samples) = 0;
    // The device is being closed.
    virtual void OnRecordStop() = 0;
};

class CWaveRecordEx : public CWaveListenerInterface {
public:
    static const int kBuffers = 3;
    static const DWORD kBufferBytes = 8192;

    // Conversion of each captured buffer.
    static const int32_t kConvertNone = 0;
    static const int32_t kConvertStereoDifference = 2; // 16-bit stereo in, left - right out

    CWaveRecordEx();
    ~CWaveRecordEx() V2_OVERRIDE;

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

    bool IsRecording() const;
    bool IsDiskFull() const { return diskFull_; }
    uint32_t DataBytes() const { return dataBytes_; }

    int CreateWaveFile(const wchar_t* path);
    int WriteWaveHeader();
    int WriteWaveBuffer(const uint8_t* bytes, uint32_t count);
    int CloseWaveDeviceRecord();

    void OnRecordStart() V2_OVERRIDE {}
    int32_t OnWaveData(uint8_t* bytes, uint32_t count) V2_OVERRIDE;
    void OnWaveDiscard(uint32_t samples) V2_OVERRIDE;
    void OnRecordStop() V2_OVERRIDE {}

private:
    static DWORD WINAPI RecordThread(LPVOID recorder);
    static void CALLBACK WaveInCallback(HWAVEIN waveIn, UINT message, DWORD_PTR instance,
                                        DWORD_PTR param1, DWORD_PTR param2);
    int Record();
    // Opens the input device, queues the buffers, creates the file and starts the capture: 0,
    // or the negative code of the step that failed, with the device closed again.
    int StartCapture();
    // Mode 2 in place; the converted byte count.
    uint32_t ConvertStereoDifference(uint8_t* bytes, uint32_t count);
    void PassOn(WAVEHDR& header);
    CWaveListenerInterface& Listener() { return listener_ != NULL ? *listener_ : *this; }
    void WaitForThreadEnd();
    int FailStart(int code);
    // Ends the file after length bytes; false when the file is left as it is.
    bool CutFileAt(uint32_t length);
    void SetRecording(bool on);

    bool diskFull_;
    // Set by the capture thread once capture runs, cleared by whichever thread stops it.
    mutable volatile LONG recording_;
    uint32_t minimumFreeSpace_; // bytes that must be free to start
    uint32_t skipCounter_;      // stereo frames already dropped by mode 2
    uint32_t tailCut_;          // bytes taken off the end of the data at close
    uint32_t dataBytes_;
    WAVEFORMATEX captureFormat_;
    WAVEFORMATEX fileFormat_;
    bool fileFormatDiffers_;
    int32_t conversionMode_;
    bool deviceOpen_;
    HWAVEIN waveIn_;
    win32::UniqueHandle bufferEvent_;
    win32::UniqueHandle threadEndEvent_;
    win32::UniqueHandle startedEvent_;
    win32::UniqueHandle thread_;
    win32::UniqueHandle file_;
    WAVEHDR headers_[kBuffers];
    uint8_t buffers_[kBuffers][kBufferBytes];
    std::wstring path_;
    CWaveListenerInterface* listener_;
    bool writeFailed_;
    win32::CriticalSection lock_;

    // Closes the input device, finishing the file, when a capture step leaves the recording.
    class DeviceCloser;
    friend class DeviceCloser;

    V2_NO_COPY(CWaveRecordEx);
};

} // namespace PlimsoFramework
