// The simulated microcontroller's own framing of the link: how it wraps the payloads it sends
// and picks the payloads out of the bytes it receives. It is written from the link's frame
// definition alone and shares nothing with the device's frame code, so that the simulator is a
// second, independent party on the line: a fault in the device's framing shows up as a frame
// the simulator refuses or a payload it reads differently, not as the same fault on both ends.
// It depends on the standard library only.
//
// A frame on the line, in order:
//   55 55      the preamble;
//   payload    the type byte and its data; every 04, 05 or 55 among them goes out as 05 and
//              then the byte itself;
//   check      one byte that makes the payload bytes and itself sum to 0 modulo 256, sent
//              with the same 05 in front when it is 04, 05 or 55;
//   04         the end.
// A payload holds 1 to 1024 bytes, its type byte included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mcusim {
namespace wire {

using Bytes = std::vector<uint8_t>;

// Line bytes with a meaning of their own.
constexpr uint8_t kSync = 0x55;  // opens a frame; twice at a frame's start
constexpr uint8_t kStuff = 0x05; // the next byte is data, whatever its value
constexpr uint8_t kClose = 0x04; // closes the frame

constexpr size_t kLongestPayload = 1024;

// What the first payload byte says the rest is.
constexpr uint8_t kBootRead = 1;   // read a row; 1 00: restart the firmware
constexpr uint8_t kBootWrite = 2;  // write a row
constexpr uint8_t kBootErase = 3;  // erase a page
constexpr uint8_t kBootFinish = 8; // end of the update
constexpr uint8_t kText = 10;      // a command or a message, ASCII
constexpr uint8_t kAck = 11;       // the command at the head of the device's queue is done
constexpr uint8_t kLog = 12;       // a line of the microcontroller's own log

// The check byte of a payload.
uint8_t CheckOf(const Bytes& payload);

// The frame that carries a payload; empty when the payload is empty or longer than
// kLongestPayload, since no such frame exists.
Bytes FrameOf(const Bytes& payload);

// The same frame with another check byte in place of the right one, stuffed like any other.
Bytes FrameWithCheck(const Bytes& payload, uint8_t check);

// One byte from the line, as the deframer took it.
struct Heard {
    enum class Kind {
        Nothing,  // the byte is part of a frame, or of none
        Payload,  // the byte closed a frame whose check holds
        BadCheck, // the byte closed a frame whose check does not hold
    };
    Kind kind = Kind::Nothing;
    Bytes payload; // with Payload: the frame's payload, the check byte taken off
};

// Picks frames out of the bytes the device writes, byte by byte, in the state the bytes before
// left it. Besides the frame definition, the microcontroller reads its line so:
//   - a 55 anywhere but behind a 05 starts the frame again, so the second preamble byte and a
//     frame cut short by a new one both leave nothing behind;
//   - a 04 closes a frame only when the frame has a byte: right after the preamble it is data;
//   - bytes after a frame's end and before the next 55 belong to no frame and are dropped, but
//     a 05 among them still makes the byte after it data, so that the literal 55 of a frame
//     whose end came too early (a damaged data byte that reads 04) does not open a new one;
//   - a frame that grows beyond the longest payload and its check byte cannot be one: it is
//     dropped with the byte that would have made it longer, and the line is between frames.
// A frame holding nothing but a check byte of 00 is heard as an empty payload.
class Deframer {
public:
    Heard Take(uint8_t byte);

private:
    enum class Place {
        Between,        // outside any frame
        BetweenStuffed, // outside any frame, behind a 05
        Inside,         // in a frame, after its last 55
        InsideStuffed,  // in a frame, behind a 05
    };

    Heard Close();

    Place place_ = Place::Between;
    Bytes content_; // the frame so far, unstuffed: payload bytes, then the check byte
};

} // namespace wire
} // namespace mcusim
