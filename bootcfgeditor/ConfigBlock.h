// The editor's working copies of the configuration block and the operations both front ends use:
// processor detection, loading with defaults, field lookup, reading and setting field texts,
// saving and erasing a section. The module's HAL is reached only through ConfigHal.
#pragma once

#include "common/Dialect.h"
#include <cstddef>

#include "bootcfgeditor/ConfigTables.h"

#include "common/Types.h"
#include <string>
#include <vector>

namespace bootcfg {

// ---- bit layout ----

// A field's value, bit i taken from bit position start + i of the bytes (least significant bit
// first). Values are 32 bits: a wider field reads as its low 32 bits.
V2_NODISCARD uint32_t ExtractField(const uint8_t* data, unsigned start, unsigned width);
// Stores bit i of value at position start + i; bits outside the field keep their state. A field
// wider than 32 bits gets the value in its low 32 bits and zeros above.
void InsertField(uint8_t* data, unsigned start, unsigned width, uint32_t value);
// The byte reversal of FIELD_SWAP within a field of the given width: 24 bits exchange the first
// and third byte, 16 bits the two bytes, any other width the four bytes of the word.
V2_NODISCARD uint32_t ReverseBytes(uint32_t value, unsigned width);

// ---- texts ----

// "0x"/"0X" and hexadecimal digits up to the first other character (modulo 2^32), else a signed
// decimal number after leading blanks, up to the first non-digit; no digits read as 0. False only
// for a decimal number that no 32-bit field can hold (below -2^31 or above 2^32 - 1).
V2_NODISCARD bool ParseNumber(const char* text, uint32_t* value);
// The dotted-address rules of the sockets library: one to four parts, each decimal, octal with a
// leading 0 or hexadecimal with 0x; the last part fills the remaining bytes. The value holds the
// first written byte in its lowest byte. False for text that is not an address.
V2_NODISCARD bool ParseIpv4(const char* text, uint32_t* value);
std::string FormatIpv4(uint32_t value);

// ---- processors ----

// The processor code from the main ID register: shifted right by 4, and for architecture field 5
// only the low six bits.
V2_NODISCARD uint32_t ProcessorCodeFromMainId(uint32_t mainId);
// The hidden-on bit of a processor code; 0 for a processor the editor does not know.
V2_NODISCARD uint16_t ProcessorBit(uint32_t code);

// ---- the module's HAL ----

class ConfigHal {
public:
    virtual ~ConfigHal() {}
    // The processor's main ID register; 0 when it cannot be read.
    virtual uint32_t ReadMainId() = 0;
    virtual bool ReadEntry(uint16_t id, uint8_t* buffer, uint16_t size) = 0;
    virtual bool WriteEntry(uint16_t id, const uint8_t* buffer, uint16_t size) = 0;
    virtual bool EraseEntry(uint16_t id) = 0;
    virtual bool ReadImageVersion(uint32_t* major, uint32_t* minor) = 0;
    // 32-bit registers of the page at a physical address, by their offsets into the page.
    virtual bool ReadPhysicalWords(uint32_t physicalAddress, const uint32_t* offsets, size_t count,
                                   uint32_t* words) = 0;
};

// ---- the working copies ----

// A field found in a section, with its start by the layout rule.
struct FieldRef {
    FieldRef() : field(NULL), start(0) {}
    FieldRef(const ConfigField* found, unsigned bitStart) : field(found), start(bitStart) {}
    bool Found() const { return field != NULL; }

    const ConfigField* field; // NULL when there is no such field
    unsigned start;           // bit position: byte start / 8, bit start % 8
};

namespace FieldChoice {
enum Value { Offered, All };
}
namespace SetResult {
enum Value { Ok, OutOfRange, InvalidAddress };
}

struct SectionMark {
    const ConfigSection* section;
    bool saved;
};

struct ImageVersion {
    // Assigned rather than listed: some C libraries define major() and minor() as macros.
    ImageVersion()
    {
        major = 0;
        minor = 0;
    }

    uint32_t major;
    uint32_t minor;
};

class ConfigBlock {
public:
    // macPrefix: the module maker's three-byte MAC prefix (a build setting) as one number, the
    // first transmitted byte highest.
    ConfigBlock(ConfigHal& hal, uint32_t macPrefix);

    // Reads the main ID register once and keeps the processor code.
    uint32_t DetectProcessor();
    uint32_t Processor() const { return processor_; }
    V2_NODISCARD bool Offered(uint16_t hiddenOn) const;

    // Every offered row in table order, each loaded from flash or filled with its defaults.
    std::vector<SectionMark> LoadAllSections();
    V2_NODISCARD const ConfigSection* FindSection(const std::string& key) const;
    V2_NODISCARD FieldRef FindField(const ConfigSection& section, const std::string& key,
                                    FieldChoice::Value choice) const;
    // The field list a row uses now (gpio switches to its pull list when it is first loaded).
    const ConfigField* Fields(const ConfigSection& section, uint16_t* count) const;

    std::string ReadFieldText(const ConfigSection& section, const FieldRef& field) const;
    V2_NODISCARD SetResult::Value SetFieldFromText(const ConfigSection& section,
                                                   const FieldRef& field, const std::string& text);
    V2_NODISCARD bool SaveSection(const ConfigSection& section);
    V2_NODISCARD bool EraseSection(const ConfigSection& section);
    ImageVersion ReadImageVersion();

    // The working copy of an entry id and whether it came from flash.
    uint8_t* Data(uint16_t id) { return data_[id]; }
    const uint8_t* Data(uint16_t id) const { return data_[id]; }
    bool Saved(uint16_t id) const { return saved_[id]; }

    void FillDefaults(uint16_t id);

private:
    ConfigHal& hal_;
    uint32_t macPrefix_;
    uint32_t processor_;
    bool gpioPullList_;
    uint8_t data_[kSectionIdCount][kMaxSectionSize];
    bool saved_[kSectionIdCount];

    V2_NO_COPY(ConfigBlock);
};

} // namespace bootcfg
