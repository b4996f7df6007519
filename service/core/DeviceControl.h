// The service's application object: one per process, owner of every long-lived part of the
// service. Only the window thread touches it; other threads reach it by posted messages.
#pragma once

#include <windows.h>

#include "common/Dialect.h"
#include "common/ScopedPtr.h"
#include "service/audio/Audio.h"
#include "service/audio/MicrophoneRouting.h"
#include "service/checklist/ChecklistState.h"
#include "service/core/DeviceLog.h"
#include "service/firmware/FirmwareUpdater.h"
#include "service/mcu/McuProtocol.h"
#include "service/mcu/SerialInput.h"
#include "service/power/IdleSupervision.h"
#include "service/power/PowerNotifications.h"
#include "service/power/ShutdownWait.h"

#include <deque>
#include <string>

// The last battery report of the microcontroller; -1 until the first report of each value.
struct BatteryStatus {
    BatteryStatus() : capacity(-1), voltage(-1), state(-1) {}

    int capacity; // percent
    int voltage;  // millivolts
    int state;    // 1..3
};

class DeviceControl {
public:
    static DeviceControl& Instance();
    static void Destroy();
    static bool Exists();

    // Microcontroller link.
    void StartPicComm();
    void QueueMcuMessage(HWND requester, const void* data, size_t length, uint8_t type);
    void QueueMcuText(const std::string& text);
    void OnMcuByte(DWORD port, uint8_t byte);
    // Once a second: a frame from the microcontroller that stopped before its end is asked for
    // again.
    void CheckMcuLine();
    // The update is over: a bootloader request left unanswered at the queue head goes.
    void DropBootloaderRequest();

    // Platform and power.
    // The power manager's resume notifications, posted to the window from now until the
    // platform is released for good.
    bool StartPowerNotifications(HWND window) { return powerNotifications_.Start(window); }
    bool InitPlatform(bool resume);
    void ReleasePlatform(bool final);
    void LoadPlatformSettings();
    void SetBrightness(int level);
    void WakeUp();
    bool CheckIdle();
    void RequestSuspend();
    void SendStartWithSwitch(int seconds);
    void SendKill();
    int GetLocationType();
    void EnterSuspend();
    void Resume();

    // Device events from the microcontroller.
    void SetCapacity(int capacity);
    void SetVoltage(int value);
    void SetChargerFlags(int flags);
    void AddPicLogLine(const std::wstring& line);
    std::wstring GetPicLogText() const;
    void LearnIrCode(const BYTE* code, DWORD length);
    void SaveIrCode();
    void RepeatIr(int count);
    std::wstring GetPicVersion() const { return mcuVersion; }
    std::wstring GetSerialNumber() const { return serialNumber; }
    void SetPicVersion(const std::wstring& version) { mcuVersion = version; }
    void SetSerialNumber(const std::wstring& serial) { serialNumber = serial; }
    const BatteryStatus& Battery() const { return battery; }

    // The service's window, set once it exists; the update dialog's, made beside it.
    HWND ServiceWindow() const { return serviceWindow; }
    void SetServiceWindow(HWND window) { serviceWindow = window; }
    HWND FirmwareDialog() const { return firmwareDialog; }
    void SetFirmwareDialog(HWND dialog) { firmwareDialog = dialog; }
    // The module the dialog templates are loaded from: the resource module when there is one,
    // else the program's own.
    HINSTANCE DialogModule() const;

    // The parts the other subsystems work with.
    FirmwareUpdater& Updater() { return firmwareUpdater; }
    CAudio& Audio() { return audio; }
    MicrophoneRouting& Microphone() { return microphone; }
    ChecklistState& ChecklistForm() { return checklist; }
    power::ShutdownWait& Shutdown() { return shutdownWait; }
    // The device log; none once the platform is released for good.
    DeviceLog* Log() const { return deviceLog.Get(); }
    // The Bluetooth module's port, -1 when the registry names none.
    int BluetoothPort() const { return bluetoothPort; }

    // The first seconds after start belong to the AAC application's own start-up: no idle
    // suspend meanwhile.
    bool InStartupGrace() const { return startupGrace; }
    void SetStartupGrace(bool on) { startupGrace = on; }

    // Sends the AAC application one of its control commands (kLumenoClose, ...).
    void TellLumeno(WPARAM command) const;

private:
    DeviceControl();
    ~DeviceControl();

    HMODULE resourceModule;
    HWND serviceWindow;
    HWND firmwareDialog;
    int bluetoothPort;
    // The AAC application's registered control message.
    UINT controlMessage;
    FirmwareUpdater firmwareUpdater;
    ScopedPtr<DeviceLog> deviceLog;
    BatteryStatus battery;
    CAudio audio;
    MicrophoneRouting microphone; // works on audio, made before it
    ChecklistState checklist;
    power::ShutdownWait shutdownWait;
    bool startupGrace;
    std::wstring mcuVersion;
    std::wstring serialNumber;

    // The microcontroller link: its port and channel, the outgoing queue, and frames as they
    // arrive.
    DWORD mcuPort;
    ScopedPtr<PlimsoFramework::CSerialInput> mcuChannel;
    mcu::McuQueue mcuQueue;
    mcu::McuReceiver mcuReceiver;
    // The platform settings and the clock chip.
    CClock clock;
    int brightness;
    int offDelay;
    bool suspendOnly;
    int sw1Start;
    int suspendMargin; // seconds
    int suspendDelay;  // seconds
    // The idle supervision's state: when the device went idle, and what it has seen since; the
    // kind of the last suspend and whether the device is in it.
    power::IdleState idle;
    bool displayOffMode;
    bool suspended;
    // The learnt infrared code, and the microcontroller's log lines for the checklist.
    ScopedArray<BYTE> irBuffer;
    DWORD irLength;
    std::deque<std::wstring> picLogTexts;

    PowerNotifications powerNotifications_;
    // The AAC application's location, read from the registry once.
    bool locationTypeRead_;
    int locationType_;

    V2_NO_COPY(DeviceControl);
};
