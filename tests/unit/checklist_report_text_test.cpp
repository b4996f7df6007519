#include "service/checklist/ReportText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

using namespace checklist;

namespace {

// A device whose module, image and registry hold what the test puts in.
struct FakeBoard : BoardSource {
    std::wstring ownVersion = L"1.0.0.1";
    std::map<uint32_t, std::vector<uint8_t>> sections;
    bool hasImage = true;
    ImageVersion image{7, 1, 3, {2024, 5, 17, 9, 5, 3}};
    PcbData pcb{true, true, true, L"3.1", L"AB123", L"std"};

    std::wstring OwnFileVersion() override { return ownVersion; }
    bool ReadConfigSection(uint32_t section, uint8_t* buffer, uint32_t size) override
    {
        auto it = sections.find(section);
        if (it == sections.end() || size != 8)
            return false;
        std::memcpy(buffer, it->second.data(), 8);
        return true;
    }
    bool ReadImageVersion(ImageVersion* version) override
    {
        if (hasImage)
            *version = image;
        return hasImage;
    }
    PcbData ReadPcbData() override { return pcb; }

    // HW version 2.1 variant 0x1234; MAC 0a:14:2d:12:34:f0, so board serial 0x1234F0.
    void FillSections()
    {
        sections[8] = {0x02, 0x00, 0x01, 0x00, 0x34, 0x12, 0xEE, 0xEE};
        sections[0] = {0x0A, 0x14, 0x2D, 0x12, 0x34, 0xF0, 0xEE, 0xEE};
    }
};

} // namespace

TEST(ReportText, FullReportLine)
{
    FakeBoard board;
    board.FillSections();
    EXPECT_EQ(ReportText(kReportAll, board),
              L"(Vr2tool: 1.0.0.1)(board version: 2 1 4660)(board serial: 1193200)"
              L"(mac: 0a:14:2d:12:34:f0 )(PCB: 3.1/AB123/std)(bootloader: ?)"
              L"(image version: 7-1-3 (2024-5-17, 9:5:3))");
}

TEST(ReportText, NothingAvailable)
{
    FakeBoard board;
    board.ownVersion = L"";
    board.hasImage = false;
    board.pcb = PcbData{};
    EXPECT_EQ(ReportText(kReportAll, board),
              L"(Vr2tool: )(board version: ? ? ?)(board serial: ?)"
              L"(mac: ??:??:??:??:??:?? )(PCB: ?/?/?)(bootloader: ?)(image version: ?)");
}

TEST(ReportText, SingleValues)
{
    FakeBoard board;
    board.FillSections();
    FakeBoard bare;
    bare.ownVersion = L"";
    bare.hasImage = false;
    bare.pcb = PcbData{};
    struct Case {
        uint32_t mask;
        const wchar_t* available;
        const wchar_t* unavailable;
    } cases[] = {
        {kReportOwnVersion, L"1.0.0.1", L""},
        {kReportBoardMajor, L"2", L"?"},
        {kReportBoardMinor, L"1", L"?"},
        {kReportBoardVariant, L"4660", L"?"},
        {kReportBoardSerial, L"1193200", L"?"},
        {kReportMac, L"0a:14:2d:12:34:f0", L"??:??:??:??:??:??"},
        {kReportPcbVersion, L"3.1", L""},
        {kReportPcbSerial, L"AB123", L""},
        {kReportBootloader, L"?", L"?"},
        {kReportImage, L"7-1-3 (2024-5-17, 9:5:3)", L"?"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReportText(c.mask, board), c.available) << std::hex << c.mask;
        EXPECT_EQ(ReportText(c.mask, bare), c.unavailable) << std::hex << c.mask;
    }
}

TEST(ReportText, PcbVariantNeverSet)
{
    FakeBoard board;
    board.pcb.hasVariant = false;
    board.pcb.variant.clear();
    // Together all three need to be there; alone each one shows.
    EXPECT_NE(ReportText(kReportPcbVersion | kReportPcbSerial, board).find(L"(PCB: ?/?/?)"),
              std::wstring::npos);
    EXPECT_EQ(ReportText(kReportPcbVersion, board), L"3.1");
    EXPECT_EQ(ReportText(kReportPcbSerial, board), L"AB123");
    board.pcb.hasSerial = false;
    EXPECT_EQ(ReportText(kReportPcbSerial, board), L"");
}

TEST(ReportText, TypedValuesThatLookLikeTagsStayAsTyped)
{
    FakeBoard board;
    board.FillSections();
    board.pcb = {true, true, true, L"[bootlVer]", L"[mac0]", L"[imageVer][pcbVar]"};
    EXPECT_EQ(ReportText(kReportAll, board),
              L"(Vr2tool: 1.0.0.1)(board version: 2 1 4660)(board serial: 1193200)"
              L"(mac: 0a:14:2d:12:34:f0 )(PCB: [bootlVer]/[mac0]/[imageVer][pcbVar])"
              L"(bootloader: ?)(image version: 7-1-3 (2024-5-17, 9:5:3))");
    board.ownVersion = L"[brds]";
    EXPECT_NE(ReportText(kReportOwnVersion | kReportBoardSerial, board)
                  .find(L"(Vr2tool: [brds])(board version: [brdvMax] [brdvMin] [brdvV])"
                        L"(board serial: 1193200)"),
              std::wstring::npos);
}

TEST(ReportText, MasksFillTheirGroupsOnly)
{
    FakeBoard board;
    board.FillSections();
    struct Case {
        uint32_t mask;
        const wchar_t* line;
    } cases[] = {
        {0, kReportLineTemplate},
        // Any one bit of the HW version fills all three of its tags.
        {kReportBoardMajor | kReportBoardSerial,
         L"(Vr2tool: [VCtrlVer])(board version: 2 1 4660)(board serial: 1193200)"
         L"(mac: [mac0]:[mac1]:[mac2]:[mac3]:[mac4]:[mac5] )(PCB: [pcbVer]/[pcbSNr]/[pcbVar])"
         L"(bootloader: [bootlVer])(image version: [imageVer])"},
        {kReportMac | kReportBootloader,
         L"(Vr2tool: [VCtrlVer])(board version: [brdvMax] [brdvMin] [brdvV])(board serial: "
         L"[brds])(mac: 0a:14:2d:12:34:f0 )(PCB: [pcbVer]/[pcbSNr]/[pcbVar])"
         L"(bootloader: ?)(image version: [imageVer])"},
        {kReportPcbVersion | kReportPcbSerial,
         L"(Vr2tool: [VCtrlVer])(board version: [brdvMax] [brdvMin] [brdvV])(board serial: "
         L"[brds])(mac: [mac0]:[mac1]:[mac2]:[mac3]:[mac4]:[mac5] )(PCB: 3.1/AB123/std)"
         L"(bootloader: [bootlVer])(image version: [imageVer])"},
        {kReportOwnVersion | kReportImage,
         L"(Vr2tool: 1.0.0.1)(board version: [brdvMax] [brdvMin] [brdvV])(board serial: "
         L"[brds])(mac: [mac0]:[mac1]:[mac2]:[mac3]:[mac4]:[mac5] )(PCB: "
         L"[pcbVer]/[pcbSNr]/[pcbVar])(bootloader: [bootlVer])(image version: 7-1-3 "
         L"(2024-5-17, 9:5:3))"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReportText(c.mask, board), c.line) << std::hex << c.mask;
}

TEST(ReportText, OneSectionMissing)
{
    FakeBoard board;
    board.FillSections();
    board.sections.erase(8);
    EXPECT_EQ(ReportText(kReportBoardMajor | kReportMac | kReportBoardSerial, board),
              L"(Vr2tool: [VCtrlVer])(board version: ? ? ?)(board serial: 1193200)"
              L"(mac: 0a:14:2d:12:34:f0 )(PCB: [pcbVer]/[pcbSNr]/[pcbVar])"
              L"(bootloader: [bootlVer])(image version: [imageVer])");
}

TEST(ReportText, ImageVersionWithoutLeadingZeros)
{
    struct Case {
        ImageVersion version;
        const wchar_t* text;
    } cases[] = {
        {{0, 1, 3, {2009, 1, 2, 3, 4, 5}}, L"0-1-3 (2009-1-2, 3:4:5)"},
        {{12, 10, 0, {2012, 11, 30, 23, 59, 58}}, L"12-10-0 (2012-11-30, 23:59:58)"},
        {{4294967295u, 0, 0, {2000, 1, 1, 0, 0, 0}}, L"4294967295-0-0 (2000-1-1, 0:0:0)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageVersionText(c.version), c.text) << c.text;
}
