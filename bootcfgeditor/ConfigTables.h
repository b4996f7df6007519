// The module's configuration block as the editor sees it: eighteen section rows, each a list of
// bit fields packed from bit 0 of byte 0 upwards. No platform header: the tables, the layout and
// the batch language are compiled natively for the unit tests too.
#pragma once

#include <cstddef>
#include "common/Types.h"

namespace bootcfg {

// Field flags: bits 0-2 the display type, bit 3 byte reversal, bits 6-11 the processors on which
// the field is not offered (the same bits as a section's hidden-on mask).
const uint16_t FIELD_DEC = 0;
const uint16_t FIELD_HEX = 1;
const uint16_t FIELD_IPV4 = 2;
const uint16_t FIELD_TEXT = 3;
const uint16_t FIELD_TYPE_MASK = 0x0007;
// The bytes in the buffer are big-endian; the value is shown and entered as a plain number.
const uint16_t FIELD_SWAP = 0x0008;
const uint16_t FIELD_HIDDEN_MASK = 0x0FC0;

// Hidden-on bits, one per processor the editor knows.
const uint16_t HIDE_P2 = 0x0040;
const uint16_t HIDE_P17 = 0x0080;
const uint16_t HIDE_P9 = 0x0100;
const uint16_t HIDE_P8 = 0x0200;
const uint16_t HIDE_A9R1 = 0x0400;
const uint16_t HIDE_A9R2 = 0x0800;

// Processor codes: the low six bits of the main ID register's part number for the older cores
// (architecture field 5), the main ID register without its revision digit for the Cortex-A9.
const uint32_t PROC_P2 = 2;
const uint32_t PROC_P8 = 8;
const uint32_t PROC_P9 = 9;
const uint32_t PROC_P17 = 17;
const uint32_t PROC_A9R1 = 0x411FC09;
const uint32_t PROC_A9R2 = 0x412FC09;

struct ConfigField {
    const char* key; // matched ignoring case; a key beginning with "res" is a reserved field
    const char* description;
    uint16_t width; // bits; 0 for a text field, which is the whole section buffer
    uint16_t flags;
};

// The HAL entry ids of the sections: the key of the section table's rows and of their
// defaults.
enum SectionId {
    kIdMac = 0,
    kIdMult = 1,
    kIdIp = 2,
    kIdBoot = 3,
    kIdSer = 4,
    kIdLoc = 5,
    kIdGpio = 6,
    kIdMsc = 7,
    kIdHw = 8,
    kIdDbg = 9,
    kIdMbs = 10,
    kIdSs = 11,
    kIdPt = 12,
    kIdPex = 13,
    kIdKarg = 14,
    kIdSd = 15
};

// One row of the section table. The working copy of a section is kept per id by ConfigBlock:
// rows 4/5 and 6/7 describe one id each for two processor groups and share its buffer.
struct ConfigSection {
    const char* key; // matched ignoring case
    const char* description;
    const ConfigField* fields; // in layout order
    uint16_t fieldCount;
    uint16_t size; // bytes read, written and stored
    uint16_t id;   // entry id of the HAL
    uint16_t hiddenOn;
};

const size_t kSectionCount = 18;
extern const ConfigSection kConfigSections[kSectionCount];

// The field list that replaces the gpio row's own on every processor except P17.
extern const ConfigField kGpioPullFields[];
extern const uint16_t kGpioPullFieldCount;

// Entry ids run from 0 to 15; the largest section (karg) holds 256 bytes.
const uint16_t kSectionIdCount = 16;
const uint16_t kMaxSectionSize = 256;

} // namespace bootcfg
