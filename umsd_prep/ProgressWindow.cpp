#include "umsd_prep/ProgressWindow.h"

#include "platform/CePlatform.h"
#include "umsd_prep/PrepTexts.h"
#include "umsd_prep/ProgressView.h"

#include <commctrl.h>

#include <new>
#include <string>

namespace {

const wchar_t kWindowClass[] = L"UMSD_PREP";
constexpr UINT_PTR kProgressTimer = 1;
constexpr UINT kTickMs = 500;
constexpr int kBarId = 0;
constexpr int kLabelId = 1;
// Time for the user to pull the stick after pressing OK before it is looked for again.
constexpr DWORD kStickCheckDelayMs = 300;

struct ProgressWindow {
    PrepSession* session = nullptr;
    HWND bar = nullptr;
    HWND label = nullptr;
    unsigned ticks = 0;
    prep::PercentLabel percentLabel;
    ce::SHACTIVATEINFO activateInfo = {};
};

ProgressWindow* FromWindow(HWND window)
{
    return reinterpret_cast<ProgressWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

HWND CreateChild(HWND parent, const wchar_t* windowClass, DWORD style, int id,
                 const prep::ControlPlace& place)
{
    return CreateWindowExW(
        0, windowClass, L"", WS_CHILD | WS_VISIBLE | style, place.x, place.y, place.width,
        place.height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
}

LRESULT OnCreate(HWND window, const CREATESTRUCTW* create)
{
    auto* state = static_cast<ProgressWindow*>(create->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    state->activateInfo.cbSize = sizeof state->activateInfo;
    // The worker gets the handle from here, before the creating call has returned it.
    if (!StartPrepWorker(window, *state->session))
        return -1;
    state->ticks = 0;
    SetTimer(window, kProgressTimer, kTickMs, nullptr);
    return 0;
}

void CreateControls(HWND window, ProgressWindow& state)
{
    RECT client = {};
    GetClientRect(window, &client);
    const prep::ProgressLayout layout = prep::LayoutProgress(client.right, client.bottom);
    state.bar = CreateChild(window, PROGRESS_CLASSW, 0, kBarId, layout.bar);
    state.label = CreateChild(window, L"Static", SS_CENTER, kLabelId, layout.label);
    SendMessageW(state.bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
}

void OnTimer(HWND window, UINT_PTR id)
{
    ProgressWindow* state = FromWindow(window);
    if (id != kProgressTimer || state == nullptr)
        return;
    if (state->ticks == 0)
        CreateControls(window, *state);
    ++state->ticks;
    SendMessageW(state->bar, PBM_SETPOS, prep::BarPosition(state->ticks), 0);
    std::wstring text;
    if (state->percentLabel.Update(state->session->percent.load(), &text))
        SetWindowTextW(state->label, text.c_str());
}

LRESULT OnCtlColorStatic()
{
    return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
}

void OnActivate(HWND window, WPARAM wParam, LPARAM lParam)
{
    if (ProgressWindow* state = FromWindow(window))
        ce::SHHandleWMActivate(window, wParam, lParam, &state->activateInfo, 0);
}

void OnSettingChange(HWND window, WPARAM wParam, LPARAM lParam)
{
    if (ProgressWindow* state = FromWindow(window))
        ce::SHHandleWMSettingChange(window, wParam, lParam, &state->activateInfo);
}

// The device restarts only once the stick is out: the message comes back while it is still in.
void OnPrepDone(HWND window, bool converted)
{
    ProgressWindow* state = FromWindow(window);
    if (state == nullptr)
        return;
    KillTimer(window, kProgressTimer);
    if (state->bar != nullptr)
        ShowWindow(state->bar, SW_HIDE);
    const wchar_t* text = converted ? prep::kDoneText : prep::kNotAlteredText;
    do {
        MessageBoxW(nullptr, text, prep::kCaption, MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
        Sleep(kStickCheckDelayMs);
    } while (PathFound(state->session->source));
    DestroyWindow(window);
}

void OnDestroy()
{
    PostQuitMessage(0);
}

LRESULT CALLBACK ProgressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: return OnCreate(window, reinterpret_cast<const CREATESTRUCTW*>(lParam));
    case WM_TIMER: OnTimer(window, wParam); return 0;
    case WM_CTLCOLORSTATIC: return OnCtlColorStatic();
    case WM_ACTIVATE: OnActivate(window, wParam, lParam); return 0;
    case WM_SETTINGCHANGE: OnSettingChange(window, wParam, lParam); return 0;
    case WM_PREP_DONE: OnPrepDone(window, wParam != 0); return 0;
    case WM_DESTROY: OnDestroy(); return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

bool RegisterProgressWindow(HINSTANCE instance)
{
    WNDCLASSW wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ProgressProc;
    wc.hInstance = instance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kWindowClass;
    return RegisterClassW(&wc) != 0;
}

HWND CreateProgressWindow(HINSTANCE instance, PrepSession& session)
{
    // Lives until the device restarts.
    static ProgressWindow state;
    state.session = &session;
    return CreateWindowExW(0, kWindowClass, L"", WS_POPUP, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                           GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, instance, &state);
}
