// The pieces of the checklist window that its command dispatch calls: the commands, the hardware
// tests, the serial-number programming and the PCB data.
#pragma once

#include <windows.h>

#include <string>

struct ChecklistDevice;

// ---- Form (Checklist.cpp) ----

// After a checkbox click, "Set RTC", "Burnintest" or a text change of a report edit: the date
// of the last change, and the report file while the form is shown.
void ApplyChangeRule(HWND window, ChecklistDevice& device);
// A control's text, at most maxChars characters.
std::wstring ControlText(HWND window, int controlId, int maxChars);

// ---- Commands (ChecklistCommands.cpp) ----

void OnSetRtc(HWND window);
void OnRegionalSettings(const wchar_t* controlPanelApplet);
void OnTestCamera();
void OnShowPicLog(HWND window, const ChecklistDevice& device);
void OnSendPic(HWND window, ChecklistDevice& device);
void OnGetBattery(HWND window, ChecklistDevice& device);
void OnGetCharger(HWND window, ChecklistDevice& device);
void OnKeyboard(ChecklistDevice& device);

// ---- Hardware tests (ChecklistTests.cpp) ----

void OnTestSpeakers(ChecklistDevice& device);
void OnTestHeadphones(ChecklistDevice& device);
void OnMicrophoneRec(HWND window, ChecklistDevice& device);
void OnMicrophonePlay();
void OnTestMemoryCard(HWND window, ChecklistDevice& device);
void OnBurnInTest(HWND window, ChecklistDevice& device);

// ---- Serial number (SerialProgramming.cpp) ----

void OnWriteSerial(HWND window, ChecklistDevice& device);

// ---- Board data (VersionInfo.cpp) ----

// PCB_Version and PCB_SerieNr into the registry, each one given, then the registry save
// program; true only when every given value was written. A value not given stays as stored.
bool StorePcbData(const std::wstring* version, const std::wstring* serial);
