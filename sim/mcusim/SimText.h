// Texts of the microcontroller simulator: its frame log line, on top of the texts all the
// simulators share.
#pragma once

#include "sim/simcore/Text.h"

namespace mcusim {

using simcore::Bytes;
using simcore::HexBytes;
using simcore::ParseHexByte;
using simcore::ParseHexBytes;
using simcore::ParseMilliseconds;
using simcore::QuotedText;
using simcore::TextPattern;
using simcore::UnescapeText;

enum class Direction { Rx, Tx };

// One frame as logged, without the time stamp: "rx 10 \"Ready\"", "tx 11", "tx 11 4F 4B".
// Text and log payloads show their data quoted, every other type its data in hex.
std::string PayloadLogText(Direction direction, const Bytes& payload);

} // namespace mcusim
