#include "common/win32/Shell.h"

#include "common/win32/Handle.h"

#include <windows.h>
#include <shellapi.h>

namespace win32 {

bool StartWithOpenVerb(const wchar_t* path, const wchar_t* parameters)
{
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"Open";
    info.lpFile = path;
    info.lpParameters = parameters;
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info))
        return false;
    const UniqueHandle process(info.hProcess);
    return true;
}

} // namespace win32
