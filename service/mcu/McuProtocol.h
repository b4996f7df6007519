// The outgoing queue of the microcontroller link, the receiver and the dispatch of received
// payloads. No platform header: the port and the handlers are reached through the two small
// interfaces below, which the service implements with the serial channel and its own state.
#pragma once

#include <cstddef>

#include "service/mcu/McuFrame.h"
#include "service/mcu/McuText.h"

#include "common/Dialect.h"
#include "common/Types.h"

#include <deque>
#include <string>
#include <vector>

namespace mcu {

// A window of another program, kept as an opaque value.
typedef void* WindowRef;

// One command for the microcontroller. It stays at the head of the queue until acknowledged.
struct McuMessage {
    McuMessage() : requester(NULL) {}

    WindowRef requester;          // null for the service's own commands
    std::vector<uint8_t> payload; // type byte, then the data: never empty once queued
};

typedef std::deque<McuMessage> McuQueue;

// Where frames go.
class McuPort {
public:
    virtual ~McuPort() {}
    // False when the service has no channel object at all (not merely a closed port).
    virtual bool HasChannel() const = 0;
    // The result is ignored: a garbled or lost frame is repaired by the peer's resend request.
    virtual void Write(const uint8_t* bytes, size_t length) = 0;
    virtual void Pause(unsigned milliseconds) = 0;
};

namespace KeyEvent {
enum Value { EscMake, EscBreak, SW1Make, SW1Break, SW2Make, SW2Break, RecMake, RecBreak };
}

// What the received payloads lead to. Each handler belongs to the part of the service that owns
// the behaviour; the dispatcher only decides which one runs.
class McuEvents {
public:
    virtual ~McuEvents() {}
    // Acknowledgement data for a command another program asked for.
    virtual void ForwardAcknowledgement(WindowRef requester, const uint8_t* data,
                                        size_t length) = 0;
    virtual void LearnIrCode(const uint8_t* code, size_t length) = 0;
    virtual void OnBootloaderEntered() = 0;
    // "Suspend=" or "LcdOff=" was acknowledged with data.
    virtual void OnSuspendAcknowledged() = 0;
    virtual void OnBootloaderReply(uint32_t byteAddress, const uint8_t* data, size_t length) = 0;
    virtual void AddPicLogLine(const std::wstring& line) = 0;
    virtual void OnBatteryState(int32_t value) = 0;
    virtual void OnBatteryVoltage(int32_t value) = 0;
    virtual void OnChargerState(int32_t value) = 0;
    virtual void OnFirmwareText(const std::string& version) = 0;
    virtual void OnSerialText(const std::string& serial) = 0;
    // "BatteryRemovalDetected" or "BatteryProtectionDetected", as received.
    virtual void OnBatteryWord(const std::string& word) = 0;
    virtual void OnKey(KeyEvent::Value key) = 0;
    virtual void OnSuspendText() = 0;
    virtual void OnKillText() = 0;
    virtual void OnLcdOnText() = 0;
};

// Builds the frame and writes it: the first preamble byte alone, 5 ms pause, then the rest.
void SendFrame(McuPort& port, const uint8_t* payload, size_t length);

// Appends a command; sends it at once when it is the only one queued. Nothing happens without a
// channel object or for a payload over kMaxPayload bytes.
void QueueMcuMessage(McuQueue& queue, McuPort& port, WindowRef requester, const uint8_t* data,
                     size_t length, uint8_t type);
void QueueMcuText(McuQueue& queue, McuPort& port, const std::string& text);

// When an update is over (its result acknowledged, or a new one starting), a bootloader request
// of the service's own ("GotoBootloader" or a binary request) still at the head will not be
// answered any more: it leaves the queue and what waited behind it is sent. False when the head
// is no such request.
bool DropBootloaderRequest(McuQueue& queue, McuPort& port);

void DispatchMcuPayload(const std::vector<uint8_t>& payload, McuQueue& queue, McuPort& port,
                        McuEvents& events);

// What the serial monitor, the thread that reads the port, has seen of the line at the time of
// an idle check.
struct LineActivity {
    LineActivity() : bytesRead(0), quietMs(0) {}
    LineActivity(uint32_t bytes, uint32_t quiet) : bytesRead(bytes), quietMs(quiet) {}

    uint32_t bytesRead; // bytes read from the port and handed on to the receiver, in all
    uint32_t quietMs;   // milliseconds since the last of them was read
};

// How long the line must have been quiet, with a frame begun, for its end byte to count as lost.
const uint32_t kLineIdleMs = 1000;

// The receiver of the link with its checksum-failure counter. The counter counts failures in a
// row: a good frame sets it to 0, and the third failure in a row drops the whole queue.
class McuReceiver {
public:
    McuReceiver();

    void OnMcuByte(uint8_t byte, McuQueue& queue, McuPort& port, McuEvents& events);
    // Called about once a second. A frame that has begun and whose end has not come is given
    // up when the monitor has read nothing for kLineIdleMs and every byte it read has reached
    // the receiver. While one of the updater's binary requests heads the queue it counts as a
    // checksum failure, so the peer is asked to send it again; under any other command it is
    // only dropped, as the next preamble would drop it. How long ago the last check ran says
    // nothing about the line: checks run late behind a busy window thread and then close
    // together, and bytes the monitor has read may still wait in the window's queue.
    void OnLineIdle(const LineActivity& line, McuQueue& queue, McuPort& port);
    int ChecksumFailures() const { return checksumFailures_; }
    // Bytes received through OnMcuByte, in all (wrapping).
    uint32_t BytesReceived() const { return bytesReceived_; }

private:
    void OnChecksumFailure(McuQueue& queue, McuPort& port);

    FrameReceiver frame_;
    int checksumFailures_;
    uint32_t bytesReceived_;
    bool resendAwaited_; // a "Resend" went out and no good frame came since
};

} // namespace mcu
