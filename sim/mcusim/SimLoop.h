// The simulator's process: the microcontroller on the pseudo-terminal that stands for serial
// port 3, with the log and the command sources of every simulator (sim/simcore).
#pragma once

#include "SimDevice.h"
#include "sim/simcore/Options.h"

#include <string>
#include <vector>

namespace mcusim {

// How the simulator's end of the line behaves. The line faults (bit errors at a rate, dropped
// or late replies) belong here, applied where the transmitter writes.
struct LineOptions {
    bool pace = false; // 57600 baud at 10 bits a byte instead of as fast as the pty takes it
    // The paced sending rate as a multiple of the line rate: above 1 for a line faster than the
    // device's, to find where the device's input can no longer keep up.
    double rate = 1;
    double bitErrorRate = 0; // chance of each bit sent being inverted
    uint32_t seed = 1;       // of the bit errors, so that a run can be repeated
};

struct SimOptions {
    simcore::CommonOptions common; // the link: the prefix's dosdevices/com3; the log: frames
    LineOptions line;
    McuSettings mcu;
    std::vector<std::string> faults; // "fault" commands run at start, without the verb
};

// Runs until "quit", SIGINT or SIGTERM. Returns the exit status: 0, 1 when a script command
// failed, 2 when the simulator could not start.
int RunSimulator(const SimOptions& options);

} // namespace mcusim
