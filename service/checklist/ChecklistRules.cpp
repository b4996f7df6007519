#include "service/checklist/ChecklistRules.h"

#include "common/Dialect.h"
#include "service/resource.h"

#include <cstring>
#include <cwchar>
#include <cwctype>

namespace checklist {

const char kMemoryCardText[] = "abcdefghijklmnopqrstuvwxyz";

namespace {

const int kChecklistItems[] = {
    IDC_USB_SLAVE_PASSED, IDC_IR_PASSED,       IDC_USB_HOST_PASSED, IDC_ESC_PASSED,
    IDC_SW1_PASSED,       IDC_SW2_PASSED,      IDC_REC_PASSED,      IDC_RESET_PASSED,
    IDC_CAMERA_PASSED,    IDC_SPEAKERS_PASSED, IDC_MIC_PASSED,      IDC_HEADPHONES_PASSED,
    IDC_RTC_PASSED,       IDC_CHARGING_PASSED, IDC_BATTERY_PASSED,  IDC_MMC_PASSED,
    IDC_BT_PASSED,
};

// The edits whose text is part of the report: the report line, the current readings, the
// burn-in result and the serial number.
const int kReportEdits[] = {
    IDC_REPORT_LINE,          IDC_CURRENT_OFF,     IDC_CURRENT_ON,    IDC_CURRENT_BACKLIGHT_100,
    IDC_CURRENT_BACKLIGHT_10, IDC_CURRENT_SUSPEND, IDC_BURNIN_RESULT, IDC_SERIAL_NUMBER,
};

template <size_t N> bool Contains(const int (&ids)[N], int id)
{
    for (size_t i = 0; i < N; ++i) {
        if (ids[i] == id)
            return true;
    }
    return false;
}

std::wstring TwoDigits(int value)
{
    std::wstring text = WideDecimal(value);
    return value >= 0 && value < 10 ? L"0" + text : text;
}

} // namespace

bool IsChecklistItem(int controlId)
{
    return Contains(kChecklistItems, controlId);
}

EditRule::Value EditRuleFor(int controlId)
{
    if (controlId == IDC_PCB_VERSION || controlId == IDC_PCB_SERIAL)
        return EditRule::StorePcbDataAndChange;
    return Contains(kReportEdits, controlId) ? EditRule::Change : EditRule::None;
}

std::wstring FillTemplate(const std::wstring& text, const std::vector<TagValue>& tags)
{
    std::wstring filled;
    filled.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const TagValue* found = NULL;
        for (size_t i = 0; i < tags.size(); ++i) {
            const size_t length = std::wcslen(tags[i].tag);
            if (length != 0 && text.compare(at, length, tags[i].tag) == 0) {
                found = &tags[i];
                break;
            }
        }
        if (found == NULL) {
            filled.push_back(text[at++]);
            continue;
        }
        filled += found->value;
        at += std::wcslen(found->tag);
    }
    return filled;
}

std::wstring ChangeDateText(const CalendarTime& now)
{
    const TagValue tags[] = {{L"[D]", TwoDigits(now.day)},
                             {L"[M]", TwoDigits(now.month)},
                             {L"[Y]", TwoDigits(now.year)},
                             {L"[h]", TwoDigits(now.hour)},
                             {L"[m]", TwoDigits(now.minute)}};
    return FillTemplate(L"[D]/[M]/[Y] [h]:[m]",
                        std::vector<TagValue>(tags, tags + V2_COUNT_OF(tags)));
}

bool HasSerialNumberForm(const std::wstring& text)
{
    return (text.size() == 7 || text.size() == 8) && text.compare(0, 3, L"VR2") == 0;
}

std::string SerialCommand(const std::wstring& typed)
{
    return "SetSerial=" + LowBytes(typed);
}

bool MatchesServicePassword(const std::wstring& typed, const std::wstring& password)
{
    if (typed.size() != password.size())
        return false;
    for (size_t i = 0; i < typed.size(); ++i) {
        if (std::towlower(static_cast<wint_t>(typed[i])) !=
            std::towlower(static_cast<wint_t>(password[i])))
            return false;
    }
    return true;
}

std::string LowBytes(const std::wstring& text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        bytes.push_back(static_cast<char>(static_cast<unsigned>(text[i]) & 0xFF));
    return bytes;
}

std::wstring WideDecimal(int64_t value)
{
    // The magnitude is taken unsigned, so that the most negative number has one as well.
    uint64_t magnitude =
        value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    wchar_t digits[24];
    size_t first = V2_COUNT_OF(digits);
    do {
        digits[--first] = static_cast<wchar_t>(L'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        digits[--first] = L'-';
    return std::wstring(digits + first, digits + V2_COUNT_OF(digits));
}

bool IsMemoryCardEcho(const uint8_t* data, size_t length)
{
    return data != NULL && length == kMemoryCardTextLength &&
           std::memcmp(data, kMemoryCardText, kMemoryCardTextLength) == 0;
}

} // namespace checklist
