#include "service/peripherals/TouchConfig.h"

#include "platform/CeStore.h"
#include "service/peripherals/TouchCore.h"

#include <windows.h>

#include <vector>

namespace {

class DeviceFiles : public touch::TouchFiles {
public:
    bool Exists(const std::wstring& path) override
    {
        return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    bool Delete(const std::wstring& path) override { return DeleteFileW(path.c_str()) != 0; }
    bool Copy(const std::wstring& source, const std::wstring& target) override
    {
        return ce::CopyFile(source.c_str(), target.c_str(), FALSE) != 0;
    }
};

// The full path of the service's own program file; empty when it cannot be had whole.
std::wstring ProgramPath()
{
    std::vector<wchar_t> path(MAX_PATH + 1);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size())
        return {};
    return std::wstring(path.data(), length);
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
