// Hardware-access operations of the computer module (pins, I2C bus, backlight PWM, processor
// clock). On the device they are the module's libraries; off the device the platform layer
// records every call and lets tests set the inputs.
#pragma once

#include <cstdint>

namespace hw {

constexpr int kPlainGpio = -1; // pin function: plain GPIO instead of an alternate function

void SetPinFunction(int pin, int function, bool output);
void SetPinDirection(int pin, bool output);
void SetPinLevel(int pin, int level);
[[nodiscard]] int GetPinLevel(int pin);
void InitGpio();
void ReleaseGpio();

void InitI2c();
void SetI2cSpeed(int mode);
void ReleaseI2c();

void OpenDfs();
void CloseDfs();
// Processor clock target in kHz; opens the frequency-scaling connection first if needed.
void SetCpuFrequencyTarget(uint32_t kHz);

void InitPwm(int channel, int divider, int period);
void SetPwmDuty(int channel, int percent);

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
