// What the link makes of received payloads in a test of the firmware updater.
#pragma once

#include "service/firmware/UpdaterCore.h"
#include "service/mcu/McuProtocol.h"

#include <cstdint>
#include <string>

namespace harness {

// As far as an update is concerned: the bootloader's events go to the updater, every other
// event is ignored.
struct UpdaterEvents : mcu::McuEvents {
    explicit UpdaterEvents(fw::UpdaterCore& updater) : core(updater) {}

    void OnBootloaderEntered() override { core.OnBootloaderEntered(); }
    void OnBootloaderReply(uint32_t address, const uint8_t* data, size_t length) override
    {
        core.OnBootloaderReply(address, data, length);
    }
    void ForwardAcknowledgement(mcu::WindowRef, const uint8_t*, size_t) override {}
    void LearnIrCode(const uint8_t*, size_t) override {}
    void OnSuspendAcknowledged() override {}
    void AddPicLogLine(const std::wstring&) override {}
    void OnBatteryState(int32_t) override {}
    void OnBatteryVoltage(int32_t) override {}
    void OnChargerState(int32_t) override {}
    void OnFirmwareText(const std::string&) override {}
    void OnSerialText(const std::string&) override {}
    void OnBatteryWord(const std::string&) override {}
    void OnKey(mcu::KeyEvent::Value) override {}
    void OnSuspendText() override {}
    void OnKillText() override {}
    void OnLcdOnText() override {}

    fw::UpdaterCore& core;
};

} // namespace harness
