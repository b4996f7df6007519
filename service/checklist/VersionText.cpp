#include "VersionText.h"

#include <cwchar>

namespace version {

std::wstring CleanVersionText(const std::wstring& raw)
{
    std::wstring clean;
    for (wchar_t c : raw) {
        if (c == L'(')
            break;
        if (c == L' ')
            continue;
        clean.push_back(c == L',' ? L'.' : c);
    }
    return clean;
}

std::wstring FileVersionQuery(const unsigned char translation[4])
{
    wchar_t query[64];
    std::swprintf(query, 64, L"\\StringFileInfo\\%02X%02X%02X%02X\\FileVersion", translation[1],
                  translation[0], translation[3], translation[2]);
    return query;
}

std::wstring FileVersionQueryForLanguage(unsigned languageId)
{
    wchar_t query[64];
    std::swprintf(query, 64, L"\\StringFileInfo\\%04X04B0\\FileVersion", languageId & 0xFFFF);
    return query;
}

} // namespace version
