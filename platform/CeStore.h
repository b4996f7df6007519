// The device's stores as the programs see them: the free space of a volume, and file writes and
// copies that can find the store full. Every write of a device file goes through here. The
// simulated device lets tests set both.
#pragma once

#include <windows.h>

namespace ce {

BOOL GetDiskFreeSpaceEx(const wchar_t* directory, ULARGE_INTEGER* freeToCaller,
                        ULARGE_INTEGER* total, ULARGE_INTEGER* totalFree);

// WriteFile of a file on a store; a full store writes what fits and reports ERROR_DISK_FULL.
BOOL WriteFile(HANDLE file, const void* data, DWORD count, DWORD* written, OVERLAPPED* overlapped);

// CopyFile of a file onto a store; a copy that finds the store full leaves no target behind and
// reports ERROR_DISK_FULL.
BOOL CopyFile(const wchar_t* source, const wchar_t* target, BOOL failIfExists);

// MoveFile of a file within a store. As on the device, a move onto an existing file fails.
BOOL MoveFile(const wchar_t* existing, const wchar_t* target);

} // namespace ce
