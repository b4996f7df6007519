// Hardware-access operations of the computer module (pins, I2C bus, backlight PWM, processor
// clock). On the device they are the module's libraries; off the device the platform layer
// records every call and lets tests set the inputs.
#pragma once

#include "common/Dialect.h"

#include "common/Types.h"

namespace hw {

const int kPlainGpio = -1; // pin function: plain GPIO instead of an alternate function

void SetPinFunction(int pin, int function, bool output);
void SetPinDirection(int pin, bool output);
void SetPinLevel(int pin, int level);
V2_NODISCARD int GetPinLevel(int pin);
void InitGpio();
void ReleaseGpio();

void InitI2c();
void SetI2cSpeed(int mode);
void ReleaseI2c();
// The bus lock of the module's I2C library: the named mutex "I2C", shared by every process.
V2_NODISCARD bool LockI2cBus(uint32_t timeoutMs);
void UnlockI2cBus();
// One write transaction to a 7-bit address: the register byte unless reg is -1, then the data
// bytes. On failure the platform's last error says why.
V2_NODISCARD bool WriteI2cBus(uint8_t address, int reg, const uint8_t* data, uint32_t count);

void OpenDfs();
void CloseDfs();
// Processor clock target in kHz; opens the frequency-scaling connection first if needed.
void SetCpuFrequencyTarget(uint32_t kHz);

void InitPwm(int channel, int divider, int period);
void SetPwmDuty(int channel, int percent);

// ---- HAL controls ----
// The computer module's HAL, reached through the kernel's KernelIoControl: the control code, the
// input and output buffers with their sizes, and the HAL's returned-byte count (set to 0 before
// the call). The result is the kernel's.
const uint32_t IOCTL_HAL_IMAGE_VERSION = 0x0101200C;
const uint32_t IOCTL_HAL_CFGBLOCK_READ = 0x01012028;
const uint32_t IOCTL_HAL_CFGBLOCK_WRITE = 0x0101202C;
const uint32_t IOCTL_HAL_CFGBLOCK_ERASE = 0x01012030;
const uint32_t IOCTL_HAL_KERNEL_SERVICE = 0x010120D0;
const uint32_t IOCTL_HAL_REBOOT = 0x0101003C; // no buffers
V2_NODISCARD bool KernelIoControl(uint32_t code, void* in, uint32_t inSize, void* out,
                                  uint32_t outSize, uint32_t* returned);

// Input of the configuration-block controls (12 bytes with the module's 32-bit addresses): the
// entry id, the buffer and its size; erase passes 0 for both.
struct HalCfgBlockRequest {
    uint32_t id;
    void* buffer;
    uint32_t size;
};
// Output of IOCTL_HAL_IMAGE_VERSION.
struct HalImageVersion {
    uint32_t reserved;
    uint32_t major;
    uint32_t minor;
};
// IOCTL_HAL_KERNEL_SERVICE subcommand 0: run a routine in privileged mode with the context as its
// only argument; the output word is its result.
const uint32_t kKernelServiceCall = 0;
struct HalKernelCall {
    uint32_t subcommand;
    uint32_t (*routine)(void* context);
    void* context;
};
// Subcommand 1: map physical memory (address shifted right by 8) at a reserved virtual address;
// the output word is non-zero on success.
const uint32_t kKernelServiceMap = 1;
struct HalMapPhysical {
    uint32_t subcommand;
    void* virtualAddress;
    uint32_t physicalShifted;
    uint32_t size;
    uint32_t protection;
};
// Protection flags of a mapping, as the kernel takes them.
const uint32_t kPageReadWrite = 0x04;
const uint32_t kPageNoCache = 0x200;
const uint32_t kPagePhysical = 0x400;

// Convenience forms used throughout the service.
inline void GpioOutput(int pin, int level)
{
    SetPinFunction(pin, kPlainGpio, true);
    SetPinDirection(pin, true);
    SetPinLevel(pin, level);
}
inline void GpioInput(int pin)
{
    SetPinFunction(pin, kPlainGpio, false);
    SetPinDirection(pin, false);
}

} // namespace hw
