// The simulated power and input microcontroller: what it answers to the payloads the device
// program sends, and what it sends on its own when told to.
#pragma once

#include "SimBootloader.h"
#include "SimText.h"

#include <string>
#include <vector>

namespace mcusim {

// The line as the microcontroller sees it. The I/O side frames, paces, logs and writes.
class McuLink {
public:
    virtual ~McuLink() = default;
    virtual void SendFrame(const Bytes& payload) = 0;
    // The frame of the payload with its checksum off by one, for the device's resend path.
    virtual void SendBadFrame(const Bytes& payload) = 0;
    // The frame of the payload with its end byte damaged (04 arrives as 14), so that the
    // receiver never sees the frame end. A link that cannot damage the end sends a bad frame.
    virtual void SendBadEndFrame(const Bytes& payload) { SendBadFrame(payload); }
    // Something the microcontroller noticed that is no frame (the device asked to power off).
    virtual void Note(const std::string& text) = 0;
};

// True when a received command falls under a pattern: patterns ending in '=' take every
// command that starts with them ("Suspend=" takes "Suspend=60"), the others only the same text.
bool CommandMatches(const std::string& pattern, const std::string& command);

// The data each acknowledgement carries, by command. The longest pattern that takes the command
// decides, so an exact pattern wins over a prefix; commands under no pattern are acknowledged
// without data.
class AckRules {
public:
    AckRules(); // the firmware's own answers: "OK" for the suspend requests, a learned IR code

    void Set(const std::string& pattern, const std::string& data);
    const std::string& DataFor(const std::string& command) const;

private:
    struct Rule {
        std::string pattern;
        std::string data;
    };
    std::vector<Rule> rules_;
};

struct McuSettings {
    std::string serial = "VR21234";
    uint8_t batteryState = 0x55; // remaining capacity as the fuel gauge reports it
    uint8_t chargerState = 0x08;
    bool autoAck = true; // off: commands stay at the head of the device's queue
};

class McuDevice {
public:
    explicit McuDevice(McuLink& link) : link_(link) {}

    // A good payload from the device program.
    void OnPayload(const Bytes& payload);

    void SendPayload(const Bytes& payload);
    void SendText(const std::string& text);
    void SendLog(const std::string& line);
    void SendAck(const std::string& data);
    void SendBadText(const std::string& text);
    // The acknowledgement, damaged at its end byte when a fault asks for it.
    void SendEntryAck(const std::string& command);

    // The bootloader's reply that a fault held back, sent now; false when there is none.
    bool ReleaseHeldReply();

    McuSettings settings;
    AckRules acks;
    Bootloader boot;

private:
    struct PayloadHandler {
        uint8_t type;
        void (McuDevice::*handle)(const Bytes& payload);
    };
    struct CommandReply {
        const char* pattern;
        void (McuDevice::*reply)(const std::string& command);
    };
    static const PayloadHandler kPayloadHandlers[];
    static const CommandReply kCommandReplies[];

    void OnText(const Bytes& payload);
    void OnBootloaderText(const std::string& command);
    void OnBootRequest(const Bytes& payload);
    void Restart();
    void EnterBootloader(const std::string& command);
    void ReplySerial(const std::string& command);
    void ReplyBatteryState(const std::string& command);
    void ReplyChargerState(const std::string& command);
    void StoreSerial(const std::string& command);
    void NotePowerOff(const std::string& command);

    McuLink& link_;
    Bytes lastPayload_; // what "Resend" repeats
};

// The frame of the payload with a wrong checksum, one that needs no escape, so that the
// receiver takes the frame as whole and fails only its checksum.
Bytes EncodeBadFrame(const Bytes& payload);

// "BatteryState=" and the like with the value as two upper-case hex digits.
std::string HexValueText(const char* prefix, uint8_t value);

} // namespace mcusim
