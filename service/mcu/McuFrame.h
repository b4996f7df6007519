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

// The receiving half of the framing: fed one byte at a time, keeps its state across calls.
class FrameReceiver {
public:
    enum class Result { None, Payload, ChecksumError };

    // After Result::Payload, Payload() holds the received payload (checksum removed).
    [[nodiscard]] Result Push(uint8_t byte);
    const std::vector<uint8_t>& Payload() const { return buffer_; }

private:
    std::vector<uint8_t> buffer_;
    bool escapeTaken_ = false;
};

} // namespace mcu
