// The device's stores as the recorder sees them: the free space of a volume and file writes
// that can find the store full. The simulated device lets tests set both.
#pragma once

#include <windows.h>

namespace ce {

BOOL GetDiskFreeSpaceEx(const wchar_t* directory, ULARGE_INTEGER* freeToCaller,
                        ULARGE_INTEGER* total, ULARGE_INTEGER* totalFree);

// WriteFile of a file on a store; a full store writes what fits and reports ERROR_DISK_FULL.
BOOL WriteFile(HANDLE file, const void* data, DWORD count, DWORD* written, OVERLAPPED* overlapped);

} // namespace ce
