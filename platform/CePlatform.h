// What Windows CE and the computer module offer and desktop Win32 lacks, declared in the
// device's terms. The implementation behind these declarations is the simulated device.
#pragma once

#include <windows.h>

#include <string>

namespace ce {

// The pointer a window or dialog keeps for its procedure (the window's user data, a dialog's
// DWL_USER slot). The device's pointers are 32 bits wide and fit the window's long.
void SetWindowData(HWND window, void* data);
void* GetWindowData(HWND window);
void SetDialogData(HWND dialog, void* data);
void* GetDialogData(HWND dialog);

// Registry keys opened and created as the device's registry takes them: it has no access
// rights, every key is opened for reading and writing. A Win32 error code, ERROR_SUCCESS when
// *key holds the key.
LONG OpenRegistryKey(HKEY root, const wchar_t* path, HKEY* key);
LONG CreateRegistryKey(HKEY root, const wchar_t* path, HKEY* key, DWORD* disposition);

// Platform debug output (one line per call).
void DebugOutput(const wchar_t* text);

// Device names keep their device form in the programs ("COM3:"); this gives the name under
// which the platform opens them.
std::wstring DeviceFileName(const wchar_t* deviceName);

// Soft input panel.
bool SipGetRect(RECT* rect);
bool SipSetRect(const RECT* rect);
// Shows (SIPF_ON) or hides (SIPF_OFF) the panel.
const DWORD SIPF_OFF = 0x00000000;
const DWORD SIPF_ON = 0x00000001;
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
const DWORD POWER_STATE_ON = 0x00010000;
const DWORD POWER_STATE_SUSPEND = 0x00200000;
const DWORD POWER_STATE_USERIDLE = 0x01000000;
const DWORD POWER_FORCE = 0x00001000;
const DWORD PBT_RESUME = 0x00000002;
const DWORD POWER_NOTIFY_ALL = 0xFFFFFFFF;
HANDLE RequestPowerNotifications(HANDLE queue, DWORD flags);
bool StopPowerNotifications(HANDLE notifications);

} // namespace ce

namespace ce {

bool SetSystemPowerState(const wchar_t* stateName, DWORD state, DWORD options);
// Power state the power manager reports, and its flags.
bool GetSystemPowerState(DWORD* flags);

// Storage manager: the disk cache flush of a store ("DSK1:").
const DWORD IOCTL_DISK_FLUSH_CACHE = 0x71C54;
bool FlushStore(const wchar_t* storeName);

} // namespace ce

namespace ce {

// Windows Mobile shell helpers: the extra controls, full-screen mode and the input panel
// bookkeeping of a full-screen window's activation and setting changes.
const DWORD SHFS_SHOWTASKBAR = 0x0001;
const DWORD SHFS_HIDETASKBAR = 0x0002;
const DWORD SHFS_SHOWSIPBUTTON = 0x0004;
const DWORD SHFS_HIDESIPBUTTON = 0x0008;
const DWORD SHFS_SHOWSTARTICON = 0x0010;
const DWORD SHFS_HIDESTARTICON = 0x0020;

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
