// The simulators' control sockets, wherever the device root lies. A Unix socket's address holds
// at most 107 bytes of path, and device roots are often longer (a test's root carries the test's
// name). So a socket is never bound or reached by its own path: the process opens the socket's
// folder and names the socket through that open folder, "/proc/self/fd/N/NAME", which is short
// whatever the folder's path. Every client of the sockets (simdevice, and through it the tests)
// follows the same rule.
#pragma once

#include "sim/simcore/Process.h"

#include <string>

namespace simcore {

// The socket's folder, held open while its short address is in use.
class SocketAddress {
public:
    // False, with errno set, when the folder cannot be opened or the file name alone is too long.
    [[nodiscard]] bool Open(const std::string& path);
    const std::string& Short() const { return short_; }

private:
    Fd folder_;
    std::string short_;
};

// A listening socket at path, replacing a socket left there by a simulator that was killed.
// -1 with errno set on failure.
[[nodiscard]] int ListenAt(const std::string& path);
// A connection to the socket at path; -1 with errno set on failure.
[[nodiscard]] int ConnectTo(const std::string& path);

} // namespace simcore
