// The checklist form's rules without the platform: which controls count as checklist changes,
// the change date text, the serial-number form and command, the service password comparison,
// and the memory card's echo check.
#pragma once

#include "common/Dialect.h"

#include <cstddef>
#include "common/Types.h"
#include <string>
#include <vector>

namespace checklist {

// A moment in local time, in calendar fields. A plain record: initialise it whole
// (CalendarTime t = CalendarTime(); or from all six fields).
struct CalendarTime {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};

// The seventeen check boxes of the form: the operator's verdicts, one per test.
V2_NODISCARD bool IsChecklistItem(int controlId);

// What a text change (EN_CHANGE) of a control leads to.
namespace EditRule {
enum Value {
    None,
    Change,               // the change rule
    StorePcbDataAndChange // the PCB data go to the registry first, then the change rule
};
} // namespace EditRule
V2_NODISCARD EditRule::Value EditRuleFor(int controlId);

// One tag of a template and the text that takes its place.
struct TagValue {
    const wchar_t* tag;
    std::wstring value;
};
// The template with each of its tags replaced by its value, in one pass over the template: a
// value is never searched for tags, whatever it holds. Tags not listed stay as they are.
V2_NODISCARD std::wstring FillTemplate(const std::wstring& text, const std::vector<TagValue>& tags);

// "[D]/[M]/[Y] [h]:[m]": day, month, year, hour and minute, single digits with a leading "0".
V2_NODISCARD std::wstring ChangeDateText(const CalendarTime& now);

// Device serial numbers are "VR2" and four or five more characters.
V2_NODISCARD bool HasSerialNumberForm(const std::wstring& text);
// "SetSerial=" and the typed characters, each narrowed to its low byte.
V2_NODISCARD std::string SerialCommand(const std::wstring& typed);
// The service password is compared without regard to case.
V2_NODISCARD bool MatchesServicePassword(const std::wstring& typed, const std::wstring& password);

// The decimal digits of a number for the form's texts, with a "-" before a negative one.
V2_NODISCARD std::wstring WideDecimal(int64_t value);

// Texts to the microcontroller are 8-bit: the low byte of each character.
V2_NODISCARD std::string LowBytes(const std::wstring& text);

// What the memory card test writes and expects to read back.
extern const char kMemoryCardText[]; // "abcdefghijklmnopqrstuvwxyz"
const size_t kMemoryCardTextLength = 26;
V2_NODISCARD bool IsMemoryCardEcho(const uint8_t* data, size_t length);

} // namespace checklist
