// A module HAL for the configuration block tests: entries kept in a map (the flash), failures on
// demand, a chosen main ID register, and physical words by address.
#pragma once

#include "bootcfgeditor/ConfigBlock.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace bootcfg_test {

// A main ID register that gives the processor code: architecture field 5 with the code in bits
// 4-9 for the older cores, the code and a revision digit for the Cortex-A9.
inline uint32_t MainIdFor(uint32_t code)
{
    if (code < 0x40)
        return 0x69050000u | (code << 4) | 0x3u;
    return (code << 4) | 0x1u;
}

class FakeHal : public bootcfg::ConfigHal {
public:
    explicit FakeHal(uint32_t processor) : mainId(MainIdFor(processor)) {}

    uint32_t ReadMainId() override { return mainId; }

    bool ReadEntry(uint16_t id, uint8_t* buffer, uint16_t size) override
    {
        reads.push_back(id);
        auto it = flash.find(id);
        if (it == flash.end() || failRead.count(id))
            return false;
        for (uint16_t i = 0; i < size; ++i)
            buffer[i] = i < it->second.size() ? it->second[i] : 0;
        return true;
    }

    bool WriteEntry(uint16_t id, const uint8_t* buffer, uint16_t size) override
    {
        if (failWrite.count(id))
            return false;
        flash[id].assign(buffer, buffer + size);
        return true;
    }

    bool EraseEntry(uint16_t id) override
    {
        if (failErase.count(id))
            return false;
        flash.erase(id);
        return true;
    }

    bool ReadImageVersion(uint32_t* major, uint32_t* minor) override
    {
        *major = imageMajor;
        *minor = imageMinor;
        return imageVersionOk;
    }

    bool ReadPhysicalWords(uint32_t physicalAddress, const uint32_t* offsets, size_t count,
                           uint32_t* words) override
    {
        for (size_t i = 0; i < count; ++i)
            words[i] = physical[physicalAddress + offsets[i]];
        return true;
    }

    uint32_t mainId;
    std::map<uint16_t, std::vector<uint8_t>> flash;
    std::set<uint16_t> failRead, failWrite, failErase;
    std::vector<uint16_t> reads;
    bool imageVersionOk = true;
    uint32_t imageMajor = 1;
    uint32_t imageMinor = 3;
    std::map<uint32_t, uint32_t> physical;
};

constexpr uint32_t kTestMacPrefix = 0x0A0B0C;

} // namespace bootcfg_test
