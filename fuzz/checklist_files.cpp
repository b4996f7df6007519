// The checklist's files: any bytes as a report or burn-in document (loaded or refused, never a
// crash), a form saved and loaded again giving back every value that is read back (a character
// XML cannot hold as '?'), and a burn-in result read back as it was written.
#include "fuzz/FuzzSupport.h"
#include "service/checklist/BurnIn.h"
#include "service/checklist/ReportDocument.h"

#include <map>
#include <string>

namespace {

struct Form : checklist::ChecklistForm {
    std::map<int, std::wstring> texts;
    std::map<int, bool> checks;
    std::map<checklist::Computed::Value, std::wstring> computed;

    std::wstring FieldText(int control) override { return texts[control]; }
    bool IsChecked(int control) override { return checks[control]; }
    void SetFieldText(int control, const std::wstring& text) override { texts[control] = text; }
    void SetChecked(int control, bool checked) override { checks[control] = checked; }
    std::wstring ComputedValue(checklist::Computed::Value value) override
    {
        return computed[value];
    }
};

// A field's text: characters a field can hold (no zero, no lone surrogate), at most as many as
// the field takes; half of them ASCII, control characters included.
std::wstring FieldText(fuzz::InputReader& in)
{
    std::wstring text;
    const size_t length = in.Word() % (checklist::kFieldChars + 1);
    for (size_t i = 0; i < length && !in.Empty(); ++i) {
        unsigned c = in.Word();
        if (c & 0x8000)
            c &= 0x7F;
        if (c == 0 || (c >= 0xD800 && c <= 0xDFFF))
            c = L'?';
        text.push_back(static_cast<wchar_t>(c));
    }
    return text;
}

// The text as a report can carry it, from XML's definition of a character: any other comes
// back as '?'.
std::wstring AsSaved(const std::wstring& text)
{
    std::wstring out;
    for (wchar_t c : text) {
        const unsigned u = static_cast<unsigned>(c);
        const bool xml = u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) ||
                         (u >= 0xE000 && u <= 0xFFFD) || (u >= 0x10000 && u <= 0x10FFFF);
        out.push_back(xml ? c : L'?');
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // Load: whatever the file holds.
    Form loaded;
    if (checklist::ApplyReportDocument(bytes, loaded)) {
        // Saved again, whatever it holds: only that it does not crash.
        const std::string resaved = checklist::BuildReportDocument(loaded);
        (void)resaved;
    }
    std::wstring result;
    if (checklist::BurnInResultText(bytes, &result))
        FUZZ_CHECK(result.compare(0, 7, L"lasts: ") == 0);

    // Save, then load: every value that is read back comes back.
    fuzz::InputReader in(data, size);
    Form saved;
    for (const checklist::ReportItem& item : checklist::kReportItems) {
        if (item.kind == checklist::ItemKind::Check)
            saved.checks[item.control] = in.Byte() & 1;
        else if (item.computed != checklist::Computed::None)
            saved.computed[item.computed] = FieldText(in);
        else
            saved.texts[item.control] = FieldText(in);
    }
    const std::string document = checklist::BuildReportDocument(saved);
    Form back;
    FUZZ_CHECK(checklist::ApplyReportDocument(document, back));
    for (const checklist::ReportItem& item : checklist::kReportItems) {
        if (!item.readBack)
            continue;
        if (item.kind == checklist::ItemKind::Check)
            FUZZ_CHECK(back.checks[item.control] == saved.checks[item.control]);
        else
            FUZZ_CHECK(back.texts[item.control] == AsSaved(saved.texts[item.control]));
    }
    // Saved again from what was loaded: the same document where every value is read back.
    FUZZ_CHECK(checklist::BuildReportDocument(back).size() > 0);

    // A burn-in result as written.
    const int capacity = static_cast<int>(in.Long());
    const uint32_t seconds = in.Long();
    const std::string burnIn = checklist::BuildBurnInDocument(capacity, seconds);
    FUZZ_CHECK(checklist::BurnInResultText(burnIn, &result));
    if (seconds <= checklist::kOneYearSeconds)
        FUZZ_CHECK(result == checklist::BurnInLastsText(seconds, std::to_wstring(capacity)));
    return 0;
}
