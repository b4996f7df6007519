#include "service/firmware/FirmwareUpdater.h"

#include "common/SharedNames.h"
#include "common/win32/Handle.h"
#include "common/win32/Text.h"
#include "platform/CeStore.h"
#include "service/mcu/McuFrame.h"

#include <string>

namespace {

// The service's one process-wide pointer. A thread timer's callback gets no context of its own,
// so the update's time-out finds its updater here: set while the updater lives, and NULL before
// it is made and once it is gone, when a late time-out does nothing. Only the window thread,
// which runs the timers, touches it.
FirmwareUpdater* gTimerUpdater = NULL;

void CALLBACK OnFirmwareTimer(HWND, UINT, UINT_PTR timer, DWORD)
{
    if (gTimerUpdater != NULL)
        gTimerUpdater->OnUpdateTimeout(timer);
}

using win32::Widen;

// The firmware file, opened without sharing and only if it exists. Bytes are fetched a block at
// a time but never beyond the size taken at the start; a read that fails or returns nothing
// before that ends the file as unusable.
class FirmwareFile : public fw::HexFileSource {
public:
    explicit FirmwareFile(const wchar_t* path)
        : file_(
              CreateFileW(path, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL)),
          filled_(0), next_(0), remaining_(0)
    {
    }

    bool Size(uint32_t& size) V2_OVERRIDE
    {
        if (!file_.IsValid())
            return false;
        // A file of 4 GiB or more has a high part: no firmware file is that large. A low part of
        // all ones is a size only when no error came with it.
        DWORD high = 0;
        SetLastError(NO_ERROR);
        const DWORD low = GetFileSize(file_.Get(), &high);
        if (high != 0 || (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR))
            return false;
        remaining_ = low;
        size = remaining_;
        return true;
    }

    bool ReadByte(uint8_t& byte) V2_OVERRIDE
    {
        if (next_ == filled_) {
            const DWORD wanted = remaining_ < sizeof buffer_ ? remaining_ : sizeof buffer_;
            DWORD got = 0;
            if (wanted == 0 || !ReadFile(file_.Get(), buffer_, wanted, &got, NULL) || got == 0)
                return false;
            remaining_ -= got;
            filled_ = got;
            next_ = 0;
        }
        byte = buffer_[next_++];
        return true;
    }

private:
    win32::UniqueHandle file_;
    BYTE buffer_[4096];
    DWORD filled_;
    DWORD next_;
    DWORD remaining_;
};

} // namespace

FirmwareUpdater::FirmwareUpdater(McuSender& mcu, LogSink& log)
    : port_(mcu, log), core_(port_, false)
{
    gTimerUpdater = this;
}

FirmwareUpdater::~FirmwareUpdater()
{
    if (gTimerUpdater == this)
        gTimerUpdater = NULL;
}

fw::UpdateStart::Value FirmwareUpdater::StartFirmwareUpdate(const wchar_t* path)
{
    FirmwareFile file(path);
    return core_.StartFirmwareUpdate(file);
}

void FirmwareUpdater::EndUpdate()
{
    core_.EndUpdate();
}

void FirmwareUpdater::RequestRestart()
{
    const BYTE restart = 0x00;
    port_.QueuePayload(mcu::kTypeBootRead, &restart, 1);
}

void FirmwareUpdater::OnBootloaderEntered()
{
    core_.OnBootloaderEntered();
}

void FirmwareUpdater::OnBootloaderReply(uint32_t byteAddress, const uint8_t* data, size_t length)
{
    core_.OnBootloaderReply(byteAddress, data, length);
}

void FirmwareUpdater::OnUpdateTimeout(UINT_PTR timer)
{
    core_.OnUpdateTimeout(timer);
}

void FirmwareUpdater::ServicePort::QueuePayload(uint8_t type, const uint8_t* data, size_t length)
{
    mcu_.QueueMcuMessage(NULL, data, length, type);
}

uintptr_t FirmwareUpdater::ServicePort::StartTimer(uint32_t milliseconds)
{
    // A thread timer: the service's message loop, and any modal loop on its thread, runs it.
    return SetTimer(NULL, 0, milliseconds, OnFirmwareTimer);
}

void FirmwareUpdater::ServicePort::StopTimer(uintptr_t timer)
{
    KillTimer(NULL, timer);
}

void FirmwareUpdater::ServicePort::PostStatus(uint32_t status, int32_t detail)
{
    PostMessageW(dialog_, WM_FIRMWARE_STATUS, status, static_cast<LPARAM>(detail));
}

void FirmwareUpdater::ServicePort::Trace(const std::string& category, const std::string& text)
{
    log_.WriteVerbose(Widen(category), Widen(text));
}

void FirmwareUpdater::ServicePort::Log(const std::string& category, const std::string& text)
{
    log_.WriteEntry(Widen(category), Widen(text));
}

void FirmwareUpdater::ServicePort::DropRequest()
{
    mcu_.DropBootloaderRequest();
}

void FirmwareUpdater::ServicePort::WriteDump(const char* path, const std::string& text)
{
    // Replaced as a whole: a shorter dump leaves nothing of an older one behind.
    win32::UniqueHandle file(CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, NULL));
    if (!file.IsValid())
        return;
    DWORD written = 0;
    (void)ce::WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, NULL);
}
