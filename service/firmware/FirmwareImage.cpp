#include "service/firmware/FirmwareImage.h"

#include "common/Format.h"

#include <utility>

namespace fw {

bool IsProtectedAddress(uint32_t address)
{
    return address < kProtectedLowEnd || address >= kProtectedHighStart ||
           (address >= kProtectedRowStart && address < kProtectedRowEnd);
}

void BuildBlankImage(FirmwareImage& image)
{
    image.clear();
    for (uint32_t r = 0; r < kRowCount; ++r) {
        // Made in its node, appended at the end: the rows arrive in ascending order.
        ImageRow& row = image.insert(image.end(), std::make_pair(r * kRowSize, ImageRow()))->second;
        row.address = r * kRowSize;
        row.data.assign(kRowSize, 0xFF);
        // The pad byte of every program word reads 0, erased or not.
        for (uint32_t i = kWordSize - 1; i < kRowSize; i += kWordSize)
            row.data[i] = 0x00;
    }
}

bool SetImageByte(FirmwareImage& image, uint32_t address, uint8_t value)
{
    const FirmwareImage::iterator it = image.find(address / kRowSize * kRowSize);
    if (it == image.end())
        return false;
    ImageRow& row = it->second;
    if (address < row.address || address - row.address >= row.data.size())
        return false;
    row.data[address - row.address] = value;
    row.modified = true;
    return true;
}

uint8_t GetRowByte(const ImageRow& row, uint32_t address)
{
    if (address < row.address || address - row.address >= row.data.size())
        return 0;
    return row.data[address - row.address];
}

bool RowsEqual(const ImageRow& a, const ImageRow& b)
{
    if (&a == &b)
        return true;
    for (uint32_t i = 0; i < a.data.size(); ++i) {
        if (a.data[i] != GetRowByte(b, b.address + i))
            return false;
    }
    return true;
}

namespace {

bool LoadByte(FirmwareImage& image, uint32_t address, uint8_t value)
{
    if (address >= kImageSize)
        return false;
    return IsProtectedAddress(address) || SetImageByte(image, address, value);
}

// Each byte into the image until the first that has no place there.
class LoadBytes {
public:
    explicit LoadBytes(FirmwareImage& image) : image_(&image), loaded_(true) {}
    void operator()(uint32_t address, uint8_t value)
    {
        loaded_ = loaded_ && LoadByte(*image_, address, value);
    }
    bool Loaded() const { return loaded_; }

private:
    FirmwareImage* image_;
    bool loaded_;
};

} // namespace

bool LoadUpdateImage(FirmwareImage& image, const HexData& data)
{
    if (data.BeyondCount() != 0)
        return false;
    return data.ForEach(LoadBytes(image)).Loaded();
}

bool LoadUpdateImage(FirmwareImage& image, const std::vector<ImageByte>& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (!LoadByte(image, bytes[i].address, bytes[i].value))
            return false;
    }
    return true;
}

std::string DumpImageText(const FirmwareImage& image)
{
    std::string text;
    text.reserve(image.size() * (8 + 8 * (8 * 7 + 1)));
    char field[16];
    for (FirmwareImage::const_iterator it = image.begin(); it != image.end(); ++it) {
        const ImageRow& row = it->second;
        for (uint32_t i = 0; i < kRowSize; ++i) {
            const uint32_t k = i + 1;
            if (i == 0) {
                (void)FormatText(field, sizeof field, "%u\r\n", static_cast<unsigned>(row.address));
                text += field;
            }
            if (k % kWordSize != 0) {
                (void)FormatText(field, sizeof field, "%02X",
                                 static_cast<unsigned>(GetRowByte(row, row.address + i)));
                text += field;
            } else {
                // The pad byte is not printed: it ends the word.
                text += k % 32 == 0 ? "\r\n" : " ";
            }
        }
    }
    return text;
}

} // namespace fw
