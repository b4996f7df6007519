#include "umsd_prep/ProgressWindow.h"
#include <cstddef>

#include "platform/CePlatform.h"
#include "umsd_prep/PrepTexts.h"
#include "umsd_prep/ProgressView.h"

#include <commctrl.h>

#include <cstring>
#include <string>

namespace {

const wchar_t kWindowClass[] = L"UMSD_PREP";
const UINT_PTR kProgressTimer = 1;
const UINT kTickMs = 500;
const int kBarId = 0;
const int kLabelId = 1;
// Time for the user to pull the stick after pressing OK before it is looked for again.
const DWORD kStickCheckDelayMs = 300;

struct ProgressWindow {
    ProgressWindow()
        : instance(NULL), session(NULL), bar(NULL), label(NULL), ticks(0), activateInfo()
    {
    }

    HINSTANCE instance; // the program's, for the child controls
    PrepSession* session;
    HWND bar;
    HWND label;
    unsigned ticks;
    prep::PercentLabel percentLabel;
    ce::SHACTIVATEINFO activateInfo;
};

ProgressWindow* FromWindow(HWND window)
{
    return static_cast<ProgressWindow*>(ce::GetWindowData(window));
}

HWND CreateChild(HWND parent, HINSTANCE instance, const wchar_t* windowClass, DWORD style, int id,
                 const prep::ControlPlace& place)
{
    return CreateWindowExW(0, windowClass, L"", WS_CHILD | WS_VISIBLE | style, place.x, place.y,
                           place.width, place.height, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, NULL);
}

LRESULT OnCreate(HWND window, const CREATESTRUCTW* create)
{
    ProgressWindow* state = static_cast<ProgressWindow*>(create->lpCreateParams);
    ce::SetWindowData(window, state);
    state->activateInfo.cbSize = sizeof state->activateInfo;
    // The worker gets the handle from here, before the creating call has returned it.
    if (!StartPrepWorker(window, *state->session))
        return -1;
    state->ticks = 0;
    SetTimer(window, kProgressTimer, kTickMs, NULL);
    return 0;
}

void CreateControls(HWND window, ProgressWindow& state)
{
    RECT client = {0, 0, 0, 0};
    GetClientRect(window, &client);
    const prep::ProgressLayout layout = prep::LayoutProgress(client.right, client.bottom);
    state.bar = CreateChild(window, state.instance, PROGRESS_CLASSW, 0, kBarId, layout.bar);
    state.label = CreateChild(window, state.instance, L"Static", SS_CENTER, kLabelId, layout.label);
    SendMessageW(state.bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
}

void OnTimer(HWND window, UINT_PTR id)
{
    ProgressWindow* state = FromWindow(window);
    if (id != kProgressTimer || state == NULL)
        return;
    if (state->ticks == 0)
        CreateControls(window, *state);
    ++state->ticks;
    SendMessageW(state->bar, PBM_SETPOS, prep::BarPosition(state->ticks), 0);
    std::wstring text;
    if (state->percentLabel.Update(state->session->Percent(), &text))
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
    if (state == NULL)
        return;
    KillTimer(window, kProgressTimer);
    if (state->bar != NULL)
        ShowWindow(state->bar, SW_HIDE);
    const wchar_t* text = converted ? prep::kDoneText : prep::kNotAlteredText;
    do {
        MessageBoxW(NULL, text, prep::kCaption, MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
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
    WNDCLASSW wc;
    std::memset(&wc, 0, sizeof wc);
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
    state.instance = instance;
    state.session = &session;
    return CreateWindowExW(0, kWindowClass, L"", WS_POPUP, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                           GetSystemMetrics(SM_CYSCREEN), NULL, NULL, instance, &state);
}
