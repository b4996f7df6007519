// The checklist's report and burn-in files on the device: the form is the checklist window's
// controls, the files are the flash disk's and the memory card's.
#include "service/checklist/Checklist.h"

#include "common/Dialect.h"
#include "common/win32/Handle.h"
#include "platform/CeStore.h"
#include "service/checklist/ChecklistDevice.h"
#include "service/checklist/ChecklistParts.h"
#include "service/checklist/ReportDocument.h"
#include "service/checklist/ReportText.h"

#include <vector>

namespace {

// Larger than any report the form can make; a bigger file is not one of ours.
const DWORD kMaxReportBytes = 4 * 1024 * 1024;

class WindowForm : public checklist::ChecklistForm {
public:
    // The device serial number is the link's, as the microcontroller reported it.
    WindowForm(HWND window, const mcu::Link& link) : window_(window), link_(link) {}

    std::wstring FieldText(int control) V2_OVERRIDE
    {
        return ControlText(window_, control, checklist::kFieldChars);
    }
    bool IsChecked(int control) V2_OVERRIDE
    {
        return IsDlgButtonChecked(window_, control) == BST_CHECKED;
    }
    void SetFieldText(int control, const std::wstring& text) V2_OVERRIDE
    {
        SetDlgItemTextW(window_, control, text.c_str());
    }
    void SetChecked(int control, bool checked) V2_OVERRIDE
    {
        CheckDlgButton(window_, control, checked ? BST_CHECKED : BST_UNCHECKED);
    }
    std::wstring ComputedValue(checklist::Computed::Value value) V2_OVERRIDE
    {
        namespace Computed = checklist::Computed;
        switch (value) {
        case Computed::DeviceSerial: return link_.GetSerialNumber();
        case Computed::BoardMajor: return Checklist::ReportText(checklist::kReportBoardMajor);
        case Computed::BoardMinor: return Checklist::ReportText(checklist::kReportBoardMinor);
        case Computed::BoardSerial: return Checklist::ReportText(checklist::kReportBoardSerial);
        case Computed::MacAddress: return Checklist::ReportText(checklist::kReportMac);
        case Computed::BootloaderVersion:
            return Checklist::ReportText(checklist::kReportBootloader);
        case Computed::ImageVersion: return Checklist::ReportText(checklist::kReportImage);
        case Computed::None: return L"";
        }
        return L"";
    }

private:
    HWND window_;
    const mcu::Link& link_;

    V2_NO_COPY(WindowForm);
};

bool FileExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The device's MoveFile does not replace an existing file, and outside the object store (the
// flash disk, the memory card) a file cannot be deleted and renamed in one step: a document is
// replaced beside itself (see checklist::Settle), and every access settles a cut first.
class DeviceStore : public checklist::ReportStore {
public:
    DeviceStore(power::Power& power, LogSink& log) : power_(power), log_(log) {}

    int GetLocationType() V2_OVERRIDE { return power_.GetLocationType(); }

    bool Exists(const std::wstring& path) V2_OVERRIDE
    {
        SettleCut(path);
        return FileExists(path);
    }

    bool ReadFile(const std::wstring& path, std::string* bytes) V2_OVERRIDE
    {
        SettleCut(path);
        win32::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL));
        if (!file.IsValid())
            return false;
        const DWORD size = GetFileSize(file.Get(), NULL);
        if (size == INVALID_FILE_SIZE || size > kMaxReportBytes)
            return false;
        std::vector<char> data(size);
        DWORD total = 0;
        while (total < size) {
            DWORD read = 0;
            if (!::ReadFile(file.Get(), &data[total], size - total, &read, NULL))
                return false;
            if (read == 0)
                break;
            total += read;
        }
        bytes->assign(data.empty() ? "" : &data[0], total);
        return true;
    }

    // A write cut short by a flat battery (the burn-in test ends that way) leaves the previous
    // document whole, or the new one whole beside it.
    bool WriteFile(const std::wstring& path, const std::string& bytes) V2_OVERRIDE
    {
        // A new document is only ever begun beside a document that stands.
        SettleCut(path);
        const std::wstring replacement = path + checklist::kNewSuffix;
        bool whole = false;
        {
            win32::UniqueHandle file(CreateFileW(replacement.c_str(), GENERIC_WRITE, 0, NULL,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL));
            if (!file.IsValid())
                return false;
            DWORD written = 0;
            whole = ce::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                  &written, NULL) &&
                    written == bytes.size() && FlushFileBuffers(file.Get());
        }
        // The old document goes only once the new one is whole on the store.
        if (!whole || (!DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)) {
            DeleteFileW(replacement.c_str());
            return false;
        }
        // A move that fails here leaves the new document for the next access to take.
        return ce::MoveFile(replacement.c_str(), path.c_str()) != FALSE;
    }

    Folder::Value CreateFolder(const std::wstring& path) V2_OVERRIDE
    {
        if (CreateDirectoryW(path.c_str(), NULL))
            return Folder::Created;
        return GetLastError() == ERROR_ALREADY_EXISTS ? Folder::Existed : Folder::Failed;
    }

    // The device's move does not replace a file, so the one kept before goes first. A cut
    // between the two steps leaves the document where it was, to be kept by the next save.
    bool KeepAside(const std::wstring& path, const std::wstring& aside) V2_OVERRIDE
    {
        if (!DeleteFileW(aside.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
            return false;
        return ce::MoveFile(path.c_str(), aside.c_str()) != FALSE;
    }

    void ShowFailure(const wchar_t* text) V2_OVERRIDE { MessageBoxW(NULL, text, L"error", MB_OK); }

    void WriteLogEntry(const wchar_t* tag, const std::wstring& text) V2_OVERRIDE
    {
        log_.WriteEntry(tag, text);
    }
    void WriteLogError(const wchar_t* tag, const std::wstring& text) V2_OVERRIDE
    {
        log_.WriteError(tag, text);
    }

private:
    static void SettleCut(const std::wstring& path)
    {
        const std::wstring replacement = path + checklist::kNewSuffix;
        switch (checklist::SettleFor(FileExists(path), FileExists(replacement))) {
        case checklist::Settle::TakeNew:
            (void)ce::MoveFile(replacement.c_str(), path.c_str());
            return;
        case checklist::Settle::DeleteNew: DeleteFileW(replacement.c_str()); return;
        case checklist::Settle::Nothing: return;
        }
    }

    power::Power& power_;
    LogSink& log_;

    V2_NO_COPY(DeviceStore);
};

} // namespace

void Checklist::Load(HWND window, ChecklistDevice& device, const wchar_t* path)
{
    WindowForm form(window, device.link);
    DeviceStore store(device.power, device.log);
    const std::wstring given = path != NULL ? path : L"";
    const checklist::LoadedPcbData pcb =
        checklist::LoadChecklist(form, store, path != NULL ? &given : NULL);
    // The PCB fields set by the load go to the registry again; a value the report does not
    // have keeps what is stored.
    if (pcb.Any())
        (void)StorePcbData(pcb.hasVersion ? &pcb.version : NULL,
                           pcb.hasSerial ? &pcb.serial : NULL);
}

void Checklist::Save(HWND window, ChecklistDevice& device, const wchar_t* path)
{
    WindowForm form(window, device.link);
    DeviceStore store(device.power, device.log);
    const std::wstring given = path != NULL ? path : L"";
    checklist::SaveChecklist(form, store, path != NULL ? &given : NULL);
}

void Checklist::WriteBurnInResult(ChecklistDevice& device, int startCapacity,
                                  uint32_t elapsedSeconds)
{
    DeviceStore store(device.power, device.log);
    checklist::WriteBurnInResult(store, startCapacity, elapsedSeconds);
}
