// The device log on the flash: "\FlashDisk\DevLog.txt" with one older generation. Each entry
// is opened, appended and closed, so a power loss keeps every complete entry.
#pragma once

#include <string>

class DeviceLog {
public:
    DeviceLog(const wchar_t* logPath, const wchar_t* previousPath, const wchar_t* markerPath);

    void WriteEntry(const std::wstring& tag, const std::wstring& text);
    // Only while the marker file exists; it is looked for at every entry.
    void WriteVerbose(const std::wstring& tag, const std::wstring& text);
    void WriteError(const std::wstring& tag, const std::wstring& text);

private:
    bool enabled_;
    wchar_t logPath_[261];
    wchar_t previousPath_[261];
    wchar_t markerPath_[261];
};
