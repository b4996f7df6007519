// Version information of the device's programs and boards.
#pragma once

#include <string>

// File version text of a program ("1.0.0.1"); an empty path names the running program.
std::wstring ModuleFileVersion(const std::wstring& path);
// The versions box; the microcontroller's version as it last reported it.
void ShowVersionBox(const std::wstring& picVersion);
