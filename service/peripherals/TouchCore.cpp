#include "service/peripherals/TouchCore.h"

namespace touch {

namespace {

const wchar_t kConfigName[] = L"maxtouch.txt";

struct UsbDisk {
    const wchar_t* folder;
    const wchar_t* base;
};
// In the order they are looked at.
const UsbDisk kUsbDisks[] = {
    {L"\\USB HD", L"\\USB HD\\"},
    {L"\\USB HD2", L"\\USB HD2\\"},
};

} // namespace

bool FindTouchDrive(TouchFiles& files, std::wstring& base)
{
    for (size_t i = 0; i < V2_COUNT_OF(kUsbDisks); ++i) {
        const UsbDisk& disk = kUsbDisks[i];
        if (!files.Exists(disk.folder))
            return false;
        if (files.Exists(std::wstring(disk.base) + kConfigName)) {
            base = disk.base;
            return true;
        }
    }
    return false;
}

const wchar_t* TouchConfigName(int orientation)
{
    return orientation == 1 || orientation == 4 ? L"maxtouch_ver.txt" : L"maxtouch_hor.txt";
}

std::wstring FolderOf(const std::wstring& path)
{
    const size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

void InstallTouchConfig(TouchFiles& files, int orientation, const std::wstring& programPath)
{
    std::wstring base;
    if (!FindTouchDrive(files, base))
        return;
    const std::wstring folder = FolderOf(programPath);
    if (folder.empty())
        return;
    const std::wstring source = folder + TouchConfigName(orientation);
    // A controller left without any configuration file is worse off than one with the file
    // of the other orientation.
    if (!files.Exists(source))
        return;
    const std::wstring target = base + kConfigName;
    (void)files.Delete(target);
    (void)files.Copy(source, target);
}

} // namespace touch
