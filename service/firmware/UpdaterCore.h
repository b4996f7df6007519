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
    FW_STEP = 3     // one per bootloader reply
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
    // The whole text in one write to the file at that device path.
    virtual void WriteDump(const char* path, const std::string& text) = 0;
};

class UpdaterCore {
public:
    // verbose: device-log traces and the two dump files; fixed for the updater's life.
    UpdaterCore(UpdaterPort& port, bool verbose);
    ~UpdaterCore();

    // False when the file is unusable, programs no row at all, or a reply of an earlier start
    // is still awaited; nothing is sent then.
    V2_NODISCARD bool StartFirmwareUpdate(HexFileSource& file);
    // The running firmware acknowledged "GotoBootloader" with data.
    void OnBootloaderEntered();
    // A bootloader reply of type 1, 2, 3 or 8; address and data only for type 1.
    void OnBootloaderReply(uint32_t address, const uint8_t* data, size_t length);
    // The time-out timer fired. A timer message that arrives after its timer was stopped is
    // not a time-out.
    void OnUpdateTimeout(uintptr_t firedTimer);

    // From the start until success, an error or a time-out.
    V2_NODISCARD bool AwaitingReply() const { return timer != 0; }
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

    void StartTimer();
    void StopTimer();
    void Post(uint32_t status, int32_t detail) { port_.PostStatus(status, detail); }
    void Trace(const char* category, const std::string& text);
    // The diagnostic text dump of an image, written in one piece.
    void DumpImage(const FirmwareImage& image, const char* path);
    // Request data: the first byte, then the microcontroller address (half the image byte
    // address), least significant byte first.
    static std::vector<uint8_t> AddressedRequest(uint8_t first, uint32_t imageAddress);

    UpdaterPort& port_;
    uint32_t stepCount_;

    V2_NO_COPY(UpdaterCore);
};

} // namespace fw
