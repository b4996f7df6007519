// The simulated device's side of the Windows CE interfaces of CePlatform.h.
#include "platform/CePlatform.h"

#include "common/win32/Handle.h"
#include "platform/SimRecord.h"

#include <cwchar>
#include <map>
#include <string>
#include <vector>

namespace ce {

// Desktop windows keep pointer-wide data; the device's 32-bit long is its form of the same slot.
void SetWindowData(HWND window, void* data)
{
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
}

void* GetWindowData(HWND window)
{
    return reinterpret_cast<void*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void SetDialogData(HWND dialog, void* data)
{
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(data));
}

void* GetDialogData(HWND dialog)
{
    return reinterpret_cast<void*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// The desktop registry checks access rights on every handle (the device's has none to check):
// every key is opened with the rights the device's programs use, reading and writing.
LONG OpenRegistryKey(HKEY root, const wchar_t* path, HKEY* key)
{
    return RegOpenKeyExW(root, path, 0, KEY_READ | KEY_WRITE, key);
}

LONG CreateRegistryKey(HKEY root, const wchar_t* path, HKEY* key, DWORD* disposition)
{
    return RegCreateKeyExW(root, path, 0, NULL, 0, KEY_READ | KEY_WRITE, NULL, key, disposition);
}

void DebugOutput(const wchar_t* text)
{
    OutputDebugStringW(text);
    std::wstring line = text;
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r'))
        line.pop_back();
    sim::AppendLine(L"\\Sim\\debug.txt", line);
}

std::wstring DeviceFileName(const wchar_t* deviceName)
{
    // "COM3:" is the device's name of a serial port; desktop Win32 opens it as "\\.\COM3".
    std::wstring name = deviceName;
    if (name.size() > 4 && _wcsnicmp(name.c_str(), L"COM", 3) == 0 && name.back() == L':')
        return L"\\\\.\\" + name.substr(0, name.size() - 1);
    return name;
}

// The soft input panel of the simulated screen: a keyboard strip that the programs may move.
bool SipGetRect(RECT* rect)
{
    if (sim::Input(L"sip.present", 1) == 0)
        return false;
    const long width = sim::Input(L"sip.width", 240);
    const long height = sim::Input(L"sip.height", 80);
    *rect = RECT{0, 0, width, height};
    return true;
}

bool SipSetRect(const RECT* rect)
{
    sim::Record(L"sip SetRect %ld %ld %ld %ld", rect->left, rect->top, rect->right, rect->bottom);
    return true;
}

bool SipShowIM(DWORD flags)
{
    sim::Record(L"sip ShowIM %ls", (flags & SIPF_ON) != 0 ? L"on" : L"off");
    return true;
}

// The simulated device's clock is the host's, which is never changed: a new local time is only
// recorded, and refused as the device refuses a date that does not exist.
bool SetLocalTime(const SYSTEMTIME* time)
{
    FILETIME asFileTime;
    const bool valid = time != nullptr && SystemTimeToFileTime(time, &asFileTime);
    if (!valid) {
        sim::Record(L"clock SetLocalTime refused");
        return false;
    }
    sim::Record(L"clock SetLocalTime %04u-%02u-%02u %02u:%02u:%02u.%03u", time->wYear, time->wMonth,
                time->wDay, time->wHour, time->wMinute, time->wSecond, time->wMilliseconds);
    return true;
}

// Message queues: a named event that is signalled while messages wait, and the messages as
// files under "\Sim\msgqueue\<name>\", oldest name first. Tests deliver a message by writing
// a file and setting the event.
namespace {

SRWLOCK gQueuesLock = SRWLOCK_INIT;

class QueuesHold {
public:
    QueuesHold() { AcquireSRWLockExclusive(&gQueuesLock); }
    ~QueuesHold() { ReleaseSRWLockExclusive(&gQueuesLock); }
    QueuesHold(const QueuesHold&) = delete;
    QueuesHold& operator=(const QueuesHold&) = delete;
};
std::map<HANDLE, std::wstring> gQueues;

std::wstring QueueFolder(const std::wstring& name)
{
    return L"\\Sim\\msgqueue\\" + name;
}

bool TakeOldestMessage(const std::wstring& name, void* buffer, DWORD size, DWORD* bytesRead,
                       bool* moreWaiting)
{
    const std::wstring folder = QueueFolder(name);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*.bin").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    std::vector<std::wstring> files;
    do {
        files.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::wstring oldest = files.front();
    for (const std::wstring& f : files)
        if (f < oldest)
            oldest = f;
    const std::wstring path = folder + L"\\" + oldest;
    win32::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
    if (!file.IsValid())
        return false;
    DWORD read = 0;
    const BOOL ok = ReadFile(file.Get(), buffer, size, &read, nullptr);
    file.Close(); // before the message's file is deleted
    DeleteFileW(path.c_str());
    *bytesRead = ok ? read : 0;
    *moreWaiting = files.size() > 1;
    return ok != FALSE;
}

} // namespace

HANDLE CreateMsgQueue(const wchar_t* name, const MsgQueueOptions& options)
{
    const std::wstring eventName = std::wstring(L"Sim.MsgQueue.") + name;
    HANDLE queue = CreateEventW(nullptr, FALSE, FALSE, eventName.c_str());
    if (queue == nullptr)
        return nullptr;
    CreateDirectoryW(L"\\Sim\\msgqueue", nullptr);
    CreateDirectoryW(QueueFolder(name).c_str(), nullptr);
    {
        QueuesHold hold;
        gQueues[queue] = name;
    }
    sim::Record(L"power CreateMsgQueue %ls %lu %lu %ls", name, options.maxMessages,
                options.maxMessageSize, options.readAccess ? L"read" : L"write");
    // Messages written before the queue existed are waiting already.
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((QueueFolder(name) + L"\\*.bin").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        SetEvent(queue);
    }
    return queue;
}

bool ReadMsgQueue(HANDLE queue, void* buffer, DWORD size, DWORD* bytesRead, DWORD timeoutMs)
{
    std::wstring name;
    {
        QueuesHold hold;
        auto it = gQueues.find(queue);
        if (it == gQueues.end())
            return false;
        name = it->second;
    }
    for (;;) {
        bool more = false;
        if (TakeOldestMessage(name, buffer, size, bytesRead, &more)) {
            if (more)
                SetEvent(queue);
            return true;
        }
        if (WaitForSingleObject(queue, timeoutMs) != WAIT_OBJECT_0)
            return false;
    }
}

bool CloseMsgQueue(HANDLE queue)
{
    {
        QueuesHold hold;
        gQueues.erase(queue);
    }
    return CloseHandle(queue) != FALSE;
}

HANDLE RequestPowerNotifications(HANDLE queue, DWORD flags)
{
    if (queue == nullptr)
        return nullptr;
    sim::Record(L"power RequestPowerNotifications 0x%08lX", flags);
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

bool StopPowerNotifications(HANDLE notifications)
{
    sim::Record(L"power StopPowerNotifications");
    return CloseHandle(notifications) != FALSE;
}

} // namespace ce

namespace ce {

bool SetSystemPowerState(const wchar_t* stateName, DWORD state, DWORD options)
{
    sim::Record(L"power SetSystemPowerState %ls 0x%08lX 0x%08lX", stateName ? stateName : L"-",
                state, options);
    return true;
}

bool GetSystemPowerState(DWORD* flags)
{
    // The power manager's state flags as a test set them; "on" with no flags otherwise.
    const long value = sim::Input(L"power.flags", static_cast<long>(POWER_STATE_ON));
    if (value < 0)
        return false; // a test makes the query fail
    *flags = static_cast<DWORD>(value);
    return true;
}

bool FlushStore(const wchar_t* storeName)
{
    sim::Record(L"storage FlushCache %ls 0x%08lX", storeName, IOCTL_DISK_FLUSH_CACHE);
    return true;
}

} // namespace ce
