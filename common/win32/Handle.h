// A kernel handle closed by its holder on every path. Creation functions disagree on what they
// return when they fail (CreateFile gives INVALID_HANDLE_VALUE, CreateEvent and CreateThread give
// null), so the holder takes both as "no handle".
#pragma once

#include <windows.h>

namespace win32 {

class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    ~UniqueHandle() { Close(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }

    [[nodiscard]] HANDLE Get() const { return handle_; }
    [[nodiscard]] bool IsValid() const
    {
        return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE;
    }
    explicit operator bool() const { return IsValid(); }

    // Takes the next handle; the one held so far is closed.
    void Reset(HANDLE handle = nullptr)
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
        handle_ = nullptr;
        return closed;
    }
    // Gives the handle up to a caller that closes it itself.
    [[nodiscard]] HANDLE Release()
    {
        HANDLE handle = handle_;
        handle_ = nullptr;
        return handle;
    }

private:
    HANDLE handle_ = nullptr;
};

} // namespace win32
