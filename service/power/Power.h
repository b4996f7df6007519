// The device's power: the platform settings, the hardware initialisation at start and after a
// resume and its release, the idle supervision, suspend and resume, the backlight, and the
// power manager's notifications. Window thread only.
#pragma once

#include <windows.h>

#include "common/Dialect.h"
#include "service/ServiceSeams.h"
#include "service/audio/Audio.h"
#include "service/checklist/ChecklistState.h"
#include "service/power/IdleSupervision.h"
#include "service/power/PowerNotifications.h"
#include "service/power/ShutdownWait.h"

#include <string>

namespace power {

class Power {
public:
    // The audio and the clock are initialised with the hardware; the checklist form keeps the
    // device awake while it is shown; the requests go to the microcontroller.
    Power(CAudio& audio, CClock& clock, const ChecklistState& checklist, McuSender& mcu,
          LogSink& log, AacApplication& aac);

    // Where WM_IDLE_SUSPEND goes; set once the service window exists.
    void SetServiceWindow(HWND window) { serviceWindow_ = window; }

    // The power manager's resume notifications, posted to the window from now until they are
    // stopped at the final release.
    bool StartPowerNotifications(HWND window) { return notifications_.Start(window); }
    void StopPowerNotifications() { notifications_.Stop(); }

    bool InitPlatform(bool resume);
    // The hardware part of the release, before a suspend and at the end.
    void ReleasePlatform();
    void LoadPlatformSettings();
    // -1 is the setting's level.
    void SetBrightness(int level);
    void WakeUp();
    // Once a second; true when the device asked to suspend.
    bool CheckIdle();
    void RequestSuspend();
    // -1 seconds is the setting's.
    void SendStartWithSwitch(int seconds);
    void SendKill();
    // The AAC application's location, read from the registry once.
    int GetLocationType();
    void EnterSuspend();
    void Resume();

    // The first seconds after start belong to the AAC application's own start-up: no idle
    // suspend meanwhile.
    bool InStartupGrace() const { return startupGrace_; }
    void SetStartupGrace(bool on) { startupGrace_ = on; }

    // The wait for the AAC application to close before the power goes off.
    ShutdownWait& Shutdown() { return shutdownWait_; }

private:
    CAudio& audio_;
    CClock& clock_;
    const ChecklistState& checklist_;
    McuSender& mcu_;
    LogSink& log_;
    AacApplication& aac_;
    HWND serviceWindow_;

    // The platform settings.
    int brightness_;
    int offDelay_;
    bool suspendOnly_;
    int sw1Start_;
    int suspendMargin_; // seconds
    int suspendDelay_;  // seconds
    // When the device went idle, and what it has seen since; the kind of the last suspend and
    // whether the device is in it.
    IdleState idle_;
    bool displayOffMode_;
    bool suspended_;
    bool startupGrace_;
    ShutdownWait shutdownWait_;
    bool locationTypeRead_;
    int locationType_;
    PowerNotifications notifications_;

    V2_NO_COPY(Power);
};

} // namespace power
