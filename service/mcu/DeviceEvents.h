// What the service does with the microcontroller's messages: keys, battery and charger,
// version and serial number, log lines, infrared codes, and the power requests.
#pragma once

#include <windows.h>

#include "common/Dialect.h"
#include "service/ServiceSeams.h"
#include "service/mcu/Link.h"
#include "service/mcu/McuProtocol.h"

// For one received byte: what the link keeps it keeps itself; what concerns the rest of the
// device goes to the link's owner.
class DeviceEvents : public mcu::McuEvents {
public:
    DeviceEvents(mcu::Link& link, mcu::LinkEvents& owner, LogSink& log, HWND serviceWindow)
        : link_(link), owner_(owner), log_(log), serviceWindow_(serviceWindow)
    {
    }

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
    mcu::Link& link_;
    mcu::LinkEvents& owner_;
    LogSink& log_;
    HWND serviceWindow_;

    V2_NO_COPY(DeviceEvents);
};
