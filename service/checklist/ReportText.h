// What hardware and software the device carries, as text: the service's own file version, the
// computer module's board version, serial number and network address from its configuration
// block, the operating-system image version with its date, and the carrier board (PCB) data
// production entered. The values are reached through BoardSource, which reads only what a
// request needs.
#pragma once

#include "common/Dialect.h"

#include "service/checklist/ChecklistRules.h"

#include "common/Types.h"
#include <string>

namespace checklist {

// Mask bits of ReportText. A mask that is exactly one of them asks for that value alone.
const uint32_t kReportBoardMajor = 0x1;
const uint32_t kReportBoardMinor = 0x2;
const uint32_t kReportBoardVariant = 0x4;
const uint32_t kReportBoardSerial = 0x8;
const uint32_t kReportMac = 0x10;
const uint32_t kReportPcbVersion = 0x800;
const uint32_t kReportPcbSerial = 0x1000;
const uint32_t kReportBootloader = 0x4000;
const uint32_t kReportImage = 0x8000;
const uint32_t kReportOwnVersion = 0x10000;
const uint32_t kReportAll = 0xFFFFFFFF; // the checklist's report line

// Configuration-block sections of the module, each read with 8 bytes.
const uint32_t kSectionNetwork = 0;   // bytes 0-5 the MAC address, 3-5 the board serial
const uint32_t kSectionHwVersion = 8; // u16 little-endian major, minor, variant
const uint32_t kSectionReadSize = 8;

// Plain records, filled whole: ImageVersion v = ImageVersion(); and PcbData p = PcbData();
// start with every number 0 and every flag false.
struct ImageVersion {
    uint32_t id;
    uint32_t major;
    uint32_t minor;
    CalendarTime date; // when the image was built: its oldest system files were made then
};

// The carrier board values of the registry; each one only when it could be read.
struct PcbData {
    bool hasVersion;
    bool hasSerial;
    bool hasVariant;
    std::wstring version; // PCB_Version
    std::wstring serial;  // PCB_SerieNr
    std::wstring variant; // PCB_Variant
};

class BoardSource {
public:
    virtual ~BoardSource() {}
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
V2_NODISCARD std::wstring ReportText(uint32_t mask, BoardSource& source);

// "[id]-[maj]-[min] ([year]-[month]-[day], [hour]:[minute]:[second])", all without leading
// zeros.
V2_NODISCARD std::wstring ImageVersionText(const ImageVersion& version);

} // namespace checklist
