// The product codes of the AAC application's key ("osType" of Software\luce): the programs that
// serve both products choose their paths and device names by them. No Windows header, so that
// portable logic decides by the same numbers; win32::ReadProductCode reads the stored one.
#pragma once

#include "common/Types.h"

namespace win32 {

const uint32_t kProductVorlin2 = 1979;
const uint32_t kProductPavo3 = 1978;

} // namespace win32
