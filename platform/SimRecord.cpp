#include "platform/SimRecord.h"

#include "common/win32/Handle.h"
#include "platform/SimLock.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <map>
#include <memory>
#include <string>

namespace sim {

namespace {

// The record's file, opened once for the life of the process: an open and a close for each of
// the hundreds of operations of a start-up cost more than the operations themselves under the
// simulation. The handle appends only, so every program's lines still go out whole, each in a
// single append at the end, whoever else writes.
class AppendFile {
public:
    explicit AppendFile(const wchar_t* path) : path_(path) {}
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    void Write(const std::string& bytes)
    {
        // A write that fails (the file was removed or is on a store that went away) opens the
        // file again once, so a record that a tool cleared goes on in the new file.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!file_.IsValid())
                file_.Reset(CreateFileW(path_.c_str(), FILE_APPEND_DATA,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!file_.IsValid())
                return;
            DWORD written = 0;
            if (WriteFile(file_.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                          nullptr) &&
                written == bytes.size())
                return;
            file_.Reset();
        }
    }

private:
    std::wstring path_;
    win32::UniqueHandle file_;
};

// Every thread of a program records (the serial monitor, the power notifications, the window
// thread), so the files and their writes are taken one at a time. The table is never destroyed:
// a thread that records while the process exits still finds it.
SRWLOCK gFilesLock = SRWLOCK_INIT;

void WriteTo(const wchar_t* path, const std::string& bytes)
{
    // A handful of files at most: the record and the debug output.
    static auto* files = new std::map<std::wstring, std::unique_ptr<AppendFile>>;
    std::wstring key(path);
    for (wchar_t& c : key)
        c = static_cast<wchar_t>(towlower(c));
    Exclusive hold(gFilesLock);
    std::unique_ptr<AppendFile>& file = (*files)[key];
    if (!file)
        file = std::make_unique<AppendFile>(path);
    file->Write(bytes);
}

} // namespace

void AppendLine(const wchar_t* path, const std::wstring& line)
{
    std::string bytes;
    bytes.reserve(line.size() + 1);
    for (wchar_t c : line)
        bytes.push_back(static_cast<char>(c < 0x80 ? c : '?'));
    bytes.push_back('\n');
    WriteTo(path, bytes);
}

void Record(const wchar_t* format, ...)
{
    wchar_t line[1024];
    va_list args;
    va_start(args, format);
    _vsnwprintf(line, 1023, format, args);
    va_end(args);
    line[1023] = 0;
    AppendLine(L"\\Sim\\trace.txt", line);
}

namespace {

// A start-up reads an input a few hundred times in bursts (every pin, every I2C write), and each
// read of an absent file makes the platform search the whole "\Sim" folder for it. The inputs as
// the file held them are therefore used again for reads within this time of the file's last
// read. A test sets an input and then makes the device act, each step taking longer than that,
// so no program can tell such a read from one of its own a moment earlier.
constexpr DWORD kInputsFreshMs = 20;

SRWLOCK gInputsLock = SRWLOCK_INIT;

// Every "<name> <value>" line of the file, the last line of a name winning.
void ReadInputs(std::map<std::string, long>* inputs)
{
    inputs->clear();
    FILE* f = _wfopen(L"\\Sim\\inputs.txt", L"r");
    if (f == nullptr)
        return;
    char key[128];
    char text[64];
    while (std::fscanf(f, "%127s %63s", key, text) == 2)
        (*inputs)[key] = std::strtol(text, nullptr, 0);
    std::fclose(f);
}

} // namespace

long Input(const wchar_t* name, long fallback)
{
    static auto* inputs = new std::map<std::string, long>;
    static bool read = false;
    static DWORD readAt = 0;
    char wanted[128];
    std::snprintf(wanted, sizeof wanted, "%ls", name);
    Exclusive hold(gInputsLock);
    const DWORD now = GetTickCount();
    if (!read || now - readAt >= kInputsFreshMs) {
        ReadInputs(inputs);
        read = true;
        readAt = now;
    }
    const auto it = inputs->find(wanted);
    return it == inputs->end() ? fallback : it->second;
}

} // namespace sim
