// The Bluetooth module: its two control lines, the test partner's address file and the
// checklist's Bluetooth test ("Test BT").
#pragma once

#include <windows.h>

#include "service/mcu/SerialInput.h"

struct ChecklistDevice;

#include <string>

// true: line 166 becomes an input and 204 is driven low (module active);
// false: 204 driven high, then 166 driven high (module held off).
void SetBluetoothLines(bool active);

// The partner address of "\FlashDisk\Plimso\btmac.txt"; empty when the file is missing, cannot
// be opened or holds more than an address.
std::wstring ReadRemoteBtAddress();

// One command text to the module, framed for its control link; write results are not examined.
void SendIwrapCommand(PlimsoFramework::CSerialInput& port, const std::string& text);

// The address in the checklist's field 1034 (read up to 31 characters).
std::wstring ReadBtAddressField(HWND checklist);

// The format check of "Test BT": false after showing the format message when the address in
// field 1034 is not of the form xx:xx:xx:xx:xx:xx.
bool CheckBtAddressField(HWND checklist);

// The test itself: connects the module to the partner in field 1034 and plays the test sound
// through it. Blocks the window thread until the test has ended.
// The module's port, the audio routing and the verdict's form come from the device.
void RunBluetoothTest(HWND checklist, ChecklistDevice& device);
