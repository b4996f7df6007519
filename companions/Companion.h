// What the companion programs share beyond the Win32 helpers: the storage device each product
// gives to the USB function driver.
#pragma once

#include "common/win32/Product.h"

#include <windows.h>

namespace companion {

inline const wchar_t* StorageDeviceName(DWORD product)
{
    return product == win32::kProductPavo3 ? L"DSK1:" : L"DSK2:";
}

} // namespace companion
