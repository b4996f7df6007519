#include "McuText.h"

#include "common/HexDigit.h"

namespace mcu {

namespace {

// The microcontroller's texts are ASCII: only A-Z have a lower case, whatever the C runtime's
// locale says of the bytes above 0x7F.
char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

// Texts whose value follows the prefix. Order matters: it is the order in which the device
// firmware's texts are tried.
struct ValueText {
    const char* prefix;
    size_t minLength; // whole text, prefix included
    bool hexValue;    // two hexadecimal characters after the prefix
    McuTextKind::Value kind;
};

const ValueText kValueTexts[] = {
    {"BatteryState=", 15, true, McuTextKind::BatteryState},
    {"BatteryVoltage=", 17, true, McuTextKind::BatteryVoltage},
    {"ChargerState=", 15, true, McuTextKind::ChargerState},
    {"Firmware=", 10, false, McuTextKind::Firmware},
    {"Serial=", 9, false, McuTextKind::Serial},
};

// Texts that must match as a whole, tried after the value texts, in this order.
struct WordText {
    const char* word;
    McuTextKind::Value kind;
};

const WordText kWordTexts[] = {
    {"Resend", McuTextKind::Resend},
    {"BatteryRemovalDetected", McuTextKind::BatteryRemovalDetected},
    {"BatteryProtectionDetected", McuTextKind::BatteryProtectionDetected},
    {"EscMake", McuTextKind::EscMake},
    {"EscBreak", McuTextKind::EscBreak},
    {"SW1Make", McuTextKind::SW1Make},
    {"SW1Break", McuTextKind::SW1Break},
    {"SW2Make", McuTextKind::SW2Make},
    {"SW2Break", McuTextKind::SW2Break},
    {"RecMake", McuTextKind::RecMake},
    {"RecBreak", McuTextKind::RecBreak},
    {"Suspend", McuTextKind::Suspend},
    {"Kill", McuTextKind::Kill},
    {"LcdOn", McuTextKind::LcdOn},
};

} // namespace

bool ReadHexValue(const char* text, size_t length, int32_t& value)
{
    if (length == 0 || length > 8)
        return false;
    bool negative = false;
    uint32_t result = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (i == 0 && c == '-') {
            negative = true;
            continue;
        }
        const int digit = HexDigitValue(c);
        if (digit < 0)
            return false;
        result = result * 16 + static_cast<unsigned>(digit);
    }
    value = static_cast<int32_t>(negative ? 0u - result : result);
    return true;
}

McuText ParseMcuText(const std::string& text)
{
    McuText parsed;
    for (size_t i = 0; i < V2_COUNT_OF(kValueTexts); ++i) {
        const ValueText& entry = kValueTexts[i];
        const size_t prefixLength = std::char_traits<char>::length(entry.prefix);
        if (text.size() < entry.minLength ||
            !EqualsIgnoringCase(text.data(), entry.prefix, prefixLength))
            continue;
        if (entry.hexValue) {
            if (!ReadHexValue(text.data() + prefixLength, 2, parsed.value))
                return parsed; // known prefix, bad value: the text is dropped
        } else {
            parsed.rest = text.substr(prefixLength);
        }
        parsed.kind = entry.kind;
        return parsed;
    }
    for (size_t i = 0; i < V2_COUNT_OF(kWordTexts); ++i) {
        const WordText& entry = kWordTexts[i];
        const size_t wordLength = std::char_traits<char>::length(entry.word);
        if (text.size() == wordLength && EqualsIgnoringCase(text.data(), entry.word, wordLength)) {
            parsed.kind = entry.kind;
            return parsed;
        }
    }
    return parsed;
}

} // namespace mcu
