#include "service/firmware/HexFile.h"

#include "common/HexDigit.h"

#include <algorithm>

namespace fw {

namespace {

// The longest record line: 255 data bytes. Every record line has an odd length (2N + 11), so a
// line kept at one character more is still refused as the whole line would be, and a comment
// stays a comment: a long line needs no more memory than this.
const size_t kLineKept = 2 * 255 + 11 + 1;
// The shortest record line, ":00000001FF", is the shortest comment line too.
const size_t kShortestLine = 11;

// The digits of the format, made once from HexDigitValue: kDigit | value for '0'-'9', 'A'-'F'
// and 'a'-'f', 0 for every other character, so that a character costs one look-up and a pair is
// checked with one test.
const unsigned kDigit = 0x10;
struct DigitTable {
    DigitTable()
    {
        for (int c = 0; c < 256; ++c) {
            const int value = HexDigitValue(static_cast<char>(c));
            entry[c] = value < 0 ? 0 : static_cast<uint8_t>(kDigit | static_cast<unsigned>(value));
        }
    }
    uint8_t entry[256];
};
const DigitTable kDigits;

bool HasTwoByteValue(int kind)
{
    return kind == kHexSegmentAddress || kind == kHexExtendedLinearAddress;
}

// One line of a file without its CR/LF, as the reader keeps it: its first kLineKept characters.
// Decode reads them once, checking the record's form while it turns its digits into its bytes
// (count, offset, type, data, checksum), which take the characters' place: a line never needs
// more memory than the longest record's text.
class HexLine {
public:
    // The buffer starts as 0, so that no field of a line cut short is ever undefined.
    HexLine() : length_(0), comment_(false)
    {
        std::fill(text_, text_ + kLineKept, static_cast<uint8_t>(0));
    }

    V2_NODISCARD bool Empty() const { return length_ == 0; }
    void Clear() { length_ = 0; }

    // The next character (neither CR nor LF); those beyond the kept length are dropped.
    void Add(uint8_t c)
    {
        if (length_ < kLineKept)
            text_[length_++] = c;
    }

    // True when the line is a comment of at least the shortest line's length, or a whole
    // record: hex digits that pair up into as many bytes as its count says, of a known type,
    // with a sound checksum. The address records (types 2 and 4) carry exactly their two
    // bytes: with any other count their value is not in the line. Once only, per line.
    V2_NODISCARD bool Decode()
    {
        comment_ = length_ >= kShortestLine && text_[0] == ';';
        if (comment_)
            return true;
        if (length_ < kShortestLine || text_[0] != ':' || length_ % 2 == 0)
            return false;
        // Each byte takes the place of an earlier character than its own two digits.
        const size_t size = (length_ - 1) / 2;
        unsigned digits = kDigit;
        unsigned sum = 0;
        for (size_t i = 0; i < size; ++i) {
            const unsigned high = kDigits.entry[text_[2 * i + 1]];
            const unsigned low = kDigits.entry[text_[2 * i + 2]];
            digits &= high & low;
            const unsigned byte = (high & 0xF) << 4 | (low & 0xF);
            text_[i] = static_cast<uint8_t>(byte);
            sum += byte;
        }
        const int kind = text_[3];
        return digits != 0 && size == Count() + 5 && kind <= kHexStartLinear &&
               (!HasTwoByteValue(kind) || Count() == 2) && (sum & 0xFF) == 0;
    }

    // For a decoded line.
    V2_NODISCARD int Kind() const { return comment_ ? static_cast<int>(kHexComment) : text_[3]; }
    V2_NODISCARD uint32_t Count() const { return text_[0]; }
    V2_NODISCARD uint32_t Offset() const { return Word(1); }
    V2_NODISCARD const uint8_t* Data() const { return text_ + 4; }
    // The value of an address record.
    V2_NODISCARD uint32_t Value() const { return Word(4); }

private:
    uint32_t Word(size_t at) const { return static_cast<uint32_t>(text_[at]) << 8 | text_[at + 1]; }

    uint8_t text_[kLineKept];
    size_t length_;
    bool comment_;

    V2_NO_COPY(HexLine);
};

// A line given as text, decoded; false when it is neither a record nor a comment.
bool DecodeLine(const std::string& text, HexLine& line)
{
    for (size_t i = 0; i < text.size() && i < kLineKept; ++i)
        line.Add(static_cast<uint8_t>(text[i]));
    return line.Decode();
}

// The bytes of a data record from the base, to f(first address, values, count) in runs of
// consecutive addresses. Within a segment the offset wraps at 64 KiB; a linear address runs on
// (and wraps, as any 32-bit address does, at 4 GiB).
template <typename F> void ForEachDataRun(const HexLine& line, HexBase base, F& f)
{
    const uint32_t count = line.Count();
    const uint8_t* values = line.Data();
    const uint32_t first = base.address + line.Offset();
    // How many fit before the wrap.
    const uint32_t room = base.segment ? 0x10000 - line.Offset() : 0u - first;
    const uint32_t head = room != 0 && room < count ? room : count;
    f(first, values, head);
    if (head < count)
        f(base.segment ? base.address : 0u, values + head, count - head);
}

// Each run into the reader's data.
class StoreRun {
public:
    explicit StoreRun(HexData& data) : data_(&data) {}
    void operator()(uint32_t first, const uint8_t* values, uint32_t count) const
    {
        data_->StoreRun(first, values, count);
    }

private:
    HexData* data_;
};

// Each byte onto the end of a list.
class AppendRun {
public:
    explicit AppendRun(std::vector<ImageByte>& bytes) : bytes_(&bytes) {}
    void operator()(uint32_t first, const uint8_t* values, uint32_t count) const
    {
        for (uint32_t i = 0; i < count; ++i) {
            const ImageByte byte = {first + i, values[i]};
            bytes_->push_back(byte);
        }
    }

private:
    std::vector<ImageByte>* bytes_;
};

// Each held byte onto the end of a list.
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
    explicit HexReader(HexData& data) : store_(data), endOfFile_(false) {}

    // True once the end-of-file record has been read: a file without it was cut short (a copy
    // or a download that stopped), and what it holds is only the first part of an image.
    V2_NODISCARD bool Ended() const { return endOfFile_; }

    V2_NODISCARD bool ProcessLine(HexLine& line)
    {
        if (!line.Decode())
            return false;
        const int kind = line.Kind();
        if (kind == kHexEndOfFile) {
            endOfFile_ = true;
            return true;
        }
        // Only comments may follow the end-of-file record.
        if (endOfFile_ && kind != kHexComment)
            return false;
        switch (kind) {
        case kHexData: ForEachDataRun(line, base_, store_); return true;
        case kHexSegmentAddress: base_ = HexBase(line.Value() << 4, true); return true;
        case kHexExtendedLinearAddress: base_ = HexBase(line.Value() << 16, false); return true;
        default: return true; // start addresses, comments
        }
    }

private:
    StoreRun store_;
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
    HexLine line;
    for (uint32_t i = 0; i < size; ++i) {
        uint8_t byte = 0;
        if (!file.ReadByte(byte))
            return false;
        if (byte == '\r' || byte == '\n') {
            // CR LF pairs and blank lines end nothing.
            if (line.Empty())
                continue;
            if (!reader.ProcessLine(line))
                return false;
            line.Clear();
        } else {
            line.Add(byte);
        }
    }
    // The last line needs no line end: an end-of-file record written without one still ends
    // the file, and a record cut off in the middle is refused like any damaged line.
    if (!line.Empty() && !reader.ProcessLine(line))
        return false;
    return reader.Ended();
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

void HexData::StoreRun(uint32_t first, const uint8_t* values, uint32_t count)
{
    const uint32_t capacity = static_cast<uint32_t>(values_.size());
    const uint32_t held = first >= capacity ? 0 : std::min(count, capacity - first);
    for (uint32_t i = 0; i < held; ++i) {
        const uint32_t address = first + i;
        uint64_t& word = held_[address / 64];
        const uint64_t bit = static_cast<uint64_t>(1) << (address % 64);
        heldCount_ += (word & bit) == 0;
        word |= bit;
        values_[address] = values[i];
    }
    if (held < count) {
        const uint32_t lowest = first + held;
        if (beyondCount_ == 0 || lowest < lowestBeyond_)
            lowestBeyond_ = lowest;
        beyondCount_ += count - held;
    }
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
    HexLine decoded;
    return DecodeLine(line, decoded);
}

int HexRecordKind(const std::string& line)
{
    HexLine decoded;
    IgnoreResult(DecodeLine(line, decoded));
    return decoded.Kind();
}

uint32_t ExtendedLinearAddress(const std::string& line)
{
    HexLine decoded;
    IgnoreResult(DecodeLine(line, decoded));
    return decoded.Value() << 16;
}

uint32_t ExtendedSegmentAddress(const std::string& line)
{
    HexLine decoded;
    IgnoreResult(DecodeLine(line, decoded));
    return decoded.Value() << 4;
}

std::vector<ImageByte> DecodeDataRecord(const std::string& line, HexBase base)
{
    HexLine decoded;
    IgnoreResult(DecodeLine(line, decoded));
    std::vector<ImageByte> bytes;
    bytes.reserve(decoded.Count());
    AppendRun append(bytes);
    ForEachDataRun(decoded, base, append);
    return bytes;
}

} // namespace fw
