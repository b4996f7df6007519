// umsd_setreg: makes the device a USB mass-storage device for good. The values take effect when
// the USB function driver next reads them.
#include "common/SharedNames.h"
#include "common/win32/Product.h"
#include "common/win32/Registry.h"
#include "common/win32/Shell.h"
#include "companions/Companion.h"

using win32::kProductPavo3;
using win32::kProductVorlin2;
using win32::RegKey;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    const DWORD product = win32::ReadProductCode(HKEY_LOCAL_MACHINE, REG_LUCE_KEY);
    RegKey key;
    if (product == kProductVorlin2 && key.Open(HKEY_LOCAL_MACHINE, REG_LUCE_KEY)) {
        // The AAC application and its data live on the memory card from now on.
        key.WriteDword(L"locationType", 1);
    }
    if (product != kProductVorlin2 && product != kProductPavo3)
        return 0;

    if (key.Open(HKEY_LOCAL_MACHINE, L"Drivers\\USB\\FunctionDrivers"))
        key.WriteString(L"DefaultClientDriver", L"Mass_Storage_Class");
    if (key.Open(HKEY_LOCAL_MACHINE, L"Drivers\\USB\\FunctionDrivers\\Mass_Storage_Class")) {
        key.WriteString(L"DeviceName", companion::StorageDeviceName(product));
        key.WriteString(L"Product", product == kProductPavo3 ? L"Pavo3" : L"Vorlin2");
        key.WriteString(L"Manufacturer", L"Plimso");
    }
    if (key.Open(HKEY_LOCAL_MACHINE, L"Init")) {
        // Started at every boot; the sister product starts the helper through its starter.
        key.WriteString(L"Launch82", product == kProductPavo3
                                         ? L"\\FlashDisk\\Plimso\\umsd_start.exe"
                                         : L"\\FlashDisk\\Plimso\\umsd_helper.exe");
    }
    win32::StartWithOpenVerb(L"\\Windows\\update.exe", L"/fu");
    return 0;
}
