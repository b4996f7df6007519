#include "service/checklist/ReportDocument.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace Computed = checklist::Computed;
using checklist::ReportStore;

namespace {

// The form: texts and check states by control id, computed values by kind.
struct FakeForm : checklist::ChecklistForm {
    std::map<int, std::wstring> texts;
    std::map<int, bool> checks;
    std::map<Computed::Value, std::wstring> computed;
    bool failOnRead = false;

    std::wstring FieldText(int control) override
    {
        if (failOnRead)
            throw std::runtime_error("form gone");
        return texts[control];
    }
    bool IsChecked(int control) override { return checks[control]; }
    void SetFieldText(int control, const std::wstring& text) override { texts[control] = text; }
    void SetChecked(int control, bool checked) override { checks[control] = checked; }
    std::wstring ComputedValue(Computed::Value value) override { return computed[value]; }
};

// Files by path; every operation is noted in the order it happened.
struct FakeStore : ReportStore {
    int locationType = 0;
    std::map<std::wstring, std::string> files;
    std::vector<std::wstring> unwritable;
    std::wstring throwOnRead;
    ReportStore::Folder::Value folder = ReportStore::Folder::Created;
    std::vector<std::wstring> writes;
    std::vector<std::wstring> failures;

    int GetLocationType() override { return locationType; }
    bool Exists(const std::wstring& path) override { return files.count(path) != 0; }
    bool ReadFile(const std::wstring& path, std::string* bytes) override
    {
        if (path == throwOnRead)
            throw std::runtime_error("read fault");
        auto it = files.find(path);
        if (it == files.end())
            return false;
        *bytes = it->second;
        return true;
    }
    bool WriteFile(const std::wstring& path, const std::string& bytes) override
    {
        writes.push_back(path);
        for (const std::wstring& bad : unwritable) {
            if (bad == path)
                return false;
        }
        files[path] = bytes;
        return true;
    }
    Folder::Value CreateFolder(const std::wstring& path) override
    {
        writes.push_back(L"folder " + path);
        return folder;
    }
    void ShowFailure(const wchar_t* text) override { failures.push_back(text); }
};

const std::wstring kFlashReport = L"\\flashdisk\\plimso\\report.xml";
const std::wstring kCardReport = L"\\MMC Card\\plimso\\report.xml";
const std::wstring kFlashBurnIn = L"\\flashdisk\\plimso\\burnin.xml";
const std::wstring kCardBurnIn = L"\\MMC Card\\plimso\\burnin.xml";

std::string Item(const char* c, const char* k, const char* v)
{
    return std::string("<Item C=\"") + c + "\" K=\"" + k + "\" V=\"" + v + "\"/>";
}

std::string Report(const std::string& items)
{
    return "<Report Version=\"1\">" + items + "</Report>";
}

struct Attributes {
    std::string c, k, v, t;
    bool operator==(const Attributes& o) const
    {
        return c == o.c && k == o.k && v == o.v && t == o.t;
    }
};

} // namespace

TEST(ReportDocument, ItemsInOrderWithTheirValues)
{
    FakeForm form;
    // A distinct text in every field, every second box checked.
    for (int id : {1117, 1118, 1119, 1122, 1124, 1132, 1168, 1120, 1125, 1137})
        form.texts[id] = L"t" + std::to_wstring(id);
    for (int id : {1128, 1138, 1146, 1142, 1159, 1155, 1165, 1130, 1163})
        form.checks[id] = true;
    form.computed = {{Computed::DeviceSerial, L"VR21234"},
                     {Computed::BoardMajor, L"2"},
                     {Computed::BoardMinor, L"1"},
                     {Computed::BoardSerial, L"1193046"},
                     {Computed::MacAddress, L"00:14:2d:12:34:56"},
                     {Computed::BootloaderVersion, L"?"},
                     {Computed::ImageVersion, L"0-1-3 (x)"}};

    const Attributes expected[] = {
        {"Verbruik", "off", "t1117", ""},
        {"Verbruik", "voeden met 16V", "t1118", ""},
        {"Verbruik", "backlight 100", "t1119", ""},
        {"Verbruik", "backlight 10", "t1122", ""},
        {"Verbruik", "suspend", "t1124", ""},
        {"USB", "Slave (ActiveSync)", "OK", "Check"},
        {"USB", "Host - ext", "NOT CHECKED", "Check"},
        {"PIC", "software version", "t1132", ""},
        {"PIC", "knop ESC", "OK", "Check"},
        {"PIC", "knop SW1", "NOT CHECKED", "Check"},
        {"PIC", "knop SW2", "OK", "Check"},
        {"PIC", "knop Rec", "NOT CHECKED", "Check"},
        {"PIC", "reset", "OK", "Check"},
        {"Audio", "speakers", "NOT CHECKED", "Check"},
        {"Audio", "headphones", "OK", "Check"},
        {"Microphone", "play", "NOT CHECKED", "Check"},
        {"RTC", "clock", "OK", "Check"},
        {"Batterij", "werk op batterij", "NOT CHECKED", "Check"},
        {"Batterij", "laden", "OK", "Check"},
        {"Batterij", "burnin - info", "t1168", ""},
        {"System Info", "Date", "t1120", ""},
        {"System Info", "Device SNr", "VR21234", ""},
        {"Camera", "Camera", "NOT CHECKED", "Check"},
        {"Additional", "Board - Major Version", "2", ""},
        {"Additional", "Board - Minor Version", "1", ""},
        {"Additional", "Board - Serial", "1193046", ""},
        {"Additional", "PlimsoIR", "OK", "Check"},
        {"Additional", "MMCCARD", "NOT CHECKED", "Check"},
        {"Additional", "Bluetooth", "OK", "Check"},
        {"Additional", "Mac Address", "00:14:2d:12:34:56", ""},
        {"Additional", "PCB - Version", "t1125", ""},
        {"Additional", "PCB - Serial Nr", "t1137", ""},
        {"Additional", "Bootloader - Version", "?", ""},
        {"Additional", "Image - Version", "0-1-3 (x)", ""},
    };

    const std::string text = checklist::BuildReportDocument(form);
    EXPECT_EQ(text.find("<?xml"), std::string::npos) << "no declaration";
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(text.c_str()));
    const pugi::xml_node root = document.document_element();
    EXPECT_STREQ(root.name(), "Report");
    EXPECT_STREQ(root.attribute("Version").value(), "1");
    size_t row = 0;
    for (pugi::xml_node item : root.children()) {
        ASSERT_LT(row, std::size(expected)) << "more items than written";
        EXPECT_STREQ(item.name(), "Item") << "row " << row;
        // The attributes in their order: C, K, V, and T on check items only.
        std::vector<std::string> names;
        for (pugi::xml_attribute a : item.attributes())
            names.push_back(a.name());
        const std::vector<std::string> order = expected[row].t.empty()
                                                   ? std::vector<std::string>{"C", "K", "V"}
                                                   : std::vector<std::string>{"C", "K", "V", "T"};
        EXPECT_EQ(names, order) << "row " << row;
        const Attributes got{item.attribute("C").value(), item.attribute("K").value(),
                             item.attribute("V").value(), item.attribute("T").value()};
        EXPECT_TRUE(got == expected[row])
            << "row " << row << ": " << got.c << "/" << got.k << " = " << got.v;
        ++row;
    }
    EXPECT_EQ(row, std::size(expected));
}

TEST(ReportDocument, TextsAreUtf8)
{
    FakeForm form;
    form.texts[1125] = L"r\u00e9v \u20ac <&\">";
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(checklist::BuildReportDocument(form).c_str()));
    const pugi::xml_node item =
        document.document_element().find_child_by_attribute("Item", "K", "PCB - Version");
    EXPECT_STREQ(item.attribute("V").value(), "r\xC3\xA9v \xE2\x82\xAC <&\">");
}

TEST(ReportDocument, LoadSetsOnlyTheReadBackItems)
{
    FakeForm form;
    form.texts[1120] = L"unchanged";
    const std::string report = Report(
        Item("Verbruik", "off", "12 mA") + Item("USB", "Slave (ActiveSync)", "yes") +
        Item("USB", "Host - ext", "OK") + Item("PIC", "knop ESC", "ok") +
        Item("PIC", "knop SW1", "Yes") + Item("PIC", "knop SW2", "NOT CHECKED") +
        Item("PIC", "software version", "9.9") + Item("Batterij", "burnin - info", "x") +
        Item("System Info", "Device SNr", "VR29999") + Item("Additional", "Mac Address", "x") +
        Item("Additional", "PCB - Version", "3.1") + Item("Additional", "PCB - Serial Nr", "") +
        Item("additional", "PCB - Version", "wrong case") + Item("Camera", "Camera", "OK") +
        "<Other C=\"Verbruik\" K=\"on\" V=\"not an Item\"/>");
    ASSERT_TRUE(checklist::ApplyReportDocument(report, form));

    const std::map<int, std::wstring> texts = {
        {1117, L"12 mA"}, {1120, L"unchanged"}, {1125, L"3.1"}, {1137, L""}};
    EXPECT_EQ(form.texts, texts);
    const std::map<int, bool> checks = {{1128, true},  {1135, true},  {1138, false},
                                        {1141, false}, {1146, false}, {1157, true}};
    EXPECT_EQ(form.checks, checks);
}

TEST(ReportDocument, LoadTakesAnyRootAndMissingValues)
{
    FakeForm form;
    form.texts[1118] = L"before";
    form.checks[1128] = true;
    const std::string report = "<Whatever><Item C=\"Verbruik\" K=\"voeden met 16V\"/>"
                               "<Item C=\"USB\" K=\"Slave (ActiveSync)\"/></Whatever>";
    ASSERT_TRUE(checklist::ApplyReportDocument(report, form));
    EXPECT_EQ(form.texts[1118], L"");
    EXPECT_FALSE(form.checks[1128]);
}

TEST(ReportDocument, BrokenReportSetsNothing)
{
    for (const std::string& text :
         {std::string(""), std::string("<Report><Item C=\"Verbruik\" K=\"off\" V=\"1\"/>"),
          std::string("not xml at all"), std::string("\xFF\xFE<")}) {
        FakeForm form;
        EXPECT_FALSE(checklist::ApplyReportDocument(text, form)) << text;
        EXPECT_TRUE(form.texts.empty()) << text;
    }
}

// Documents the XML library reads although they are not XML, beside their well-formed
// neighbours. Each holds a report item and has the burn-in root, so that one table serves both
// files. xmllint, which knows XML without our reading of it, agrees with every verdict.
struct FormCase {
    const char* name;
    std::string text;
    bool wellFormed;
};

const std::string kBurnIn = "<burnin startbat=\"87\" duration=\"3725\">"
                            "<Item C=\"Verbruik\" K=\"off\" V=\"12 mA\"/>";

std::vector<FormCase> FormCases()
{
    return {
        {"plain", kBurnIn + "</burnin>", true},
        {"blank and comments around the root", "\n<!-- x -->\n" + kBurnIn + "</burnin>\n<!--y-->",
         true},
        {"declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + kBurnIn + "</burnin>", true},
        {"predefined and character references",
         kBurnIn + "<Item C=\"&lt;&gt;&amp;&apos;&quot;\" K=\"&#65;&#x42;&#x1F600;\"/>a&amp;b&#10;"
                   "</burnin>",
         true},
        {"cdata with an ampersand", kBurnIn + "<![CDATA[a & b ]] <]]></burnin>", true},
        {"two root elements", kBurnIn + "</burnin><burnin startbat=\"1\" duration=\"2\"/>", false},
        {"text after the root", kBurnIn + "</burnin>trailing", false},
        {"text before the root", "leading" + kBurnIn + "</burnin>", false},
        {"repeated attribute on the root",
         "<burnin startbat=\"87\" duration=\"3725\" startbat=\"1\">"
         "<Item C=\"Verbruik\" K=\"off\" V=\"12 mA\"/></burnin>",
         false},
        {"repeated attribute on an item",
         kBurnIn + "<Item C=\"Verbruik\" K=\"off\" V=\"1\" V=\"2\"/></burnin>", false},
        {"undefined entity in a value",
         kBurnIn + "<Item C=\"Verbruik\" K=\"off\" V=\"&undefined;\"/></burnin>", false},
        {"undefined entity in text", kBurnIn + "&undefined;</burnin>", false},
        {"bare ampersand", kBurnIn + "<Item C=\"a & b\" K=\"x\"/></burnin>", false},
        {"reference without its semicolon", kBurnIn + "&amp</burnin>", false},
        {"reference to no character", kBurnIn + "&#0;</burnin>", false},
        {"reference to a surrogate", kBurnIn + "&#xD800;</burnin>", false},
        {"reference out of range", kBurnIn + "&#x110000;</burnin>", false},
        {"empty character reference", kBurnIn + "&#;</burnin>", false},
        {"less-than in a value", kBurnIn + "<Item C=\"a<b\" K=\"x\"/></burnin>", false},
        {"cdata end in text", kBurnIn + "]]></burnin>", false},
        {"control character", kBurnIn + "\x01</burnin>", false},
        {"U+FFFF", kBurnIn + "\xEF\xBF\xBF</burnin>", false},
        {"U+FFFE in a value", kBurnIn + "<Item C=\"\xEF\xBF\xBE\" K=\"x\"/></burnin>", false},
        {"U+FFFD", kBurnIn + "\xEF\xBF\xBD</burnin>", true},
        {"entity declared in a document type",
         "<!DOCTYPE burnin [<!ENTITY e \"x\">]>" + kBurnIn + "&e;</burnin>", true},
    };
}

// Our reading refuses a document type declaration even where it makes a document well-formed:
// the files are written without one.
bool ExpectedVerdict(const FormCase& c)
{
    return c.wellFormed && c.text.find("<!DOCTYPE") == std::string::npos;
}

TEST(ReportDocument, DocumentsThatAreNotXmlLoadNothing)
{
    for (const FormCase& c : FormCases()) {
        FakeForm form;
        EXPECT_EQ(checklist::ApplyReportDocument(c.text, form), ExpectedVerdict(c)) << c.name;
        EXPECT_EQ(form.texts.count(1117), ExpectedVerdict(c) ? 1u : 0u) << c.name;
        std::wstring text;
        EXPECT_EQ(checklist::BurnInResultText(c.text, &text), ExpectedVerdict(c)) << c.name;
        // Through the whole load: the form and field 1168 keep what they had.
        FakeForm loaded;
        loaded.texts[1168] = L"before";
        FakeStore store;
        store.files[kFlashReport] = c.text;
        store.files[kFlashBurnIn] = c.text;
        checklist::LoadChecklist(loaded, store, nullptr);
        EXPECT_EQ(loaded.texts[1168], ExpectedVerdict(c) ? L"lasts: 1:02:05 (87%)" : L"before")
            << c.name;
        EXPECT_EQ(loaded.texts[1117], ExpectedVerdict(c) ? L"12 mA" : L"") << c.name;
    }
}

TEST(ReportDocument, XmllintAgreesWhichDocumentsAreWellFormed)
{
    // A name of this process's own: test runs of other build trees share the folder.
    const std::string path =
        testing::TempDir() + "/report_form_case_" + std::to_string(getpid()) + ".xml";
    for (const FormCase& c : FormCases()) {
        std::ofstream(path, std::ios::binary) << c.text;
        const std::string command = "xmllint --noout --nonet '" + path + "' 2>/dev/null";
        const int status = std::system(command.c_str());
        ASSERT_NE(status, -1);
        ASSERT_NE(WEXITSTATUS(status), 127) << "xmllint is not installed";
        EXPECT_EQ(status == 0, c.wellFormed) << c.name;
    }
    std::remove(path.c_str());
}

TEST(ChecklistFiles, LoadTellsWhichPcbValuesTheReportHeld)
{
    struct Case {
        const char* name;
        std::string items;
        bool hasVersion, hasSerial;
        const wchar_t* version;
        const wchar_t* serial;
    } cases[] = {
        {"version only", Item("Additional", "PCB - Version", "3.1"), true, false, L"3.1", L""},
        {"serial only", Item("Additional", "PCB - Serial Nr", "AB1"), false, true, L"", L"AB1"},
        {"both, the later item counts",
         Item("Additional", "PCB - Serial Nr", "AB1") + Item("Additional", "PCB - Version", "") +
             Item("Additional", "PCB - Serial Nr", "AB2"),
         true, true, L"", L"AB2"},
        {"neither", Item("Verbruik", "off", "1") + Item("additional", "PCB - Version", "x"), false,
         false, L"", L""},
    };
    for (const Case& c : cases) {
        FakeForm form;
        FakeStore store;
        store.files[kFlashReport] = Report(c.items);
        const checklist::LoadedPcbData pcb = checklist::LoadChecklist(form, store, nullptr);
        EXPECT_EQ(pcb.hasVersion, c.hasVersion) << c.name;
        EXPECT_EQ(pcb.hasSerial, c.hasSerial) << c.name;
        EXPECT_EQ(pcb.version, c.version) << c.name;
        EXPECT_EQ(pcb.serial, c.serial) << c.name;
        EXPECT_EQ(pcb.Any(), c.hasVersion || c.hasSerial) << c.name;
    }
    // A report that is not well-formed sets none.
    FakeForm form;
    FakeStore store;
    store.files[kFlashReport] = Report(Item("Additional", "PCB - Version", "3.1")) + "<x/>";
    EXPECT_FALSE(checklist::LoadChecklist(form, store, nullptr).Any());
}

// Characters no XML document can hold are saved as "?": the report stays one that loads back,
// and xmllint reads it.
TEST(ReportDocument, CharactersXmlCannotHoldAreSavedAsQuestionMarks)
{
    FakeForm form;
    std::wstring text = L"a\x01"
                        L"b\tc\r\nd\x1F"
                        L"\xFFFE"
                        L"\xFFFF"
                        L"\xFFFD"
                        L"e";
    text.push_back(static_cast<wchar_t>(0xD800)); // a lone surrogate
    form.texts[1117] = text;
    const std::string document = checklist::BuildReportDocument(form);
    const std::string path = testing::TempDir() + "/report_characters.xml";
    std::ofstream(path, std::ios::binary) << document;
    EXPECT_EQ(std::system(("xmllint --noout '" + path + "' 2>/dev/null").c_str()), 0);
    std::remove(path.c_str());
    FakeForm back;
    ASSERT_TRUE(checklist::ApplyReportDocument(document, back));
    EXPECT_EQ(back.texts[1117], L"a?b\tc\r\nd???"
                                L"\xFFFD"
                                L"e?");
}

TEST(ReportDocument, YesLoadsCheckedAndSavesBackAsOk)
{
    FakeForm form;
    ASSERT_TRUE(checklist::ApplyReportDocument(Report(Item("RTC", "clock", "yes")), form));
    pugi::xml_document saved;
    ASSERT_TRUE(saved.load_string(checklist::BuildReportDocument(form).c_str()));
    EXPECT_STREQ(saved.document_element()
                     .find_child_by_attribute("Item", "K", "clock")
                     .attribute("V")
                     .value(),
                 "OK");
}

TEST(ReportDocument, SavedReportLoadsBackIntoTheSameForm)
{
    FakeForm first;
    const int texts[] = {1117, 1118, 1119, 1122, 1124, 1120, 1125, 1137};
    const int checks[] = {1128, 1135, 1138, 1141, 1146, 1150, 1142, 1147, 1159,
                          1155, 1154, 1170, 1165, 1157, 1130, 1161, 1163};
    int n = 0;
    for (int id : texts)
        first.texts[id] = L"v" + std::to_wstring(n++);
    for (int id : checks)
        first.checks[id] = (n++ % 3) != 0;
    FakeForm second;
    ASSERT_TRUE(checklist::ApplyReportDocument(checklist::BuildReportDocument(first), second));
    for (int id : texts)
        EXPECT_EQ(second.texts[id], first.texts[id]) << id;
    for (int id : checks)
        EXPECT_EQ(second.checks[id], first.checks[id]) << id;
}

TEST(BurnInDocument, Attributes)
{
    struct Case {
        int start;
        uint32_t elapsed;
        const char* startbat;
        const char* duration;
    } cases[] = {
        {87, 3725, "87", "3725"},
        {-1, 0, "-1", "0"},
        {100, 32140800, "100", "32140800"},
        {5, 32140801, "5", "over one year"},
        {5, 0xFFFFFFFFu, "5", "over one year"},
    };
    for (const Case& c : cases) {
        pugi::xml_document document;
        const std::string text = checklist::BuildBurnInDocument(c.start, c.elapsed);
        ASSERT_TRUE(document.load_string(text.c_str())) << c.duration;
        const pugi::xml_node root = document.document_element();
        EXPECT_STREQ(root.name(), "burnin");
        ASSERT_TRUE(root.first_attribute()) << c.duration;
        EXPECT_STREQ(root.first_attribute().name(), "startbat");
        EXPECT_STREQ(root.first_attribute().next_attribute().name(), "duration");
        EXPECT_STREQ(root.attribute("startbat").value(), c.startbat);
        EXPECT_STREQ(root.attribute("duration").value(), c.duration);
        EXPECT_EQ(text.find("<?xml"), std::string::npos);
    }
}

TEST(BurnInDocument, ResultText)
{
    struct Case {
        std::string document;
        bool ok;
        const wchar_t* text;
    } cases[] = {
        {"<burnin startbat=\"87\" duration=\"3725\"/>", true, L"lasts: 1:02:05 (87%)"},
        {"<burnin startbat=\"64\" duration=\"over one year\"/>", true, L"lasts: 0:00:00 (64%)"},
        {"<burnin startbat=\"-1\" duration=\"0\"/>", true, L"lasts: 0:00:00 (-1%)"},
        {"<burnin startbat=\"9\" duration=\"360059\"/>", true, L"lasts: 100:00:59 (9%)"},
        {"<burnin startbat=\"9\" duration=\"12abc\"/>", true, L"lasts: 0:00:12 (9%)"},
        {"<burnin duration=\"61\"/>", true, L"lasts: 0:01:01 (%)"},
        {"<burnin startbat=\"50\"/>", true, L"lasts: 0:00:00 (50%)"},
        {"<Burnin startbat=\"87\" duration=\"3725\"/>", false, L""},
        {"<report><burnin startbat=\"87\" duration=\"3725\"/></report>", false, L""},
        {"<burnin startbat=\"87\" duration=\"3725\">", false, L""},
        {"", false, L""},
    };
    for (const Case& c : cases) {
        std::wstring text;
        EXPECT_EQ(checklist::BurnInResultText(c.document, &text), c.ok) << c.document;
        if (c.ok) {
            EXPECT_EQ(text, c.text) << c.document;
        }
    }
}

TEST(ChecklistFiles, LoadChoosesTheReport)
{
    const std::wstring given = L"\\USB HD\\other.xml";
    struct Case {
        const char* name;
        int locationType;
        bool cardHasReport;
        const std::wstring* path;
        const wchar_t* loaded;
    } cases[] = {
        {"flash disk", 0, true, nullptr, L"flash"},
        {"running from the card", 1, true, nullptr, L"card"},
        {"running from the card without a report there", 1, false, nullptr, L"flash"},
        {"a given path", 1, true, &given, L"given"},
    };
    for (const Case& c : cases) {
        FakeStore store;
        store.locationType = c.locationType;
        store.files[kFlashReport] = Report(Item("Verbruik", "off", "flash"));
        if (c.cardHasReport)
            store.files[kCardReport] = Report(Item("Verbruik", "off", "card"));
        store.files[given] = Report(Item("Verbruik", "off", "given"));
        FakeForm form;
        checklist::LoadChecklist(form, store, c.path);
        EXPECT_EQ(form.texts[1117], c.loaded) << c.name;
        EXPECT_TRUE(store.failures.empty()) << c.name;
        EXPECT_TRUE(store.writes.empty()) << c.name;
    }
}

TEST(ChecklistFiles, BurnInResultLoadsWhateverTheReport)
{
    struct Case {
        const char* name;
        bool hasReport;
        std::string report;
        std::string burnin;
        std::wstring throwOn;
        std::wstring result;
        std::vector<std::wstring> failures;
    } cases[] = {
        {"both",
         true,
         Report(""),
         "<burnin startbat=\"87\" duration=\"3725\"/>",
         L"",
         L"lasts: 1:02:05 (87%)",
         {}},
        {"no report",
         false,
         "",
         "<burnin startbat=\"87\" duration=\"5\"/>",
         L"",
         L"lasts: 0:00:05 (87%)",
         {}},
        {"broken report",
         true,
         "<Report",
         "<burnin startbat=\"1\" duration=\"5\"/>",
         L"",
         L"lasts: 0:00:05 (1%)",
         {}},
        {"broken burn-in file", true, Report(""), "<burnin", L"", L"kept", {}},
        {"root not burnin",
         true,
         Report(""),
         "<burn startbat=\"1\" duration=\"5\"/>",
         L"",
         L"kept",
         {}},
        {"failure raised while loading the report",
         true,
         Report(""),
         "<burnin startbat=\"2\" duration=\"0\"/>",
         kFlashReport,
         L"lasts: 0:00:00 (2%)",
         {L"failed to load checklist"}},
        {"failure raised while loading the burn-in file",
         true,
         Report(""),
         "",
         kFlashBurnIn,
         L"kept",
         {L"failed to load checklist: burnin"}},
    };
    for (const Case& c : cases) {
        FakeStore store;
        if (c.hasReport)
            store.files[kFlashReport] = c.report;
        if (!c.burnin.empty())
            store.files[kFlashBurnIn] = c.burnin;
        store.throwOnRead = c.throwOn;
        FakeForm form;
        form.texts[1168] = L"kept";
        checklist::LoadChecklist(form, store, nullptr);
        EXPECT_EQ(form.texts[1168], c.result) << c.name;
        EXPECT_EQ(store.failures, c.failures) << c.name;
    }
}

TEST(ChecklistFiles, SaveWritesFlashAndCard)
{
    const std::wstring folder = L"folder \\MMC Card\\plimso";
    const std::wstring given = L"\\USB HD\\r.xml";
    struct Case {
        const char* name;
        int locationType;
        ReportStore::Folder::Value folder;
        std::vector<std::wstring> unwritable;
        const std::wstring* path;
        std::vector<std::wstring> writes;
        std::vector<std::wstring> written;
    } cases[] = {
        {"flash disk only",
         0,
         ReportStore::Folder::Created,
         {},
         nullptr,
         {kFlashReport},
         {kFlashReport}},
        {"a given path", 0, ReportStore::Folder::Created, {}, &given, {given}, {given}},
        {"running from the card",
         1,
         ReportStore::Folder::Created,
         {},
         nullptr,
         {kFlashReport, folder, kCardReport},
         {kFlashReport, kCardReport}},
        {"card folder there already",
         1,
         ReportStore::Folder::Existed,
         {},
         nullptr,
         {kFlashReport, folder, kCardReport},
         {kFlashReport, kCardReport}},
        {"no card in the slot",
         1,
         ReportStore::Folder::Failed,
         {},
         nullptr,
         {kFlashReport, folder},
         {kFlashReport}},
        {"flash disk cannot be written",
         1,
         ReportStore::Folder::Existed,
         {kFlashReport},
         nullptr,
         {kFlashReport, folder, kCardReport},
         {kCardReport}},
    };
    for (const Case& c : cases) {
        FakeStore store;
        store.locationType = c.locationType;
        store.folder = c.folder;
        store.unwritable = c.unwritable;
        FakeForm form;
        form.texts[1117] = L"5 mA";
        checklist::SaveChecklist(form, store, c.path);
        EXPECT_EQ(store.writes, c.writes) << c.name;
        std::vector<std::wstring> written;
        for (const auto& file : store.files) {
            written.push_back(file.first);
            FakeForm back;
            EXPECT_TRUE(checklist::ApplyReportDocument(file.second, back)) << c.name;
            EXPECT_EQ(back.texts[1117], L"5 mA") << c.name;
        }
        std::sort(written.begin(), written.end());
        std::vector<std::wstring> expected = c.written;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(written, expected) << c.name;
        EXPECT_TRUE(store.failures.empty()) << c.name;
    }
}

TEST(ChecklistFiles, FailureWhileSavingIsShownAndNothingWritten)
{
    FakeStore store;
    store.files[kFlashReport] = "previous";
    FakeForm form;
    form.failOnRead = true;
    checklist::SaveChecklist(form, store, nullptr);
    EXPECT_EQ(store.failures, std::vector<std::wstring>{L"failed to save checkbox"});
    EXPECT_EQ(store.files[kFlashReport], "previous");
}

TEST(ChecklistFiles, BurnInResultGoesToFlashAndCard)
{
    for (int locationType : {0, 1}) {
        FakeStore store;
        store.locationType = locationType;
        checklist::WriteBurnInResult(store, 87, 3725);
        const std::vector<std::wstring> flashOnly = {kFlashBurnIn};
        const std::vector<std::wstring> both = {kFlashBurnIn, kCardBurnIn};
        // The card's folder is not made for the burn-in file.
        EXPECT_EQ(store.writes, locationType == 1 ? both : flashOnly) << locationType;
        std::wstring text;
        ASSERT_TRUE(checklist::BurnInResultText(store.files[kFlashBurnIn], &text));
        EXPECT_EQ(text, L"lasts: 1:02:05 (87%)");
    }
}

// A document is replaced beside itself; what a cut at any step leaves is settled by the next
// access: the new one takes the place of a missing document, and is dropped beside one that
// stands.
TEST(ChecklistFiles, CutReplacementSettles)
{
    namespace Settle = checklist::Settle;
    struct Case {
        const char* left;
        bool document;
        bool newDocument;
        Settle::Value settle;
    } cases[] = {
        {"neither", false, false, Settle::Nothing},
        {"the document only", true, false, Settle::Nothing},
        {"the new one only (cut between the delete and the move)", false, true, Settle::TakeNew},
        {"both (cut while the new one was written)", true, true, Settle::DeleteNew},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checklist::SettleFor(c.document, c.newDocument), c.settle) << c.left;
    EXPECT_EQ(std::wstring(checklist::kNewSuffix), L".new");
}
