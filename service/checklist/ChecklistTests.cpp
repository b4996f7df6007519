// The checklist's hardware tests that run in the window thread: the sounds, the microphone
// recording, the memory card and the burn-in. Each blocks the window until it is done; bytes
// from the microcontroller wait in the message queue meanwhile.
#include "service/checklist/ChecklistDevice.h"
#include "service/checklist/ChecklistParts.h"

#include "common/Dialect.h"

#include "common/win32/Handle.h"
#include "platform/CeAudio.h"
#include "platform/CePlatform.h"
#include "platform/CeStore.h"
#include "service/audio/WaveRecord.h"
#include "service/checklist/BurnIn.h"
#include "service/checklist/Checklist.h"
#include "service/checklist/ChecklistRules.h"
#include "service/resource.h"

namespace {

const wchar_t kSpeakerSound[] = L"\\flashdisk\\plimso\\ting.wav";
const wchar_t kHeadphoneSound[] = L"\\flashdisk\\plimso\\leftandright.wav";
const wchar_t kRecording[] = L"\\flashdisk\\plimso\\record.wav";
const wchar_t kCardTestFile[] = L"\\MMC Card\\testfile.txt";

// One speaker channel after the other: the operator hears each speaker alone.
const uint32_t kSpeakerChannels[] = {0x0001, 0x0010, 0x0100, 0x1000};

// The microphone routing of the audio chain, and the device's normal one.
using audio::kRouteMicrophone;
using audio::kRouteNormal;
const DWORD kRecordingMs = 5000;
// The card's driver may still be writing when the file is closed.
const DWORD kCardSettleMs = 500;

// A test of the audio chain and what puts back what it changed.
class RestoredTest {
public:
    virtual ~RestoredTest() {}
    virtual void Run() = 0;
    virtual void Restore() = 0;
};

// Runs a test, then puts back what it changed however the test ends: a fault of the audio
// driver in the middle of a sound still leaves the amplifiers and the routing as the device
// needs them. The fault goes on to the window afterwards.
void RunThenRestore(RestoredTest& test)
{
    try {
        test.Run();
    } catch (...) {
        test.Restore();
        throw;
    }
    test.Restore();
}

// Sounds that cannot be played are skipped, without the default sound in their place.
void PlaySync(const wchar_t* path)
{
    (void)ce::PlaySound(path, NULL, SND_FILENAME | SND_SYNC | SND_NODEFAULT);
}

void WriteCardTestFile()
{
    win32::UniqueHandle file(CreateFileW(kCardTestFile, GENERIC_READ | GENERIC_WRITE, 0, NULL,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL));
    if (!file.IsValid())
        return;
    DWORD written = 0;
    (void)ce::WriteFile(file.Get(), checklist::kMemoryCardText, checklist::kMemoryCardTextLength,
                        &written, NULL);
}

// True when the file holds exactly the text written; the file is deleted once it could be
// opened again.
bool ReadBackCardTestFile()
{
    win32::UniqueHandle file(CreateFileW(kCardTestFile, GENERIC_READ, 0, NULL, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, NULL));
    if (!file.IsValid())
        return false;
    // One byte more than the text tells a longer file from the right one, whatever its size.
    uint8_t data[checklist::kMemoryCardTextLength + 1] = {};
    DWORD total = 0;
    bool readOk = true;
    while (total < sizeof data) {
        DWORD read = 0;
        if (!ReadFile(file.Get(), data + total, sizeof data - total, &read, NULL)) {
            readOk = false;
            break;
        }
        if (read == 0)
            break;
        total += read;
    }
    file.Close();
    DeleteFileW(kCardTestFile);
    return readOk && checklist::IsMemoryCardEcho(data, total);
}

// The burn-in test's view of the device.
class DeviceBurnIn : public checklist::BurnInHost {
public:
    DeviceBurnIn(HWND window, ChecklistDevice& device) : window_(window), device_(device) {}

    int BatteryCapacity() V2_OVERRIDE { return device_.link.Battery().capacity; }
    uint32_t TickCount() V2_OVERRIDE { return GetTickCount(); }
    bool IsChecked(int controlId) V2_OVERRIDE
    {
        return IsDlgButtonChecked(window_, controlId) == BST_CHECKED;
    }
    bool AskToContinue() V2_OVERRIDE
    {
        return MessageBoxW(window_, checklist::kUncheckedQuestion, checklist::kUncheckedCaption,
                           MB_YESNO) == IDYES;
    }
    void SetVolume(int percent) V2_OVERRIDE { device_.audio.SetVolume(percent); }
    void SetBrightness(int level) V2_OVERRIDE { device_.power.SetBrightness(level); }
    void SetSpeakerAmp(bool on) V2_OVERRIDE { device_.audio.SetSpeakerAmp(on); }
    // As a key press wakes the device, but the idle supervision is left alone: the checklist
    // is shown, so the device does not suspend anyway.
    void ForcePowerOn() V2_OVERRIDE
    {
        ce::SetSystemPowerState(NULL, ce::POWER_STATE_ON, ce::POWER_FORCE);
    }
    void PlayBurnSound() V2_OVERRIDE { PlaySync(checklist::kBurnInSound); }
    void WriteBurnInResult(int startCapacity, uint32_t elapsedSeconds) V2_OVERRIDE
    {
        Checklist::WriteBurnInResult(device_, startCapacity, elapsedSeconds);
    }

private:
    HWND window_;
    ChecklistDevice& device_;

    V2_NO_COPY(DeviceBurnIn);
};

// Each speaker channel plays the sound; the amplifier is on again afterwards.
class SpeakerTest : public RestoredTest {
public:
    explicit SpeakerTest(CAudio& audio) : audio_(audio) {}
    void Run() V2_OVERRIDE
    {
        for (size_t i = 0; i < V2_COUNT_OF(kSpeakerChannels); ++i) {
            audio_.SetSpeakerChannels(kSpeakerChannels[i]);
            PlaySync(kSpeakerSound);
        }
    }
    void Restore() V2_OVERRIDE { audio_.SetSpeakerAmp(true); }

private:
    CAudio& audio_;
};

// The headphone sound with the speaker amplifier off, then on again.
class HeadphoneTest : public RestoredTest {
public:
    explicit HeadphoneTest(CAudio& audio) : audio_(audio) {}
    void Run() V2_OVERRIDE { PlaySync(kHeadphoneSound); }
    void Restore() V2_OVERRIDE { audio_.SetSpeakerAmp(true); }

private:
    CAudio& audio_;
};

// The recording from the microphone; afterwards the amplifier, the normal routing and the
// button are back.
class MicrophoneRecording : public RestoredTest {
public:
    MicrophoneRecording(CAudio& audio, HWND button) : audio_(audio), button_(button) {}
    void Run() V2_OVERRIDE
    {
        PlimsoFramework::CWaveRecordEx recorder;
        recorder.ConfigureMicRecording();
        recorder.StartRecording(kRecording);
        Sleep(kRecordingMs);
        recorder.StopRecording(true, -1);
    }
    void Restore() V2_OVERRIDE
    {
        audio_.SetSpeakerAmp(true);
        audio_.SetAudioRoute(kRouteNormal);
        EnableWindow(button_, TRUE);
    }

private:
    CAudio& audio_;
    HWND button_;
};

} // namespace

void OnTestSpeakers(ChecklistDevice& device)
{
    SpeakerTest test(device.audio);
    RunThenRestore(test);
}

void OnTestHeadphones(ChecklistDevice& device)
{
    CAudio& audio = device.audio;
    audio.SetSpeakerAmp(false);
    HeadphoneTest test(audio);
    RunThenRestore(test);
}

void OnMicrophoneRec(HWND window, ChecklistDevice& device)
{
    CAudio& audio = device.audio;
    HWND button = GetDlgItem(window, IDC_MIC_REC);
    EnableWindow(button, FALSE);
    audio.SetAudioRoute(kRouteMicrophone);
    audio.SetSpeakerAmp(false);
    MicrophoneRecording recording(audio, button);
    RunThenRestore(recording);
}

void OnMicrophonePlay()
{
    (void)ce::PlaySound(kRecording, NULL, SND_FILENAME | SND_ASYNC | SND_NODEFAULT);
}

void OnTestMemoryCard(HWND window, ChecklistDevice& device)
{
    WriteCardTestFile();
    Sleep(kCardSettleMs);
    const bool passed = ReadBackCardTestFile();
    MessageBoxW(window, passed ? L"Test succeeded!" : L"Test Failed!", L"MMC Card",
                MB_OK | MB_ICONERROR | MB_TOPMOST);
    if (passed)
        SetTestVerdict(window, device, IDC_MMC_PASSED, true);
}

void OnBurnInTest(HWND window, ChecklistDevice& device)
{
    DeviceBurnIn host(window, device);
    checklist::RunBurnInTest(host);
}
