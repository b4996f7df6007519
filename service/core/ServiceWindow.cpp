#include "service/core/ServiceWindow.h"

#include "service/checklist/Checklist.h"
#include "service/checklist/VersionInfo.h"
#include "service/core/DeviceControl.h"
#include "service/core/Lumeno.h"
#include "service/core/SharedNames.h"
#include "service/firmware/FirmwareDialogs.h"
#include "platform/hw.h"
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

DeviceControl& Device() { return DeviceControl::Instance(); }

// Routing mode remembered by microphone command 1; -1 when none.
int gRememberedRoute = -1;

LRESULT OnDestroy(HWND window)
{
    SendMessageW(window, WM_SHUTDOWN, 0, 0);
    return 1;
}

LRESULT OnClose(HWND window)
{
    // The checklist is only hidden: the window is the service and is never destroyed.
    Device().checklistVisible = false;
    ShowWindow(window, SW_HIDE);
    return 0;
}

void OnCopyData(HWND window, HWND requester, const COPYDATASTRUCT* copy, LRESULT& result,
                bool& handled)
{
    if (copy == nullptr)
        return;
    switch (copy->dwData) {
    case 0:
    case 1:
        Device().QueueMcuMessage(requester, copy->lpData, copy->cbData, mcu::kTypeText);
        result = 1;
        handled = true;
        return;
    case 2: {
        // The path is read within the bytes the sender passed, terminated or not.
        const wchar_t* text = static_cast<const wchar_t*>(copy->lpData);
        const size_t maxChars = text != nullptr ? copy->cbData / sizeof(wchar_t) : 0;
        const std::wstring path(text, wcsnlen(text, maxChars));
        BeginFirmwareUpdate(path.c_str());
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
        if (FindLumenoWindow() != nullptr && gShutdownWaitCount <= 3) {
            ++gShutdownWaitCount;
            return;
        }
        KillTimer(window, TIMER_SHUTDOWN_WAIT);
        SendMessageW(window, WM_POWER_OFF, 0, 0);
        ++gShutdownWaitCount;
        return;
    case TIMER_STARTUP_GRACE:
        KillTimer(window, TIMER_STARTUP_GRACE);
        gStartupGrace = false;
        return;
    default: return;
    }
}

void OnPowerNotify(WPARAM wParam, LPARAM lParam)
{
    wchar_t text[64];
    _snwprintf(text, 64, L"%d %d powerbroadcast", static_cast<int>(wParam),
               static_cast<int>(lParam));
    Device().deviceLog->WriteVerbose(L"DeviceCtrl", text);
    if (wParam == kPowerNotifyResume)
        Device().Resume();
}

void OnIdleSuspend()
{
    // The first seconds after start belong to the AAC application's own start-up.
    if (!gStartupGrace)
        Device().RequestSuspend();
}

void OnShutdown(HWND window)
{
    if (FindLumenoWindow() != nullptr) {
        gShutdownWaitCount = 0;
        SendLumenoControl(Device().controlMessage, kLumenoClose);
        SetTimer(window, TIMER_SHUTDOWN_WAIT, kShutdownWaitPeriodMs, nullptr);
        return;
    }
    SendMessageW(window, WM_POWER_OFF, 0, 0);
}

void MicrophoneCommand(int command)
{
    CAudio& audio = Device().audio;
    switch (command) {
    case 0:
        if (gRememberedRoute != -1) {
            audio.SetAudioRoute(gRememberedRoute);
            gRememberedRoute = -1;
        }
        return;
    case 1:
        gRememberedRoute = audio.GetRoutingMode();
        audio.SetAudioRoute(4);
        return;
    case 2: audio.SetMicrophone(true); return;
    case 3: audio.SetMicrophone(false); return;
    case 4: audio.SetMicrophone(!audio.IsMicrophoneOn()); return;
    case 5: audio.SetPin10(false); return;
    case 6: audio.SetPin10(true); return;
    default: return;
    }
}

void OnToggleMic(WPARAM wParam, LPARAM lParam)
{
    wchar_t text[64];
    _snwprintf(text, 64, L"togglemic %d %d", static_cast<int>(wParam), static_cast<int>(lParam));
    Device().deviceLog->WriteVerbose(L"DeviceCtrl", text);
    MicrophoneCommand(static_cast<int>(wParam));
}

LRESULT OnQueryBattery(HWND window, WPARAM which, LPARAM lParam, bool& handled)
{
    // A burst of queries is answered once for each caller still waiting, not once per query.
    MSG pending;
    while (PeekMessageW(&pending, window, WM_QUERY_BATTERY, WM_QUERY_BATTERY, PM_REMOVE)) {
    }
    handled = which == 12 || which == 13;
    if (which == 12)
        return Device().battery.state;
    if (which == 13)
        return Device().battery.capacity;
    return 0;
}

// Serial numbers have the form "VR2" + the device number ("VR21234"); programs ask for the
// number with the type tag 0xB0000. A serial number too short to hold one gives the tag alone.
LRESULT SerialNumberCode()
{
    const std::wstring& serial = Device().serialNumber;
    const long number = serial.size() >= 4 ? wcstol(serial.c_str() + 3, nullptr, 10) : 0;
    return 0xB0000 | (static_cast<unsigned long>(number) & 0xFFFF);
}

LRESULT OnDeviceCtrl(WPARAM command, LPARAM argument, bool& handled)
{
    DeviceControl& device = Device();
    switch (command) {
    case 1:
        if (argument == 2)
            device.audio.ToggleSpeakerAmp();
        else
            device.audio.SetSpeakerAmp(argument != 0);
        break;
    case 2:
        if (argument == 2)
            device.audio.ToggleHeadphoneAmp();
        else
            device.audio.SetHeadphoneAmp(argument != 0);
        break;
    case 3: MicrophoneCommand(static_cast<int>(argument)); break;
    // A pin is low or high: any argument but 0 drives it high.
    case 4: hw::GpioOutput(178, argument != 0 ? 1 : 0); break;
    case 5: hw::GpioOutput(110, argument != 0 ? 1 : 0); break;
    case 6: SetBluetoothLines(argument == 1); break;
    case 7: device.audio.SetAudioRoute(static_cast<int>(argument)); break;
    case 8:
        device.LoadPlatformSettings();
        device.SetBrightness(-1);
        device.SendStartWithSwitch(-1);
        break;
    case 9: device.SetBrightness(static_cast<int>(argument)); break;
    case 10: device.Resume(); break;
    case 11: handled = true; return SerialNumberCode();
    case 12: ShowVersionBox(); break;
    case 14: device.SendStartWithSwitch(static_cast<int>(argument)); break;
    case 15: InstallTouchConfig(static_cast<int>(argument)); break;
    case 16: device.WakeUp(); break;
    default: break;
    }
    return 0;
}

void OnAmpSwitch(WPARAM which)
{
    CAudio& audio = Device().audio;
    switch (which) {
    case 1: audio.SetHeadphoneAmp(true); return;
    case 2: audio.SetHeadphoneAmp(false); return;
    case 5: audio.SetSpeakerAmp(true); return;
    case 6: audio.SetSpeakerAmp(false); return;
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
    case WM_SET_VOLUME: Device().audio.SetVolume(static_cast<int>(wParam)); break;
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
