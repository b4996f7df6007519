#include "SimBootloader.h"

#include "SimFrame.h"

#include <cstdio>
#include <string>

namespace mcusim {

namespace {

// The microcontroller's own terms: program words, 64 to a row, 512 to a page, 0xAC00 of them.
// An image byte address is twice the word address.
constexpr uint32_t kWordsPerRow = 64;
constexpr uint32_t kWordsPerPage = 512;
constexpr uint32_t kWordCount = 0xAC00;
constexpr uint32_t kRowBytes = 2 * kWordsPerRow * 2;   // 256 image bytes
constexpr uint32_t kPageBytes = 2 * kWordsPerPage * 2; // 2048 image bytes
constexpr uint32_t kImageBytes = 2 * kWordCount;       // 88,064 image bytes

// Word ranges the bootloader never erases or writes: itself, the row of device data at the
// start of page 37, and the configuration words in the last two pages.
struct KeptRange {
    uint32_t firstWord;
    uint32_t endWord;
};
const KeptRange kKept[] = {
    {0x0000, 0x0C00},
    {0x9400, 0x9480},
    {0xA400, 0xAC00},
};

// The version text lives in the last row the bootloader may program.
constexpr uint32_t kVersionRow = 0xA380 * 2;
constexpr size_t kVersionMax = 32;

bool IsKept(uint32_t imageAddress)
{
    const uint32_t word = imageAddress / 2;
    for (const KeptRange& range : kKept) {
        if (word >= range.firstWord && word < range.endWord)
            return true;
    }
    return false;
}

bool IsPad(uint32_t imageAddress)
{
    return imageAddress % 4 == 3;
}

uint8_t Erased(uint32_t imageAddress)
{
    return IsPad(imageAddress) ? 0x00 : 0xFF;
}

std::string Hex32(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

// A reply repeats the request's count and address bytes.
Bytes Echo(const Bytes& request)
{
    return Bytes(request.begin(), request.begin() + 5);
}

} // namespace

bool IsKeptAddress(uint32_t address)
{
    return IsKept(address);
}

uint32_t RequestImageAddress(const Bytes& payload)
{
    return 2 * (payload[2] | payload[3] << 8 | static_cast<uint32_t>(payload[4]) << 16);
}

ProgramMemory::ProgramMemory() : bytes_(kImageBytes)
{
    EraseAll();
}

void ProgramMemory::EraseAll()
{
    for (uint32_t a = 0; a < bytes_.size(); ++a)
        bytes_[a] = Erased(a);
}

bool ProgramMemory::ErasePage(uint32_t address)
{
    return ErasePrefix(address, kPageBytes);
}

bool ProgramMemory::WriteRow(uint32_t address, const uint8_t* data)
{
    return WritePrefix(address, data, kRowBytes);
}

bool ProgramMemory::ErasePageHalf(uint32_t address)
{
    return ErasePrefix(address, kPageBytes / 2);
}

bool ProgramMemory::WriteRowHalf(uint32_t address, const uint8_t* data)
{
    return WritePrefix(address, data, kRowBytes / 2);
}

bool ProgramMemory::ErasePrefix(uint32_t address, uint32_t length)
{
    if (address % kPageBytes != 0 || address >= kImageBytes)
        return false;
    for (uint32_t a = address; a < address + length; ++a) {
        if (!IsKept(a))
            bytes_[a] = Erased(a);
    }
    return true;
}

bool ProgramMemory::WritePrefix(uint32_t address, const uint8_t* data, uint32_t length)
{
    if (address % kRowBytes != 0 || address >= kImageBytes || IsKept(address))
        return false;
    for (uint32_t i = 0; i < length; ++i) {
        if (!IsPad(address + i))
            bytes_[address + i] &= data[i];
    }
    return true;
}

bool ProgramMemory::Read(uint32_t address, size_t length, Bytes& out) const
{
    if (address >= kImageBytes || length > kImageBytes - address)
        return false;
    out.assign(bytes_.begin() + address, bytes_.begin() + address + length);
    return true;
}

void ProgramMemory::Place(uint32_t address, uint8_t value)
{
    if (address < kImageBytes)
        bytes_[address] = IsPad(address) ? 0x00 : value;
}

std::string ProgramMemory::Version() const
{
    std::string text;
    for (uint32_t a = kVersionRow; a < kVersionRow + kRowBytes && text.size() < kVersionMax; ++a) {
        if (IsPad(a))
            continue;
        const uint8_t c = bytes_[a];
        if (c < 0x20 || c > 0x7E)
            break;
        text += static_cast<char>(c);
    }
    return text;
}

void Bootloader::Enter()
{
    active = true;
    counts_.clear();
    total_ = 0;
    held_.clear();
}

Bytes Bootloader::TakeHeld()
{
    Bytes reply;
    reply.swap(held_);
    return reply;
}

BootAnswer Bootloader::OnRequest(const Bytes& payload)
{
    const uint8_t type = payload[0];
    // A read request for no words is the restart: the firmware in memory takes over.
    if (type == wire::kBootRead && payload.size() >= 2 && payload[1] == 0) {
        active = false;
        return {{}, std::string(), true};
    }
    const int nth = ++counts_[type];
    ++total_;
    if (faults.cutType != 0 && (faults.cutType == kCutAnyRequest ? total_
                                : faults.cutType == type         ? nth
                                                                 : 0) == faults.cutNth)
        return CutPower(payload);
    BootAnswer answer;
    switch (type) {
    case wire::kBootErase: answer = Erase(payload, nth); break;
    case wire::kBootWrite: answer = Write(payload, nth); break;
    case wire::kBootRead: answer = Read(payload, nth); break;
    case wire::kBootFinish: answer = {{wire::kBootFinish}, "update finished"}; break;
    default: return {};
    }
    if (!answer.reply.empty() && type == faults.badEndType && nth == faults.badEndNth) {
        answer.badEnd = true;
        answer.note = "reply with a damaged end byte";
    }
    if (!answer.reply.empty() && type == faults.holdType && nth == faults.holdNth) {
        held_ = std::move(answer.reply);
        answer.reply.clear();
        answer.note = "reply held back";
    }
    return answer;
}

BootAnswer Bootloader::CutPower(const Bytes& payload)
{
    faults.cutType = 0;
    faults.cutNth = 0;
    active = false;
    held_.clear();
    BootAnswer answer{{}, "power cut", false, true};
    // The operation in flight stops halfway, as flash does when its supply goes: half of the
    // page erased, half of the row programmed; a read or the closing request changes nothing.
    const uint32_t address = payload.size() >= 5 ? RequestImageAddress(payload) : 0;
    const uint8_t type = payload[0];
    if (type == wire::kBootErase && payload.size() == 5 && payload[1] != 0 &&
        memory.ErasePageHalf(address))
        answer.note = "power cut: page " + Hex32(address) + " half erased";
    else if (type == wire::kBootWrite && payload.size() == 5 + payload[1] * kRowBytes &&
             payload[1] != 0 && memory.WriteRowHalf(address, payload.data() + 5))
        answer.note = "power cut: row " + Hex32(address) + " half written";
    else
        answer.note = "power cut during a request of type " + std::to_string(type);
    return answer;
}

BootAnswer Bootloader::Erase(const Bytes& payload, int)
{
    if (payload.size() != 5 || payload[1] == 0)
        return {{}, "bad erase request"};
    const uint32_t first = RequestImageAddress(payload);
    std::string note;
    for (uint32_t page = 0; page < payload[1]; ++page) {
        const uint32_t address = first + page * kPageBytes;
        if (!memory.ErasePage(address))
            return {{}, "erase of no page at " + Hex32(address)};
        if (IsKept(address))
            note = "erase kept protected words at " + Hex32(address);
    }
    return {Echo(payload), note};
}

BootAnswer Bootloader::Write(const Bytes& payload, int)
{
    if (payload.size() < 5 || payload[1] == 0 || payload.size() != 5 + payload[1] * kRowBytes)
        return {{}, "bad write request"};
    const uint32_t first = RequestImageAddress(payload);
    std::string note;
    for (uint32_t row = 0; row < payload[1]; ++row) {
        const uint32_t address = first + row * kRowBytes;
        if (address >= kImageBytes || address % kRowBytes != 0)
            return {{}, "write of no row at " + Hex32(address)};
        if (!memory.WriteRow(address, payload.data() + 5 + row * kRowBytes))
            note = "write refused for protected row " + Hex32(address);
    }
    return {Echo(payload), note};
}

BootAnswer Bootloader::Read(const Bytes& payload, int nth)
{
    if (payload.size() != 5)
        return {{}, "bad read request"};
    uint32_t address = RequestImageAddress(payload);
    Bytes data;
    // The reply has to fit one payload: 5 bytes of header and 4 image bytes a word.
    if (5 + 4 * size_t{payload[1]} > wire::kLongestPayload ||
        !memory.Read(address, 4 * payload[1], data))
        return {{}, "read of no row at " + Hex32(address)};
    std::string note;
    if (nth == faults.flipRead) {
        data[0] ^= 0x01;
        note = "read reply with a changed byte at " + Hex32(address);
    }
    if (nth == faults.wrongAddressRead) {
        address += kRowBytes;
        note = "read reply names " + Hex32(address);
    }
    const uint32_t word = address / 2;
    Bytes reply{wire::kBootRead, payload[1], static_cast<uint8_t>(word),
                static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16)};
    reply.insert(reply.end(), data.begin(), data.end());
    return {reply, note};
}

std::string MemoryHexText(const Bytes& image)
{
    std::string text;
    char field[8];
    auto record = [&](uint32_t count, uint32_t address, uint32_t type, const uint8_t* data) {
        uint32_t sum = count + (address >> 8 & 0xFF) + (address & 0xFF) + type;
        snprintf(field, sizeof field, ":%02X", count);
        text += field;
        snprintf(field, sizeof field, "%04X", address & 0xFFFF);
        text += field;
        snprintf(field, sizeof field, "%02X", type);
        text += field;
        for (uint32_t i = 0; i < count; ++i) {
            snprintf(field, sizeof field, "%02X", data[i]);
            text += field;
            sum += data[i];
        }
        snprintf(field, sizeof field, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += field;
    };
    for (uint32_t a = 0; a < image.size(); a += 16) {
        if (a % 0x10000 == 0 && a != 0) {
            const uint8_t upper[] = {static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16)};
            record(2, 0, 4, upper);
        }
        const uint32_t count = image.size() - a < 16 ? static_cast<uint32_t>(image.size() - a) : 16;
        record(count, a, 0, image.data() + a);
    }
    record(0, 0, 1, nullptr);
    return text;
}

} // namespace mcusim
