#include "umsd_prep/CopyEngine.h"

#include <cwctype>

namespace prep {

namespace {

bool IsDotEntry(const std::wstring& name)
{
    return name == L"." || name == L"..";
}

} // namespace

bool JoinPath(const std::wstring& folder, const std::wstring& name, std::wstring* path)
{
    std::wstring joined = folder;
    if (joined.empty() || joined[joined.size() - 1] != L'\\')
        joined.push_back(L'\\');
    joined += name;
    if (joined.size() > kMaxPathChars)
        return false;
    *path = joined;
    return true;
}

bool SameFileName(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

bool CopyTree(PrepFiles& files, const std::wstring& destination, const std::wstring& source)
{
    if (!files.MakeFolder(destination))
        return false;
    const std::vector<FolderEntry> entries = files.ListFolder(source);
    for (size_t i = 0; i < entries.size(); ++i) {
        const FolderEntry& entry = entries[i];
        if (IsDotEntry(entry.name))
            continue;
        std::wstring from;
        std::wstring to;
        // An entry whose path does not fit a device path cannot be copied.
        if (!JoinPath(source, entry.name, &from) || !JoinPath(destination, entry.name, &to))
            return false;
        const bool copied = entry.folder ? CopyTree(files, to, from) : files.CopyOneFile(from, to);
        if (!copied)
            return false;
    }
    return true;
}

void CleanTree(PrepFiles& files, const std::wstring& folder, const std::vector<std::wstring>& keep)
{
    const std::vector<FolderEntry> entries = files.ListFolder(folder);
    for (size_t i = 0; i < entries.size(); ++i) {
        const FolderEntry& entry = entries[i];
        if (IsDotEntry(entry.name))
            continue;
        std::wstring path;
        // What cannot be named cannot be deleted: it stays, and so does its folder.
        if (!JoinPath(folder, entry.name, &path))
            continue;
        if (entry.folder) {
            CleanTree(files, path, keep);
            continue;
        }
        bool kept = false;
        for (size_t k = 0; k < keep.size(); ++k)
            kept = kept || SameFileName(entry.name, keep[k]);
        if (kept)
            continue;
        files.ClearAttributes(path);
        (void)files.DeleteOneFile(path);
    }
    // Fails while kept files remain inside, which is what keeps their folder.
    files.ClearAttributes(folder);
    (void)files.RemoveFolder(folder);
}

} // namespace prep
