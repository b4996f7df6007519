// A thread started with its own copy of what it needs: the copy belongs to the thread and is
// freed when its body returns, or here when no thread could be started.
#pragma once

#include "common/Dialect.h"
#include "common/ScopedPtr.h"

#include <windows.h>

#include <new>

namespace win32 {

template <typename Start> struct ThreadStart {
    Start start;
    DWORD (*body)(const Start& start);
};

template <typename Start> DWORD WINAPI RunThreadStart(LPVOID parameter)
{
    typedef ThreadStart<Start> Block;
    const ScopedPtr<Block> owned(static_cast<Block*>(parameter));
    return owned->body(owned->start);
}

// The new thread's handle, or NULL when it could not be started (out of memory, or no thread).
template <typename Start>
V2_NODISCARD HANDLE StartThread(DWORD (*body)(const Start& start), const Start& start)
{
    typedef ThreadStart<Start> Block;
    ScopedPtr<Block> owned(new (std::nothrow) Block);
    if (owned.IsEmpty())
        return NULL;
    owned->start = start;
    owned->body = body;
    const HANDLE thread = CreateThread(NULL, 0, &RunThreadStart<Start>, owned.Get(), 0, NULL);
    if (thread != NULL)
        IgnoreResult(owned.Release()); // the thread frees it
    return thread;
}

} // namespace win32
