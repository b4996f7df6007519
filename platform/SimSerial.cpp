// The serial monitor's calls on the simulated device. The device's ports are pseudo-terminals
// under Wine, and Wine's WaitCommEvent starts a thread for every wait that looks at the port once
// a millisecond: each reply then waits up to a millisecond before the monitor sees its first
// byte, and every idle millisecond costs the program and the Wine server a round of requests.
// A wait for received characters here is a one-byte read of the port, which waits in the kernel
// until the byte comes: the line library that the simulated device preloads into its programs
// (sim/ptylines) makes a read of an empty port wait there, a slice at a time, without a request
// to the Wine server. The byte is held for the ReadFile that follows, which hands it out first
// and then reads exactly what the port holds besides: a read of more than the port holds would
// first ask the Wine server for the port's time-outs (two requests), and a read of one byte at a
// time costs more than the one look at the port's queue. Waits for any other event are the
// platform's own.
#include "platform/CeSerial.h"
#include "platform/SimLock.h"

#include <algorithm>
#include <map>

namespace ce {

namespace {

// How long one wait for a first byte lasts before the wait looks at its mask again, when the
// port's reads do not wait by themselves (see MakeReadsWait): the longest a cleared mask takes
// to end an idle wait.
constexpr DWORD kWaitSliceMs = 50;

struct PortState {
    DWORD mask = 0;
    bool waitsInRead = false; // the port's read time-outs were made waiting ones
    bool holding = false;     // the wait took a byte that no ReadFile has handed out yet
    BYTE held = 0;
};

SRWLOCK gLock = SRWLOCK_INIT;
std::map<HANDLE, PortState> gPorts;

// A copy of the port's state, or false when no mask was set through SetCommMask above.
bool StateOf(HANDLE port, PortState* state)
{
    sim::Exclusive lock(gLock);
    const auto it = gPorts.find(port);
    if (it == gPorts.end())
        return false;
    *state = it->second;
    return true;
}

void Update(HANDLE port, const PortState& state)
{
    sim::Exclusive lock(gLock);
    PortState& kept = gPorts[port];
    // The mask belongs to whoever set it last, possibly another thread meanwhile.
    const DWORD mask = kept.mask;
    kept = state;
    kept.mask = mask;
}

// Read time-outs under which a read waits up to a slice for its first byte and returns as soon
// as it has as many bytes as it asked for; the write time-outs stay the program's. Only for a
// port whose empty reads come back at once (a program run without the line library): each such
// wait costs Wine's requests for the time-outs again.
bool MakeReadsWait(HANDLE port)
{
    COMMTIMEOUTS timeouts;
    if (!GetCommTimeouts(port, &timeouts))
        return false;
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = kWaitSliceMs;
    return SetCommTimeouts(port, &timeouts) != FALSE;
}

} // namespace

BOOL SetCommMask(HANDLE port, DWORD mask)
{
    {
        sim::Exclusive lock(gLock);
        PortState& state = gPorts[port];
        if (mask != 0) {
            // A monitor starts: the handle may be a new one under a reused value.
            state = PortState{};
        }
        state.mask = mask;
    }
    return ::SetCommMask(port, mask);
}

BOOL WaitCommEvent(HANDLE port, DWORD* mask)
{
    PortState state;
    if (!StateOf(port, &state) || state.mask != EV_RXCHAR)
        return ::WaitCommEvent(port, mask, nullptr);
    if (state.holding) {
        *mask = EV_RXCHAR;
        return TRUE;
    }
    for (;;) {
        const DWORD started = GetTickCount();
        PortState now;
        if (!StateOf(port, &now) || now.mask == 0) {
            *mask = 0;
            return TRUE;
        }
        BYTE byte = 0;
        DWORD got = 0;
        if (!::ReadFile(port, &byte, 1, &got, nullptr))
            return FALSE;
        if (got == 1) {
            state.holding = true;
            state.held = byte;
            Update(port, state);
            *mask = EV_RXCHAR;
            return TRUE;
        }
        // A read that came back empty at once did not wait: the port's time-outs must.
        if (!state.waitsInRead && GetTickCount() - started < kWaitSliceMs / 2) {
            if (!MakeReadsWait(port))
                return ::WaitCommEvent(port, mask, nullptr);
            state.waitsInRead = true;
            Update(port, state);
        }
    }
}

BOOL ReadFile(HANDLE port, void* buffer, DWORD size, DWORD* read)
{
    PortState state;
    if (!StateOf(port, &state) || (!state.holding && state.mask != EV_RXCHAR))
        return ::ReadFile(port, buffer, size, read, nullptr);
    BYTE* bytes = static_cast<BYTE*>(buffer);
    DWORD count = 0;
    if (state.holding && size > 0) {
        bytes[count++] = state.held;
        state.holding = false;
        Update(port, state);
    }
    // Only what the port already holds, so that the read neither waits nor comes up short.
    DWORD errors = 0;
    COMSTAT status = {};
    if (count < size && ClearCommError(port, &errors, &status) && status.cbInQue > 0) {
        DWORD got = 0;
        if (!::ReadFile(port, bytes + count, std::min<DWORD>(status.cbInQue, size - count), &got,
                        nullptr) &&
            count == 0)
            return FALSE;
        count += got;
    }
    *read = count;
    return TRUE;
}

} // namespace ce
