#include "service/core/DeviceLog.h"

#include "common/win32/Handle.h"
#include "platform/CeStore.h"
#include "service/core/LogFormat.h"

#include <windows.h>

#include <cwchar>
#include <string>

namespace {

// Past this size the log becomes the previous generation before the next entry.
const DWORD kRotateSize = 153600;

void CopyPath(wchar_t (&target)[261], const wchar_t* source)
{
    wcsncpy(target, source, 260);
    target[260] = 0;
}

// The log file's handle, for a holder to take.
HANDLE OpenLog(const wchar_t* path, DWORD disposition)
{
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL, disposition,
                       FILE_ATTRIBUTE_NORMAL, NULL);
}

// Entries are far shorter than this: a tail this long holds the end of the last whole one.
const DWORD kTailBytes = 4096;

// A log whose last entry was cut short (the power lost or the service ended in the middle of
// writing it on a full store) is cut back to its last whole entry before anything is added.
void CutBackTornEntry(const wchar_t* path)
{
    const win32::UniqueHandle file(OpenLog(path, OPEN_EXISTING));
    if (!file.IsValid())
        return;
    const DWORD size = GetFileSize(file.Get(), NULL);
    if (size != INVALID_FILE_SIZE && size > 0) {
        const DWORD start = size > kTailBytes ? size - kTailBytes : 0;
        std::string tail(size - start, '\0');
        DWORD read = 0;
        if (SetFilePointer(file.Get(), static_cast<LONG>(start), NULL, FILE_BEGIN) == start &&
            ReadFile(file.Get(), &tail[0], static_cast<DWORD>(tail.size()), &read, NULL) &&
            read == tail.size()) {
            const size_t keep = devlog::WholeEntriesLength(tail, start == 0);
            if (keep < tail.size()) {
                SetFilePointer(file.Get(), static_cast<LONG>(start + keep), NULL, FILE_BEGIN);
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
    win32::UniqueHandle file(OpenLog(logPath_, OPEN_ALWAYS));
    if (!file.IsValid())
        return;
    if (GetFileSize(file.Get(), NULL) > kRotateSize) {
        file.Close();
        if (!ce::CopyFile(logPath_, previousPath_, FALSE))
            return;
        file.Reset(OpenLog(logPath_, CREATE_ALWAYS));
        if (!file.IsValid())
            return;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    const devlog::LogTime time = {now.wMonth,  now.wDay,    now.wHour,
                                  now.wMinute, now.wSecond, now.wMilliseconds};
    const std::string line = devlog::FormatLogLine(time, tag, text);
    const DWORD end = SetFilePointer(file.Get(), 0, NULL, FILE_END);
    DWORD written = 0;
    if (!ce::WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, NULL) ||
        written != line.size()) {
        // A full store takes part of the line: the log is cut back to its last whole entry.
        SetFilePointer(file.Get(), static_cast<LONG>(end), NULL, FILE_BEGIN);
        SetEndOfFile(file.Get());
    }
}

void DeviceLog::WriteVerbose(const std::wstring& tag, const std::wstring& text)
{
    const win32::UniqueHandle marker(CreateFileW(markerPath_, GENERIC_READ,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL));
    if (!marker.IsValid())
        return;
    WriteEntry(tag, devlog::kVerboseMark + text);
}

void DeviceLog::WriteError(const std::wstring& tag, const std::wstring& text)
{
    if (enabled_)
        WriteEntry(tag, devlog::kErrorMark + text);
}
