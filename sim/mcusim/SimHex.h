// The simulator's own reader of Intel HEX files, for loading and checking its program memory.
// It is written from the format's definition alone and shares nothing with the device's reader,
// so that a fault there cannot hide itself in a check made here. It depends on the standard
// library only.
//
// What it takes, record by record (":" LL AAAA TT data CC, two hex digits a byte, either case):
//   - the checksum makes the sum of all bytes of the record 0 modulo 256;
//   - 00 data: LL bytes from the address base + AAAA;
//   - 01 end of file: LL 00; only line ends may follow;
//   - 02 extended segment address: LL 02; base = value x 16, and a record's addresses wrap
//     within the 64 KiB segment (base + ((AAAA + i) mod 64 KiB));
//   - 03 start segment address: LL 04; no effect on memory;
//   - 04 extended linear address: LL 02; base = value x 65536, and addresses run on
//     (base + AAAA + i, modulo 4 GiB);
//   - 05 start linear address: LL 04; no effect on memory.
// Records end at CR, LF or CR LF; blank lines are allowed, the last record needs no line end,
// and anything else (blanks, comments, a record after the end of file) is an error. A later
// record for an address replaces an earlier one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simhex {

struct HexByte {
    uint32_t address;
    uint8_t value;
};

struct HexContent {
    bool ok = false;
    std::string error;          // why not, with the line number
    std::vector<HexByte> bytes; // ascending by address, each address once
    bool endOfFile = false;     // an end-of-file record was present
};

HexContent ParseIntelHex(const std::string& text);

} // namespace simhex
