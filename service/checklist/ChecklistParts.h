// The pieces of the checklist window that its command dispatch calls: the commands, the hardware
// tests, the serial-number programming and the PCB data.
#pragma once

#include <windows.h>

#include <string>

// ---- Form (Checklist.cpp) ----

// After a checkbox click, "Set RTC", "Burnintest" or a text change of a report edit: the date
// of the last change, and the report file while the form is shown.
void ApplyChangeRule(HWND window);
// A control's text, at most maxChars characters.
std::wstring ControlText(HWND window, int controlId, int maxChars);

// ---- Commands (ChecklistCommands.cpp) ----

void OnSetRtc(HWND window);
void OnRegionalSettings(const wchar_t* controlPanelApplet);
void OnTestCamera();
void OnShowPicLog(HWND window);
void OnSendPic(HWND window);
void OnGetBattery(HWND window);
void OnGetCharger(HWND window);
void OnKeyboard();

// ---- Hardware tests (ChecklistTests.cpp) ----

void OnTestSpeakers();
void OnTestHeadphones();
void OnMicrophoneRec(HWND window);
void OnMicrophonePlay();
void OnTestMemoryCard(HWND window);
void OnBurnInTest(HWND window);

// ---- Serial number (SerialProgramming.cpp) ----

void OnWriteSerial(HWND window);

// ---- Board data (VersionInfo.cpp) ----

// PCB_Version and PCB_SerieNr into the registry, each one given, then the registry save
// program; true only when every given value was written. A value not given stays as stored.
bool StorePcbData(const std::wstring* version, const std::wstring* serial);
