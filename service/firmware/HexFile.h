// The reader of the microcontroller's firmware files: Intel HEX text, one record a line, read
// into a list of bytes with their image byte addresses. No platform header: the file itself is
// reached through HexFileSource.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fw {

// One byte of a firmware file at its image byte address.
struct ImageByte {
    uint32_t address;
    uint8_t value;
};

// A firmware file opened for reading. The reader takes the file's size first and then reads it
// one byte per read; an implementation may fetch more at a time as long as it hands out no byte
// beyond the size it reported.
class HexFileSource {
public:
    virtual ~HexFileSource() = default;
    // False when the file could not be opened or has no size.
    [[nodiscard]] virtual bool Size(uint32_t& size) = 0;
    // False when the read failed or returned no byte.
    [[nodiscard]] virtual bool ReadByte(uint8_t& byte) = 0;
};

// A file's bytes already in memory (the simulator's memory loads, the tests).
class MemoryHexSource : public HexFileSource {
public:
    explicit MemoryHexSource(std::string bytes) : bytes_(std::move(bytes)) {}
    [[nodiscard]] bool Size(uint32_t& size) override;
    [[nodiscard]] bool ReadByte(uint8_t& byte) override;

private:
    std::string bytes_;
    size_t next_ = 0;
};

// Record kinds as HexRecordKind gives them; 6 is a comment line (';').
enum HexRecord : int {
    kHexData = 0,
    kHexEndOfFile = 1,
    kHexSegmentAddress = 2,
    kHexStartSegment = 3,
    kHexExtendedLinearAddress = 4,
    kHexStartLinear = 5,
    kHexComment = 6,
};

// The bytes of the file in ascending address order, each address once (a later record for the
// same address wins). Empty when the file is unusable: missing, unreadable, malformed, a record
// after the end-of-file record, or no data.
[[nodiscard]] std::vector<ImageByte> ReadHexFile(HexFileSource& file);
[[nodiscard]] std::vector<ImageByte> ReadHexText(const std::string& text);

// A line without its CR/LF.
[[nodiscard]] bool ValidateHexLine(const std::string& line);
// 0..5 from the record type, 6 for a comment; for a line that passed ValidateHexLine.
[[nodiscard]] int HexRecordKind(const std::string& line);
// The upper 16 address bits of a type 4 line, already shifted into place.
[[nodiscard]] uint32_t ExtendedLinearAddress(const std::string& line);
// The bytes of a type 0 line; addresses run on linearly past a 64 KiB boundary.
[[nodiscard]] std::vector<ImageByte> DecodeDataRecord(const std::string& line,
                                                      uint32_t extendedAddress);
// 0..15 for '0'-'9', 'A'-'F', 'a'-'f'; 0 for anything else.
[[nodiscard]] int HexDigitValue(char c);

} // namespace fw
