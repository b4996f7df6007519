// The checklist form's rules without the platform: which controls count as checklist changes,
// the change date text, the serial-number form and command, the service password comparison,
// and the memory card's echo check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace checklist {

// A moment in local time, in calendar fields.
struct CalendarTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The seventeen check boxes of the form: the operator's verdicts, one per test.
[[nodiscard]] bool IsChecklistItem(int controlId);

// What a text change (EN_CHANGE) of a control leads to.
enum class EditRule {
    None,
    Change,                // the change rule
    StorePcbDataAndChange, // the PCB data go to the registry first, then the change rule
};
[[nodiscard]] EditRule EditRuleFor(int controlId);

// One tag of a template and the text that takes its place.
struct TagValue {
    const wchar_t* tag;
    std::wstring value;
};
// The template with each of its tags replaced by its value, in one pass over the template: a
// value is never searched for tags, whatever it holds. Tags not listed stay as they are.
[[nodiscard]] std::wstring FillTemplate(const std::wstring& text,
                                        const std::vector<TagValue>& tags);

// "[D]/[M]/[Y] [h]:[m]": day, month, year, hour and minute, single digits with a leading "0".
[[nodiscard]] std::wstring ChangeDateText(const CalendarTime& now);

// Device serial numbers are "VR2" and four or five more characters.
[[nodiscard]] bool HasSerialNumberForm(const std::wstring& text);
// "SetSerial=" and the typed characters, each narrowed to its low byte.
[[nodiscard]] std::string SerialCommand(const std::wstring& typed);
// The service password is compared without regard to case.
[[nodiscard]] bool MatchesServicePassword(const std::wstring& typed, const std::wstring& password);

// Texts to the microcontroller are 8-bit: the low byte of each character.
[[nodiscard]] std::string LowBytes(const std::wstring& text);

// What the memory card test writes and expects to read back.
extern const char kMemoryCardText[]; // "abcdefghijklmnopqrstuvwxyz"
constexpr size_t kMemoryCardTextLength = 26;
[[nodiscard]] bool IsMemoryCardEcho(const uint8_t* data, size_t length);

} // namespace checklist
