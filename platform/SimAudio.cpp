// The simulated device's I2C bus, audio driver messages, output volume and sound playback.
// Every write is recorded with its bytes; tests make writes or the bus lock fail through inputs.
#include "platform/CeAudio.h"
#include "platform/hw.h"
#include "platform/SimRecord.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace hw {

namespace {

HANDLE gI2cMutex = nullptr;
long gLockFailures = 0;
std::map<int, long> gWriteFailures; // by bus address

std::wstring HexBytes(const uint8_t* bytes, uint32_t count)
{
    std::wstring text;
    text.reserve(count * 3);
    wchar_t byte[4];
    for (uint32_t i = 0; i < count; ++i) {
        _snwprintf(byte, 4, L" %02X", bytes[i]);
        text += byte;
    }
    return text;
}

} // namespace

bool LockI2cBus(uint32_t timeoutMs)
{
    // "i2c.lockfail N": the first N lock attempts of the program time out.
    if (gLockFailures < sim::Input(L"i2c.lockfail", 0)) {
        ++gLockFailures;
        sim::Record(L"i2c LockFailed %lu", static_cast<unsigned long>(timeoutMs));
        return false;
    }
    if (gI2cMutex == nullptr)
        gI2cMutex = CreateMutexW(nullptr, FALSE, L"I2C");
    if (gI2cMutex == nullptr)
        return false;
    const DWORD waited = WaitForSingleObject(gI2cMutex, timeoutMs);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        sim::Record(L"i2c LockFailed %lu", static_cast<unsigned long>(timeoutMs));
        return false;
    }
    sim::Record(L"i2c Lock %lu", static_cast<unsigned long>(timeoutMs));
    return true;
}

void UnlockI2cBus()
{
    sim::Record(L"i2c Unlock");
    if (gI2cMutex != nullptr)
        ReleaseMutex(gI2cMutex);
}

bool WriteI2cBus(uint8_t address, int reg, const uint8_t* data, uint32_t count)
{
    // The bytes as they go over the bus after the address: the register byte, then the data.
    std::wstring bytes;
    if (reg != -1) {
        const uint8_t regByte = static_cast<uint8_t>(reg);
        bytes = HexBytes(&regByte, 1);
    }
    bytes += HexBytes(data, count);
    wchar_t head[40];
    // "i2c.fail.0xAA N": the first N writes to the 7-bit address AA fail.
    wchar_t input[32];
    _snwprintf(input, 32, L"i2c.fail.0x%02x", address);
    long& failed = gWriteFailures[address];
    const bool fail = failed < sim::Input(input, 0);
    _snwprintf(head, 40, L"i2c %ls 0x%02X", fail ? L"WriteFailed" : L"Write", address);
    sim::AppendLine(L"\\Sim\\trace.txt", head + bytes);
    if (fail) {
        ++failed;
        SetLastError(ERROR_IO_DEVICE); // the slave did not acknowledge
        return false;
    }
    return true;
}

} // namespace hw

namespace ce {

MMRESULT waveOutMessage(HWAVEOUT, UINT message, DWORD_PTR param1, DWORD_PTR param2)
{
    if (message != WODM_WRITE_AC97) {
        sim::Record(L"wave Message 0x%X", message);
        return MMSYSERR_NOTSUPPORTED;
    }
    sim::Record(L"codec Write 0x%02X 0x%04X", static_cast<unsigned>(param1),
                static_cast<unsigned>(param2));
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutSetVolume(HWAVEOUT, DWORD volume)
{
    sim::Record(L"sound SetVolume 0x%08lX", static_cast<unsigned long>(volume));
    return MMSYSERR_NOERROR;
}

namespace {

// How long a wave file plays: the data chunk at the format's byte rate; 0 when unknown.
DWORD PlayingTimeMs(const wchar_t* path)
{
    FILE* f = _wfopen(path, L"rb");
    if (f == nullptr)
        return 0;
    unsigned char riff[12];
    DWORD byteRate = 0;
    DWORD dataBytes = 0;
    if (std::fread(riff, 1, 12, f) == 12 && std::memcmp(riff, "RIFF", 4) == 0 &&
        std::memcmp(riff + 8, "WAVE", 4) == 0) {
        unsigned char chunk[8];
        while (std::fread(chunk, 1, 8, f) == 8) {
            const DWORD size = chunk[4] | chunk[5] << 8 | chunk[6] << 16 | DWORD(chunk[7]) << 24;
            if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
                unsigned char fmt[16];
                if (std::fread(fmt, 1, 16, f) != 16)
                    break;
                byteRate = fmt[8] | fmt[9] << 8 | fmt[10] << 16 | DWORD(fmt[11]) << 24;
                if (std::fseek(f, static_cast<long>(size - 16 + (size & 1)), SEEK_CUR) != 0)
                    break;
            } else if (std::memcmp(chunk, "data", 4) == 0) {
                dataBytes = size;
                break;
            } else if (std::fseek(f, static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) {
                break;
            }
        }
    }
    std::fclose(f);
    if (byteRate == 0)
        return 0;
    const unsigned long long ms = 1000ull * dataBytes / byteRate;
    return ms > 10000 ? 10000 : static_cast<DWORD>(ms); // the device's prompts are short
}

} // namespace

namespace {
long gPlayRequests = 0; // plays asked for while "sound.fault.after" was set
} // namespace

BOOL PlaySound(const wchar_t* sound, HMODULE, DWORD flags)
{
    if (sound == nullptr) {
        sim::Record(L"sound Stop");
        return TRUE;
    }
    // "sound.fault.after N": of the plays asked for while it is set, the first N go ahead and
    // every later one raises the driver's fault.
    const long faultAfter = sim::Input(L"sound.fault.after", -1);
    if (faultAfter >= 0 && gPlayRequests++ >= faultAfter) {
        sim::Record(L"sound Fault %ls", sound);
        throw AudioFault();
    }
    if (GetFileAttributesW(sound) == INVALID_FILE_ATTRIBUTES)
        return FALSE;
    const bool async = (flags & SND_ASYNC) != 0;
    sim::Record(L"sound Play %ls %ls", sound, async ? L"async" : L"sync");
    // A synchronous play returns when the sound has ended, as the device's speaker would.
    if (!async)
        Sleep(PlayingTimeMs(sound));
    return TRUE;
}

BOOL sndPlaySound(const wchar_t* sound, UINT flags)
{
    return PlaySound(sound, nullptr, flags | SND_FILENAME);
}

} // namespace ce
