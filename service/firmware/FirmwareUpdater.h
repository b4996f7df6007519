// Firmware update of the microcontroller through its bootloader: the service's updater, the
// portable UpdaterCore with its link, time-out, dialog and log reached through the service.
#pragma once

#include "common/Dialect.h"

#include <windows.h>

#include "service/ServiceSeams.h"
#include "service/firmware/UpdaterCore.h"

#include <cstddef>
#include "common/Types.h"

class FirmwareUpdater {
public:
    // The bootloader requests go to the microcontroller's queue. Also makes this the updater
    // that the time-out callback reaches, until it is destroyed.
    FirmwareUpdater(McuSender& mcu, LogSink& log);
    ~FirmwareUpdater();

    // Dialog 208, which gets the statuses; set once it exists.
    void SetDialog(HWND dialog) { port_.SetDialog(dialog); }
    HWND Dialog() const { return port_.Dialog(); }
    LogSink& Log() { return port_.DeviceLog(); }

    // Started, Unusable (nothing sent) or Busy (an update runs until its result; nothing
    // changed).
    V2_NODISCARD fw::UpdateStart::Value StartFirmwareUpdate(const wchar_t* path);
    // The user acknowledged the result: the exchange is over, its late replies are dropped.
    void EndUpdate();
    // The request that restarts the microcontroller, queued.
    void RequestRestart();
    // The acknowledgement of "GotoBootloader" arrived with data.
    void OnBootloaderEntered();
    // A bootloader reply (payload types 1, 2, 3 and 8); byte address and row data for type 1.
    void OnBootloaderReply(uint32_t byteAddress, const uint8_t* data, size_t length);
    // The 5000 ms thread timer fired.
    void OnUpdateTimeout(UINT_PTR timer);
    V2_NODISCARD int StepCount() const { return static_cast<int>(core_.StepCount()); }

private:
    class ServicePort : public fw::UpdaterPort {
    public:
        ServicePort(McuSender& mcu, LogSink& log) : mcu_(mcu), log_(log), dialog_(NULL) {}
        void SetDialog(HWND dialog) { dialog_ = dialog; }
        HWND Dialog() const { return dialog_; }
        LogSink& DeviceLog() { return log_; }

        void QueuePayload(uint8_t type, const uint8_t* data, size_t length) V2_OVERRIDE;
        uintptr_t StartTimer(uint32_t milliseconds) V2_OVERRIDE;
        void StopTimer(uintptr_t timer) V2_OVERRIDE;
        void PostStatus(uint32_t status, int32_t detail) V2_OVERRIDE;
        void Trace(const std::string& category, const std::string& text) V2_OVERRIDE;
        void Log(const std::string& category, const std::string& text) V2_OVERRIDE;
        void DropRequest() V2_OVERRIDE;
        void WriteDump(const char* path, const std::string& text) V2_OVERRIDE;

    private:
        McuSender& mcu_;
        LogSink& log_;
        HWND dialog_;

        V2_NO_COPY(ServicePort);
    };

    ServicePort port_;
    fw::UpdaterCore core_;

    V2_NO_COPY(FirmwareUpdater);
};
