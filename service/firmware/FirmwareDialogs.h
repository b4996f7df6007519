// The firmware update in front of the user: the "Firmware update" dialog (208) with the
// progress and the result, the "New firmware" dialog (212) that lists the files of the memory
// stick, and the checklist's "Update firmware" button.
#pragma once

#include <windows.h>

#include "service/firmware/FirmwareUpdater.h"
#include "service/firmware/UpdaterCore.h"
#include "service/resource.h"

#include <string>

using fw::FW_BUSY;
using fw::FW_DONE;
using fw::FW_ERROR;
using fw::FW_STEP;
using fw::FW_TIMEOUT;

// Shows dialog 208 and starts the update with that file (the "New firmware" dialog's OK and
// WM_COPYDATA selector 2). Busy when an update is running: that update goes on untouched, and
// a message box tells the user that the start was refused.
fw::UpdateStart::Value BeginFirmwareUpdate(FirmwareUpdater& updater, const wchar_t* path);
// Dialog 208, made hidden beside the service window from the templates' module, and given to
// the updater for its statuses.
HWND CreateFirmwareDialog(HINSTANCE templates, HWND owner, FirmwareUpdater& updater);

// "\USB HD\" or "\USB HD2\", whichever USB disk is not the touch controller's; empty when no
// memory stick qualifies.
std::wstring FindMemoryStick();

// The checklist's "Update firmware" (1113): the "New firmware" dialog, or the message that no
// memory stick was found.
void OnUpdateFirmwareButton(HWND checklist, HINSTANCE templates, FirmwareUpdater& updater);
