#include "bootcfgeditor/Console.h"

#include <windows.h>

namespace {

bool IsHandle(HANDLE h)
{
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

HANDLE OutputHandle()
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (IsHandle(out))
        return out;
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        AllocConsole();
    out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (IsHandle(out))
        return out;
    // A console without standard handles set: its screen buffer by name.
    out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (IsHandle(out))
        SetStdHandle(STD_OUTPUT_HANDLE, out);
    return out;
}

} // namespace

void ConsoleWrite(const std::wstring& text)
{
    HANDLE out = OutputHandle();
    if (!IsHandle(out) || text.empty())
        return;
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(out, &mode)) {
        WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    // A pipe or a file takes the text as UTF-8.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                          nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return;
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), bytes,
                        nullptr, nullptr);
    WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

void WaitForEnter()
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (!IsHandle(in))
        return;
    DWORD mode = 0;
    if (GetConsoleMode(in, &mode)) {
        // Line input: a read returns once ENTER is pressed; a closed console fails it.
        wchar_t line[128];
        DWORD read = 0;
        while (ReadConsoleW(in, line, 128, &read, nullptr) && read > 0) {
            for (DWORD i = 0; i < read; ++i) {
                if (line[i] == L'\r' || line[i] == L'\n')
                    return;
            }
        }
        return;
    }
    char c = 0;
    DWORD read = 0;
    while (ReadFile(in, &c, 1, &read, nullptr) && read == 1) {
        if (c == '\n' || c == '\r')
            return;
    }
}
