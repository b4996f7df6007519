// Batch files of the boot configuration editor: any file runs to its end or stops at a line
// that fails (never past the last line), every saved entry has its section's size, and the
// fields read as text afterwards.
#include "bootcfgeditor/ConfigBatch.h"
#include "fuzz/BootcfgInput.h"
#include "fuzz/FuzzSupport.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    fuzz::MapHal hal(fuzz::ProcessorFromByte(data[0]));
    bootcfg::ConfigBlock block(hal, 0x0A0B0C);
    block.DetectProcessor();
    block.LoadAllSections();

    // The batch file in memory; an empty one is a file of no lines.
    static const uint8_t kNothing = 0;
    const bool empty = size == 1;
    std::FILE* file =
        fmemopen(const_cast<uint8_t*>(empty ? &kNothing : data + 1), empty ? 0 : size - 1, "rb");
    if (file == nullptr)
        return 0;
    int pieces = 0;
    char buffer[bootcfg::kBatchLineBuffer];
    while (std::fgets(buffer, sizeof buffer, file))
        ++pieces;
    std::rewind(file);
    const int failed = bootcfg::RunBatch(block, file);
    std::fclose(file);
    FUZZ_CHECK(failed >= 0 && failed <= pieces);

    for (const auto& [id, bytes] : hal.flash) {
        bool sized = false;
        for (const bootcfg::ConfigSection& section : bootcfg::kConfigSections)
            sized = sized || (section.id == id && section.size == bytes.size());
        FUZZ_CHECK(sized);
    }
    // Every field of one section (chosen by the input) reads as text afterwards.
    const bootcfg::ConfigSection& section =
        bootcfg::kConfigSections[data[0] / 6 % bootcfg::kSectionCount];
    uint16_t count = 0;
    const bootcfg::ConfigField* fields = block.Fields(section, &count);
    for (uint16_t i = 0; i < count; ++i) {
        const bootcfg::FieldRef ref =
            block.FindField(section, fields[i].key, bootcfg::FieldChoice::All);
        if (ref.Found())
            (void)block.ReadFieldText(section, ref);
    }
    return 0;
}
