// Names and numbers that the device programs share with each other and with outside programs.
// Other programs hard-code these values: they never change.
#pragma once

#define VORLIN2_WIDE2(s) L##s
#define VORLIN2_WIDE(s) VORLIN2_WIDE2(s)

// Window messages of the service window (class "PlimsoInternal").
enum : unsigned {
    WM_POWER_NOTIFY = 0x8064,
    WM_SERIAL_BYTE = 0x80CD,
    WM_SHOW_CHECKLIST = 0x80D2,
    WM_IDLE_SUSPEND = 0x80D3,
    WM_SHUTDOWN = 0x80D4,
    WM_SET_VOLUME = 0x80D5,
    WM_QUIT_SERVICE = 0x80D6,
    WM_POWER_OFF = 0x80D7,
    WM_TOGGLE_MIC = 0x80D8,
    WM_QUERY_BATTERY = 0x80D9,
    WM_DEVICE_CTRL = 0x80DB,
    WM_FIRMWARE_STATUS = 0x80DE, // to the firmware update dialog
    WM_AMP_SWITCH = 0x876C,
};

// wParam of WM_POWER_NOTIFY for a resume.
constexpr unsigned kPowerNotifyResume = 0x8066;

// Port number that the serial channel uses as lParam of WM_SERIAL_BYTE for the microcontroller,
// and the lParam of the key letters posted to the AAC application.
constexpr unsigned kMcuPort = 3;

#define SERVICE_WINDOW_CLASS L"PlimsoInternal"
#define SERVICE_MUTEX_NAME L"PlimsoDeviceInternal"
#define AAC_WINDOW_CLASS L"Lumeno 4 Class"
#define AAC_CONTROL_MESSAGE L"LumenoControl"
#define UMSD_PREP_MUTEX_NAME L"Plimso_Umsd_Prepper"
#define UMSD_HELPER_QUIT_MUTEX_NAME L"Plimso_MassStorage_QuitHelper"
#define UMSD_HELPER_WINDOW_CLASS L"UMSD_HELPER"

// wParam values of the AAC application's control message.
enum : unsigned {
    kLumenoBeforeSuspend = 1,
    kLumenoAfterResume = 2,
    kLumenoClose = 3,
};

// Registry keys.
#define REG_PLATFORM_KEY L"SOFTWARE\\Plimso\\Platform"     // HKEY_CURRENT_USER
#define REG_IWRAP_KEY L"SOFTWARE\\Plimso\\IwrapConfig"     // HKEY_LOCAL_MACHINE
#define REG_LUCE_KEY L"Software\\luce"                     // HKEY_LOCAL_MACHINE
