#include "service/audio/WaveRecord.h"

#include "platform/CeAudio.h"
#include "platform/CePlatform.h"
#include "platform/CeStore.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace PlimsoFramework {

namespace {

// Mode 2 drops the first 882 stereo frames of a recording (20 ms at 44100 per second).
constexpr uint32_t kSkippedFrames = 882;

constexpr DWORD kDiskFullError = ERROR_DISK_FULL; // 112

class Hold {
public:
    explicit Hold(CRITICAL_SECTION& lock) : lock_(lock) { EnterCriticalSection(&lock_); }
    ~Hold() { LeaveCriticalSection(&lock_); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    CRITICAL_SECTION& lock_;
};

void Trace(const wchar_t* text)
{
    ce::DebugOutput(text);
}

void PutU16(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t* at, uint32_t value)
{
    PutU16(at, value & 0xFFFF);
    PutU16(at + 2, value >> 16);
}

bool WriteAll(HANDLE file, const uint8_t* bytes, DWORD count)
{
    DWORD written = 0;
    return ce::WriteFile(file, bytes, count, &written, nullptr) && written == count;
}

void FillFormat(WAVEFORMATEX& format, int bitsPerSample, DWORD samplesPerSecond, int channels)
{
    const DWORD bytesPerSample = static_cast<DWORD>(bitsPerSample / 8);
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = samplesPerSecond;
    format.nAvgBytesPerSec = bytesPerSample * samplesPerSecond * static_cast<DWORD>(channels);
    format.nBlockAlign = static_cast<WORD>(bytesPerSample * static_cast<DWORD>(channels));
    format.wBitsPerSample = static_cast<WORD>(bitsPerSample);
}

} // namespace

CWaveRecordEx::CWaveRecordEx()
{
    InitializeCriticalSection(&lock_);
}

CWaveRecordEx::~CWaveRecordEx()
{
    if (recording_ != 0)
        StopRecording(true, -1);
    // A capture thread that stopped on its own (a full disk, a failed start) may still be on
    // its way out.
    WaitForThreadEnd();
    std::free(path_);
    path_ = nullptr;
    DeleteCriticalSection(&lock_);
}

int CWaveRecordEx::InitWaveRecord(int bitsPerSample, DWORD samplesPerSecond, bool cutTail,
                                  int channels)
{
    const uint32_t bytesPerSample = static_cast<uint32_t>(bitsPerSample / 8);
    captureFormat_ = WAVEFORMATEX{};
    captureFormat_.wFormatTag = WAVE_FORMAT_PCM;
    FillFormat(captureFormat_, bitsPerSample, samplesPerSecond, channels);
    captureFormat_.cbSize = 0;
    fileFormat_ = captureFormat_;
    minimumFreeSpace_ = 30 * samplesPerSecond * bytesPerSample; // 30 s, channels not counted
    tailCut_ = cutTail ? bytesPerSample * samplesPerSecond / 10 * 3 : 0; // 0.3 s
    diskFull_ = false;
    recording_ = 0;
    skipCounter_ = 0;
    dataBytes_ = 0;
    fileFormatDiffers_ = false;
    conversionMode_ = kConvertNone;
    if (ce::waveInGetNumDevs() == 0) {
        Trace(L"<InitWaveRecord> No wave audio recording devices found\r\n");
        return -3;
    }
    return 0;
}

void CWaveRecordEx::SetFileFormat(int bitsPerSample, DWORD samplesPerSecond, int channels)
{
    FillFormat(fileFormat_, bitsPerSample, samplesPerSecond, channels);
    fileFormatDiffers_ = true;
}

void CWaveRecordEx::ConfigureMicRecording()
{
    // Without an input device the recording fails when it starts; the test shows that.
    (void)InitWaveRecord(16, 44100, false, 2);
    SetFileFormat(16, 48000, 1);
    tailCut_ = 0;
    conversionMode_ = kConvertStereoDifference;
}

void CWaveRecordEx::StartRecording(const wchar_t* path)
{
    if (recording_ != 0)
        return;
    WaitForThreadEnd();
    std::free(path_);
    path_ = _wcsdup(path != nullptr ? path : L"");
    bufferEvent_.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    threadEndEvent_.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    startedEvent_.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (path_ != nullptr && bufferEvent_ && threadEndEvent_ && startedEvent_)
        thread_.Reset(CreateThread(nullptr, 0, RecordThread, this, 0, nullptr));
    if (!thread_) {
        // No capture thread: nothing would ever set the started event.
        bufferEvent_.Close();
        threadEndEvent_.Close();
        startedEvent_.Close();
        return;
    }
    WaitForSingleObject(startedEvent_.Get(), INFINITE);
    startedEvent_.Close();
}

void CWaveRecordEx::StopRecording(bool wait, int32_t tailCut)
{
    {
        Hold hold(lock_);
        if (tailCut != -1)
            tailCut_ = static_cast<uint32_t>(tailCut);
        if (recording_ == 0)
            return;
        recording_ = 0;
        if (ce::waveInReset(waveIn_) != MMSYSERR_NOERROR)
            Trace(L"<StopRecording> Error in waveInReset\r\n");
    }
    // The capture thread takes the lock to finish its last buffer.
    if (wait)
        WaitForThreadEnd();
    Hold hold(lock_);
    CloseWaveDeviceRecord();
}

void CWaveRecordEx::WaitForThreadEnd()
{
    if (threadEndEvent_) {
        WaitForSingleObject(threadEndEvent_.Get(), INFINITE);
        threadEndEvent_.Close();
    }
    if (thread_) {
        WaitForSingleObject(thread_.Get(), INFINITE);
        thread_.Close();
    }
}

DWORD WINAPI CWaveRecordEx::RecordThread(LPVOID recorder)
{
    CWaveRecordEx& self = *static_cast<CWaveRecordEx*>(recorder);
    const int result = self.Record();
    Hold hold(self.lock_);
    self.bufferEvent_.Close();
    SetEvent(self.threadEndEvent_.Get());
    return static_cast<DWORD>(result);
}

void CALLBACK CWaveRecordEx::WaveInCallback(HWAVEIN, UINT message, DWORD_PTR instance, DWORD_PTR,
                                            DWORD_PTR)
{
    if (message == WIM_DATA)
        SetEvent(reinterpret_cast<CWaveRecordEx*>(instance)->bufferEvent_.Get());
}

int CWaveRecordEx::Record()
{
    dataBytes_ = 0;
    diskFull_ = false;
    // Every recording drops its own first frames, not only the first one of the recorder.
    skipCounter_ = 0;
    // Every exit before capture runs lets StartRecording return.
    auto failStart = [this](int code) {
        SetEvent(startedEvent_.Get());
        return code;
    };

    if (ce::waveInOpen(&waveIn_, WAVE_MAPPER, &captureFormat_,
                       reinterpret_cast<DWORD_PTR>(&WaveInCallback),
                       reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
        Trace(L"<RecordThread> Could not open the input device for recording\r\n");
        return failStart(-1);
    }
    deviceOpen_ = true;
    const DWORD align = captureFormat_.nBlockAlign != 0 ? captureFormat_.nBlockAlign : 1;
    for (int i = 0; i < kBuffers; ++i) {
        WAVEHDR& header = headers_[i];
        header = WAVEHDR{};
        header.lpData = reinterpret_cast<LPSTR>(buffers_[i]);
        header.dwBufferLength = kBufferBytes - kBufferBytes % align;
        if (ce::waveInPrepareHeader(waveIn_, &header, sizeof header) != MMSYSERR_NOERROR) {
            CloseWaveDeviceRecord();
            Trace(L"<RecordThread> Error preparing header for recording\r\n");
            return failStart(-2);
        }
        if (ce::waveInAddBuffer(waveIn_, &header, sizeof header) != MMSYSERR_NOERROR) {
            CloseWaveDeviceRecord();
            Trace(L"<RecordThread> Error adding buffer\r\n");
            return failStart(-3);
        }
    }
    if (CreateWaveFile(path_) != 0) {
        CloseWaveDeviceRecord();
        return failStart(-4);
    }
    if (ce::waveInStart(waveIn_) != MMSYSERR_NOERROR) {
        CloseWaveDeviceRecord();
        Trace(L"<RecordThread> Error starting wave record\r\n");
        return failStart(-5);
    }
    Listener().OnRecordStart();
    recording_ = 1;
    SetEvent(startedEvent_.Get());

    int i = 0;
    while (recording_ != 0) {
        // Buffers that finished while the last one was handled are taken without waiting: the
        // event does not count, and a missed buffer would starve the input of buffers.
        if (!(headers_[i].dwFlags & WHDR_DONE))
            WaitForSingleObject(bufferEvent_.Get(), INFINITE);
        Hold hold(lock_);
        WAVEHDR& header = headers_[i];
        if (!(header.dwFlags & WHDR_DONE))
            continue;
        PassOn(header);
        if (writeFailed_)
            StopRecording(false, -1);
        if (recording_ == 0) {
            CloseWaveDeviceRecord();
            break;
        }
        ce::waveInUnprepareHeader(waveIn_, &header, sizeof header);
        header.dwFlags = 0;
        ce::waveInPrepareHeader(waveIn_, &header, sizeof header);
        if (ce::waveInAddBuffer(waveIn_, &header, sizeof header) != MMSYSERR_NOERROR) {
            StopRecording(false, -1);
            Trace(L"<RecordThread> Error adding buffer\r\n");
            return -1;
        }
        i = (i + 1) % kBuffers;
    }
    return 0;
}

void CWaveRecordEx::PassOn(WAVEHDR& header)
{
    auto* bytes = reinterpret_cast<uint8_t*>(header.lpData);
    if (conversionMode_ == kConvertStereoDifference) {
        const uint32_t converted = ConvertStereoDifference(bytes, header.dwBytesRecorded);
        if (converted != 0)
            Listener().OnWaveData(bytes, converted);
        return;
    }
    Listener().OnWaveData(bytes, header.dwBytesRecorded);
}

uint32_t CWaveRecordEx::ConvertStereoDifference(uint8_t* bytes, uint32_t count)
{
    const uint32_t frames = count / 4;
    uint32_t first = 0;
    if (skipCounter_ < kSkippedFrames) {
        first = kSkippedFrames - skipCounter_;
        if (first > frames)
            first = frames;
        skipCounter_ += first;
    }
    // The output sample of a frame is never ahead of its input, so the buffer is reused.
    for (uint32_t frame = first; frame < frames; ++frame) {
        int16_t left;
        int16_t right;
        std::memcpy(&left, bytes + 4 * frame, 2);
        std::memcpy(&right, bytes + 4 * frame + 2, 2);
        const auto difference = static_cast<uint16_t>(left - right); // wraps to 16 bits
        std::memcpy(bytes + 2 * (frame - first), &difference, 2);
    }
    return 2 * (frames - first);
}

int32_t CWaveRecordEx::OnWaveData(uint8_t* bytes, uint32_t count)
{
    return WriteWaveBuffer(bytes, count);
}

void CWaveRecordEx::OnWaveDiscard(uint32_t samples)
{
    // Never below nothing: the header would claim data the file does not hold.
    const uint32_t bytes = 2 * samples;
    dataBytes_ = bytes < dataBytes_ ? dataBytes_ - bytes : 0;
}

int CWaveRecordEx::CreateWaveFile(const wchar_t* path)
{
    // Whatever can refuse the recording is checked before the file is created: creating it
    // empties the recording that is there, which the checklist's "Play" still offers.
    const wchar_t* lastSlash = std::wcsrchr(path, L'\\');
    if (lastSlash == nullptr) {
        Trace(L"<CreateWaveFile> Error creating wave file\r\n");
        return -2;
    }
    const std::wstring directory(path, static_cast<size_t>(lastSlash - path) + 1);
    ULARGE_INTEGER freeBytes{};
    // A volume whose free space cannot be read is taken as full.
    if (!ce::GetDiskFreeSpaceEx(directory.c_str(), &freeBytes, nullptr, nullptr))
        freeBytes.QuadPart = 0;
    if (freeBytes.QuadPart <= minimumFreeSpace_) {
        diskFull_ = true;
        Trace(L"Not enough diskspace.\r\n");
        return -101;
    }
    file_.Reset(CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) {
        Trace(L"<CreateWaveFile> Error creating wave file\r\n");
        return -1;
    }
    if (WriteWaveHeader() < 0) {
        Trace(L"<CreateWaveFile> Problem writing wave header.\r\n");
        return -3;
    }
    return 0;
}

int CWaveRecordEx::WriteWaveHeader()
{
    const uint32_t extra = fileFormat_.cbSize;
    if (SetFilePointer(file_.Get(), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR) {
        Trace(L"<WriteWaveHeader> Error writing file header\r\n");
        return -1;
    }
    uint8_t riff[8];
    std::memcpy(riff, "RIFF", 4);
    PutU32(riff + 4, dataBytes_ + extra + 38);
    if (!WriteAll(file_.Get(), riff, sizeof riff)) {
        Trace(L"<WriteWaveHeader> Error writing file header\r\n");
        return -1;
    }
    uint8_t wave[12];
    std::memcpy(wave, "WAVEfmt ", 8);
    PutU32(wave + 8, 18);
    if (!WriteAll(file_.Get(), wave, sizeof wave)) {
        Trace(L"<WriteWaveHeader> Error writing wave header\r\n");
        return -2;
    }
    // The platform's WAVEFORMATEX as it lies in memory: 18 bytes, little-endian.
    uint8_t format[18] = {};
    PutU16(format, fileFormat_.wFormatTag);
    PutU16(format + 2, fileFormat_.nChannels);
    PutU32(format + 4, fileFormat_.nSamplesPerSec);
    PutU32(format + 8, fileFormat_.nAvgBytesPerSec);
    PutU16(format + 12, fileFormat_.nBlockAlign);
    PutU16(format + 14, fileFormat_.wBitsPerSample);
    PutU16(format + 16, fileFormat_.cbSize);
    std::string formatBytes(reinterpret_cast<const char*>(format), sizeof format);
    formatBytes.append(extra, '\0'); // no extra format bytes are ever set
    if (!WriteAll(file_.Get(), reinterpret_cast<const uint8_t*>(formatBytes.data()),
                  static_cast<DWORD>(formatBytes.size()))) {
        Trace(L"<WriteWaveHeader> Error writing wave format\r\n");
        return -3;
    }
    uint8_t data[8];
    std::memcpy(data, "data", 4);
    PutU32(data + 4, dataBytes_);
    if (!WriteAll(file_.Get(), data, sizeof data)) {
        Trace(L"<WriteWaveHeader> Error writing audio data header\r\n");
        return -4;
    }
    return static_cast<int>(46 + extra);
}

int CWaveRecordEx::WriteWaveBuffer(const uint8_t* bytes, uint32_t count)
{
    writeFailed_ = false;
    if (count == 0)
        return 0;
    DWORD written = 0;
    const BOOL ok = ce::WriteFile(file_.Get(), bytes, count, &written, nullptr);
    if (ok && written == count) {
        dataBytes_ += count;
        return 0;
    }
    const DWORD error = ok ? kDiskFullError : GetLastError();
    // What a short write put into the file counts in whole sample frames; the close cuts the
    // file back to the data counted.
    if (ok) {
        const DWORD block = fileFormat_.nBlockAlign != 0 ? fileFormat_.nBlockAlign : 1;
        dataBytes_ += written - written % block;
    }
    writeFailed_ = true;
    if (error == kDiskFullError) {
        diskFull_ = true;
        Trace(L"<WriteWaveBuffer> Not enough diskspace\r\n");
        return -101;
    }
    Trace(L"<WriteWaveBuffer> Error writing wave data");
    return -1;
}

int CWaveRecordEx::CloseWaveDeviceRecord()
{
    if (!deviceOpen_)
        return -1;
    Listener().OnRecordStop();
    // Buffers still queued (a start that failed after they were added) come back first, or
    // they could not be unprepared and the input would stay open. After a stop this finds
    // none.
    ce::waveInReset(waveIn_);
    for (WAVEHDR& header : headers_) {
        if (ce::waveInUnprepareHeader(waveIn_, &header, sizeof header) != MMSYSERR_NOERROR) {
            Trace(L"<CloseWaveDeviceRecord> Error in waveInUnprepareHeader\r\n");
            return -2;
        }
    }
    if (tailCut_ != 0 && tailCut_ < dataBytes_)
        dataBytes_ -= tailCut_;
    // A file that could not be created has no header to finish.
    if (file_) {
        const int headerBytes = WriteWaveHeader();
        // The file ends where the data counted in the header ends: after a cut tail, and
        // after a full disk left part of a buffer or of a sample behind.
        if (headerBytes > 0) {
            LARGE_INTEGER end;
            end.QuadPart = static_cast<LONGLONG>(dataBytes_) + headerBytes;
            SetFilePointerEx(file_.Get(), end, nullptr, FILE_BEGIN);
            SetEndOfFile(file_.Get());
        }
        if (!file_.Close()) {
            Trace(L"<CloseWaveDeviceRecord> Error closing file\r\n");
            return -3;
        }
    }
    if (ce::waveInClose(waveIn_) != MMSYSERR_NOERROR) {
        Trace(L"<CloseWaveDeviceRecord> Error closing input device\r\n");
        return -4;
    }
    waveIn_ = nullptr;
    deviceOpen_ = false;
    return 0;
}

} // namespace PlimsoFramework
