// The touch controller's configuration for a screen orientation.
#pragma once

#include <string>

// The touch controller's drive: true with its base folder ("\USB HD\" or "\USB HD2\").
bool FindTouchDrive(std::wstring& base);

// WM_DEVICE_CTRL command 15: the display rotation code (0, 1, 2, 4). Reports nothing.
void InstallTouchConfig(int orientation);
