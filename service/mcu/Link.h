// The service's end of the microcontroller link: the channel on port 3, the outgoing queue and
// the receiver, and what the service keeps of the microcontroller's reports (battery, version,
// serial number, log lines, the learnt infrared code). Window thread only.
#pragma once

#include <windows.h>

#include "common/Dialect.h"
#include "common/ScopedPtr.h"
#include "service/ServiceSeams.h"
#include "service/mcu/McuProtocol.h"
#include "service/mcu/SerialInput.h"

#include <deque>
#include <string>

// The last battery report of the microcontroller; -1 until the first report of each value.
struct BatteryStatus {
    BatteryStatus() : capacity(-1), voltage(-1), state(-1) {}

    int capacity; // percent
    int voltage;  // millivolts
    int state;    // 1..3
};

namespace mcu {

// What the microcontroller's messages ask of the rest of the device; the link's owner
// implements it.
class LinkEvents {
public:
    virtual ~LinkEvents() {}
    // The acknowledgement of "GotoBootloader" arrived with data.
    virtual void OnBootloaderEntered() = 0;
    // A bootloader reply (payload types 1, 2, 3 and 8); byte address and row data for type 1.
    virtual void OnBootloaderReply(uint32_t byteAddress, const uint8_t* data, size_t length) = 0;
    // The microcontroller acknowledged a suspend request: the device goes to sleep.
    virtual void OnSuspendAcknowledged() = 0;
    // A key: the device wakes, and the AAC application gets the key's letter.
    virtual void OnKey(wchar_t letter) = 0;
    // The microcontroller switched the display on again.
    virtual void OnLcdOn() = 0;
    // A reported value for one of the checklist's fields; shown only while the checklist is.
    virtual void ShowInChecklist(int field, const std::wstring& text) = 0;
};

class Link : public McuSender {
public:
    Link(LogSink& log, LinkEvents& events);

    // The window the monitor thread posts each byte to, the requesters' acknowledgements come
    // from and the infrared box lies over; set once it exists.
    void SetServiceWindow(HWND window) { serviceWindow_ = window; }

    // Opens port 3 and starts its monitor; a port that does not open is logged, and the
    // channel stays without a monitor.
    void StartPicComm();
    // Stops the monitor and closes the channel for good; the learnt code goes with it.
    void Close();

    void QueueMcuMessage(HWND requester, const void* data, size_t length, uint8_t type) V2_OVERRIDE;
    void QueueMcuText(const std::string& text) V2_OVERRIDE;
    void DropBootloaderRequest() V2_OVERRIDE;

    // One byte the monitor of a port posted; only port 3's are the microcontroller's.
    void OnMcuByte(DWORD port, uint8_t byte);
    // Once a second: a frame from the microcontroller that stopped before its end is asked for
    // again.
    void CheckMcuLine();

    // The reports, as the microcontroller's messages leave them.
    void SetCapacity(int capacity);
    void SetVoltage(int value);
    void SetChargerFlags(int flags);
    const BatteryStatus& Battery() const { return battery_; }
    void AddPicLogLine(const std::wstring& line);
    std::wstring GetPicLogText() const;
    std::wstring GetPicVersion() const { return mcuVersion_; }
    std::wstring GetSerialNumber() const { return serialNumber_; }
    void SetPicVersion(const std::wstring& version) { mcuVersion_ = version; }
    void SetSerialNumber(const std::wstring& serial) { serialNumber_ = serial; }

    // The infrared code: learnt from the microcontroller, kept in "\FlashDisk\ir.txt", sent
    // again count times.
    void LearnIrCode(const BYTE* code, DWORD length);
    void SaveIrCode();
    void RepeatIr(int count);

private:
    LogSink& log_;
    LinkEvents& events_;
    HWND serviceWindow_;
    DWORD mcuPort_;
    ScopedPtr<PlimsoFramework::CSerialInput> mcuChannel_;
    McuQueue mcuQueue_;
    McuReceiver mcuReceiver_;
    BatteryStatus battery_;
    std::wstring mcuVersion_;
    std::wstring serialNumber_;
    ScopedArray<BYTE> irBuffer_;
    DWORD irLength_;
    std::deque<std::wstring> picLogTexts_;

    V2_NO_COPY(Link);
};

} // namespace mcu
