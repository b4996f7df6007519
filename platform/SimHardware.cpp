// The module's hardware-access operations on the simulated device: each call is recorded in
// order; pin levels read back what the programs wrote, unless a test set the pin as an input.
#include "platform/hw.h"

#include "platform/SimRecord.h"

#include <map>

namespace hw {

namespace {
std::map<int, int> gPinLevels;
bool gDfsOpen = false;
} // namespace

void SetPinFunction(int pin, int function, bool output)
{
    sim::Record(L"hw SetPinFunction %d %d %d", pin, function, output ? 1 : 0);
}

void SetPinDirection(int pin, bool output)
{
    sim::Record(L"hw SetPinDirection %d %d", pin, output ? 1 : 0);
}

void SetPinLevel(int pin, int level)
{
    gPinLevels[pin] = level;
    sim::Record(L"hw SetPinLevel %d %d", pin, level);
}

int GetPinLevel(int pin)
{
    wchar_t name[32];
    _snwprintf(name, 32, L"pin%d", pin);
    auto it = gPinLevels.find(pin);
    return static_cast<int>(sim::Input(name, it == gPinLevels.end() ? 0 : it->second)) ? 1 : 0;
}

void InitGpio()
{
    sim::Record(L"hw InitGpio");
}
void ReleaseGpio()
{
    sim::Record(L"hw ReleaseGpio");
}
void InitI2c()
{
    sim::Record(L"i2c InitI2c");
}
void SetI2cSpeed(int mode)
{
    sim::Record(L"i2c SetI2cSpeed %d", mode);
}
void ReleaseI2c()
{
    sim::Record(L"i2c ReleaseI2c");
}

void OpenDfs()
{
    gDfsOpen = true;
    sim::Record(L"cpu OpenDfs");
}

void CloseDfs()
{
    gDfsOpen = false;
    sim::Record(L"cpu CloseDfs");
}

void SetCpuFrequencyTarget(uint32_t kHz)
{
    if (!gDfsOpen)
        OpenDfs();
    sim::Record(L"cpu SetCpuFrequencyTarget %lu", static_cast<unsigned long>(kHz));
}

void InitPwm(int channel, int divider, int period)
{
    sim::Record(L"pwm InitPwm %d %d %d", channel, divider, period);
}

void SetPwmDuty(int channel, int percent)
{
    sim::Record(L"pwm SetPwmDuty %d %d", channel, percent);
}

} // namespace hw
