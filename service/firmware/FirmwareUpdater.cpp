#include "service/firmware/FirmwareUpdater.h"

// The bootloader programming sequence is not on this build of the service yet: no update
// starts, and stray bootloader replies are dropped.
bool FirmwareUpdater::StartFirmwareUpdate(const wchar_t*) { return false; }

void FirmwareUpdater::OnBootloaderEntered() {}

void FirmwareUpdater::OnBootloaderReply(uint32_t, const uint8_t*, size_t) {}
