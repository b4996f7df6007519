// The microcontroller's program memory as the service models it: rows of image bytes, four per
// 24-bit program word (low, middle, high, then a pad byte that is 0 in every erased or programmed
// word). The image byte address is twice the microcontroller's own program address.
#pragma once

#include "common/Dialect.h"

#include "service/firmware/HexFile.h"

#include "common/Types.h"
#include <map>
#include <string>
#include <vector>

namespace fw {

// The program memory's geometry.
const uint32_t kWordSize = 4;    // image bytes per program word
const uint32_t kRowSize = 256;   // image bytes per row: the unit of writing and reading back
const uint32_t kPageSize = 2048; // image bytes per page (8 rows): the unit of erasing
const uint32_t kRowCount = 344;  // 88,064 image bytes, 43 pages
const uint32_t kImageSize = kRowCount * kRowSize;

// Ranges of a firmware file that are never programmed: the bootloader's first three pages, the
// last two pages and the first row of page 37, which the device keeps for itself.
const uint32_t kProtectedLowEnd = 3 * kPageSize;                 // 0x1800
const uint32_t kProtectedHighStart = kImageSize - 2 * kPageSize; // 0x14800
const uint32_t kProtectedRowStart = kImageSize - 6 * kPageSize;  // 0x12800
const uint32_t kProtectedRowEnd = kProtectedRowStart + kRowSize; // 0x12900

struct ImageRow {
    ImageRow() : address(0), modified(false) {}

    uint32_t address;          // image byte address of the first byte; a multiple of kRowSize
    std::vector<uint8_t> data; // kRowSize bytes
    bool modified;             // a byte was stored through SetImageByte
};

// Rows by address, ascending, each held in its map node: a row is made in place and never
// copied.
typedef std::map<uint32_t, ImageRow> FirmwareImage;

// True for an image byte address that a firmware file may not program.
V2_NODISCARD bool IsProtectedAddress(uint32_t address);

// Releases the image's rows and fills it with kRowCount blank rows (FF FF FF 00 per word).
void BuildBlankImage(FirmwareImage& image);
// Stores into the row that holds the address; false when the image has no such row.
V2_NODISCARD bool SetImageByte(FirmwareImage& image, uint32_t address, uint8_t value);
// The row's byte at that image byte address; 0 outside the row.
V2_NODISCARD uint8_t GetRowByte(const ImageRow& row, uint32_t address);
// Compares every byte of a's data, pad bytes included, with b's byte at the same offset.
V2_NODISCARD bool RowsEqual(const ImageRow& a, const ImageRow& b);
// Stores a file's bytes into a freshly blanked image, skipping the protected ranges. False when
// a byte lies beyond the program memory (the file is not for this device) or has no row to go
// to.
V2_NODISCARD bool LoadUpdateImage(FirmwareImage& image, const HexData& data);
V2_NODISCARD bool LoadUpdateImage(FirmwareImage& image, const std::vector<ImageByte>& bytes);
// The diagnostic dump: per row its decimal address line, then 8 lines of 8 program words, each
// six hex digits (low, middle, high byte), CR LF line ends.
V2_NODISCARD std::string DumpImageText(const FirmwareImage& image);

} // namespace fw
