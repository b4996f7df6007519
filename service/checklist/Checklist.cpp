#include "service/checklist/Checklist.h"

#include "service/core/DeviceControl.h"
#include "service/core/resource.h"
#include "service/firmware/FirmwareDialogs.h"
#include "service/peripherals/Bluetooth.h"

void ShowChecklist(HWND window)
{
    ShowWindow(window, SW_SHOW);
    DeviceControl::Instance().checklistVisible = true;
}

// Buttons of the form that are not listed here do nothing yet.
void OnChecklistCommand(HWND window, int controlId, int notification)
{
    DeviceControl& device = DeviceControl::Instance();
    switch (controlId) {
    case IDC_IR_REC: device.QueueMcuText("IRRecord"); return;
    case IDC_IR_SEND: device.RepeatIr(3); return;
    case IDC_UPDATE_FIRMWARE: OnUpdateFirmwareButton(window); return;
    case IDC_TEST_BT:
        if (CheckBtAddressField(window))
            RunBluetoothTest(window);
        return;
    default: return;
    }
}
