#include "bootcfgeditor/EditorDialog.h"
#include <cstddef>

#include "bootcfgeditor/BatchFile.h"
#include "bootcfgeditor/resource.h"
#include "common/Format.h"
#include "common/win32/Text.h"
#include "platform/CePlatform.h"

#include <commdlg.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

using bootcfg::ConfigBlock;
using bootcfg::ConfigField;
using bootcfg::ConfigSection;
using bootcfg::FieldRef;
namespace FieldChoice = bootcfg::FieldChoice;
namespace SetResult = bootcfg::SetResult;

namespace {

const int kVersionMajor = 1;
const int kVersionMinor = 1;
// The image versions from which the HAL erases configuration entries.
const uint32_t kEraseMajor = 1;
const uint32_t kEraseMinor = 3;
const int kMaxValueText = 255;

const wchar_t kErrorCaption[] = L"Error";

struct EditorDialog {
    HINSTANCE instance;
    ConfigBlock* block;
};

// Entered text to the 8-bit text of the configuration block: the low byte of each character.
using win32::Narrow;
using win32::Widen;

void ShowError(HWND dialog, const wchar_t* text)
{
    MessageBoxW(dialog, text, kErrorCaption, MB_OK);
}

std::wstring ListText(HWND list, LRESULT index)
{
    const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == LB_ERR)
        return L"";
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&text[0]));
    text.resize(wcslen(text.c_str()));
    return text;
}

bool IsReserved(const ConfigField& field)
{
    return std::strncmp(field.key, "res", 3) == 0;
}

// The selected section entry without its mark: every "*" and blank removed.
const ConfigSection* SelectedSection(HWND hwnd, const EditorDialog& d)
{
    HWND list = GetDlgItem(hwnd, IDC_SECTIONS);
    const LRESULT index = SendMessageW(list, LB_GETCURSEL, 0, 0);
    if (index == LB_ERR)
        return NULL;
    const std::wstring entry = ListText(list, index);
    std::string key;
    for (std::wstring::const_iterator c = entry.begin(); c != entry.end(); ++c) {
        if (*c != L'*' && *c != L' ')
            key += static_cast<char>(*c & 0xFF);
    }
    return d.block->FindSection(key);
}

FieldRef SelectedField(HWND hwnd, const EditorDialog& d, const ConfigSection& section)
{
    HWND list = GetDlgItem(hwnd, IDC_FIELDS);
    const LRESULT index = SendMessageW(list, LB_GETCURSEL, 0, 0);
    if (index == LB_ERR)
        return FieldRef();
    return d.block->FindField(section, Narrow(ListText(list, index)), FieldChoice::Offered);
}

// Loads every section again, then lists the offered ones with their saved marks.
void RebuildSectionList(HWND hwnd, EditorDialog& d)
{
    const std::vector<bootcfg::SectionMark> marks = d.block->LoadAllSections();
    HWND list = GetDlgItem(hwnd, IDC_SECTIONS);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (std::vector<bootcfg::SectionMark>::const_iterator mark = marks.begin();
         mark != marks.end(); ++mark) {
        const std::wstring entry =
            std::wstring(mark->saved ? L"*" : L" ") + L" " + Widen(mark->section->key);
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
    }
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

void ShowField(HWND hwnd, EditorDialog& d)
{
    const ConfigSection* section = SelectedSection(hwnd, d);
    if (!section)
        return;
    const FieldRef field = SelectedField(hwnd, d, *section);
    if (!field.Found())
        return;
    if (IsReserved(*field.field)) {
        EnableWindow(GetDlgItem(hwnd, IDC_SETCONFIG), FALSE);
        SetDlgItemTextW(hwnd, IDC_DESCRIPTION, L"");
        SetDlgItemTextW(hwnd, IDC_BITS, L"");
        SetDlgItemTextW(hwnd, IDC_VALUE, L"");
        return;
    }
    SetDlgItemTextW(hwnd, IDC_DESCRIPTION, Widen(field.field->description).c_str());
    wchar_t bits[32] = L"";
    if ((field.field->flags & bootcfg::FIELD_TYPE_MASK) != bootcfg::FIELD_TEXT)
        FormatText(bits, V2_COUNT_OF(bits), L"(%d Bits)", static_cast<int>(field.field->width));
    SetDlgItemTextW(hwnd, IDC_BITS, bits);
    EnableWindow(GetDlgItem(hwnd, IDC_SETCONFIG), TRUE);
    SetDlgItemTextW(hwnd, IDC_VALUE, Widen(d.block->ReadFieldText(*section, field)).c_str());
}

void OnSectionSelected(HWND hwnd, EditorDialog& d)
{
    const ConfigSection* section = SelectedSection(hwnd, d);
    if (!section)
        return;
    SetDlgItemTextW(hwnd, IDC_BITS, L"");
    SetDlgItemTextW(hwnd, IDC_VALUE, L"");
    SetDlgItemTextW(hwnd, IDC_DESCRIPTION, L"");
    HWND fields = GetDlgItem(hwnd, IDC_FIELDS);
    SendMessageW(fields, LB_RESETCONTENT, 0, 0);
    EnableWindow(GetDlgItem(hwnd, IDC_SAVECONFIG), TRUE);
    EnableWindow(GetDlgItem(hwnd, IDC_CLEARCONFIG), TRUE);
    EnableWindow(GetDlgItem(hwnd, IDC_SETCONFIG), TRUE);
    SetDlgItemTextW(hwnd, IDC_DESCRIPTION, Widen(section->description).c_str());
    uint16_t count = 0;
    const ConfigField* list = d.block->Fields(*section, &count);
    for (uint16_t i = 0; i < count; ++i) {
        if (d.block->Offered(list[i].flags & bootcfg::FIELD_HIDDEN_MASK))
            SendMessageW(fields, LB_ADDSTRING, 0,
                         reinterpret_cast<LPARAM>(Widen(list[i].key).c_str()));
    }
    SendMessageW(fields, LB_SETCURSEL, 0, 0);
    ShowField(hwnd, d);
}

void OnSetConfig(HWND hwnd, EditorDialog& d)
{
    const ConfigSection* section = SelectedSection(hwnd, d);
    if (!section)
        return;
    const FieldRef field = SelectedField(hwnd, d, *section);
    // Reserved fields are set from batch files only.
    if (!field.Found() || IsReserved(*field.field))
        return;
    wchar_t text[kMaxValueText + 1] = L"";
    GetDlgItemTextW(hwnd, IDC_VALUE, text, kMaxValueText + 1);
    switch (d.block->SetFieldFromText(*section, field, Narrow(text))) {
    case SetResult::OutOfRange: ShowError(hwnd, L"Value out of range"); break;
    case SetResult::InvalidAddress: ShowError(hwnd, L"IP address not accept"); break;
    case SetResult::Ok: break;
    }
}

void OnSaveConfig(HWND hwnd, EditorDialog& d)
{
    const ConfigSection* section = SelectedSection(hwnd, d);
    if (!section)
        return;
    if (!d.block->SaveSection(*section))
        ShowError(hwnd, L"Write to ConfigBlock failed");
    RebuildSectionList(hwnd, d);
}

void OnClearConfig(HWND hwnd, EditorDialog& d)
{
    const ConfigSection* section = SelectedSection(hwnd, d);
    if (!section)
        return;
    // Older images cannot erase an entry of the configuration block.
    const bootcfg::ImageVersion version = d.block->ReadImageVersion();
    if (!(version.major >= kEraseMajor && version.minor >= kEraseMinor)) {
        wchar_t text[160];
        FormatText(text, V2_COUNT_OF(text),
                   L"This function is in this Image version (%d.%d) not supported. Please update "
                   L"your Image",
                   static_cast<int>(version.major), static_cast<int>(version.minor));
        ShowError(hwnd, text);
        return;
    }
    if (!d.block->EraseSection(*section)) {
        ShowError(hwnd, L"Erase ConfigBolock entry failed");
        return;
    }
    RebuildSectionList(hwnd, d);
}

// The batch changes working copies and flash; the list keeps its marks until the next rebuild.
void OnRunBatch(HWND hwnd, EditorDialog& d)
{
    wchar_t path[MAX_PATH] = L"";
    OPENFILENAMEW ofn;
    std::memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd;
    ofn.lpstrFilter = L"Config Files\0*.cfg;*.txt\0";
    ofn.lpstrFile = path;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrTitle = L"Open Config Block Configuratinons File";
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    if (!GetOpenFileNameW(&ofn))
        return;
    // The dialog shows nothing of the batch's result.
    const int result = RunBatchFile(*d.block, path);
    (void)result;
}

BOOL OnInitDialog(HWND hwnd, EditorDialog& d)
{
    HICON icon = static_cast<HICON>(
        LoadImageW(d.instance, MAKEINTRESOURCEW(IDI_EDITOR), IMAGE_ICON, 16, 16, 0));
    if (icon)
        SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    RebuildSectionList(hwnd, d);
    wchar_t caption[64];
    FormatText(caption, V2_COUNT_OF(caption), L"Quendal Config Block Editor V%d.%d", kVersionMajor,
               kVersionMinor);
    SetWindowTextW(hwnd, caption);
    return TRUE;
}

void OnCommand(HWND hwnd, EditorDialog& d, int id, int code)
{
    switch (id) {
    case IDC_SECTIONS:
        if (code == LBN_SELCHANGE)
            OnSectionSelected(hwnd, d);
        break;
    case IDC_FIELDS:
        if (code == LBN_SELCHANGE)
            ShowField(hwnd, d);
        break;
    case IDC_SETCONFIG: OnSetConfig(hwnd, d); break;
    case IDC_SAVECONFIG: OnSaveConfig(hwnd, d); break;
    case IDC_CLEARCONFIG: OnClearConfig(hwnd, d); break;
    case IDC_RUNBATCH: OnRunBatch(hwnd, d); break;
    case IDCANCEL: EndDialog(hwnd, 0); break;
    default: break;
    }
}

INT_PTR CALLBACK EditorDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_INITDIALOG)
        ce::SetDialogData(hwnd, reinterpret_cast<void*>(lParam));
    EditorDialog* d = static_cast<EditorDialog*>(ce::GetDialogData(hwnd));
    if (!d)
        return FALSE;
    switch (msg) {
    case WM_INITDIALOG: return OnInitDialog(hwnd, *d);
    case WM_COMMAND: OnCommand(hwnd, *d, LOWORD(wParam), HIWORD(wParam)); return TRUE;
    default: return FALSE;
    }
}

} // namespace

int Dialog_EditConfigBlock(HINSTANCE instance, ConfigBlock& block)
{
    EditorDialog d = {instance, &block};
    DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_EDITOR), NULL, EditorDialogProc,
                    reinterpret_cast<LPARAM>(&d));
    return 0;
}
