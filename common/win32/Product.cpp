#include "common/win32/Product.h"

#include "common/win32/Registry.h"

namespace win32 {

uint32_t ReadProductCode(HKEY root, const wchar_t* luceKey)
{
    RegKey luce;
    DWORD value = kProductVorlin2;
    if (luce.Open(root, luceKey))
        IgnoreResult(luce.ReadDword(L"osType", &value));
    return value;
}

} // namespace win32
