// The touch controller's configuration drive and the file that fits a screen orientation,
// without the platform: the file operations are reached through TouchFiles.
#pragma once

#include "common/Dialect.h"

#include <string>

namespace touch {

// The file system as the copy needs it; paths are device paths.
class TouchFiles {
public:
    virtual ~TouchFiles() {}
    virtual bool Exists(const std::wstring& path) = 0;
    virtual bool Delete(const std::wstring& path) = 0;
    // Overwrites the target.
    virtual bool Copy(const std::wstring& source, const std::wstring& target) = 0;
};

// The touch controller presents itself as one of the USB disks; its root holds the
// configuration file, which a memory stick does not. "\USB HD2" is looked at only while
// "\USB HD" exists. True with the base folder ("\USB HD\" or "\USB HD2\") when found.
V2_NODISCARD bool FindTouchDrive(TouchFiles& files, std::wstring& base);

// "maxtouch_ver.txt" for the display rotation codes 1 (90 degrees) and 4 (270 degrees),
// "maxtouch_hor.txt" for every other code.
V2_NODISCARD const wchar_t* TouchConfigName(int orientation);

// The path up to and including its last backslash; empty when it has none.
V2_NODISCARD std::wstring FolderOf(const std::wstring& path);

// Replaces the controller's "maxtouch.txt" with the prepared file for the orientation from the
// program's folder. Nothing is reported. Without the prepared file the controller keeps the
// configuration it has.
void InstallTouchConfig(TouchFiles& files, int orientation, const std::wstring& programPath);

} // namespace touch
