#include "common/HexDigit.h"
#include "service/firmware/FirmwareImage.h"
#include "service/firmware/HexFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using fw::ImageByte;

namespace {

std::string Bytes(const std::vector<ImageByte>& bytes)
{
    std::string text;
    char item[32];
    for (const ImageByte& b : bytes) {
        snprintf(item, sizeof item, "%X=%02X ", static_cast<unsigned>(b.address), b.value);
        text += item;
    }
    return text;
}

// The held bytes, then how many lay beyond the program memory and from where.
std::string Bytes(const fw::HexData& data)
{
    std::string text = Bytes(data.Bytes());
    if (data.BeyondCount() != 0) {
        char item[64];
        snprintf(item, sizeof item, "beyond %llu from %X",
                 static_cast<unsigned long long>(data.BeyondCount()),
                 static_cast<unsigned>(data.LowestBeyond()));
        text += item;
    }
    return text;
}

fw::HexData Read(const std::string& text)
{
    return fw::ReadHexText(text, fw::kImageSize);
}

} // namespace

TEST(HexLine, Validation)
{
    struct Case {
        const char* name;
        const char* line;
        bool valid;
    } cases[] = {
        {"end of file", ":00000001FF", true},
        {"data", ":10010000214601360121470136007EFE09D2190140", true},
        {"lower-case digits", ":0300300002337a1e", true},
        {"extended linear address", ":020000040001F9", true},
        {"start linear address (05)", ":020000050000F9", true},
        {"record type 0A", ":0000000AF6", false},
        {"record type 06", ":00000006FA", false},
        {"record type 10", ":00000010F0", false},
        {"comment of 11 characters", ";0123456789", true},
        {"comment of 10 characters", ";012345678", false},
        {"comment of anything", ";; not hex at all !", true},
        {"10 characters", ":000000FF0", false},
        {"no colon", "00000001FF", false},
        {"not a digit", ":0000000GFF", false},
        // Read as 0, the last character would make the checksum right (":010000000FFG").
        {"not a digit as the last character", ":010000000FFG", false},
        {"length one byte short", ":01000000FF", false},
        {"length one character long", ":00000001FF0", false},
        {"checksum off by one", ":00000001FE", false},
        {"checksum of the data", ":10010000214601360121470136007EFE09D2190141", false},
        {"blank inside", ":0000 001FF", false},
        {"segment address", ":020000021000EC", true},
        // An address record carries its two bytes: with any other count the value would be
        // read from the checksum or from beyond the line.
        {"type 4 without its bytes", ":00000004FC", false},
        {"type 4 with one byte", ":0100000400FB", false},
        {"type 4 with three bytes", ":03000004000100F8", false},
        {"type 2 with one byte", ":0100000210ED", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fw::ValidateHexLine(c.line), c.valid) << c.name;
}

TEST(HexLine, DigitsAndFields)
{
    const std::pair<char, int> digits[] = {{'0', 0},  {'9', 9},  {'A', 10}, {'F', 15}, {'a', 10},
                                           {'f', 15}, {'G', -1}, {' ', -1}, {'/', -1}, {':', -1},
                                           {'@', -1}, {'`', -1}, {'g', -1}, {'\0', -1}};
    for (const auto& [c, value] : digits)
        EXPECT_EQ(HexDigitValue(c), value) << c;
    EXPECT_EQ(fw::HexRecordKind(";0123456789"), 6);
    EXPECT_EQ(fw::HexRecordKind(":020000040001F9"), 4);
    EXPECT_EQ(fw::ExtendedLinearAddress(":020000040001F9"), 0x10000u);
    EXPECT_EQ(fw::ExtendedLinearAddress(":02000004ffffFC"), 0xFFFF0000u);
    EXPECT_EQ(fw::ExtendedSegmentAddress(":020000021000EC"), 0x10000u);
    EXPECT_EQ(fw::ExtendedSegmentAddress(":020000021001EB"), 0x10010u);
    EXPECT_EQ(Bytes(fw::DecodeDataRecord(":0300300002337a1e", {0x20000, false})),
              "20030=02 20031=33 20032=7A ");
    // Within a segment the offset wraps at 64 KiB; a linear address runs on.
    EXPECT_EQ(Bytes(fw::DecodeDataRecord(":04FFFE0001020304F5", {0x10010, true})),
              "2000E=01 2000F=02 10010=03 10011=04 ");
    EXPECT_EQ(Bytes(fw::DecodeDataRecord(":04FFFE0001020304F5", {0x10000, false})),
              "1FFFE=01 1FFFF=02 20000=03 20001=04 ");
}

TEST(HexFile, Reading)
{
    const std::string eof = ":00000001FF\r\n";
    struct Case {
        const char* name;
        std::string text;
        const char* bytes; // empty: the file is unusable
    } cases[] = {
        {"data then end of file", ":0300300002337a1e\r\n" + eof, "30=02 31=33 32=7A "},
        {"comment after end of file", ":010010005A95\n" + eof + ";0123456789\n", "10=5A "},
        {"data after end of file", ":010010005A95\n" + eof + ":01100000AB44\n", ""},
        {"short comment", ";short\n:010010005A95\n" + eof, ""},
        {"short comment after end of file", ":010010005A95\n" + eof + ";012345678\n", ""},
        {"bad line anywhere", ":010010005A95\n:01100000AB45\n" + eof, ""},
        // A file that stops before its end-of-file record was cut short: its first part
        // alone would program part of an image over the rest of the old one.
        {"no end-of-file record", ":010010005A95\n:01100000AB44\n", ""},
        {"cut at a line end", ":010010005A95\r\n", ""},
        {"cut in the middle of a record", ":010010005A95\r\n:0110000", ""},
        {"cut in the middle of the end-of-file record", ":010010005A95\r\n:000000", ""},
        {"cut after a CR", ":010010005A95\r", ""},
        // The last line is read without its line end.
        {"end-of-file record without line end", ":010010005A95\r\n:00000001FF", "10=5A "},
        {"comment after end of file without line end", ":010010005A95\n" + eof + ";0123456789",
         "10=5A "},
        {"data after end of file without line end", ":010010005A95\n" + eof + ":01100000AB44", ""},
        {"CR, LF, blank lines", "\r\r\n\n:010010005A95\r\r\n\n:01100000AB44\r" + eof + "\n\n",
         "10=5A 1000=AB "},
        {"later record wins", ":01100000AB44\n:01100000CD22\n" + eof, "1000=CD "},
        {"ascending whatever the order", ":01100000AB44\n:010010005A95\n" + eof, "10=5A 1000=AB "},
        {"extended linear address 0x0001", ":020000040001F9\n:010010005A95\n" + eof, "10010=5A "},
        {"extended address back to 0", ":020000040001F9\n:020000040000FA\n:010010005A95\n" + eof,
         "10=5A "},
        {"segment 0x1000 is the base 0x10000", ":020000021000EC\n:010010005A95\n" + eof,
         "10010=5A "},
        {"segment 0x1001 is the base 0x10010", ":020000021001EB\n:010010005A95\n" + eof,
         "10020=5A "},
        {"segment offsets wrap within 64 KiB", ":020000020000FC\n:04FFFE0001020304F5\n" + eof,
         "0=03 1=04 FFFE=01 FFFF=02 "},
        {"linear address after a segment",
         ":020000021000EC\n:020000040000FA\n:010010005A95\n" + eof, "10=5A "},
        {"segment after a linear address",
         ":020000040001F9\n:020000020000FC\n:010010005A95\n" + eof, "10=5A "},
        {"addresses run on past 64 KiB", ":04FFFE0001020304F5\n" + eof,
         "FFFE=01 FFFF=02 10000=03 10001=04 "},
        {"type 4 without its address", ":00000004FC\n:010010005A95\n" + eof, ""},
        {"type 4 without its address as the last record", ":010010005A95\n:00000004FC\n" + eof, ""},
        {"type 2 with one byte", ":0100000210ED\n:010010005A95\n" + eof, ""},
        {"data beyond the program memory are counted, not kept",
         ":02000002158067\n:010010005A95\n:020000040000FA\n:0107FF00AB4E\n" + eof,
         "7FF=AB beyond 1 from 15810"},
        {"a record across the end of the program memory",
         ":020000040001F9\n:0257FF00ABCD30\n" + eof, "157FF=AB beyond 1 from 15800"},
        {"linear addresses wrap at 4 GiB", ":02000004FFFFFC\n:02FFFF00ABCD88\n" + eof,
         "0=CD beyond 1 from FFFFFFFF"},
        {"end of file only", eof, ""},
        {"empty file", "", ""},
        {"record type 0A", ":010010005A95\n:0000000AF6\n" + eof, ""},
        {"record type 06", ":010010005A95\n:00000006FA\n" + eof, ""},
        {"a line of 100000 characters", std::string(100000, '0') + "\n:010010005A95\n" + eof, ""},
        {"a comment of 100000 characters",
         ";" + std::string(100000, 'x') + "\n:010010005A95\n" + eof, "10=5A "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Bytes(Read(c.text)), c.bytes) << c.name;
}

// A source whose reads stop before the size it reported: the file is unusable.
TEST(HexFile, ShortReadIsUnusable)
{
    struct Truncated : fw::HexFileSource {
        fw::MemoryHexSource inner{":010010005A95\n:01100000AB44\n:00000001FF\n"};
        bool Size(uint32_t& size) override { return inner.Size(size) && (size += 5, true); }
        bool ReadByte(uint8_t& byte) override { return inner.ReadByte(byte); }
    } truncated;
    EXPECT_TRUE(fw::ReadHexFile(truncated, fw::kImageSize).Empty());
}

// Whatever a file holds, the reader keeps one value per address of the program memory: 4 MiB
// of data leave the program memory's bytes (the later record winning) and a count of the rest.
TEST(HexFile, FourMiBOfDataStayBounded)
{
    std::string text;
    text.reserve(12u << 20);
    char line[64];
    const uint32_t size = 4u << 20;
    for (uint32_t a = 0; a < size; a += 16) {
        if (a % 0x10000 == 0) {
            const unsigned upper = a >> 16;
            snprintf(line, sizeof line, ":02000004%04X%02X\n", upper,
                     (0x100 - ((6 + (upper >> 8) + (upper & 0xFF)) & 0xFF)) & 0xFF);
            text += line;
        }
        // Sixteen bytes of the value (a >> 4) & 0xFF.
        const unsigned v = (a >> 4) & 0xFF;
        unsigned sum = 16 + ((a >> 8) & 0xFF) + (a & 0xFF) + 16 * v;
        snprintf(line, sizeof line, ":10%04X00", a & 0xFFFF);
        text += line;
        for (int i = 0; i < 16; ++i) {
            snprintf(line, sizeof line, "%02X", v);
            text += line;
        }
        snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += line;
    }
    // A later record for the first row of the memory.
    text += ":020000040000FA\n:010000007788\n:00000001FF\n";
    const fw::HexData data = Read(text);
    ASSERT_FALSE(data.Empty());
    EXPECT_EQ(data.Capacity(), fw::kImageSize);
    EXPECT_EQ(data.HeldCount(), fw::kImageSize);
    EXPECT_EQ(data.BeyondCount(), size - fw::kImageSize);
    EXPECT_EQ(data.LowestBeyond(), fw::kImageSize);
    EXPECT_EQ(data.At(0), 0x77);
    EXPECT_EQ(data.At(0x12345), (0x12345 >> 4) & 0xFF);
    // Not for this device: the load is refused.
    fw::FirmwareImage image;
    fw::BuildBlankImage(image);
    EXPECT_FALSE(fw::LoadUpdateImage(image, data));
}

// Files made by independent tools from a random image of the whole program memory read back
// byte for byte, and the update image then holds those bytes everywhere but in the protected
// ranges. objcopy writes an extended segment address record at 64 KiB, srec_cat extended linear
// address records.
TEST(HexFile, ToolMadeImagesLoadIdentical)
{
    struct Tool {
        const char* name;
        const char* command; // %1: the binary image, %2: the HEX file
        const char* record;  // the address record it writes at 64 KiB
        uint32_t size;
    } tools[] = {
        {"objcopy", "objcopy -I binary -O ihex '%1' '%2'", ":020000021000EC", fw::kImageSize},
        {"srec_cat", "srec_cat '%1' -binary -o '%2' -intel", ":020000040001F9", fw::kImageSize},
    };
    std::mt19937 random(20240611);
    for (const Tool& tool : tools) {
        std::string image(tool.size, '\0');
        for (char& c : image)
            c = static_cast<char>(random() & 0xFF);
        const std::string dir = testing::TempDir();
        const std::string bin = dir + "/firmware_random_" + tool.name + ".bin";
        const std::string hex = dir + "/firmware_random_" + tool.name + ".hex";
        std::ofstream(bin, std::ios::binary) << image;
        std::string command = tool.command;
        command.replace(command.find("%1"), 2, bin);
        command.replace(command.find("%2"), 2, hex);
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::stringstream text;
        text << std::ifstream(hex, std::ios::binary).rdbuf();
        std::remove(bin.c_str());
        std::remove(hex.c_str());

        ASSERT_NE(text.str().find(tool.record), std::string::npos) << tool.name;

        const fw::HexData data = Read(text.str());
        const std::vector<ImageByte> bytes = data.Bytes();
        ASSERT_EQ(bytes.size(), image.size()) << tool.name;
        for (uint32_t i = 0; i < bytes.size(); ++i) {
            ASSERT_EQ(bytes[i].address, i) << tool.name;
            ASSERT_EQ(bytes[i].value, static_cast<uint8_t>(image[i]))
                << tool.name << ", address " << i;
        }

        fw::FirmwareImage update;
        fw::BuildBlankImage(update);
        ASSERT_TRUE(fw::LoadUpdateImage(update, data)) << tool.name;
        fw::FirmwareImage blank;
        fw::BuildBlankImage(blank);
        for (const auto& [address, row] : update) {
            const bool programmed = address < tool.size && !fw::IsProtectedAddress(address);
            EXPECT_EQ(row.modified, programmed) << tool.name << ", row " << address;
            for (uint32_t i = 0; i < fw::kRowSize; ++i) {
                const uint8_t expected = programmed
                                             ? static_cast<uint8_t>(image[address + i])
                                             : fw::GetRowByte(blank.at(address), address + i);
                ASSERT_EQ(row.data[i], expected) << tool.name << ", address " << address + i;
            }
        }
    }
}
