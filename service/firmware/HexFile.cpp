#include "service/firmware/HexFile.h"

#include "common/HexDigit.h"

#include <algorithm>

namespace fw {

namespace {

// The longest record: 255 data bytes. Every record line has an odd length (2N + 11), so a line
// kept at one character more still fails validation as the whole line would, and a comment
// stays a comment: a long line needs no more memory than this.
const size_t kLineKept = 2 * 255 + 11 + 1;

bool IsHexDigit(char c)
{
    return HexDigitValue(c) >= 0;
}

// No character beyond the line is ever read: one there reads as 0, like any other non-digit.
int DigitAt(const std::string& line, size_t i)
{
    const int value = i < line.size() ? HexDigitValue(line[i]) : -1;
    return value >= 0 ? value : 0;
}

uint32_t ByteAt(const std::string& line, size_t i)
{
    return static_cast<uint32_t>(DigitAt(line, i) * 16 + DigitAt(line, i + 1));
}

uint32_t WordAt(const std::string& line, size_t i)
{
    return ByteAt(line, i) << 8 | ByteAt(line, i + 2);
}

// The bytes of a type 0 line from the base, to f(address, value). Within a segment the offset
// wraps at 64 KiB; a linear address runs on.
template <typename F> void ForEachDataByte(const std::string& line, HexBase base, F f)
{
    const uint32_t offset = WordAt(line, 3);
    const uint32_t count = ByteAt(line, 1);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t address =
            base.segment ? base.address + ((offset + i) & 0xFFFF) : base.address + offset + i;
        f(address, static_cast<uint8_t>(ByteAt(line, 9 + 2 * i)));
    }
}

// Each byte into the reader's data.
class StoreByte {
public:
    explicit StoreByte(HexData& data) : data_(&data) {}
    void operator()(uint32_t address, uint8_t value) const { data_->Store(address, value); }

private:
    HexData* data_;
};

// Each byte onto the end of a list.
class AppendByte {
public:
    explicit AppendByte(std::vector<ImageByte>& bytes) : bytes_(&bytes) {}
    void operator()(uint32_t address, uint8_t value) const
    {
        const ImageByte byte = {address, value};
        bytes_->push_back(byte);
    }

private:
    std::vector<ImageByte>* bytes_;
};

class HexReader {
public:
    explicit HexReader(HexData& data) : data_(data), endOfFile_(false) {}

    // True once the end-of-file record has been read: a file without it was cut short (a copy
    // or a download that stopped), and what it holds is only the first part of an image.
    V2_NODISCARD bool Ended() const { return endOfFile_; }

    V2_NODISCARD bool ProcessLine(const std::string& line)
    {
        if (!ValidateHexLine(line))
            return false;
        const int kind = HexRecordKind(line);
        if (kind == kHexEndOfFile) {
            endOfFile_ = true;
            return true;
        }
        // Only comments may follow the end-of-file record.
        if (endOfFile_ && kind != kHexComment)
            return false;
        switch (kind) {
        case kHexData: ForEachDataByte(line, base_, StoreByte(data_)); return true;
        case kHexSegmentAddress: base_ = HexBase(ExtendedSegmentAddress(line), true); return true;
        case kHexExtendedLinearAddress:
            base_ = HexBase(ExtendedLinearAddress(line), false);
            return true;
        default: return true; // start addresses, comments
        }
    }

private:
    HexData& data_;
    HexBase base_;
    bool endOfFile_;

    V2_NO_COPY(HexReader);
};

// The file's records into data; false when the file is unusable.
bool ReadRecords(HexFileSource& file, HexData& data)
{
    uint32_t size = 0;
    if (!file.Size(size))
        return false;
    HexReader reader(data);
    std::string line;
    line.reserve(kLineKept);
    for (uint32_t i = 0; i < size; ++i) {
        uint8_t byte = 0;
        if (!file.ReadByte(byte))
            return false;
        if (byte == '\r' || byte == '\n') {
            // CR LF pairs and blank lines end nothing.
            if (line.empty())
                continue;
            if (!reader.ProcessLine(line))
                return false;
            line.clear();
        } else if (line.size() < kLineKept) {
            line += static_cast<char>(byte);
        }
    }
    // The last line needs no line end: an end-of-file record written without one still ends
    // the file, and a record cut off in the middle fails validation like any damaged line.
    if (!line.empty() && !reader.ProcessLine(line))
        return false;
    return reader.Ended();
}

bool HasTwoByteValue(int kind)
{
    return kind == kHexSegmentAddress || kind == kHexExtendedLinearAddress;
}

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

HexData::HexData(uint32_t capacity)
    : values_(capacity), held_((static_cast<size_t>(capacity) + 63) / 64), heldCount_(0),
      beyondCount_(0), lowestBeyond_(0)
{
}

void HexData::Store(uint32_t address, uint8_t value)
{
    if (address >= values_.size()) {
        if (beyondCount_ == 0 || address < lowestBeyond_)
            lowestBeyond_ = address;
        ++beyondCount_;
        return;
    }
    uint64_t& word = held_[address / 64];
    const uint64_t bit = static_cast<uint64_t>(1) << (address % 64);
    if ((word & bit) == 0) {
        word |= bit;
        ++heldCount_;
    }
    values_[address] = value;
}

std::vector<ImageByte> HexData::Bytes() const
{
    std::vector<ImageByte> bytes;
    bytes.reserve(heldCount_);
    ForEach(AppendByte(bytes));
    return bytes;
}

void HexData::Swap(HexData& other)
{
    values_.swap(other.values_);
    held_.swap(other.held_);
    std::swap(heldCount_, other.heldCount_);
    std::swap(beyondCount_, other.beyondCount_);
    std::swap(lowestBeyond_, other.lowestBeyond_);
}

// The index of the lowest set bit of a non-zero word, by halving.
unsigned HexData::LowestBit(uint64_t bits)
{
    unsigned index = 0;
    uint32_t half = static_cast<uint32_t>(bits);
    if (half == 0) {
        half = static_cast<uint32_t>(bits >> 32);
        index = 32;
    }
    if ((half & 0xFFFF) == 0) {
        half >>= 16;
        index += 16;
    }
    if ((half & 0xFF) == 0) {
        half >>= 8;
        index += 8;
    }
    if ((half & 0xF) == 0) {
        half >>= 4;
        index += 4;
    }
    if ((half & 0x3) == 0) {
        half >>= 2;
        index += 2;
    }
    if ((half & 0x1) == 0)
        index += 1;
    return index;
}

HexData ReadHexFile(HexFileSource& file, uint32_t capacity)
{
    // One result on every path, so that it is built in the caller's place and the bytes of the
    // program memory are never held twice.
    HexData data(capacity);
    if (!ReadRecords(file, data)) {
        HexData none(0);
        data.Swap(none);
    }
    return data;
}

HexData ReadHexText(const std::string& text, uint32_t capacity)
{
    MemoryHexSource source(text);
    return ReadHexFile(source, capacity);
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
    const int kind = DigitAt(line, 8);
    if (DigitAt(line, 7) != 0 || kind > 5)
        return false;
    if (HasTwoByteValue(kind) && count != 2)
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

uint32_t ExtendedSegmentAddress(const std::string& line)
{
    return WordAt(line, 9) << 4;
}

std::vector<ImageByte> DecodeDataRecord(const std::string& line, HexBase base)
{
    std::vector<ImageByte> bytes;
    bytes.reserve(ByteAt(line, 1));
    ForEachDataByte(line, base, AppendByte(bytes));
    return bytes;
}

} // namespace fw
