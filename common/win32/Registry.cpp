#include "common/win32/Registry.h"

#include "platform/CePlatform.h"

#include <cwchar>
#include <vector>

namespace win32 {

bool RegKey::Open(HKEY root, const wchar_t* path)
{
    Close();
    if (ce::OpenRegistryKey(root, path, &key_) == ERROR_SUCCESS)
        return true;
    key_ = NULL;
    return false;
}

bool RegKey::Create(HKEY root, const wchar_t* path)
{
    Close();
    DWORD disposition = 0;
    if (ce::CreateRegistryKey(root, path, &key_, &disposition) == ERROR_SUCCESS)
        return true;
    key_ = NULL;
    return false;
}

void RegKey::Close()
{
    if (key_ != NULL)
        RegCloseKey(key_);
    key_ = NULL;
}

HKEY* RegKey::Out()
{
    Close();
    return &key_;
}

bool RegKey::ReadDword(const wchar_t* name, DWORD* value) const
{
    DWORD data = 0;
    DWORD size = sizeof data;
    if (key_ == NULL ||
        RegQueryValueExW(key_, name, NULL, NULL, reinterpret_cast<BYTE*>(&data), &size) !=
            ERROR_SUCCESS ||
        size != sizeof data)
        return false;
    *value = data;
    return true;
}

bool RegKey::ReadString(const wchar_t* name, std::wstring* text, DWORD maxBytes) const
{
    if (key_ == NULL)
        return false;
    std::vector<wchar_t> data(maxBytes / sizeof(wchar_t) + 1, L'\0');
    DWORD size = maxBytes;
    if (RegQueryValueExW(key_, name, NULL, NULL, reinterpret_cast<BYTE*>(&data[0]), &size) !=
        ERROR_SUCCESS)
        return false;
    const size_t chars = size / sizeof(wchar_t);
    size_t length = 0;
    while (length < chars && data[length] != L'\0')
        ++length;
    text->assign(&data[0], length);
    return true;
}

bool RegKey::WriteString(const wchar_t* name, const wchar_t* text) const
{
    return key_ != NULL &&
           RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t))) ==
               ERROR_SUCCESS;
}

bool RegKey::WriteString(const wchar_t* name, const std::wstring& text) const
{
    return key_ != NULL &&
           RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool RegKey::WriteDword(const wchar_t* name, DWORD value) const
{
    return key_ != NULL &&
           RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value) == ERROR_SUCCESS;
}

} // namespace win32
