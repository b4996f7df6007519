#include "SimCommands.h"

#include "SimHex.h"
#include "SimFrame.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <strings.h>

namespace mcusim {

namespace {

using simcore::Error;
using simcore::kBlanks;
using simcore::Ok;
using simcore::SplitWord;
using simcore::Trim;
using Common = simcore::CommonCommands<CommandHost>;

// A command's usage as its row in kCommands gives it, for the help and the errors alike.
CommandResult UsageError(const char* verb);

bool Equal(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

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
    if (1 + prefixLength + text.size() > wire::kLongestPayload)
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
        return UsageError("key");
    host.Device().SendText(std::string(key->text) + (Equal(edge, "make") ? "Make" : "Break"));
    return Ok();
}

CommandResult DoPress(CommandHost& host, const std::string& arg)
{
    const Key* key = FindKey(arg);
    if (!key)
        return UsageError("press");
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
    if (payload.size() > wire::kLongestPayload)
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
        return UsageError("ack");
    return Ok();
}

CommandResult DoAckData(CommandHost& host, const std::string& arg)
{
    std::string patternArg, dataArg;
    SplitWord(arg, patternArg, dataArg);
    std::string pattern, data;
    if (patternArg.empty())
        return UsageError("ackdata");
    if (!UnescapeText(patternArg, pattern) || !UnescapeText(dataArg, data))
        return Error("bad escape (\\xHH or \\\\)");
    if (1 + data.size() > wire::kLongestPayload)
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
    std::string word, rateArg;
    SplitWord(arg, word, rateArg);
    if (word.empty()) {
        if (host.PaceRate() <= 0)
            return Ok("off");
        std::ostringstream rate;
        rate << host.PaceRate();
        return Ok("on " + rate.str());
    }
    bool on = false;
    char* end = nullptr;
    const double rate = rateArg.empty() ? 1 : strtod(rateArg.c_str(), &end);
    if (!OnOff(word, on) || (!rateArg.empty() && (!on || *end != '\0')) ||
        !(rate >= 0.01 && rate <= 1000))
        return UsageError("pace");
    host.SetPaceRate(rate);
    host.SetPace(on);
    return Ok();
}

CommandResult DoOverruns(CommandHost& host, const std::string&)
{
    return Ok(std::to_string(host.Overruns()));
}

CommandResult DoQueued(CommandHost& host, const std::string&)
{
    return Ok(std::to_string(host.Queued()) + " " + std::to_string(host.Unread()));
}

// The bootloader requests by the names "fault noreply" takes.
struct RequestName {
    const char* name;
    uint8_t type;
};
const RequestName kRequestNames[] = {
    {"erase", wire::kBootErase},
    {"write", wire::kBootWrite},
    {"read", wire::kBootRead},
    {"finish", wire::kBootFinish},
};

const char* RequestNameOf(uint8_t type)
{
    for (const RequestName& r : kRequestNames)
        if (r.type == type)
            return r.name;
    return "?";
}

// An optional request number, 1 when none is given.
bool ReadNth(const std::string& arg, int& nth)
{
    nth = 1;
    return arg.empty() || (ParseMilliseconds(arg, nth) && nth > 0);
}

std::string FaultList(CommandHost& host)
{
    const BootFaults& f = host.Device().boot.faults;
    std::string text;
    auto add = [&](const std::string& item) { text += (text.empty() ? "" : ", ") + item; };
    if (f.ignoreGoto)
        add("goto-noack");
    if (f.holdType != 0)
        add(std::string("noreply ") + RequestNameOf(f.holdType) + " " + std::to_string(f.holdNth));
    if (f.cutType != 0)
        add(std::string("powercut ") +
            (f.cutType == kCutAnyRequest ? "any" : RequestNameOf(f.cutType)) + " " +
            std::to_string(f.cutNth));
    if (f.flipRead != 0)
        add("flip " + std::to_string(f.flipRead));
    if (f.wrongAddressRead != 0)
        add("wrongaddr " + std::to_string(f.wrongAddressRead));
    if (f.badEndType == wire::kText)
        add("badend goto");
    else if (f.badEndType != 0)
        add(std::string("badend ") + RequestNameOf(f.badEndType) + " " +
            std::to_string(f.badEndNth));
    if (f.wireCutType != 0)
        add(std::string("cutat ") +
            (f.wireCutType == wire::kText ? "goto" : RequestNameOf(f.wireCutType)) + " " +
            std::to_string(f.wireCutNth) + " " + std::to_string(f.wireCutMs));
    if (host.LineCutMs() > 0)
        add("cut " + std::to_string(host.LineCutMs()));
    if (host.BitErrorRate() > 0) {
        std::ostringstream rate;
        rate << host.BitErrorRate();
        add("biterrors " + rate.str());
    }
    return text.empty() ? "none" : text;
}

CommandResult DoFault(CommandHost& host, const std::string& arg)
{
    BootFaults& faults = host.Device().boot.faults;
    std::string word, rest;
    SplitWord(arg, word, rest);
    if (word.empty())
        return Ok(FaultList(host));
    if (word == "none" && rest.empty()) {
        faults = BootFaults{};
        host.SetBitErrors(0, 1);
        (void)host.CutLine(0);
        return Ok();
    }
    if (word == "goto-noack" && rest.empty()) {
        faults.ignoreGoto = true;
        return Ok();
    }
    if (word == "noreply") {
        std::string name, nthArg;
        SplitWord(rest, name, nthArg);
        for (const RequestName& r : kRequestNames) {
            int nth = 1;
            if (name == r.name && ReadNth(nthArg, nth)) {
                faults.holdType = r.type;
                faults.holdNth = nth;
                return Ok();
            }
        }
        return Error("usage: fault noreply erase|write|read|finish [N]");
    }
    if (word == "powercut") {
        std::string name, nthArg;
        SplitWord(rest, name, nthArg);
        int nth = 1;
        if (ReadNth(nthArg, nth)) {
            if (name == "any") {
                faults.cutType = kCutAnyRequest;
                faults.cutNth = nth;
                return Ok();
            }
            for (const RequestName& r : kRequestNames) {
                if (name == r.name) {
                    faults.cutType = r.type;
                    faults.cutNth = nth;
                    return Ok();
                }
            }
        }
        return Error("usage: fault powercut erase|write|read|finish|any [N]");
    }
    if (word == "cutat") {
        // cutat TYPE [N] MS
        std::string name, more, nthArg, msArg;
        SplitWord(rest, name, more);
        SplitWord(more, nthArg, msArg);
        if (msArg.empty())
            std::swap(nthArg, msArg);
        int nth = 1, ms = 0;
        uint8_t type = name == "goto" ? wire::kText : 0;
        for (const RequestName& r : kRequestNames) {
            if (name == r.name)
                type = r.type;
        }
        if (type == 0 || !ReadNth(nthArg, nth) || !ParseMilliseconds(msArg, ms) || ms <= 0)
            return Error("usage: fault cutat goto|erase|write|read|finish [N] MS");
        faults.wireCutType = type;
        faults.wireCutNth = nth;
        faults.wireCutMs = ms;
        faults.wireCutSeen = 0;
        return Ok();
    }
    if (word == "badend") {
        std::string name, nthArg;
        SplitWord(rest, name, nthArg);
        int nth = 1;
        if (name == "goto" && nthArg.empty()) {
            faults.badEndType = wire::kText;
            return Ok();
        }
        for (const RequestName& r : kRequestNames) {
            if (name == r.name && ReadNth(nthArg, nth)) {
                faults.badEndType = r.type;
                faults.badEndNth = nth;
                return Ok();
            }
        }
        return Error("usage: fault badend goto|erase|write|read|finish [N]");
    }
    if (word == "flip" || word == "wrongaddr") {
        int nth = 1;
        if (!ReadNth(rest, nth))
            return Error("usage: fault " + word + " [N]");
        (word == "flip" ? faults.flipRead : faults.wrongAddressRead) = nth;
        return Ok();
    }
    if (word == "cut") {
        int ms = 0;
        if (!ParseMilliseconds(rest, ms))
            return Error("usage: fault cut MS");
        if (!host.CutLine(ms))
            return Error("no line to cut");
        return Ok();
    }
    if (word == "biterrors") {
        std::string rateArg, seedArg;
        SplitWord(rest, rateArg, seedArg);
        char* end = nullptr;
        const double rate = strtod(rateArg.c_str(), &end);
        int seed = 1;
        if (rateArg.empty() || *end != '\0' || !(rate >= 0 && rate <= 1) ||
            (!seedArg.empty() && !ParseMilliseconds(seedArg, seed)))
            return Error("usage: fault biterrors RATE [SEED] (RATE 0..1 per bit)");
        host.SetBitErrors(rate, static_cast<uint32_t>(seed));
        return Ok();
    }
    return UsageError("fault");
}

CommandResult DoRelease(CommandHost& host, const std::string&)
{
    if (!host.Device().ReleaseHeldReply())
        return Error("no reply held back");
    return Ok();
}

CommandResult DoMode(CommandHost& host, const std::string&)
{
    return Ok(host.Device().boot.active ? "bootloader" : "firmware");
}

bool ReadFile(const std::string& path, std::string& text)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream content;
    content << file.rdbuf();
    text = content.str();
    return true;
}

CommandResult DoMemory(CommandHost& host, const std::string& arg)
{
    ProgramMemory& memory = host.Device().boot.memory;
    // FILE is the rest of the line, blanks included; for "dump" a last word "bin" or "hex"
    // is the format.
    std::string op, path, format;
    SplitWord(arg, op, path);
    const std::string rest = path;
    const size_t last = path.find_last_of(kBlanks);
    if (op == "dump" && last != std::string::npos &&
        (path.substr(last + 1) == "bin" || path.substr(last + 1) == "hex")) {
        format = path.substr(last + 1);
        path = Trim(path.substr(0, last));
    }
    if (op == "erase" && rest.empty()) {
        memory.EraseAll();
        return Ok();
    }
    if (op == "dump" && !path.empty()) {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        const Bytes& image = memory.Image();
        if (format == "hex")
            file << MemoryHexText(image);
        else
            file.write(reinterpret_cast<const char*>(image.data()),
                       static_cast<std::streamsize>(image.size()));
        if (!file)
            return Error("cannot write " + path);
        return Ok();
    }
    if ((op == "load" || op == "compare") && !path.empty()) {
        std::string text;
        if (!ReadFile(path, text))
            return Error("cannot read " + path);
        // Read by the simulator's own reader, never the device's: a check of the device's
        // work must not share its faults.
        const simhex::HexContent content = simhex::ParseIntelHex(text);
        if (!content.ok)
            return Error("not an Intel HEX file: " + path + ": " + content.error);
        if (content.bytes.empty())
            return Error("no data in " + path);
        const size_t size = memory.Image().size();
        char why[96];
        if (content.bytes.back().address >= size) {
            snprintf(why, sizeof why, "data at 0x%X, beyond the program memory",
                     static_cast<unsigned>(content.bytes.back().address));
            return Error(why);
        }
        for (const simhex::HexByte& b : content.bytes) {
            if (op == "load") {
                memory.Place(b.address, b.value);
                continue;
            }
            // The bootloader keeps its protected words whatever a file holds for them.
            if (IsKeptAddress(b.address))
                continue;
            if (memory.Image()[b.address] != b.value) {
                snprintf(why, sizeof why, "differs at 0x%X: memory %02X, file %02X",
                         static_cast<unsigned>(b.address), memory.Image()[b.address], b.value);
                return Error(why);
            }
        }
        return Ok();
    }
    return UsageError("memory");
}

CommandResult DoHelp(CommandHost&, const std::string&);

const simcore::Command<CommandHost> kCommands[] = {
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
    {"pace", "pace [on [RATE]|off] (RATE times the line rate, 0.01 to 1000)", DoPace},
    {"overruns", "overruns", DoOverruns},
    {"queued", "queued", DoQueued},
    Common::kSleepRow,
    Common::kWaitRow,
    Common::kCountRow,
    Common::kMarkRow,
    {"fault",
     "fault [none|goto-noack|noreply TYPE [N]|powercut KIND [N]|flip [N]|wrongaddr [N]|"
     "badend TYPE [N]|biterrors RATE [SEED]|cut MS|cutat TYPE [N] MS]",
     DoFault},
    {"release", "release", DoRelease},
    {"mode", "mode", DoMode},
    {"memory", "memory erase|dump FILE [bin|hex]|load FILE|compare FILE", DoMemory},
    {"help", "help", DoHelp},
    Common::kQuitRow,
};

CommandResult DoHelp(CommandHost&, const std::string&)
{
    return simcore::HelpReply(kCommands);
}

CommandResult UsageError(const char* verb)
{
    for (const auto& command : kCommands)
        if (std::string(command.verb) == verb)
            return Error(std::string("usage: ") + command.usage);
    return Error(std::string("usage: ") + verb);
}

} // namespace

CommandResult RunCommand(CommandHost& host, const std::string& line)
{
    return simcore::RunFromTable(kCommands, host, line);
}

} // namespace mcusim
