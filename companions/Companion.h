// What the companion programs share: starting a program the way the device shell does, and the
// registry strings they write.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cwchar>

namespace companion {

// Started with the shell's "Open" verb, never waited for.
inline void StartProgram(const wchar_t* path, const wchar_t* parameters)
{
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    // A program that cannot be started is not reported.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"Open";
    info.lpFile = path;
    info.lpParameters = parameters;
    info.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&info) && info.hProcess != nullptr)
        CloseHandle(info.hProcess);
}

// A wide string value with its terminating NUL counted in the data size.
inline void SetString(HKEY key, const wchar_t* name, const wchar_t* value)
{
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                   static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
}

// The product code of "Software\luce": 1979 this device, 1978 the sister product.
constexpr DWORD kProductVorlin2 = 1979;
constexpr DWORD kProductPavo3 = 1978;

inline void ReadProductCode(HKEY luce, DWORD& product)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExW(luce, L"osType", nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                         &size) == ERROR_SUCCESS &&
        size == sizeof value)
        product = value;
}

inline const wchar_t* StorageDeviceName(DWORD product)
{
    return product == kProductPavo3 ? L"DSK1:" : L"DSK2:";
}

} // namespace companion
