#include "service/core/DeviceControl.h"

#include "common/win32/Registry.h"
#include "platform/CePlatform.h"
#include "service/core/SharedNames.h"

namespace {
// The application object: the one process-wide pointer of the service. Callbacks that get no
// context (the update's time-out timer) reach the service's state through it.
DeviceControl* gInstance = nullptr;
} // namespace

DeviceControl& DeviceControl::Instance()
{
    // First called on the main thread during start-up, before any other thread exists.
    if (gInstance == nullptr)
        gInstance = new DeviceControl();
    return *gInstance;
}

bool DeviceControl::Exists()
{
    return gInstance != nullptr;
}

void DeviceControl::Destroy()
{
    delete gInstance;
    gInstance = nullptr;
}

DeviceControl::DeviceControl()
{
    // The Bluetooth module's port; the key is created empty when missing.
    win32::RegKey key;
    DWORD port = 0;
    if (key.Create(HKEY_LOCAL_MACHINE, REG_IWRAP_KEY) && key.ReadDword(L"Port", &port))
        bluetoothPort = static_cast<int>(port);
    controlMessage = RegisterWindowMessageW(AAC_CONTROL_MESSAGE);
    deviceLog = std::make_unique<DeviceLog>(
        L"\\FlashDisk\\DevLog.txt", L"\\FlashDisk\\DevLog_pt2.txt", L"\\FlashDisk\\logon.txt");
}

HINSTANCE DeviceControl::DialogModule() const
{
    return resourceModule != nullptr ? resourceModule : GetModuleHandleW(nullptr);
}

DeviceControl::~DeviceControl()
{
    ReleasePlatform(true);
    serialNumber.clear();
    mcuVersion.clear();
    mcuQueue.clear();
    picLogTexts.clear();
}
