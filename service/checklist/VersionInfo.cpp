#include "service/checklist/VersionInfo.h"

#include "service/checklist/VersionText.h"
#include "service/core/DeviceControl.h"

#include <windows.h>

#include <vector>

std::wstring ModuleFileVersion(const std::wstring& path)
{
    std::wstring file = path;
    if (file.empty()) {
        wchar_t own[MAX_PATH];
        const DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH);
        file.assign(own, n);
    }
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
    if (size == 0)
        return L"";
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data()))
        return L"";

    std::wstring query;
    void* translation = nullptr;
    UINT translationSize = 0;
    if (VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &translation,
                       &translationSize) &&
        translationSize == 4)
        query = version::FileVersionQuery(static_cast<const unsigned char*>(translation));
    else
        query = version::FileVersionQueryForLanguage(GetUserDefaultLangID());

    void* text = nullptr;
    UINT textChars = 0;
    if (!VerQueryValueW(data.data(), query.c_str(), &text, &textChars) || text == nullptr)
        return L"";
    return version::CleanVersionText(static_cast<const wchar_t*>(text));
}

void ShowVersionBox()
{
    // Board and image values come from the module's configuration block; until they can be
    // read they show as unavailable.
    const std::wstring text = L"Version PIC: " + DeviceControl::Instance().GetPicVersion() +
                              L"\r\nVersion Vorlin2tool: " + ModuleFileVersion(L"") +
                              L"\r\nVersion OS: ?\r\nVersion PCB: ? (?)";
    MessageBoxW(nullptr, text.c_str(), L"Vorlin2", MB_OK | MB_TOPMOST);
}
