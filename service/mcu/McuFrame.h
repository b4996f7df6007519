// Framing of the microcontroller link: preamble 55 55, byte-stuffed payload, two's-complement
// checksum, end byte 04. Shared by the service and the microcontroller simulator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mcu {

constexpr uint8_t kPreamble = 0x55;
constexpr uint8_t kEscape = 0x05;
constexpr uint8_t kEnd = 0x04;
constexpr size_t kMaxPayload = 1024; // type byte included

// Payload types of the link.
constexpr uint8_t kTypeBootRead = 1;
constexpr uint8_t kTypeBootWrite = 2;
constexpr uint8_t kTypeBootErase = 3;
constexpr uint8_t kTypeBootFinish = 8;
constexpr uint8_t kTypeText = 10;
constexpr uint8_t kTypeAck = 11;
constexpr uint8_t kTypeLog = 12;

// Payload bytes plus checksum sum to 0 modulo 256.
[[nodiscard]] uint8_t FrameChecksum(const uint8_t* payload, size_t length);

// Whole frame for a payload; empty for an empty payload or one over kMaxPayload bytes.
[[nodiscard]] std::vector<uint8_t> EncodeFrame(const uint8_t* payload, size_t length);

// The largest frame a payload can make, unescaped: the payload and its checksum.
constexpr size_t kMaxFrameBytes = kMaxPayload + 1;

// The receiving half of the framing: fed one byte at a time, keeps its state across calls.
// A frame starts at a preamble byte and ends at its end byte; bytes between an end byte and the
// next preamble byte belong to no frame and are dropped. The frame buffer never holds more than
// kMaxFrameBytes: a longer attempt cannot be a frame and is dropped up to the next preamble.
class FrameReceiver {
public:
    enum class Result { None, Payload, ChecksumError };

    // After Result::Payload, Payload() holds the received payload (checksum removed); after
    // Result::ChecksumError, the frame's bytes as received, its checksum last.
    [[nodiscard]] Result Push(uint8_t byte);
    const std::vector<uint8_t>& Payload() const { return frame_; }
    // The bytes of the frame being received so far.
    size_t Buffered() const { return buffer_.size(); }
    // A frame has begun and has bytes, but its end byte has not come.
    bool InFrame() const { return inFrame_ && !buffer_.empty(); }
    // Gives up the frame being received: its bytes up to the next preamble belong to no frame.
    void Abandon();
    // The frame being received, or the last one that ended, began with both preamble bytes.
    // One that began with a single 55 may be the rest of a damaged frame whose escaped 55 lost
    // its escape.
    bool WholePreamble() const { return wholePreamble_; }

private:
    Result EndFrame();

    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> frame_; // the last frame that ended
    bool escapeTaken_ = false;
    bool inFrame_ = false;
    bool escapeOutside_ = false; // an escape byte outside a frame: the next byte is data
    bool wholePreamble_ = false;
};

} // namespace mcu
