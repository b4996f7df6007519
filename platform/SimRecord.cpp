#include "platform/SimRecord.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace sim {

// Appends one line; every program of the device writes to the same record, so each line goes
// out in a single append.
void AppendLine(const wchar_t* path, const std::wstring& line)
{
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    std::string bytes;
    for (wchar_t c : line)
        bytes.push_back(static_cast<char>(c < 0x80 ? c : '?'));
    bytes.push_back('\n');
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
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

long Input(const wchar_t* name, long fallback)
{
    FILE* f = _wfopen(L"\\Sim\\inputs.txt", L"r");
    if (f == nullptr)
        return fallback;
    long value = fallback;
    char key[128];
    char text[64];
    char wanted[128];
    std::snprintf(wanted, sizeof wanted, "%ls", name);
    while (std::fscanf(f, "%127s %63s", key, text) == 2) {
        if (std::strcmp(key, wanted) == 0)
            value = std::strtol(text, nullptr, 0); // the last line of a name wins
    }
    std::fclose(f);
    return value;
}

} // namespace sim

