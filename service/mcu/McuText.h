// The texts the microcontroller sends (payload type 10) and the service's hex reader.
#pragma once

#include "common/Dialect.h"

#include "common/win32/Text.h"

#include <cstddef>
#include "common/Types.h"
#include <string>

namespace mcu {

namespace McuTextKind {
enum Value {
    None, // not a text of the vocabulary, or a known prefix with a bad value
    BatteryState,
    BatteryVoltage,
    ChargerState,
    Firmware,
    Serial,
    Resend,
    BatteryRemovalDetected,
    BatteryProtectionDetected,
    EscMake,
    EscBreak,
    SW1Make,
    SW1Break,
    SW2Make,
    SW2Break,
    RecMake,
    RecBreak,
    Suspend,
    Kill,
    LcdOn
};
} // namespace McuTextKind

struct McuText {
    McuText() : kind(McuTextKind::None), value(0) {}

    McuTextKind::Value kind;
    int32_t value;    // the hexadecimal value of the battery and charger texts
    std::string rest; // the text after "Firmware=" or "Serial="
};

// Reads up to 8 hexadecimal digits; a '-' in first position negates. Any other character, or
// more than 8 characters, makes the value invalid.
V2_NODISCARD bool ReadHexValue(const char* text, size_t length, int32_t& value);

// The microcontroller's 8-bit text as wide text, each byte the character of the same value
// (0xE9 is U+00E9, never a negative char widened to U+FFE9).
V2_NODISCARD inline std::wstring WidenBytes(const std::string& text)
{
    return win32::Widen(text);
}

// Classifies a received text. The vocabulary is tested in a fixed order and the first prefix
// that matches decides, even when its value turns out to be bad.
V2_NODISCARD McuText ParseMcuText(const std::string& text);

} // namespace mcu
