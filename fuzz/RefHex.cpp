#include "fuzz/RefHex.h"

#include <vector>

namespace fuzz {

namespace {

// The longest record: 255 data bytes.
constexpr size_t kLongestRecord = 1 + 2 * (1 + 2 + 1 + 255 + 1);

int Nibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The record's bytes after the colon: count, address (2), type, data, checksum. False when a
// character is not a hex digit or the characters do not pair up.
bool RecordBytes(const std::string& line, std::vector<uint8_t>& out)
{
    if ((line.size() - 1) % 2 != 0)
        return false;
    for (size_t i = 1; i < line.size(); i += 2) {
        const int high = Nibble(line[i]);
        const int low = Nibble(line[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return true;
}

struct State {
    std::map<uint32_t, uint8_t>& bytes;
    // Base of the data records: the segment value times 16 (type 02) or the upper linear
    // address (type 04), whichever came last.
    uint32_t base = 0;
    bool segmented = false;
    bool ended = false;
    bool undecided = false;
};

// False when the line makes the file unusable.
bool Record(State& s, const std::string& line)
{
    if (line.size() > kLongestRecord)
        return line[0] == ';';
    if (line.size() < 11)
        return false;
    if (line[0] == ';')
        return true;
    if (line[0] != ':')
        return false;
    std::vector<uint8_t> r;
    if (!RecordBytes(line, r))
        return false;
    const size_t count = r[0];
    if (r.size() != count + 5)
        return false;
    unsigned sum = 0;
    for (uint8_t b : r)
        sum += b;
    if (sum % 256 != 0)
        return false;
    const uint8_t type = r[3];
    if (type > 5)
        return false;
    if (s.ended) {
        // A second end-of-file record adds nothing; whether it spoils the file is left open.
        if (type == 1) {
            s.undecided = true;
            return true;
        }
        return false;
    }
    const uint32_t offset = static_cast<uint32_t>(r[1]) << 8 | r[2];
    const uint8_t* data = r.data() + 4;
    switch (type) {
    case 0:
        // Within a segment the offset wraps at 64 KiB; whether a record may run over the end
        // of its segment is not settled for the device.
        if (s.segmented && offset + count > 0x10000)
            s.undecided = true;
        for (size_t i = 0; i < count; ++i)
            s.bytes[s.base + offset + static_cast<uint32_t>(i)] = data[i];
        return true;
    case 1: s.ended = true; return true;
    case 2:
        if (count != 2) {
            s.undecided = true;
            return true;
        }
        s.base = (static_cast<uint32_t>(data[0]) << 8 | data[1]) * 16u;
        s.segmented = true;
        return true;
    case 4:
        // The upper 16 bits of the address; any other length leaves the address unknown.
        if (count != 2)
            return false;
        s.base = (static_cast<uint32_t>(data[0]) << 8 | data[1]) << 16;
        s.segmented = false;
        return true;
    default: return true; // start addresses: nothing to store
    }
}

} // namespace

RefHexResult ReadRefHex(const std::string& text, std::map<uint32_t, uint8_t>& bytes)
{
    bytes.clear();
    State s{bytes};
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        if (i > start && !Record(s, text.substr(start, i - start)))
            return s.undecided ? RefHexResult::Undecided : RefHexResult::Unusable;
        start = i + 1;
    }
    // The last line is read without its line end.
    if (start < text.size() && !Record(s, text.substr(start)))
        return s.undecided ? RefHexResult::Undecided : RefHexResult::Unusable;
    if (s.undecided)
        return RefHexResult::Undecided;
    // A file without its end-of-file record was cut short.
    if (!s.ended || bytes.empty())
        return RefHexResult::Unusable;
    return RefHexResult::Usable;
}

} // namespace fuzz
