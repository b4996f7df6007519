// The checklist's report and burn-in files on the device: the form is the checklist window's
// controls, the files are the flash disk's and the memory card's.
#include "common/win32/Handle.h"
#include "service/checklist/Checklist.h"

#include "platform/CeStore.h"
#include "service/checklist/ChecklistParts.h"
#include "service/checklist/ReportDocument.h"
#include "service/checklist/ReportText.h"
#include "service/core/DeviceControl.h"

#include <vector>

namespace {

// Larger than any report the form can make; a bigger file is not one of ours.
constexpr DWORD kMaxReportBytes = 4 * 1024 * 1024;

class WindowForm : public checklist::ChecklistForm {
public:
    explicit WindowForm(HWND window) : window_(window) {}

    std::wstring FieldText(int control) override
    {
        return ControlText(window_, control, checklist::kFieldChars);
    }
    bool IsChecked(int control) override
    {
        return IsDlgButtonChecked(window_, control) == BST_CHECKED;
    }
    void SetFieldText(int control, const std::wstring& text) override
    {
        SetDlgItemTextW(window_, control, text.c_str());
    }
    void SetChecked(int control, bool checked) override
    {
        CheckDlgButton(window_, control, checked ? BST_CHECKED : BST_UNCHECKED);
    }
    std::wstring ComputedValue(checklist::Computed value) override
    {
        using checklist::Computed;
        switch (value) {
        case Computed::DeviceSerial: return DeviceControl::Instance().GetSerialNumber();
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
};

class DeviceStore : public checklist::ReportStore {
public:
    int GetLocationType() override { return DeviceControl::Instance().GetLocationType(); }

    bool Exists(const std::wstring& path) override
    {
        return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    bool ReadFile(const std::wstring& path, std::string* bytes) override
    {
        win32::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.IsValid())
            return false;
        const DWORD size = GetFileSize(file.Get(), nullptr);
        if (size == INVALID_FILE_SIZE || size > kMaxReportBytes)
            return false;
        std::vector<char> data(size);
        DWORD total = 0;
        while (total < size) {
            DWORD read = 0;
            if (!::ReadFile(file.Get(), data.data() + total, size - total, &read, nullptr))
                return false;
            if (read == 0)
                break;
            total += read;
        }
        bytes->assign(data.data(), total);
        return true;
    }

    // Written beside the file and moved over it: a write cut short by a flat battery (the
    // burn-in test ends that way) leaves the previous file whole.
    bool WriteFile(const std::wstring& path, const std::string& bytes) override
    {
        const std::wstring temporary = path + L".new";
        bool ok = false;
        {
            win32::UniqueHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!file.IsValid())
                return false;
            DWORD written = 0;
            ok = ce::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                               nullptr) &&
                 written == bytes.size() && FlushFileBuffers(file.Get());
        }
        ok = ok && MoveFileExW(temporary.c_str(), path.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (!ok)
            DeleteFileW(temporary.c_str());
        return ok;
    }

    Folder CreateFolder(const std::wstring& path) override
    {
        if (CreateDirectoryW(path.c_str(), nullptr))
            return Folder::Created;
        return GetLastError() == ERROR_ALREADY_EXISTS ? Folder::Existed : Folder::Failed;
    }

    void ShowFailure(const wchar_t* text) override { MessageBoxW(nullptr, text, L"error", MB_OK); }
};

} // namespace

void Checklist::Load(HWND window, const wchar_t* path)
{
    WindowForm form(window);
    DeviceStore store;
    const std::wstring given = path != nullptr ? path : L"";
    const checklist::LoadedPcbData pcb =
        checklist::LoadChecklist(form, store, path != nullptr ? &given : nullptr);
    // The PCB fields set by the load go to the registry again; a value the report does not
    // have keeps what is stored.
    if (pcb.Any())
        (void)StorePcbData(pcb.hasVersion ? &pcb.version : nullptr,
                           pcb.hasSerial ? &pcb.serial : nullptr);
}

void Checklist::Save(HWND window, const wchar_t* path)
{
    WindowForm form(window);
    DeviceStore store;
    const std::wstring given = path != nullptr ? path : L"";
    checklist::SaveChecklist(form, store, path != nullptr ? &given : nullptr);
}

void Checklist::WriteBurnInResult(HWND window, int startCapacity, uint32_t elapsedSeconds)
{
    DeviceStore store;
    checklist::WriteBurnInResult(store, startCapacity, elapsedSeconds);
}
