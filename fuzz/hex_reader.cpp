// The firmware file reader against a second reader written from the format's definition: the
// same bytes at the same addresses whenever the file is usable, nothing when it is not.
#include "fuzz/FuzzSupport.h"
#include "fuzz/HexInput.h"
#include "fuzz/RefHex.h"
#include "service/firmware/HexFile.h"

#include <map>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = fuzz::HexTextFromInput(data, size);
    const std::vector<fw::ImageByte> read = fw::ReadHexText(text);

    std::map<uint32_t, uint8_t> expected;
    switch (fuzz::ReadRefHex(text, expected)) {
    case fuzz::RefHexResult::Undecided: return 0;
    case fuzz::RefHexResult::Unusable: FUZZ_CHECK(read.empty()); return 0;
    case fuzz::RefHexResult::Usable: break;
    }
    FUZZ_CHECK(read.size() == expected.size());
    auto it = expected.begin();
    for (const fw::ImageByte& b : read) {
        FUZZ_CHECK(b.address == it->first);
        FUZZ_CHECK(b.value == it->second);
        ++it;
    }
    return 0;
}
