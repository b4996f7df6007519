#include "McuProtocol.h"
#include <cstddef>

#include <cstring>

namespace mcu {

namespace {

const uint8_t kResend[] = {kTypeText, 'R', 'e', 's', 'e', 'n', 'd'};

bool HeadTextIs(const McuMessage& head, const char* text)
{
    // The whole text: a command "IR" is not "IRRecord", and an empty command is no word.
    const size_t length = std::strlen(text);
    return head.payload.size() - 1 == length && std::memcmp(&head.payload[1], text, length) == 0;
}

// One of the updater's binary requests (erase, write, read, finish), not a text command.
bool IsBootloaderRequest(const McuMessage& message)
{
    if (message.requester != NULL)
        return false;
    switch (message.payload[0]) {
    case kTypeBootRead:
    case kTypeBootWrite:
    case kTypeBootErase:
    case kTypeBootFinish: return true;
    default: return false;
    }
}

// The restart into the firmware (a read request for no words) is the one request the
// microcontroller never answers: it hands over to its firmware instead.
bool AwaitsReply(const McuMessage& head)
{
    return !(head.payload[0] == kTypeBootRead && head.payload.size() == 2 && head.payload[1] == 0);
}

// Writes the head. A request that is never answered leaves the queue once written, so that
// nothing waits behind it for good.
void SendHead(McuQueue& queue, McuPort& port)
{
    while (!queue.empty()) {
        SendFrame(port, &queue.front().payload[0], queue.front().payload.size());
        if (AwaitsReply(queue.front()))
            return;
        queue.pop_front();
    }
}

bool HeadTextStartsWith(const McuMessage& head, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return head.payload.size() - 1 >= n && std::memcmp(&head.payload[1], prefix, n) == 0;
}

void OnAcknowledgement(const std::vector<uint8_t>& payload, McuQueue& queue, McuPort& port,
                       McuEvents& events)
{
    if (queue.empty())
        return;
    McuMessage head;
    head.requester = queue.front().requester;
    head.payload.swap(queue.front().payload);
    queue.pop_front();
    // Only a command that was already waiting is sent here: one that a handler queues below
    // (the first bootloader request after "GotoBootloader") went out when it was queued, and
    // a second copy would be answered twice.
    const bool waiting = !queue.empty();
    if (payload.size() > 1) {
        const uint8_t* data = &payload[1];
        const size_t length = payload.size() - 1;
        if (head.requester != NULL)
            events.ForwardAcknowledgement(head.requester, data, length);
        else if (HeadTextIs(head, "IRRecord"))
            events.LearnIrCode(data, length);
        else if (HeadTextIs(head, "GotoBootloader"))
            events.OnBootloaderEntered();
        else if (HeadTextStartsWith(head, "Suspend=") || HeadTextStartsWith(head, "LcdOff="))
            events.OnSuspendAcknowledged();
    }
    if (waiting && !queue.empty())
        SendHead(queue, port);
}

void OnText(const std::vector<uint8_t>& payload, McuQueue& queue, McuPort& port, McuEvents& events)
{
    std::string text(payload.begin() + 1, payload.end());
    text = text.substr(0, text.find('\0'));
    const McuText parsed = ParseMcuText(text);
    switch (parsed.kind) {
    case McuTextKind::None: return;
    case McuTextKind::BatteryState: events.OnBatteryState(parsed.value); return;
    case McuTextKind::BatteryVoltage: events.OnBatteryVoltage(parsed.value); return;
    case McuTextKind::ChargerState: events.OnChargerState(parsed.value); return;
    case McuTextKind::Firmware: events.OnFirmwareText(parsed.rest); return;
    case McuTextKind::Serial: events.OnSerialText(parsed.rest); return;
    case McuTextKind::Resend:
        // The head stays queued: only its acknowledgement removes it.
        if (!queue.empty())
            SendFrame(port, &queue.front().payload[0], queue.front().payload.size());
        return;
    case McuTextKind::BatteryRemovalDetected:
    case McuTextKind::BatteryProtectionDetected: events.OnBatteryWord(text); return;
    case McuTextKind::EscMake: events.OnKey(KeyEvent::EscMake); return;
    case McuTextKind::EscBreak: events.OnKey(KeyEvent::EscBreak); return;
    case McuTextKind::SW1Make: events.OnKey(KeyEvent::SW1Make); return;
    case McuTextKind::SW1Break: events.OnKey(KeyEvent::SW1Break); return;
    case McuTextKind::SW2Make: events.OnKey(KeyEvent::SW2Make); return;
    case McuTextKind::SW2Break: events.OnKey(KeyEvent::SW2Break); return;
    case McuTextKind::RecMake: events.OnKey(KeyEvent::RecMake); return;
    case McuTextKind::RecBreak: events.OnKey(KeyEvent::RecBreak); return;
    case McuTextKind::Suspend: events.OnSuspendText(); return;
    case McuTextKind::Kill: events.OnKillText(); return;
    case McuTextKind::LcdOn: events.OnLcdOnText(); return;
    }
}

void PassBootloaderReply(const std::vector<uint8_t>& payload, McuEvents& events)
{
    if (payload[0] != kTypeBootRead) {
        events.OnBootloaderReply(0, NULL, 0);
        return;
    }
    if (payload.size() < 6) {
        // A row reply without room for its address and data cannot be verified: it goes to the
        // updater as a reply for address 0 without data, which fails the address check.
        events.OnBootloaderReply(0, NULL, 0);
        return;
    }
    const uint32_t wordAddress = payload[2] | (payload[3] << 8) | (payload[4] << 16);
    events.OnBootloaderReply(2 * wordAddress, &payload[5], payload.size() - 5);
}

// Bootloader replies, by the same rule as acknowledgements: the updater's next request went
// out when it was queued if nothing waited; a command that was already waiting (one another
// program relayed during the update) goes out now, and the updater's request follows it. A
// reply that finds the queue empty (its request was taken off when the update ended) still
// goes to the updater, which drops it and notes it in the log.
void OnBootloaderPayload(const std::vector<uint8_t>& payload, McuQueue& queue, McuPort& port,
                         McuEvents& events)
{
    if (!queue.empty())
        queue.pop_front();
    const bool waiting = !queue.empty();
    PassBootloaderReply(payload, events);
    if (waiting && !queue.empty())
        SendHead(queue, port);
}

} // namespace

void SendFrame(McuPort& port, const uint8_t* payload, size_t length)
{
    if (!port.HasChannel() || length > kMaxPayload)
        return;
    const std::vector<uint8_t> frame = EncodeFrame(payload, length);
    if (frame.empty())
        return;
    // The microcontroller wakes on the first preamble byte and needs a moment before the rest.
    port.Write(&frame[0], 1);
    port.Pause(5);
    port.Write(&frame[1], frame.size() - 1);
}

void QueueMcuMessage(McuQueue& queue, McuPort& port, WindowRef requester, const uint8_t* data,
                     size_t length, uint8_t type)
{
    if (!port.HasChannel() || length + 1 > kMaxPayload)
        return;
    McuMessage message;
    message.requester = requester;
    message.payload.reserve(length + 1);
    message.payload.push_back(type);
    if (length > 0)
        message.payload.insert(message.payload.end(), data, data + length);
    queue.push_back(message);
    if (queue.size() == 1)
        SendHead(queue, port);
}

bool DropBootloaderRequest(McuQueue& queue, McuPort& port)
{
    if (queue.empty() || queue.front().requester != NULL)
        return false;
    const McuMessage& head = queue.front();
    if (!IsBootloaderRequest(head) && !HeadTextIs(head, "GotoBootloader"))
        return false;
    queue.pop_front();
    SendHead(queue, port);
    return true;
}

void QueueMcuText(McuQueue& queue, McuPort& port, const std::string& text)
{
    QueueMcuMessage(queue, port, NULL, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                    kTypeText);
}

void DispatchMcuPayload(const std::vector<uint8_t>& payload, McuQueue& queue, McuPort& port,
                        McuEvents& events)
{
    if (payload.empty())
        return;
    switch (payload[0]) {
    case kTypeAck: OnAcknowledgement(payload, queue, port, events); return;
    case kTypeText: OnText(payload, queue, port, events); return;
    case kTypeLog: events.AddPicLogLine(std::wstring(payload.begin() + 1, payload.end())); return;
    case kTypeBootRead:
    case kTypeBootWrite:
    case kTypeBootErase:
    case kTypeBootFinish: OnBootloaderPayload(payload, queue, port, events); return;
    default: return;
    }
}

McuReceiver::McuReceiver() : checksumFailures_(0), bytesReceived_(0), resendAwaited_(false) {}

void McuReceiver::OnMcuByte(uint8_t byte, McuQueue& queue, McuPort& port, McuEvents& events)
{
    ++bytesReceived_;
    switch (frame_.Push(byte)) {
    case FrameReceiver::Result::None: return;
    case FrameReceiver::Result::Payload: {
        checksumFailures_ = 0;
        resendAwaited_ = false;
        const std::vector<uint8_t> payload = frame_.Payload();
        DispatchMcuPayload(payload, queue, port, events);
        return;
    }
    case FrameReceiver::Result::ChecksumError: OnChecksumFailure(queue, port); return;
    }
}

void McuReceiver::OnLineIdle(const LineActivity& line, McuQueue& queue, McuPort& port)
{
    // Bytes can reach the receiver that the monitor did not read (posted by another program);
    // then the receiver is ahead of the monitor's count, which is no byte still on its way.
    const bool allArrived = static_cast<int32_t>(line.bytesRead - bytesReceived_) <= 0;
    if (!frame_.InFrame() || line.quietMs < kLineIdleMs || !allArrived)
        return;
    frame_.Abandon();
    // A resend brings whatever the microcontroller sent last, and after a frame that stopped
    // short that need not be this frame: a few bytes of noise on a quiet line, or a frame the
    // part gave up, are followed by a repeat of an answer already taken. A text command at the
    // head would take it as its own acknowledgement, and another program would be given the
    // data of a command it never sent. Under a bootloader request the repeat does no such
    // harm: a read reply names its row, and the update reads every row back and compares it,
    // so a reply taken for the wrong request ends the update in a reported failure, never in a
    // false success. Only there is the frame asked for again.
    if (!queue.empty() && IsBootloaderRequest(queue.front()))
        OnChecksumFailure(queue, port);
}

void McuReceiver::OnChecksumFailure(McuQueue& queue, McuPort& port)
{
    // Isolated noise costs one resend each; only a line that fails three frames in a row is
    // given up, with everything that waits for it.
    if (++checksumFailures_ >= 3) {
        checksumFailures_ = 0;
        resendAwaited_ = false;
        queue.clear();
        return;
    }
    // A bit error that turned an escape before a literal 55 into an end byte cuts a frame in
    // two: the first part fails, and the rest, begun by that single 55 right after it, fails
    // too. One resend is asked for that frame; a second would bring a second copy, taken as the
    // reply to the next request. Every other failure is asked for, a repeat that fails again
    // included: a 55 that a bit error made in its middle began the frame again, and the part
    // before it was dropped without a verdict, so no resend has been asked for this copy.
    if (resendAwaited_ && frame_.SingleStartOutsideFrame())
        return;
    SendFrame(port, kResend, sizeof kResend);
    resendAwaited_ = true;
}

} // namespace mcu
