// What hardware and software the device carries, as text: the service's own file version, the
// computer module's board version, serial number and network address from its configuration
// block, the operating-system image version with its date, and the carrier board (PCB) data
// production entered. The values are reached through BoardSource, which reads only what a
// request needs.
#pragma once

#include "service/checklist/ChecklistRules.h"

#include <cstdint>
#include <string>

namespace checklist {

// Mask bits of ReportText. A mask that is exactly one of them asks for that value alone.
enum : uint32_t {
    kReportBoardMajor = 0x1,
    kReportBoardMinor = 0x2,
    kReportBoardVariant = 0x4,
    kReportBoardSerial = 0x8,
    kReportMac = 0x10,
    kReportPcbVersion = 0x800,
    kReportPcbSerial = 0x1000,
    kReportBootloader = 0x4000,
    kReportImage = 0x8000,
    kReportOwnVersion = 0x10000,
    kReportAll = 0xFFFFFFFF, // the checklist's report line
};

// Configuration-block sections of the module, each read with 8 bytes.
constexpr uint32_t kSectionNetwork = 0;   // bytes 0-5 the MAC address, 3-5 the board serial
constexpr uint32_t kSectionHwVersion = 8; // u16 little-endian major, minor, variant
constexpr uint32_t kSectionReadSize = 8;

struct ImageVersion {
    uint32_t id = 0;
    uint32_t major = 0;
    uint32_t minor = 0;
    CalendarTime date; // when the image was built: its oldest system files were made then
};

// The carrier board values of the registry; each one only when it could be read.
struct PcbData {
    bool hasVersion = false;
    bool hasSerial = false;
    bool hasVariant = false;
    std::wstring version; // PCB_Version
    std::wstring serial;  // PCB_SerieNr
    std::wstring variant; // PCB_Variant
};

class BoardSource {
public:
    virtual ~BoardSource() = default;
    virtual std::wstring OwnFileVersion() = 0; // empty without a version resource
    // False when the module's HAL does not give the section.
    virtual bool ReadConfigSection(uint32_t section, uint8_t* buffer, uint32_t size) = 0;
    // False when the image version or its date cannot be had.
    virtual bool ReadImageVersion(ImageVersion* version) = 0;
    virtual PcbData ReadPcbData() = 0;
};

extern const wchar_t kReportLineTemplate[];

// The selected values, alone or filled into the report-line template; unavailable values show
// as "?" ("??" for each MAC byte).
[[nodiscard]] std::wstring ReportText(uint32_t mask, BoardSource& source);

// "[id]-[maj]-[min] ([year]-[month]-[day], [hour]:[minute]:[second])", all without leading
// zeros.
[[nodiscard]] std::wstring ImageVersionText(const ImageVersion& version);

} // namespace checklist
