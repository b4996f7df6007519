#include "bootcfgeditor/ModuleHal.h"

#include "platform/hw.h"

#include <windows.h>

#if defined(__arm__)
// The kernel's own mapping call, for a program that runs privileged.
extern "C" BOOL VirtualCopy(LPVOID destination, LPVOID source, DWORD size, DWORD protection);
#endif

namespace {

// The main ID register (CP15 c0) can be read in a privileged mode only.
uint32_t ReadMainIdRegister(void*)
{
#if defined(__arm__)
    uint32_t value = 0;
    asm volatile("mrc p15, 0, %0, c0, c0, 0" : "=r"(value));
    return value;
#else
    return 0; // not an ARM core: the platform answers the kernel service itself
#endif
}

// User mode is the one whose low four mode bits of the status register are zero.
bool RunsPrivileged()
{
#if defined(__arm__)
    uint32_t status = 0;
    asm volatile("mrs %0, cpsr" : "=r"(status));
    return (status & 0xFu) != 0;
#else
    return false;
#endif
}

bool MapPhysical(void* address, uint32_t physical, uint32_t size, uint32_t protection)
{
#if defined(__arm__)
    if (RunsPrivileged())
        return VirtualCopy(address, reinterpret_cast<void*>(physical >> 8), size, protection);
#endif
    hw::HalMapPhysical request = {hw::kKernelServiceMap, address, physical >> 8, size, protection};
    uint32_t result = 0;
    uint32_t returned = 0;
    if (!hw::KernelIoControl(hw::IOCTL_HAL_KERNEL_SERVICE, &request, sizeof request, &result,
                             sizeof result, &returned))
        return false;
    return result != 0;
}

// Address space reserved without access, so that the mapping has a place of its own.
class ReservedPages {
public:
    explicit ReservedPages(SIZE_T size)
        : address_(VirtualAlloc(NULL, size, MEM_RESERVE, PAGE_NOACCESS))
    {
    }
    ~ReservedPages()
    {
        if (address_)
            VirtualFree(address_, 0, MEM_RELEASE);
    }
    void* Address() const { return address_; }

private:
    void* address_;

    V2_NO_COPY(ReservedPages);
};

// A configuration-block control of the HAL: it has done its work when it returns a byte count,
// whatever the kernel's own result.
bool CfgBlockControl(uint32_t code, uint16_t id, void* buffer, uint16_t size, void* out,
                     uint32_t outSize)
{
    hw::HalCfgBlockRequest request = {id, buffer, size};
    uint32_t returned = 0;
    const bool delivered =
        hw::KernelIoControl(code, &request, sizeof request, out, outSize, &returned);
    (void)delivered;
    return returned != 0;
}

const SIZE_T kReservedSize = 8 * 1024;
const uint32_t kPageSize = 4096;

} // namespace

uint32_t ModuleHal::ReadMainId()
{
    if (RunsPrivileged())
        return ReadMainIdRegister(NULL);
    hw::HalKernelCall call = {hw::kKernelServiceCall, &ReadMainIdRegister, NULL};
    uint32_t mainId = 0;
    uint32_t returned = 0;
    if (!hw::KernelIoControl(hw::IOCTL_HAL_KERNEL_SERVICE, &call, sizeof call, &mainId,
                             sizeof mainId, &returned))
        return 0;
    return mainId;
}

bool ModuleHal::ReadEntry(uint16_t id, uint8_t* buffer, uint16_t size)
{
    return CfgBlockControl(hw::IOCTL_HAL_CFGBLOCK_READ, id, buffer, size, buffer, size);
}

bool ModuleHal::WriteEntry(uint16_t id, const uint8_t* buffer, uint16_t size)
{
    return CfgBlockControl(hw::IOCTL_HAL_CFGBLOCK_WRITE, id, const_cast<uint8_t*>(buffer), size,
                           NULL, 0);
}

bool ModuleHal::EraseEntry(uint16_t id)
{
    return CfgBlockControl(hw::IOCTL_HAL_CFGBLOCK_ERASE, id, NULL, 0, NULL, 0);
}

bool ModuleHal::ReadImageVersion(uint32_t* major, uint32_t* minor)
{
    hw::HalImageVersion version = {0, 0, 0};
    uint32_t returned = 0;
    if (!hw::KernelIoControl(hw::IOCTL_HAL_IMAGE_VERSION, NULL, 0, &version, sizeof version,
                             &returned))
        return false;
    *major = version.major;
    *minor = version.minor;
    return true;
}

// One page mapped uncached, read, and released again.
bool ModuleHal::ReadPhysicalWords(uint32_t physicalAddress, const uint32_t* offsets, size_t count,
                                  uint32_t* words)
{
    ReservedPages pages(kReservedSize);
    if (!pages.Address())
        return false;
    if (!MapPhysical(pages.Address(), physicalAddress, kPageSize,
                     hw::kPageReadWrite | hw::kPageNoCache | hw::kPagePhysical))
        return false;
    const volatile uint8_t* page = static_cast<const volatile uint8_t*>(pages.Address());
    for (size_t i = 0; i < count; ++i) {
        if (offsets[i] > kPageSize - sizeof(uint32_t))
            return false;
        words[i] = *reinterpret_cast<const volatile uint32_t*>(page + offsets[i]);
    }
    return true;
}
