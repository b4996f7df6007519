#include "SimDevice.h"

#include "SimFrame.h"

#include <strings.h>

namespace mcusim {

namespace {

bool IsPrefixPattern(const std::string& pattern)
{
    return !pattern.empty() && pattern.back() == '=';
}

Bytes MakePayload(uint8_t type, const std::string& data)
{
    Bytes payload;
    payload.reserve(data.size() + 1);
    payload.push_back(type);
    payload.insert(payload.end(), data.begin(), data.end());
    return payload;
}

} // namespace

bool CommandMatches(const std::string& pattern, const std::string& command)
{
    if (IsPrefixPattern(pattern))
        return command.compare(0, pattern.size(), pattern) == 0;
    return command == pattern;
}

AckRules::AckRules()
    : rules_{
          // The service starts its suspend only on an acknowledgement that carries data.
          {"Suspend=", "OK"},
          {"LcdOff=", "OK"},
          // The code the receiver learns from a remote control: raw bytes, here printable.
          {"IRRecord", "IRC:0C2A1F40023006900D48"},
          // The service starts programming only on an acknowledgement that carries data.
          {"GotoBootloader", "BOOT"},
      }
{
}

void AckRules::Set(const std::string& pattern, const std::string& data)
{
    for (Rule& rule : rules_) {
        if (rule.pattern == pattern) {
            rule.data = data;
            return;
        }
    }
    rules_.push_back({pattern, data});
}

const std::string& AckRules::DataFor(const std::string& command) const
{
    static const std::string kNoData;
    // An exact pattern is as long as the command, so it is never shorter than a prefix that
    // also takes the command: the longest pattern is the narrowest.
    const Rule* best = nullptr;
    for (const Rule& rule : rules_) {
        if (CommandMatches(rule.pattern, command) &&
            (!best || rule.pattern.size() > best->pattern.size()))
            best = &rule;
    }
    return best ? best->data : kNoData;
}

Bytes EncodeBadFrame(const Bytes& payload)
{
    // The right check byte plus one, or the next value after it that goes out without a 05.
    uint8_t bad = static_cast<uint8_t>(wire::CheckOf(payload) + 1);
    while (bad == wire::kClose || bad == wire::kStuff || bad == wire::kSync)
        ++bad;
    return wire::FrameWithCheck(payload, bad);
}

std::string HexValueText(const char* prefix, uint8_t value)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text = prefix;
    text += kDigits[value >> 4];
    text += kDigits[value & 0x0F];
    return text;
}

// Types without a row are ignored, as the firmware does.
const McuDevice::PayloadHandler McuDevice::kPayloadHandlers[] = {
    {wire::kText, &McuDevice::OnText},
    {wire::kBootRead, &McuDevice::OnBootRequest},
    {wire::kBootWrite, &McuDevice::OnBootRequest},
    {wire::kBootErase, &McuDevice::OnBootRequest},
    {wire::kBootFinish, &McuDevice::OnBootRequest},
};

// What the firmware sends after acknowledging a command, or keeps from it.
const McuDevice::CommandReply McuDevice::kCommandReplies[] = {
    {"GetSerial", &McuDevice::ReplySerial},
    {"GetBatteryState", &McuDevice::ReplyBatteryState},
    {"GetCharger", &McuDevice::ReplyChargerState},
    {"SetSerial=", &McuDevice::StoreSerial},
    {"Kill", &McuDevice::NotePowerOff},
    {"GotoBootloader", &McuDevice::EnterBootloader},
};

void McuDevice::OnPayload(const Bytes& payload)
{
    if (payload.empty())
        return;
    for (const PayloadHandler& handler : kPayloadHandlers) {
        if (handler.type == payload[0]) {
            (this->*handler.handle)(payload);
            return;
        }
    }
}

void McuDevice::OnText(const Bytes& payload)
{
    std::string command(payload.begin() + 1, payload.end());
    // The service asks for a resend after a checksum failure; that request is outside its
    // queue and is never acknowledged.
    if (command.size() == 6 && strcasecmp(command.c_str(), "Resend") == 0) {
        if (!lastPayload_.empty())
            link_.SendFrame(lastPayload_);
        return;
    }
    if (boot.active) {
        OnBootloaderText(command);
        return;
    }
    if (command == "GotoBootloader" && boot.faults.ignoreGoto) {
        link_.Note("GotoBootloader ignored");
        return;
    }
    if (settings.autoAck)
        SendEntryAck(command);
    for (const CommandReply& entry : kCommandReplies) {
        if (CommandMatches(entry.pattern, command)) {
            (this->*entry.reply)(command);
            break;
        }
    }
}

void McuDevice::ReplySerial(const std::string&)
{
    SendText("Serial=" + settings.serial);
}

void McuDevice::ReplyBatteryState(const std::string&)
{
    SendText(HexValueText("BatteryState=", settings.batteryState));
}

void McuDevice::ReplyChargerState(const std::string&)
{
    SendText(HexValueText("ChargerState=", settings.chargerState));
}

void McuDevice::StoreSerial(const std::string& command)
{
    settings.serial = command.substr(sizeof "SetSerial=" - 1);
}

void McuDevice::NotePowerOff(const std::string&)
{
    link_.Note("device asked to power off");
}

void McuDevice::EnterBootloader(const std::string&)
{
    boot.Enter();
    link_.Note("bootloader entered");
}

// The bootloader knows no texts but its own entry; it acknowledges every other one without
// data, so that nothing stays at the head of the device's queue.
void McuDevice::OnBootloaderText(const std::string& command)
{
    const bool entry = command == "GotoBootloader";
    if (settings.autoAck && entry)
        SendEntryAck(command);
    else if (settings.autoAck)
        SendAck(std::string());
    if (entry)
        EnterBootloader(command);
}

void McuDevice::OnBootRequest(const Bytes& payload)
{
    if (!boot.active) {
        // The running firmware knows only the restart among the bootloader's requests.
        if (payload[0] == wire::kBootRead && payload.size() >= 2 && payload[1] == 0)
            Restart();
        return;
    }
    BootAnswer answer = boot.OnRequest(payload);
    if (!answer.note.empty())
        link_.Note(answer.note);
    if (answer.powerCut) {
        // Power comes back at once: nothing of the exchange is remembered, and the firmware in
        // memory starts, whatever the cut left of it.
        lastPayload_.clear();
        Restart();
        return;
    }
    if (!answer.reply.empty() && answer.badEnd) {
        // A resend request repeats the frame as it should have been.
        lastPayload_ = answer.reply;
        link_.SendBadEndFrame(answer.reply);
    } else if (!answer.reply.empty()) {
        SendPayload(answer.reply);
    }
    if (answer.restart)
        Restart();
}

// The firmware in program memory starts and reports its version.
void McuDevice::Restart()
{
    boot.active = false;
    const std::string version = boot.memory.Version();
    link_.Note("restart");
    SendText("Firmware=" + (version.empty() ? std::string("unknown") : version));
}

bool McuDevice::ReleaseHeldReply()
{
    Bytes reply = boot.TakeHeld();
    if (reply.empty())
        return false;
    SendPayload(reply);
    return true;
}

void McuDevice::SendPayload(const Bytes& payload)
{
    lastPayload_ = payload;
    link_.SendFrame(payload);
}

void McuDevice::SendText(const std::string& text)
{
    SendPayload(MakePayload(wire::kText, text));
}

void McuDevice::SendLog(const std::string& line)
{
    SendPayload(MakePayload(wire::kLog, line));
}

void McuDevice::SendAck(const std::string& data)
{
    SendPayload(MakePayload(wire::kAck, data));
}

void McuDevice::SendEntryAck(const std::string& command)
{
    if (command != "GotoBootloader" || boot.faults.badEndType != wire::kText) {
        SendAck(acks.DataFor(command));
        return;
    }
    boot.faults.badEndType = 0;
    lastPayload_ = MakePayload(wire::kAck, acks.DataFor(command));
    link_.Note("acknowledgement with a damaged end byte");
    link_.SendBadEndFrame(lastPayload_);
}

void McuDevice::SendBadText(const std::string& text)
{
    // A resend request repeats the frame as it should have been.
    lastPayload_ = MakePayload(wire::kText, text);
    link_.SendBadFrame(lastPayload_);
}

} // namespace mcusim
