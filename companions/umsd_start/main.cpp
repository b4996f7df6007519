// umsd_start: puts the mass-storage helper into RAM and starts it.
#include "common/win32/Find.h"
#include "common/win32/Shell.h"
#include "platform/CeStore.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    ce::CopyFile(L"\\FlashDisk\\Plimso\\umsd_helper.exe", L"\\umsd_helper.exe", FALSE);
    // The helper ignores starts while it runs; repeated starts cover a RAM file system that
    // takes a moment to show the copy.
    for (int pass = 0; pass < 10; ++pass) {
        if (win32::FileSearch(L"\\umsd_helper.exe").Found())
            win32::StartWithOpenVerb(L"\\umsd_helper.exe");
        Sleep(500);
    }
    return 0;
}
