// Firmware files for the fuzz targets: the input as raw text, or rendered as records with sound
// checksums so that the fuzzer reaches the records' meaning and not only their syntax.
#pragma once

#include "fuzz/FuzzSupport.h"

#include <string>

namespace fuzz {

inline char HexDigitOf(unsigned v)
{
    return "0123456789ABCDEF"[v & 0xF];
}

inline void AppendHexByte(std::string& out, unsigned b)
{
    out += HexDigitOf(b >> 4);
    out += HexDigitOf(b);
}

// One record line with its checksum and CR LF.
inline std::string HexRecordLine(uint8_t type, uint16_t offset, const std::string& data)
{
    std::string line = ":";
    unsigned sum = static_cast<unsigned>(data.size()) + (offset >> 8) + (offset & 0xFF) + type;
    AppendHexByte(line, static_cast<unsigned>(data.size()));
    AppendHexByte(line, offset >> 8);
    AppendHexByte(line, offset & 0xFF);
    AppendHexByte(line, type);
    for (unsigned char c : data) {
        AppendHexByte(line, c);
        sum += c;
    }
    AppendHexByte(line, (0x100 - (sum & 0xFF)) & 0xFF);
    return line + "\r\n";
}

// Records from the input: each a control byte (type in the low 3 bits; bit 3 leaves out the
// line end, bit 4 spoils the checksum), a data length, an offset and the data. Types 6 and 7
// make an end-of-file record and a comment line.
inline std::string RenderHexRecords(InputReader& in)
{
    std::string text;
    while (!in.Empty()) {
        const uint8_t control = in.Byte();
        const size_t length = in.Byte() % 40;
        const uint16_t offset = in.Word();
        const std::string data = in.Bytes(length);
        uint8_t type = control & 7;
        std::string line;
        if (type == 7)
            line = "; a comment line of the file\r\n";
        else
            line = HexRecordLine(type == 6 ? 1 : type, offset, type == 6 ? "" : data);
        if (control & 0x10)
            line[line.size() - 3] = line[line.size() - 3] == '0' ? '1' : '0';
        if (control & 0x08)
            line.resize(line.size() - 2);
        text += line;
    }
    return text;
}

// The first byte chooses: even for raw text, odd for rendered records.
inline std::string HexTextFromInput(const uint8_t* data, size_t size)
{
    InputReader in(data, size);
    if (size == 0)
        return {};
    if ((in.Byte() & 1) == 0)
        return in.Rest();
    return RenderHexRecords(in);
}

} // namespace fuzz
