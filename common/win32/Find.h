// A search of a folder with FindFirstFile/FindNextFile, closed by its holder on every path.
#pragma once

#include "common/Dialect.h"

#include <windows.h>

namespace win32 {

class FileSearch {
public:
    // Starts the search; the first entry that matches, if any, is Entry().
    explicit FileSearch(const wchar_t* pattern) : search_(FindFirstFileW(pattern, &entry_)) {}
    ~FileSearch()
    {
        if (Found())
            FindClose(search_);
    }

    // Whether anything matched the pattern.
    V2_NODISCARD bool Found() const { return search_ != INVALID_HANDLE_VALUE; }
    const WIN32_FIND_DATAW& Entry() const { return entry_; }
    // Moves on to the next entry; false when there is none.
    V2_NODISCARD bool Next() { return Found() && FindNextFileW(search_, &entry_) != FALSE; }

private:
    WIN32_FIND_DATAW entry_;
    HANDLE search_;

    V2_NO_COPY(FileSearch);
};

} // namespace win32
