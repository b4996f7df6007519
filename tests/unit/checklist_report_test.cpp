#include "service/checklist/ReportDocument.h"
#include "service/checklist/XmlCheck.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <pthread.h>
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
    std::vector<std::wstring> unreadable; // there, but not to be read (too large, locked)
    std::wstring throwOnRead;
    bool keepAsideFails = false;
    std::vector<std::wstring> log;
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
        if (it == files.end() ||
            std::find(unreadable.begin(), unreadable.end(), path) != unreadable.end())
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
    bool KeepAside(const std::wstring& path, const std::wstring& aside) override
    {
        writes.push_back(L"keep " + path + L" as " + aside);
        if (keepAsideFails)
            return false;
        files[aside] = files[path];
        files.erase(path);
        return true;
    }
    void ShowFailure(const wchar_t* text) override { failures.push_back(text); }
    void WriteLogEntry(const wchar_t* tag, const std::wstring& text) override
    {
        log.push_back(std::wstring(tag) + L": " + text);
    }
    void WriteLogError(const wchar_t* tag, const std::wstring& text) override
    {
        log.push_back(std::wstring(tag) + L": >_< " + text);
    }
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

namespace {

const int kDeep = 100000;

std::string Nested(int levels, const std::string& inside)
{
    std::string text;
    text.reserve(static_cast<size_t>(levels) * 7 + inside.size());
    for (int i = 0; i < levels; ++i)
        text += "<a>";
    text += inside;
    for (int i = 0; i < levels; ++i)
        text += "</a>";
    return text;
}

// The work in a child process on a thread with a stack of 256 KiB, as the device gives its
// threads: what the child's exit says, -1 when it did not exit (a stack overflow kills it).
int OnDeviceSizedStack(int (*work)(const std::string&), const std::string& bytes)
{
    const pid_t child = fork();
    if (child == 0) {
        struct Call {
            int (*work)(const std::string&);
            const std::string* bytes;
            int result;
        } call = {work, &bytes, 0};
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, 256 * 1024);
        pthread_t thread;
        auto run = [](void* p) -> void* {
            Call* c = static_cast<Call*>(p);
            c->result = c->work(*c->bytes);
            return nullptr;
        };
        if (pthread_create(&thread, &attributes, run, &call) != 0)
            _exit(99);
        pthread_join(thread, nullptr);
        _exit(call.result);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// 1: loaded, with field 1117 from the report's item; 2: loaded otherwise; 0: refused.
int LoadsReport(const std::string& bytes)
{
    FakeForm form;
    if (!checklist::ApplyReportDocument(bytes, form))
        return 0;
    return form.texts[1117] == L"12 mA" ? 1 : 2;
}

int LoadsBurnIn(const std::string& bytes)
{
    std::wstring text;
    if (!checklist::BurnInResultText(bytes, &text))
        return 0;
    return text == L"lasts: 1:02:05 (87%)" ? 1 : 2;
}

} // namespace

// However deep a file is nested, it is read on a small stack, with the same verdicts as a
// shallow one: the faults at the bottom and on the way back up are still found.
TEST(ReportDocument, DeepDocumentsAreReadOnASmallStack)
{
    const std::string item = Item("Verbruik", "off", "12 mA");
    const std::string burnin = "<burnin startbat=\"87\" duration=\"3725\">";
    struct Case {
        const char* name;
        std::string text;
        int (*work)(const std::string&);
        int verdict;
    } cases[] = {
        {"report, item after the levels", Report(Nested(kDeep, "") + item), LoadsReport, 1},
        {"report, item before the levels", Report(item + Nested(kDeep, "x")), LoadsReport, 1},
        {"report, text and comments at the bottom",
         Report(Nested(kDeep, "x&amp;<!--c--><?p?><![CDATA[&]]>") + item), LoadsReport, 1},
        {"report, repeated attribute at the bottom",
         Report(Nested(kDeep, "<b n=\"1\" n=\"2\"/>") + item), LoadsReport, 0},
        {"report, undefined entity at the bottom", Report(Nested(kDeep, "&e;") + item), LoadsReport,
         0},
        {"report, bad text on the way back up",
         Report(Nested(kDeep / 2, Nested(kDeep / 2, "") + "]]>") + item), LoadsReport, 0},
        {"report, levels not closed", Report(Nested(kDeep, "")).substr(0, 350000), LoadsReport, 0},
        {"report, a second root after the levels", Report(Nested(kDeep, "")) + "<Report/>",
         LoadsReport, 0},
        {"burn-in", burnin + Nested(kDeep, "") + "</burnin>", LoadsBurnIn, 1},
        {"burn-in, repeated attribute at the bottom",
         burnin + Nested(kDeep, "<b n=\"1\" n=\"2\"/>") + "</burnin>", LoadsBurnIn, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OnDeviceSizedStack(c.work, c.text), c.verdict) << c.name;
}

namespace {

std::vector<std::string> NumberedNames(size_t count, const std::string& prefix)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i)
        names.push_back(prefix + std::to_string(i));
    return names;
}

} // namespace

// A repeated attribute name is found wherever it is, with work that grows with the count of
// names and not with its square (all compared with all: n * (n - 1) / 2 comparisons).
TEST(ReportDocument, RepeatedAttributeNamesAreFoundInLinearWork)
{
    const std::string longPrefix(200, 'n');
    struct Case {
        size_t count;
        std::string prefix;
        long repeatOf, repeatAt; // names[repeatAt] = names[repeatOf]; -1 for none
    } cases[] = {
        {2, "a", -1, -1},
        {2, "a", 0, 1},
        {8, "a", 0, 7},
        {8, "a", -1, -1},
        {9, "a", -1, -1},
        {9, "a", 3, 8},
        {1000, "a", -1, -1},
        {1000, "a", 998, 999},
        {100000, "a", -1, -1},
        {100000, "a", 0, 99999},
        {100000, "a", 50000, 50001},
        {100000, longPrefix, -1, -1},
        {100000, longPrefix, 99998, 99999},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names = NumberedNames(c.count, c.prefix);
        if (c.repeatAt >= 0)
            names[c.repeatAt] = names[c.repeatOf];
        std::vector<const char*> pointers;
        for (const std::string& name : names)
            pointers.push_back(name.c_str());
        checklist::RepeatedNames check;
        const std::string label = std::to_string(c.count) + " names of " +
                                  std::to_string(c.prefix.size() + 1) + "+ characters, repeat " +
                                  std::to_string(c.repeatAt);
        EXPECT_EQ(check.Any(pointers), c.repeatAt >= 0) << label;
        EXPECT_LE(check.Comparisons(), 4 * c.count + 28) << label;
    }
}

// Names that all fall into one slot of the table, as names made to defeat the hash would, are
// still judged right, and far short of comparing all with all.
TEST(ReportDocument, NamesThatCrowdTheTableAreSortedInstead)
{
    const size_t count = 300;
    const size_t mask = checklist::NameTableSize(count) - 1;
    std::vector<std::string> names;
    for (unsigned i = 0; names.size() < count; ++i) {
        const std::string name = "c" + std::to_string(i);
        if ((checklist::NameHash(name.c_str()) & mask) == 0)
            names.push_back(name);
    }
    for (bool repeated : {false, true}) {
        std::vector<std::string> given = names;
        if (repeated)
            given[count - 1] = given[count / 2];
        std::vector<const char*> pointers;
        for (const std::string& name : given)
            pointers.push_back(name.c_str());
        checklist::RepeatedNames check;
        EXPECT_EQ(check.Any(pointers), repeated);
        EXPECT_LT(check.Comparisons(), count * (count - 1) / 8) << repeated;
    }
}

// An element with a hundred thousand attributes, through the whole reading.
TEST(ReportDocument, ManyAttributesOnOneItem)
{
    std::string attributes;
    for (const std::string& name : NumberedNames(100000, "x"))
        attributes += " " + name + "=\"1\"";
    const std::string item = "<Item C=\"Verbruik\" K=\"off\" V=\"12 mA\"" + attributes;
    FakeForm form;
    EXPECT_TRUE(checklist::ApplyReportDocument(Report(item + "/>"), form));
    EXPECT_EQ(form.texts[1117], L"12 mA");
    FakeForm refused;
    EXPECT_FALSE(checklist::ApplyReportDocument(Report(item + " x7=\"2\"/>"), refused));
    EXPECT_FALSE(checklist::ApplyReportDocument(Report(item + " C=\"2\"/>"), refused));
    EXPECT_TRUE(refused.texts.empty());
}

// A file that is there and does not load is kept beside itself before the save replaces it,
// once; a missing one, or one that loads, is simply replaced.
TEST(ChecklistFiles, UnloadableFilesAreKeptAsideBeforeTheyAreReplaced)
{
    const std::wstring flashBad = kFlashReport + L".bad";
    const std::wstring cardBad = kCardReport + L".bad";
    const std::string good = Report(Item("Verbruik", "off", "1 mA"));
    const std::string cut = good.substr(0, good.size() / 2);
    const std::wstring keepFlash = L"keep " + kFlashReport + L" as " + flashBad;
    const std::wstring keepCard = L"keep " + kCardReport + L" as " + cardBad;
    const std::wstring kept =
        L"Checklist file: " + kFlashReport + L" does not load: kept as " + flashBad;
    struct Case {
        const char* name;
        std::map<std::wstring, std::string> files;
        std::vector<std::wstring> unreadable;
        int locationType;
        bool keepAsideFails;
        std::vector<std::wstring> writes;
        std::map<std::wstring, std::string> keptFiles; // what is beside the reports after
        std::vector<std::wstring> log;
    } cases[] = {
        {"no report", {}, {}, 0, false, {kFlashReport}, {}, {}},
        {"a report that loads", {{kFlashReport, good}}, {}, 0, false, {kFlashReport}, {}, {}},
        {"a report cut short",
         {{kFlashReport, cut}},
         {},
         0,
         false,
         {keepFlash, kFlashReport},
         {{flashBad, cut}},
         {kept}},
        {"a report that is not XML",
         {{kFlashReport, "marker"}},
         {},
         0,
         false,
         {keepFlash, kFlashReport},
         {{flashBad, "marker"}},
         {kept}},
        {"a report that cannot be read",
         {{kFlashReport, "large"}},
         {kFlashReport},
         0,
         false,
         {keepFlash, kFlashReport},
         {{flashBad, "large"}},
         {kept}},
        {"one kept before gives way to the newer one",
         {{kFlashReport, cut}, {flashBad, "older"}},
         {},
         0,
         false,
         {keepFlash, kFlashReport},
         {{flashBad, cut}},
         {kept}},
        {"one that cannot be kept is not replaced",
         {{kFlashReport, cut}, {kCardReport, cut}},
         {},
         1,
         true,
         {keepFlash, L"folder \\MMC Card\\plimso", keepCard},
         {},
         {L"Checklist file: >_< " + kFlashReport + L" does not load and cannot be kept as " +
              flashBad + L": not replaced",
          L"Checklist file: >_< " + kCardReport + L" does not load and cannot be kept as " +
              cardBad + L": not replaced"}},
        {"the card's copy, the flash disk's loads",
         {{kFlashReport, good}, {kCardReport, cut}},
         {},
         1,
         false,
         {kFlashReport, L"folder \\MMC Card\\plimso", keepCard, kCardReport},
         {{cardBad, cut}},
         {L"Checklist file: " + kCardReport + L" does not load: kept as " + cardBad}},
    };
    for (const Case& c : cases) {
        FakeStore store;
        store.files = c.files;
        store.unreadable = c.unreadable;
        store.locationType = c.locationType;
        store.folder = ReportStore::Folder::Existed;
        store.keepAsideFails = c.keepAsideFails;
        FakeForm form;
        form.texts[1117] = L"5 mA";
        checklist::SaveChecklist(form, store, nullptr);
        EXPECT_EQ(store.writes, c.writes) << c.name;
        EXPECT_EQ(store.log, c.log) << c.name;
        std::map<std::wstring, std::string> keptFiles;
        for (const auto& file : store.files) {
            if (file.first == flashBad || file.first == cardBad)
                keptFiles.insert(file);
        }
        EXPECT_EQ(keptFiles, c.keptFiles) << c.name;
        if (c.keepAsideFails) {
            EXPECT_EQ(store.files, c.files) << c.name << ": nothing replaced";
        } else {
            FakeForm back;
            EXPECT_TRUE(checklist::ApplyReportDocument(store.files[kFlashReport], back)) << c.name;
            EXPECT_EQ(back.texts[1117], L"5 mA") << c.name;
        }
        EXPECT_TRUE(store.failures.empty()) << c.name;

        // The report written in its place loads: the next saves keep nothing more.
        store.unreadable.clear();
        store.keepAsideFails = false;
        store.writes.clear();
        store.log.clear();
        const std::map<std::wstring, std::string> before = keptFiles;
        if (!c.keepAsideFails) {
            checklist::SaveChecklist(form, store, nullptr);
            EXPECT_TRUE(store.log.empty()) << c.name;
            for (const auto& file : before)
                EXPECT_EQ(store.files[file.first], file.second) << c.name;
        }
    }
}

TEST(ChecklistFiles, UnloadableBurnInFilesAreKeptAsideBeforeTheyAreReplaced)
{
    const std::wstring flashBad = kFlashBurnIn + L".bad";
    const std::string good = checklist::BuildBurnInDocument(87, 3725);
    struct Case {
        const char* name;
        std::string before;
        bool kept;
    } cases[] = {
        {"a result that loads", good, false},
        {"cut short", good.substr(0, 20), true},
        {"another root", "<report startbat=\"1\" duration=\"2\"/>", true},
        {"deeply nested", "<burnin>" + Nested(kDeep, "") + "</burnin", true},
    };
    for (const Case& c : cases) {
        for (int locationType : {0, 1}) {
            FakeStore store;
            store.locationType = locationType;
            store.files[kFlashBurnIn] = c.before;
            store.files[kCardBurnIn] = c.before;
            checklist::WriteBurnInResult(store, 50, 60);
            checklist::WriteBurnInResult(store, 50, 61);
            const size_t copies = locationType == 1 ? 2 : 1;
            EXPECT_EQ(store.log.size(), c.kept ? copies : 0) << c.name << locationType;
            EXPECT_EQ(store.files.count(flashBad), c.kept ? 1u : 0u) << c.name << locationType;
            EXPECT_EQ(store.files.count(kCardBurnIn + L".bad"), c.kept ? copies - 1 : 0u)
                << c.name << locationType;
            if (c.kept) {
                EXPECT_EQ(store.files[flashBad], c.before) << c.name << locationType;
            }
            std::wstring text;
            EXPECT_TRUE(checklist::BurnInResultText(store.files[kFlashBurnIn], &text)) << c.name;
            EXPECT_EQ(text, L"lasts: 0:01:01 (50%)") << c.name << locationType;
        }
    }
}
