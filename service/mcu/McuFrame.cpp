#include "McuFrame.h"

namespace mcu {

uint8_t FrameChecksum(const uint8_t* payload, size_t length)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum = static_cast<uint8_t>(sum + payload[i]);
    return static_cast<uint8_t>(0x100 - sum);
}

static void PutStuffed(std::vector<uint8_t>& out, uint8_t b)
{
    if (b == kEnd || b == kEscape || b == kPreamble)
        out.push_back(kEscape);
    out.push_back(b);
}

std::vector<uint8_t> EncodeFrame(const uint8_t* payload, size_t length)
{
    std::vector<uint8_t> frame;
    if (length == 0 || length > kMaxPayload)
        return frame;
    // Worst case: every payload byte and the checksum escaped.
    frame.reserve(2 * length + 5);
    frame.push_back(kPreamble);
    frame.push_back(kPreamble);
    for (size_t i = 0; i < length; ++i)
        PutStuffed(frame, payload[i]);
    PutStuffed(frame, FrameChecksum(payload, length));
    frame.push_back(kEnd);
    return frame;
}

FrameReceiver::Result FrameReceiver::Push(uint8_t b)
{
    if (!buffer_.empty() && buffer_.back() == kEscape && !escapeTaken_) {
        // The 05 was an escape: the byte after it is data, whatever its value.
        buffer_.back() = b;
        escapeTaken_ = true;
        return Result::None;
    }
    if (b == kPreamble) {
        escapeTaken_ = false;
        buffer_.clear();
        return Result::None;
    }
    if (b == kEnd && !buffer_.empty()) {
        escapeTaken_ = false;
        // The buffer is left as it is: only the next preamble byte empties it.
        if (FrameChecksum(buffer_.data(), buffer_.size() - 1) != buffer_.back())
            return Result::ChecksumError;
        buffer_.pop_back();
        return Result::Payload;
    }
    escapeTaken_ = false;
    buffer_.push_back(b);
    return Result::None;
}

} // namespace mcu
