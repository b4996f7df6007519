#include "BtModule.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace btsim {

FrameReader::Result FrameReader::Push(uint8_t byte)
{
    if (state_ == State::Start) {
        if (byte != kFrameStart) {
            rejected_.assign(1, byte);
            return Result::Stray;
        }
        frame_.assign(1, byte);
        data_.clear();
        state_ = State::Link;
        return Result::None;
    }
    frame_.push_back(byte);
    switch (state_) {
    case State::Link:
        link_ = byte;
        state_ = State::LengthHigh;
        return Result::None;
    case State::LengthHigh:
        length_ = static_cast<size_t>(byte) << 8;
        state_ = State::LengthLow;
        return Result::None;
    case State::LengthLow:
        length_ |= byte;
        if (length_ > kMaxFrameData) {
            rejected_ = frame_;
            state_ = State::Start;
            return Result::Bad;
        }
        state_ = length_ == 0 ? State::End : State::Data;
        return Result::None;
    case State::Data:
        data_.push_back(byte);
        if (data_.size() == length_)
            state_ = State::End;
        return Result::None;
    case State::End:
        state_ = State::Start;
        if (byte == kFrameEnd)
            return Result::Frame;
        rejected_ = frame_;
        return Result::Bad;
    case State::Start: break;
    }
    return Result::None;
}

Bytes EncodeFrame(uint8_t link, const std::string& data)
{
    const size_t length = std::min(data.size(), kMaxFrameData);
    Bytes frame = {kFrameStart, link, static_cast<uint8_t>(length >> 8),
                   static_cast<uint8_t>(length & 0xFF)};
    frame.insert(frame.end(), data.begin(), data.begin() + static_cast<long>(length));
    frame.push_back(kFrameEnd);
    return frame;
}

std::string AddressDigits(const std::string& text)
{
    if (text.size() != 17)
        return std::string();
    std::string digits;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((i + 1) % 3 == 0)
            continue;
        if (!isxdigit(static_cast<unsigned char>(text[i])))
            return std::string();
        digits += static_cast<char>(toupper(static_cast<unsigned char>(text[i])));
    }
    return digits;
}

bool BtModule::SetPartner(const std::string& partner)
{
    if (partner != "any" && partner != "none" && AddressDigits(partner).empty())
        return false;
    partner_ = partner;
    return true;
}

bool BtModule::Reaches(const std::string& address) const
{
    if (partner_ == "any")
        return true;
    if (partner_ == "none")
        return false;
    return AddressDigits(address) == AddressDigits(partner_);
}

void BtModule::Answer(const std::string& text)
{
    if (replies)
        line_.SendFrame(kControlLink, text);
}

void BtModule::OnCommand(const std::string& text)
{
    std::istringstream words(text);
    std::string verb;
    words >> verb;
    std::string args;
    std::getline(words >> std::ws, args);
    if (verb == "PLAY")
        OnPlay(args);
    else if (verb == "CALL")
        OnCall(args);
    else if (verb == "CLOSE")
        OnClose(args);
    else
        Answer("ERROR unknown command");
}

void BtModule::OnPlay(const std::string& args)
{
    if (args.empty()) {
        Answer("ERROR syntax");
        return;
    }
    line_.Note("tone " + args);
    Answer("OK");
}

void BtModule::OnCall(const std::string& args)
{
    std::istringstream words(args);
    std::string address, target, profile, extra;
    if (!(words >> address >> target >> profile) || (words >> extra) ||
        AddressDigits(address).empty()) {
        Answer("ERROR syntax");
        return;
    }
    if (!Reaches(address)) {
        line_.Note("no answer from " + address);
        Answer("NOT CONNECTED " + profile);
        return;
    }
    const int link = nextLink_++;
    connections_.push_back({link, address, target, profile});
    line_.Note("connected " + std::to_string(link) + " " + profile + " " + address);
    Answer("CONNECTED " + std::to_string(link) + " " + profile + " " + target);
}

void BtModule::OnClose(const std::string& args)
{
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [&](const Connection& c) { return std::to_string(c.link) == args; });
    if (it == connections_.end()) {
        Answer("ERROR no link " + args);
        return;
    }
    connections_.erase(it);
    Answer("OK");
}

} // namespace btsim
