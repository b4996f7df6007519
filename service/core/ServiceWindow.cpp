#include "service/core/ServiceWindow.h"
#include <cstddef>

#include "common/Format.h"
#include "common/SharedNames.h"
#include "common/win32/Text.h"
#include "platform/CePlatform.h"
#include "platform/hw.h"
#include "service/checklist/Checklist.h"
#include "service/checklist/VersionInfo.h"
#include "service/core/DeviceControl.h"
#include "service/firmware/FirmwareDialogs.h"
#include "service/peripherals/Bluetooth.h"
#include "service/peripherals/TouchConfig.h"

#include <cwchar>
#include <exception>
#include <string>

namespace {

// The service window is built from a dialog template, so its default procedure is the dialog
// one.
LRESULT Default(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefDlgProcW(window, message, wParam, lParam);
}

// The entry point gives the window its application object once both exist, and takes it back
// before the object goes.
DeviceControl* DeviceOf(HWND window)
{
    return static_cast<DeviceControl*>(ce::GetDialogData(window));
}

LRESULT OnDestroy(HWND window)
{
    SendMessageW(window, WM_SHUTDOWN, 0, 0);
    return 1;
}

LRESULT OnClose(HWND window, DeviceControl& device)
{
    // The checklist is only hidden: the window is the service and is never destroyed.
    device.Checklist().form.SetVisible(false);
    ShowWindow(window, SW_HIDE);
    return 0;
}

void OnCopyData(DeviceControl& device, HWND requester, const COPYDATASTRUCT* copy, LRESULT& result,
                bool& handled)
{
    if (copy == NULL)
        return;
    switch (copy->dwData) {
    case kCopyMcuText:
    case kCopyMcuTextToo:
        device.Link().QueueMcuMessage(requester, copy->lpData, copy->cbData, mcu::kTypeText);
        result = 1;
        handled = true;
        return;
    case kCopyFirmwarePath: {
        // The path is read within the bytes the sender passed, terminated or not.
        const wchar_t* text = static_cast<const wchar_t*>(copy->lpData);
        const size_t maxChars = text != NULL ? copy->cbData / sizeof(wchar_t) : 0;
        size_t length = 0;
        while (length < maxChars && text[length] != L'\0')
            ++length;
        const std::wstring path(text, length);
        // The requester learns that its start was refused because an update is running;
        // otherwise the result stays the default one.
        if (BeginFirmwareUpdate(device.Updater(), path.c_str()) == fw::UpdateStart::Busy) {
            result = kCopyFirmwareBusy;
            handled = true;
        }
        return;
    }
    default: return;
    }
}

void OnTimer(HWND window, DeviceControl& device, UINT_PTR id)
{
    switch (id) {
    case TIMER_IDLE:
        device.Link().CheckMcuLine();
        (void)device.Power().CheckIdle();
        return;
    case TIMER_SHUTDOWN_WAIT:
        if (device.Power().Shutdown().Tick(device.Lumeno().IsRunning()))
            return;
        KillTimer(window, TIMER_SHUTDOWN_WAIT);
        SendMessageW(window, WM_POWER_OFF, 0, 0);
        return;
    case TIMER_STARTUP_GRACE:
        KillTimer(window, TIMER_STARTUP_GRACE);
        device.Power().SetStartupGrace(false);
        return;
    default: return;
    }
}

void OnPowerNotify(DeviceControl& device, WPARAM wParam, LPARAM lParam)
{
    wchar_t text[64];
    (void)FormatText(text, V2_COUNT_OF(text), L"%d %d powerbroadcast", static_cast<int>(wParam),
                     static_cast<int>(lParam));
    device.Log().WriteVerbose(L"DeviceCtrl", text);
    if (wParam == kPowerNotifyResume)
        device.Power().Resume();
}

void OnSerialByte(DeviceControl& device, DWORD port, uint8_t byte)
{
    device.Link().OnMcuByte(port, byte);
}

void OnIdleSuspend(DeviceControl& device)
{
    // The first seconds after start belong to the AAC application's own start-up.
    if (!device.Power().InStartupGrace())
        device.Power().RequestSuspend();
}

void OnShutdown(HWND window, DeviceControl& device)
{
    if (device.Lumeno().IsRunning()) {
        device.Power().Shutdown().Begin();
        device.Lumeno().Tell(kLumenoClose);
        SetTimer(window, TIMER_SHUTDOWN_WAIT, kShutdownWaitPeriodMs, NULL);
        return;
    }
    SendMessageW(window, WM_POWER_OFF, 0, 0);
}

void OnSetVolume(DeviceControl& device, int percent)
{
    device.Audio().SetVolume(percent);
}

void OnQuitService()
{
    // svc_notify's request: the message loop ends with the service's exit code 2.
    PostQuitMessage(2);
}

void OnPowerOff(DeviceControl& device)
{
    device.Power().SendKill();
}

void MicrophoneCommand(DeviceControl& device, unsigned command)
{
    CAudio& audio = device.Audio();
    switch (command) {
    case kMicRestoreRoute: device.Microphone().RestoreRoute(); return;
    case kMicRecordRoute: device.Microphone().RouteForRecording(); return;
    case kMicOn: audio.SetMicrophone(true); return;
    case kMicOff: audio.SetMicrophone(false); return;
    case kMicToggle: audio.SetMicrophone(!audio.IsMicrophoneOn()); return;
    case kMicPin10Low: audio.SetPin10(false); return;
    case kMicPin10High: audio.SetPin10(true); return;
    default: return;
    }
}

void OnToggleMic(DeviceControl& device, WPARAM wParam, LPARAM lParam)
{
    wchar_t text[64];
    (void)FormatText(text, V2_COUNT_OF(text), L"togglemic %d %d", static_cast<int>(wParam),
                     static_cast<int>(lParam));
    device.Log().WriteVerbose(L"DeviceCtrl", text);
    MicrophoneCommand(device, static_cast<unsigned>(wParam));
}

LRESULT OnQueryBattery(HWND window, DeviceControl& device, WPARAM which, bool& handled)
{
    // A burst of queries is answered once for each caller still waiting, not once per query.
    MSG pending;
    while (PeekMessageW(&pending, window, WM_QUERY_BATTERY, WM_QUERY_BATTERY, PM_REMOVE)) {
    }
    handled = which == kBatteryQueryState || which == kBatteryQueryCapacity;
    if (which == kBatteryQueryState)
        return device.Link().Battery().state;
    if (which == kBatteryQueryCapacity)
        return device.Link().Battery().capacity;
    return 0;
}

// Serial numbers have the form "VR2" + the device number ("VR21234"); programs ask for the
// number with the type tag 0xB0000. A serial number too short to hold one gives the tag alone.
LRESULT SerialNumberCode(const std::wstring& serial)
{
    const long number = serial.size() >= 4 ? wcstol(serial.c_str() + 3, NULL, 10) : 0;
    return 0xB0000 | (static_cast<unsigned long>(number) & 0xFFFF);
}

LRESULT OnDeviceCtrl(DeviceControl& device, WPARAM command, LPARAM argument, bool& handled)
{
    power::Power& power = device.Power();
    switch (command) {
    case kCtrlSpeakerAmp:
        if (argument == kAmpToggle)
            device.Audio().ToggleSpeakerAmp();
        else
            device.Audio().SetSpeakerAmp(argument != 0);
        break;
    case kCtrlHeadphoneAmp:
        if (argument == kAmpToggle)
            device.Audio().ToggleHeadphoneAmp();
        else
            device.Audio().SetHeadphoneAmp(argument != 0);
        break;
    case kCtrlMicrophone: MicrophoneCommand(device, static_cast<unsigned>(argument)); break;
    // A pin is low or high: any argument but 0 drives it high.
    case kCtrlPin178: hw::GpioOutput(178, argument != 0 ? 1 : 0); break;
    case kCtrlPin110: hw::GpioOutput(110, argument != 0 ? 1 : 0); break;
    case kCtrlBluetoothLines: SetBluetoothLines(argument == 1); break;
    case kCtrlAudioRoute: device.Audio().SetAudioRoute(static_cast<int>(argument)); break;
    case kCtrlReloadSettings:
        power.LoadPlatformSettings();
        power.SetBrightness(-1);
        power.SendStartWithSwitch(-1);
        break;
    case kCtrlBrightness: power.SetBrightness(static_cast<int>(argument)); break;
    case kCtrlResume: power.Resume(); break;
    case kCtrlSerialNumberCode:
        handled = true;
        return SerialNumberCode(device.Link().GetSerialNumber());
    case kCtrlVersionBox: ShowVersionBox(device.Link().GetPicVersion()); break;
    case kCtrlStartWithSwitch: power.SendStartWithSwitch(static_cast<int>(argument)); break;
    case kCtrlTouchConfig: InstallTouchConfig(static_cast<int>(argument)); break;
    case kCtrlWakeUp: power.WakeUp(); break;
    default: break;
    }
    return 0;
}

void OnAmpSwitch(DeviceControl& device, WPARAM which)
{
    CAudio& audio = device.Audio();
    switch (which) {
    case kAmpHeadphoneOn: audio.SetHeadphoneAmp(true); return;
    case kAmpHeadphoneOff: audio.SetHeadphoneAmp(false); return;
    case kAmpSpeakerOn: audio.SetSpeakerAmp(true); return;
    case kAmpSpeakerOff: audio.SetSpeakerAmp(false); return;
    default: return;
    }
}

} // namespace

// One line per message; unlisted messages, and every message while the window has no
// application object (before start-up gives it one, after shutdown takes it back), get the
// default handling.
static LRESULT Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DeviceControl* owner = DeviceOf(window);
    if (owner == NULL)
        return Default(window, message, wParam, lParam);
    DeviceControl& device = *owner;
    LRESULT result = 0;
    bool handled = false;
    switch (message) {
    case WM_DESTROY: return OnDestroy(window);
    case WM_CLOSE: return OnClose(window, device);
    case WM_COPYDATA:
        OnCopyData(device, reinterpret_cast<HWND>(wParam),
                   reinterpret_cast<const COPYDATASTRUCT*>(lParam), result, handled);
        break;
    case WM_COMMAND:
        OnChecklistCommand(window, device.Checklist(), LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_TIMER: OnTimer(window, device, wParam); break;
    case WM_POWER_NOTIFY: OnPowerNotify(device, wParam, lParam); break;
    case WM_SERIAL_BYTE:
        OnSerialByte(device, static_cast<DWORD>(lParam), static_cast<uint8_t>(wParam & 0xFF));
        break;
    case WM_SHOW_CHECKLIST: ShowChecklist(window, device.Checklist()); break;
    case WM_IDLE_SUSPEND: OnIdleSuspend(device); break;
    case WM_SHUTDOWN: OnShutdown(window, device); break;
    case WM_SET_VOLUME: OnSetVolume(device, static_cast<int>(wParam)); break;
    case WM_QUIT_SERVICE: OnQuitService(); break;
    case WM_POWER_OFF: OnPowerOff(device); break;
    case WM_TOGGLE_MIC: OnToggleMic(device, wParam, lParam); break;
    case WM_QUERY_BATTERY: result = OnQueryBattery(window, device, wParam, handled); break;
    case WM_DEVICE_CTRL: result = OnDeviceCtrl(device, wParam, lParam, handled); break;
    case WM_AMP_SWITCH: OnAmpSwitch(device, wParam); break;
    default: break;
    }
    return handled ? result : Default(window, message, wParam, lParam);
}

// What was caught goes to the device log with the message it ended, when the window has its
// application object and the log is still there.
static void LogCaughtFailure(HWND window, UINT message, const char* what)
{
    DeviceControl* device = DeviceOf(window);
    if (device == NULL)
        return;
    // A failure while it is written (no memory left for the text) is dropped with it.
    try {
        wchar_t number[32];
        (void)FormatText(number, V2_COUNT_OF(number), L"message 0x%04X", message);
        device->Log().WriteError(L"Service window",
                                 std::wstring(number) + L" ended by " + win32::Widen(what));
    } catch (...) {
    }
}

LRESULT CALLBACK ServiceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A failure raised inside a handler (a driver fault during a checklist test) ends that
    // handler only: it never unwinds through the platform's message dispatch.
    try {
        return Dispatch(window, message, wParam, lParam);
    } catch (const std::exception& failure) {
        LogCaughtFailure(window, message, failure.what());
        return 0;
    } catch (...) {
        LogCaughtFailure(window, message, "an unknown failure");
        return 0;
    }
}
