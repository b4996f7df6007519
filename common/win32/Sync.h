// A critical section that lives as long as its owner, and the hold of it for one block.
#pragma once

#include "common/Dialect.h"

#include <windows.h>

namespace win32 {

class CriticalSection {
public:
    CriticalSection() { InitializeCriticalSection(&section_); }
    ~CriticalSection() { DeleteCriticalSection(&section_); }

    void Enter() { EnterCriticalSection(&section_); }
    void Leave() { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;

    V2_NO_COPY(CriticalSection);
};

// Holds the section from its construction to the end of the block. The same thread may hold it
// again inside.
class Hold {
public:
    explicit Hold(CriticalSection& section) : section_(section) { section_.Enter(); }
    ~Hold() { section_.Leave(); }

private:
    CriticalSection& section_;

    V2_NO_COPY(Hold);
};

} // namespace win32
