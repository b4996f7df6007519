#include "service/checklist/VersionInfo.h"
#include "common/Dialect.h"

#include "common/SharedNames.h"
#include "common/win32/Registry.h"
#include "common/win32/Shell.h"
#include "platform/hw.h"
#include "service/checklist/Checklist.h"
#include "service/checklist/ChecklistParts.h"
#include "service/checklist/ReportText.h"
#include "service/checklist/VersionText.h"

#include <windows.h>

#include <vector>

namespace {

// The carrier board values, under REG_PLATFORM_KEY of HKEY_CURRENT_USER.
const wchar_t kPcbVersionValue[] = L"PCB_Version";
const wchar_t kPcbSerialValue[] = L"PCB_SerieNr";
const wchar_t kPcbVariantValue[] = L"PCB_Variant";
const DWORD kPcbValueBytes = 200;

// The operating system's own files, made when the image was built; the first one there dates
// the image.
const wchar_t* const kImageFiles[] = {
    L"\\windows\\default.fdf",
    L"\\windows\\default.hv",
    L"\\windows\\wince.nls",
    L"\\windows\\initobj.dat",
};

checklist::PcbData ReadPcbData()
{
    checklist::PcbData pcb = checklist::PcbData();
    win32::RegKey key;
    if (!key.Open(HKEY_CURRENT_USER, REG_PLATFORM_KEY))
        return pcb;
    pcb.hasVersion = key.ReadString(kPcbVersionValue, &pcb.version, kPcbValueBytes);
    pcb.hasSerial = key.ReadString(kPcbSerialValue, &pcb.serial, kPcbValueBytes);
    pcb.hasVariant = key.ReadString(kPcbVariantValue, &pcb.variant, kPcbValueBytes);
    return pcb;
}

bool ImageDate(checklist::CalendarTime* date)
{
    for (size_t i = 0; i < V2_COUNT_OF(kImageFiles); ++i) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(kImageFiles[i], GetFileExInfoStandard, &data))
            continue;
        SYSTEMTIME time;
        if (!FileTimeToSystemTime(&data.ftCreationTime, &time))
            return false;
        const checklist::CalendarTime created = {time.wYear, time.wMonth,  time.wDay,
                                                 time.wHour, time.wMinute, time.wSecond};
        *date = created;
        return true;
    }
    return false;
}

// The module's HAL, the program's version resource and the registry.
class DeviceBoardSource : public checklist::BoardSource {
public:
    std::wstring OwnFileVersion() V2_OVERRIDE { return ModuleFileVersion(L""); }

    bool ReadConfigSection(uint32_t section, uint8_t* buffer, uint32_t size) V2_OVERRIDE
    {
        hw::HalCfgBlockRequest request = {section, buffer, size};
        uint32_t returned = 0;
        // What counts is whether the HAL gave bytes, not what the call answered.
        const bool answered = hw::KernelIoControl(hw::IOCTL_HAL_CFGBLOCK_READ, &request,
                                                  sizeof request, buffer, size, &returned);
        (void)answered;
        return returned != 0;
    }

    bool ReadImageVersion(checklist::ImageVersion* version) V2_OVERRIDE
    {
        hw::HalImageVersion record = hw::HalImageVersion();
        uint32_t returned = 0;
        if (!hw::KernelIoControl(hw::IOCTL_HAL_IMAGE_VERSION, NULL, 0, &record, sizeof record,
                                 &returned))
            return false;
        version->id = record.reserved;
        version->major = record.major;
        version->minor = record.minor;
        return ImageDate(&version->date);
    }

    checklist::PcbData ReadPcbData() V2_OVERRIDE { return ::ReadPcbData(); }
};

} // namespace

std::wstring ModuleFileVersion(const std::wstring& path)
{
    std::wstring file = path;
    if (file.empty()) {
        wchar_t own[MAX_PATH];
        const DWORD n = GetModuleFileNameW(NULL, own, MAX_PATH);
        file.assign(own, n);
    }
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
    if (size == 0)
        return L"";
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, &data[0]))
        return L"";

    std::wstring query;
    void* translation = NULL;
    UINT translationSize = 0;
    if (VerQueryValueW(&data[0], L"\\VarFileInfo\\Translation", &translation, &translationSize) &&
        translationSize == 4)
        query = version::FileVersionQuery(static_cast<const unsigned char*>(translation));
    else
        query = version::FileVersionQueryForLanguage(GetUserDefaultLangID());

    void* text = NULL;
    UINT textChars = 0;
    if (!VerQueryValueW(&data[0], query.c_str(), &text, &textChars) || text == NULL)
        return L"";
    return version::CleanVersionText(static_cast<const wchar_t*>(text));
}

std::wstring Checklist::ReportText(uint32_t mask)
{
    DeviceBoardSource source;
    return checklist::ReportText(mask, source);
}

void ShowVersionBox(const std::wstring& picVersion)
{
    using checklist::kReportImage;
    using checklist::kReportOwnVersion;
    using checklist::kReportPcbSerial;
    using checklist::kReportPcbVersion;
    const std::wstring text = L"Version PIC: " + picVersion + L"\r\nVersion Vorlin2tool: " +
                              Checklist::ReportText(kReportOwnVersion) + L"\r\nVersion OS: " +
                              Checklist::ReportText(kReportImage) + L"\r\nVersion PCB: " +
                              Checklist::ReportText(kReportPcbVersion) + L" (" +
                              Checklist::ReportText(kReportPcbSerial) + L")";
    MessageBoxW(NULL, text.c_str(), L"Vorlin2", MB_OK | MB_TOPMOST);
}

bool StorePcbData(const std::wstring* version, const std::wstring* serial)
{
    bool written = false;
    {
        win32::RegKey key;
        if (key.Create(HKEY_CURRENT_USER, REG_PLATFORM_KEY)) {
            const bool versionWritten =
                version == NULL || key.WriteString(kPcbVersionValue, *version);
            const bool serialWritten = serial == NULL || key.WriteString(kPcbSerialValue, *serial);
            written = versionWritten && serialWritten;
        }
    }
    // The registry save program makes the values last over a restart.
    win32::StartWithOpenVerb(L"\\Windows\\update.exe", L"/fu");
    return written;
}
