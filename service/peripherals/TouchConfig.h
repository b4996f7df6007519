// The touch controller's configuration for a screen orientation.
#pragma once

void InstallTouchConfig(int orientation);
