// usbfn_toggle: switches the USB function driver between mass storage and the serial class and
// says which one it chose.
#include "companions/Companion.h"
#include "service/core/SharedNames.h"

#include <string>

using namespace companion;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    DWORD product = kProductVorlin2;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, REG_LUCE_KEY, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        ReadProductCode(key, product);
        RegCloseKey(key);
    }
    HKEY drivers = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Drivers\\USB\\FunctionDrivers", 0, KEY_ALL_ACCESS,
                      &drivers) != ERROR_SUCCESS)
        return 0;

    // 64 characters, the last one always left zero so the value reads as a terminated text.
    wchar_t current[64] = {};
    DWORD size = sizeof current - sizeof(wchar_t);
    DWORD type = 0;
    std::wstring chosen;
    if (RegQueryValueExW(drivers, L"DefaultClientDriver", nullptr, &type,
                         reinterpret_cast<BYTE*>(current), &size) == ERROR_SUCCESS) {
        if (_wcsicmp(current, L"Mass_Storage_Class") != 0) {
            chosen = L"Mass_Storage_Class";
            HKEY storage = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                              L"Drivers\\USB\\FunctionDrivers\\Mass_Storage_Class", 0,
                              KEY_ALL_ACCESS, &storage) == ERROR_SUCCESS) {
                SetString(storage, L"DeviceName", StorageDeviceName(product));
                RegCloseKey(storage);
            }
        } else {
            chosen = L"Serial_Class";
        }
        SetString(drivers, L"DefaultClientDriver", chosen.c_str());
    }
    RegCloseKey(drivers);
    const std::wstring text = L"Switched to: " + chosen;
    MessageBoxW(nullptr, text.c_str(), L"Toggle", MB_OK | MB_TOPMOST);
    return 0;
}
