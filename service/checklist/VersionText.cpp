#include "VersionText.h"

#include "common/Dialect.h"
#include "common/Format.h"

namespace version {

std::wstring CleanVersionText(const std::wstring& raw)
{
    std::wstring clean;
    for (size_t i = 0; i < raw.size(); ++i) {
        const wchar_t c = raw[i];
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
    (void)FormatText(query, V2_COUNT_OF(query), L"\\StringFileInfo\\%02X%02X%02X%02X\\FileVersion",
                     static_cast<unsigned>(translation[1]), static_cast<unsigned>(translation[0]),
                     static_cast<unsigned>(translation[3]), static_cast<unsigned>(translation[2]));
    return query;
}

std::wstring FileVersionQueryForLanguage(unsigned languageId)
{
    wchar_t query[64];
    (void)FormatText(query, V2_COUNT_OF(query), L"\\StringFileInfo\\%04X04B0\\FileVersion",
                     languageId & 0xFFFF);
    return query;
}

} // namespace version
