// The power-off delay that goes with a suspend request, as the microcontroller's minutes text.
#pragma once

#include <string>

[[nodiscard]] std::string SuspendMinutes(int offDelaySeconds);
