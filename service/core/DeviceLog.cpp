#include "service/core/DeviceLog.h"

#include "platform/CeStore.h"
#include "service/core/LogFormat.h"

#include <windows.h>

#include <cwchar>

namespace {

// Past this size the log becomes the previous generation before the next entry.
constexpr DWORD kRotateSize = 153600;

void CopyPath(wchar_t (&target)[261], const wchar_t* source)
{
    wcsncpy(target, source, 260);
    target[260] = 0;
}

HANDLE OpenLog(const wchar_t* path, DWORD disposition)
{
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

DeviceLog::DeviceLog(const wchar_t* logPath, const wchar_t* previousPath, const wchar_t* markerPath)
    : enabled_(true)
{
    CopyPath(logPath_, logPath);
    CopyPath(previousPath_, previousPath);
    CopyPath(markerPath_, markerPath);
}

void DeviceLog::WriteEntry(const std::wstring& tag, const std::wstring& text)
{
    if (!enabled_)
        return;
    HANDLE file = OpenLog(logPath_, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE)
        return;
    if (GetFileSize(file, nullptr) > kRotateSize) {
        CloseHandle(file);
        if (!ce::CopyFile(logPath_, previousPath_, FALSE))
            return;
        file = OpenLog(logPath_, CREATE_ALWAYS);
        if (file == INVALID_HANDLE_VALUE)
            return;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    const devlog::LogTime time{now.wMonth,  now.wDay,    now.wHour,
                               now.wMinute, now.wSecond, now.wMilliseconds};
    const std::string line = devlog::FormatLogLine(time, tag, text);
    const DWORD end = SetFilePointer(file, 0, nullptr, FILE_END);
    DWORD written = 0;
    if (!ce::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
        written != line.size()) {
        // A full store takes part of the line: the log is cut back to its last whole entry.
        SetFilePointer(file, static_cast<LONG>(end), nullptr, FILE_BEGIN);
        SetEndOfFile(file);
    }
    CloseHandle(file);
}

void DeviceLog::WriteVerbose(const std::wstring& tag, const std::wstring& text)
{
    HANDLE marker = CreateFileW(markerPath_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(marker);
    WriteEntry(tag, devlog::kVerboseMark + text);
}

void DeviceLog::WriteError(const std::wstring& tag, const std::wstring& text)
{
    if (enabled_)
        WriteEntry(tag, devlog::kErrorMark + text);
}
