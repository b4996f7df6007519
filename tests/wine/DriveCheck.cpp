// Run inside the simulated device by the integration tests: what of the host a device program
// can reach. The device's programs see the device's drive and the prefix's own system drive,
// never the host's file system.
//
//   drivecheck drives        the drive letters the program sees, "drives C: D:"
//   drivecheck open PATH...  one line per PATH: "open PATH" or "refused PATH ERROR"
//                            (a folder opens too)
//   drivecheck write PATH... one line per PATH: "wrote PATH" when a new file PATH was made and
//                            written, or "refused PATH ERROR"
#include "common/win32/Handle.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

void WriteLine(const std::wstring& text)
{
    const std::wstring line = text + L"\n";
    const int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), &bytes[0], size,
                        nullptr, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), stdout);
    fflush(stdout);
}

int Drives()
{
    const DWORD mask = GetLogicalDrives();
    std::wstring line = L"drives";
    for (int i = 0; i < 26; ++i) {
        if (mask & (1u << i))
            line += std::wstring(L" ") + static_cast<wchar_t>(L'A' + i) + L":";
    }
    WriteLine(line);
    return 0;
}

int Open(int count, wchar_t** paths)
{
    for (int i = 0; i < count; ++i) {
        const win32::UniqueHandle file(
            CreateFileW(paths[i], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!file.IsValid()) {
            WriteLine(std::wstring(L"refused ") + paths[i] + L" " +
                      std::to_wstring(GetLastError()));
            continue;
        }
        WriteLine(std::wstring(L"open ") + paths[i]);
    }
    return 0;
}

int Write(int count, wchar_t** paths)
{
    static const char text[] = "written by drivecheck\n";
    for (int i = 0; i < count; ++i) {
        const win32::UniqueHandle file(CreateFileW(paths[i], GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                   FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (!file.IsValid() || !WriteFile(file.Get(), text, sizeof text - 1, &written, nullptr)) {
            WriteLine(std::wstring(L"refused ") + paths[i] + L" " +
                      std::to_wstring(GetLastError()));
            continue;
        }
        WriteLine(std::wstring(L"wrote ") + paths[i]);
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    SetConsoleOutputCP(CP_UTF8);
    if (argc == 2 && wcscmp(argv[1], L"drives") == 0)
        return Drives();
    if (argc >= 3 && wcscmp(argv[1], L"open") == 0)
        return Open(argc - 2, argv + 2);
    if (argc >= 3 && wcscmp(argv[1], L"write") == 0)
        return Write(argc - 2, argv + 2);
    fwprintf(stderr, L"usage: drivecheck drives | drivecheck open PATH... | "
                     L"drivecheck write PATH...\n");
    return 2;
}
