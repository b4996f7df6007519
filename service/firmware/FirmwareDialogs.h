// The "Firmware update" dialog (208) that shows an update's progress and result.
#pragma once

#include <windows.h>

#include "service/core/resource.h"

// wParam of WM_FIRMWARE_STATUS.
enum : WPARAM {
    FW_DONE = 0,
    FW_TIMEOUT = 1,
    FW_ERROR = 2,
    FW_STEP = 3,
};

void BeginFirmwareUpdate(const wchar_t* path);
INT_PTR CALLBACK FirmwareDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
