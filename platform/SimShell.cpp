// The Windows Mobile shell helpers on the simulated device. The simulated screen has no taskbar
// and no input panel button to hide: every call is recorded as "shell ..." and the bookkeeping a
// window relies on is kept.
#include "platform/CePlatform.h"
#include "platform/SimRecord.h"

namespace ce {

BOOL SHInitExtraControls()
{
    sim::Record(L"shell InitExtraControls");
    return TRUE;
}

BOOL SHFullScreen(HWND window, DWORD state)
{
    if (window == nullptr || !IsWindow(window)) {
        sim::Record(L"shell FullScreen 0x%04lX refused", static_cast<unsigned long>(state));
        return FALSE;
    }
    sim::Record(L"shell FullScreen 0x%04lX", static_cast<unsigned long>(state));
    return TRUE;
}

BOOL SHHandleWMActivate(HWND window, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* info,
                        DWORD flags)
{
    const bool active = LOWORD(wParam) != WA_INACTIVE;
    sim::Record(L"shell HandleActivate %ls", active ? L"active" : L"inactive");
    if (info == nullptr)
        return FALSE;
    if (!active)
        info->hwndLastFocus = GetFocus();
    info->fActive = active ? 1 : 0;
    return TRUE;
}

BOOL SHHandleWMSettingChange(HWND window, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* info)
{
    sim::Record(L"shell HandleSettingChange 0x%lX", static_cast<unsigned long>(wParam));
    return info != nullptr;
}

} // namespace ce
