// Firmware update of the microcontroller through its bootloader.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

class FirmwareUpdater {
public:
    // False when no update can be started from this file.
    [[nodiscard]] bool StartFirmwareUpdate(const wchar_t* path);
    // The acknowledgement of "GotoBootloader" arrived with data.
    void OnBootloaderEntered();
    // A bootloader reply (payload types 1, 2, 3 and 8); byte address and row data for type 1.
    void OnBootloaderReply(uint32_t byteAddress, const uint8_t* data, size_t length);
    int StepCount() const { return stepCount_; }

private:
    int stepCount_ = 0;
};
