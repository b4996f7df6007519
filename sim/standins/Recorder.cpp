// Stand-in for the operating system's and the AAC application's helper programs
// ("\Windows\update.exe", "\Windows\ctlpnl.exe", the camera, the kill programs): it records how
// it was started and ends.
#include "platform/SimRecord.h"
#include "sim/standins/StandIn.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int)
{
    RecordStart(commandLine);
    return 0;
}
