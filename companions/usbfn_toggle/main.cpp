// usbfn_toggle: switches the USB function driver between mass storage and the serial class and
// says which one it chose.
#include "common/win32/Product.h"
#include <cstddef>
#include "common/SharedNames.h"
#include "common/win32/Registry.h"
#include "companions/Companion.h"

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    const DWORD product = win32::ReadProductCode(HKEY_LOCAL_MACHINE, REG_LUCE_KEY);
    win32::RegKey drivers;
    if (!drivers.Open(HKEY_LOCAL_MACHINE, L"Drivers\\USB\\FunctionDrivers"))
        return 0;

    // The value is read into 128 bytes (64 characters); a value stored without its terminating
    // NUL ends where its data end.
    const DWORD kValueBytes = 128;
    std::wstring current;
    std::wstring chosen;
    if (drivers.ReadString(L"DefaultClientDriver", &current, kValueBytes)) {
        if (_wcsicmp(current.c_str(), L"Mass_Storage_Class") != 0) {
            chosen = L"Mass_Storage_Class";
            win32::RegKey storage;
            if (storage.Open(HKEY_LOCAL_MACHINE,
                             L"Drivers\\USB\\FunctionDrivers\\Mass_Storage_Class"))
                storage.WriteString(L"DeviceName", companion::StorageDeviceName(product));
        } else {
            chosen = L"Serial_Class";
        }
        drivers.WriteString(L"DefaultClientDriver", chosen);
    }
    const std::wstring text = L"Switched to: " + chosen;
    MessageBoxW(NULL, text.c_str(), L"Toggle", MB_OK | MB_TOPMOST);
    return 0;
}
