// The microcontroller simulator's commands, in the command language of every simulator
// (sim/simcore/Commands.h).
#pragma once

#include "SimDevice.h"
#include "SimText.h"
#include "sim/simcore/Commands.h"

#include <string>

namespace mcusim {

using simcore::CommandResult;
using simcore::kDefaultWaitMs;
using simcore::Outcome;

// What a command needs of the running simulator beyond the microcontroller itself.
class CommandHost {
public:
    virtual ~CommandHost() = default;
    virtual McuDevice& Device() = 0;
    virtual void WriteRaw(const Bytes& bytes) = 0;
    virtual void SetPace(bool on) = 0;
    virtual void SetBitErrors(double rate, uint32_t seed) = 0;
    virtual double BitErrorRate() const = 0;
    virtual size_t CountRx(const TextPattern& pattern) const = 0;
    // Cuts the wire to the device for ms milliseconds (0: joins it); false where there is no line.
    virtual bool CutLine(int /*ms*/) { return false; }
    // Milliseconds until a cut wire is joined again, 0 when it is whole.
    virtual int LineCutMs() const { return 0; }
    // The paced sending rate as a multiple of the line rate; 0 while not paced.
    virtual void SetPaceRate(double /*rate*/) {}
    virtual double PaceRate() const { return 0; }
    // Bytes of the paced line lost at the device's full input since start.
    virtual size_t Overruns() const { return 0; }
    // Bytes waiting to go out on the line, and bytes in the device's input not read yet.
    virtual size_t Queued() const { return 0; }
    virtual size_t Unread() const { return 0; }
};

CommandResult RunCommand(CommandHost& host, const std::string& line);

} // namespace mcusim
