// A module HAL for the boot configuration fuzz targets: entries in a map, the processor chosen
// by the input.
#pragma once

#include "bootcfgeditor/ConfigBlock.h"

#include <map>
#include <vector>

namespace fuzz {

class MapHal : public bootcfg::ConfigHal {
public:
    explicit MapHal(uint32_t processor) : processor_(processor) {}

    uint32_t ReadMainId() override
    {
        // Architecture field 5 with the code in bits 4-9 for the older cores; the Cortex-A9 code
        // with a revision digit.
        return processor_ < 0x40 ? 0x69050000u | processor_ << 4 | 0x3u : processor_ << 4 | 0x1u;
    }
    bool ReadEntry(uint16_t id, uint8_t* buffer, uint16_t size) override
    {
        auto it = flash.find(id);
        if (it == flash.end())
            return false;
        for (uint16_t i = 0; i < size; ++i)
            buffer[i] = i < it->second.size() ? it->second[i] : 0;
        return true;
    }
    bool WriteEntry(uint16_t id, const uint8_t* buffer, uint16_t size) override
    {
        flash[id].assign(buffer, buffer + size);
        return true;
    }
    bool EraseEntry(uint16_t id) override { return flash.erase(id) > 0; }
    bool ReadImageVersion(uint32_t* major, uint32_t* minor) override
    {
        *major = 1;
        *minor = 3;
        return true;
    }
    bool ReadPhysicalWords(uint32_t, const uint32_t*, size_t count, uint32_t* words) override
    {
        for (size_t i = 0; i < count; ++i)
            words[i] = 0x12345678u + static_cast<uint32_t>(i);
        return true;
    }

    std::map<uint16_t, std::vector<uint8_t>> flash;

private:
    uint32_t processor_;
};

inline uint32_t ProcessorFromByte(uint8_t b)
{
    const uint32_t processors[] = {bootcfg::PROC_P2,  bootcfg::PROC_P8,   bootcfg::PROC_P9,
                                   bootcfg::PROC_P17, bootcfg::PROC_A9R1, bootcfg::PROC_A9R2};
    return processors[b % 6];
}

} // namespace fuzz
