// The DSP's program and parameter memory images, supplied with the hardware design
// (service/audio/data) and embedded by the build.
#pragma once

#include <cstddef>
#include "common/Types.h"

namespace audio {

const size_t kDspProgramBytes = 3354;   // 559 words of 6 bytes
const size_t kDspParameterBytes = 1084; // 271 words of 4 bytes

extern const uint8_t kDspProgramImage[kDspProgramBytes];
extern const uint8_t kDspParameterImage[kDspParameterBytes];

} // namespace audio
