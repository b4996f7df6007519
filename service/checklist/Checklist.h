// The production and service checklist: the service window shown as a form.
#pragma once

#include <windows.h>

void ShowChecklist(HWND window);
void OnChecklistCommand(HWND window, int controlId, int notification);
