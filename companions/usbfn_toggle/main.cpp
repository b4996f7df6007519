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

    // The value is read into 128 bytes (64 characters); one character more stays zero, so that
    // a value stored without its terminating NUL still reads as a terminated text.
    constexpr DWORD kValueBytes = 128;
    wchar_t current[kValueBytes / sizeof(wchar_t) + 1] = {};
    DWORD size = kValueBytes;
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
