// What the service does with the microcontroller's messages: keys, battery and charger,
// version and serial number, log lines, infrared codes, and the power requests.
#pragma once

#include "common/Dialect.h"

#include "service/core/DeviceControl.h"

class DeviceEvents : public mcu::McuEvents {
public:
    explicit DeviceEvents(DeviceControl& device) : device_(device) {}

    void ForwardAcknowledgement(mcu::WindowRef requester, const uint8_t* data,
                                size_t length) V2_OVERRIDE;
    void LearnIrCode(const uint8_t* code, size_t length) V2_OVERRIDE;
    void OnBootloaderEntered() V2_OVERRIDE;
    void OnSuspendAcknowledged() V2_OVERRIDE;
    void OnBootloaderReply(uint32_t byteAddress, const uint8_t* data, size_t length) V2_OVERRIDE;
    void AddPicLogLine(const std::wstring& line) V2_OVERRIDE;
    void OnBatteryState(int32_t value) V2_OVERRIDE;
    void OnBatteryVoltage(int32_t value) V2_OVERRIDE;
    void OnChargerState(int32_t value) V2_OVERRIDE;
    void OnFirmwareText(const std::string& version) V2_OVERRIDE;
    void OnSerialText(const std::string& serial) V2_OVERRIDE;
    void OnBatteryWord(const std::string& word) V2_OVERRIDE;
    void OnKey(mcu::KeyEvent::Value key) V2_OVERRIDE;
    void OnSuspendText() V2_OVERRIDE;
    void OnKillText() V2_OVERRIDE;
    void OnLcdOnText() V2_OVERRIDE;

private:
    DeviceControl& device_;
};
