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

FrameReceiver::FrameReceiver()
    : escapeTaken_(false), inFrame_(false), escapeOutside_(false), singleStart_(false)
{
}

FrameReceiver::Result::Value FrameReceiver::Push(uint8_t b)
{
    if (!inFrame_) {
        // The rest of a frame whose end came early (a bit error made a data byte 04) is no
        // frame of its own; its escapes still count, so that its literal 55 starts nothing.
        if (escapeOutside_)
            escapeOutside_ = false;
        else if (b == kEscape)
            escapeOutside_ = true;
        else if (b == kPreamble) {
            inFrame_ = true;
            singleStart_ = true;
        }
        return Result::None;
    }
    if (!buffer_.empty() && buffer_.back() == kEscape && !escapeTaken_) {
        // The 05 was an escape: the byte after it is data, whatever its value.
        buffer_.back() = b;
        escapeTaken_ = true;
        return Result::None;
    }
    if (b == kPreamble) {
        // Right after the first preamble byte this is the second; later it starts the frame
        // again, and what came before it was dropped without a verdict.
        singleStart_ = false;
        escapeTaken_ = false;
        buffer_.clear();
        return Result::None;
    }
    if (b == kEnd && !buffer_.empty())
        return EndFrame();
    escapeTaken_ = false;
    if (buffer_.size() == kMaxFrameBytes) {
        // Longer than any payload can make: a line stuck on one value, or a frame whose end
        // byte was lost. Nothing of it can be repaired by a resend of one frame.
        Abandon();
        return Result::None;
    }
    buffer_.push_back(b);
    return Result::None;
}

void FrameReceiver::Abandon()
{
    buffer_.clear();
    escapeTaken_ = false;
    inFrame_ = false;
}

FrameReceiver::Result::Value FrameReceiver::EndFrame()
{
    escapeTaken_ = false;
    inFrame_ = false;
    // Whatever the verdict, the frame is over: nothing of it is kept for the next one.
    frame_.swap(buffer_);
    buffer_.clear();
    // An end byte ends a frame only after at least one byte: the frame is never empty here.
    if (FrameChecksum(&frame_[0], frame_.size() - 1) != frame_.back())
        return Result::ChecksumError;
    frame_.pop_back();
    return Result::Payload;
}

} // namespace mcu
