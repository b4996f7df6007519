#include "service/peripherals/TouchConfig.h"
#include "common/Dialect.h"

#include "platform/CeStore.h"
#include "service/peripherals/TouchCore.h"

#include <windows.h>

#include <string>

namespace {

class DeviceFiles : public touch::TouchFiles {
public:
    bool Exists(const std::wstring& path) V2_OVERRIDE
    {
        return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    bool Delete(const std::wstring& path) V2_OVERRIDE { return DeleteFileW(path.c_str()) != 0; }
    bool Copy(const std::wstring& source, const std::wstring& target) V2_OVERRIDE
    {
        return ce::CopyFile(source.c_str(), target.c_str(), FALSE) != 0;
    }
};

// The full path of the service's own program file; empty when it cannot be had whole.
std::wstring ProgramPath()
{
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(NULL, path, V2_COUNT_OF(path));
    if (length == 0 || length >= V2_COUNT_OF(path))
        return std::wstring();
    return std::wstring(path, length);
}

} // namespace

bool FindTouchDrive(std::wstring& base)
{
    DeviceFiles files;
    return touch::FindTouchDrive(files, base);
}

void InstallTouchConfig(int orientation)
{
    DeviceFiles files;
    touch::InstallTouchConfig(files, orientation, ProgramPath());
}
