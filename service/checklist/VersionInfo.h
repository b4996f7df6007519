// Version information of the device's programs and boards.
#pragma once

#include <string>

// File version text of a program ("1.0.0.1"); an empty path names the running program.
std::wstring ModuleFileVersion(const std::wstring& path);
void ShowVersionBox();
