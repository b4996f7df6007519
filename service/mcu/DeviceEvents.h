// What the service does with the microcontroller's messages: keys, battery and charger,
// version and serial number, log lines, infrared codes, and the power requests.
#pragma once

#include "service/core/DeviceControl.h"

class DeviceEvents : public mcu::McuEvents {
public:
    explicit DeviceEvents(DeviceControl& device) : device_(device) {}

    void ForwardAcknowledgement(mcu::WindowRef requester, const uint8_t* data,
                                size_t length) override;
    void LearnIrCode(const uint8_t* code, size_t length) override;
    void OnBootloaderEntered() override;
    void OnSuspendAcknowledged() override;
    void OnBootloaderReply(uint32_t byteAddress, const uint8_t* data, size_t length) override;
    void AddPicLogLine(const std::wstring& line) override;
    void OnBatteryState(int32_t value) override;
    void OnBatteryVoltage(int32_t value) override;
    void OnChargerState(int32_t value) override;
    void OnFirmwareText(const std::string& version) override;
    void OnSerialText(const std::string& serial) override;
    void OnBatteryWord(const std::string& word) override;
    void OnKey(mcu::KeyEvent key) override;
    void OnSuspendText() override;
    void OnKillText() override;
    void OnLcdOnText() override;

private:
    DeviceControl& device_;
};
