// Texts the simulators share: the log's hex and quoted data, its time stamp, and the readers for
// what people type (hex bytes, \xHH escapes, text patterns).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace simcore {

using Bytes = std::vector<uint8_t>;

// "0A 4B 69": two upper-case digits a byte, one space between bytes.
std::string HexBytes(const uint8_t* data, size_t length);
inline std::string HexBytes(const Bytes& bytes)
{
    return HexBytes(bytes.data(), bytes.size());
}

// The data between double quotes; bytes outside printable ASCII, the quote and the backslash
// are written \xHH, so that UnescapeText reads the line back to the same bytes.
std::string QuotedText(const uint8_t* data, size_t length);

// "HH:MM:SS.mmm" in local time.
std::string TimeStamp(std::chrono::system_clock::time_point when);

// \xHH stands for the byte HH and \\ for a backslash; every other byte stands for itself.
// A backslash followed by anything else, or \x without two hex digits, is refused.
[[nodiscard]] bool UnescapeText(const std::string& text, std::string& out);

// Hex bytes with or without spaces between them: "55 55 0a 04", "5555".
[[nodiscard]] bool ParseHexBytes(const std::string& text, Bytes& out);

// One byte in hex, one or two digits, "0x" allowed: "55", "8", "0x0F".
[[nodiscard]] bool ParseHexByte(const std::string& text, uint8_t& value);

// A non-negative decimal count of milliseconds.
[[nodiscard]] bool ParseMilliseconds(const std::string& text, int& ms);

// What "wait rx" and "count rx" look for: a whole text, or a prefix when written with a
// trailing '*' (a literal trailing star is written \x2A).
struct TextPattern {
    std::string text;
    bool prefix = false;

    bool Matches(const std::string& data) const;
};

[[nodiscard]] bool ParseTextPattern(const std::string& arg, TextPattern& out);

} // namespace simcore
