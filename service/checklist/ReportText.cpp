#include "service/checklist/ReportText.h"

#include "common/Dialect.h"
#include "common/Format.h"

#include <cstring>
#include <vector>

namespace checklist {

const wchar_t kReportLineTemplate[] =
    L"(Vr2tool: [VCtrlVer])(board version: [brdvMax] [brdvMin] [brdvV])(board serial: [brds])"
    L"(mac: [mac0]:[mac1]:[mac2]:[mac3]:[mac4]:[mac5] )(PCB: [pcbVer]/[pcbSNr]/[pcbVar])"
    L"(bootloader: [bootlVer])(image version: [imageVer])";

namespace {

const wchar_t kUnavailable[] = L"?";
const wchar_t kMacByteUnavailable[] = L"??";
const wchar_t* const kMacTags[6] = {L"[mac0]", L"[mac1]", L"[mac2]",
                                    L"[mac3]", L"[mac4]", L"[mac5]"};

const uint32_t kHwVersionBits = kReportBoardMajor | kReportBoardMinor | kReportBoardVariant;
const uint32_t kPcbBits = kReportPcbVersion | kReportPcbSerial;

// A configuration-block section, read once per request however many values it gives.
class Section {
public:
    Section(BoardSource& source, uint32_t id) : source_(source), id_(id), read_(false), ok_(false)
    {
        std::memset(bytes_, 0, sizeof bytes_);
    }
    const uint8_t* Bytes()
    {
        if (!read_) {
            read_ = true;
            ok_ = source_.ReadConfigSection(id_, bytes_, kSectionReadSize);
        }
        return ok_ ? bytes_ : NULL;
    }

private:
    BoardSource& source_;
    uint32_t id_;
    bool read_;
    bool ok_;
    uint8_t bytes_[kSectionReadSize];

    V2_NO_COPY(Section);
};

std::wstring U16Text(const uint8_t* bytes, int index)
{
    if (bytes == NULL)
        return kUnavailable;
    return WideDecimal(bytes[2 * index] | bytes[2 * index + 1] << 8);
}

std::wstring BoardSerialText(const uint8_t* bytes)
{
    if (bytes == NULL)
        return kUnavailable;
    return WideDecimal(static_cast<uint32_t>(bytes[3]) << 16 | bytes[4] << 8 | bytes[5]);
}

std::wstring MacByteText(const uint8_t* bytes, int index)
{
    if (bytes == NULL)
        return kMacByteUnavailable;
    wchar_t text[4];
    (void)FormatText(text, V2_COUNT_OF(text), L"%02x", static_cast<unsigned>(bytes[index]));
    return text;
}

std::wstring MacText(const uint8_t* bytes)
{
    std::wstring text;
    for (int i = 0; i < 6; ++i)
        text += (i > 0 ? L":" : L"") + MacByteText(bytes, i);
    return text;
}

std::wstring ImageText(BoardSource& source)
{
    ImageVersion version = ImageVersion();
    return source.ReadImageVersion(&version) ? ImageVersionText(version) : kUnavailable;
}

bool IsSingleValue(uint32_t mask)
{
    switch (mask) {
    case kReportBoardMajor:
    case kReportBoardMinor:
    case kReportBoardVariant:
    case kReportBoardSerial:
    case kReportMac:
    case kReportPcbVersion:
    case kReportPcbSerial:
    case kReportBootloader:
    case kReportImage:
    case kReportOwnVersion: return true;
    default: return false;
    }
}

std::wstring SingleValue(uint32_t mask, BoardSource& source)
{
    Section hw(source, kSectionHwVersion);
    Section network(source, kSectionNetwork);
    switch (mask) {
    case kReportOwnVersion: return source.OwnFileVersion();
    case kReportBoardMajor: return U16Text(hw.Bytes(), 0);
    case kReportBoardMinor: return U16Text(hw.Bytes(), 1);
    case kReportBoardVariant: return U16Text(hw.Bytes(), 2);
    case kReportBoardSerial: return BoardSerialText(network.Bytes());
    case kReportMac: return MacText(network.Bytes());
    // Alone, a PCB value shows even when another one is missing.
    case kReportPcbVersion: {
        const PcbData pcb = source.ReadPcbData();
        return pcb.hasVersion ? pcb.version : L"";
    }
    case kReportPcbSerial: {
        const PcbData pcb = source.ReadPcbData();
        return pcb.hasSerial ? pcb.serial : L"";
    }
    case kReportImage: return ImageText(source);
    default: return kUnavailable; // the bootloader's version has no source
    }
}

TagValue Tag(const wchar_t* tag, const std::wstring& value)
{
    const TagValue tagValue = {tag, value};
    return tagValue;
}

std::wstring FilledTemplate(uint32_t mask, BoardSource& source)
{
    std::vector<TagValue> tags;
    Section hw(source, kSectionHwVersion);
    Section network(source, kSectionNetwork);
    if (mask & kReportOwnVersion)
        tags.push_back(Tag(L"[VCtrlVer]", source.OwnFileVersion()));
    if (mask & kHwVersionBits) {
        tags.push_back(Tag(L"[brdvMax]", U16Text(hw.Bytes(), 0)));
        tags.push_back(Tag(L"[brdvMin]", U16Text(hw.Bytes(), 1)));
        tags.push_back(Tag(L"[brdvV]", U16Text(hw.Bytes(), 2)));
    }
    if (mask & kReportBoardSerial)
        tags.push_back(Tag(L"[brds]", BoardSerialText(network.Bytes())));
    if (mask & kReportMac) {
        for (int i = 0; i < 6; ++i)
            tags.push_back(Tag(kMacTags[i], MacByteText(network.Bytes(), i)));
    }
    if (mask & kPcbBits) {
        // Together, the three PCB values show only when all of them are there.
        const PcbData pcb = source.ReadPcbData();
        const bool all = pcb.hasVersion && pcb.hasSerial && pcb.hasVariant;
        tags.push_back(Tag(L"[pcbVer]", all ? pcb.version : kUnavailable));
        tags.push_back(Tag(L"[pcbSNr]", all ? pcb.serial : kUnavailable));
        tags.push_back(Tag(L"[pcbVar]", all ? pcb.variant : kUnavailable));
    }
    if (mask & kReportBootloader)
        tags.push_back(Tag(L"[bootlVer]", kUnavailable));
    if (mask & kReportImage)
        tags.push_back(Tag(L"[imageVer]", ImageText(source)));
    // Production types the PCB values: text that looks like a tag stays as typed.
    return FillTemplate(kReportLineTemplate, tags);
}

} // namespace

std::wstring ImageVersionText(const ImageVersion& version)
{
    const TagValue tags[] = {
        {L"[id]", WideDecimal(version.id)},
        {L"[maj]", WideDecimal(version.major)},
        {L"[min]", WideDecimal(version.minor)},
        {L"[year]", WideDecimal(version.date.year)},
        {L"[month]", WideDecimal(version.date.month)},
        {L"[day]", WideDecimal(version.date.day)},
        {L"[hour]", WideDecimal(version.date.hour)},
        {L"[minute]", WideDecimal(version.date.minute)},
        {L"[second]", WideDecimal(version.date.second)},
    };
    return FillTemplate(L"[id]-[maj]-[min] ([year]-[month]-[day], [hour]:[minute]:[second])",
                        std::vector<TagValue>(tags, tags + V2_COUNT_OF(tags)));
}

std::wstring ReportText(uint32_t mask, BoardSource& source)
{
    return IsSingleValue(mask) ? SingleValue(mask, source) : FilledTemplate(mask, source);
}

} // namespace checklist
