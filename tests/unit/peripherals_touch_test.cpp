#include "service/peripherals/TouchCore.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += static_cast<char>(c);
    return out;
}

// A device file system of folders and files with contents; every change is recorded.
struct FakeFiles : touch::TouchFiles {
    std::set<std::wstring> folders;
    std::map<std::wstring, std::string> files;
    std::vector<std::string> changes;

    bool Exists(const std::wstring& path) override
    {
        return folders.count(path) != 0 || files.count(path) != 0;
    }
    bool Delete(const std::wstring& path) override
    {
        changes.push_back("delete " + Narrow(path));
        return files.erase(path) != 0;
    }
    bool Copy(const std::wstring& source, const std::wstring& target) override
    {
        changes.push_back("copy " + Narrow(source) + " " + Narrow(target));
        auto it = files.find(source);
        if (it == files.end())
            return false;
        files[target] = it->second;
        return true;
    }
};

const std::wstring kProgram = L"\\FlashDisk\\Plimso\\vorlin2tool.exe";

FakeFiles DeviceWith(std::initializer_list<const wchar_t*> folders,
                     std::initializer_list<const wchar_t*> configs)
{
    FakeFiles fs;
    for (const wchar_t* folder : folders)
        fs.folders.insert(folder);
    for (const wchar_t* config : configs)
        fs.files[config] = "old";
    fs.files[L"\\FlashDisk\\Plimso\\maxtouch_ver.txt"] = "vertical";
    fs.files[L"\\FlashDisk\\Plimso\\maxtouch_hor.txt"] = "horizontal";
    return fs;
}

} // namespace

TEST(TouchDrive, FoundOnTheDiskThatHoldsTheConfiguration)
{
    struct Case {
        const char* name;
        std::initializer_list<const wchar_t*> folders;
        std::initializer_list<const wchar_t*> configs;
        bool found;
        std::wstring base;
    } cases[] = {
        {"no USB disk", {}, {}, false, L""},
        {"controller on USB HD", {L"\\USB HD"}, {L"\\USB HD\\maxtouch.txt"}, true, L"\\USB HD\\"},
        {"stick on USB HD, controller on USB HD2",
         {L"\\USB HD", L"\\USB HD2"},
         {L"\\USB HD2\\maxtouch.txt"},
         true,
         L"\\USB HD2\\"},
        {"both hold the file: the first wins",
         {L"\\USB HD", L"\\USB HD2"},
         {L"\\USB HD\\maxtouch.txt", L"\\USB HD2\\maxtouch.txt"},
         true,
         L"\\USB HD\\"},
        {"only USB HD2", {L"\\USB HD2"}, {L"\\USB HD2\\maxtouch.txt"}, false, L""},
        {"a stick alone", {L"\\USB HD"}, {}, false, L""},
        {"two sticks", {L"\\USB HD", L"\\USB HD2"}, {}, false, L""},
    };
    for (const Case& c : cases) {
        FakeFiles fs = DeviceWith(c.folders, c.configs);
        std::wstring base;
        EXPECT_EQ(touch::FindTouchDrive(fs, base), c.found) << c.name;
        EXPECT_EQ(base, c.base) << c.name;
    }
}

TEST(TouchConfig, OrientationSelectsTheFile)
{
    struct Case {
        int orientation;
        const char* installed;
    } cases[] = {
        {0, "horizontal"}, {1, "vertical"},    {2, "horizontal"}, {4, "vertical"},
        {3, "horizontal"}, {-1, "horizontal"}, {5, "horizontal"},
    };
    for (const Case& c : cases) {
        FakeFiles fs = DeviceWith({L"\\USB HD"}, {L"\\USB HD\\maxtouch.txt"});
        touch::InstallTouchConfig(fs, c.orientation, kProgram);
        EXPECT_EQ(fs.files[L"\\USB HD\\maxtouch.txt"], c.installed) << c.orientation;
    }
}

TEST(TouchConfig, DeletesThenCopiesFromTheProgramFolder)
{
    FakeFiles fs = DeviceWith({L"\\USB HD", L"\\USB HD2"}, {L"\\USB HD2\\maxtouch.txt"});
    touch::InstallTouchConfig(fs, 1, L"D:\\MMC Card\\Plimso\\vorlin2tool.exe");
    fs.files[L"D:\\MMC Card\\Plimso\\maxtouch_ver.txt"] = "card";
    touch::InstallTouchConfig(fs, 1, L"D:\\MMC Card\\Plimso\\vorlin2tool.exe");
    const std::vector<std::string> expected = {
        "delete \\USB HD2\\maxtouch.txt",
        "copy D:\\MMC Card\\Plimso\\maxtouch_ver.txt \\USB HD2\\maxtouch.txt",
    };
    EXPECT_EQ(fs.changes, expected);
    EXPECT_EQ(fs.files[L"\\USB HD2\\maxtouch.txt"], "card");
    EXPECT_EQ(fs.files.count(L"\\USB HD\\maxtouch.txt"), 0u);
}

TEST(TouchConfig, SameCodeTwiceLeavesTheSameFile)
{
    FakeFiles fs = DeviceWith({L"\\USB HD"}, {L"\\USB HD\\maxtouch.txt"});
    touch::InstallTouchConfig(fs, 2, kProgram);
    touch::InstallTouchConfig(fs, 2, kProgram);
    EXPECT_EQ(fs.files[L"\\USB HD\\maxtouch.txt"], "horizontal");
}

TEST(TouchConfig, NothingWrittenWithoutControllerDriveOrPreparedFile)
{
    struct Case {
        const char* name;
        FakeFiles fs;
        std::wstring program;
    } cases[] = {
        {"only USB HD2", DeviceWith({L"\\USB HD2"}, {L"\\USB HD2\\maxtouch.txt"}), kProgram},
        {"sticks only", DeviceWith({L"\\USB HD", L"\\USB HD2"}, {}), kProgram},
        {"program path without a folder", DeviceWith({L"\\USB HD"}, {L"\\USB HD\\maxtouch.txt"}),
         L"vorlin2tool.exe"},
        // The controller keeps its configuration when the prepared file is missing.
        {"prepared file missing", DeviceWith({L"\\USB HD"}, {L"\\USB HD\\maxtouch.txt"}),
         L"\\Windows\\vorlin2tool.exe"},
    };
    for (Case& c : cases) {
        const auto before = c.fs.files;
        touch::InstallTouchConfig(c.fs, 1, c.program);
        EXPECT_TRUE(c.fs.changes.empty()) << c.name;
        EXPECT_EQ(c.fs.files, before) << c.name;
    }
}

TEST(TouchConfig, FolderOfProgramPath)
{
    EXPECT_EQ(touch::FolderOf(L"\\FlashDisk\\Plimso\\vorlin2tool.exe"), L"\\FlashDisk\\Plimso\\");
    EXPECT_EQ(touch::FolderOf(L"\\x.exe"), L"\\");
    EXPECT_EQ(touch::FolderOf(L"x.exe"), L"");
}
