// Stand-in for the operating system's and the AAC application's helper programs
// ("\Windows\update.exe", "\Windows\ctlpnl.exe", the camera, the kill programs): it records how
// it was started and ends.
#include "platform/SimRecord.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    sim::Record(L"start %ls %ls", self, commandLine);
    return 0;
}
