// The firmware update of the power and input microcontroller: the update image from the file,
// "GotoBootloader", then the bootloader requests strictly one at a time (erase every page that
// receives data, write every row that holds data, read every such row back, compare, finish).
// No platform header: the link, the time-out, the update dialog and the device log are reached
// through UpdaterPort.
#pragma once

#include "common/Dialect.h"

#include "service/firmware/FirmwareImage.h"
#include "service/firmware/HexFile.h"

#include <cstddef>
#include "common/Types.h"
#include <deque>
#include <string>
#include <vector>

namespace fw {

// wParam of WM_FIRMWARE_STATUS.
enum FirmwareStatus {
    FW_DONE = 0,
    FW_TIMEOUT = 1, // lParam: the state in which the time-out struck
    FW_ERROR = 2,   // lParam: one of the error codes below
    FW_STEP = 3,    // one per bootloader reply
    FW_BUSY = 4     // a start was refused because this update is still running
};

// lParam of FW_ERROR.
enum FirmwareError {
    FW_ERR_ADDRESS = -101,       // a read reply for another row than the one requested
    FW_ERR_NO_DEVICE_ROW = -102, // the device image has no row to compare with
    FW_ERR_VERIFY = -103,        // a row read back differs from the update image
    FW_ERR_NO_UPDATE_ROW = -104  // the row to write is missing from the update image
};

namespace UpdaterState {
enum Value {
    Idle = 0, // also after success
    EnteringBootloader = 1,
    Erasing = 2,
    Writing = 3,
    Verifying = 4,
    Finishing = 5
};
} // namespace UpdaterState

// What a start came to.
namespace UpdateStart {
enum Value {
    Started = 0,
    Unusable = 1, // the file cannot be used, or programs no row: nothing sent
    Busy = 2      // an update is running until its result: refused, nothing changed
};
} // namespace UpdateStart

// Where the updater reaches the rest of the service.
class UpdaterPort {
public:
    virtual ~UpdaterPort() {}
    // Onto the link's outgoing queue, without a requester window.
    virtual void QueuePayload(uint8_t type, const uint8_t* data, size_t length) = 0;
    // Starts the reply time-out and returns its id; 0 when no timer could be started.
    virtual uintptr_t StartTimer(uint32_t milliseconds) = 0;
    virtual void StopTimer(uintptr_t timer) = 0;
    // WM_FIRMWARE_STATUS to the firmware update dialog.
    virtual void PostStatus(uint32_t status, int32_t detail) = 0;
    // A device-log entry of the kind written only while device logging is switched on.
    virtual void Trace(const std::string& category, const std::string& text) = 0;
    // A device-log entry that is always written.
    virtual void Log(const std::string& category, const std::string& text) = 0;
    // A bootloader request of the service's own left unanswered at the head of the link's
    // queue leaves it, and what waited behind it goes out; nothing when the head is no such
    // request.
    virtual void DropRequest() = 0;
    // The whole text in one write to the file at that device path.
    virtual void WriteDump(const char* path, const std::string& text) = 0;
};

class UpdaterCore {
public:
    // verbose: device-log traces and the two dump files; fixed for the updater's life.
    UpdaterCore(UpdaterPort& port, bool verbose);
    ~UpdaterCore();

    // Busy while an update runs (until its result is posted): then nothing changes but the
    // FW_BUSY post. Otherwise whatever exchange came before is over, and the file is read:
    // Unusable when it cannot be used or programs no row, with nothing sent.
    V2_NODISCARD UpdateStart::Value StartFirmwareUpdate(HexFileSource& file);
    // The user acknowledged the result: the exchange is over, and its late replies are
    // dropped from now on.
    void EndUpdate();
    // The running firmware acknowledged "GotoBootloader" with data.
    void OnBootloaderEntered();
    // A bootloader reply of type 1, 2, 3 or 8; address and data only for type 1.
    void OnBootloaderReply(uint32_t address, const uint8_t* data, size_t length);
    // The time-out timer fired. A timer message that arrives after its timer was stopped is
    // not a time-out.
    void OnUpdateTimeout(uintptr_t firedTimer);

    // From a start until its result: success, an error or a time-out.
    V2_NODISCARD bool Running() const { return running_; }
    // Pages + rows written + rows read + the closing request, as returned by the last start.
    V2_NODISCARD uint32_t StepCount() const { return stepCount_; }

    // Geometry of the program memory.
    const uint32_t wordSize;
    const uint32_t rowSize;
    const uint32_t pageSize;
    const uint32_t rowCount;
    FirmwareImage deviceImage;      // rows read back from the microcontroller
    FirmwareImage updateImage;      // rows to be programmed
    std::deque<uint32_t> writeList; // row addresses still to be written, ascending
    std::deque<uint32_t> readList;  // row addresses still to be read back, ascending
    std::deque<uint32_t> eraseList; // page addresses still to be erased, ascending
    UpdaterState::Value state;
    const bool verbose;
    uintptr_t timer;        // the running time-out, 0 when none
    const uint32_t timeout; // milliseconds allowed for each reply

private:
    void ErasePageFromDevice(uint32_t pageAddress);
    void WriteRowToDevice(uint32_t rowAddress);
    void ReadRowFromDevice(uint32_t rowAddress);
    void FinishUpdateOnDevice();

    void WriteFirstRow();
    void ReadFirstRow();
    void OnRowRead(uint32_t address, const uint8_t* data, size_t length);
    void CompareImages();

    void EnterBootloader();
    void EndExchange();
    // The ended exchange's last request is answered or given up: the new update's
    // "GotoBootloader", if one waits, goes out.
    void EndDrain();
    void DropReply(uint32_t address, size_t length);

    void StartTimer();
    void StopTimer();
    void Post(uint32_t status, int32_t detail);
    void Trace(const char* category, const std::string& text);
    // The diagnostic text dump of an image, written in one piece.
    void DumpImage(const FirmwareImage& image, const char* path);
    // Request data: the first byte, then the microcontroller address (half the image byte
    // address), least significant byte first.
    static std::vector<uint8_t> AddressedRequest(uint8_t first, uint32_t imageAddress);

    UpdaterPort& port_;
    uint32_t stepCount_;
    bool running_; // a start succeeded and its result has not been posted yet
    // A request of an exchange that is over is still within its time-out: its reply, or the
    // time-out, ends it without a word.
    bool draining_;
    bool gotoPending_; // "GotoBootloader" of this update waits for that end

    V2_NO_COPY(UpdaterCore);
};

} // namespace fw
