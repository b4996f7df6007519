#include "sim/simcore/Commands.h"

namespace simcore {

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

bool IsCommandLine(const std::string& line)
{
    const std::string trimmed = Trim(line);
    return !trimmed.empty() && trimmed[0] != '#';
}

std::string ReplyLine(const CommandResult& result)
{
    std::string line = result.outcome == Outcome::Error ? "error" : "ok";
    if (!result.text.empty())
        line += " " + result.text;
    return line;
}

namespace {

// "rx TEXT": the pattern after the word rx.
bool ReadRxPattern(const std::string& arg, std::string& patternArg)
{
    std::string word;
    SplitWord(arg, word, patternArg);
    return word == "rx" && !patternArg.empty();
}

CommandResult UsageError(const char* usage)
{
    return Error(std::string("usage: ") + usage);
}

} // namespace

CommandResult ReadSleep(const std::string& arg)
{
    CommandResult result{Outcome::Sleep};
    if (!ParseMilliseconds(arg, result.ms))
        return UsageError(kSleepUsage);
    return result;
}

CommandResult ReadWaitRx(const std::string& arg)
{
    std::string patternArg;
    if (!ReadRxPattern(arg, patternArg))
        return UsageError(kWaitUsage);
    CommandResult result{Outcome::WaitRx};
    result.ms = kDefaultWaitMs;
    // A last word of digits is the time-out; a text ending in a number is written with \x20.
    const size_t space = patternArg.find_last_of(kBlanks);
    if (space != std::string::npos && ParseMilliseconds(patternArg.substr(space + 1), result.ms))
        patternArg = Trim(patternArg.substr(0, space));
    if (!ParseTextPattern(patternArg, result.pattern))
        return Error("bad escape (\\xHH or \\\\)");
    return result;
}

CommandResult ReadCountRx(const std::string& arg)
{
    std::string patternArg;
    CommandResult result;
    if (!ReadRxPattern(arg, patternArg))
        return UsageError(kCountUsage);
    if (!ParseTextPattern(patternArg, result.pattern))
        return Error("bad escape (\\xHH or \\\\)");
    return result;
}

CommandResult ReadMark(const std::string& arg)
{
    CommandResult result{Outcome::Mark};
    const std::string word = Trim(arg);
    if (word.empty())
        return result;
    int position = 0;
    if (!ParseMilliseconds(word, position))
        return UsageError(kMarkUsage);
    result.position = static_cast<size_t>(position);
    return result;
}

} // namespace simcore
