#include "service/checklist/ReportDocument.h"

#include "common/Format.h"
#include "service/checklist/BurnIn.h"
#include "service/checklist/ChecklistRules.h"
#include "service/checklist/XmlCheck.h"
#include "service/resource.h"

#include <pugixml.hpp>

#include <cstring>

namespace checklist {

const wchar_t kFlashReport[] = L"\\flashdisk\\plimso\\report.xml";
const wchar_t kCardReport[] = L"\\MMC Card\\plimso\\report.xml";
const wchar_t kCardFolder[] = L"\\MMC Card\\plimso";
const wchar_t kFlashBurnIn[] = L"\\flashdisk\\plimso\\burnin.xml";
const wchar_t kCardBurnIn[] = L"\\MMC Card\\plimso\\burnin.xml";
const wchar_t kNewSuffix[] = L".new";
const wchar_t kBadSuffix[] = L".bad";

namespace {

const ItemKind::Value T = ItemKind::Text;
const ItemKind::Value X = ItemKind::Check;
const Computed::Value F = Computed::None; // the value is a field of the form

} // namespace

// Production reads these files with its own tools: the category and key texts are theirs, in
// Dutch where they began so ("Verbruik" consumption, "knop" key, "Batterij" battery, "werk op
// batterij" runs on battery, "laden" charging). Computed values are written for the record only
// and never read back.
const ReportItem kReportItems[kReportItemCount] = {
    {"Verbruik", "off", T, IDC_CURRENT_OFF, F, true},
    {"Verbruik", "voeden met 16V", T, IDC_CURRENT_ON, F, true},
    {"Verbruik", "backlight 100", T, IDC_CURRENT_BACKLIGHT_100, F, true},
    {"Verbruik", "backlight 10", T, IDC_CURRENT_BACKLIGHT_10, F, true},
    {"Verbruik", "suspend", T, IDC_CURRENT_SUSPEND, F, true},
    {"USB", "Slave (ActiveSync)", X, IDC_USB_SLAVE_PASSED, F, true},
    {"USB", "Host - ext", X, IDC_USB_HOST_PASSED, F, true},
    {"PIC", "software version", T, IDC_PIC_VERSION, F, false},
    {"PIC", "knop ESC", X, IDC_ESC_PASSED, F, true},
    {"PIC", "knop SW1", X, IDC_SW1_PASSED, F, true},
    {"PIC", "knop SW2", X, IDC_SW2_PASSED, F, true},
    {"PIC", "knop Rec", X, IDC_REC_PASSED, F, true},
    {"PIC", "reset", X, IDC_RESET_PASSED, F, true},
    {"Audio", "speakers", X, IDC_SPEAKERS_PASSED, F, true},
    {"Audio", "headphones", X, IDC_HEADPHONES_PASSED, F, true},
    {"Microphone", "play", X, IDC_MIC_PASSED, F, true},
    {"RTC", "clock", X, IDC_RTC_PASSED, F, true},
    {"Batterij", "werk op batterij", X, IDC_BATTERY_PASSED, F, true},
    {"Batterij", "laden", X, IDC_CHARGING_PASSED, F, true},
    {"Batterij", "burnin - info", T, IDC_BURNIN_RESULT, F, false},
    {"System Info", "Date", T, IDC_CHANGE_DATE, F, true},
    {"System Info", "Device SNr", T, 0, Computed::DeviceSerial, false},
    {"Camera", "Camera", X, IDC_CAMERA_PASSED, F, true},
    {"Additional", "Board - Major Version", T, 0, Computed::BoardMajor, false},
    {"Additional", "Board - Minor Version", T, 0, Computed::BoardMinor, false},
    {"Additional", "Board - Serial", T, 0, Computed::BoardSerial, false},
    {"Additional", "PlimsoIR", X, IDC_IR_PASSED, F, true},
    {"Additional", "MMCCARD", X, IDC_MMC_PASSED, F, true},
    {"Additional", "Bluetooth", X, IDC_BT_PASSED, F, true},
    {"Additional", "Mac Address", T, 0, Computed::MacAddress, false},
    {"Additional", "PCB - Version", T, IDC_PCB_VERSION, F, true},
    {"Additional", "PCB - Serial Nr", T, IDC_PCB_SERIAL, F, true},
    {"Additional", "Bootloader - Version", T, 0, Computed::BootloaderVersion, false},
    {"Additional", "Image - Version", T, 0, Computed::ImageVersion, false},
};

namespace {

const char kChecked[] = "OK";
const char kNotChecked[] = "NOT CHECKED";
const char kOverOneYear[] = "over one year";

class StringWriter : public pugi::xml_writer {
public:
    void write(const void* data, size_t size) V2_OVERRIDE
    {
        text.append(static_cast<const char*>(data), size);
    }
    std::string text;
};

std::string Serialise(const pugi::xml_document& document)
{
    StringWriter writer;
    document.save(writer, "  ", pugi::format_indent | pugi::format_no_declaration,
                  pugi::encoding_utf8);
    return writer.text;
}

bool Parse(const std::string& bytes, pugi::xml_document& document)
{
    return IsWellFormedXml(bytes) && document.load_buffer(bytes.data(), bytes.size(),
                                                          pugi::parse_default, pugi::encoding_auto);
}

bool IsReportDocument(const std::string& bytes)
{
    pugi::xml_document document;
    return Parse(bytes, document);
}

bool IsBurnInDocument(const std::string& bytes)
{
    std::wstring text;
    return BurnInResultText(bytes, &text);
}

const wchar_t kFilesTag[] = L"Checklist file";

// The document at path replaced by a new one. What stands there is read again first: the one
// the last save wrote loads, and only a document that does not is kept aside, once, since the
// new one takes its place. Keeping it is a move within its folder: no copy that a full store
// could cut short, and at every moment the bytes are at one of the two names.
bool ReplaceDocument(ReportStore& store, const std::wstring& path, const std::string& document,
                     bool (*loads)(const std::string&))
{
    std::string bytes;
    const bool unloadable = store.ReadFile(path, &bytes) ? !loads(bytes) : store.Exists(path);
    if (unloadable) {
        const std::wstring aside = path + kBadSuffix;
        if (!store.KeepAside(path, aside)) {
            store.WriteLogError(kFilesTag, path + L" does not load and cannot be kept as " + aside +
                                               L": not replaced");
            return false;
        }
        store.WriteLogEntry(kFilesTag, path + L" does not load: kept as " + aside);
    }
    return store.WriteFile(path, document);
}

std::string ItemValue(const ReportItem& item, ChecklistForm& form)
{
    if (item.kind == ItemKind::Check)
        return form.IsChecked(item.control) ? kChecked : kNotChecked;
    const std::wstring text = item.computed == Computed::None ? form.FieldText(item.control)
                                                              : form.ComputedValue(item.computed);
    return pugi::as_utf8(XmlCharacters(text));
}

const ReportItem* LoadedItem(const char* category, const char* key)
{
    for (int i = 0; i < kReportItemCount; ++i) {
        const ReportItem& item = kReportItems[i];
        if (item.readBack && std::strcmp(item.category, category) == 0 &&
            std::strcmp(item.key, key) == 0)
            return &item;
    }
    return NULL;
}

// The leading decimal digits; a text that does not begin with one counts as 0. Saturates
// instead of wrapping.
uint64_t LeadingNumber(const char* text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        const unsigned digit = static_cast<unsigned>(*text - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return UINT64_MAX;
        value = value * 10 + digit;
    }
    return value;
}

std::wstring TwoDigits(uint64_t value)
{
    return (value < 10 ? L"0" : L"") + WideDecimal(static_cast<int64_t>(value));
}

} // namespace

std::wstring XmlCharacters(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const uint32_t c = static_cast<uint32_t>(text[i]);
        // A UTF-16 pair (wide text of 16-bit units) is one character beyond the first plane.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() &&
            static_cast<uint32_t>(text[i + 1]) >= 0xDC00 &&
            static_cast<uint32_t>(text[i + 1]) <= 0xDFFF) {
            out.push_back(text[i]);
            out.push_back(text[++i]);
            continue;
        }
        out.push_back(IsXmlChar(c) && (c < 0xD800 || c > 0xDFFF) ? text[i] : L'?');
    }
    return out;
}

Settle::Value SettleFor(bool documentExists, bool newExists)
{
    if (!newExists)
        return Settle::Nothing;
    return documentExists ? Settle::DeleteNew : Settle::TakeNew;
}

std::string BuildReportDocument(ChecklistForm& form)
{
    pugi::xml_document document;
    pugi::xml_node report = document.append_child("Report");
    report.append_attribute("Version") = "1";
    for (int i = 0; i < kReportItemCount; ++i) {
        const ReportItem& item = kReportItems[i];
        pugi::xml_node node = report.append_child("Item");
        node.append_attribute("C") = item.category;
        node.append_attribute("K") = item.key;
        node.append_attribute("V") = ItemValue(item, form).c_str();
        if (item.kind == ItemKind::Check)
            node.append_attribute("T") = "Check";
    }
    return Serialise(document);
}

bool ApplyReportDocument(const std::string& bytes, ChecklistForm& form, LoadedPcbData* pcb)
{
    pugi::xml_document document;
    if (!Parse(bytes, document))
        return false;
    for (pugi::xml_node node = document.document_element().child("Item"); node;
         node = node.next_sibling("Item")) {
        const ReportItem* item =
            LoadedItem(node.attribute("C").as_string(), node.attribute("K").as_string());
        if (item == NULL)
            continue;
        const char* value = node.attribute("V").as_string();
        if (item->kind == ItemKind::Check)
            form.SetChecked(item->control,
                            std::strcmp(value, kChecked) == 0 || std::strcmp(value, "yes") == 0);
        else
            form.SetFieldText(item->control, pugi::as_wide(value));
        if (pcb != NULL && item->control == IDC_PCB_VERSION) {
            pcb->hasVersion = true;
            pcb->version = pugi::as_wide(value);
        } else if (pcb != NULL && item->control == IDC_PCB_SERIAL) {
            pcb->hasSerial = true;
            pcb->serial = pugi::as_wide(value);
        }
    }
    return true;
}

std::string BuildBurnInDocument(int startCapacity, uint32_t elapsedSeconds)
{
    pugi::xml_document document;
    pugi::xml_node burnin = document.append_child("burnin");
    burnin.append_attribute("startbat") = DecimalText(startCapacity).c_str();
    burnin.append_attribute("duration") =
        elapsedSeconds > kOneYearSeconds ? kOverOneYear : DecimalText(elapsedSeconds).c_str();
    return Serialise(document);
}

std::wstring BurnInLastsText(uint64_t seconds, const std::wstring& startCapacity)
{
    // Whole hours of any 64-bit count of seconds fit the signed digits.
    return L"lasts: " + WideDecimal(static_cast<int64_t>(seconds / 3600)) + L":" +
           TwoDigits(seconds % 3600 / 60) + L":" + TwoDigits(seconds % 60) + L" (" + startCapacity +
           L"%)";
}

bool BurnInResultText(const std::string& bytes, std::wstring* text)
{
    pugi::xml_document document;
    if (!Parse(bytes, document))
        return false;
    const pugi::xml_node burnin = document.document_element();
    if (std::strcmp(burnin.name(), "burnin") != 0)
        return false;
    *text = BurnInLastsText(LeadingNumber(burnin.attribute("duration").as_string()),
                            pugi::as_wide(burnin.attribute("startbat").as_string()));
    return true;
}

LoadedPcbData LoadChecklist(ChecklistForm& form, ReportStore& store, const std::wstring* path)
{
    LoadedPcbData pcb;
    try {
        std::wstring report = kFlashReport;
        if (path != NULL)
            report = *path;
        else if (store.GetLocationType() == kLocationMemoryCard && store.Exists(kCardReport))
            report = kCardReport;
        std::string bytes;
        if (store.ReadFile(report, &bytes)) {
            // A broken report leaves the form as it is, as a missing one does; the save that
            // follows keeps it aside before it writes the form in its place.
            const bool applied = ApplyReportDocument(bytes, form, &pcb);
            (void)applied;
        }
    } catch (...) {
        store.ShowFailure(L"failed to load checklist");
    }
    try {
        std::string bytes;
        std::wstring text;
        if (store.ReadFile(kFlashBurnIn, &bytes) && BurnInResultText(bytes, &text))
            form.SetFieldText(IDC_BURNIN_RESULT, text);
    } catch (...) {
        store.ShowFailure(L"failed to load checklist: burnin");
    }
    return pcb;
}

void SaveChecklist(ChecklistForm& form, ReportStore& store, const std::wstring* path)
{
    try {
        const std::string document = BuildReportDocument(form);
        // A file that cannot be written is passed over: the other copy is still worth having.
        IgnoreResult(ReplaceDocument(store, path != NULL ? *path : std::wstring(kFlashReport),
                                     document, IsReportDocument));
        if (store.GetLocationType() != kLocationMemoryCard)
            return;
        if (store.CreateFolder(kCardFolder) == ReportStore::Folder::Failed)
            return; // no card in the slot
        IgnoreResult(ReplaceDocument(store, kCardReport, document, IsReportDocument));
    } catch (...) {
        store.ShowFailure(L"failed to save checkbox");
    }
}

void WriteBurnInResult(ReportStore& store, int startCapacity, uint32_t elapsedSeconds)
{
    const std::string document = BuildBurnInDocument(startCapacity, elapsedSeconds);
    IgnoreResult(ReplaceDocument(store, kFlashBurnIn, document, IsBurnInDocument));
    if (store.GetLocationType() == kLocationMemoryCard)
        IgnoreResult(ReplaceDocument(store, kCardBurnIn, document, IsBurnInDocument));
}

} // namespace checklist
