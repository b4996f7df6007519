// The checklist's files without the platform: the report document (one item per test and
// reading, written from the form after every change and read back into it when it opens), the
// burn-in document, and the order in which the files on the flash disk and the memory card are
// read and written. The form and the files are reached through ChecklistForm and ReportStore.
#pragma once

#include <cstdint>
#include <string>

namespace checklist {

// Values of the report that come from the device rather than from the form.
enum class Computed {
    None,
    DeviceSerial,      // the serial number the microcontroller reported
    BoardMajor,        // computer module: HW version major
    BoardMinor,        // HW version minor
    BoardSerial,       // board serial number
    MacAddress,        // network address
    BootloaderVersion, // no source: always unavailable
    ImageVersion,      // operating-system image version with its date
};

enum class ItemKind { Text, Check };

struct ReportItem {
    const char* category; // attribute C
    const char* key;      // attribute K
    ItemKind kind;
    int control;       // the form's control, 0 for a computed value
    Computed computed; // Computed::None for a control's value
    bool readBack;     // set into the form again when the report is loaded
};

// In the order of the document.
constexpr int kReportItemCount = 34;
extern const ReportItem kReportItems[kReportItemCount];

// The form as the files see it.
class ChecklistForm {
public:
    virtual ~ChecklistForm() = default;
    virtual std::wstring FieldText(int control) = 0; // at most kFieldChars characters
    virtual bool IsChecked(int control) = 0;
    virtual void SetFieldText(int control, const std::wstring& text) = 0;
    virtual void SetChecked(int control, bool checked) = 0;
    virtual std::wstring ComputedValue(Computed value) = 0;
};
constexpr int kFieldChars = 498;

// The files and the failure boxes.
class ReportStore {
public:
    virtual ~ReportStore() = default;
    virtual int GetLocationType() = 0;
    virtual bool Exists(const std::wstring& path) = 0;
    // False when the file cannot be read.
    virtual bool ReadFile(const std::wstring& path, std::string* bytes) = 0;
    // False when the file cannot be written; what was there before stays.
    virtual bool WriteFile(const std::wstring& path, const std::string& bytes) = 0;
    enum class Folder { Created, Existed, Failed };
    virtual Folder CreateFolder(const std::wstring& path) = 0;
    // Message box without owner, caption "error".
    virtual void ShowFailure(const wchar_t* text) = 0;
};

extern const wchar_t kFlashReport[]; // "\flashdisk\plimso\report.xml"
extern const wchar_t kCardReport[];  // "\MMC Card\plimso\report.xml"
extern const wchar_t kCardFolder[];  // "\MMC Card\plimso"
extern const wchar_t kFlashBurnIn[]; // "\flashdisk\plimso\burnin.xml"
extern const wchar_t kCardBurnIn[];  // "\MMC Card\plimso\burnin.xml"

// Location type 1: the device runs from its memory card, which then keeps the report too.
constexpr int kLocationMemoryCard = 1;

// The text with every character an XML document cannot hold (control characters but tab and
// line ends, U+FFFE, U+FFFF, lone surrogates) replaced by "?": what a report keeps of a field.
[[nodiscard]] std::wstring XmlCharacters(const std::wstring& text);

// The report document of the form as it is now: UTF-8, no declaration.
[[nodiscard]] std::string BuildReportDocument(ChecklistForm& form);
// The carrier board values a loaded report held, each only when its item was there: the
// registry keeps them, and a value the report does not have is not to be replaced there.
struct LoadedPcbData {
    bool hasVersion = false;
    bool hasSerial = false;
    std::wstring version; // "PCB - Version", field 1125
    std::wstring serial;  // "PCB - Serial Nr", field 1137
    bool Any() const { return hasVersion || hasSerial; }
};

// Sets the form's controls from the items of a report document; false when the text is not a
// well-formed document (nothing is set then). pcb, when given, gets the PCB values set.
[[nodiscard]] bool ApplyReportDocument(const std::string& bytes, ChecklistForm& form,
                                       LoadedPcbData* pcb = nullptr);

[[nodiscard]] std::string BuildBurnInDocument(int startCapacity, uint32_t elapsedSeconds);
// "lasts: h:mm:ss (startbat%)" of a burn-in document; false when it is not one.
[[nodiscard]] bool BurnInResultText(const std::string& bytes, std::wstring* text);
[[nodiscard]] std::wstring BurnInLastsText(uint64_t seconds, const std::wstring& startCapacity);

// The report file (path, or the card's copy when the device runs from the card and has one, or
// the flash disk's) into the form, then the burn-in result. Returns the PCB values the report
// set into the form.
LoadedPcbData LoadChecklist(ChecklistForm& form, ReportStore& store, const std::wstring* path);
// The form into the report file (path or the flash disk's), then into the card's copy when the
// device runs from the card.
void SaveChecklist(ChecklistForm& form, ReportStore& store, const std::wstring* path);
// One pass of the burn-in test: the flash disk's file, and the card's when the device runs from
// the card (its folder is not made for it).
void WriteBurnInResult(ReportStore& store, int startCapacity, uint32_t elapsedSeconds);

} // namespace checklist
