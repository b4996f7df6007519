// umsd_setreg: makes the device a USB mass-storage device for good. The values take effect when
// the USB function driver next reads them.
#include "companions/Companion.h"
#include "service/core/SharedNames.h"

using namespace companion;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    DWORD product = kProductVorlin2;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, REG_LUCE_KEY, 0, KEY_ALL_ACCESS, &key) ==
        ERROR_SUCCESS) {
        ReadProductCode(key, product);
        if (product == kProductVorlin2) {
            // The AAC application and its data live on the memory card from now on.
            const DWORD onCard = 1;
            RegSetValueExW(key, L"locationType", 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&onCard), sizeof onCard);
        }
        RegCloseKey(key);
    }
    if (product != kProductVorlin2 && product != kProductPavo3)
        return 0;

    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Drivers\\USB\\FunctionDrivers", 0, KEY_ALL_ACCESS,
                      &key) == ERROR_SUCCESS) {
        SetString(key, L"DefaultClientDriver", L"Mass_Storage_Class");
        RegCloseKey(key);
    }
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Drivers\\USB\\FunctionDrivers\\Mass_Storage_Class", 0,
                      KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        SetString(key, L"DeviceName", StorageDeviceName(product));
        SetString(key, L"Product", product == kProductPavo3 ? L"Pavo3" : L"Vorlin2");
        SetString(key, L"Manufacturer", L"Plimso");
        RegCloseKey(key);
    }
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Init", 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        // Started at every boot; the sister product starts the helper through its starter.
        SetString(key, L"Launch82",
                  product == kProductPavo3 ? L"\\FlashDisk\\Plimso\\umsd_start.exe"
                                           : L"\\FlashDisk\\Plimso\\umsd_helper.exe");
        RegCloseKey(key);
    }
    StartProgram(L"\\Windows\\update.exe", L"/fu");
    return 0;
}
