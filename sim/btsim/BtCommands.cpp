#include "BtCommands.h"

namespace btsim {

namespace {

const char kBlanks[] = " \t\r\n";

std::string Trim(const std::string& s)
{
    const size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return std::string();
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

void SplitWord(const std::string& s, std::string& word, std::string& rest)
{
    const size_t end = s.find_first_of(kBlanks);
    word = s.substr(0, end);
    const size_t next = end == std::string::npos ? end : s.find_first_not_of(kBlanks, end);
    rest = next == std::string::npos ? std::string() : s.substr(next);
}

CommandResult Ok(std::string value = std::string())
{
    return {Outcome::Ok, std::move(value)};
}
CommandResult Error(std::string reason)
{
    return {Outcome::Error, std::move(reason)};
}

CommandResult DoSend(BtHost& host, const std::string& arg)
{
    std::string text;
    if (arg.empty() || !mcusim::UnescapeText(arg, text))
        return Error("usage: send TEXT (\\xHH and \\\\ escapes)");
    if (text.size() > kMaxFrameData)
        return Error("text too long for one frame");
    host.SendFrame(kControlLink, text);
    return Ok();
}

CommandResult DoRaw(BtHost& host, const std::string& arg)
{
    Bytes bytes;
    if (arg.empty() || !mcusim::ParseHexBytes(arg, bytes))
        return Error("usage: raw HEX");
    host.WriteRaw(bytes);
    return Ok();
}

CommandResult DoReply(BtHost& host, const std::string& arg)
{
    BtModule& module = host.Module();
    if (arg.empty())
        return Ok(module.replies ? "on" : "off");
    if (arg != "on" && arg != "off")
        return Error("usage: reply [on|off]");
    module.replies = arg == "on";
    return Ok();
}

CommandResult DoPartner(BtHost& host, const std::string& arg)
{
    BtModule& module = host.Module();
    if (arg.empty())
        return Ok(module.Partner());
    if (!module.SetPartner(arg))
        return Error("usage: partner [any|none|xx:xx:xx:xx:xx:xx]");
    return Ok();
}

CommandResult DoConnections(BtHost& host, const std::string& arg)
{
    if (!arg.empty())
        return Error("usage: connections");
    std::string text;
    for (const Connection& c : host.Module().Connections()) {
        if (!text.empty())
            text += ", ";
        text += std::to_string(c.link) + " " + c.profile + " " + c.address + " " + c.target;
    }
    return Ok(text.empty() ? "none" : text);
}

CommandResult DoReset(BtHost& host, const std::string& arg)
{
    if (!arg.empty())
        return Error("usage: reset");
    host.Module().Reset();
    return Ok();
}

CommandResult DoLine(BtHost& host, const std::string& arg)
{
    if (!arg.empty())
        return Error("usage: line");
    return Ok(host.LineSettings());
}

bool ReadRxPattern(const std::string& arg, std::string& patternArg)
{
    std::string word;
    SplitWord(arg, word, patternArg);
    return word == "rx" && !patternArg.empty();
}

CommandResult DoWait(BtHost&, const std::string& arg)
{
    std::string patternArg;
    if (!ReadRxPattern(arg, patternArg))
        return Error("usage: wait rx TEXT [TIMEOUT_MS]");
    CommandResult result{Outcome::WaitRx};
    result.ms = mcusim::kDefaultWaitMs;
    const size_t space = patternArg.find_last_of(kBlanks);
    if (space != std::string::npos &&
        mcusim::ParseMilliseconds(patternArg.substr(space + 1), result.ms))
        patternArg = Trim(patternArg.substr(0, space));
    if (!mcusim::ParseTextPattern(patternArg, result.pattern))
        return Error("bad escape (\\xHH or \\\\)");
    return result;
}

CommandResult DoCount(BtHost& host, const std::string& arg)
{
    std::string patternArg;
    TextPattern pattern;
    if (!ReadRxPattern(arg, patternArg))
        return Error("usage: count rx TEXT");
    if (!mcusim::ParseTextPattern(patternArg, pattern))
        return Error("bad escape (\\xHH or \\\\)");
    return Ok(std::to_string(host.CountRx(pattern)));
}

CommandResult DoMark(BtHost&, const std::string& arg)
{
    return arg.empty() ? CommandResult{Outcome::Mark} : Error("usage: mark");
}

CommandResult DoSleep(BtHost&, const std::string& arg)
{
    CommandResult result{Outcome::Sleep};
    if (!mcusim::ParseMilliseconds(arg, result.ms))
        return Error("usage: sleep MS");
    return result;
}

CommandResult DoQuit(BtHost&, const std::string&)
{
    return {Outcome::Quit};
}
CommandResult DoHelp(BtHost&, const std::string&);

struct Command {
    const char* verb;
    const char* usage;
    CommandResult (*run)(BtHost&, const std::string&);
};

const Command kCommands[] = {
    {"send", "send TEXT", DoSend},
    {"raw", "raw HEX", DoRaw},
    {"reply", "reply [on|off]", DoReply},
    {"partner", "partner [any|none|ADDRESS]", DoPartner},
    {"connections", "connections", DoConnections},
    {"reset", "reset", DoReset},
    {"line", "line", DoLine},
    {"wait", "wait rx TEXT[*] [TIMEOUT_MS]", DoWait},
    {"count", "count rx TEXT[*]", DoCount},
    {"mark", "mark", DoMark},
    {"sleep", "sleep MS", DoSleep},
    {"help", "help", DoHelp},
    {"quit", "quit", DoQuit},
};

CommandResult DoHelp(BtHost&, const std::string&)
{
    std::string text;
    for (const Command& command : kCommands) {
        if (!text.empty())
            text += "; ";
        text += command.usage;
    }
    return Ok(text);
}

} // namespace

CommandResult RunBtCommand(BtHost& host, const std::string& line)
{
    std::string verb, arg;
    SplitWord(Trim(line), verb, arg);
    for (const Command& command : kCommands) {
        if (verb == command.verb)
            return command.run(host, arg);
    }
    return Error("unknown command: " + verb);
}

} // namespace btsim
