// The simulator's command language: one command a line, the same on the console, in a script
// and on the control socket, each answered by one reply line.
#pragma once

#include "SimDevice.h"
#include "SimText.h"

#include <string>

namespace mcusim {

constexpr int kDefaultWaitMs = 10000;

enum class Outcome {
    Ok,
    Error,
    Sleep,  // reply once ms have passed
    WaitRx, // reply once a text matching pattern has arrived, or with an error after ms
    Mark,   // later waits of this source look only at texts received from now on
    Quit,
};

struct CommandResult {
    CommandResult(Outcome outcome_ = Outcome::Ok, std::string text_ = std::string())
        : outcome(outcome_), text(std::move(text_))
    {
    }

    Outcome outcome;
    std::string text; // the value after "ok", or the reason after "error"
    int ms = 0;
    TextPattern pattern;
};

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
};

// Blank lines and lines whose first non-blank character is '#' are not commands.
bool IsCommandLine(const std::string& line);

CommandResult RunCommand(CommandHost& host, const std::string& line);

// "ok", "ok 3", "error unknown command: frob".
std::string ReplyLine(const CommandResult& result);

} // namespace mcusim
