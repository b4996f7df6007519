#include "service/audio/WaveRecord.h"
#include <cstddef>

#include "platform/CeAudio.h"
#include "platform/CePlatform.h"
#include "platform/CeStore.h"

#include <cstring>
#include <cwchar>
#include <string>

namespace PlimsoFramework {

namespace {

// Mode 2 drops the first 882 stereo frames of a recording (20 ms at 44100 per second).
const uint32_t kSkippedFrames = 882;

const DWORD kDiskFullError = ERROR_DISK_FULL; // 112

using win32::Hold;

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
    return ce::WriteFile(file, bytes, count, &written, NULL) && written == count;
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
    : diskFull_(false), recording_(0), minimumFreeSpace_(0), skipCounter_(0), tailCut_(0),
      dataBytes_(0), fileFormatDiffers_(false), conversionMode_(kConvertNone), deviceOpen_(false),
      waveIn_(NULL), listener_(NULL), writeFailed_(false)
{
    std::memset(&captureFormat_, 0, sizeof captureFormat_);
    std::memset(&fileFormat_, 0, sizeof fileFormat_);
    std::memset(headers_, 0, sizeof headers_);
    std::memset(buffers_, 0, sizeof buffers_);
}

bool CWaveRecordEx::IsRecording() const
{
    return InterlockedCompareExchange(&recording_, 0, 0) != 0;
}

void CWaveRecordEx::SetRecording(bool on)
{
    InterlockedExchange(&recording_, on ? 1 : 0);
}

CWaveRecordEx::~CWaveRecordEx()
{
    if (IsRecording())
        StopRecording(true, -1);
    // A capture thread that stopped on its own (a full disk, a failed start) may still be on
    // its way out.
    WaitForThreadEnd();
}

int CWaveRecordEx::InitWaveRecord(int bitsPerSample, DWORD samplesPerSecond, bool cutTail,
                                  int channels)
{
    const uint32_t bytesPerSample = static_cast<uint32_t>(bitsPerSample / 8);
    std::memset(&captureFormat_, 0, sizeof captureFormat_);
    captureFormat_.wFormatTag = WAVE_FORMAT_PCM;
    FillFormat(captureFormat_, bitsPerSample, samplesPerSecond, channels);
    captureFormat_.cbSize = 0;
    fileFormat_ = captureFormat_;
    minimumFreeSpace_ = 30 * samplesPerSecond * bytesPerSample; // 30 s, channels not counted
    tailCut_ = cutTail ? bytesPerSample * samplesPerSecond / 10 * 3 : 0; // 0.3 s
    diskFull_ = false;
    SetRecording(false);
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
    if (IsRecording())
        return;
    WaitForThreadEnd();
    path_ = path != NULL ? path : L"";
    bufferEvent_.Reset(CreateEventW(NULL, FALSE, FALSE, NULL));
    threadEndEvent_.Reset(CreateEventW(NULL, FALSE, FALSE, NULL));
    startedEvent_.Reset(CreateEventW(NULL, FALSE, FALSE, NULL));
    if (bufferEvent_.IsValid() && threadEndEvent_.IsValid() && startedEvent_.IsValid())
        thread_.Reset(CreateThread(NULL, 0, RecordThread, this, 0, NULL));
    if (!thread_.IsValid()) {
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
        if (!IsRecording())
            return;
        SetRecording(false);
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
    if (threadEndEvent_.IsValid()) {
        WaitForSingleObject(threadEndEvent_.Get(), INFINITE);
        threadEndEvent_.Close();
    }
    if (thread_.IsValid()) {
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

// Every exit before capture runs lets StartRecording return.
int CWaveRecordEx::FailStart(int code)
{
    SetEvent(startedEvent_.Get());
    return code;
}

// While it is armed, the input device is closed (its queued buffers back, the file finished)
// when the holder goes; CloseWaveDeviceRecord does nothing once the device is closed.
class CWaveRecordEx::DeviceCloser {
public:
    explicit DeviceCloser(CWaveRecordEx& recorder) : recorder_(recorder), armed_(true) {}
    ~DeviceCloser()
    {
        if (!armed_)
            return;
        Hold hold(recorder_.lock_);
        IgnoreResult(recorder_.CloseWaveDeviceRecord());
    }
    // The device stays open: the capture runs.
    void Disarm() { armed_ = false; }

private:
    CWaveRecordEx& recorder_;
    bool armed_;

    V2_NO_COPY(DeviceCloser);
};

int CWaveRecordEx::StartCapture()
{
    if (ce::waveInOpen(&waveIn_, WAVE_MAPPER, &captureFormat_,
                       reinterpret_cast<DWORD_PTR>(&WaveInCallback),
                       reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
        Trace(L"<RecordThread> Could not open the input device for recording\r\n");
        return -1;
    }
    deviceOpen_ = true;
    DeviceCloser closer(*this);
    const DWORD align = captureFormat_.nBlockAlign != 0 ? captureFormat_.nBlockAlign : 1;
    for (int i = 0; i < kBuffers; ++i) {
        WAVEHDR& header = headers_[i];
        std::memset(&header, 0, sizeof header);
        header.lpData = reinterpret_cast<LPSTR>(buffers_[i]);
        header.dwBufferLength = kBufferBytes - kBufferBytes % align;
        if (ce::waveInPrepareHeader(waveIn_, &header, sizeof header) != MMSYSERR_NOERROR) {
            Trace(L"<RecordThread> Error preparing header for recording\r\n");
            return -2;
        }
        if (ce::waveInAddBuffer(waveIn_, &header, sizeof header) != MMSYSERR_NOERROR) {
            Trace(L"<RecordThread> Error adding buffer\r\n");
            return -3;
        }
    }
    if (CreateWaveFile(path_.c_str()) != 0)
        return -4;
    if (ce::waveInStart(waveIn_) != MMSYSERR_NOERROR) {
        Trace(L"<RecordThread> Error starting wave record\r\n");
        return -5;
    }
    closer.Disarm();
    return 0;
}

int CWaveRecordEx::Record()
{
    dataBytes_ = 0;
    diskFull_ = false;
    // Every recording drops its own first frames, not only the first one of the recorder.
    skipCounter_ = 0;
    const int started = StartCapture();
    if (started != 0)
        return FailStart(started);
    Listener().OnRecordStart();
    SetRecording(true);
    SetEvent(startedEvent_.Get());
    // However the capture ends, the device is closed and the file finished on the way out.
    DeviceCloser closer(*this);

    int i = 0;
    while (IsRecording()) {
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
        if (!IsRecording())
            break;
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
    uint8_t* const bytes = reinterpret_cast<uint8_t*>(header.lpData);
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
        const uint16_t difference = static_cast<uint16_t>(left - right); // wraps to 16 bits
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
    if (lastSlash == NULL) {
        Trace(L"<CreateWaveFile> Error creating wave file\r\n");
        return -2;
    }
    const std::wstring directory(path, static_cast<size_t>(lastSlash - path) + 1);
    ULARGE_INTEGER freeBytes;
    freeBytes.QuadPart = 0;
    // A volume whose free space cannot be read is taken as full.
    if (!ce::GetDiskFreeSpaceEx(directory.c_str(), &freeBytes, NULL, NULL))
        freeBytes.QuadPart = 0;
    if (freeBytes.QuadPart <= minimumFreeSpace_) {
        diskFull_ = true;
        Trace(L"Not enough diskspace.\r\n");
        return -101;
    }
    file_.Reset(CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL));
    if (!file_.IsValid()) {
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
    if (SetFilePointer(file_.Get(), 0, NULL, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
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
    uint8_t format[18];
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
    const BOOL ok = ce::WriteFile(file_.Get(), bytes, count, &written, NULL);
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

bool CWaveRecordEx::CutFileAt(uint32_t length)
{
    // The device's file pointer takes a signed 32-bit distance: a file of 2 GiB or more (hours
    // of sound; the RIFF sizes end at 4 GiB anyway) keeps its uncounted tail, which a player
    // never reads past the data size. A failed move must not reach SetEndOfFile: that would cut
    // the file at the header.
    const uint32_t kLargestPosition = 0x7FFFFFFF;
    if (length > kLargestPosition)
        return false;
    if (SetFilePointer(file_.Get(), static_cast<LONG>(length), NULL, FILE_BEGIN) ==
            INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR)
        return false;
    return SetEndOfFile(file_.Get()) != FALSE;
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
    for (int i = 0; i < kBuffers; ++i) {
        WAVEHDR& header = headers_[i];
        if (ce::waveInUnprepareHeader(waveIn_, &header, sizeof header) != MMSYSERR_NOERROR) {
            Trace(L"<CloseWaveDeviceRecord> Error in waveInUnprepareHeader\r\n");
            return -2;
        }
    }
    if (tailCut_ != 0 && tailCut_ < dataBytes_)
        dataBytes_ -= tailCut_;
    // A file that could not be created has no header to finish.
    if (file_.IsValid()) {
        const int headerBytes = WriteWaveHeader();
        // The file ends where the data counted in the header ends: after a cut tail, and
        // after a full disk left part of a buffer or of a sample behind.
        if (headerBytes > 0 && !CutFileAt(dataBytes_ + static_cast<uint32_t>(headerBytes)))
            Trace(L"<CloseWaveDeviceRecord> Error cutting file\r\n");
        if (!file_.Close()) {
            Trace(L"<CloseWaveDeviceRecord> Error closing file\r\n");
            return -3;
        }
    }
    if (ce::waveInClose(waveIn_) != MMSYSERR_NOERROR) {
        Trace(L"<CloseWaveDeviceRecord> Error closing input device\r\n");
        return -4;
    }
    waveIn_ = NULL;
    deviceOpen_ = false;
    return 0;
}

} // namespace PlimsoFramework
