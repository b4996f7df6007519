// The power-off delay that goes with a suspend request, as the microcontroller's minutes text.
#pragma once

#include "common/Dialect.h"

#include <string>

V2_NODISCARD std::string SuspendMinutes(int offDelaySeconds);
