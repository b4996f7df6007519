// The stores of the simulated device: the free space a program sees can be set per volume, and
// files can find the store full.
#include "platform/CeStore.h"

#include "common/win32/Handle.h"
#include "platform/SimRecord.h"

#include <cwctype>
#include <string>

namespace ce {

namespace {

// The volume of a device path is its first folder: "\MMC Card\x" -> "mmccard" (lower case,
// blanks dropped), the form the inputs use.
std::wstring VolumeKey(const wchar_t* directory)
{
    std::wstring key;
    const wchar_t* p = directory;
    while (*p == L'\\')
        ++p;
    for (; *p != 0 && *p != L'\\'; ++p)
        if (*p != L' ')
            key.push_back(static_cast<wchar_t>(std::towlower(*p)));
    return key;
}

} // namespace

BOOL GetDiskFreeSpaceEx(const wchar_t* directory, ULARGE_INTEGER* freeToCaller,
                        ULARGE_INTEGER* total, ULARGE_INTEGER* totalFree)
{
    // "disk.free.<volume> N": the volume has N bytes free.
    const std::wstring name = L"disk.free." + VolumeKey(directory);
    const long set = sim::Input(name.c_str(), -1);
    if (set < 0)
        return ::GetDiskFreeSpaceExW(directory, freeToCaller, total, totalFree);
    if (freeToCaller != nullptr)
        freeToCaller->QuadPart = static_cast<ULONGLONG>(set);
    if (totalFree != nullptr)
        totalFree->QuadPart = static_cast<ULONGLONG>(set);
    if (total != nullptr)
        total->QuadPart = 2ull * 1024 * 1024 * 1024;
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void* data, DWORD count, DWORD* written, OVERLAPPED* overlapped)
{
    // "disk.full.after N": no file grows past N bytes; a write that would writes what fits.
    const long limit = sim::Input(L"disk.full.after", -1);
    LARGE_INTEGER position{};
    if (limit < 0 || overlapped != nullptr ||
        !SetFilePointerEx(file, LARGE_INTEGER{}, &position, FILE_CURRENT) ||
        position.QuadPart + count <= limit)
        return ::WriteFile(file, data, count, written, overlapped);
    const DWORD fits =
        position.QuadPart >= limit ? 0 : static_cast<DWORD>(limit - position.QuadPart);
    DWORD done = 0;
    if (fits > 0 && !::WriteFile(file, data, fits, &done, nullptr))
        return FALSE;
    if (written != nullptr)
        *written = done;
    sim::Record(L"disk Full %lu of %lu", static_cast<unsigned long>(done),
                static_cast<unsigned long>(count));
    // What fits is written and the write ends short; with no room at all it fails.
    if (done > 0)
        return TRUE;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

BOOL CopyFile(const wchar_t* source, const wchar_t* target, BOOL failIfExists)
{
    if (sim::Input(L"disk.full.after", -1) < 0)
        return ::CopyFileW(source, target, failIfExists);
    // With the store's limit set, the copy is made through WriteFile above, so that the limit
    // holds for it too.
    win32::UniqueHandle from(CreateFileW(source, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!from.IsValid())
        return FALSE;
    win32::UniqueHandle to(CreateFileW(target, GENERIC_WRITE, 0, nullptr,
                                       failIfExists ? CREATE_NEW : CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!to.IsValid()) {
        // The caller learns why the target could not be made, not how the source's close went.
        const DWORD error = GetLastError();
        from.Close();
        SetLastError(error);
        return FALSE;
    }
    bool ok = true;
    char chunk[4096];
    for (;;) {
        DWORD read = 0;
        if (!::ReadFile(from.Get(), chunk, sizeof chunk, &read, nullptr)) {
            ok = false;
            break;
        }
        if (read == 0)
            break;
        DWORD written = 0;
        if (!WriteFile(to.Get(), chunk, read, &written, nullptr) || written != read) {
            ok = false;
            break;
        }
    }
    // Closed before a copy that did not fit is deleted: the target is not shared while open.
    from.Close();
    to.Close();
    if (!ok) {
        DeleteFileW(target);
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFile(const wchar_t* existing, const wchar_t* target)
{
    // "disk.move.pause MS": the move waits that long first, announced in the trace, so that a
    // test can end the program between the steps of a replacement.
    const long pause = sim::Input(L"disk.move.pause", 0);
    if (pause > 0) {
        sim::Record(L"disk MovePause %ls", target);
        Sleep(static_cast<DWORD>(pause));
    }
    return ::MoveFileW(existing, target);
}

} // namespace ce
