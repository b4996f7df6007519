#include "umsd_prep/CopyEngine.h"

#include "umsd_prep_fake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

TEST(UmsdPrepCopy, JoinPath)
{
    const std::wstring longFolder = L"\\" + std::wstring(250, L'd');
    struct Case {
        std::wstring folder;
        std::wstring name;
        bool fits;
        std::wstring joined;
    } cases[] = {
        {L"\\FlashDisk\\Plimso", L"a.exe", true, L"\\FlashDisk\\Plimso\\a.exe"},
        {L"\\MMC Card\\", L"Plimso", true, L"\\MMC Card\\Plimso"},
        {L"", L"x", true, L"\\x"},
        {longFolder, L"1234567", true, longFolder + L"\\1234567"}, // 259 characters
        {longFolder, L"12345678", false, L""},                     // 260
    };
    for (const Case& c : cases) {
        std::wstring joined;
        EXPECT_EQ(prep::JoinPath(c.folder, c.name, &joined), c.fits) << Narrow(c.name);
        if (c.fits) {
            EXPECT_EQ(joined, c.joined) << Narrow(c.name);
        }
    }
}

TEST(UmsdPrepCopy, CopiesWholeTreeReplacingFiles)
{
    FakeFiles fs;
    fs.AddFile(L"\\S\\a.txt", "new a");
    fs.AddFile(L"\\S\\Sub\\Deeper\\b.txt", "b");
    fs.AddFolder(L"\\S\\Empty");
    fs.AddFile(L"\\D\\A.TXT", "old a");
    fs.AddFile(L"\\D\\other.txt", "stays");
    EXPECT_TRUE(prep::CopyTree(fs, L"\\D", L"\\S"));
    EXPECT_EQ(fs.Content(L"\\D\\a.txt"), "new a");
    EXPECT_EQ(fs.Content(L"\\D\\Sub\\Deeper\\b.txt"), "b");
    EXPECT_TRUE(fs.IsFolder(FakeFiles::Key(L"\\D\\Empty")));
    EXPECT_EQ(fs.Content(L"\\D\\other.txt"), "stays");
}

TEST(UmsdPrepCopy, Outcomes)
{
    // Source \S: a.txt, b\x.txt, b\y.txt, c.txt, listed in that order.
    struct Case {
        const char* name;
        std::wstring destination;
        std::wstring failingCopy; // destination whose copy fails
        bool withSource;
        bool result;
        std::vector<std::wstring> present;
        std::vector<std::wstring> absent;
    } cases[] = {
        {"everything copied",
         L"\\D",
         L"",
         true,
         true,
         {L"\\D\\a.txt", L"\\D\\b\\x.txt", L"\\D\\b\\y.txt", L"\\D\\c.txt"},
         {}},
        {"missing source is a success", L"\\D", L"", false, true, {L"\\D"}, {}},
        {"destination cannot be made", L"\\Missing\\D", L"", true, false, {}, {L"\\Missing\\D"}},
        {"failure in a subfolder stops every level",
         L"\\D",
         L"\\D\\b\\x.txt",
         true,
         false,
         {L"\\D\\a.txt", L"\\D\\b"},
         {L"\\D\\b\\x.txt", L"\\D\\b\\y.txt", L"\\D\\c.txt"}},
        {"failure of the first file copies nothing after it",
         L"\\D",
         L"\\D\\a.txt",
         true,
         false,
         {L"\\D"},
         {L"\\D\\a.txt", L"\\D\\b", L"\\D\\c.txt"}},
    };
    for (const Case& c : cases) {
        FakeFiles fs;
        if (c.withSource) {
            fs.AddFile(L"\\S\\a.txt", "a");
            fs.AddFile(L"\\S\\b\\x.txt", "x");
            fs.AddFile(L"\\S\\b\\y.txt", "y");
            fs.AddFile(L"\\S\\c.txt", "c");
        }
        if (!c.failingCopy.empty())
            fs.failCopies.insert(FakeFiles::Key(c.failingCopy));
        EXPECT_EQ(prep::CopyTree(fs, c.destination, L"\\S"), c.result) << c.name;
        for (const std::wstring& path : c.present)
            EXPECT_TRUE(fs.Has(path)) << c.name << ": " << Narrow(path);
        for (const std::wstring& path : c.absent)
            EXPECT_FALSE(fs.Has(path)) << c.name << ": " << Narrow(path);
    }
}

TEST(UmsdPrepCopy, NameTooLongForTheDestinationFails)
{
    FakeFiles fs;
    const std::wstring name(200, L'n');
    fs.AddFile(L"\\S\\" + name, "x");
    fs.AddFolder(L"\\" + std::wstring(60, L'd'));
    EXPECT_FALSE(prep::CopyTree(fs, L"\\" + std::wstring(60, L'd') + L"\\D", L"\\S"));
}

TEST(UmsdPrepCopy, CleanTree)
{
    struct Case {
        const char* name;
        std::vector<std::wstring> keep;
        std::vector<std::wstring> present;
        std::vector<std::wstring> absent;
    } cases[] = {
        {"kept names in any letter case keep their folders",
         {L"updater.exe"},
         {L"\\L\\Updater.exe", L"\\L\\Sub\\UPDATER.EXE"},
         {L"\\L\\locked.txt", L"\\L\\Sub\\b.txt", L"\\L\\Empty", L"\\L\\Other"}},
        {"nothing kept removes the folder", {}, {}, {L"\\L"}},
        {"two names kept",
         {L"vkeyboardtoggle.exe", L"locked.txt"},
         {L"\\L\\locked.txt"},
         {L"\\L\\Updater.exe", L"\\L\\Sub"}},
    };
    for (const Case& c : cases) {
        FakeFiles fs;
        fs.AddFile(L"\\L\\Updater.exe", "u");
        fs.AddFile(L"\\L\\locked.txt", "read-only", true);
        fs.AddFile(L"\\L\\Sub\\UPDATER.EXE", "u");
        fs.AddFile(L"\\L\\Sub\\b.txt", "b", true);
        fs.AddFolder(L"\\L\\Empty");
        fs.AddFile(L"\\L\\Other\\Deep\\c.txt", "c");
        fs.AddFile(L"\\Beside\\keep.txt", "untouched");
        prep::CleanTree(fs, L"\\L", c.keep);
        for (const std::wstring& path : c.present)
            EXPECT_TRUE(fs.Has(path)) << c.name << ": " << Narrow(path);
        for (const std::wstring& path : c.absent)
            EXPECT_FALSE(fs.Has(path)) << c.name << ": " << Narrow(path);
        EXPECT_EQ(fs.Content(L"\\Beside\\keep.txt"), "untouched") << c.name;
    }
}

TEST(UmsdPrepCopy, CleaningAMissingFolderChangesNothing)
{
    FakeFiles fs;
    fs.AddFile(L"\\MMC Card\\a.txt", "a");
    prep::CleanTree(fs, L"\\MMC Card\\Cache", {});
    EXPECT_TRUE(fs.Has(L"\\MMC Card"));
    EXPECT_EQ(fs.Content(L"\\MMC Card\\a.txt"), "a");
}

} // namespace
