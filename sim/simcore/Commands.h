// The command language the simulators share: one command a line, the same on the console, in a
// script and on the control socket, each answered by one reply line. Each simulator has its own
// table of verbs; the waits, the sleep and the quit work the same in all of them.
#pragma once

#include "sim/simcore/Text.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace simcore {

constexpr int kDefaultWaitMs = 10000;

enum class Outcome {
    Ok,
    Error,
    Sleep,  // reply once ms have passed
    WaitRx, // reply once a text matching pattern has arrived, or with an error after ms
    Mark,   // later waits of this source look only at texts received after a position
    Quit,
};

struct CommandResult {
    CommandResult(Outcome outcome_ = Outcome::Ok, std::string text_ = std::string())
        : outcome(outcome_), text(std::move(text_))
    {
    }

    Outcome outcome;
    std::string text; // the value after "ok", or the reason after "error"
    // What the console shows one line at a time in place of the reply line (the reply line, for
    // the other sources, carries it in text).
    std::vector<std::string> lines;
    int ms = 0;
    TextPattern pattern;
    // Of a mark: the number of texts received before the mark; none is "now". A client that
    // cannot keep one connection open keeps the number and gives it back in a later "mark N".
    std::optional<size_t> position;
};

inline CommandResult Ok(std::string value = std::string())
{
    return {Outcome::Ok, std::move(value)};
}
inline CommandResult Error(std::string reason)
{
    return {Outcome::Error, std::move(reason)};
}

// Blank lines and lines whose first non-blank character is '#' are not commands.
bool IsCommandLine(const std::string& line);

// "ok", "ok 3", "error unknown command: frob".
std::string ReplyLine(const CommandResult& result);

// The blanks between the words of a command.
extern const char kBlanks[];

std::string Trim(const std::string& s);

// Splits off the first word; rest keeps its inner spacing.
void SplitWord(const std::string& s, std::string& word, std::string& rest);

// The common commands' usages: their rows in every simulator's table and their errors.
inline constexpr char kSleepUsage[] = "sleep MS";
inline constexpr char kWaitUsage[] = "wait rx TEXT[*] [TIMEOUT_MS]";
inline constexpr char kCountUsage[] = "count rx TEXT[*]";
inline constexpr char kMarkUsage[] = "mark [N]";
inline constexpr char kQuitUsage[] = "quit";

// "sleep MS", "wait rx TEXT[*] [TIMEOUT_MS]": what the loop is to wait for.
CommandResult ReadSleep(const std::string& arg);
CommandResult ReadWaitRx(const std::string& arg);

// "count rx TEXT[*]": Ok with the pattern to count, or the error.
CommandResult ReadCountRx(const std::string& arg);

// "mark [N]": a mark now, or at position N.
CommandResult ReadMark(const std::string& arg);

// One row of a simulator's command table; Host is what its commands work on.
template <class Host> struct Command {
    const char* verb;
    const char* usage;
    CommandResult (*run)(Host& host, const std::string& arg);
};

// The rows every simulator has. Host answers CountRx(pattern): how many of the texts the
// device sent since start match.
template <class Host> struct CommonCommands {
    static CommandResult Sleep(Host&, const std::string& arg) { return ReadSleep(arg); }
    static CommandResult Wait(Host&, const std::string& arg) { return ReadWaitRx(arg); }
    static CommandResult Count(Host& host, const std::string& arg)
    {
        CommandResult result = ReadCountRx(arg);
        if (result.outcome == Outcome::Ok)
            result.text = std::to_string(host.CountRx(result.pattern));
        return result;
    }
    static CommandResult Mark(Host&, const std::string& arg) { return ReadMark(arg); }
    static CommandResult Quit(Host&, const std::string&) { return {Outcome::Quit}; }

    // The rows, to place in the table where the simulator's help lists them.
    static constexpr Command<Host> kSleepRow{"sleep", kSleepUsage, Sleep};
    static constexpr Command<Host> kWaitRow{"wait", kWaitUsage, Wait};
    static constexpr Command<Host> kCountRow{"count", kCountUsage, Count};
    static constexpr Command<Host> kMarkRow{"mark", kMarkUsage, Mark};
    static constexpr Command<Host> kQuitRow{"quit", kQuitUsage, Quit};
};

// What "help" replies: the usages in the table's order, one a line on the console and "; "
// between them in the one reply line of the other sources.
template <class Host, size_t N> CommandResult HelpReply(const Command<Host> (&commands)[N])
{
    CommandResult result;
    for (const Command<Host>& command : commands) {
        if (!result.text.empty())
            result.text += "; ";
        result.text += command.usage;
        result.lines.push_back(command.usage);
    }
    return result;
}

// Runs the line's verb from the table; verbs are compared exactly, in their letter case.
template <class Host, size_t N>
CommandResult RunFromTable(const Command<Host> (&commands)[N], Host& host, const std::string& line)
{
    std::string verb, arg;
    SplitWord(Trim(line), verb, arg);
    for (const Command<Host>& command : commands) {
        if (verb == command.verb)
            return command.run(host, arg);
    }
    return Error("unknown command: " + verb);
}

} // namespace simcore
