// A registry key closed by its holder, and the value reads and writes the programs share.
#pragma once

#include "common/Dialect.h"

#include <windows.h>

#include "common/Types.h"
#include <string>

namespace win32 {

class RegKey {
public:
    RegKey() : key_(NULL) {}
    ~RegKey() { Close(); }

    // An existing key; false (and no key held) when it cannot be opened.
    // The device's registry has no access rights: a key is open for reading and writing.
    V2_NODISCARD bool Open(HKEY root, const wchar_t* path);
    // The key, made with its missing parents when it does not exist yet.
    V2_NODISCARD bool Create(HKEY root, const wchar_t* path);
    void Close();

    V2_NODISCARD HKEY Get() const { return key_; }
    V2_NODISCARD bool IsOpen() const { return key_ != NULL; }
    // For an API that opens the key itself; the key held so far is closed first.
    V2_NODISCARD HKEY* Out();

    // A 32-bit value; false, and *value untouched, when it is missing or of another size.
    V2_NODISCARD bool ReadDword(const wchar_t* name, DWORD* value) const;
    // A string value of at most maxBytes bytes. A value stored without its terminating zero
    // ends where its data end.
    V2_NODISCARD bool ReadString(const wchar_t* name, std::wstring* text,
                                 DWORD maxBytes = 512) const;
    // A REG_SZ value with its terminating zero counted in the data size.
    bool WriteString(const wchar_t* name, const std::wstring& text) const;
    bool WriteString(const wchar_t* name, const wchar_t* text) const;
    bool WriteDword(const wchar_t* name, DWORD value) const;

private:
    HKEY key_;

    V2_NO_COPY(RegKey);
};

// The product code stored under the AAC application's key (the programs pass
// HKEY_LOCAL_MACHINE and REG_LUCE_KEY); this product (Product.h) when the key or the value
// cannot be read.
V2_NODISCARD uint32_t ReadProductCode(HKEY root, const wchar_t* luceKey);

} // namespace win32
