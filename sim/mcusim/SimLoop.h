// The simulator's process: the pseudo-terminal that stands for serial port 3, the log, the
// command sources (console, stdin, script, control socket) and the single poll loop over them.
#pragma once

#include "SimDevice.h"

#include <string>

namespace mcusim {

// How the simulator's end of the line behaves. The line faults (bit errors at a rate, dropped
// or late replies) belong here, applied where the transmitter writes.
struct LineOptions {
    bool pace = false; // 57600 baud at 10 bits a byte instead of as fast as the pty takes it
};

struct SimOptions {
    std::string linkPath;   // replaced by a symlink to the pty slave (the prefix's dosdevices/com3)
    std::string ptyFile;    // gets the slave's path
    std::string logPath;    // frame log, appended
    std::string ctlPath;    // control socket
    std::string scriptPath; // commands run at start
    bool verbose = false;   // frames on stdout also outside the console
    LineOptions line;
    McuSettings mcu;
};

// Runs until "quit", SIGINT or SIGTERM. Returns the exit status: 0, 1 when a script command
// failed, 2 when the simulator could not start.
int RunSimulator(const SimOptions& options);

} // namespace mcusim
