// The checklist's reading of a report or burn-in file, timed on documents no report of the form
// is like: one item with very many attributes, and elements nested very deep. Each document is
// read as the service reads it when the checklist opens (the well-formedness reading, then the
// items into a form), then the well-formedness reading alone, then the XML library's parse that
// reading begins with: what the checks' walk of the tree adds is the difference of the last two.
//
//     report_check [RUNS]     prints the median of RUNS readings (default 5) of each document
#include "service/checklist/ReportDocument.h"
#include "service/checklist/XmlCheck.h"

#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

struct Form : checklist::ChecklistForm {
    std::map<int, std::wstring> texts;
    std::map<int, bool> checks;
    std::wstring FieldText(int control) override { return texts[control]; }
    bool IsChecked(int control) override { return checks[control]; }
    void SetFieldText(int control, const std::wstring& text) override { texts[control] = text; }
    void SetChecked(int control, bool checked) override { checks[control] = checked; }
    std::wstring ComputedValue(checklist::Computed::Value) override { return L""; }
};

const char kItem[] = "<Item C=\"Verbruik\" K=\"off\" V=\"12 mA\"";

std::string ManyAttributes(size_t count)
{
    std::string text = std::string("<Report Version=\"1\">") + kItem;
    for (size_t i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=\"1\"";
    return text + "/></Report>";
}

std::string Nested(size_t levels)
{
    std::string text = "<Report Version=\"1\">";
    for (size_t i = 0; i < levels; ++i)
        text += "<a>";
    for (size_t i = 0; i < levels; ++i)
        text += "</a>";
    return text + kItem + "/></Report>";
}

double MedianSeconds(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    if (runs < 1) {
        std::fprintf(stderr, "usage: report_check [RUNS]\n");
        return 2;
    }
    struct Document {
        const char* name;
        std::string text;
    } documents[] = {
        {"100000 attributes on one item", ManyAttributes(100000)},
        {"1000000 attributes on one item", ManyAttributes(1000000)},
        {"100000 levels", Nested(100000)},
        {"1000000 levels", Nested(1000000)},
    };
    std::printf("%-32s %10s %11s %11s %11s %11s %7s\n", "document", "bytes", "reading ms",
                "checks ms", "library ms", "walk ms", "loaded");
    for (const Document& d : documents) {
        bool loaded = false;
        const double reading = MedianSeconds(runs, [&] {
            Form form;
            loaded = checklist::ApplyReportDocument(d.text, form) && form.texts[1117] == L"12 mA";
        });
        const double checks =
            MedianSeconds(runs, [&] { (void)checklist::IsWellFormedXml(d.text); });
        const double library = MedianSeconds(runs, [&] {
            pugi::xml_document document;
            const unsigned options =
                pugi::parse_cdata | pugi::parse_eol | pugi::parse_doctype | pugi::parse_fragment;
            (void)document.load_buffer(d.text.data(), d.text.size(), options);
        });
        std::printf("%-32s %10zu %11.1f %11.1f %11.1f %11.1f %7s\n", d.name, d.text.size(),
                    reading * 1000, checks * 1000, library * 1000, (checks - library) * 1000,
                    loaded ? "yes" : "NO");
    }
    return 0;
}
