// The Bluetooth module as the device's test sees it: the multiplexing frames on its serial
// port, the command interface on the control link, and the partner it can reach.
#pragma once

#include "sim/simcore/Text.h"

#include <cstdint>
#include <string>
#include <vector>

namespace btsim {

using simcore::Bytes;

constexpr uint8_t kFrameStart = 0xBF;
constexpr uint8_t kControlLink = 0xFF;
constexpr uint8_t kFrameEnd = 0x00;
constexpr size_t kMaxFrameData = 1024;

// The receiving half of the framing: fed one byte at a time, keeps its state across calls.
class FrameReader {
public:
    enum class Result {
        None,  // inside a frame
        Frame, // a whole frame: Link() and Data()
        Stray, // a byte outside any frame: Rejected() holds it
        Bad,   // a frame with a wrong end byte or too long: Rejected() holds its bytes
    };

    [[nodiscard]] Result Push(uint8_t byte);
    uint8_t Link() const { return link_; }
    const Bytes& Data() const { return data_; }
    const Bytes& Rejected() const { return rejected_; }

private:
    enum class State { Start, Link, LengthHigh, LengthLow, Data, End };

    State state_ = State::Start;
    uint8_t link_ = 0;
    size_t length_ = 0;
    Bytes data_;
    Bytes frame_; // the bytes of the frame so far, for a bad frame's report
    Bytes rejected_;
};

// A frame for the data on a link; data of more than kMaxFrameData bytes is cut there.
[[nodiscard]] Bytes EncodeFrame(uint8_t link, const std::string& data);

// Where the module's answers go.
class ModuleLine {
public:
    virtual ~ModuleLine() = default;
    virtual void SendFrame(uint8_t link, const std::string& data) = 0;
    virtual void Note(const std::string& text) = 0;
};

struct Connection {
    int link;
    std::string address;
    std::string target;
    std::string profile;
};

class BtModule {
public:
    explicit BtModule(ModuleLine& line) : line_(line) {}

    // Answers are sent only while true; the commands are still carried out.
    bool replies = true;

    // Which addresses a CALL reaches: "any", "none" or one address (compared by its digits).
    [[nodiscard]] bool SetPartner(const std::string& partner);
    const std::string& Partner() const { return partner_; }

    // A command text received on the control link.
    void OnCommand(const std::string& text);

    const std::vector<Connection>& Connections() const { return connections_; }
    void Reset() { connections_.clear(); }

private:
    void Answer(const std::string& text);
    void OnPlay(const std::string& args);
    void OnCall(const std::string& args);
    void OnClose(const std::string& args);
    bool Reaches(const std::string& address) const;

    ModuleLine& line_;
    std::string partner_ = "any";
    std::vector<Connection> connections_;
    int nextLink_ = 0;
};

// The twelve hex digits of an address written xx?xx?xx?xx?xx?xx, in upper case; empty when
// the text is not such an address.
[[nodiscard]] std::string AddressDigits(const std::string& text);

} // namespace btsim
