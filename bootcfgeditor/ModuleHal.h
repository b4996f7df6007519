// The configuration block's access to the computer module: the HAL controls through
// KernelIoControl, and the physical memory mapping for the memory controller's registers.
#pragma once

#include "common/Dialect.h"

#include "bootcfgeditor/ConfigBlock.h"

class ModuleHal : public bootcfg::ConfigHal {
public:
    uint32_t ReadMainId() V2_OVERRIDE;
    bool ReadEntry(uint16_t id, uint8_t* buffer, uint16_t size) V2_OVERRIDE;
    bool WriteEntry(uint16_t id, const uint8_t* buffer, uint16_t size) V2_OVERRIDE;
    bool EraseEntry(uint16_t id) V2_OVERRIDE;
    bool ReadImageVersion(uint32_t* major, uint32_t* minor) V2_OVERRIDE;
    bool ReadPhysicalWords(uint32_t physicalAddress, const uint32_t* offsets, size_t count,
                           uint32_t* words) V2_OVERRIDE;
};
