// Version texts: the cleaned text is the raw one up to its first '(' without blanks and with
// dots for commas; the version queries hold the translation's digits in their places.
#include "fuzz/FuzzSupport.h"
#include "service/checklist/VersionText.h"

#include <cwchar>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::wstring raw;
    for (size_t i = 0; i + 1 < size; i += 2)
        raw.push_back(static_cast<wchar_t>(data[i] | data[i + 1] << 8));
    const std::wstring clean = version::CleanVersionText(raw);
    std::wstring expected;
    for (wchar_t c : raw.substr(0, raw.find(L'('))) {
        if (c != L' ')
            expected.push_back(c == L',' ? L'.' : c);
    }
    FUZZ_CHECK(clean == expected);

    if (size >= 4) {
        const std::wstring query = version::FileVersionQuery(data);
        wchar_t digits[16];
        std::swprintf(digits, 16, L"%02X%02X%02X%02X", data[1], data[0], data[3], data[2]);
        FUZZ_CHECK(query == L"\\StringFileInfo\\" + std::wstring(digits) + L"\\FileVersion");
        const unsigned language = data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24;
        std::swprintf(digits, 16, L"%04X04B0", language & 0xFFFF);
        FUZZ_CHECK(version::FileVersionQueryForLanguage(language) ==
                   L"\\StringFileInfo\\" + std::wstring(digits) + L"\\FileVersion");
    }
    return 0;
}
