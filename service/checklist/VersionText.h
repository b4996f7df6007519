// Cleaning of a program's file version text for display: "2, 1, 0, 7 (beta)" -> "2.1.0.7".
#pragma once

#include "common/Dialect.h"

#include <string>

namespace version {

V2_NODISCARD std::wstring CleanVersionText(const std::wstring& raw);

// "\StringFileInfo\LLLLCCCC\FileVersion" from the 4 bytes of "\VarFileInfo\Translation"
// (language then code page, each stored least significant byte first).
V2_NODISCARD std::wstring FileVersionQuery(const unsigned char translation[4]);
// The same query for a resource without a translation table: the user's language, code page
// 04B0.
V2_NODISCARD std::wstring FileVersionQueryForLanguage(unsigned languageId);

} // namespace version
