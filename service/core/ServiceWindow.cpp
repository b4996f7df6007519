#include "service/core/ServiceWindow.h"
#include <cstddef>

#include "common/Format.h"
#include "platform/hw.h"
#include "service/checklist/Checklist.h"
#include "service/checklist/VersionInfo.h"
#include "service/core/DeviceControl.h"
#include "service/core/Lumeno.h"
#include "common/SharedNames.h"
#include "service/firmware/FirmwareDialogs.h"
#include "service/peripherals/Bluetooth.h"
#include "service/peripherals/TouchConfig.h"

#include <cwchar>
#include <string>

namespace {

// The service window is built from a dialog template, so its default procedure is the dialog
// one.
LRESULT Default(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefDlgProcW(window, message, wParam, lParam);
}

DeviceControl& Device()
{
    return DeviceControl::Instance();
}

LRESULT OnDestroy(HWND window)
{
    SendMessageW(window, WM_SHUTDOWN, 0, 0);
    return 1;
}

LRESULT OnClose(HWND window)
{
    // The checklist is only hidden: the window is the service and is never destroyed.
    Device().ChecklistForm().SetVisible(false);
    ShowWindow(window, SW_HIDE);
    return 0;
}

void OnCopyData(HWND window, HWND requester, const COPYDATASTRUCT* copy, LRESULT& result,
                bool& handled)
{
    if (copy == NULL)
        return;
    switch (copy->dwData) {
    case kCopyMcuText:
    case kCopyMcuTextToo:
        Device().QueueMcuMessage(requester, copy->lpData, copy->cbData, mcu::kTypeText);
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
        if (BeginFirmwareUpdate(path.c_str()) == fw::UpdateStart::Busy) {
            result = kCopyFirmwareBusy;
            handled = true;
        }
        return;
    }
    default: return;
    }
}

void OnTimer(HWND window, UINT_PTR id)
{
    switch (id) {
    case TIMER_IDLE:
        Device().CheckMcuLine();
        (void)Device().CheckIdle();
        return;
    case TIMER_SHUTDOWN_WAIT:
        if (Device().Shutdown().Tick(FindLumenoWindow() != NULL))
            return;
        KillTimer(window, TIMER_SHUTDOWN_WAIT);
        SendMessageW(window, WM_POWER_OFF, 0, 0);
        return;
    case TIMER_STARTUP_GRACE:
        KillTimer(window, TIMER_STARTUP_GRACE);
        Device().SetStartupGrace(false);
        return;
    default: return;
    }
}

void OnPowerNotify(WPARAM wParam, LPARAM lParam)
{
    wchar_t text[64];
    (void)FormatText(text, V2_COUNT_OF(text), L"%d %d powerbroadcast", static_cast<int>(wParam),
                     static_cast<int>(lParam));
    Device().Log()->WriteVerbose(L"DeviceCtrl", text);
    if (wParam == kPowerNotifyResume)
        Device().Resume();
}

void OnIdleSuspend()
{
    // The first seconds after start belong to the AAC application's own start-up.
    if (!Device().InStartupGrace())
        Device().RequestSuspend();
}

void OnShutdown(HWND window)
{
    if (FindLumenoWindow() != NULL) {
        Device().Shutdown().Begin();
        Device().TellLumeno(kLumenoClose);
        SetTimer(window, TIMER_SHUTDOWN_WAIT, kShutdownWaitPeriodMs, NULL);
        return;
    }
    SendMessageW(window, WM_POWER_OFF, 0, 0);
}

void MicrophoneCommand(unsigned command)
{
    CAudio& audio = Device().Audio();
    switch (command) {
    case kMicRestoreRoute: Device().Microphone().RestoreRoute(); return;
    case kMicRecordRoute: Device().Microphone().RouteForRecording(); return;
    case kMicOn: audio.SetMicrophone(true); return;
    case kMicOff: audio.SetMicrophone(false); return;
    case kMicToggle: audio.SetMicrophone(!audio.IsMicrophoneOn()); return;
    case kMicPin10Low: audio.SetPin10(false); return;
    case kMicPin10High: audio.SetPin10(true); return;
    default: return;
    }
}

void OnToggleMic(WPARAM wParam, LPARAM lParam)
{
    wchar_t text[64];
    (void)FormatText(text, V2_COUNT_OF(text), L"togglemic %d %d", static_cast<int>(wParam),
                     static_cast<int>(lParam));
    Device().Log()->WriteVerbose(L"DeviceCtrl", text);
    MicrophoneCommand(static_cast<unsigned>(wParam));
}

LRESULT OnQueryBattery(HWND window, WPARAM which, LPARAM lParam, bool& handled)
{
    // A burst of queries is answered once for each caller still waiting, not once per query.
    MSG pending;
    while (PeekMessageW(&pending, window, WM_QUERY_BATTERY, WM_QUERY_BATTERY, PM_REMOVE)) {
    }
    handled = which == kBatteryQueryState || which == kBatteryQueryCapacity;
    if (which == kBatteryQueryState)
        return Device().Battery().state;
    if (which == kBatteryQueryCapacity)
        return Device().Battery().capacity;
    return 0;
}

// Serial numbers have the form "VR2" + the device number ("VR21234"); programs ask for the
// number with the type tag 0xB0000. A serial number too short to hold one gives the tag alone.
LRESULT SerialNumberCode()
{
    const std::wstring serial = Device().GetSerialNumber();
    const long number = serial.size() >= 4 ? wcstol(serial.c_str() + 3, NULL, 10) : 0;
    return 0xB0000 | (static_cast<unsigned long>(number) & 0xFFFF);
}

LRESULT OnDeviceCtrl(WPARAM command, LPARAM argument, bool& handled)
{
    DeviceControl& device = Device();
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
    case kCtrlMicrophone: MicrophoneCommand(static_cast<unsigned>(argument)); break;
    // A pin is low or high: any argument but 0 drives it high.
    case kCtrlPin178: hw::GpioOutput(178, argument != 0 ? 1 : 0); break;
    case kCtrlPin110: hw::GpioOutput(110, argument != 0 ? 1 : 0); break;
    case kCtrlBluetoothLines: SetBluetoothLines(argument == 1); break;
    case kCtrlAudioRoute: device.Audio().SetAudioRoute(static_cast<int>(argument)); break;
    case kCtrlReloadSettings:
        device.LoadPlatformSettings();
        device.SetBrightness(-1);
        device.SendStartWithSwitch(-1);
        break;
    case kCtrlBrightness: device.SetBrightness(static_cast<int>(argument)); break;
    case kCtrlResume: device.Resume(); break;
    case kCtrlSerialNumberCode: handled = true; return SerialNumberCode();
    case kCtrlVersionBox: ShowVersionBox(); break;
    case kCtrlStartWithSwitch: device.SendStartWithSwitch(static_cast<int>(argument)); break;
    case kCtrlTouchConfig: InstallTouchConfig(static_cast<int>(argument)); break;
    case kCtrlWakeUp: device.WakeUp(); break;
    default: break;
    }
    return 0;
}

void OnAmpSwitch(WPARAM which)
{
    CAudio& audio = Device().Audio();
    switch (which) {
    case kAmpHeadphoneOn: audio.SetHeadphoneAmp(true); return;
    case kAmpHeadphoneOff: audio.SetHeadphoneAmp(false); return;
    case kAmpSpeakerOn: audio.SetSpeakerAmp(true); return;
    case kAmpSpeakerOff: audio.SetSpeakerAmp(false); return;
    default: return;
    }
}

} // namespace

static LRESULT Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages that arrive before start-up made the application object or after shutdown
    // freed it only get the default handling.
    if (!DeviceControl::Exists())
        return Default(window, message, wParam, lParam);
    LRESULT result = 0;
    bool handled = false;
    switch (message) {
    case WM_DESTROY: return OnDestroy(window);
    case WM_CLOSE: return OnClose(window);
    case WM_COPYDATA:
        OnCopyData(window, reinterpret_cast<HWND>(wParam),
                   reinterpret_cast<const COPYDATASTRUCT*>(lParam), result, handled);
        break;
    case WM_COMMAND: OnChecklistCommand(window, LOWORD(wParam), HIWORD(wParam)); return 0;
    case WM_TIMER: OnTimer(window, wParam); break;
    case WM_POWER_NOTIFY: OnPowerNotify(wParam, lParam); break;
    case WM_SERIAL_BYTE:
        Device().OnMcuByte(static_cast<DWORD>(lParam), static_cast<uint8_t>(wParam & 0xFF));
        break;
    case WM_SHOW_CHECKLIST: ShowChecklist(window); break;
    case WM_IDLE_SUSPEND: OnIdleSuspend(); break;
    case WM_SHUTDOWN: OnShutdown(window); break;
    case WM_SET_VOLUME: Device().Audio().SetVolume(static_cast<int>(wParam)); break;
    case WM_QUIT_SERVICE: PostQuitMessage(2); break;
    case WM_POWER_OFF: Device().SendKill(); break;
    case WM_TOGGLE_MIC: OnToggleMic(wParam, lParam); break;
    case WM_QUERY_BATTERY: result = OnQueryBattery(window, wParam, lParam, handled); break;
    case WM_DEVICE_CTRL: result = OnDeviceCtrl(wParam, lParam, handled); break;
    case WM_AMP_SWITCH: OnAmpSwitch(wParam); break;
    default: break;
    }
    return handled ? result : Default(window, message, wParam, lParam);
}

LRESULT CALLBACK ServiceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A failure raised inside a handler (a driver fault during a checklist test) ends that
    // handler only: it never unwinds through the platform's message dispatch.
    try {
        return Dispatch(window, message, wParam, lParam);
    } catch (...) {
        return 0;
    }
}
