#include "service/peripherals/TouchConfig.h"

// Not on this build of the service yet: the touch controller keeps its configuration.
void InstallTouchConfig(int) {}
