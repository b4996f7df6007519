// The service's firmware-file reader as a command: reads an Intel HEX file as the service does
// (kept within the program memory) and writes its bytes as a binary image from the lowest
// address to the highest, gaps as 0 (the form `objcopy -I ihex -O binary` gives), so that the
// benchmark can time both side by side.
//
//     hex_read FILE.hex OUT.bin      exit 0 when the file was usable, 1 when not (unusable, or
//                                    data beyond the program memory), 2 on usage
#include "service/firmware/FirmwareImage.h"
#include "service/firmware/HexFile.h"

#include <cstdio>
#include <vector>

namespace {

// The file through stdio, a block at a time, never beyond the size taken at the start.
class StdioSource : public fw::HexFileSource {
public:
    explicit StdioSource(const char* path) : file_(std::fopen(path, "rb")) {}
    ~StdioSource() override
    {
        if (file_)
            std::fclose(file_);
    }
    StdioSource(const StdioSource&) = delete;
    StdioSource& operator=(const StdioSource&) = delete;

    bool Size(uint32_t& size) override
    {
        if (!file_ || std::fseek(file_, 0, SEEK_END) != 0)
            return false;
        const long length = std::ftell(file_);
        if (length < 0 || static_cast<unsigned long>(length) > UINT32_MAX ||
            std::fseek(file_, 0, SEEK_SET) != 0)
            return false;
        size = static_cast<uint32_t>(length);
        remaining_ = size;
        return true;
    }

    bool ReadByte(uint8_t& byte) override
    {
        if (next_ == filled_) {
            const size_t wanted = remaining_ < sizeof buffer_ ? remaining_ : sizeof buffer_;
            const size_t got = wanted == 0 ? 0 : std::fread(buffer_, 1, wanted, file_);
            if (got == 0)
                return false;
            remaining_ -= static_cast<uint32_t>(got);
            filled_ = got;
            next_ = 0;
        }
        byte = buffer_[next_++];
        return true;
    }

private:
    std::FILE* file_;
    uint8_t buffer_[4096];
    size_t filled_ = 0;
    size_t next_ = 0;
    uint32_t remaining_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: hex_read FILE.hex OUT.bin\n");
        return 2;
    }
    StdioSource source(argv[1]);
    const fw::HexData data = fw::ReadHexFile(source, fw::kImageSize);
    if (data.Empty() || data.BeyondCount() != 0) {
        std::fprintf(stderr, "hex_read: not a firmware file for this memory: %s\n", argv[1]);
        return 1;
    }
    uint32_t first = UINT32_MAX, last = 0;
    data.ForEach([&](uint32_t a, uint8_t) {
        first = a < first ? a : first;
        last = a;
    });
    std::vector<uint8_t> image(last - first + 1, 0);
    data.ForEach([&](uint32_t a, uint8_t v) { image[a - first] = v; });
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out)
        return 1;
    const bool written = std::fwrite(image.data(), 1, image.size(), out) == image.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}
