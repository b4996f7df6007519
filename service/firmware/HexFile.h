// The reader of the microcontroller's firmware files: Intel HEX text, one record a line, read
// into a list of bytes with their image byte addresses. No platform header: the file itself is
// reached through HexFileSource.
#pragma once

#include "common/Dialect.h"

#include <cstddef>
#include "common/Types.h"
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
    virtual ~HexFileSource() {}
    // False when the file could not be opened or has no size.
    V2_NODISCARD virtual bool Size(uint32_t& size) = 0;
    // False when the read failed or returned no byte.
    V2_NODISCARD virtual bool ReadByte(uint8_t& byte) = 0;
};

// A file's bytes already in memory (the simulator's memory loads, the tests).
class MemoryHexSource : public HexFileSource {
public:
    // The bytes are taken over, not copied again: a large file is held once.
    explicit MemoryHexSource(std::string bytes) : next_(0) { bytes_.swap(bytes); }
    V2_NODISCARD bool Size(uint32_t& size) V2_OVERRIDE;
    V2_NODISCARD bool ReadByte(uint8_t& byte) V2_OVERRIDE;

private:
    std::string bytes_;
    size_t next_;
};

// Record kinds as HexRecordKind gives them; 6 is a comment line (';').
enum HexRecord {
    kHexData = 0,
    kHexEndOfFile = 1,
    kHexSegmentAddress = 2,
    kHexStartSegment = 3,
    kHexExtendedLinearAddress = 4,
    kHexStartLinear = 5,
    kHexComment = 6
};

// Where the addresses of the following data records start. An extended segment address record
// (type 2) makes it its value x 16, and a record's offsets then wrap within that 64 KiB segment;
// an extended linear address record (type 4) makes it its value x 65536, and addresses run on
// linearly past 64 KiB. Each replaces the other; at the start of a file it is 0, linear.
struct HexBase {
    HexBase() : address(0), segment(false) {}
    HexBase(uint32_t baseAddress, bool inSegment) : address(baseAddress), segment(inSegment) {}

    uint32_t address;
    bool segment;
};

// A file's bytes as the reader keeps them, bounded by the program memory whatever the file
// holds: one value for each address below the capacity, the later record for an address
// replacing the earlier one; of the bytes at or beyond the capacity, which the program memory
// can never hold, only how many were given and the lowest address among them.
class HexData {
public:
    explicit HexData(uint32_t capacity);

    void Store(uint32_t address, uint8_t value);
    // count bytes at first, first + 1, ... (the run does not wrap past the last address).
    void StoreRun(uint32_t first, const uint8_t* values, uint32_t count);

    // No data byte at all, held or beyond.
    V2_NODISCARD bool Empty() const { return heldCount_ == 0 && beyondCount_ == 0; }
    V2_NODISCARD uint32_t Capacity() const { return static_cast<uint32_t>(values_.size()); }
    V2_NODISCARD bool Has(uint32_t address) const
    {
        return address < values_.size() && (held_[address / 64] >> (address % 64) & 1) != 0;
    }
    V2_NODISCARD uint8_t At(uint32_t address) const { return Has(address) ? values_[address] : 0; }
    // Distinct addresses held below the capacity.
    V2_NODISCARD size_t HeldCount() const { return heldCount_; }
    // Data bytes the file gave at or beyond the capacity (each record's byte counted).
    V2_NODISCARD uint64_t BeyondCount() const { return beyondCount_; }
    V2_NODISCARD uint32_t LowestBeyond() const { return lowestBeyond_; }

    // f(address, value) for every held byte, ascending by address; returns f as it is after
    // the last call, like std::for_each.
    template <typename F> F ForEach(F f) const
    {
        for (size_t w = 0; w < held_.size(); ++w) {
            uint32_t address = static_cast<uint32_t>(w * 64);
            for (uint64_t bits = held_[w]; bits != 0; bits >>= 1, ++address) {
                if ((bits & 1) != 0)
                    f(address, values_[address]);
            }
        }
        return f;
    }
    // The held bytes as a list, ascending by address.
    V2_NODISCARD std::vector<ImageByte> Bytes() const;

    void Swap(HexData& other);

private:
    std::vector<uint8_t> values_;
    std::vector<uint64_t> held_; // one bit per address below the capacity
    size_t heldCount_;
    uint64_t beyondCount_;
    uint32_t lowestBeyond_;
};

// The bytes of the file, each address once (a later record for the same address wins), kept
// below capacity. Empty when the file is unusable: missing, unreadable, malformed, a record
// after the end-of-file record, no end-of-file record at all (a file cut short), or no data.
// The last line is read whether or not a line end follows it.
V2_NODISCARD HexData ReadHexFile(HexFileSource& file, uint32_t capacity);
V2_NODISCARD HexData ReadHexText(const std::string& text, uint32_t capacity);

// A line without its CR/LF. Besides the form of every record, the address records (types 2 and
// 4) must carry exactly their two bytes: with any other count their value is not in the line.
V2_NODISCARD bool ValidateHexLine(const std::string& line);
// 0..5 from the record type, 6 for a comment; for a line that passed ValidateHexLine.
V2_NODISCARD int HexRecordKind(const std::string& line);
// The upper 16 address bits of a type 4 line, already shifted into place.
V2_NODISCARD uint32_t ExtendedLinearAddress(const std::string& line);
// The segment base of a type 2 line: its value x 16.
V2_NODISCARD uint32_t ExtendedSegmentAddress(const std::string& line);
// The bytes of a type 0 line from the given base.
V2_NODISCARD std::vector<ImageByte> DecodeDataRecord(const std::string& line, HexBase base);

} // namespace fw
