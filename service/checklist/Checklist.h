// The production and service checklist: the service window shown as a form. It keeps no state of
// its own: the report file is loaded into the form when it opens and rewritten from the form
// after every change.
#pragma once

#include <windows.h>

#include "common/Types.h"
#include <string>

struct ChecklistDevice;

// WM_SHOW_CHECKLIST: fill the form from the device and the files, and show it.
void ShowChecklist(HWND window, ChecklistDevice& device);
// WM_COMMAND of the form's controls.
void OnChecklistCommand(HWND window, ChecklistDevice& device, int controlId, int notification);
// A hardware test's result in one of the form's check boxes, kept as the operator's click is.
void SetTestVerdict(HWND window, ChecklistDevice& device, int checkBoxId, bool passed);

// The checklist's files and the device's version texts.
class Checklist {
public:
    // The report file (path, or the default one) into the form, then the burn-in result.
    static void Load(HWND window, ChecklistDevice& device, const wchar_t* path);
    // The form into the report file (path, or the default one) and the memory card's copy.
    static void Save(HWND window, ChecklistDevice& device, const wchar_t* path);
    // One pass of the burn-in test.
    static void WriteBurnInResult(ChecklistDevice& device, int startCapacity,
                                  uint32_t elapsedSeconds);
    // Version and board values selected by mask bits (checklist::kReport...), alone or in the
    // report line.
    static std::wstring ReportText(uint32_t mask);
};
