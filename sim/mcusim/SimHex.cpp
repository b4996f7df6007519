#include "SimHex.h"

#include <algorithm>

namespace simhex {

namespace {

enum RecordType : unsigned {
    kData = 0x00,
    kEndOfFile = 0x01,
    kSegmentBase = 0x02,
    kSegmentStart = 0x03,
    kLinearBase = 0x04,
    kLinearStart = 0x05,
};

// The byte count each record type must carry; -1 for any.
int RequiredLength(unsigned type)
{
    switch (type) {
    case kData: return -1;
    case kEndOfFile: return 0;
    case kSegmentBase:
    case kLinearBase: return 2;
    case kSegmentStart:
    case kLinearStart: return 4;
    default: return -2; // no such record type
    }
}

int Nibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The record's bytes after the colon: count, address (2), type, data, checksum.
bool DecodeRecord(const std::string& record, std::vector<uint8_t>& bytes, std::string& why)
{
    if (record.empty() || record[0] != ':') {
        why = "a record starts with ':'";
        return false;
    }
    if ((record.size() - 1) % 2 != 0) {
        why = "odd number of hex digits";
        return false;
    }
    bytes.clear();
    for (size_t i = 1; i < record.size(); i += 2) {
        const int high = Nibble(record[i]);
        const int low = Nibble(record[i + 1]);
        if (high < 0 || low < 0) {
            why = "not a hex digit";
            return false;
        }
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    if (bytes.size() < 5) {
        why = "record too short";
        return false;
    }
    if (bytes.size() != 5u + bytes[0]) {
        why = "byte count does not match the record";
        return false;
    }
    unsigned sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    if (sum % 256 != 0) {
        why = "checksum";
        return false;
    }
    return true;
}

} // namespace

HexContent ParseIntelHex(const std::string& text)
{
    HexContent content;
    struct Entry {
        uint32_t address;
        uint8_t value;
    };
    std::vector<Entry> entries; // in file order; sorted stably below, so the last one wins
    uint32_t base = 0;
    bool segmented = false;
    size_t lineNumber = 0;
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string record = text.substr(pos, end - pos);
        // CR LF counts as one line end.
        pos =
            end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n'
                ? end + 2
                : end + 1;
        ++lineNumber;
        if (record.empty())
            continue;
        auto fail = [&](const std::string& why) {
            content.error = "line " + std::to_string(lineNumber) + ": " + why;
            content.bytes.clear();
            return content;
        };
        if (content.endOfFile)
            return fail("record after the end-of-file record");
        std::string why;
        if (!DecodeRecord(record, bytes, why))
            return fail(why);
        const unsigned count = bytes[0];
        const uint32_t offset = static_cast<uint32_t>(bytes[1]) << 8 | bytes[2];
        const unsigned type = bytes[3];
        const int required = RequiredLength(type);
        if (required == -2)
            return fail("unknown record type");
        if (required >= 0 && static_cast<int>(count) != required)
            return fail("wrong byte count for the record type");
        const uint8_t* data = bytes.data() + 4;
        switch (type) {
        case kData:
            for (unsigned i = 0; i < count; ++i) {
                const uint32_t address =
                    segmented ? base + ((offset + i) % 0x10000u) : base + offset + i;
                entries.push_back({address, data[i]});
            }
            break;
        case kEndOfFile: content.endOfFile = true; break;
        case kSegmentBase:
            base = (static_cast<uint32_t>(data[0]) << 8 | data[1]) * 16u;
            segmented = true;
            break;
        case kLinearBase:
            base = (static_cast<uint32_t>(data[0]) << 8 | data[1]) << 16;
            segmented = false;
            break;
        default: break; // start addresses: where execution begins, nothing in memory
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.address < b.address; });
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i + 1 < entries.size() && entries[i + 1].address == entries[i].address)
            continue; // a later record gives this address again
        content.bytes.push_back({entries[i].address, entries[i].value});
    }
    content.ok = true;
    return content;
}

} // namespace simhex
