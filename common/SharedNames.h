// Names and numbers that the device programs share with each other and with outside programs.
// Other programs hard-code these values: they never change.
#pragma once

#define VORLIN2_WIDE2(s) L##s
#define VORLIN2_WIDE(s) VORLIN2_WIDE2(s)

// Window messages of the service window (class "PlimsoInternal"), each with its fixed number.
// One list: the constants below and the simulator's window driver (its message names) expand it.
#define VORLIN2_SERVICE_MESSAGES(X)                                                                \
    X(WM_POWER_NOTIFY, 0x8064)                                                                     \
    X(WM_SERIAL_BYTE, 0x80CD)                                                                      \
    X(WM_SHOW_CHECKLIST, 0x80D2)                                                                   \
    X(WM_IDLE_SUSPEND, 0x80D3)                                                                     \
    X(WM_SHUTDOWN, 0x80D4)                                                                         \
    X(WM_SET_VOLUME, 0x80D5)                                                                       \
    X(WM_QUIT_SERVICE, 0x80D6)                                                                     \
    X(WM_POWER_OFF, 0x80D7)                                                                        \
    X(WM_TOGGLE_MIC, 0x80D8)                                                                       \
    X(WM_QUERY_BATTERY, 0x80D9)                                                                    \
    X(WM_DEVICE_CTRL, 0x80DB)                                                                      \
    X(WM_FIRMWARE_STATUS, 0x80DE) /* to the firmware update dialog */                              \
    X(WM_AMP_SWITCH, 0x876C)

#define VORLIN2_MESSAGE_NUMBER(name, number) const unsigned name = number;
VORLIN2_SERVICE_MESSAGES(VORLIN2_MESSAGE_NUMBER)
#undef VORLIN2_MESSAGE_NUMBER

// wParam of WM_DEVICE_CTRL: what another program asks of the service; lParam is the argument.
enum DeviceCtrlCommand {
    kCtrlSpeakerAmp = 1,        // argument 0 off, kAmpToggle, anything else on
    kCtrlHeadphoneAmp = 2,      // likewise
    kCtrlMicrophone = 3,        // argument a MicrophoneCommand
    kCtrlPin178 = 4,            // argument 0 low, anything else high
    kCtrlPin110 = 5,            // likewise
    kCtrlBluetoothLines = 6,    // argument 1 on, anything else off
    kCtrlAudioRoute = 7,        // argument the routing mode
    kCtrlReloadSettings = 8,    // the platform settings read again and applied
    kCtrlBrightness = 9,        // argument 0..100
    kCtrlResume = 10,           // the resume sequence
    kCtrlSerialNumberCode = 11, // answers the device number (the only command that answers)
    kCtrlVersionBox = 12,       // the version information box
    kCtrlStartWithSwitch = 14,  // argument seconds, or negative
    kCtrlTouchConfig = 15,      // argument the display rotation code
    kCtrlWakeUp = 16
};
// The argument of kCtrlSpeakerAmp and kCtrlHeadphoneAmp that switches the amplifier over.
const long kAmpToggle = 2;

// wParam of WM_TOGGLE_MIC, and the argument of kCtrlMicrophone.
enum MicrophoneCommand {
    kMicRestoreRoute = 0, // back to the routing mode kept by kMicRecordRoute, if any
    kMicRecordRoute = 1,  // keep the routing mode and route the microphone
    kMicOn = 2,
    kMicOff = 3,
    kMicToggle = 4,
    kMicPin10Low = 5,
    kMicPin10High = 6
};

// wParam of WM_AMP_SWITCH.
enum AmpSwitch { kAmpHeadphoneOn = 1, kAmpHeadphoneOff = 2, kAmpSpeakerOn = 5, kAmpSpeakerOff = 6 };

// wParam of WM_QUERY_BATTERY: the value the service answers.
enum BatteryQuery { kBatteryQueryState = 12, kBatteryQueryCapacity = 13 };

// dwData of WM_COPYDATA to the service window.
enum CopyDataKind {
    kCopyMcuText = 0, // text for the microcontroller (1 is taken the same)
    kCopyMcuTextToo = 1,
    kCopyFirmwarePath = 2 // the HEX file of a firmware update, in wide characters
};

// Result of WM_COPYDATA kCopyFirmwarePath when a firmware update is already running: the start
// is refused and the running update goes on untouched. Any other start gives the default result.
const long kCopyFirmwareBusy = -1;

// wParam of WM_POWER_NOTIFY for a resume.
const unsigned kPowerNotifyResume = 0x8066;

// Port number that the serial channel uses as lParam of WM_SERIAL_BYTE for the microcontroller,
// and the lParam of the key letters posted to the AAC application.
const unsigned kMcuPort = 3;

#define SERVICE_WINDOW_CLASS L"PlimsoInternal"
#define SERVICE_MUTEX_NAME L"PlimsoDeviceInternal"
#define AAC_WINDOW_CLASS L"Lumeno 4 Class"
#define AAC_CONTROL_MESSAGE L"LumenoControl"
#define UMSD_PREP_MUTEX_NAME L"Plimso_Umsd_Prepper"
#define UMSD_HELPER_QUIT_MUTEX_NAME L"Plimso_MassStorage_QuitHelper"
#define UMSD_HELPER_WINDOW_CLASS L"UMSD_HELPER"
// The on-screen keyboard switch: its window, and the registered message that switches the
// keyboard off.
#define KEYBOARD_TOGGLE_WINDOW_CLASS L"VKeyboardToggle"
#define KEYBOARD_TOGGLE_MESSAGE L"VKeyboardToggleMsg"

// wParam values of the AAC application's control message.
enum LumenoCommand { kLumenoBeforeSuspend = 1, kLumenoAfterResume = 2, kLumenoClose = 3 };

// Registry keys.
#define REG_PLATFORM_KEY L"SOFTWARE\\Plimso\\Platform" // HKEY_CURRENT_USER
#define REG_IWRAP_KEY L"SOFTWARE\\Plimso\\IwrapConfig" // HKEY_LOCAL_MACHINE
#define REG_LUCE_KEY L"Software\\luce"                 // HKEY_LOCAL_MACHINE
