#include "service/power/Power.h"
#include <cstddef>

#include "common/Format.h"
#include "common/SharedNames.h"
#include "common/win32/Handle.h"
#include "common/win32/Registry.h"
#include "platform/CePlatform.h"
#include "platform/hw.h"
#include "service/peripherals/Bluetooth.h"
#include "service/power/IdleSupervision.h"
#include "service/power/SuspendMinutes.h"

namespace {

// The pins the hardware initialisation sets, in this order, at every start and resume. Most
// outputs are the ones the suspend sequence drives the other way: what it switches off for the
// sleep, this switches on again.
namespace PinSetting {
enum Value { Input, OutputLow, OutputHigh, AlternateFunction2 };
}
struct PinStep {
    int pin;
    PinSetting::Value setting;
    DWORD settleMs; // wait after this step
};
const PinStep kPinSteps[] = {
    // Module inputs: plain GPIO, nothing of ours drives them.
    {208, PinSetting::Input, 0},
    {209, PinSetting::Input, 0},
    {210, PinSetting::Input, 0},
    {211, PinSetting::Input, 0},
    // The first line up, the last down at suspend: what follows waits 120 ms for it.
    {27, PinSetting::OutputHigh, 120},
    // High while the platform runs: the first line the suspend and the release drop.
    {165, PinSetting::OutputHigh, 0},
    // Low while the device runs; the suspend drives it high.
    {24, PinSetting::OutputLow, 0},
    // Off until device control 4 asks for it; the suspend drives it low again.
    {178, PinSetting::OutputLow, 0},
    // Left alone until device control 5 drives it.
    {110, PinSetting::Input, 0},
    {179, PinSetting::Input, 0},
    // On while the device runs; the suspend drives it low.
    {68, PinSetting::OutputHigh, 0},
    {23, PinSetting::Input, 0},
    {212, PinSetting::Input, 0},
    // Routed to the module's alternate function 2, as an input.
    {197, PinSetting::AlternateFunction2, 0},
};

void ApplyPinStep(const PinStep& step)
{
    switch (step.setting) {
    case PinSetting::Input: hw::GpioInput(step.pin); break;
    case PinSetting::OutputLow: hw::GpioOutput(step.pin, 0); break;
    case PinSetting::OutputHigh: hw::GpioOutput(step.pin, 1); break;
    case PinSetting::AlternateFunction2: hw::SetPinFunction(step.pin, 2, false); break;
    }
    if (step.settleMs != 0)
        Sleep(step.settleMs);
}

// Outputs driven low as the device goes to sleep.
const int kSuspendLowPins[] = {165, 10, 109, 202, 155, 178, 68};

void ReadSetting(const win32::RegKey& key, const wchar_t* name, int& member)
{
    DWORD value = 0;
    if (key.ReadDword(name, &value))
        member = static_cast<int>(value);
}

} // namespace

namespace power {

Power::Power(CAudio& audio, CClock& clock, const ChecklistState& checklist, McuSender& mcu,
             LogSink& log, AacApplication& aac)
    : audio_(audio), clock_(clock), checklist_(checklist), mcu_(mcu), log_(log), aac_(aac),
      serviceWindow_(NULL), brightness_(50), offDelay_(3600), suspendOnly_(false), sw1Start_(0),
      suspendMargin_(60), suspendDelay_(60), displayOffMode_(false), suspended_(false),
      startupGrace_(false), locationTypeRead_(false), locationType_(0)
{
}

void Power::LoadPlatformSettings()
{
    win32::RegKey key;
    if (!key.Open(HKEY_CURRENT_USER, REG_PLATFORM_KEY))
        return;
    ReadSetting(key, L"Brightness", brightness_);
    ReadSetting(key, L"SuspendDelay", suspendDelay_);
    ReadSetting(key, L"OffDelay", offDelay_);
    ReadSetting(key, L"SW1Start", sw1Start_);
    int subSuspendOnly = suspendOnly_ ? 1 : 0;
    ReadSetting(key, L"SubSuspendOnly", subSuspendOnly);
    suspendOnly_ = subSuspendOnly != 0;
}

void Power::SetBrightness(int level)
{
    if (level == -1)
        level = brightness_;
    if (static_cast<unsigned>(level) > 100)
        return;
    hw::InitPwm(1, 1, 256);
    hw::SetPwmDuty(1, level);
    hw::SetPinFunction(13, 0, true); // pin 13 carries the PWM output
}

bool Power::InitPlatform(bool resume)
{
    idle_.idleStartTick = 0;
    const win32::UniqueHandle reload(
        OpenEventW(EVENT_ALL_ACCESS, FALSE, L"PowerManager/ReloadActivityTimeouts"));
    if (reload.IsValid())
        SetEvent(reload.Get());
    hw::InitI2c();
    hw::SetI2cSpeed(1);
    hw::InitGpio();
    hw::OpenDfs();
    hw::SetCpuFrequencyTarget(600000);
    for (size_t i = 0; i < V2_COUNT_OF(kPinSteps); ++i)
        ApplyPinStep(kPinSteps[i]);
    if (!resume)
        SetBluetoothLines(false); // the module rests switched off until its test
    LoadPlatformSettings();
    SetBrightness(-1);
    clock_.Init();
    audio_.InitAudio();
    if (resume)
        mcu_.QueueMcuText("Ready");
    return true;
}

void Power::ReleasePlatform()
{
    hw::SetPinLevel(165, 0);
    hw::CloseDfs();
    hw::ReleaseGpio();
    hw::ReleaseI2c();
}

void Power::WakeUp()
{
    idle_.idleStartTick = 0;
    ce::SetSystemPowerState(NULL, ce::POWER_STATE_ON, ce::POWER_FORCE);
}

void Power::EnterSuspend()
{
    log_.WriteEntry(L"Plimso Device", L"start suspend");
    aac_.Tell(kLumenoBeforeSuspend);
    hw::SetPinLevel(213, 1);
    audio_.AudioPowerDown();
    Sleep(50);
    for (size_t i = 0; i < V2_COUNT_OF(kSuspendLowPins); ++i)
        hw::SetPinLevel(kSuspendLowPins[i], 0);
    hw::SetPinLevel(24, 1);
    hw::SetPinLevel(27, 0);
    hw::GpioOutput(13, 0); // backlight off
    ReleasePlatform();
    if (displayOffMode_) {
        // The device keeps running with the display dark, at the lowest useful clock.
        hw::SetCpuFrequencyTarget(100000);
        suspended_ = true;
        return;
    }
    ce::FlushStore(L"DSK1:");
    suspended_ = true;
    ce::SetSystemPowerState(NULL, ce::POWER_STATE_SUSPEND, 0);
}

void Power::Resume()
{
    if (!suspended_)
        return;
    suspended_ = false;
    log_.WriteEntry(L"DeviceCtrl", L"start resume");
    InitPlatform(true);
    aac_.Tell(kLumenoAfterResume);
}

bool Power::CheckIdle()
{
    power::IdleInputs in = power::IdleInputs();
    in.suspendDelay = suspendDelay_;
    in.suspendMargin = suspendMargin_;
    if (suspendDelay_ > 0) {
        in.pin85High = hw::GetPinLevel(85) == 1;
        DWORD flags = 0;
        in.powerStateKnown = !in.pin85High && ce::GetSystemPowerState(&flags);
        in.powerFlags = flags;
    }
    in.routingMode = audio_.GetRoutingMode();
    in.checklistVisible = checklist_.Visible();
    in.now = GetTickCount();
    const power::IdleAction::Value action = power::DecideIdle(in, idle_);
    switch (action) {
    case power::IdleAction::RequestSuspend:
        PostMessageW(serviceWindow_, WM_IDLE_SUSPEND, 0, 0);
        return true;
    case power::IdleAction::RaiseClock: hw::SetCpuFrequencyTarget(600000); return false;
    case power::IdleAction::None: return false;
    }
    return false;
}

void Power::RequestSuspend()
{
    displayOffMode_ = suspendOnly_ || hw::GetPinLevel(85) == 1;
    const char* word = displayOffMode_ ? "LcdOff=" : "Suspend=";
    mcu_.QueueMcuText(std::string(word) + SuspendMinutes(offDelay_));
    log_.WriteVerbose(L"Plimso Device", L"suspend passed to pic");
}

void Power::SendStartWithSwitch(int seconds)
{
    const int ms = (seconds >= 0 ? seconds : sw1Start_) * 1000;
    mcu_.QueueMcuText("StartWithSwitch=" + DecimalText(ms));
}

void Power::SendKill()
{
    mcu_.QueueMcuText("Kill");
}

int Power::GetLocationType()
{
    if (!locationTypeRead_) {
        locationTypeRead_ = true;
        win32::RegKey key;
        if (key.Open(HKEY_LOCAL_MACHINE, REG_LUCE_KEY))
            ReadSetting(key, L"locationType", locationType_);
    }
    return locationType_;
}

} // namespace power
