#include "service/checklist/Checklist.h"

#include "service/core/DeviceControl.h"

void ShowChecklist(HWND window)
{
    ShowWindow(window, SW_SHOW);
    DeviceControl::Instance().checklistVisible = true;
}

// The form's tests and fields are not on this build of the service yet: its buttons do nothing.
void OnChecklistCommand(HWND, int, int) {}
