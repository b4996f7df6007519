// Framing of the microcontroller link: preamble 55 55, byte-stuffed payload, two's-complement
// checksum, end byte 04. Shared by the service and the microcontroller simulator.
#pragma once

#include "common/Dialect.h"

#include <cstddef>
#include "common/Types.h"
#include <vector>

namespace mcu {

const uint8_t kPreamble = 0x55;
const uint8_t kEscape = 0x05;
const uint8_t kEnd = 0x04;
const size_t kMaxPayload = 1024; // type byte included

// Payload types of the link.
const uint8_t kTypeBootRead = 1;
const uint8_t kTypeBootWrite = 2;
const uint8_t kTypeBootErase = 3;
const uint8_t kTypeBootFinish = 8;
const uint8_t kTypeText = 10;
const uint8_t kTypeAck = 11;
const uint8_t kTypeLog = 12;

// Payload bytes plus checksum sum to 0 modulo 256.
V2_NODISCARD uint8_t FrameChecksum(const uint8_t* payload, size_t length);

// Whole frame for a payload; empty for an empty payload or one over kMaxPayload bytes.
V2_NODISCARD std::vector<uint8_t> EncodeFrame(const uint8_t* payload, size_t length);

// The largest frame a payload can make, unescaped: the payload and its checksum.
const size_t kMaxFrameBytes = kMaxPayload + 1;

// The receiving half of the framing: fed one byte at a time, keeps its state across calls.
// A frame starts at a preamble byte and ends at its end byte; bytes between an end byte and the
// next preamble byte belong to no frame and are dropped. The frame buffer never holds more than
// kMaxFrameBytes: a longer attempt cannot be a frame and is dropped up to the next preamble.
class FrameReceiver {
public:
    struct Result {
        enum Value { None, Payload, ChecksumError };
    };

    FrameReceiver();

    // After Result::Payload, Payload() holds the received payload (checksum removed); after
    // Result::ChecksumError, the frame's bytes as received, its checksum last.
    V2_NODISCARD Result::Value Push(uint8_t byte);
    const std::vector<uint8_t>& Payload() const { return frame_; }
    // The bytes of the frame being received so far.
    size_t Buffered() const { return buffer_.size(); }
    // A frame has begun and has bytes, but its end byte has not come.
    bool InFrame() const { return inFrame_ && !buffer_.empty(); }
    // Gives up the frame being received: its bytes up to the next preamble belong to no frame.
    void Abandon();
    // The frame being received, or the last one that ended, began with a single 55 while no
    // frame was open: it may be the rest of a frame cut in two, whose escape before a literal
    // 55 became an end byte, so that its first part has already ended. A frame that a 55 in
    // its middle began again is no such rest: the bytes before that 55 ended nothing.
    bool SingleStartOutsideFrame() const { return singleStart_; }

private:
    Result::Value EndFrame();

    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> frame_; // the last frame that ended
    bool escapeTaken_;
    bool inFrame_;
    bool escapeOutside_; // an escape byte outside a frame: the next byte is data
    bool singleStart_;
};

} // namespace mcu
