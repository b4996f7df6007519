#include "SimCommands.h"

#include "service/mcu/McuFrame.h"

#include <strings.h>

namespace mcusim {

namespace {

const char kBlanks[] = " \t\r\n";

std::string Trim(const std::string& s)
{
    size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return std::string();
    size_t last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

// Splits off the first word; rest keeps its inner spacing.
void SplitWord(const std::string& s, std::string& word, std::string& rest)
{
    size_t end = s.find_first_of(kBlanks);
    word = s.substr(0, end);
    size_t next = end == std::string::npos ? end : s.find_first_not_of(kBlanks, end);
    rest = next == std::string::npos ? std::string() : s.substr(next);
}

bool Equal(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

CommandResult Ok(std::string value = std::string()) { return {Outcome::Ok, std::move(value)}; }
CommandResult Error(std::string reason) { return {Outcome::Error, std::move(reason)}; }

bool OnOff(const std::string& arg, bool& on)
{
    on = Equal(arg, "on");
    return on || Equal(arg, "off");
}

// The argument as bytes, checked against the largest payload the line carries. Returns the
// reason when it cannot be sent, empty when it can.
std::string ReadText(const std::string& arg, size_t prefixLength, std::string& text)
{
    if (!UnescapeText(arg, text))
        return "bad escape (\\xHH or \\\\)";
    if (1 + prefixLength + text.size() > mcu::kMaxPayload)
        return "text too long for one payload";
    return std::string();
}

// The four keys of the device and the names their texts carry.
struct Key {
    const char* name;
    const char* text;
};
const Key kKeys[] = {{"esc", "Esc"}, {"sw1", "SW1"}, {"sw2", "SW2"}, {"rec", "Rec"}};

const Key* FindKey(const std::string& name)
{
    for (const Key& key : kKeys)
        if (Equal(name, key.name))
            return &key;
    return nullptr;
}

CommandResult DoText(CommandHost& host, const std::string& arg)
{
    std::string text;
    if (std::string reason = ReadText(arg, 0, text); !reason.empty())
        return Error(reason);
    host.Device().SendText(text);
    return Ok();
}

CommandResult DoLog(CommandHost& host, const std::string& arg)
{
    std::string text;
    if (std::string reason = ReadText(arg, 0, text); !reason.empty())
        return Error(reason);
    host.Device().SendLog(text);
    return Ok();
}

CommandResult DoKey(CommandHost& host, const std::string& arg)
{
    std::string name, edge;
    SplitWord(arg, name, edge);
    const Key* key = FindKey(name);
    if (!key || !(Equal(edge, "make") || Equal(edge, "break")))
        return Error("usage: key esc|sw1|sw2|rec make|break");
    host.Device().SendText(std::string(key->text) + (Equal(edge, "make") ? "Make" : "Break"));
    return Ok();
}

CommandResult DoPress(CommandHost& host, const std::string& arg)
{
    const Key* key = FindKey(arg);
    if (!key)
        return Error("usage: press esc|sw1|sw2|rec");
    host.Device().SendText(std::string(key->text) + "Make");
    host.Device().SendText(std::string(key->text) + "Break");
    return Ok();
}

CommandResult SendValue(CommandHost& host, const std::string& arg, const char* prefix,
                        uint8_t* keep)
{
    uint8_t value = 0;
    if (!ParseHexByte(arg, value))
        return Error("expected a hex byte (00..FF)");
    if (keep)
        *keep = value;
    host.Device().SendText(HexValueText(prefix, value));
    return Ok();
}

CommandResult DoBattery(CommandHost& host, const std::string& arg)
{
    return SendValue(host, arg, "BatteryState=", &host.Device().settings.batteryState);
}

CommandResult DoVoltage(CommandHost& host, const std::string& arg)
{
    return SendValue(host, arg, "BatteryVoltage=", nullptr);
}

CommandResult DoCharger(CommandHost& host, const std::string& arg)
{
    return SendValue(host, arg, "ChargerState=", &host.Device().settings.chargerState);
}

CommandResult DoFirmware(CommandHost& host, const std::string& arg)
{
    std::string text;
    if (std::string reason = ReadText(arg, sizeof "Firmware=" - 1, text); !reason.empty())
        return Error(reason);
    host.Device().SendText("Firmware=" + text);
    return Ok();
}

CommandResult DoSerial(CommandHost& host, const std::string& arg)
{
    McuDevice& device = host.Device();
    if (arg.empty())
        return Ok(device.settings.serial);
    if (arg == "send") {
        device.SendText("Serial=" + device.settings.serial);
        return Ok();
    }
    std::string text;
    if (std::string reason = ReadText(arg, sizeof "Serial=" - 1, text); !reason.empty())
        return Error(reason);
    device.settings.serial = text;
    return Ok();
}

CommandResult DoBadFrame(CommandHost& host, const std::string& arg)
{
    std::string text;
    if (std::string reason = ReadText(arg, 0, text); !reason.empty())
        return Error(reason);
    host.Device().SendBadText(text);
    return Ok();
}

CommandResult DoRaw(CommandHost& host, const std::string& arg)
{
    Bytes bytes;
    if (!ParseHexBytes(arg, bytes) || bytes.empty())
        return Error("expected hex bytes");
    host.WriteRaw(bytes);
    return Ok();
}

CommandResult DoFrame(CommandHost& host, const std::string& arg)
{
    Bytes payload;
    if (!ParseHexBytes(arg, payload) || payload.empty())
        return Error("expected the payload in hex, type byte first");
    if (payload.size() > mcu::kMaxPayload)
        return Error("payload over 1024 bytes");
    host.Device().SendPayload(payload);
    return Ok();
}

CommandResult DoAck(CommandHost& host, const std::string& arg)
{
    bool& autoAck = host.Device().settings.autoAck;
    if (arg.empty())
        return Ok(autoAck ? "on" : "off");
    if (!OnOff(arg, autoAck))
        return Error("usage: ack on|off");
    return Ok();
}

CommandResult DoAckData(CommandHost& host, const std::string& arg)
{
    std::string patternArg, dataArg;
    SplitWord(arg, patternArg, dataArg);
    std::string pattern, data;
    if (patternArg.empty())
        return Error("usage: ackdata COMMAND [DATA]");
    if (!UnescapeText(patternArg, pattern) || !UnescapeText(dataArg, data))
        return Error("bad escape (\\xHH or \\\\)");
    if (1 + data.size() > mcu::kMaxPayload)
        return Error("data too long for one payload");
    host.Device().acks.Set(pattern, data);
    return Ok();
}

CommandResult DoSendAck(CommandHost& host, const std::string& arg)
{
    std::string data;
    if (std::string reason = ReadText(arg, 0, data); !reason.empty())
        return Error(reason);
    host.Device().SendAck(data);
    return Ok();
}

CommandResult DoPace(CommandHost& host, const std::string& arg)
{
    bool on = false;
    if (!OnOff(arg, on))
        return Error("usage: pace on|off");
    host.SetPace(on);
    return Ok();
}

CommandResult DoSleep(CommandHost&, const std::string& arg)
{
    CommandResult result{Outcome::Sleep};
    if (!ParseMilliseconds(arg, result.ms))
        return Error("usage: sleep MS");
    return result;
}

// "rx TEXT": the pattern after the word rx.
bool ReadRxPattern(const std::string& arg, std::string& patternArg)
{
    std::string word;
    SplitWord(arg, word, patternArg);
    return word == "rx" && !patternArg.empty();
}

CommandResult DoWait(CommandHost&, const std::string& arg)
{
    std::string patternArg;
    if (!ReadRxPattern(arg, patternArg))
        return Error("usage: wait rx TEXT [TIMEOUT_MS]");
    CommandResult result{Outcome::WaitRx};
    result.ms = kDefaultWaitMs;
    // A last word of digits is the time-out; a text ending in a number is written with \x20.
    size_t space = patternArg.find_last_of(kBlanks);
    if (space != std::string::npos && ParseMilliseconds(patternArg.substr(space + 1), result.ms))
        patternArg = Trim(patternArg.substr(0, space));
    if (!ParseTextPattern(patternArg, result.pattern))
        return Error("bad escape (\\xHH or \\\\)");
    return result;
}

CommandResult DoCount(CommandHost& host, const std::string& arg)
{
    std::string patternArg;
    TextPattern pattern;
    if (!ReadRxPattern(arg, patternArg))
        return Error("usage: count rx TEXT");
    if (!ParseTextPattern(patternArg, pattern))
        return Error("bad escape (\\xHH or \\\\)");
    return Ok(std::to_string(host.CountRx(pattern)));
}

CommandResult DoMark(CommandHost&, const std::string&) { return {Outcome::Mark}; }
CommandResult DoQuit(CommandHost&, const std::string&) { return {Outcome::Quit}; }
CommandResult DoHelp(CommandHost&, const std::string&);

struct Command {
    const char* verb;
    const char* usage;
    CommandResult (*run)(CommandHost& host, const std::string& arg);
};

const Command kCommands[] = {
    {"text", "text TEXT", DoText},
    {"log", "log TEXT", DoLog},
    {"key", "key esc|sw1|sw2|rec make|break", DoKey},
    {"press", "press esc|sw1|sw2|rec", DoPress},
    {"battery", "battery HH", DoBattery},
    {"voltage", "voltage HH", DoVoltage},
    {"charger", "charger HH", DoCharger},
    {"firmware", "firmware TEXT", DoFirmware},
    {"serial", "serial [TEXT|send]", DoSerial},
    {"badframe", "badframe TEXT", DoBadFrame},
    {"raw", "raw HEX", DoRaw},
    {"frame", "frame HEX", DoFrame},
    {"ack", "ack [on|off]", DoAck},
    {"ackdata", "ackdata COMMAND [DATA]", DoAckData},
    {"sendack", "sendack [DATA]", DoSendAck},
    {"pace", "pace on|off", DoPace},
    {"sleep", "sleep MS", DoSleep},
    {"wait", "wait rx TEXT[*] [TIMEOUT_MS]", DoWait},
    {"count", "count rx TEXT[*]", DoCount},
    {"mark", "mark", DoMark},
    {"help", "help", DoHelp},
    {"quit", "quit", DoQuit},
};

CommandResult DoHelp(CommandHost&, const std::string&)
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

bool IsCommandLine(const std::string& line)
{
    std::string trimmed = Trim(line);
    return !trimmed.empty() && trimmed[0] != '#';
}

CommandResult RunCommand(CommandHost& host, const std::string& line)
{
    std::string verb, arg;
    SplitWord(Trim(line), verb, arg);
    for (const Command& command : kCommands) {
        if (verb == command.verb)
            return command.run(host, arg);
    }
    return Error("unknown command: " + verb);
}

std::string ReplyLine(const CommandResult& result)
{
    std::string line = result.outcome == Outcome::Error ? "error" : "ok";
    if (!result.text.empty())
        line += " " + result.text;
    return line;
}

} // namespace mcusim
