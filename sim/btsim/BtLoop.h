// The Bluetooth simulator's process: the pseudo-terminal that stands for the module's serial
// port, the log, the command sources (console or stdin, control socket) and the poll loop.
#pragma once

#include <string>

namespace btsim {

struct BtOptions {
    std::string linkPath; // replaced by a symlink to the pty slave
    std::string ptyFile;  // gets the slave's path
    std::string logPath;  // command log, appended
    std::string ctlPath;  // control socket
    std::string partner = "any";
    bool replies = true;
    bool verbose = false; // log lines on stdout also outside the console
};

// Runs until "quit", SIGINT or SIGTERM. Returns 0, or 2 when the simulator could not start.
int RunBtSimulator(const BtOptions& options);

} // namespace btsim
