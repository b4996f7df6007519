// Field text to field to text: a text that a field takes reads back as a text that, set again,
// changes nothing, neither in the field nor anywhere else in the section.
#include "fuzz/BootcfgInput.h"
#include "fuzz/FuzzSupport.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InputReader in(data, size);
    fuzz::MapHal hal(fuzz::ProcessorFromByte(in.Byte()));
    bootcfg::ConfigBlock block(hal, 0x0A0B0C);
    block.DetectProcessor();
    block.LoadAllSections();

    const bootcfg::ConfigSection& section =
        bootcfg::kConfigSections[in.Byte() % bootcfg::kSectionCount];
    uint16_t count = 0;
    const bootcfg::ConfigField* fields = block.Fields(section, &count);
    if (count == 0)
        return 0;
    const bootcfg::FieldRef ref =
        block.FindField(section, fields[in.Byte() % count].key, bootcfg::FieldChoice::All);
    if (!ref.Found())
        return 0;
    const std::string text = in.Rest();
    if (block.SetFieldFromText(section, ref, text) != bootcfg::SetResult::Ok)
        return 0;

    const std::string read = block.ReadFieldText(section, ref);
    const std::vector<uint8_t> before(block.Data(section.id),
                                      block.Data(section.id) + section.size);
    FUZZ_CHECK(block.SetFieldFromText(section, ref, read) == bootcfg::SetResult::Ok);
    FUZZ_CHECK(block.ReadFieldText(section, ref) == read);
    FUZZ_CHECK(std::memcmp(before.data(), block.Data(section.id), section.size) == 0);
    return 0;
}
