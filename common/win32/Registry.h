// A registry key closed by its holder, and the value reads and writes the programs share.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace win32 {

class RegKey {
public:
    RegKey() = default;
    ~RegKey() { Close(); }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    RegKey(RegKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
    RegKey& operator=(RegKey&& other) noexcept;

    // An existing key; false (and no key held) when it cannot be opened.
    [[nodiscard]] bool Open(HKEY root, const wchar_t* path, REGSAM access = KEY_READ);
    // The key, made with its missing parents when it does not exist yet.
    [[nodiscard]] bool Create(HKEY root, const wchar_t* path, REGSAM access = KEY_ALL_ACCESS);
    void Close();

    [[nodiscard]] HKEY Get() const { return key_; }
    [[nodiscard]] bool IsOpen() const { return key_ != nullptr; }
    // For an API that opens the key itself; the key held so far is closed first.
    [[nodiscard]] HKEY* Out();

    // A 32-bit value; false, and *value untouched, when it is missing or of another size.
    [[nodiscard]] bool ReadDword(const wchar_t* name, DWORD* value) const;
    // A string value of at most maxBytes bytes. A value stored without its terminating zero
    // ends where its data end.
    [[nodiscard]] bool ReadString(const wchar_t* name, std::wstring* text,
                                  DWORD maxBytes = 512) const;
    // A REG_SZ value with its terminating zero counted in the data size.
    bool WriteString(const wchar_t* name, const std::wstring& text) const;
    bool WriteString(const wchar_t* name, const wchar_t* text) const;
    bool WriteDword(const wchar_t* name, DWORD value) const;

private:
    HKEY key_ = nullptr;
};

// The product code stored under the AAC application's key (the programs pass
// HKEY_LOCAL_MACHINE and REG_LUCE_KEY); this product (Product.h) when the key or the value
// cannot be read.
[[nodiscard]] uint32_t ReadProductCode(HKEY root, const wchar_t* luceKey);

} // namespace win32
