// Drives one wave recorder through the steps on its command line, in the simulated device, and
// prints one line per step. The integration tests read the lines, the recorded file, the
// debug output and the hardware record.
//
//   wavecheck STEP...
//     init BITS RATE CUTTAIL CHANNELS   InitWaveRecord          -> "init N"
//     mic                               ConfigureMicRecording   -> "mic"
//     start PATH                        StartRecording          -> "start recording=R"
//     sleep MS                          wait on this thread     -> "sleep"
//     stop WAIT TAILCUT                 StopRecording           -> "stop"
//     until-stopped MS                  wait up to MS for the recorder to stop by itself
//                                       -> "stopped" or "recording"
//     create PATH                       CreateWaveFile          -> "create N"
//     status                            -> "status recording=R diskfull=D databytes=N"
//     play PATH sync|async              ce::PlaySound of a file -> "play N"
//     renew                             destroy the recorder, make a new one -> "renew"
#include "platform/CeAudio.h"
#include "service/audio/WaveRecord.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <memory>

using PlimsoFramework::CWaveRecordEx;

namespace {

void Say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
}

long Number(const wchar_t* text)
{
    return std::wcstol(text, nullptr, 0);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    auto recorder = std::make_unique<CWaveRecordEx>();
    for (int i = 1; i < argc; ++i) {
        const wchar_t* step = argv[i];
        auto needs = [&](int count) {
            if (i + count < argc)
                return true;
            Say("error %ls needs %d arguments", step, count);
            return false;
        };
        if (std::wcscmp(step, L"init") == 0 && needs(4)) {
            const int result = recorder->InitWaveRecord(
                static_cast<int>(Number(argv[i + 1])), static_cast<DWORD>(Number(argv[i + 2])),
                Number(argv[i + 3]) != 0, static_cast<int>(Number(argv[i + 4])));
            i += 4;
            Say("init %d", result);
        } else if (std::wcscmp(step, L"mic") == 0) {
            recorder->ConfigureMicRecording();
            Say("mic");
        } else if (std::wcscmp(step, L"start") == 0 && needs(1)) {
            recorder->StartRecording(argv[++i]);
            Say("start recording=%d", recorder->IsRecording() ? 1 : 0);
        } else if (std::wcscmp(step, L"sleep") == 0 && needs(1)) {
            Sleep(static_cast<DWORD>(Number(argv[++i])));
            Say("sleep");
        } else if (std::wcscmp(step, L"stop") == 0 && needs(2)) {
            recorder->StopRecording(Number(argv[i + 1]) != 0,
                                    static_cast<int32_t>(Number(argv[i + 2])));
            i += 2;
            Say("stop");
        } else if (std::wcscmp(step, L"until-stopped") == 0 && needs(1)) {
            const DWORD start = GetTickCount();
            const DWORD limit = static_cast<DWORD>(Number(argv[++i]));
            while (recorder->IsRecording() && GetTickCount() - start < limit)
                Sleep(10);
            Say(recorder->IsRecording() ? "recording" : "stopped");
        } else if (std::wcscmp(step, L"create") == 0 && needs(1)) {
            Say("create %d", recorder->CreateWaveFile(argv[++i]));
        } else if (std::wcscmp(step, L"status") == 0) {
            Say("status recording=%d diskfull=%d databytes=%u", recorder->IsRecording() ? 1 : 0,
                recorder->IsDiskFull() ? 1 : 0, recorder->DataBytes());
        } else if (std::wcscmp(step, L"play") == 0 && needs(2)) {
            const bool async = std::wcscmp(argv[i + 2], L"async") == 0;
            const BOOL played =
                ce::PlaySound(argv[i + 1], nullptr, SND_FILENAME | (async ? SND_ASYNC : SND_SYNC));
            i += 2;
            Say("play %d", played ? 1 : 0);
        } else if (std::wcscmp(step, L"renew") == 0) {
            recorder.reset();
            recorder = std::make_unique<CWaveRecordEx>();
            Say("renew");
        } else {
            Say("error unknown step %ls", step);
            return 2;
        }
    }
    return 0;
}
