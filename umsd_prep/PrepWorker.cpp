#include "umsd_prep/PrepWorker.h"

#include "common/SharedNames.h"
#include "service/checklist/VersionText.h"

#include <climits>
#include <string>
#include <vector>

namespace prep {

const wchar_t* const kStickFolders[2] = {L"\\USB HD\\prep_mstor", L"\\USB HD2\\prep_mstor"};

namespace {

const unsigned kWindowPollMs = 500;
const int kWindowPolls = 15;
// Time for the last percent to be seen before the final message covers the window.
const unsigned kDoneDelayMs = 4000;

const wchar_t kAacProgram[] = L"\\Lumeno Temp\\lu.exe";
const wchar_t kFlashPrograms[] = L"\\FlashDisk\\Plimso";
const wchar_t kFlashLumeno[] = L"\\FlashDisk\\Lumeno";
const wchar_t kCopyToRam[] = L"\\FlashDisk\\Lumeno\\Copy To Ram";

// The AAC application and its language libraries, copied in this order.
const wchar_t* const kAacFiles[] = {
    L"lu.exe",    L"lu_nl.dll", L"lu_fr.dll", L"lu_it.dll",
    L"lu_sp.dll", L"lu_ge.dll", L"lu_sv.dll", L"lu_en.dll",
};

// What stays on the flash disk after the move: the keyboard toggle and the mass-storage helper,
// which the system starts from there, and the AAC application's updater.
const wchar_t* const kKeepPrograms[] = {L"vkeyboardtoggle.exe", L"umsd_helper.exe"};
const wchar_t* const kKeepLumeno[] = {L"updater.exe"};

// A tree copied to the memory card, and the percent shown once it is there.
struct CardMove {
    const wchar_t* destination;
    const wchar_t* source;
    int percentAfter;
};
const CardMove kCardMoves[] = {
    {L"\\MMC Card\\Plimso", kFlashPrograms, 30},
    {L"\\MMC Card\\Lumeno", kFlashLumeno, 60},
    {L"\\MMC Card\\Lumeno\\Sounds", L"\\MMC Card\\Sounds", 65},
    {L"\\MMC Card\\Lumeno\\MusicVideo", L"\\MMC Card\\MusicVideo", 70},
};

// A folder emptied once its files are on the card, and the percent shown after it.
struct CardClean {
    const wchar_t* folder;
    const wchar_t* const* keep; // keepCount names
    size_t keepCount;
    int percentAfter; // 0: none
};
const CardClean kCardCleans[] = {
    {kFlashPrograms, kKeepPrograms, V2_COUNT_OF(kKeepPrograms), 75},
    {kFlashLumeno, kKeepLumeno, V2_COUNT_OF(kKeepLumeno), 90},
    {L"\\MMC Card\\Sounds", NULL, 0, 95},
    {L"\\MMC Card\\MusicVideo", NULL, 0, 0},
    {L"\\MMC Card\\Cache", NULL, 0, 0},
};

std::wstring Inside(const std::wstring& folder, const wchar_t* name)
{
    std::wstring path;
    return JoinPath(folder, name, &path) ? path : std::wstring();
}

void CopyFileIfNamed(PrepFiles& files, const std::wstring& from, const std::wstring& to)
{
    if (!from.empty() && !to.empty())
        (void)files.CopyOneFile(from, to);
}

std::wstring ProgramsFolder(const std::wstring& source, uint32_t product)
{
    if (product == kProductVorlin2)
        return Inside(source, L"Plimso Vorlin2");
    if (product == kProductPavo3)
        return Inside(source, L"Plimso Pavo3");
    return source;
}

// Moves the device programs, the AAC application and its media to the memory card. The flash
// disk and the card's old folders are emptied only when every tree arrived whole on the card:
// the copies are the only ones left afterwards. False leaves the device as it was.
bool MoveToMemoryCard(PrepHost& host, PrepFiles& files, const std::wstring& source)
{
    bool allCopied = true;
    for (size_t i = 0; i < V2_COUNT_OF(kCardMoves); ++i) {
        const CardMove& move = kCardMoves[i];
        allCopied = CopyTree(files, move.destination, move.source) && allCopied;
        host.SetPercent(move.percentAfter);
    }
    CopyFileIfNamed(files, Inside(source, L"devcopy.txt"), L"\\MMC Card\\devcopy.txt");
    if (!allCopied)
        return false;
    for (size_t i = 0; i < V2_COUNT_OF(kCardCleans); ++i) {
        const CardClean& clean = kCardCleans[i];
        const std::vector<std::wstring> keep(clean.keep, clean.keep + clean.keepCount);
        CleanTree(files, clean.folder, keep);
        if (clean.percentAfter != 0)
            host.SetPercent(clean.percentAfter);
    }
    CopyFileIfNamed(files, Inside(source, L"globalsettings_vr2_ms.xml"),
                    L"\\MMC Card\\Lumeno\\Settings\\globalsettings.xml");
    RunProgram(host, L"\\MMC Card\\Plimso\\umsd_setreg.exe");
    return true;
}

} // namespace

std::wstring FindSourceFolder(PathProbe& paths)
{
    for (size_t i = 0; i < V2_COUNT_OF(kStickFolders); ++i)
        if (paths.Exists(kStickFolders[i]))
            return kStickFolders[i];
    return std::wstring();
}

void RunProgram(PrepHost& host, const std::wstring& path)
{
    if (!path.empty() && host.Exists(path))
        host.StartProgram(path);
}

void WaitWindowGone(PrepHost& host, const wchar_t* windowClass)
{
    for (int wait = 0; wait < kWindowPolls; ++wait) {
        host.Pause(kWindowPollMs);
        if (!host.WindowExists(windowClass))
            return;
    }
}

unsigned AacBuildNumber(const std::wstring& fileVersion)
{
    const std::wstring clean = version::CleanVersionText(fileVersion);
    const size_t dot = clean.rfind(L'.');
    if (dot == std::wstring::npos)
        return 0;
    unsigned build = 0;
    for (size_t i = dot + 1; i < clean.size() && clean[i] >= L'0' && clean[i] <= L'9'; ++i) {
        const unsigned digit = static_cast<unsigned>(clean[i] - L'0');
        // A number too large for the counter is a very new build all the same.
        build = build > (UINT_MAX - digit) / 10 ? UINT_MAX : build * 10 + digit;
    }
    return build;
}

void RunPrepWorker(PrepHost& host, PrepFiles& files, const std::wstring& source, uint32_t product)
{
    if (product == kProductVorlin2)
        RunProgram(host, Inside(source, L"Plimso Vorlin2\\killvr2.exe"));
    else if (product == kProductPavo3)
        RunProgram(host, Inside(source, L"Plimso Pavo3\\killpv3.exe"));
    WaitWindowGone(host, SERVICE_WINDOW_CLASS);
    RunProgram(host, Inside(source, L"killlu4.exe"));
    WaitWindowGone(host, AAC_WINDOW_CLASS);

    host.SetPercent(5);
    const unsigned build = AacBuildNumber(host.FileVersionText(kAacProgram));
    const std::wstring programs = ProgramsFolder(source, product);
    if (!programs.empty())
        IgnoreResult(CopyTree(files, kFlashPrograms, programs));

    host.SetPercent(15);
    CopyFileIfNamed(files, Inside(source, L"updater.exe"), L"\\FlashDisk\\Lumeno\\updater.exe");
    if (build <= kLastBuildToReplace) {
        for (size_t i = 0; i < V2_COUNT_OF(kAacFiles); ++i)
            CopyFileIfNamed(files, Inside(source, kAacFiles[i]), Inside(kCopyToRam, kAacFiles[i]));
        host.SetPercent(20);
    }

    bool converted = true;
    if (product == kProductVorlin2)
        converted = MoveToMemoryCard(host, files, source);
    else
        RunProgram(host, L"\\FlashDisk\\Plimso\\umsd_setreg.exe");

    host.SetPercent(100);
    host.Pause(kDoneDelayMs);
    host.PostDone(converted);
}

} // namespace prep
