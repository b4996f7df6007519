#include "service/firmware/UpdaterCore.h"

#include "common/Format.h"
#include "service/mcu/McuFrame.h"

#include <set>

namespace fw {

namespace {

const char kGotoBootloader[] = "GotoBootloader";
const char kDumpDevice[] = "\\FlashDisk\\dumpDevice.hex";
const char kDumpUpdate[] = "\\FlashDisk\\dumpUpdate.hex";

// A read request asks for one row: 64 program words.
const uint8_t kWordsPerRow = kRowSize / kWordSize;
// Erase and write requests cover one page or one row each.
const uint8_t kOneUnit = 0x01;

std::string Decimal(const char* format, uint32_t value)
{
    char text[96];
    (void)FormatText(text, sizeof text, format, static_cast<unsigned>(value));
    return text;
}

} // namespace

UpdaterCore::UpdaterCore(UpdaterPort& port, bool verbose_)
    : wordSize(kWordSize), rowSize(kRowSize), pageSize(kPageSize), rowCount(kRowCount),
      state(UpdaterState::Idle), verbose(verbose_), timer(0), timeout(5000), port_(port),
      stepCount_(0), running_(false), draining_(false), gotoPending_(false)
{
}

UpdaterCore::~UpdaterCore()
{
    StopTimer();
    deviceImage.clear();
    updateImage.clear();
}

UpdateStart::Value UpdaterCore::StartFirmwareUpdate(HexFileSource& file)
{
    // One update at a time: a second "GotoBootloader" in the middle of the exchange would throw
    // both off. Once the result is out (a time-out too) a new start is the user's retry.
    if (running_) {
        Post(FW_BUSY, 0);
        return UpdateStart::Busy;
    }
    EndExchange();
    BuildBlankImage(deviceImage);
    BuildBlankImage(updateImage);
    stepCount_ = 0;

    const HexData data = ReadHexFile(file, kImageSize);
    if (data.Empty() || !LoadUpdateImage(updateImage, data))
        return UpdateStart::Unusable;

    std::set<uint32_t> pages;
    for (FirmwareImage::const_iterator it = updateImage.begin(); it != updateImage.end(); ++it) {
        if (!it->second.modified)
            continue;
        const uint32_t address = it->first;
        writeList.push_back(address);
        readList.push_back(address);
        pages.insert(address / pageSize * pageSize);
    }
    // A file whose data all lie in the protected ranges has nothing to program: the bootloader
    // would be entered with no page to erase.
    if (pages.empty())
        return UpdateStart::Unusable;
    eraseList.assign(pages.begin(), pages.end());
    stepCount_ = static_cast<uint32_t>(eraseList.size() + readList.size() + writeList.size() + 1);

    state = UpdaterState::EnteringBootloader;
    running_ = true;
    // A request of the earlier exchange is still on its way: its reply comes first, and would
    // otherwise be taken for the answer to "GotoBootloader".
    if (draining_)
        gotoPending_ = true;
    else
        EnterBootloader();
    return UpdateStart::Started;
}

void UpdaterCore::EndUpdate()
{
    running_ = false;
    EndExchange();
}

void UpdaterCore::EnterBootloader()
{
    StartTimer();
    port_.QueuePayload(mcu::kTypeText, reinterpret_cast<const uint8_t*>(kGotoBootloader),
                       sizeof kGotoBootloader - 1);
}

void UpdaterCore::EndExchange()
{
    // The exchange is over: nothing more of it is sent, and its replies are dropped. A request
    // still within its time-out may yet be answered, and that reply must not be taken for the
    // answer to what comes next: its reply or its time-out ends it. A request past its
    // time-out leaves the link now, so that nothing waits behind it.
    gotoPending_ = false;
    draining_ = timer != 0;
    if (!draining_)
        port_.DropRequest();
    state = UpdaterState::Idle;
    writeList.clear();
    readList.clear();
    eraseList.clear();
}

void UpdaterCore::EndDrain()
{
    draining_ = false;
    if (gotoPending_) {
        gotoPending_ = false;
        EnterBootloader();
    }
}

void UpdaterCore::DropReply(uint32_t address, size_t length)
{
    // The reply of an exchange that is over, or one that no request asked for: nothing of it
    // reaches the update, not even a step of the progress.
    const std::string text =
        length == 0 ? std::string("Reply dropped, no request waits for it")
                    : Decimal("Reply for address %u dropped, no request waits for it", address);
    port_.Log("Bootloader", text);
}

void UpdaterCore::OnBootloaderEntered()
{
    // Without a page waiting no update asked for the bootloader (the acknowledgement of a
    // "GotoBootloader" typed by hand, or one after the pages were done).
    if (eraseList.empty() || gotoPending_)
        return;
    StopTimer();
    state = UpdaterState::Erasing;
    ErasePageFromDevice(eraseList.front());
}

void UpdaterCore::OnBootloaderReply(uint32_t address, const uint8_t* data, size_t length)
{
    if (draining_) {
        // The answer to the last request of an exchange that is over; the new update's first
        // request, if one waits, goes out now.
        StopTimer();
        DropReply(address, length);
        EndDrain();
        return;
    }
    // A reply while no bootloader request is out (the bootloader not entered yet, no update
    // running) answers nothing: the time-out keeps running, so that a stray reply cannot leave
    // the update waiting for ever.
    if (state == UpdaterState::Idle || state == UpdaterState::EnteringBootloader) {
        DropReply(address, length);
        return;
    }
    // One step per reply, before anything can go wrong with it.
    Post(FW_STEP, 0);
    StopTimer();
    switch (state) {
    case UpdaterState::Erasing:
        if (!eraseList.empty())
            eraseList.pop_front();
        if (!eraseList.empty()) {
            ErasePageFromDevice(eraseList.front());
            return;
        }
        state = UpdaterState::Writing;
        WriteFirstRow();
        return;
    case UpdaterState::Writing:
        if (!writeList.empty())
            writeList.pop_front();
        if (!writeList.empty()) {
            WriteRowToDevice(writeList.front());
            return;
        }
        state = UpdaterState::Verifying;
        ReadFirstRow();
        return;
    case UpdaterState::Verifying: OnRowRead(address, data, length); return;
    case UpdaterState::Finishing:
        state = UpdaterState::Idle;
        Post(FW_DONE, 0);
        return;
    case UpdaterState::Idle:
    case UpdaterState::EnteringBootloader: return;
    }
}

void UpdaterCore::OnUpdateTimeout(uintptr_t firedTimer)
{
    if (timer == 0 || firedTimer != timer)
        return;
    StopTimer();
    if (draining_) {
        // The ended exchange's last request was never answered: it leaves the link, and the
        // new update's first request, if one waits, goes out.
        port_.DropRequest();
        EndDrain();
        return;
    }
    // It fires at most once; the state and the lists stay, so a late reply still continues
    // the exchange until the user acknowledges the failure or starts again.
    Post(FW_TIMEOUT, static_cast<int32_t>(state));
}

void UpdaterCore::WriteFirstRow()
{
    if (!writeList.empty()) {
        WriteRowToDevice(writeList.front());
        return;
    }
    state = UpdaterState::Verifying;
    ReadFirstRow();
}

void UpdaterCore::ReadFirstRow()
{
    if (!readList.empty()) {
        ReadRowFromDevice(readList.front());
        return;
    }
    CompareImages();
}

void UpdaterCore::OnRowRead(uint32_t address, const uint8_t* data, size_t length)
{
    if (verbose) {
        std::string text = "Read ";
        char hex[8];
        for (size_t i = 0; i < length; ++i) {
            (void)FormatText(hex, sizeof hex, "%02x ", static_cast<unsigned>(data[i]));
            text += hex;
        }
        Trace("Verified", text);
    }
    // A read reply that no request is waiting for (after the comparison) changes nothing.
    if (readList.empty())
        return;
    const uint32_t requested = readList.front();
    readList.pop_front();
    if (requested != address) {
        Post(FW_ERROR, FW_ERR_ADDRESS);
        return;
    }
    // Only a reply of exactly one row fills the row: a longer one would spill into the next
    // row, whose own reply might then be short, and a short one leaves bytes unread. The row is
    // left unread, so the comparison fails it.
    if (length == rowSize) {
        // A row the device image lacks stays missing: the comparison reports it.
        for (size_t i = 0; i < length; ++i) {
            if (!SetImageByte(deviceImage, address + static_cast<uint32_t>(i), data[i]))
                break;
        }
    }
    if (!readList.empty()) {
        ReadRowFromDevice(readList.front());
        return;
    }
    CompareImages();
}

void UpdaterCore::CompareImages()
{
    if (verbose) {
        DumpImage(deviceImage, kDumpDevice);
        DumpImage(updateImage, kDumpUpdate);
    }
    // Every row has been read back, so the lowest row that differs is the one reported.
    for (FirmwareImage::const_iterator it = updateImage.begin(); it != updateImage.end(); ++it) {
        const uint32_t address = it->first;
        const ImageRow& row = it->second;
        if (!row.modified)
            continue;
        const FirmwareImage::const_iterator device = deviceImage.find(address);
        if (device == deviceImage.end()) {
            Trace("Verify fail", Decimal("Problem on address %u", address));
            Post(FW_ERROR, FW_ERR_NO_DEVICE_ROW);
            return;
        }
        // A row that no reply of the right length filled was never read back.
        if (!device->second.modified || !RowsEqual(row, device->second)) {
            Trace("Verify fail", Decimal("Difference on address %u", address));
            Post(FW_ERROR, FW_ERR_VERIFY);
            return;
        }
    }
    StartTimer();
    state = UpdaterState::Finishing;
    FinishUpdateOnDevice();
}

std::vector<uint8_t> UpdaterCore::AddressedRequest(uint8_t first, uint32_t imageAddress)
{
    const uint32_t mcuAddress = imageAddress / 2;
    const uint8_t head[] = {first, static_cast<uint8_t>(mcuAddress),
                            static_cast<uint8_t>(mcuAddress >> 8),
                            static_cast<uint8_t>(mcuAddress >> 16)};
    return std::vector<uint8_t>(head, head + V2_COUNT_OF(head));
}

void UpdaterCore::ErasePageFromDevice(uint32_t pageAddress)
{
    Trace("ErasePageFromDevice", Decimal("Erase page at address %u", pageAddress));
    const std::vector<uint8_t> request = AddressedRequest(kOneUnit, pageAddress);
    StartTimer();
    port_.QueuePayload(mcu::kTypeBootErase, &request[0], request.size());
}

void UpdaterCore::WriteRowToDevice(uint32_t rowAddress)
{
    const FirmwareImage::const_iterator it = updateImage.find(rowAddress);
    if (it == updateImage.end()) {
        Post(FW_ERROR, FW_ERR_NO_UPDATE_ROW);
        return;
    }
    Trace("WriteRowToDevice", Decimal("Write address %u", rowAddress));
    std::vector<uint8_t> request = AddressedRequest(kOneUnit, rowAddress);
    // The row in image layout, pad bytes included.
    for (uint32_t i = 0; i < rowSize; ++i)
        request.push_back(GetRowByte(it->second, rowAddress + i));
    StartTimer();
    port_.QueuePayload(mcu::kTypeBootWrite, &request[0], request.size());
}

void UpdaterCore::ReadRowFromDevice(uint32_t rowAddress)
{
    Trace("ReadRowFromDevice", Decimal("Read address %u", rowAddress));
    const std::vector<uint8_t> request = AddressedRequest(kWordsPerRow, rowAddress);
    StartTimer();
    port_.QueuePayload(mcu::kTypeBootRead, &request[0], request.size());
}

void UpdaterCore::FinishUpdateOnDevice()
{
    port_.QueuePayload(mcu::kTypeBootFinish, NULL, 0);
}

void UpdaterCore::Post(uint32_t status, int32_t detail)
{
    // A result ends the running update: the user may start again.
    if (status == FW_DONE || status == FW_TIMEOUT || status == FW_ERROR)
        running_ = false;
    port_.PostStatus(status, detail);
}

void UpdaterCore::StartTimer()
{
    // Never two at once: a timer left running would strike a later request.
    StopTimer();
    timer = port_.StartTimer(timeout);
}

void UpdaterCore::StopTimer()
{
    if (timer == 0)
        return;
    port_.StopTimer(timer);
    timer = 0;
}

void UpdaterCore::DumpImage(const FirmwareImage& image, const char* path)
{
    port_.WriteDump(path, DumpImageText(image));
}

void UpdaterCore::Trace(const char* category, const std::string& text)
{
    if (verbose)
        port_.Trace(category, text);
}

} // namespace fw
