// The texts of the microcontroller and the hex values in them, against the rules written out
// once more: a value text needs its prefix (any case) and its whole length, a battery or charger
// value is the two characters after the prefix read as hex, a word matches as a whole.
#include "fuzz/FuzzSupport.h"
#include "service/mcu/McuText.h"

#include <cctype>
#include <string>

namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool StartsIgnoringCase(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && SameIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Up to 8 characters, an optional leading '-', hex digits otherwise; nothing is decided for a
// lone '-'.
enum class Hex { Valid, Invalid, Open };
Hex ReferenceHex(const std::string& text, int32_t& value)
{
    if (text.empty() || text.size() > 8)
        return Hex::Invalid;
    const bool negative = text[0] == '-';
    if (negative && text.size() == 1)
        return Hex::Open;
    uint64_t v = 0;
    for (size_t i = negative ? 1 : 0; i < text.size(); ++i) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        const char* digits = "0123456789ABCDEF";
        const char* at = c != '\0' ? std::char_traits<char>::find(digits, 16, c) : nullptr;
        if (at == nullptr)
            return Hex::Invalid;
        v = v * 16 + static_cast<uint64_t>(at - digits);
    }
    const uint32_t bits = static_cast<uint32_t>(negative ? (0 - v) : v);
    value = static_cast<int32_t>(bits);
    return Hex::Valid;
}

const char* const kWords[] = {"Resend",
                              "BatteryRemovalDetected",
                              "BatteryProtectionDetected",
                              "EscMake",
                              "EscBreak",
                              "SW1Make",
                              "SW1Break",
                              "SW2Make",
                              "SW2Break",
                              "RecMake",
                              "RecBreak",
                              "Suspend",
                              "Kill",
                              "LcdOn"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    int32_t value = 0;
    int32_t expected = 0;
    const bool valid = mcu::ReadHexValue(text.data(), text.size(), value);
    switch (ReferenceHex(text, expected)) {
    case Hex::Valid: FUZZ_CHECK(valid && value == expected); break;
    case Hex::Invalid: FUZZ_CHECK(!valid); break;
    case Hex::Open: break;
    }

    const mcu::McuText parsed = mcu::ParseMcuText(text);
    namespace K = mcu::McuTextKind;
    struct Valued {
        K::Value kind;
        const char* prefix;
    };
    const Valued valued[] = {{K::BatteryState, "BatteryState="},
                             {K::BatteryVoltage, "BatteryVoltage="},
                             {K::ChargerState, "ChargerState="}};
    for (const Valued& v : valued) {
        if (parsed.kind != v.kind)
            continue;
        const std::string prefix = v.prefix;
        FUZZ_CHECK(StartsIgnoringCase(text, prefix) && text.size() >= prefix.size() + 2);
        int32_t two = 0;
        FUZZ_CHECK(ReferenceHex(text.substr(prefix.size(), 2), two) != Hex::Invalid);
        FUZZ_CHECK(parsed.value == two);
    }
    if (parsed.kind == K::Firmware)
        FUZZ_CHECK(StartsIgnoringCase(text, "Firmware=") && text.size() >= 10 &&
                   parsed.rest == text.substr(9));
    if (parsed.kind == K::Serial)
        FUZZ_CHECK(StartsIgnoringCase(text, "Serial=") && text.size() >= 9 &&
                   parsed.rest == text.substr(7));
    // A whole word is recognised whatever its case, unless a value prefix took the text.
    for (size_t i = 0; i < sizeof kWords / sizeof kWords[0]; ++i) {
        const K::Value kind =
            static_cast<K::Value>(static_cast<int>(K::Resend) + static_cast<int>(i));
        FUZZ_CHECK((parsed.kind == kind) == SameIgnoringCase(text, kWords[i]));
    }
    if (parsed.kind == K::None) {
        // Nothing recognised: then no value text was complete and sound.
        for (const Valued& v : valued) {
            int32_t two = 0;
            FUZZ_CHECK(!(StartsIgnoringCase(text, v.prefix) &&
                         text.size() >= std::char_traits<char>::length(v.prefix) + 2 &&
                         ReferenceHex(text.substr(std::char_traits<char>::length(v.prefix), 2),
                                      two) == Hex::Valid));
        }
    }
    return 0;
}
