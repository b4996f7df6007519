// A kernel handle closed by its holder on every path. Creation functions disagree on what they
// return when they fail (CreateFile gives INVALID_HANDLE_VALUE, CreateEvent and CreateThread give
// null), so the holder takes both as "no handle".
#pragma once

#include "common/Dialect.h"

#include <windows.h>

namespace win32 {

class UniqueHandle {
public:
    UniqueHandle() : handle_(NULL) {}
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    ~UniqueHandle() { Close(); }

    V2_NODISCARD HANDLE Get() const { return handle_; }
    V2_NODISCARD bool IsValid() const { return handle_ != NULL && handle_ != INVALID_HANDLE_VALUE; }

    // Takes the next handle; the one held so far is closed.
    void Reset(HANDLE handle = NULL)
    {
        if (IsValid())
            CloseHandle(handle_);
        handle_ = handle;
    }
    // Closes now and tells whether the handle was open and closed cleanly: a file written
    // through the handle is complete only when its close succeeds.
    bool Close()
    {
        const bool closed = IsValid() && CloseHandle(handle_) != FALSE;
        handle_ = NULL;
        return closed;
    }
    // Takes over what another holder held, which is left empty.
    void Take(UniqueHandle& other)
    {
        if (&other != this)
            Reset(other.Release());
    }
    // Gives the handle up to a caller that closes it itself.
    V2_NODISCARD HANDLE Release()
    {
        HANDLE handle = handle_;
        handle_ = NULL;
        return handle;
    }

private:
    HANDLE handle_;

    V2_NO_COPY(UniqueHandle);
};

} // namespace win32
