#include "bootcfgeditor/ConfigBlock.h"
#include <cstddef>

#include "common/Format.h"
#include "common/HexDigit.h"

#include <cstring>

namespace bootcfg {

// ---- bit layout ----

uint32_t ExtractField(const uint8_t* data, unsigned start, unsigned width)
{
    const unsigned bits = width < 32 ? width : 32;
    unsigned byte = start / 8;
    unsigned shift = start % 8;
    uint32_t current = data[byte] >> shift;
    uint32_t value = 0;
    for (unsigned i = 0; i < bits; ++i) {
        value |= (current & 1u) << i;
        current >>= 1;
        if ((shift + i + 1) % 8 == 0 && i + 1 < bits)
            current = data[++byte];
    }
    return value;
}

void InsertField(uint8_t* data, unsigned start, unsigned width, uint32_t value)
{
    for (unsigned i = 0; i < width; ++i) {
        const unsigned position = start + i;
        const uint8_t mask = static_cast<uint8_t>(1u << (position % 8));
        const bool set = i < 32 && ((value >> i) & 1u) != 0;
        if (set)
            data[position / 8] |= mask;
        else
            data[position / 8] &= static_cast<uint8_t>(~mask);
    }
}

uint32_t ReverseBytes(uint32_t value, unsigned width)
{
    switch (width) {
    case 24: return (value & 0xFF00FF00u) | ((value & 0xFFu) << 16) | ((value >> 16) & 0xFFu);
    case 16: return (value & 0xFFFF0000u) | ((value & 0xFFu) << 8) | ((value >> 8) & 0xFFu);
    default:
        return (value << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) | (value >> 24);
    }
}

// ---- texts ----

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool ParseNumber(const char* text, uint32_t* value)
{
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        uint32_t result = 0;
        for (const char* p = text + 2; HexDigitValue(*p) >= 0; ++p)
            result = (result << 4) | static_cast<uint32_t>(HexDigitValue(*p));
        *value = result;
        return true;
    }
    const char* p = text;
    while (IsBlank(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // A magnitude beyond 32 bits would otherwise wrap into a value that passes the range check.
    const uint64_t limit = negative ? 0x80000000u : 0xFFFFFFFFu;
    uint64_t magnitude = 0;
    for (; IsDigit(*p); ++p) {
        magnitude = magnitude * 10 + static_cast<uint64_t>(*p - '0');
        if (magnitude > limit)
            return false;
    }
    *value = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(magnitude))
                      : static_cast<uint32_t>(magnitude);
    return true;
}

bool ParseIpv4(const char* text, uint32_t* value)
{
    uint32_t parts[4] = {0, 0, 0, 0};
    int count = 0;
    const char* p = text;
    for (;;) {
        if (!IsDigit(*p))
            return false;
        uint32_t base = 10;
        bool digits = true;
        if (*p == '0') {
            ++p;
            base = 8;
            if (*p == 'x' || *p == 'X') {
                ++p;
                base = 16;
                digits = false;
            }
        }
        uint64_t part = 0;
        for (;; ++p) {
            const int digit = HexDigitValue(*p);
            if (digit < 0 || (base != 16 && digit > 9) || (base == 8 && digit > 7)) {
                if (base == 8 && IsDigit(*p))
                    return false; // 8 and 9 are no octal digits
                break;
            }
            part = part * base + static_cast<uint64_t>(digit);
            digits = true;
            if (part > 0xFFFFFFFFu)
                return false;
        }
        if (!digits)
            return false;
        parts[count++] = static_cast<uint32_t>(part);
        if (*p != '.')
            break;
        if (count == 4)
            return false;
        ++p;
    }
    if (*p != '\0' && !IsBlank(*p))
        return false;

    // The last part fills the bytes the earlier parts leave.
    static const uint32_t kLastPartLimit[5] = {0, 0xFFFFFFFFu, 0xFFFFFFu, 0xFFFFu, 0xFFu};
    for (int i = 0; i + 1 < count; ++i) {
        if (parts[i] > 0xFF)
            return false;
    }
    if (parts[count - 1] > kLastPartLimit[count])
        return false;
    uint32_t address = parts[count - 1];
    for (int i = 0; i + 1 < count; ++i)
        address |= parts[i] << (24 - 8 * i);
    // The first written number goes to the byte with the lowest address.
    *value = ReverseBytes(address, 32);
    return true;
}

std::string FormatIpv4(uint32_t value)
{
    char text[16];
    FormatText(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned>(value & 0xFFu),
               static_cast<unsigned>((value >> 8) & 0xFFu),
               static_cast<unsigned>((value >> 16) & 0xFFu), static_cast<unsigned>(value >> 24));
    return text;
}

// ---- processors ----

uint32_t ProcessorCodeFromMainId(uint32_t mainId)
{
    uint32_t code = mainId >> 4;
    if (((code >> 12) & 0xFu) == 5)
        code &= 0x3Fu;
    return code;
}

uint16_t ProcessorBit(uint32_t code)
{
    switch (code) {
    case PROC_P2: return HIDE_P2;
    case PROC_P8: return HIDE_P8;
    case PROC_P9: return HIDE_P9;
    case PROC_P17: return HIDE_P17;
    case PROC_A9R1: return HIDE_A9R1;
    case PROC_A9R2: return HIDE_A9R2;
    default: return 0;
    }
}

// ---- the working copies ----

namespace {

bool SameKey(const char* a, const std::string& b)
{
    size_t i = 0;
    for (; a[i] != '\0' && i < b.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return a[i] == '\0' && i == b.size();
}

bool IsA9(uint32_t processor)
{
    return processor == PROC_A9R1 || processor == PROC_A9R2;
}
bool IsOlderCore(uint32_t processor)
{
    return processor == PROC_P2 || processor == PROC_P8 || processor == PROC_P9 ||
           processor == PROC_P17;
}

// Little-endian words, as the layout rule packs them.
void Put8(uint8_t* d, unsigned at, uint32_t v)
{
    d[at] = static_cast<uint8_t>(v);
}
void Put16(uint8_t* d, unsigned at, uint32_t v)
{
    InsertField(d, at * 8, 16, v);
}
void Put32(uint8_t* d, unsigned at, uint32_t v)
{
    InsertField(d, at * 8, 32, v);
}
uint32_t Get16(const uint8_t* d, unsigned at)
{
    return ExtractField(d, at * 8, 16);
}
uint32_t Get32(const uint8_t* d, unsigned at)
{
    return ExtractField(d, at * 8, 32);
}

// Positions of the pull settings in the gpio pull list: two bits each from byte 32, then the
// second bank from byte 64.
void SetPull(uint8_t* d, unsigned index, uint32_t v)
{
    InsertField(d, 256 + 2 * index, 2, v);
}
void SetSecondBankPull(uint8_t* d, unsigned index, uint32_t v)
{
    InsertField(d, 512 + 2 * index, 2, v);
}

// The board revision whose gpio defaults drive one more pin low.
const uint32_t kProdIdExtraPull = 109;

// The memory controller's buffer-strength registers, copied into mbs on P17.
const uint32_t kMemoryControllerBase = 0x48000000;
const uint32_t kBufferStrengthOffsets[4] = {0x4C, 0x50, 0x5C, 0x60};

} // namespace

ConfigBlock::ConfigBlock(ConfigHal& hal, uint32_t macPrefix)
    : hal_(hal), macPrefix_(macPrefix), processor_(0), gpioPullList_(false)
{
    std::memset(data_, 0, sizeof data_);
    std::memset(saved_, 0, sizeof saved_);
}

uint32_t ConfigBlock::DetectProcessor()
{
    processor_ = ProcessorCodeFromMainId(hal_.ReadMainId());
    return processor_;
}

bool ConfigBlock::Offered(uint16_t hiddenOn) const
{
    const uint16_t bit = ProcessorBit(processor_);
    return bit != 0 && (hiddenOn & bit) == 0;
}

std::vector<SectionMark> ConfigBlock::LoadAllSections()
{
    std::vector<SectionMark> marks;
    for (size_t row = 0; row < kSectionCount; ++row) {
        const ConfigSection& section = kConfigSections[row];
        if (!Offered(section.hiddenOn))
            continue;
        if (std::strcmp(section.key, "gpio") == 0 && processor_ != PROC_P17)
            gpioPullList_ = true;
        saved_[section.id] = hal_.ReadEntry(section.id, data_[section.id], section.size);
        if (!saved_[section.id])
            FillDefaults(section.id);
        const SectionMark mark = {&section, saved_[section.id]};
        marks.push_back(mark);
    }
    return marks;
}

const ConfigSection* ConfigBlock::FindSection(const std::string& key) const
{
    for (size_t row = 0; row < kSectionCount; ++row) {
        const ConfigSection& section = kConfigSections[row];
        if (Offered(section.hiddenOn) && SameKey(section.key, key))
            return &section;
    }
    return NULL;
}

const ConfigField* ConfigBlock::Fields(const ConfigSection& section, uint16_t* count) const
{
    if (gpioPullList_ && std::strcmp(section.key, "gpio") == 0) {
        *count = kGpioPullFieldCount;
        return kGpioPullFields;
    }
    *count = section.fieldCount;
    return section.fields;
}

FieldRef ConfigBlock::FindField(const ConfigSection& section, const std::string& key,
                                FieldChoice::Value choice) const
{
    uint16_t count = 0;
    const ConfigField* fields = Fields(section, &count);
    unsigned start = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const ConfigField& field = fields[i];
        const bool offered = choice == FieldChoice::All || Offered(field.flags & FIELD_HIDDEN_MASK);
        if (offered && SameKey(field.key, key))
            return FieldRef(&field, start);
        start += field.width;
    }
    return FieldRef();
}

std::string ConfigBlock::ReadFieldText(const ConfigSection& section, const FieldRef& ref) const
{
    const uint8_t* data = data_[section.id];
    const ConfigField& field = *ref.field;
    const uint16_t type = field.flags & FIELD_TYPE_MASK;
    if (type == FIELD_TEXT) {
        // A stored entry need not hold a terminator: the text ends with the buffer at the latest.
        const void* end = std::memchr(data, 0, section.size);
        const size_t length =
            end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - data) : section.size;
        return std::string(reinterpret_cast<const char*>(data), length);
    }
    uint32_t value = ExtractField(data, ref.start, field.width);
    if (field.flags & FIELD_SWAP)
        value = ReverseBytes(value, field.width);
    char text[16];
    switch (type) {
    case FIELD_HEX: FormatText(text, sizeof text, "0x%X", static_cast<unsigned>(value)); break;
    case FIELD_IPV4: return FormatIpv4(value);
    default:
        FormatText(text, sizeof text, "%d", static_cast<int>(static_cast<int32_t>(value)));
        break;
    }
    return text;
}

SetResult::Value ConfigBlock::SetFieldFromText(const ConfigSection& section, const FieldRef& ref,
                                               const std::string& text)
{
    uint8_t* data = data_[section.id];
    const ConfigField& field = *ref.field;
    const uint16_t type = field.flags & FIELD_TYPE_MASK;
    uint32_t value = 0;
    if (type == FIELD_TEXT) {
        // The text and its terminator must fit: a cut text would reach the boot loader changed.
        const size_t length = std::strlen(text.c_str());
        if (length + 1 > section.size)
            return SetResult::OutOfRange;
        std::memcpy(data, text.c_str(), length);
        std::memset(data + length, 0, section.size - length);
        return SetResult::Ok;
    }
    if (type == FIELD_IPV4) {
        if (!ParseIpv4(text.c_str(), &value) || value == 0xFFFFFFFFu)
            return SetResult::InvalidAddress;
    } else {
        if (!ParseNumber(text.c_str(), &value))
            return SetResult::OutOfRange;
        if (field.width < 32 && value > (1u << field.width) - 1)
            return SetResult::OutOfRange;
    }
    if (field.flags & FIELD_SWAP)
        value = ReverseBytes(value, field.width);
    InsertField(data, ref.start, field.width, value);
    return SetResult::Ok;
}

bool ConfigBlock::SaveSection(const ConfigSection& section)
{
    return hal_.WriteEntry(section.id, data_[section.id], section.size);
}

bool ConfigBlock::EraseSection(const ConfigSection& section)
{
    return hal_.EraseEntry(section.id);
}

ImageVersion ConfigBlock::ReadImageVersion()
{
    ImageVersion version;
    if (!hal_.ReadImageVersion(&version.major, &version.minor))
        version = ImageVersion();
    return version;
}

namespace {

// What the defaults of a section depend on.
struct DefaultsInput {
    uint8_t* d; // the section's working copy
    uint32_t processor;
    uint32_t macPrefix;
    const uint8_t* hw; // the hw section as loaded so far: on the first load not read yet
    ConfigHal& hal;
};

void MacDefaults(const DefaultsInput& in)
{
    uint8_t* d = in.d;
    Put8(d, 0, in.macPrefix >> 16);
    Put8(d, 1, in.macPrefix >> 8);
    Put8(d, 2, in.macPrefix);
    Put8(d, 4, 0);
    Put8(d, 5, 0);
    Put8(d, 6, 0);
}

void MultDefaults(const DefaultsInput& in)
{
    uint8_t* d = in.d;
    const uint32_t p = in.processor;
    if (p == PROC_P2)
        Put32(d, 0, 0x0CDE025F);
    else if (p == PROC_P8)
        Put32(d, 0, 0x0CA90248);
    else if (p == PROC_P9)
        Put32(d, 0, 0x0CDF0258);
    else if (p == PROC_P17)
        Put32(d, 0, (Get32(d, 0) & 0x1FFF0000u) | 0x1E70u);
}

void IpDefaults(const DefaultsInput& in)
{
    uint8_t* d = in.d;
    const uint8_t a9Address[4] = {192, 168, 0, 91};
    const uint8_t otherAddress[4] = {192, 168, 1, 111};
    std::memcpy(d, IsA9(in.processor) ? a9Address : otherAddress, 4);
    const uint8_t subnet[4] = {255, 255, 255, 0};
    std::memcpy(d + 4, subnet, 4);
    Put32(d, 8, 1);
}

void BootDefaults(const DefaultsInput& in)
{
    uint8_t* d = in.d;
    std::memset(d, 0, 12);
    Put8(d, 2, 0x40); // imgcrcenable
    Put8(d, 4, 0x20); // breakchar1: the space bar
}

void SerDefaults(const DefaultsInput& in)
{
    uint8_t* d = in.d;
    const uint32_t p = in.processor;
    if (IsOlderCore(p)) {
        Put32(d, 0, 0x40100000);
        Put32(d, 4, 9600);
    } else if (IsA9(p)) {
        Put32(d, 0, 1);
        Put32(d, 4, 115200);
    } else {
        Put32(d, 0, 0xFFFFFFFFu);
        Put32(d, 4, 0xFFFFFFFFu);
    }
    Put32(d, 8, 0);
}

void LocDefaults(const DefaultsInput& in)
{
    uint8_t* d = in.d;
    Put32(d, 0, 0x80000);
    Put32(d, 4, 0x1400000);
    Put32(d, 8, 0x40000);
    Put32(d, 12, 0);
}

void GpioDefaults(const DefaultsInput& in)
{
    uint8_t* d = in.d;
    const uint32_t p = in.processor;
    std::memset(d, 0, 72);
    if (p == PROC_P17) {
        const uint32_t words[][2] = {
            {0, 0xC0008000}, {4, 0x20000},  {8, 0x8001C000},  {12, 0x4},
            {16, 0x8000},    {20, 0x20000}, {24, 0x1C000},    {32, 0x80000002},
            {36, 0x10},      {44, 0x8},     {48, 0xA0000000}, {52, 0x202},
        };
        for (size_t i = 0; i < V2_COUNT_OF(words); ++i)
            Put32(d, words[i][0], words[i][1]);
    } else if (p == PROC_P2) {
        SetPull(d, 2, 2);
        SetPull(d, 34, 1);
        SetSecondBankPull(d, 1, 2);
    } else {
        SetPull(d, 0, 2);
        SetPull(d, 84, 2);
        if (p == PROC_P9)
            SetPull(d, 24, 1);
    }
    if (Get16(in.hw, 6) == kProdIdExtraPull)
        d[36] = static_cast<uint8_t>((d[36] & ~3u) | 2u);
}

void HwDefaults(const DefaultsInput& in)
{
    uint8_t* d = in.d;
    Put16(d, 0, 1);
    Put16(d, 2, 0);
    Put16(d, 4, 0);
}

void DbgDefaults(const DefaultsInput& in)
{
    Put32(in.d, 0, 6);
}

void MbsDefaults(const DefaultsInput& in)
{
    if (in.processor != PROC_P17)
        return;
    uint32_t words[4] = {0, 0, 0, 0};
    if (in.hal.ReadPhysicalWords(kMemoryControllerBase, kBufferStrengthOffsets, 4, words)) {
        for (unsigned i = 0; i < 4; ++i)
            Put32(in.d, 4 * i, words[i]);
    }
}

void SsDefaults(const DefaultsInput& in)
{
    uint8_t* d = in.d;
    const uint32_t p = in.processor;
    Put32(d, 0, 0);
    Put32(d, 4, 0);
    Put32(d, 8, 3);
    Put16(d, 12, 640);
    Put16(d, 14, 480);
    Put8(d, 16, 8);
    Put8(d, 17, 18);
    Put8(d, 18, 0x11);
    Put8(d, 19, 0x58);
    Put32(d, 20, 25000000);
    Put8(d, 24, 64);
    Put8(d, 25, 2);
    Put16(d, 26, 48);
    Put16(d, 28, 48);
    Put16(d, 30, 37);
    Put16(d, 32, 17);
    Put16(d, 34, 256);
    int displayGpio = -1;
    switch (p) {
    case PROC_P17: displayGpio = 81; break;
    case PROC_P2: displayGpio = 49; break;
    case PROC_P8:
    case PROC_P9: displayGpio = 39; break;
    case PROC_A9R1: displayGpio = 156; break;
    case PROC_A9R2: displayGpio = 170; break;
    default: break;
    }
    if (displayGpio >= 0) {
        Put8(d, 36, static_cast<uint32_t>(displayGpio));
        Put8(d, 37, static_cast<uint32_t>(displayGpio));
    }
    if (IsA9(p)) {
        Put32(d, 20, 25175000);
        Put8(d, 24, 96);
        Put16(d, 28, 16);
        Put16(d, 30, 33);
        Put16(d, 32, 10);
        d[19] = static_cast<uint8_t>(d[19] & ~0x08u); // vsp
    }
    Put16(d, 38, 0);
    Put32(d, 40, 0x0000FC07);
    Put32(d, 44, 0);
    Put8(d, 48, 0);
}

void PexDefaults(const DefaultsInput& in)
{
    uint8_t* d = in.d;
    const uint32_t p = in.processor;
    const uint32_t l2 = (p == PROC_P2 || IsA9(p)) ? 1u : 0u;
    const uint32_t mp = IsA9(p) ? 2u : 0u;
    Put32(d, 0, (Get32(d, 0) & 4u) | l2 | mp);
    Put16(d, 4, 0);
    Put16(d, 6, 64);
    Put32(d, 8, 0);
}

void PtDefaults(const DefaultsInput& in)
{
    std::memset(in.d, 0, 4);
}

void KargDefaults(const DefaultsInput& in)
{
    std::memset(in.d, 0, 256);
}

void SdDefaults(const DefaultsInput& in)
{
    uint8_t* d = in.d;
    const uint32_t p = in.processor;
    const uint8_t p17[7] = {32, 112, 92, 109, 110, 111, 0};
    const uint8_t p2[7] = {22, 23, 18, 19, 20, 21, 28};
    const uint8_t p8p9[7] = {7, 14, 3, 4, 5, 6, 13};
    if (p == PROC_P17)
        std::memcpy(d, p17, 7);
    else if (p == PROC_P2)
        std::memcpy(d, p2, 7);
    else if (p == PROC_P8 || p == PROC_P9)
        std::memcpy(d, p8p9, 7);
    Put8(d, 7, 0x0E);
}

struct SectionDefaults {
    uint16_t id; // as in the section table
    void (*fill)(const DefaultsInput& in);
};

// The contents the boot loader assumes for a section that is not in flash, by entry id. Only
// the bytes named are written; the others keep what the working copy held. msc has none.
const SectionDefaults kSectionDefaults[] = {
    {kIdMac, MacDefaults},   {kIdMult, MultDefaults}, {kIdIp, IpDefaults},
    {kIdBoot, BootDefaults}, {kIdSer, SerDefaults},   {kIdLoc, LocDefaults},
    {kIdGpio, GpioDefaults}, {kIdHw, HwDefaults},     {kIdDbg, DbgDefaults},
    {kIdMbs, MbsDefaults},   {kIdSs, SsDefaults},     {kIdPex, PexDefaults},
    {kIdPt, PtDefaults},     {kIdKarg, KargDefaults}, {kIdSd, SdDefaults},
};

} // namespace

void ConfigBlock::FillDefaults(uint16_t id)
{
    for (size_t i = 0; i < V2_COUNT_OF(kSectionDefaults); ++i) {
        const SectionDefaults& row = kSectionDefaults[i];
        if (row.id == id) {
            const DefaultsInput in = {data_[id], processor_, macPrefix_, data_[kIdHw], hal_};
            row.fill(in);
            return;
        }
    }
}

} // namespace bootcfg
