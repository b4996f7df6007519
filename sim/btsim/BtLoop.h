// The Bluetooth simulator's process: the module on the pseudo-terminal that stands for its
// serial port, with the log and the command sources of every simulator (sim/simcore).
#pragma once

#include "sim/simcore/Options.h"

#include <string>

namespace btsim {

struct BtOptions {
    simcore::CommonOptions common; // the log: every command and answer
    std::string partner = "any";
    bool replies = true;
};

// Runs until "quit", SIGINT or SIGTERM. Returns 0, or 2 when the simulator could not start.
int RunBtSimulator(const BtOptions& options);

} // namespace btsim
