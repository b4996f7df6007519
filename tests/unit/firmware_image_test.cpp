#include "service/firmware/FirmwareImage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

fw::FirmwareImage Blank()
{
    fw::FirmwareImage image;
    fw::BuildBlankImage(image);
    return image;
}

} // namespace

TEST(FirmwareImage, BlankRows)
{
    fw::FirmwareImage image = Blank();
    ASSERT_EQ(image.size(), fw::kRowCount);
    uint32_t expected = 0;
    for (const auto& [address, row] : image) {
        ASSERT_EQ(address, expected);
        ASSERT_EQ(row.address, expected);
        ASSERT_EQ(row.data.size(), fw::kRowSize);
        EXPECT_FALSE(row.modified) << address;
        EXPECT_EQ(fw::GetRowByte(row, address), 0xFF) << address;
        EXPECT_EQ(fw::GetRowByte(row, address + 3), 0x00) << address;
        EXPECT_EQ(fw::GetRowByte(row, address + 254), 0xFF) << address;
        EXPECT_EQ(fw::GetRowByte(row, address + 255), 0x00) << address;
        expected += fw::kRowSize;
    }
    // Rebuilding starts over: nothing of an earlier load stays.
    ASSERT_TRUE(fw::SetImageByte(image, 0x1800, 0x12));
    fw::BuildBlankImage(image);
    EXPECT_EQ(image.size(), fw::kRowCount);
    EXPECT_FALSE(image.at(0x1800).modified);
    EXPECT_EQ(image.at(0x1800).data[0], 0xFF);
}

TEST(FirmwareImage, SetAndGetBytes)
{
    struct Case {
        uint32_t address;
        bool stored;
    } cases[] = {
        {0x0, true}, {0x1FF, true}, {0x157FF, true}, {0x15800, false}, {0xFFFFFFFF, false}};
    for (const Case& c : cases) {
        fw::FirmwareImage image = Blank();
        EXPECT_EQ(fw::SetImageByte(image, c.address, 0x5A), c.stored) << std::hex << c.address;
        if (!c.stored)
            continue;
        const fw::ImageRow& row = image.at(c.address / fw::kRowSize * fw::kRowSize);
        EXPECT_TRUE(row.modified) << std::hex << c.address;
        EXPECT_EQ(fw::GetRowByte(row, c.address), 0x5A) << std::hex << c.address;
        // Only the row that took the byte is marked.
        int marked = 0;
        for (const auto& [address, r] : image)
            marked += r.modified;
        EXPECT_EQ(marked, 1) << std::hex << c.address;
    }
    fw::FirmwareImage image = Blank();
    const fw::ImageRow& row = image.at(0x200);
    EXPECT_EQ(fw::GetRowByte(row, 0x1FF), 0) << "before the row";
    EXPECT_EQ(fw::GetRowByte(row, 0x300), 0) << "beyond the row";
}

TEST(FirmwareImage, RowsEqual)
{
    fw::FirmwareImage a = Blank();
    fw::FirmwareImage b = Blank();
    EXPECT_TRUE(fw::RowsEqual(a.at(0x1800), a.at(0x1800))) << "the same row";
    EXPECT_TRUE(fw::RowsEqual(a.at(0x1800), b.at(0x1800))) << "two blank rows";
    // Compared offset by offset: two blank rows at different addresses are equal.
    EXPECT_TRUE(fw::RowsEqual(a.at(0x1800), b.at(0x1900))) << "other address";
    ASSERT_TRUE(fw::SetImageByte(b, 0x1803, 0x01));
    EXPECT_FALSE(fw::RowsEqual(a.at(0x1800), b.at(0x1800))) << "pad byte";
    ASSERT_TRUE(fw::SetImageByte(a, 0x1803, 0x01));
    EXPECT_TRUE(fw::RowsEqual(a.at(0x1800), b.at(0x1800))) << "same pad byte";
    ASSERT_TRUE(fw::SetImageByte(a, 0x18FF, 0x01));
    EXPECT_FALSE(fw::RowsEqual(a.at(0x1800), b.at(0x1800))) << "last byte";
}

TEST(FirmwareImage, LoadSkipsProtectedRanges)
{
    enum Outcome { Programmed, Skipped, Refused };
    struct Case {
        uint32_t address;
        Outcome outcome;
    } cases[] = {
        {0x0, Skipped},
        {0x17FF, Skipped},
        {0x1800, Programmed},
        {0x127FF, Programmed},
        {0x12800, Skipped},
        {0x128FF, Skipped},
        {0x12900, Programmed},
        {0x147FF, Programmed},
        {0x14800, Skipped},
        {0x157FF, Skipped},
        // Beyond the program memory: a file for another device.
        {0x15800, Refused},
        {0x20000, Refused},
    };
    for (const Case& c : cases) {
        fw::FirmwareImage image = Blank();
        fw::HexData data(fw::kImageSize);
        data.Store(c.address, 0x42);
        const std::vector<fw::ImageByte> list{{c.address, 0x42}};
        EXPECT_EQ(fw::LoadUpdateImage(image, list), c.outcome != Refused) << std::hex << c.address;
        fw::FirmwareImage fromData = Blank();
        EXPECT_EQ(fw::LoadUpdateImage(fromData, data), c.outcome != Refused)
            << std::hex << c.address;
        bool stored = false;
        for (const auto& [address, row] : fromData) {
            if (row.modified)
                stored = fw::GetRowByte(row, c.address) == 0x42;
        }
        EXPECT_EQ(stored, c.outcome == Programmed) << std::hex << c.address;
    }
}

TEST(FirmwareImage, DumpText)
{
    const std::string blankLine = "FFFFFF FFFFFF FFFFFF FFFFFF FFFFFF FFFFFF FFFFFF FFFFFF\r\n";
    std::string blankRow;
    for (int i = 0; i < 8; ++i)
        blankRow += blankLine;

    fw::FirmwareImage image = Blank();
    // Words print low, middle, high byte; the pad byte is not printed.
    const uint8_t word[] = {0x01, 0x02, 0x03, 0x77};
    for (uint32_t i = 0; i < 4; ++i)
        ASSERT_TRUE(fw::SetImageByte(image, 0x100 + 0xFC + i, word[i]));
    ASSERT_TRUE(fw::SetImageByte(image, 0x100, 0xab));

    // Every row is dumped, modified or not.
    std::string expected;
    for (uint32_t address = 0; address < fw::kImageSize; address += fw::kRowSize) {
        if (address == 0x100) {
            expected += "256\r\n"
                        "ABFFFF FFFFFF FFFFFF FFFFFF FFFFFF FFFFFF FFFFFF FFFFFF\r\n" +
                        blankRow.substr(0, 6 * blankLine.size()) +
                        "FFFFFF FFFFFF FFFFFF FFFFFF FFFFFF FFFFFF FFFFFF 010203\r\n";
        } else {
            expected += std::to_string(address) + "\r\n" + blankRow;
        }
    }
    EXPECT_EQ(fw::DumpImageText(image), expected);
}
