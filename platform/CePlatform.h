// What Windows CE and the computer module offer and desktop Win32 lacks, declared in the
// device's terms. The implementation behind these declarations is the simulated device.
#pragma once

#include <windows.h>

#include <string>

namespace ce {

// Platform debug output (one line per call).
void DebugOutput(const wchar_t* text);

// Device names keep their device form in the programs ("COM3:"); this gives the name under
// which the platform opens them.
std::wstring DeviceFileName(const wchar_t* deviceName);

// Soft input panel.
bool SipGetRect(RECT* rect);
bool SipSetRect(const RECT* rect);
// Shows (SIPF_ON) or hides (SIPF_OFF) the panel.
constexpr DWORD SIPF_OFF = 0x00000000;
constexpr DWORD SIPF_ON = 0x00000001;
bool SipShowIM(DWORD flags);

// The device's clock: the local time the whole system runs on.
bool SetLocalTime(const SYSTEMTIME* time);

// Point-to-point message queues.
struct MsgQueueOptions {
    DWORD maxMessages;
    DWORD maxMessageSize;
    bool readAccess;
};
HANDLE CreateMsgQueue(const wchar_t* name, const MsgQueueOptions& options);
bool ReadMsgQueue(HANDLE queue, void* buffer, DWORD size, DWORD* bytesRead, DWORD timeoutMs);
bool CloseMsgQueue(HANDLE queue);

// Power manager.
constexpr DWORD POWER_STATE_ON = 0x00010000;
constexpr DWORD POWER_STATE_SUSPEND = 0x00200000;
constexpr DWORD POWER_STATE_USERIDLE = 0x01000000;
constexpr DWORD POWER_FORCE = 0x00001000;
constexpr DWORD PBT_RESUME = 0x00000002;
constexpr DWORD POWER_NOTIFY_ALL = 0xFFFFFFFF;
HANDLE RequestPowerNotifications(HANDLE queue, DWORD flags);
bool StopPowerNotifications(HANDLE notifications);

} // namespace ce

namespace ce {

bool SetSystemPowerState(const wchar_t* stateName, DWORD state, DWORD options);
// Power state the power manager reports, and its flags.
bool GetSystemPowerState(DWORD* flags);

// Storage manager: the disk cache flush of a store ("DSK1:").
constexpr DWORD IOCTL_DISK_FLUSH_CACHE = 0x71C54;
bool FlushStore(const wchar_t* storeName);

} // namespace ce

namespace ce {

// Windows Mobile shell helpers: the extra controls, full-screen mode and the input panel
// bookkeeping of a full-screen window's activation and setting changes.
constexpr DWORD SHFS_SHOWTASKBAR = 0x0001;
constexpr DWORD SHFS_HIDETASKBAR = 0x0002;
constexpr DWORD SHFS_SHOWSIPBUTTON = 0x0004;
constexpr DWORD SHFS_HIDESIPBUTTON = 0x0008;
constexpr DWORD SHFS_SHOWSTARTICON = 0x0010;
constexpr DWORD SHFS_HIDESTARTICON = 0x0020;

// What the shell keeps per window between activations: the focus to give back and whether the
// input panel was up.
struct SHACTIVATEINFO {
    DWORD cbSize;
    HWND hwndLastFocus;
    UINT fSipUp : 1;
    UINT fSipOnDeactivation : 1;
    UINT fActive : 1;
    UINT fReserved : 29;
};

BOOL SHInitExtraControls();
BOOL SHFullScreen(HWND window, DWORD state);
BOOL SHHandleWMActivate(HWND window, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* info,
                        DWORD flags);
BOOL SHHandleWMSettingChange(HWND window, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* info);

} // namespace ce
