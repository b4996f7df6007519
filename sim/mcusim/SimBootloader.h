// The microcontroller's bootloader: its program memory and the binary requests the service
// sends during a firmware update (erase page, write row, read row, finish, restart).
#pragma once

#include "SimText.h"

#include <cstdint>
#include <map>
#include <string>

namespace mcusim {

// 344 rows of 256 image bytes, four per 24-bit program word (low, middle, high, pad). The pad
// byte is not memory: it reads 0 whatever was written to it.
class ProgramMemory {
public:
    ProgramMemory(); // erased

    void EraseAll();
    // Erases the page that starts at the image byte address. The rows the bootloader keeps for
    // itself and the device (the first three pages, the first row of page 37, the last two
    // pages) keep their content. False for an address that is no page.
    [[nodiscard]] bool ErasePage(uint32_t address);
    // Programs one row as flash does: bits only go from 1 to 0, so a row written without an
    // erase holds the AND of both. Refused for a row the bootloader keeps or no row at all.
    [[nodiscard]] bool WriteRow(uint32_t address, const uint8_t* data);
    // What a power cut leaves of an erase or a write in flight: the first half of the page's
    // (or row's) bytes done, the rest as before. Same refusals as the whole operation.
    [[nodiscard]] bool ErasePageHalf(uint32_t address);
    [[nodiscard]] bool WriteRowHalf(uint32_t address, const uint8_t* data);
    [[nodiscard]] bool Read(uint32_t address, size_t length, Bytes& out) const;
    // Places bytes as they are, protected rows included (what the device came with).
    void Place(uint32_t address, uint8_t value);

    const Bytes& Image() const { return bytes_; }
    // The firmware's version text: the characters kept in the program words of the row at
    // image byte address 0x14700, up to the first that is not printable ASCII.
    std::string Version() const;

private:
    // The first length bytes of the page (or row) erased (or programmed).
    [[nodiscard]] bool ErasePrefix(uint32_t address, uint32_t length);
    [[nodiscard]] bool WritePrefix(uint32_t address, const uint8_t* data, uint32_t length);

    Bytes bytes_;
};

// Faults of the bootloader's answers, for tests. Requests are counted per type from the
// moment the bootloader was entered, the first being 1; 0 means no fault.
struct BootFaults {
    bool ignoreGoto = false;  // the running firmware does not acknowledge "GotoBootloader"
    uint8_t holdType = 0;     // the reply to the holdNth request of this type never comes...
    int holdNth = 0;          // ...unless "release" sends it late
    int flipRead = 0;         // this read reply carries one changed data byte
    int wrongAddressRead = 0; // this read reply names the row after the one requested
    // The microcontroller loses power during the cutNth request of this type (kCutAnyRequest:
    // of any type, counted together): the request is half done, no reply comes, and the
    // microcontroller starts again from its firmware. Once.
    uint8_t cutType = 0;
    int cutNth = 0;
    // The reply to the badEndNth request of this type goes out with its end byte damaged
    // (kTypeText: the acknowledgement of the next "GotoBootloader"); a resend repeats it whole.
    uint8_t badEndType = 0;
    int badEndNth = 0;
    // The wire is cut for wireCutMs milliseconds once the wireCutNth request of this type has
    // arrived (kTypeText: the text "GotoBootloader"); the request is carried out, its reply is
    // lost.
    uint8_t wireCutType = 0;
    int wireCutNth = 0;
    int wireCutMs = 0;
    int wireCutSeen = 0;
};

// cutType for a power cut counted over all bootloader requests.
constexpr uint8_t kCutAnyRequest = 0xFF;

// What one request leads to.
struct BootAnswer {
    Bytes reply;           // empty: nothing is sent
    std::string note;      // for the frame log, empty when nothing is remarkable
    bool restart = false;  // the bootloader hands over to the firmware in memory
    bool powerCut = false; // the microcontroller lost power during the request
    bool badEnd = false;   // the reply goes out with its end byte damaged
};

class Bootloader {
public:
    ProgramMemory memory;
    BootFaults faults;
    bool active = false; // the bootloader runs instead of the firmware

    void Enter();
    // A request of type 1, 2, 3 or 8 while the bootloader runs.
    BootAnswer OnRequest(const Bytes& payload);
    // The reply held back by the fault, once; empty when there is none.
    Bytes TakeHeld();

private:
    BootAnswer Erase(const Bytes& payload, int nth);
    BootAnswer Write(const Bytes& payload, int nth);
    BootAnswer Read(const Bytes& payload, int nth);
    BootAnswer CutPower(const Bytes& payload);

    std::map<uint8_t, int> counts_;
    int total_ = 0; // requests of any type
    Bytes held_;
};

// True for the image byte addresses of the words the bootloader never erases or writes.
bool IsKeptAddress(uint32_t address);

// The request's microcontroller address (bytes 2 to 4) as an image byte address.
uint32_t RequestImageAddress(const Bytes& payload);

// Intel HEX text of the whole memory: 16 bytes a record, extended linear address records,
// end-of-file record; CR LF line ends.
std::string MemoryHexText(const Bytes& image);

} // namespace mcusim
