// Stand-in for the AAC application "Lumeno": its main window, of the class the service and the
// companion programs look for, records every message they send it in "\Sim\lumeno.txt", one line
// each, so that tests can read what the application was told and in which order:
//   started <arguments>            at start
//   WM_SERIAL_BYTE <wParam> <lParam> [<letter>]
//   LumenoControl <wParam>
//   WM_CLOSE
//   exit                           at the end
// LumenoControl 3 (close before power-off) closes the window unless the program was started with
// --ignore-close, which plays an application that does not react; WM_CLOSE always closes it.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "common/SharedNames.h"
#include "common/win32/Handle.h"

namespace {

constexpr wchar_t kRecordPath[] = L"\\Sim\\lumeno.txt";
constexpr wchar_t kTitle[] = L"Lumeno";
constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 600;

struct Lumeno {
    UINT controlMessage = 0;
    bool ignoreClose = false;
    std::wstring lastRecord;
};
Lumeno gLumeno;

// Open, append, close for every line, shared, so that a test can read the file at any moment
// and nothing is lost when the program is killed.
void Record(HWND hwnd, const std::wstring& line)
{
    gLumeno.lastRecord = line;
    if (hwnd)
        InvalidateRect(hwnd, nullptr, TRUE);
    std::wstring text = line + L"\n";
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
    std::string utf8(bytes, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), bytes,
                        nullptr, nullptr);
    const win32::UniqueHandle file(CreateFileW(kRecordPath, FILE_APPEND_DATA,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid())
        return;
    DWORD written = 0;
    WriteFile(file.Get(), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

bool HasArgument(LPCWSTR commandLine, const wchar_t* wanted)
{
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(commandLine, &count);
    if (!args)
        return false;
    bool found = false;
    // CommandLineToArgvW counts the program name first when given the full command line.
    for (int i = 1; i < count; ++i)
        found = found || wcscmp(args[i], wanted) == 0;
    LocalFree(args);
    return found;
}

LRESULT OnSerialByte(HWND hwnd, WPARAM wParam, LPARAM lParam)
{
    std::wstring line =
        L"WM_SERIAL_BYTE " + std::to_wstring(wParam) + L" " + std::to_wstring(lParam);
    // Key events arrive as letters ("D" switch 1 pressed, "d" released).
    if (wParam > 0x20 && wParam < 0x7F)
        line += L" " + std::wstring(1, static_cast<wchar_t>(wParam));
    Record(hwnd, line);
    return 0;
}

LRESULT OnControl(HWND hwnd, WPARAM wParam)
{
    Record(hwnd, L"LumenoControl " + std::to_wstring(wParam));
    if (wParam == kLumenoClose && !gLumeno.ignoreClose)
        DestroyWindow(hwnd);
    return 0;
}

LRESULT OnClose(HWND hwnd)
{
    Record(hwnd, L"WM_CLOSE");
    DestroyWindow(hwnd);
    return 0;
}

LRESULT OnPaint(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT area;
    GetClientRect(hwnd, &area);
    std::wstring text = L"Lumeno (stand-in)\n\n" + gLumeno.lastRecord;
    DrawTextW(dc, text.c_str(), -1, &area, DT_CENTER | DT_NOPREFIX);
    EndPaint(hwnd, &ps);
    return 0;
}

LRESULT OnDestroy()
{
    PostQuitMessage(0);
    return 0;
}

LRESULT CALLBACK LumenoWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // A registered message has no fixed number to switch on.
    if (msg == gLumeno.controlMessage && msg != 0)
        return OnControl(hwnd, wParam);
    switch (msg) {
    case WM_SERIAL_BYTE: return OnSerialByte(hwnd, wParam, lParam);
    case WM_CLOSE: return OnClose(hwnd);
    case WM_PAINT: return OnPaint(hwnd);
    case WM_DESTROY: return OnDestroy();
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR args, int show)
{
    std::wstring started = L"started";
    if (args && *args)
        started += L" " + std::wstring(args);
    Record(nullptr, started);
    gLumeno.ignoreClose = HasArgument(GetCommandLineW(), L"--ignore-close");
    gLumeno.controlMessage = RegisterWindowMessageW(AAC_CONTROL_MESSAGE);

    WNDCLASSW wc = {};
    wc.lpfnWndProc = LumenoWndProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = AAC_WINDOW_CLASS;
    if (!RegisterClassW(&wc))
        return 1;
    // The application fills the device's screen.
    HWND hwnd = CreateWindowExW(0, AAC_WINDOW_CLASS, kTitle, WS_OVERLAPPEDWINDOW, 0, 0,
                                kScreenWidth, kScreenHeight, nullptr, nullptr, instance, nullptr);
    if (!hwnd)
        return 1;
    ShowWindow(hwnd, show);
    UpdateWindow(hwnd);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    Record(nullptr, L"exit");
    return static_cast<int>(msg.wParam);
}
