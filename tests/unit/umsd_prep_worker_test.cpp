#include "umsd_prep/PrepWorker.h"
#include "umsd_prep/ProgressView.h"

#include "umsd_prep_fake.h"

#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

const std::wstring kSrc = L"\\USB HD\\prep_mstor";

class FakeHost : public prep::PrepHost {
public:
    explicit FakeHost(FakeFiles& fs) : fs_(fs) {}

    bool Exists(const std::wstring& path) override { return !path.empty() && fs_.Has(path); }
    void StartProgram(const std::wstring& path) override
    {
        events.push_back(L"start " + path);
        started.push_back(path);
    }
    bool WindowExists(const wchar_t* windowClass) override
    {
        events.push_back(std::wstring(L"look ") + windowClass);
        int& left = windowLooks[windowClass];
        if (left == 0)
            return false;
        if (left > 0)
            --left;
        return true;
    }
    void Pause(unsigned milliseconds) override
    {
        events.push_back(L"pause " + std::to_wstring(milliseconds));
        waited += milliseconds;
    }
    void SetPercent(int percent) override
    {
        events.push_back(L"percent " + std::to_wstring(percent));
        percents.push_back(percent);
    }
    std::wstring FileVersionText(const std::wstring& path) override
    {
        events.push_back(L"version " + path);
        return version;
    }
    void PostDone(bool converted) override
    {
        events.push_back(converted ? L"done converted" : L"done unchanged");
    }

    // Looks that still find a window of the class; -1: it never goes.
    std::map<std::wstring, int> windowLooks;
    std::wstring version;
    std::vector<std::wstring> events;
    std::vector<std::wstring> started;
    std::vector<int> percents;
    unsigned waited = 0;

private:
    FakeFiles& fs_;
};

// What a directory search finds on the fake device.
class FakePaths : public prep::PathProbe {
public:
    explicit FakePaths(const FakeFiles& fs) : fs_(fs) {}
    bool Exists(const std::wstring& path) override { return fs_.Has(path); }

private:
    const FakeFiles& fs_;
};

const wchar_t* const kAacFiles[] = {L"lu.exe",    L"lu_nl.dll", L"lu_fr.dll", L"lu_it.dll",
                                    L"lu_sp.dll", L"lu_ge.dll", L"lu_sv.dll", L"lu_en.dll"};

// A prepared stick and a device before its conversion.
void MakeDevice(FakeFiles& fs)
{
    fs.AddFile(kSrc + L"\\Plimso Vorlin2\\killvr2.exe", "kill");
    fs.AddFile(kSrc + L"\\Plimso Vorlin2\\vorlin2tool.exe", "vorlin2 new");
    fs.AddFile(kSrc + L"\\Plimso Vorlin2\\umsd_setreg.exe", "setreg new");
    fs.AddFile(kSrc + L"\\Plimso Pavo3\\killpv3.exe", "kill");
    fs.AddFile(kSrc + L"\\Plimso Pavo3\\vorlin2tool.exe", "pavo3 new");
    fs.AddFile(kSrc + L"\\killlu4.exe", "killlu4");
    fs.AddFile(kSrc + L"\\updater.exe", "updater new");
    for (const wchar_t* name : kAacFiles)
        fs.AddFile(kSrc + L"\\" + name, "stick " + Narrow(name));
    fs.AddFile(kSrc + L"\\devcopy.txt", "devcopy");
    fs.AddFile(kSrc + L"\\globalsettings_vr2_ms.xml", "settings new");

    fs.AddFile(L"\\FlashDisk\\Plimso\\vorlin2tool.exe", "vorlin2 old");
    fs.AddFile(L"\\FlashDisk\\Plimso\\config.txt", "config");
    fs.AddFile(L"\\FlashDisk\\Plimso\\umsd_helper.exe", "helper");
    fs.AddFile(L"\\FlashDisk\\Plimso\\VKeyboardToggle.exe", "toggle");
    fs.AddFile(L"\\FlashDisk\\Lumeno\\lumeno.exe", "aac");
    fs.AddFile(L"\\FlashDisk\\Lumeno\\updater.exe", "updater old");
    fs.AddFile(L"\\FlashDisk\\Lumeno\\Copy To Ram\\lu.exe", "old lu");
    fs.AddFile(L"\\FlashDisk\\Lumeno\\Data\\doc.txt", "user document", true);
    fs.AddFile(L"\\FlashDisk\\Lumeno\\Sub\\UPDATER.EXE", "sub updater");
    fs.AddFile(L"\\FlashDisk\\Lumeno\\Settings\\globalsettings.xml", "settings old");
    fs.AddFile(L"\\MMC Card\\Sounds\\a.wav", "sound");
    fs.AddFile(L"\\MMC Card\\MusicVideo\\v.mp4", "video");
    fs.AddFile(L"\\MMC Card\\Cache\\c.tmp", "cache");
}

TEST(UmsdPrepWorker, FindSourceFolder)
{
    struct Case {
        std::vector<std::wstring> folders;
        std::wstring source;
    } cases[] = {
        {{L"\\USB HD2\\prep_mstor"}, L"\\USB HD2\\prep_mstor"},
        {{L"\\USB HD\\prep_mstor", L"\\USB HD2\\prep_mstor"}, L"\\USB HD\\prep_mstor"},
        {{L"\\USB HD\\other"}, L""},
        {{}, L""},
    };
    for (const Case& c : cases) {
        FakeFiles fs;
        for (const std::wstring& folder : c.folders)
            fs.AddFolder(folder);
        FakePaths paths(fs);
        EXPECT_EQ(prep::FindSourceFolder(paths), c.source) << Narrow(c.source);
    }
}

TEST(UmsdPrepWorker, WaitWindowGone)
{
    struct Case {
        int looksPresent;
        unsigned waited;
    } cases[] = {
        {0, 500},   // already gone: one wait
        {2, 1500},  // gone at the third look
        {14, 7500}, // gone at the last look
        {-1, 7500}, // never goes: 15 waits, then on
    };
    for (const Case& c : cases) {
        FakeFiles fs;
        FakeHost host(fs);
        host.windowLooks[L"PlimsoInternal"] = c.looksPresent;
        prep::WaitWindowGone(host, L"PlimsoInternal");
        EXPECT_EQ(host.waited, c.waited) << c.looksPresent;
    }
}

TEST(UmsdPrepWorker, AacBuildNumber)
{
    struct Case {
        std::wstring version;
        unsigned build;
    } cases[] = {
        {L"4, 3, 4, 1536 (release)", 1536},
        {L"4.3.4.1537", 1537},
        {L"", 0},
        {L"1536", 0},      // no "."
        {L"4.3.", 0},      // nothing after the last "."
        {L"4.3 (1.2)", 3}, // the text ends at "("
        {L"4.3.12b", 12},
        {L"1.99999999999", UINT_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(prep::AacBuildNumber(c.version), c.build) << Narrow(c.version);
}

TEST(UmsdPrepWorker, ClosesProgramsBeforeTouchingFiles)
{
    FakeFiles fs;
    MakeDevice(fs);
    FakeHost host(fs);
    host.windowLooks[L"PlimsoInternal"] = 1;
    prep::RunPrepWorker(host, fs, kSrc, prep::kProductVorlin2);
    const std::vector<std::wstring> opening = {
        L"start " + kSrc + L"\\Plimso Vorlin2\\killvr2.exe",
        L"pause 500",
        L"look PlimsoInternal",
        L"pause 500",
        L"look PlimsoInternal",
        L"start " + kSrc + L"\\killlu4.exe",
        L"pause 500",
        L"look Lumeno 4 Class",
        L"percent 5",
        L"version \\Lumeno Temp\\lu.exe",
    };
    ASSERT_GE(host.events.size(), opening.size());
    for (size_t i = 0; i < opening.size(); ++i)
        EXPECT_EQ(Narrow(host.events[i]), Narrow(opening[i])) << i;
    const std::vector<std::wstring> closing = {L"percent 100", L"pause 4000", L"done converted"};
    for (size_t i = 0; i < closing.size(); ++i)
        EXPECT_EQ(Narrow(host.events[host.events.size() - closing.size() + i]), Narrow(closing[i]));
}

TEST(UmsdPrepWorker, PerProductAndBuild)
{
    const std::wstring killvr2 = kSrc + L"\\Plimso Vorlin2\\killvr2.exe";
    const std::wstring killpv3 = kSrc + L"\\Plimso Pavo3\\killpv3.exe";
    const std::wstring killlu4 = kSrc + L"\\killlu4.exe";
    const std::wstring cardSetreg = L"\\MMC Card\\Plimso\\umsd_setreg.exe";
    const std::wstring flashSetreg = L"\\FlashDisk\\Plimso\\umsd_setreg.exe";
    struct Case {
        const char* name;
        uint32_t product;
        std::wstring version;
        std::vector<int> percents;
        std::vector<std::wstring> started;
        bool aacReplaced;
        std::string flashTool; // \FlashDisk\Plimso\vorlin2tool.exe afterwards
    } cases[] = {
        {"vorlin2, build 1536",
         1979,
         L"4, 3, 4, 1536",
         {5, 15, 20, 30, 60, 65, 70, 75, 90, 95, 100},
         {killvr2, killlu4, cardSetreg},
         true,
         "<none>"},
        {"vorlin2, build 1537",
         1979,
         L"4, 3, 4, 1537",
         {5, 15, 30, 60, 65, 70, 75, 90, 95, 100},
         {killvr2, killlu4, cardSetreg},
         false,
         "<none>"},
        {"vorlin2, no version",
         1979,
         L"",
         {5, 15, 20, 30, 60, 65, 70, 75, 90, 95, 100},
         {killvr2, killlu4, cardSetreg},
         true,
         "<none>"},
        {"pavo3",
         1978,
         L"4.3.4.1536",
         {5, 15, 20, 100},
         {killpv3, killlu4, flashSetreg},
         true,
         "pavo3 new"},
        {"unknown product",
         1234,
         L"4.3.4.2000",
         {5, 15, 100},
         {killlu4, flashSetreg},
         false,
         "vorlin2 old"},
    };
    for (const Case& c : cases) {
        FakeFiles fs;
        MakeDevice(fs);
        fs.AddFile(flashSetreg, "setreg old");
        FakeHost host(fs);
        host.version = c.version;
        prep::RunPrepWorker(host, fs, kSrc, c.product);
        EXPECT_EQ(host.percents, c.percents) << c.name;
        EXPECT_EQ(host.started, c.started) << c.name;
        EXPECT_EQ(fs.Content(L"\\FlashDisk\\Plimso\\vorlin2tool.exe"), c.flashTool) << c.name;
        // The AAC files end up on the card for this product, on the flash disk for the others.
        const std::wstring ram = c.product == 1979 ? L"\\MMC Card\\Lumeno\\Copy To Ram\\"
                                                   : L"\\FlashDisk\\Lumeno\\Copy To Ram\\";
        for (const wchar_t* name : kAacFiles) {
            const std::string expected =
                c.aacReplaced ? "stick " + Narrow(name)
                              : (std::wstring(name) == L"lu.exe" ? "old lu" : "<none>");
            EXPECT_EQ(fs.Content(ram + name), expected) << c.name << ": " << Narrow(name);
        }
        EXPECT_EQ(fs.Content(L"\\FlashDisk\\Lumeno\\updater.exe"), "updater new") << c.name;
    }
}

TEST(UmsdPrepWorker, UnknownProductCopiesTheWholeStick)
{
    FakeFiles fs;
    MakeDevice(fs);
    FakeHost host(fs);
    prep::RunPrepWorker(host, fs, kSrc, 1234);
    EXPECT_EQ(fs.Content(L"\\FlashDisk\\Plimso\\killlu4.exe"), "killlu4");
    EXPECT_EQ(fs.Content(L"\\FlashDisk\\Plimso\\Plimso Pavo3\\vorlin2tool.exe"), "pavo3 new");
    EXPECT_EQ(fs.Content(L"\\MMC Card\\Sounds\\a.wav"), "sound");
}

TEST(UmsdPrepWorker, Vorlin2MovesToTheMemoryCard)
{
    FakeFiles fs;
    MakeDevice(fs);
    FakeHost host(fs);
    host.version = L"4, 3, 4, 1536";
    prep::RunPrepWorker(host, fs, kSrc, prep::kProductVorlin2);
    EXPECT_EQ(host.events.back(), L"done converted");
    const std::pair<std::wstring, std::string> after[] = {
        {L"\\MMC Card\\Plimso\\vorlin2tool.exe", "vorlin2 new"},
        {L"\\MMC Card\\Plimso\\config.txt", "config"},
        {L"\\MMC Card\\Plimso\\umsd_setreg.exe", "setreg new"},
        {L"\\MMC Card\\Lumeno\\lumeno.exe", "aac"},
        {L"\\MMC Card\\Lumeno\\updater.exe", "updater new"},
        {L"\\MMC Card\\Lumeno\\Data\\doc.txt", "user document"},
        {L"\\MMC Card\\Lumeno\\Sounds\\a.wav", "sound"},
        {L"\\MMC Card\\Lumeno\\MusicVideo\\v.mp4", "video"},
        {L"\\MMC Card\\devcopy.txt", "devcopy"},
        {L"\\MMC Card\\Lumeno\\Settings\\globalsettings.xml", "settings new"},
        {L"\\FlashDisk\\Plimso\\umsd_helper.exe", "helper"},
        {L"\\FlashDisk\\Plimso\\VKeyboardToggle.exe", "toggle"},
        {L"\\FlashDisk\\Lumeno\\updater.exe", "updater new"},
        {L"\\FlashDisk\\Lumeno\\Sub\\UPDATER.EXE", "sub updater"},
        {L"\\FlashDisk\\Plimso\\vorlin2tool.exe", "<none>"},
        {L"\\FlashDisk\\Plimso\\config.txt", "<none>"},
        {L"\\FlashDisk\\Lumeno\\lumeno.exe", "<none>"},
        {L"\\FlashDisk\\Lumeno\\Data\\doc.txt", "<none>"},
    };
    for (const auto& [path, content] : after)
        EXPECT_EQ(fs.Content(path), content) << Narrow(path);
    const wchar_t* const gone[] = {
        L"\\FlashDisk\\Lumeno\\Copy To Ram", L"\\FlashDisk\\Lumeno\\Data",
        L"\\FlashDisk\\Lumeno\\Settings",    L"\\MMC Card\\Sounds",
        L"\\MMC Card\\MusicVideo",           L"\\MMC Card\\Cache",
    };
    for (const wchar_t* path : gone)
        EXPECT_FALSE(fs.Has(path)) << Narrow(path);
}

// Every tree that is emptied has its only copy on the card afterwards: when one of them did not
// arrive whole, nothing is deleted and the USB driver is not switched.
TEST(UmsdPrepWorker, NothingRemovedWhenTheCardDidNotGetEverything)
{
    struct Case {
        const char* name;
        bool card;
        std::wstring failingCopy;
    } cases[] = {
        {"no memory card", false, L""},
        {"programs", true, L"\\MMC Card\\Plimso\\config.txt"},
        {"AAC document", true, L"\\MMC Card\\Lumeno\\Data\\doc.txt"},
        {"sounds", true, L"\\MMC Card\\Lumeno\\Sounds\\a.wav"},
        {"videos", true, L"\\MMC Card\\Lumeno\\MusicVideo\\v.mp4"},
    };
    for (const Case& c : cases) {
        FakeFiles fs;
        MakeDevice(fs);
        if (!c.card)
            for (auto it = fs.nodes.begin(); it != fs.nodes.end();)
                it = it->first.rfind(L"\\mmc card", 0) == 0 ? fs.nodes.erase(it) : std::next(it);
        if (!c.failingCopy.empty())
            fs.failCopies.insert(FakeFiles::Key(c.failingCopy));
        FakeHost host(fs);
        host.version = L"4.3.4.1537";
        prep::RunPrepWorker(host, fs, kSrc, prep::kProductVorlin2);
        EXPECT_EQ(host.events.back(), L"done unchanged") << c.name;
        EXPECT_EQ(host.percents, (std::vector<int>{5, 15, 30, 60, 65, 70, 100})) << c.name;
        // The closing programs only: the USB driver is not switched.
        EXPECT_EQ(host.started, (std::vector<std::wstring>{kSrc + L"\\Plimso Vorlin2\\killvr2.exe",
                                                           kSrc + L"\\killlu4.exe"}))
            << c.name;
        const std::pair<std::wstring, std::string> kept[] = {
            {L"\\FlashDisk\\Plimso\\vorlin2tool.exe", "vorlin2 new"},
            {L"\\FlashDisk\\Plimso\\config.txt", "config"},
            {L"\\FlashDisk\\Lumeno\\lumeno.exe", "aac"},
            {L"\\FlashDisk\\Lumeno\\Data\\doc.txt", "user document"},
            {L"\\MMC Card\\Sounds\\a.wav", c.card ? "sound" : "<none>"},
            {L"\\MMC Card\\MusicVideo\\v.mp4", c.card ? "video" : "<none>"},
            {L"\\MMC Card\\Cache\\c.tmp", c.card ? "cache" : "<none>"},
        };
        for (const auto& [path, content] : kept)
            EXPECT_EQ(fs.Content(path), content) << c.name << ": " << Narrow(path);
    }
}

TEST(UmsdPrepWorker, MissingProgramsAreNotStarted)
{
    FakeFiles fs;
    fs.AddFolder(kSrc);
    fs.AddFolder(L"\\FlashDisk\\Plimso");
    fs.AddFolder(L"\\MMC Card");
    FakeHost host(fs);
    prep::RunPrepWorker(host, fs, kSrc, prep::kProductVorlin2);
    EXPECT_TRUE(host.started.empty());
    EXPECT_EQ(host.events.back(), L"done converted");
}

TEST(UmsdPrepProgress, BarRunsRegardlessOfProgress)
{
    const std::pair<unsigned, int> cases[] = {{1, 5}, {2, 10}, {19, 95}, {20, 0}, {21, 5}, {40, 0}};
    for (const auto& [ticks, position] : cases)
        EXPECT_EQ(prep::BarPosition(ticks), position) << ticks;
}

TEST(UmsdPrepProgress, Layout)
{
    const prep::ProgressLayout layout = prep::LayoutProgress(800, 600);
    EXPECT_EQ(layout.bar.x, 200);
    EXPECT_EQ(layout.bar.y, 285);
    EXPECT_EQ(layout.bar.width, 400);
    EXPECT_EQ(layout.bar.height, 30);
    EXPECT_EQ(layout.label.x, 200);
    EXPECT_EQ(layout.label.y, 325);
    EXPECT_EQ(layout.label.width, 400);
    EXPECT_EQ(layout.label.height, 30);
}

TEST(UmsdPrepProgress, LabelChangesOnlyWithThePercent)
{
    // The percent seen at each tick, and the text shown then (empty: unchanged).
    const std::pair<int, std::wstring> ticks[] = {
        {0, L"0 %"}, {0, L""}, {5, L"5 %"}, {5, L""}, {15, L"15 %"}, {100, L"100 %"}, {100, L""},
    };
    prep::PercentLabel label;
    for (const auto& [percent, shown] : ticks) {
        std::wstring text;
        EXPECT_EQ(label.Update(percent, &text), !shown.empty()) << percent;
        EXPECT_EQ(text, shown) << percent;
    }
}

} // namespace
