#include "umsd_prep/PrepDevice.h"

#include "common/Dialect.h"
#include "common/win32/Find.h"
#include "common/win32/Handle.h"
#include "common/win32/Shell.h"
#include "common/win32/Thread.h"
#include "platform/CeStore.h"
#include "service/checklist/VersionText.h"
#include "umsd_prep/PrepWorker.h"

#include <cstddef>
#include <vector>

namespace {

class DeviceFiles : public prep::PrepFiles {
public:
    bool MakeFolder(const std::wstring& path) V2_OVERRIDE
    {
        return CreateDirectoryW(path.c_str(), NULL) || GetLastError() == ERROR_ALREADY_EXISTS;
    }

    std::vector<prep::FolderEntry> ListFolder(const std::wstring& folder) V2_OVERRIDE
    {
        std::vector<prep::FolderEntry> entries;
        std::wstring pattern;
        if (!prep::JoinPath(folder, L"*", &pattern))
            return entries;
        win32::FileSearch search(pattern.c_str());
        if (!search.Found())
            return entries;
        do {
            const WIN32_FIND_DATAW& found = search.Entry();
            entries.push_back(prep::FolderEntry(
                found.cFileName, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0));
        } while (search.Next());
        return entries;
    }

    bool CopyOneFile(const std::wstring& from, const std::wstring& to) V2_OVERRIDE
    {
        return ce::CopyFile(from.c_str(), to.c_str(), FALSE) != FALSE;
    }

    void ClearAttributes(const std::wstring& path) V2_OVERRIDE
    {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }

    bool DeleteOneFile(const std::wstring& path) V2_OVERRIDE
    {
        return DeleteFileW(path.c_str()) != FALSE;
    }

    bool RemoveFolder(const std::wstring& path) V2_OVERRIDE
    {
        return RemoveDirectoryW(path.c_str()) != FALSE;
    }
};

class DeviceHost : public prep::PrepHost {
public:
    DeviceHost(HWND window, PrepSession& session) : window_(window), session_(session) {}

    bool Exists(const std::wstring& path) V2_OVERRIDE { return PathFound(path); }

    // A program that cannot be started is not reported.
    void StartProgram(const std::wstring& path) V2_OVERRIDE
    {
        win32::StartWithOpenVerb(path.c_str());
    }

    bool WindowExists(const wchar_t* windowClass) V2_OVERRIDE
    {
        return FindWindowW(windowClass, NULL) != NULL;
    }

    void Pause(unsigned milliseconds) V2_OVERRIDE { Sleep(milliseconds); }

    void SetPercent(int percent) V2_OVERRIDE { session_.SetPercent(percent); }

    std::wstring FileVersionText(const std::wstring& path) V2_OVERRIDE
    {
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
        if (size == 0)
            return std::wstring();
        std::vector<BYTE> data(size);
        if (!GetFileVersionInfoW(path.c_str(), 0, size, &data[0]))
            return std::wstring();
        std::wstring query;
        void* translation = NULL;
        UINT translationSize = 0;
        // The first entry of the translation table names the strings' language and code page.
        if (VerQueryValueW(&data[0], L"\\VarFileInfo\\Translation", &translation,
                           &translationSize) &&
            translation != NULL && translationSize >= 4)
            query = version::FileVersionQuery(static_cast<const unsigned char*>(translation));
        else
            query = version::FileVersionQueryForLanguage(GetUserDefaultLangID());
        void* text = NULL;
        UINT chars = 0;
        if (!VerQueryValueW(&data[0], query.c_str(), &text, &chars) || text == NULL || chars == 0)
            return std::wstring();
        // The value's length counts its terminator, which a damaged resource may lack.
        const wchar_t* value = static_cast<const wchar_t*>(text);
        std::wstring result(value, chars);
        const size_t end = result.find(L'\0');
        if (end != std::wstring::npos)
            result.resize(end);
        return result;
    }

    void PostDone(bool converted) V2_OVERRIDE
    {
        PostMessageW(window_, WM_PREP_DONE, converted ? 1 : 0, 0);
    }

private:
    HWND window_;
    PrepSession& session_;
};

struct WorkerStart {
    HWND window;
    PrepSession* session;
};

DWORD PrepWorkerThread(const WorkerStart& start)
{
    DeviceHost host(start.window, *start.session);
    DeviceFiles files;
    try {
        prep::RunPrepWorker(host, files, start.session->source, start.session->product);
    } catch (...) {
        // Out of memory part way: the window must still learn that the work has ended. What
        // was done cannot be vouched for, so the device is not reported as converted.
        host.PostDone(false);
    }
    return 0;
}

} // namespace

bool PathFound(const std::wstring& path)
{
    const win32::FileSearch search(path.c_str());
    return search.Found();
}

bool StartPrepWorker(HWND window, PrepSession& session)
{
    const WorkerStart start = {window, &session};
    // The worker ends on its own; its handle is not kept.
    const win32::UniqueHandle thread(win32::StartThread(PrepWorkerThread, start));
    return thread.IsValid();
}
