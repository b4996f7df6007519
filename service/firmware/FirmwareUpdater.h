// Firmware update of the microcontroller through its bootloader: the service's updater, the
// portable UpdaterCore with its link, time-out, dialog and log reached through the service.
#pragma once

#include "common/Dialect.h"

#include <windows.h>

#include "service/firmware/UpdaterCore.h"

#include <cstddef>
#include "common/Types.h"

class FirmwareUpdater {
public:
    // Also makes this the updater that the time-out callback reaches.
    FirmwareUpdater();
    ~FirmwareUpdater();

    // False when no update can be started from this file; nothing is sent then.
    V2_NODISCARD bool StartFirmwareUpdate(const wchar_t* path);
    // The acknowledgement of "GotoBootloader" arrived with data.
    void OnBootloaderEntered();
    // A bootloader reply (payload types 1, 2, 3 and 8); byte address and row data for type 1.
    void OnBootloaderReply(uint32_t byteAddress, const uint8_t* data, size_t length);
    // The 5000 ms thread timer fired.
    void OnUpdateTimeout(UINT_PTR timer);
    // From the start of an update until its success, an error or a time-out.
    V2_NODISCARD bool UpdateInProgress() const { return core_.AwaitingReply(); }
    V2_NODISCARD int StepCount() const { return static_cast<int>(core_.StepCount()); }

private:
    class ServicePort : public fw::UpdaterPort {
    public:
        void QueuePayload(uint8_t type, const uint8_t* data, size_t length) V2_OVERRIDE;
        uintptr_t StartTimer(uint32_t milliseconds) V2_OVERRIDE;
        void StopTimer(uintptr_t timer) V2_OVERRIDE;
        void PostStatus(uint32_t status, int32_t detail) V2_OVERRIDE;
        void Trace(const std::string& category, const std::string& text) V2_OVERRIDE;
        void WriteDump(const char* path, const std::string& text) V2_OVERRIDE;
    };

    ServicePort port_;
    fw::UpdaterCore core_;

    V2_NO_COPY(FirmwareUpdater);
};
