// The serial monitor's calls on a port the program opened with CreateFile: the device's own
// SetCommMask, WaitCommEvent and ReadFile. A program that waits for received characters this way
// reads every byte the port takes, in order, as the device's calls give them.
#pragma once

#include <windows.h>

namespace ce {

// The events a WaitCommEvent of the port waits for; an empty mask ends a pending wait, which
// then reports an empty mask.
BOOL SetCommMask(HANDLE port, DWORD mask);

// Waits until one of the port's events happens; a monitor reads the received characters that
// EV_RXCHAR reports with ReadFile below.
BOOL WaitCommEvent(HANDLE port, DWORD* mask);

// Reads what the port holds, up to size bytes, without waiting for more.
BOOL ReadFile(HANDLE port, void* buffer, DWORD size, DWORD* read);

} // namespace ce
