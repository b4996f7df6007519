// A slim reader/writer lock of the simulation held exclusively for the life of a scope, so that
// no path out of it leaves the lock taken.
#pragma once

#include <windows.h>

namespace sim {

class Exclusive {
public:
    explicit Exclusive(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~Exclusive() { ReleaseSRWLockExclusive(&lock_); }
    Exclusive(const Exclusive&) = delete;
    Exclusive& operator=(const Exclusive&) = delete;

private:
    SRWLOCK& lock_;
};

} // namespace sim
