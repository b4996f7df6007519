// Firmware update of the microcontroller through its bootloader: the service's updater, the
// portable UpdaterCore with its link, time-out, dialog and log reached through the service.
#pragma once

#include <windows.h>

#include "service/firmware/UpdaterCore.h"

#include <cstddef>
#include <cstdint>

class FirmwareUpdater {
public:
    // Also makes this the updater that the time-out callback reaches.
    FirmwareUpdater();
    ~FirmwareUpdater();
    FirmwareUpdater(const FirmwareUpdater&) = delete;
    FirmwareUpdater& operator=(const FirmwareUpdater&) = delete;

    // False when no update can be started from this file; nothing is sent then.
    [[nodiscard]] bool StartFirmwareUpdate(const wchar_t* path);
    // The acknowledgement of "GotoBootloader" arrived with data.
    void OnBootloaderEntered();
    // A bootloader reply (payload types 1, 2, 3 and 8); byte address and row data for type 1.
    void OnBootloaderReply(uint32_t byteAddress, const uint8_t* data, size_t length);
    // The 5000 ms thread timer fired.
    void OnUpdateTimeout(UINT_PTR timer);
    // From the start of an update until its success, an error or a time-out.
    [[nodiscard]] bool UpdateInProgress() const { return core_.AwaitingReply(); }
    [[nodiscard]] int StepCount() const { return static_cast<int>(core_.StepCount()); }

private:
    class ServicePort : public fw::UpdaterPort {
    public:
        void QueuePayload(uint8_t type, const uint8_t* data, size_t length) override;
        uintptr_t StartTimer(uint32_t milliseconds) override;
        void StopTimer(uintptr_t timer) override;
        void PostStatus(uint32_t status, int32_t detail) override;
        void Trace(const std::string& category, const std::string& text) override;
        void WriteDump(const char* path, const std::string& text) override;
    };

    ServicePort port_;
    fw::UpdaterCore core_;
};
