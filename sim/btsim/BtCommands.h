// The Bluetooth simulator's commands, in the command language of every simulator
// (sim/simcore/Commands.h).
#pragma once

#include "BtModule.h"
#include "sim/simcore/Commands.h"

#include <string>

namespace btsim {

using simcore::CommandResult;
using simcore::Outcome;
using simcore::TextPattern;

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
