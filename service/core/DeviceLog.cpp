#include "service/core/DeviceLog.h"

#include "common/win32/Handle.h"
#include "platform/CeStore.h"
#include "service/core/LogFormat.h"

#include <windows.h>

#include <cwchar>
#include <string>

namespace {

// Past this size the log becomes the previous generation before the next entry.
constexpr DWORD kRotateSize = 153600;

void CopyPath(wchar_t (&target)[261], const wchar_t* source)
{
    wcsncpy(target, source, 260);
    target[260] = 0;
}

win32::UniqueHandle OpenLog(const wchar_t* path, DWORD disposition)
{
    return win32::UniqueHandle(CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                           nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Entries are far shorter than this: a tail this long holds the end of the last whole one.
constexpr DWORD kTailBytes = 4096;

// A log whose last entry was cut short (the power lost or the service ended in the middle of
// writing it on a full store) is cut back to its last whole entry before anything is added.
void CutBackTornEntry(const wchar_t* path)
{
    const win32::UniqueHandle file = OpenLog(path, OPEN_EXISTING);
    if (!file)
        return;
    const DWORD size = GetFileSize(file.Get(), nullptr);
    if (size != INVALID_FILE_SIZE && size > 0) {
        const DWORD start = size > kTailBytes ? size - kTailBytes : 0;
        std::string tail(size - start, '\0');
        DWORD read = 0;
        if (SetFilePointer(file.Get(), static_cast<LONG>(start), nullptr, FILE_BEGIN) == start &&
            ReadFile(file.Get(), &tail[0], static_cast<DWORD>(tail.size()), &read, nullptr) &&
            read == tail.size()) {
            const size_t keep = devlog::WholeEntriesLength(tail, start == 0);
            if (keep < tail.size()) {
                SetFilePointer(file.Get(), static_cast<LONG>(start + keep), nullptr, FILE_BEGIN);
                SetEndOfFile(file.Get());
            }
        }
    }
}

} // namespace

DeviceLog::DeviceLog(const wchar_t* logPath, const wchar_t* previousPath, const wchar_t* markerPath)
    : enabled_(true)
{
    CopyPath(logPath_, logPath);
    CopyPath(previousPath_, previousPath);
    CopyPath(markerPath_, markerPath);
    CutBackTornEntry(logPath_);
}

void DeviceLog::WriteEntry(const std::wstring& tag, const std::wstring& text)
{
    if (!enabled_)
        return;
    win32::UniqueHandle file = OpenLog(logPath_, OPEN_ALWAYS);
    if (!file)
        return;
    if (GetFileSize(file.Get(), nullptr) > kRotateSize) {
        file.Close();
        if (!ce::CopyFile(logPath_, previousPath_, FALSE))
            return;
        file = OpenLog(logPath_, CREATE_ALWAYS);
        if (!file)
            return;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    const devlog::LogTime time{now.wMonth,  now.wDay,    now.wHour,
                               now.wMinute, now.wSecond, now.wMilliseconds};
    const std::string line = devlog::FormatLogLine(time, tag, text);
    const DWORD end = SetFilePointer(file.Get(), 0, nullptr, FILE_END);
    DWORD written = 0;
    if (!ce::WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size()), &written,
                       nullptr) ||
        written != line.size()) {
        // A full store takes part of the line: the log is cut back to its last whole entry.
        SetFilePointer(file.Get(), static_cast<LONG>(end), nullptr, FILE_BEGIN);
        SetEndOfFile(file.Get());
    }
}

void DeviceLog::WriteVerbose(const std::wstring& tag, const std::wstring& text)
{
    const win32::UniqueHandle marker(CreateFileW(markerPath_, GENERIC_READ,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!marker)
        return;
    WriteEntry(tag, devlog::kVerboseMark + text);
}

void DeviceLog::WriteError(const std::wstring& tag, const std::wstring& text)
{
    if (enabled_)
        WriteEntry(tag, devlog::kErrorMark + text);
}
