// The checklist's files without the platform: the report document (one item per test and
// reading, written from the form after every change and read back into it when it opens), the
// burn-in document, and the order in which the files on the flash disk and the memory card are
// read and written. The form and the files are reached through ChecklistForm and ReportStore.
#pragma once

#include "common/Dialect.h"
#include <cstddef>

#include "common/Types.h"
#include <string>

namespace checklist {

// Values of the report that come from the device rather than from the form.
namespace Computed {
enum Value {
    None,
    DeviceSerial,      // the serial number the microcontroller reported
    BoardMajor,        // computer module: HW version major
    BoardMinor,        // HW version minor
    BoardSerial,       // board serial number
    MacAddress,        // network address
    BootloaderVersion, // no source: always unavailable
    ImageVersion       // operating-system image version with its date
};
} // namespace Computed

namespace ItemKind {
enum Value { Text, Check };
} // namespace ItemKind

struct ReportItem {
    const char* category; // attribute C
    const char* key;      // attribute K
    ItemKind::Value kind;
    int control;              // the form's control, 0 for a computed value
    Computed::Value computed; // Computed::None for a control's value
    bool readBack;            // set into the form again when the report is loaded
};

// In the order of the document.
const int kReportItemCount = 34;
extern const ReportItem kReportItems[kReportItemCount];

// The form as the files see it.
class ChecklistForm {
public:
    virtual ~ChecklistForm() {}
    virtual std::wstring FieldText(int control) = 0; // at most kFieldChars characters
    virtual bool IsChecked(int control) = 0;
    virtual void SetFieldText(int control, const std::wstring& text) = 0;
    virtual void SetChecked(int control, bool checked) = 0;
    virtual std::wstring ComputedValue(Computed::Value value) = 0;
};
const int kFieldChars = 498;

// The files and the failure boxes.
class ReportStore {
public:
    virtual ~ReportStore() {}
    virtual int GetLocationType() = 0;
    virtual bool Exists(const std::wstring& path) = 0;
    // False when the file cannot be read.
    virtual bool ReadFile(const std::wstring& path, std::string* bytes) = 0;
    // False when the file cannot be written; what was there before stays.
    virtual bool WriteFile(const std::wstring& path, const std::string& bytes) = 0;
    struct Folder {
        enum Value { Created, Existed, Failed };
    };
    virtual Folder::Value CreateFolder(const std::wstring& path) = 0;
    // Moves the document at path to aside, in place of what was kept there before; false when
    // the document is still at path.
    virtual bool KeepAside(const std::wstring& path, const std::wstring& aside) = 0;
    // Message box without owner, caption "error".
    virtual void ShowFailure(const wchar_t* text) = 0;
    // Entries of the device log.
    virtual void WriteLogEntry(const wchar_t* tag, const std::wstring& text) = 0;
    virtual void WriteLogError(const wchar_t* tag, const std::wstring& text) = 0;
};

extern const wchar_t kFlashReport[]; // "\flashdisk\plimso\report.xml"
extern const wchar_t kCardReport[];  // "\MMC Card\plimso\report.xml"
extern const wchar_t kCardFolder[];  // "\MMC Card\plimso"
extern const wchar_t kFlashBurnIn[]; // "\flashdisk\plimso\burnin.xml"
extern const wchar_t kCardBurnIn[];  // "\MMC Card\plimso\burnin.xml"

// A document is replaced beside itself: the new one is written whole as "<name>.new" and
// flushed, the old one deleted, and the new one moved into its place. A cut at any moment
// leaves the old document, or the whole new one beside the missing old one; each access to a
// document first settles what a cut left there.
extern const wchar_t kNewSuffix[]; // ".new"
namespace Settle {
enum Value {
    Nothing,  // no new document beside the document
    TakeNew,  // the document is missing: the new one was whole before the old one went
    DeleteNew // the document stands: the new one may have been cut short
};
} // namespace Settle
V2_NODISCARD Settle::Value SettleFor(bool documentExists, bool newExists);

// A document that is there but does not load (cut short, in another encoding, larger than any
// of ours, not XML) is not replaced until it is kept beside itself as "<name>.bad": whatever of
// it can still be read is not lost with it. Only the last one is kept.
extern const wchar_t kBadSuffix[]; // ".bad"

// Location type 1: the device runs from its memory card, which then keeps the report too.
const int kLocationMemoryCard = 1;

// The text with every character an XML document cannot hold (control characters but tab and
// line ends, U+FFFE, U+FFFF, lone surrogates) replaced by "?": what a report keeps of a field.
V2_NODISCARD std::wstring XmlCharacters(const std::wstring& text);

// The report document of the form as it is now: UTF-8, no declaration.
V2_NODISCARD std::string BuildReportDocument(ChecklistForm& form);
// The carrier board values a loaded report held, each only when its item was there: the
// registry keeps them, and a value the report does not have is not to be replaced there.
struct LoadedPcbData {
    LoadedPcbData() : hasVersion(false), hasSerial(false) {}

    bool hasVersion;
    bool hasSerial;
    std::wstring version; // "PCB - Version", field 1125
    std::wstring serial;  // "PCB - Serial Nr", field 1137
    bool Any() const { return hasVersion || hasSerial; }
};

// Sets the form's controls from the items of a report document; false when the text is not a
// well-formed document (nothing is set then). pcb, when given, gets the PCB values set.
V2_NODISCARD bool ApplyReportDocument(const std::string& bytes, ChecklistForm& form,
                                      LoadedPcbData* pcb = NULL);

V2_NODISCARD std::string BuildBurnInDocument(int startCapacity, uint32_t elapsedSeconds);
// "lasts: h:mm:ss (startbat%)" of a burn-in document; false when it is not one.
V2_NODISCARD bool BurnInResultText(const std::string& bytes, std::wstring* text);
V2_NODISCARD std::wstring BurnInLastsText(uint64_t seconds, const std::wstring& startCapacity);

// The report file (path, or the card's copy when the device runs from the card and has one, or
// the flash disk's) into the form, then the burn-in result. Returns the PCB values the report
// set into the form.
LoadedPcbData LoadChecklist(ChecklistForm& form, ReportStore& store, const std::wstring* path);
// The form into the report file (path or the flash disk's), then into the card's copy when the
// device runs from the card. Each file there that does not load is kept aside first.
void SaveChecklist(ChecklistForm& form, ReportStore& store, const std::wstring* path);
// One pass of the burn-in test: the flash disk's file, and the card's when the device runs from
// the card (its folder is not made for it). Each file there that does not load is kept aside
// first.
void WriteBurnInResult(ReportStore& store, int startCapacity, uint32_t elapsedSeconds);

} // namespace checklist
