// The simulator's process: the pseudo-terminal that stands for serial port 3, the log, the
// command sources (console, stdin, script, control socket) and the single poll loop over them.
#pragma once

#include "SimDevice.h"

#include <string>
#include <vector>

namespace mcusim {

// How the simulator's end of the line behaves. The line faults (bit errors at a rate, dropped
// or late replies) belong here, applied where the transmitter writes.
struct LineOptions {
    bool pace = false; // 57600 baud at 10 bits a byte instead of as fast as the pty takes it
    double bitErrorRate = 0; // chance of each bit sent being inverted
    uint32_t seed = 1;       // of the bit errors, so that a run can be repeated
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
    std::vector<std::string> faults; // "fault" commands run at start, without the verb
};

// Runs until "quit", SIGINT or SIGTERM. Returns the exit status: 0, 1 when a script command
// failed, 2 when the simulator could not start.
int RunSimulator(const SimOptions& options);

} // namespace mcusim
