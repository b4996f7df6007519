#include "service/checklist/Checklist.h"

#include "service/core/DeviceControl.h"
#include "service/core/resource.h"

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
    default: return;
    }
}
