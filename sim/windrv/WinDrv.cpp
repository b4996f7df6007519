// windrv: drives the windows of the simulated device from outside, as a test or a person would:
// sends and posts messages, exchanges WM_COPYDATA, lists message boxes, presses their buttons and
// reads or sets the controls of device windows. tools/simdevice runs it inside the device.
//
// Exit codes: 0 done, 1 window, control or button not found (or a wait timed out), 2 bad command
// line, 3 the target did not answer in time, 4 the start could not be marked.
//
// Served: `windrv serve` answers request after request in one process, for a caller that looks at
// the device's windows again and again (the view's page server): one request per line of its
// standard input, the arguments of a command line separated by tabs (UTF-8); after each, the
// request's output, then a line of the byte 0x1E and its exit code. A failure's words go to the
// standard error as they do otherwise, followed there by a line of the byte 0x1E alone. An empty line or the end of the input ends it.
//
// Start mark: when VORLIN2_WINDRV_MARK names a file, the driver creates it before anything else,
// and does nothing when it cannot. Whoever runs the driver can then tell a driver that never ran
// (Wine ended it before its start) from one that ran: only the first may be asked again safely.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <string>
#include <vector>

#include "common/SharedNames.h"
#include "common/win32/Handle.h"

namespace {

enum : int { kExitOk = 0, kExitNotFound = 1, kExitUsage = 2, kExitNoAnswer = 3, kExitNoMark = 4 };

// Long enough for a program busy with the serial line, short enough that a hung one fails a test.
constexpr UINT kSendTimeoutMs = 10000;
constexpr DWORD kPollMs = 100;
constexpr wchar_t kDialogClass[] = L"#32770";
constexpr wchar_t kDialogPrefix[] = L"#32770:";
// Message boxes keep their text in the static control with this id.
constexpr int kMessageBoxTextId = 0xFFFF;

// ---- output ----

void Write(const std::wstring& text)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(out, &mode)) {
        WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
    std::string utf8(bytes, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), bytes,
                        nullptr, nullptr);
    WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

void WriteLine(const std::wstring& text)
{
    Write(text + L"\n");
}

int Fail(int code, const std::wstring& text)
{
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring line = L"windrv: " + text + L"\n";
    int bytes = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr,
                                    0, nullptr, nullptr);
    std::string utf8(bytes, '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), utf8.data(), bytes,
                        nullptr, nullptr);
    DWORD written = 0;
    WriteFile(err, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    return code;
}

// One line per box: control characters of the text are written as \n, \r, \t or \xHH.
std::wstring OneLine(const std::wstring& text)
{
    std::wstring line;
    for (wchar_t c : text) {
        if (c == L'\n') {
            line += L"\\n";
        } else if (c == L'\r') {
            line += L"\\r";
        } else if (c == L'\t') {
            line += L"\\t";
        } else if (c < 0x20) {
            wchar_t hex[8];
            swprintf(hex, 8, L"\\x%02X", static_cast<unsigned>(c));
            line += hex;
        } else {
            line += c;
        }
    }
    return line;
}

// Bytes that come back by WM_COPYDATA: printable ASCII as it is, everything else (and the quote
// and backslash, so that the text reads back unambiguously) as \xHH.
std::wstring EscapeBytes(const BYTE* data, DWORD size)
{
    std::wstring text;
    for (DWORD i = 0; i < size; ++i) {
        BYTE b = data[i];
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
            text += static_cast<wchar_t>(b);
        } else {
            wchar_t hex[8];
            swprintf(hex, 8, L"\\x%02X", static_cast<unsigned>(b));
            text += hex;
        }
    }
    return text;
}

// ---- arguments ----

// Decimal or 0x hexadecimal, optionally negative (-1 is all bits set, as on the wire).
[[nodiscard]] bool ParseNumber(const wchar_t* text, long long* value)
{
    bool negative = text[0] == L'-';
    const wchar_t* digits = negative ? text + 1 : text;
    int base = 10;
    if (digits[0] == L'0' && (digits[1] == L'x' || digits[1] == L'X')) {
        base = 16;
        digits += 2;
    }
    if (!*digits)
        return false;
    wchar_t* end = nullptr;
    unsigned long long magnitude = wcstoull(digits, &end, base);
    if (*end || digits[0] == L'-' || digits[0] == L'+')
        return false;
    *value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    return true;
}

struct NamedMessage {
    const wchar_t* name;
    UINT number;
};

// The device's own messages, then the common system ones that tests send by name.
const NamedMessage kMessages[] = {
#define VORLIN2_NAMED_MESSAGE(name, number) {VORLIN2_WIDE(#name), name},
    VORLIN2_SERVICE_MESSAGES(VORLIN2_NAMED_MESSAGE)
#undef VORLIN2_NAMED_MESSAGE
        {L"WM_NULL", WM_NULL},
    {L"WM_DESTROY", WM_DESTROY},
    {L"WM_CLOSE", WM_CLOSE},
    {L"WM_QUIT", WM_QUIT},
    {L"WM_QUERYENDSESSION", WM_QUERYENDSESSION},
    {L"WM_ENDSESSION", WM_ENDSESSION},
    {L"WM_SHOWWINDOW", WM_SHOWWINDOW},
    {L"WM_KEYDOWN", WM_KEYDOWN},
    {L"WM_KEYUP", WM_KEYUP},
    {L"WM_CHAR", WM_CHAR},
    {L"WM_COMMAND", WM_COMMAND},
    {L"WM_SYSCOMMAND", WM_SYSCOMMAND},
    {L"WM_TIMER", WM_TIMER},
    {L"WM_POWERBROADCAST", WM_POWERBROADCAST},
    {L"WM_DEVICECHANGE", WM_DEVICECHANGE},
    {L"WM_USER", WM_USER},
    {L"WM_APP", WM_APP},
};

// The registered messages of the device's programs, known by name; another registered message
// is named with --registered NAME. Any other name is a mistake (a typo of a WM_ name must not
// register a new message, reach nobody and pass for success).
const wchar_t* const kRegisteredMessages[] = {AAC_CONTROL_MESSAGE, KEYBOARD_TOGGLE_MESSAGE};

std::wstring KnownMessageNames()
{
    std::wstring names;
    for (const NamedMessage& m : kMessages)
        names += (names.empty() ? L"" : L" ") + std::wstring(m.name);
    for (const wchar_t* name : kRegisteredMessages)
        names += L" " + std::wstring(name);
    return names;
}

// A number, a known name, or a known registered message: registering an existing name returns
// the number every other program got for it.
[[nodiscard]] bool MessageNumber(const wchar_t* text, UINT* message)
{
    long long number = 0;
    if (ParseNumber(text, &number)) {
        *message = static_cast<UINT>(number);
        return true;
    }
    for (const NamedMessage& m : kMessages) {
        if (_wcsicmp(m.name, text) == 0) {
            *message = m.number;
            return true;
        }
    }
    for (const wchar_t* name : kRegisteredMessages) {
        if (wcscmp(name, text) == 0) {
            *message = RegisterWindowMessageW(name);
            return true;
        }
    }
    return false;
}

bool HasFlag(int argc, wchar_t** argv, const wchar_t* flag)
{
    for (int i = 0; i < argc; ++i) {
        if (wcscmp(argv[i], flag) == 0)
            return true;
    }
    return false;
}

// The value after "--name", or fallback.
long long FlagValue(int argc, wchar_t** argv, const wchar_t* flag, long long fallback)
{
    for (int i = 0; i + 1 < argc; ++i) {
        long long value = 0;
        if (wcscmp(argv[i], flag) == 0 && ParseNumber(argv[i + 1], &value))
            return value;
    }
    return fallback;
}

// The seconds after "--name" in milliseconds, or fallbackMs: a number (decimal or 0x), or a decimal
// with a fraction ("0.5", ".25").
DWORD SecondsFlag(int argc, wchar_t** argv, const wchar_t* flag, DWORD fallbackMs)
{
    for (int i = 0; i + 1 < argc; ++i) {
        if (wcscmp(argv[i], flag) != 0)
            continue;
        long long whole = 0;
        if (ParseNumber(argv[i + 1], &whole))
            return whole < 0 ? fallbackMs : static_cast<DWORD>(whole * 1000);
        const wchar_t* text = argv[i + 1];
        if (!*text || wcsspn(text, L"0123456789.") != wcslen(text) ||
            wcschr(text, L'.') == nullptr || wcschr(text, L'.') != wcsrchr(text, L'.') ||
            wcscmp(text, L".") == 0)
            return fallbackMs;
        return static_cast<DWORD>(wcstod(text, nullptr) * 1000 + 0.5);
    }
    return fallbackMs;
}

// Arguments that are not flags (a flag's value is skipped too).
std::vector<wchar_t*> Positional(int argc, wchar_t** argv, const std::vector<std::wstring>& valued)
{
    std::vector<wchar_t*> rest;
    for (int i = 0; i < argc; ++i) {
        std::wstring a = argv[i];
        if (a == L"--") {
            for (++i; i < argc; ++i)
                rest.push_back(argv[i]);
            break;
        }
        bool isValued = false;
        for (const std::wstring& v : valued)
            isValued = isValued || a == v;
        if (isValued) {
            ++i;
        } else if (a.rfind(L"--", 0) == 0 && a.size() > 2) {
            // a plain flag
        } else {
            rest.push_back(argv[i]);
        }
    }
    return rest;
}

// The value after "--name", or nullptr.
const wchar_t* FlagText(int argc, wchar_t** argv, const wchar_t* flag)
{
    for (int i = 0; i + 1 < argc; ++i) {
        if (wcscmp(argv[i], flag) == 0)
            return argv[i + 1];
    }
    return nullptr;
}

// The message of a command line, args[index] or "--registered NAME" in its place (then NAME is
// put into args there, so that the arguments after it keep their places). 0 when found, else
// the exit code, having said why.
int ReadMessage(int argc, wchar_t** argv, std::vector<wchar_t*>& args, size_t index, UINT* message)
{
    if (const wchar_t* name = FlagText(argc, argv, L"--registered")) {
        if (!*name)
            return Fail(kExitUsage, L"--registered needs a message name");
        args.insert(args.begin() + static_cast<std::ptrdiff_t>(std::min(index, args.size())),
                    const_cast<wchar_t*>(name));
        *message = RegisterWindowMessageW(name);
        return kExitOk;
    }
    if (index >= args.size())
        return Fail(kExitUsage, L"no MESSAGE given");
    if (!MessageNumber(args[index], message))
        return Fail(kExitUsage, L"unknown message " + std::wstring(args[index]) + L"; known: " +
                                    KnownMessageNames() +
                                    L"; another registered message: --registered NAME");
    return kExitOk;
}

// ---- windows of other programs ----

std::wstring ClassOf(HWND hwnd)
{
    wchar_t name[256] = L"";
    GetClassNameW(hwnd, name, 256);
    return name;
}

constexpr size_t kMaxTextChars = 1 << 20;

// Another program's window or control text comes only through WM_GETTEXT: GetWindowText does not
// ask the owner. The text may change between the length and the text (a dialog's status line
// replaced while it is read): a text that fills the buffer is read again with room to spare, so a
// longer new text is never returned cut to the old one's length.
std::wstring TextOf(HWND hwnd)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                             &length))
        return L"";
    std::vector<wchar_t> buffer(length + 1, L'\0');
    for (;;) {
        DWORD_PTR copied = 0;
        if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, buffer.size(),
                                 reinterpret_cast<LPARAM>(buffer.data()), SMTO_ABORTIFHUNG,
                                 kSendTimeoutMs, &copied))
            return L"";
        if (copied + 1 < buffer.size() || buffer.size() >= kMaxTextChars)
            return std::wstring(buffer.data(), copied < buffer.size() ? copied : buffer.size() - 1);
        buffer.assign(buffer.size() * 2 + 64, L'\0');
    }
}

std::vector<HWND> VisibleDialogs()
{
    std::vector<HWND> found;
    EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            if (IsWindowVisible(hwnd) && ClassOf(hwnd) == kDialogClass)
                reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

HWND DialogByCaption(const std::wstring& caption)
{
    for (HWND hwnd : VisibleDialogs()) {
        if (TextOf(hwnd) == caption)
            return hwnd;
    }
    return nullptr;
}

// A top-level window named by its class, or "#32770:CAPTION" for a dialog by its caption.
HWND FindTarget(const std::wstring& target)
{
    if (target.rfind(kDialogPrefix, 0) == 0)
        return DialogByCaption(target.substr(wcslen(kDialogPrefix)));
    return FindWindowW(target.c_str(), nullptr);
}

struct ChildSearch {
    int id;
    HWND found;
};

// Controls inside group boxes or property pages are not direct children of the window.
HWND ControlById(HWND top, int id)
{
    if (HWND direct = GetDlgItem(top, id))
        return direct;
    ChildSearch search{id, nullptr};
    EnumChildWindows(
        top,
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<ChildSearch*>(param);
            if (GetDlgCtrlID(hwnd) != s->id)
                return TRUE;
            s->found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Button texts carry mnemonics ("&Yes"); a test names the button as the user reads it.
std::wstring PlainLabel(const std::wstring& text)
{
    std::wstring plain;
    for (wchar_t c : text) {
        if (c != L'&')
            plain += static_cast<wchar_t>(towlower(c));
    }
    return plain;
}

struct ButtonSearch {
    std::wstring label;
    HWND found;
};

HWND ButtonByLabelOrId(HWND dialog, const wchar_t* button)
{
    long long id = 0;
    if (ParseNumber(button, &id))
        return ControlById(dialog, static_cast<int>(id));
    ButtonSearch search{PlainLabel(button), nullptr};
    EnumChildWindows(
        dialog,
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<ButtonSearch*>(param);
            if (_wcsicmp(ClassOf(hwnd).c_str(), L"Button") != 0 ||
                PlainLabel(TextOf(hwnd)) != s->label)
                return TRUE;
            s->found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Posted, so that a button that opens a modal dialog does not hold the driver until it closes.
int PressButton(HWND button)
{
    if (!IsWindowEnabled(button))
        return Fail(kExitNotFound, L"the button is disabled");
    PostMessageW(button, BM_CLICK, 0, 0);
    return kExitOk;
}

// A list box of another program: one line per entry, "> " before the selected one and two
// blanks before the others. LB_GETTEXT is carried across processes like WM_GETTEXT.
int ListEntries(HWND list)
{
    DWORD_PTR count = 0;
    DWORD_PTR selected = 0;
    if (!SendMessageTimeoutW(list, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &count) ||
        !SendMessageTimeoutW(list, LB_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &selected))
        return Fail(kExitNoAnswer, L"no answer from the list box");
    if (static_cast<LRESULT>(count) == LB_ERR)
        return Fail(kExitNotFound, L"the control is not a list box");
    for (DWORD_PTR i = 0; i < count; ++i) {
        DWORD_PTR length = 0;
        if (!SendMessageTimeoutW(list, LB_GETTEXTLEN, i, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                                 &length) ||
            static_cast<LRESULT>(length) == LB_ERR)
            return Fail(kExitNoAnswer, L"no answer from the list box");
        std::vector<wchar_t> text(length + 1, L'\0');
        DWORD_PTR copied = 0;
        SendMessageTimeoutW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()),
                            SMTO_ABORTIFHUNG, kSendTimeoutMs, &copied);
        WriteLine((i == selected ? L"> " : L"  ") + OneLine(text.data()));
    }
    return kExitOk;
}

// Selects an entry (-1: none) and tells the owner as a click would, waiting until it has handled
// the notification.
int SelectEntry(HWND list, int id, int entry)
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(list, LB_SETCURSEL, static_cast<WPARAM>(entry), 0, SMTO_NORMAL,
                             kSendTimeoutMs, &result))
        return Fail(kExitNoAnswer, L"no answer from the list box");
    if (static_cast<LRESULT>(result) == LB_ERR && entry != -1)
        return Fail(kExitNotFound, L"no entry " + std::to_wstring(entry));
    if (!SendMessageTimeoutW(GetParent(list), WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE),
                             reinterpret_cast<LPARAM>(list), SMTO_NORMAL, kSendTimeoutMs, &result))
        return Fail(kExitNoAnswer, L"no answer from the list box's owner");
    return kExitOk;
}

// ---- the driver's own window, which receives WM_COPYDATA answers ----

constexpr wchar_t kDriverClass[] = L"Vorlin2WinDrv";

struct Answers {
    bool printNow = false;
    std::vector<std::wstring> held;
};
Answers gAnswers;

LRESULT OnCopyData(const COPYDATASTRUCT* data)
{
    std::wstring line = L"copydata " + std::to_wstring(data->dwData) + L" " +
                        std::to_wstring(data->cbData) + L" \"" +
                        EscapeBytes(static_cast<const BYTE*>(data->lpData), data->cbData) + L"\"";
    // An answer sent while our own WM_COPYDATA is still being handled comes before its result:
    // hold it so that "result" is always the first line.
    if (gAnswers.printNow)
        WriteLine(line);
    else
        gAnswers.held.push_back(line);
    return 1;
}

LRESULT CALLBACK DriverWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_COPYDATA: return OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

HWND CreateDriverWindow()
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DriverWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kDriverClass;
    RegisterClassW(&wc);
    // Top-level and never shown: the peer answers to it like to any requester window.
    return CreateWindowExW(0, kDriverClass, L"windrv", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                           wc.hInstance, nullptr);
}

void PumpFor(DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= ms)
            return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - elapsed, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

// ---- verbs ----

int Usage()
{
    return Fail(kExitUsage,
                L"usage:\n"
                L"  windrv msg TARGET MESSAGE|--registered NAME [WPARAM [LPARAM]] "
                L"[--post]\n"
                L"  windrv copydata TARGET SELECTOR DATA [--wait MS] [--size N]\n"
                L"  windrv boxes [--wait CAPTION] [--timeout S]\n"
                L"  windrv click CAPTION BUTTON\n"
                L"  windrv ctl TARGET ID get|set TEXT|click|check [0|1]|list|select N\n"
                L"  windrv ctl TARGET ID enabled|rect\n"
                L"  windrv ctl TARGET ID send MESSAGE|--registered NAME [WPARAM [LPARAM]]\n"
                L"  windrv window TARGET [--wait S] [--gone | --rect]\n"
                L"  windrv event set|wait NAME [--timeout S]\n"
                L"  windrv mutex NAME\n"
                L"  windrv serve   (requests on the standard input, one per line)\n"
                L"TARGET is a window class or #32770:CAPTION");
}

// Where a window is on the device's screen: left, top, right and bottom in pixels, as a click on
// the screen's picture finds it (the virtual desktop starts at the picture's top left corner).
int WriteRect(HWND hwnd)
{
    RECT rect{};
    if (!GetWindowRect(hwnd, &rect))
        return Fail(kExitNotFound, L"no rectangle for the window");
    WriteLine(std::to_wstring(rect.left) + L" " + std::to_wstring(rect.top) + L" " +
              std::to_wstring(rect.right) + L" " + std::to_wstring(rect.bottom));
    return kExitOk;
}

int NoWindow(const std::wstring& target)
{
    return Fail(kExitNotFound, L"no window " + target);
}

int Msg(int argc, wchar_t** argv)
{
    std::vector<wchar_t*> args = Positional(argc, argv, {L"--registered"});
    UINT message = 0;
    if (args.empty())
        return Usage();
    if (const int failed = ReadMessage(argc, argv, args, 1, &message))
        return failed;
    if (args.size() < 2 || args.size() > 4)
        return Usage();
    long long wParam = 0;
    long long lParam = 0;
    if ((args.size() > 2 && !ParseNumber(args[2], &wParam)) ||
        (args.size() > 3 && !ParseNumber(args[3], &lParam)))
        return Fail(kExitUsage, L"WPARAM and LPARAM are decimal or 0x numbers");
    HWND target = FindTarget(args[0]);
    if (!target)
        return NoWindow(args[0]);
    if (HasFlag(argc, argv, L"--post")) {
        if (!PostMessageW(target, message, static_cast<WPARAM>(wParam),
                          static_cast<LPARAM>(lParam)))
            return Fail(kExitNoAnswer, L"PostMessage failed");
        return kExitOk;
    }
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(target, message, static_cast<WPARAM>(wParam),
                             static_cast<LPARAM>(lParam), SMTO_NORMAL, kSendTimeoutMs, &result))
        return Fail(kExitNoAnswer, L"no answer from " + std::wstring(args[0]));
    WriteLine(std::to_wstring(static_cast<LRESULT>(result)));
    return kExitOk;
}

int CopyData(int argc, wchar_t** argv)
{
    std::vector<wchar_t*> args = Positional(argc, argv, {L"--wait", L"--size"});
    long long selector = 0;
    if (args.size() != 3 || !ParseNumber(args[1], &selector))
        return Usage();
    const long long size = FlagValue(argc, argv, L"--size", -1);
    if (size < -1 || size > 0x40000000LL)
        return Usage();
    HWND target = FindTarget(args[0]);
    if (!target)
        return NoWindow(args[0]);

    // Selector 2 names a file: a NUL-terminated UTF-16 path. The others carry 8-bit command text
    // without a terminator; a character beyond 8 bits keeps its low byte, as on the device.
    std::wstring text = args[2];
    std::vector<BYTE> bytes;
    if (selector == 2) {
        const BYTE* raw = reinterpret_cast<const BYTE*>(text.c_str());
        bytes.assign(raw, raw + (text.size() + 1) * sizeof(wchar_t));
    } else {
        for (wchar_t c : text)
            bytes.push_back(static_cast<BYTE>(c & 0xFF));
    }
    // A message of a given size (DATA repeated and cut), for senders that pass far more than a
    // command line holds. A path (selector 2) is repeated without its terminator: one long
    // path, as a sender that sets no terminator passes it.
    if (size >= 0 && selector == 2 && bytes.size() > sizeof(wchar_t))
        bytes.resize(bytes.size() - sizeof(wchar_t));
    if (size >= 0 && !bytes.empty()) {
        std::vector<BYTE> sized(static_cast<size_t>(size));
        for (size_t i = 0; i < sized.size(); ++i)
            sized[i] = bytes[i % bytes.size()];
        bytes.swap(sized);
    }

    HWND self = CreateDriverWindow();
    COPYDATASTRUCT data = {};
    data.dwData = static_cast<ULONG_PTR>(selector);
    data.cbData = static_cast<DWORD>(bytes.size());
    data.lpData = bytes.empty() ? nullptr : bytes.data();
    DWORD_PTR result = 0;
    // SMTO_NORMAL lets an answer the target sends back while it handles ours reach our window.
    if (!SendMessageTimeoutW(target, WM_COPYDATA, reinterpret_cast<WPARAM>(self),
                             reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, kSendTimeoutMs, &result))
        return Fail(kExitNoAnswer, L"no answer from " + std::wstring(args[0]));
    WriteLine(L"result " + std::to_wstring(static_cast<LRESULT>(result)));
    for (const std::wstring& line : gAnswers.held)
        WriteLine(line);
    gAnswers.printNow = true;
    PumpFor(static_cast<DWORD>(FlagValue(argc, argv, L"--wait", 3000)));
    DestroyWindow(self);
    return kExitOk;
}

int Boxes(int argc, wchar_t** argv)
{
    const wchar_t* awaited = nullptr;
    for (int i = 0; i + 1 < argc; ++i) {
        if (wcscmp(argv[i], L"--wait") == 0)
            awaited = argv[i + 1];
    }
    if (awaited) {
        DWORD limit = SecondsFlag(argc, argv, L"--timeout", 10000);
        DWORD start = GetTickCount();
        while (!DialogByCaption(awaited)) {
            if (GetTickCount() - start >= limit)
                return Fail(kExitNotFound, L"no box " + std::wstring(awaited));
            Sleep(kPollMs);
        }
    }
    for (HWND dialog : VisibleDialogs()) {
        HWND text = GetDlgItem(dialog, kMessageBoxTextId);
        WriteLine(OneLine(TextOf(dialog)) + L"\t" + (text ? OneLine(TextOf(text)) : L""));
    }
    return kExitOk;
}

int Click(int argc, wchar_t** argv)
{
    std::vector<wchar_t*> args = Positional(argc, argv, {});
    if (args.size() != 2)
        return Usage();
    HWND dialog = DialogByCaption(args[0]);
    if (!dialog)
        return Fail(kExitNotFound, L"no box " + std::wstring(args[0]));
    HWND button = ButtonByLabelOrId(dialog, args[1]);
    if (!button)
        return Fail(kExitNotFound, L"no button " + std::wstring(args[1]) + L" in " + args[0]);
    return PressButton(button);
}

int Ctl(int argc, wchar_t** argv)
{
    std::vector<wchar_t*> args = Positional(argc, argv, {L"--registered"});
    long long id = 0;
    if (args.size() < 3 || !ParseNumber(args[1], &id))
        return Usage();
    std::wstring op = args[2];
    // A bad command line is found before any window is looked for.
    UINT message = 0;
    if (op == L"send") {
        if (const int failed = ReadMessage(argc, argv, args, 3, &message))
            return failed;
    }
    HWND top = FindTarget(args[0]);
    if (!top)
        return NoWindow(args[0]);
    HWND control = ControlById(top, static_cast<int>(id));
    if (!control)
        return Fail(kExitNotFound, L"no control " + std::wstring(args[1]) + L" in " + args[0]);
    DWORD_PTR result = 0;
    if (op == L"get" && args.size() == 3) {
        WriteLine(TextOf(control));
        return kExitOk;
    }
    if (op == L"set" && args.size() == 4) {
        // WM_SETTEXT on an edit control raises EN_CHANGE in its owner, as typing would.
        if (!SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(args[3]),
                                 SMTO_NORMAL, kSendTimeoutMs, &result))
            return Fail(kExitNoAnswer, L"no answer from the control");
        return kExitOk;
    }
    if (op == L"click" && args.size() == 3)
        return PressButton(control);
    if (op == L"list" && args.size() == 3)
        return ListEntries(control);
    long long entry = 0;
    if (op == L"select" && args.size() == 4 && ParseNumber(args[3], &entry))
        return SelectEntry(control, static_cast<int>(id), static_cast<int>(entry));
    if (op == L"enabled" && args.size() == 3) {
        WriteLine(IsWindowEnabled(control) ? L"1" : L"0");
        return kExitOk;
    }
    if (op == L"rect" && args.size() == 3)
        return WriteRect(control);
    if (op == L"send") {
        // A control's own messages (a progress bar's position, a list's count), result printed.
        if (args.size() < 4 || args.size() > 6)
            return Usage();
        long long wParam = 0;
        long long lParam = 0;
        if ((args.size() > 4 && !ParseNumber(args[4], &wParam)) ||
            (args.size() > 5 && !ParseNumber(args[5], &lParam)))
            return Fail(kExitUsage, L"WPARAM and LPARAM are decimal or 0x numbers");
        if (!SendMessageTimeoutW(control, message, static_cast<WPARAM>(wParam),
                                 static_cast<LPARAM>(lParam), SMTO_NORMAL, kSendTimeoutMs, &result))
            return Fail(kExitNoAnswer, L"no answer from the control");
        WriteLine(std::to_wstring(static_cast<LRESULT>(result)));
        return kExitOk;
    }
    if (op == L"check" && args.size() == 3) {
        if (!SendMessageTimeoutW(control, BM_GETCHECK, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &result))
            return Fail(kExitNoAnswer, L"no answer from the control");
        WriteLine(std::to_wstring(result));
        return kExitOk;
    }
    long long state = 0;
    if (op == L"check" && args.size() == 4 && ParseNumber(args[3], &state)) {
        // Sets the state only: the owner sees it when it reads the box, not as a click.
        if (!SendMessageTimeoutW(control, BM_SETCHECK, static_cast<WPARAM>(state), 0, SMTO_NORMAL,
                                 kSendTimeoutMs, &result))
            return Fail(kExitNoAnswer, L"no answer from the control");
        return kExitOk;
    }
    return Usage();
}

int Window(int argc, wchar_t** argv)
{
    std::vector<wchar_t*> args = Positional(argc, argv, {L"--wait"});
    if (args.size() != 1)
        return Usage();
    bool gone = HasFlag(argc, argv, L"--gone");
    bool rect = HasFlag(argc, argv, L"--rect");
    if (gone && rect)
        return Usage();
    DWORD limit = SecondsFlag(argc, argv, L"--wait", 0);
    DWORD start = GetTickCount();
    for (;;) {
        HWND hwnd = FindTarget(args[0]);
        if (!gone && hwnd && rect)
            return WriteRect(hwnd);
        if (!gone && hwnd) {
            // The service window exists hidden; whether a window shows is part of what tests see.
            wchar_t handle[32];
            swprintf(handle, 32, L"0x%llX",
                     static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(hwnd)));
            WriteLine(std::wstring(IsWindowVisible(hwnd) ? L"visible " : L"hidden ") + handle +
                      L" " + OneLine(TextOf(hwnd)));
            return kExitOk;
        }
        if (gone && !hwnd)
            return kExitOk;
        if (GetTickCount() - start >= limit)
            return Fail(kExitNotFound, gone ? L"window still there: " + std::wstring(args[0])
                                            : L"no window " + std::wstring(args[0]));
        Sleep(kPollMs);
    }
}

// Named events of the device: "set" signals one that a program created, "wait" creates one the
// way its owner would and waits until a program signals it.
int Event(int argc, wchar_t** argv)
{
    std::vector<wchar_t*> args = Positional(argc, argv, {L"--timeout"});
    if (args.size() != 2)
        return Usage();
    const std::wstring action = args[0];
    if (action == L"set") {
        const win32::UniqueHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, args[1]));
        if (!event.IsValid())
            return Fail(kExitNotFound, L"no event " + std::wstring(args[1]));
        SetEvent(event.Get());
        return kExitOk;
    }
    if (action == L"wait") {
        win32::UniqueHandle event(CreateEventW(nullptr, FALSE, FALSE, args[1]));
        if (!event.IsValid())
            return Fail(kExitNotFound, L"cannot create event " + std::wstring(args[1]));
        const DWORD limit = SecondsFlag(argc, argv, L"--timeout", 10000);
        WriteLine(L"waiting");
        const bool signalled = WaitForSingleObject(event.Get(), limit) == WAIT_OBJECT_0;
        event.Close();
        if (!signalled)
            return Fail(kExitNotFound, L"event not signalled: " + std::wstring(args[1]));
        WriteLine(L"signalled");
        return kExitOk;
    }
    return Usage();
}

// A named mutex of the device: whether one exists, as a program that allows one instance of itself
// finds at its start.
int Mutex(int argc, wchar_t** argv)
{
    std::vector<wchar_t*> args = Positional(argc, argv, {});
    if (args.size() != 1)
        return Usage();
    const win32::UniqueHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, args[0]));
    if (!mutex.IsValid())
        return Fail(kExitNotFound, L"no mutex " + std::wstring(args[0]));
    WriteLine(L"mutex " + std::wstring(args[0]));
    return kExitOk;
}

struct Verb {
    const wchar_t* name;
    int (*run)(int argc, wchar_t** argv);
};

const Verb kVerbs[] = {
    {L"msg", Msg}, {L"copydata", CopyData}, {L"boxes", Boxes}, {L"click", Click},
    {L"ctl", Ctl}, {L"window", Window},     {L"event", Event}, {L"mutex", Mutex},
};

int RunVerb(int argc, wchar_t** argv)
{
    for (const Verb& verb : kVerbs) {
        if (wcscmp(argv[0], verb.name) == 0)
            return verb.run(argc - 1, argv + 1);
    }
    return Usage();
}

// One line of the standard input without its end (a CR before it is dropped too); false at the
// end of the input.
bool ReadRequest(HANDLE in, std::string* line)
{
    line->clear();
    for (;;) {
        char c = 0;
        DWORD got = 0;
        if (!ReadFile(in, &c, 1, &got, nullptr) || got == 0)
            return !line->empty();
        if (c == '\n')
            break;
        *line += c;
    }
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    return true;
}

int Serve(int argc, wchar_t**)
{
    if (argc != 0)
        return Usage();
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    std::string request;
    while (ReadRequest(in, &request) && !request.empty()) {
        const int chars = MultiByteToWideChar(CP_UTF8, 0, request.data(),
                                              static_cast<int>(request.size()), nullptr, 0);
        std::wstring text(static_cast<size_t>(chars), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, request.data(), static_cast<int>(request.size()),
                            text.data(), chars);
        std::vector<std::wstring> words(1);
        for (wchar_t c : text) {
            if (c == L'\t')
                words.emplace_back();
            else
                words.back() += c;
        }
        std::vector<wchar_t*> argv;
        for (std::wstring& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        // A request for another served driver would wait for input that never comes.
        const int code = wcscmp(argv[0], L"serve") == 0
                             ? Fail(kExitUsage, L"serve is not a request")
                             : RunVerb(static_cast<int>(words.size()), argv.data());
        // The end of the request on both streams, the standard error's first: a reader of the
        // two pipes knows when it has every word of this request.
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), "\x1e\n", 2, &written, nullptr);
        Write(L"\x1e" + std::to_wstring(code) + L"\n");
    }
    return kExitOk;
}

// The start mark: a new, empty file at the path the variable names. False when the variable is set
// and the file cannot be made (it must not exist yet: a mark left from before would vouch for
// nothing).
[[nodiscard]] bool MarkStart(std::wstring* path)
{
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetEnvironmentVariableW(L"VORLIN2_WINDRV_MARK", buffer, MAX_PATH + 1);
    if (length == 0)
        return true;
    if (length > MAX_PATH) {
        *path = L"(longer than MAX_PATH)";
        return false;
    }
    *path = buffer;
    const win32::UniqueHandle mark(
        CreateFileW(buffer, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    return mark.IsValid();
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring mark;
    if (!MarkStart(&mark))
        return Fail(kExitNoMark, L"cannot make the start mark " + mark + L", so nothing was done");
    SetConsoleOutputCP(CP_UTF8);
    if (argc < 2)
        return Usage();
    if (wcscmp(argv[1], L"serve") == 0)
        return Serve(argc - 2, argv + 2);
    return RunVerb(argc - 1, argv + 1);
}
