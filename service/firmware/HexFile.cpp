#include "service/firmware/HexFile.h"

#include <map>

namespace fw {

namespace {

// The longest record: 255 data bytes. Every record line has an odd length (2N + 11), so a line
// kept at one character more still fails validation as the whole line would, and a comment
// stays a comment: a long line needs no more memory than this.
constexpr size_t kLineKept = 2 * 255 + 11 + 1;

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Characters beyond the line read as 0, like any other non-digit: a type 4 record that is too
// short for its address is read within the line.
int DigitAt(const std::string& line, size_t i)
{
    return i < line.size() ? HexDigitValue(line[i]) : 0;
}

uint32_t ByteAt(const std::string& line, size_t i)
{
    return static_cast<uint32_t>(DigitAt(line, i) * 16 + DigitAt(line, i + 1));
}

uint32_t WordAt(const std::string& line, size_t i)
{
    return ByteAt(line, i) << 8 | ByteAt(line, i + 2);
}

struct HexReader {
    std::map<uint32_t, uint8_t> bytes;
    uint32_t extendedAddress = 0;
    bool endOfFile = false;

    [[nodiscard]] bool ProcessLine(const std::string& line)
    {
        if (!ValidateHexLine(line))
            return false;
        const int kind = HexRecordKind(line);
        if (kind == kHexEndOfFile) {
            endOfFile = true;
            return true;
        }
        // Only comments may follow the end-of-file record.
        if (endOfFile && kind != kHexComment)
            return false;
        switch (kind) {
        case kHexData:
            for (const ImageByte& b : DecodeDataRecord(line, extendedAddress))
                bytes[b.address] = b.value;
            return true;
        case kHexExtendedLinearAddress: extendedAddress = ExtendedLinearAddress(line); return true;
        default: return true; // segment address, start addresses, comments
        }
    }
};

} // namespace

bool MemoryHexSource::Size(uint32_t& size)
{
    if (bytes_.size() > UINT32_MAX)
        return false;
    size = static_cast<uint32_t>(bytes_.size());
    return true;
}

bool MemoryHexSource::ReadByte(uint8_t& byte)
{
    if (next_ >= bytes_.size())
        return false;
    byte = static_cast<uint8_t>(bytes_[next_++]);
    return true;
}

std::vector<ImageByte> ReadHexFile(HexFileSource& file)
{
    uint32_t size = 0;
    if (!file.Size(size))
        return {};
    HexReader reader;
    std::string line;
    for (uint32_t i = 0; i < size; ++i) {
        uint8_t byte = 0;
        if (!file.ReadByte(byte))
            return {};
        if (byte == '\r' || byte == '\n') {
            // CR LF pairs and blank lines end nothing.
            if (line.empty())
                continue;
            if (!reader.ProcessLine(line))
                return {};
            line.clear();
        } else if (line.size() < kLineKept) {
            line += static_cast<char>(byte);
        }
    }
    // A last line without its line end is never processed.
    std::vector<ImageByte> result;
    result.reserve(reader.bytes.size());
    for (const auto& [address, value] : reader.bytes)
        result.push_back({address, value});
    return result;
}

std::vector<ImageByte> ReadHexText(const std::string& text)
{
    MemoryHexSource source(text);
    return ReadHexFile(source);
}

bool ValidateHexLine(const std::string& line)
{
    // The minimum holds for comment lines too.
    if (line.size() < 11)
        return false;
    if (line[0] == ';')
        return true;
    if (line[0] != ':')
        return false;
    for (size_t i = 1; i < line.size(); ++i) {
        if (!IsHexDigit(line[i]))
            return false;
    }
    const uint32_t count = ByteAt(line, 1);
    if (line.size() != 2 * count + 11)
        return false;
    if (DigitAt(line, 7) != 0 || DigitAt(line, 8) > 5)
        return false;
    uint32_t sum = 0;
    for (size_t i = 1; i + 2 < line.size(); i += 2)
        sum += ByteAt(line, i);
    return ((0x100 - (sum & 0xFF)) & 0xFF) == ByteAt(line, line.size() - 2);
}

int HexRecordKind(const std::string& line)
{
    if (!line.empty() && line[0] == ';')
        return kHexComment;
    return DigitAt(line, 8);
}

uint32_t ExtendedLinearAddress(const std::string& line)
{
    return WordAt(line, 9) << 16;
}

std::vector<ImageByte> DecodeDataRecord(const std::string& line, uint32_t extendedAddress)
{
    const uint32_t address = extendedAddress | WordAt(line, 3);
    const uint32_t count = ByteAt(line, 1);
    std::vector<ImageByte> bytes;
    bytes.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        bytes.push_back({address + i, static_cast<uint8_t>(ByteAt(line, 9 + 2 * i))});
    return bytes;
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

} // namespace fw
