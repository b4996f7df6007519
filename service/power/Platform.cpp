// Platform settings, the hardware initialisation at start and after a resume, its release,
// and the idle supervision.
#include "service/core/DeviceControl.h"
#include <cstddef>

#include "common/Format.h"
#include "common/win32/Handle.h"
#include "common/win32/Registry.h"
#include "platform/CePlatform.h"
#include "platform/hw.h"
#include "service/core/Lumeno.h"
#include "service/core/SharedNames.h"
#include "service/peripherals/Bluetooth.h"
#include "service/power/IdleSupervision.h"
#include "service/power/SuspendMinutes.h"

namespace {

// Inputs of the module made plain GPIO at every start and resume.
const int kInputPins[] = {208, 209, 210, 211};
// Outputs driven low as the device goes to sleep.
const int kSuspendLowPins[] = {165, 10, 109, 202, 155, 178, 68};

void ReadSetting(const win32::RegKey& key, const wchar_t* name, int& member)
{
    DWORD value = 0;
    if (key.ReadDword(name, &value))
        member = static_cast<int>(value);
}

} // namespace

void DeviceControl::LoadPlatformSettings()
{
    win32::RegKey key;
    if (!key.Open(HKEY_CURRENT_USER, REG_PLATFORM_KEY))
        return;
    ReadSetting(key, L"Brightness", brightness);
    ReadSetting(key, L"SuspendDelay", suspendDelay);
    ReadSetting(key, L"OffDelay", offDelay);
    ReadSetting(key, L"SW1Start", sw1Start);
    int subSuspendOnly = suspendOnly ? 1 : 0;
    ReadSetting(key, L"SubSuspendOnly", subSuspendOnly);
    suspendOnly = subSuspendOnly != 0;
}

void DeviceControl::SetBrightness(int level)
{
    if (level == -1)
        level = brightness;
    if (static_cast<unsigned>(level) > 100)
        return;
    hw::InitPwm(1, 1, 256);
    hw::SetPwmDuty(1, level);
    hw::SetPinFunction(13, 0, true); // pin 13 carries the PWM output
}

bool DeviceControl::InitPlatform(bool resume)
{
    idle.idleStartTick = 0;
    const win32::UniqueHandle reload(
        OpenEventW(EVENT_ALL_ACCESS, FALSE, L"PowerManager/ReloadActivityTimeouts"));
    if (reload.IsValid())
        SetEvent(reload.Get());
    hw::InitI2c();
    hw::SetI2cSpeed(1);
    hw::InitGpio();
    hw::OpenDfs();
    hw::SetCpuFrequencyTarget(600000);
    for (size_t i = 0; i < V2_COUNT_OF(kInputPins); ++i) {
        hw::SetPinFunction(kInputPins[i], hw::kPlainGpio, false);
        hw::SetPinDirection(kInputPins[i], false);
    }
    hw::GpioOutput(27, 1);
    Sleep(120);
    hw::GpioOutput(165, 1);
    hw::GpioOutput(24, 0);
    hw::GpioOutput(178, 0);
    hw::GpioInput(110);
    hw::GpioInput(179);
    hw::GpioOutput(68, 1);
    hw::GpioInput(23);
    hw::GpioInput(212);
    hw::SetPinFunction(197, 2, false);
    if (!resume)
        SetBluetoothLines(false); // the module rests switched off until its test
    LoadPlatformSettings();
    SetBrightness(-1);
    clock.Init();
    audio.InitAudio();
    if (resume)
        QueueMcuText("Ready");
    return true;
}

void DeviceControl::ReleasePlatform(bool final)
{
    hw::SetPinLevel(165, 0);
    hw::CloseDfs();
    hw::ReleaseGpio();
    hw::ReleaseI2c();
    if (!final)
        return;
    powerNotifications_.Stop();
    if (!mcuChannel.IsEmpty()) {
        mcuChannel->StopMonitor();
        mcuChannel.Reset();
    }
    deviceLog.Reset();
    irBuffer.Reset();
    irLength = 0;
}

void DeviceControl::TellLumeno(WPARAM command) const
{
    SendLumenoControl(controlMessage, command);
}

void DeviceControl::WakeUp()
{
    idle.idleStartTick = 0;
    ce::SetSystemPowerState(NULL, ce::POWER_STATE_ON, ce::POWER_FORCE);
}

void DeviceControl::EnterSuspend()
{
    deviceLog->WriteEntry(L"Plimso Device", L"start suspend");
    TellLumeno(kLumenoBeforeSuspend);
    hw::SetPinLevel(213, 1);
    audio.AudioPowerDown();
    Sleep(50);
    for (size_t i = 0; i < V2_COUNT_OF(kSuspendLowPins); ++i)
        hw::SetPinLevel(kSuspendLowPins[i], 0);
    hw::SetPinLevel(24, 1);
    hw::SetPinLevel(27, 0);
    hw::GpioOutput(13, 0); // backlight off
    ReleasePlatform(false);
    if (displayOffMode) {
        // The device keeps running with the display dark, at the lowest useful clock.
        hw::SetCpuFrequencyTarget(100000);
        suspended = true;
        return;
    }
    ce::FlushStore(L"DSK1:");
    suspended = true;
    ce::SetSystemPowerState(NULL, ce::POWER_STATE_SUSPEND, 0);
}

void DeviceControl::Resume()
{
    if (!suspended)
        return;
    suspended = false;
    deviceLog->WriteEntry(L"DeviceCtrl", L"start resume");
    InitPlatform(true);
    TellLumeno(kLumenoAfterResume);
}

bool DeviceControl::CheckIdle()
{
    power::IdleInputs in = power::IdleInputs();
    in.suspendDelay = suspendDelay;
    in.suspendMargin = suspendMargin;
    if (suspendDelay > 0) {
        in.pin85High = hw::GetPinLevel(85) == 1;
        DWORD flags = 0;
        in.powerStateKnown = !in.pin85High && ce::GetSystemPowerState(&flags);
        in.powerFlags = flags;
    }
    in.routingMode = audio.GetRoutingMode();
    in.checklistVisible = checklist.Visible();
    in.now = GetTickCount();
    const power::IdleAction::Value action = power::DecideIdle(in, idle);
    switch (action) {
    case power::IdleAction::RequestSuspend:
        PostMessageW(serviceWindow, WM_IDLE_SUSPEND, 0, 0);
        return true;
    case power::IdleAction::RaiseClock: hw::SetCpuFrequencyTarget(600000); return false;
    case power::IdleAction::None: return false;
    }
    return false;
}

void DeviceControl::RequestSuspend()
{
    displayOffMode = suspendOnly || hw::GetPinLevel(85) == 1;
    const char* word = displayOffMode ? "LcdOff=" : "Suspend=";
    QueueMcuText(std::string(word) + SuspendMinutes(offDelay));
    deviceLog->WriteVerbose(L"Plimso Device", L"suspend passed to pic");
}

void DeviceControl::SendStartWithSwitch(int seconds)
{
    const int ms = (seconds >= 0 ? seconds : sw1Start) * 1000;
    QueueMcuText("StartWithSwitch=" + DecimalText(ms));
}

void DeviceControl::SendKill()
{
    QueueMcuText("Kill");
}

int DeviceControl::GetLocationType()
{
    if (!locationTypeRead_) {
        locationTypeRead_ = true;
        win32::RegKey key;
        if (key.Open(HKEY_LOCAL_MACHINE, REG_LUCE_KEY))
            ReadSetting(key, L"locationType", locationType_);
    }
    return locationType_;
}
