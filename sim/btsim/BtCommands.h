// The Bluetooth simulator's command language: one command a line, the same on the console, on
// stdin and on the control socket, each answered by one reply line (the reply and the waits
// work as the microcontroller simulator's).
#pragma once

#include "BtModule.h"
#include "sim/mcusim/SimCommands.h"

#include <string>

namespace btsim {

using mcusim::CommandResult;
using mcusim::Outcome;
using mcusim::TextPattern;

// What a command needs of the running simulator beyond the module itself.
class BtHost {
public:
    virtual ~BtHost() = default;
    virtual BtModule& Module() = 0;
    virtual void SendFrame(uint8_t link, const std::string& data) = 0;
    virtual void WriteRaw(const Bytes& bytes) = 0;
    virtual size_t CountRx(const TextPattern& pattern) const = 0;
    // The line settings the device program gave the port, "115200 8N1"; "unset" before.
    virtual std::string LineSettings() const = 0;
};

CommandResult RunBtCommand(BtHost& host, const std::string& line);

} // namespace btsim
