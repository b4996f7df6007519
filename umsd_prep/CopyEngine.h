// The conversion's copy engine: whole folder trees copied onto another store, and folders
// emptied except for the files that must stay. No platform header: the file system is reached
// through PrepFiles, which the tool implements with the device's file calls.
#pragma once

#include "common/Dialect.h"

#include <string>
#include <vector>

namespace prep {

// Paths on the device are at most 259 characters (buffers of 260).
const size_t kMaxPathChars = 259;

struct FolderEntry {
    FolderEntry() : folder(false) {}
    FolderEntry(const std::wstring& entryName, bool isFolder) : name(entryName), folder(isFolder) {}

    std::wstring name;
    bool folder;
};

class PrepFiles {
public:
    virtual ~PrepFiles() {}
    // Creates a folder; true when it was created or was already there.
    virtual bool MakeFolder(const std::wstring& path) = 0;
    // The entries of a folder as the directory search lists them ("." and ".." included where
    // the platform lists them); empty when the folder is missing or empty.
    virtual std::vector<FolderEntry> ListFolder(const std::wstring& folder) = 0;
    // Copies one file, replacing an existing one.
    virtual bool CopyOneFile(const std::wstring& from, const std::wstring& to) = 0;
    // Clears the read-only and system attributes (the normal attribute set).
    virtual void ClearAttributes(const std::wstring& path) = 0;
    virtual bool DeleteOneFile(const std::wstring& path) = 0;
    // Removes an empty folder.
    virtual bool RemoveFolder(const std::wstring& path) = 0;
};

// folder + "\" + name, without a second "\" when the folder ends in one. False when the result
// would not fit a device path.
V2_NODISCARD bool JoinPath(const std::wstring& folder, const std::wstring& name,
                           std::wstring* path);

// Copies every file and subfolder of source into destination, replacing files of the same name.
// The first failure stops the copy at every level. A missing or empty source is a success.
V2_NODISCARD bool CopyTree(PrepFiles& files, const std::wstring& destination,
                           const std::wstring& source);

// Deletes every file of the folder and its subfolders except those named in keep (in any letter
// case), then removes each folder that has become empty, the folder itself included.
void CleanTree(PrepFiles& files, const std::wstring& folder, const std::vector<std::wstring>& keep);

// Names compared the way the device's file system does: ignoring letter case.
V2_NODISCARD bool SameFileName(const std::wstring& a, const std::wstring& b);

} // namespace prep
