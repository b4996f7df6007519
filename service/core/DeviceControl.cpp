#include "service/core/DeviceControl.h"

#include "platform/CePlatform.h"
#include "service/core/SharedNames.h"

bool gStartupGrace = false;
int gShutdownWaitCount = 0;

namespace {
DeviceControl* gInstance = nullptr;
} // namespace

DeviceControl& DeviceControl::Instance()
{
    // First called on the main thread during start-up, before any other thread exists.
    if (gInstance == nullptr)
        gInstance = new DeviceControl();
    return *gInstance;
}

bool DeviceControl::Exists() { return gInstance != nullptr; }

void DeviceControl::Destroy()
{
    delete gInstance;
    gInstance = nullptr;
}

DeviceControl::DeviceControl()
{
    // The Bluetooth module's port; the key is created empty when missing.
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, REG_IWRAP_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) == ERROR_SUCCESS) {
        DWORD port = 0;
        DWORD size = sizeof port;
        DWORD type = 0;
        if (RegQueryValueExW(key, L"Port", nullptr, &type, reinterpret_cast<BYTE*>(&port),
                             &size) == ERROR_SUCCESS &&
            size == sizeof port)
            bluetoothPort = static_cast<int>(port);
        RegCloseKey(key);
    }
    controlMessage = RegisterWindowMessageW(AAC_CONTROL_MESSAGE);
    deviceLog = new DeviceLog(L"\\FlashDisk\\DevLog.txt", L"\\FlashDisk\\DevLog_pt2.txt",
                              L"\\FlashDisk\\logon.txt");
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, PowerNotificationThread, this, 0, nullptr);
    if (thread != nullptr)
        CloseHandle(thread);
}

DeviceControl::~DeviceControl()
{
    ReleasePlatform(true);
    serialNumber.clear();
    mcuVersion.clear();
    mcuQueue.clear();
    picLogTexts.clear();
}
