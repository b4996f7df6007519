// The firmware file reader against a second reader written from the format's definition: the
// same bytes at the same addresses whenever the file is usable, nothing when it is not. The
// service keeps every byte the program memory can hold and only counts those beyond it.
#include "fuzz/FuzzSupport.h"
#include "fuzz/HexInput.h"
#include "fuzz/RefHex.h"
#include "service/firmware/FirmwareImage.h"
#include "service/firmware/HexFile.h"

#include <map>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = fuzz::HexTextFromInput(data, size);
    const fw::HexData read = fw::ReadHexText(text, fw::kImageSize);

    std::map<uint32_t, uint8_t> expected;
    switch (fuzz::ReadRefHex(text, expected)) {
    case fuzz::RefHexResult::Undecided: return 0;
    case fuzz::RefHexResult::Unusable: FUZZ_CHECK(read.Empty()); return 0;
    case fuzz::RefHexResult::Usable: break;
    }
    const std::vector<fw::ImageByte> held = read.Bytes();
    auto it = expected.begin();
    for (const fw::ImageByte& b : held) {
        FUZZ_CHECK(it != expected.end());
        FUZZ_CHECK(b.address == it->first);
        FUZZ_CHECK(b.value == it->second);
        ++it;
    }
    // What is left lies beyond the program memory: counted, from its lowest address.
    FUZZ_CHECK(it == expected.end() || it->first >= fw::kImageSize);
    FUZZ_CHECK((read.BeyondCount() != 0) == (it != expected.end()));
    if (it != expected.end())
        FUZZ_CHECK(read.LowestBeyond() == it->first);
    return 0;
}
