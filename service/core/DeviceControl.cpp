#include "service/core/DeviceControl.h"
#include <cstddef>

#include "common/win32/Registry.h"
#include "platform/CePlatform.h"
#include "common/SharedNames.h"

namespace {
// The application object: the one process-wide pointer of the service. Callbacks that get no
// context (the update's time-out timer) reach the service's state through it.
DeviceControl* gInstance = NULL;
} // namespace

DeviceControl& DeviceControl::Instance()
{
    // First called on the main thread during start-up, before any other thread exists.
    if (gInstance == NULL)
        gInstance = new DeviceControl();
    return *gInstance;
}

bool DeviceControl::Exists()
{
    return gInstance != NULL;
}

void DeviceControl::Destroy()
{
    delete gInstance;
    gInstance = NULL;
}

DeviceControl::DeviceControl()
    : resourceModule(NULL), serviceWindow(NULL), firmwareDialog(NULL), bluetoothPort(-1),
      controlMessage(0), microphone(audio), startupGrace(false), mcuPort(kMcuPort), brightness(50),
      offDelay(3600), suspendOnly(false), sw1Start(0), suspendMargin(60), suspendDelay(60),
      displayOffMode(false), suspended(false), irLength(0), locationTypeRead_(false),
      locationType_(0)
{
    // The Bluetooth module's port; the key is created empty when missing.
    win32::RegKey key;
    DWORD port = 0;
    if (key.Create(HKEY_LOCAL_MACHINE, REG_IWRAP_KEY) && key.ReadDword(L"Port", &port))
        bluetoothPort = static_cast<int>(port);
    controlMessage = RegisterWindowMessageW(AAC_CONTROL_MESSAGE);
    deviceLog.Reset(new DeviceLog(L"\\FlashDisk\\DevLog.txt", L"\\FlashDisk\\DevLog_pt2.txt",
                                  L"\\FlashDisk\\logon.txt"));
}

HINSTANCE DeviceControl::DialogModule() const
{
    return resourceModule != NULL ? resourceModule : GetModuleHandleW(NULL);
}

DeviceControl::~DeviceControl()
{
    ReleasePlatform(true);
    serialNumber.clear();
    mcuVersion.clear();
    mcuQueue.clear();
    picLogTexts.clear();
}
