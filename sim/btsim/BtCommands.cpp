#include "BtCommands.h"

namespace btsim {

namespace {

using simcore::Error;
using simcore::Ok;
using Common = simcore::CommonCommands<BtHost>;

CommandResult DoSend(BtHost& host, const std::string& arg)
{
    std::string text;
    if (arg.empty() || !simcore::UnescapeText(arg, text))
        return Error("usage: send TEXT (\\xHH and \\\\ escapes)");
    if (text.size() > kMaxFrameData)
        return Error("text too long for one frame");
    host.SendFrame(kControlLink, text);
    return Ok();
}

CommandResult DoRaw(BtHost& host, const std::string& arg)
{
    Bytes bytes;
    if (arg.empty() || !simcore::ParseHexBytes(arg, bytes))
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

CommandResult DoHelp(BtHost&, const std::string&);

const simcore::Command<BtHost> kCommands[] = {
    {"send", "send TEXT", DoSend},
    {"raw", "raw HEX", DoRaw},
    {"reply", "reply [on|off]", DoReply},
    {"partner", "partner [any|none|ADDRESS]", DoPartner},
    {"connections", "connections", DoConnections},
    {"reset", "reset", DoReset},
    {"line", "line", DoLine},
    Common::kWaitRow,
    Common::kCountRow,
    Common::kMarkRow,
    Common::kSleepRow,
    {"help", "help", DoHelp},
    Common::kQuitRow,
};

CommandResult DoHelp(BtHost&, const std::string&)
{
    return simcore::HelpReply(kCommands);
}

} // namespace

CommandResult RunBtCommand(BtHost& host, const std::string& line)
{
    return simcore::RunFromTable(kCommands, host, line);
}

} // namespace btsim
