// The link's receiver with the dispatch of what it receives, fed any byte stream after a queue
// of commands the input chooses. Checked against a model of the framing written from the line's
// definition: 55 empties the buffer, 05 makes the next byte data, 04 ends the frame (payload and
// checksum summing to 0, or a checksum failure) and empties the buffer whatever the checksum,
// the buffer never grows beyond the largest frame. The dispatch: a resend request sends the head
// again; a checksum failure asks for a resend, except while one is awaited for a frame that a
// single 55 opened where no frame was open (the rest of a frame cut in two, whose first part has
// asked already), three in a row (a good frame in between starts the count again) drop the
// queue instead; a frame that stopped short on a quiet line is such a failure only under a
// bootloader request and is otherwise only dropped; an acknowledgement takes the head and is
// matched to the head's whole text; a device-log text is widened byte for byte.
#include "fuzz/FuzzSupport.h"
#include "service/mcu/McuProtocol.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The largest buffer a 1024-byte payload can need (payload and checksum); a receiver that keeps
// escapes or bytes beyond it for a while may hold a little more, never an unbounded amount.
constexpr size_t kFrameBuffer = mcu::kMaxPayload + 1;
constexpr size_t kBufferCapacityLimit = 8 * kFrameBuffer;

struct Port : mcu::McuPort {
    std::vector<Bytes> writes;
    bool HasChannel() const override { return true; }
    void Write(const uint8_t* bytes, size_t length) override
    {
        writes.emplace_back(bytes, bytes + length);
    }
    void Pause(unsigned) override {}
};

struct Events : mcu::McuEvents {
    std::vector<std::string> seen; // one entry per call, with its arguments
    std::wstring lastLog;

    void ForwardAcknowledgement(mcu::WindowRef, const uint8_t*, size_t) override
    {
        seen.push_back("forward");
    }
    void LearnIrCode(const uint8_t*, size_t) override { seen.push_back("ir"); }
    void OnBootloaderEntered() override { seen.push_back("bootloader"); }
    void OnSuspendAcknowledged() override { seen.push_back("suspend-ack"); }
    void OnBootloaderReply(uint32_t, const uint8_t*, size_t) override
    {
        seen.push_back("boot-reply");
    }
    void AddPicLogLine(const std::wstring& line) override
    {
        seen.push_back("log");
        lastLog = line;
    }
    void OnBatteryState(int32_t) override { seen.push_back("battery"); }
    void OnBatteryVoltage(int32_t) override { seen.push_back("voltage"); }
    void OnChargerState(int32_t) override { seen.push_back("charger"); }
    void OnFirmwareText(const std::string&) override { seen.push_back("firmware"); }
    void OnSerialText(const std::string&) override { seen.push_back("serial"); }
    void OnBatteryWord(const std::string&) override { seen.push_back("battery-word"); }
    void OnKey(mcu::KeyEvent::Value) override { seen.push_back("key"); }
    void OnSuspendText() override { seen.push_back("suspend"); }
    void OnKillText() override { seen.push_back("kill"); }
    void OnLcdOnText() override { seen.push_back("lcd-on"); }
};

// The framing as the line defines it: a frame begins at a preamble byte; an escape makes the
// next byte data wherever it stands (outside a frame, in the rest of a frame whose end came
// early, its pairs are still pairs); bytes outside a frame are no frame. Where the definition
// leaves the outcome to the receiver (an end byte right after the preamble, a buffer past the
// largest frame, an idle check that finds an escape waiting for its byte) the model is open up
// to the next preamble: nothing is checked there, and a preamble starts both afresh.
class FrameModel {
public:
    enum class Outcome { None, Payload, ChecksumError, Open };

    Outcome Push(uint8_t b)
    {
        if (parityUnknown_) {
            // Whether the escapes from before the idle check still pair up is the receiver's
            // choice; the first other byte settles it either way.
            if (b != mcu::kEscape) {
                parityUnknown_ = false;
                escape_ = false;
            }
            return Outcome::Open;
        }
        if (escape_) {
            escape_ = false;
            return Add(b);
        }
        if (b == mcu::kEscape) {
            escape_ = true;
            return open_ ? Outcome::Open : Outcome::None;
        }
        if (b == mcu::kPreamble) {
            // A 55 where no frame is open opens one with a single 55; one inside a frame (the
            // second preamble byte, or a 55 in its middle that begins it again) makes it a frame
            // of its own. Not known where the model was open.
            singleStartKnown_ = !open_;
            singleStart_ = !inside_;
            inside_ = true;
            open_ = false;
            buffer_.clear();
            return Outcome::None;
        }
        if (open_)
            return Outcome::Open;
        if (b == mcu::kEnd && inside_) {
            if (buffer_.empty()) {
                open_ = true; // an empty frame, or a data byte
                return Outcome::Open;
            }
            inside_ = false;
            Bytes frame;
            frame.swap(buffer_);
            uint8_t sum = 0;
            for (uint8_t x : frame)
                sum = static_cast<uint8_t>(sum + x);
            if (sum != 0)
                return Outcome::ChecksumError;
            frame.pop_back();
            payload_ = frame;
            return Outcome::Payload;
        }
        return Add(b);
    }

    // The line was quiet for a whole idle check: a frame with bytes lost its end.
    Outcome Idle()
    {
        if (inside_ && escape_) {
            open_ = parityUnknown_ = true;
            return Outcome::Open;
        }
        if (open_)
            return Outcome::Open;
        if (!inside_ || buffer_.empty())
            return Outcome::None;
        inside_ = false;
        buffer_.clear();
        return Outcome::ChecksumError;
    }

    const Bytes& Payload() const { return payload_; }
    // Whether the frame that ended was opened by a single 55 where no frame was open, and
    // whether that is known.
    bool SingleStart() const { return singleStart_; }
    bool SingleStartKnown() const { return singleStartKnown_; }

private:
    Outcome Add(uint8_t b)
    {
        if (open_)
            return Outcome::Open;
        if (!inside_)
            return Outcome::None;
        buffer_.push_back(b);
        if (buffer_.size() > kFrameBuffer) {
            open_ = true;
            buffer_.clear();
            return Outcome::Open;
        }
        return Outcome::None;
    }

    Bytes buffer_;
    Bytes payload_;
    bool inside_ = false;
    bool escape_ = false;
    bool open_ = false;
    bool parityUnknown_ = false;
    bool singleStart_ = false;
    bool singleStartKnown_ = true;
};

const char* const kCommandTexts[] = {"IR",         "IRRecord", "GotoBootloader", "Goto",
                                     "Suspend=60", "LcdOff=1", "GetCharger",     "Suspend",
                                     "IRRecordX",  ""};
const size_t kCommandTextCount = sizeof kCommandTexts / sizeof kCommandTexts[0];

// The updater's binary requests, type byte first: an erase and a read of one row.
const Bytes kBootloaderRequests[] = {{mcu::kTypeBootErase, 0x01, 0x00, 0x0C, 0x00},
                                     {mcu::kTypeBootRead, 0x40, 0x00, 0x0C, 0x00}};

bool IsBootloaderRequest(const mcu::McuMessage& message)
{
    const uint8_t type = message.payload[0];
    return message.requester == nullptr &&
           (type == mcu::kTypeBootRead || type == mcu::kTypeBootWrite ||
            type == mcu::kTypeBootErase || type == mcu::kTypeBootFinish);
}

std::string HeadText(const mcu::McuQueue& queue)
{
    const mcu::McuMessage& head = queue.front();
    return std::string(head.payload.begin() + 1, head.payload.end());
}

Bytes FrameOf(const mcu::McuMessage& message)
{
    return mcu::EncodeFrame(message.payload.data(), message.payload.size());
}

// What the port wrote in one step, as whole frames (the first preamble byte goes out alone).
std::vector<Bytes> FramesWritten(const std::vector<Bytes>& writes, size_t from)
{
    std::vector<Bytes> frames;
    for (size_t i = from; i < writes.size(); ++i) {
        if (writes[i].size() == 1 && i + 1 < writes.size()) {
            Bytes frame = writes[i];
            frame.insert(frame.end(), writes[i + 1].begin(), writes[i + 1].end());
            frames.push_back(frame);
            ++i;
        } else {
            frames.push_back(writes[i]);
        }
    }
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InputReader in(data, size);
    Port port;
    Events events;
    mcu::McuQueue queue;
    const uint8_t commands = in.Byte() % 5;
    for (uint8_t i = 0; i < commands; ++i) {
        const uint8_t choice = in.Byte();
        const size_t which = (choice & 0x7F) % (kCommandTextCount + 2);
        if (which >= kCommandTextCount) {
            const Bytes& request = kBootloaderRequests[which - kCommandTextCount];
            mcu::QueueMcuMessage(queue, port, nullptr, request.data() + 1, request.size() - 1,
                                 request[0]);
            continue;
        }
        const std::string text = kCommandTexts[which];
        mcu::WindowRef requester =
            (choice & 0x80) ? reinterpret_cast<mcu::WindowRef>(0x1234) : nullptr;
        mcu::QueueMcuMessage(queue, port, requester, reinterpret_cast<const uint8_t*>(text.data()),
                             text.size(), mcu::kTypeText);
    }

    mcu::McuReceiver receiver;
    mcu::FrameReceiver frames;
    FrameModel model;
    int failures = 0; // consecutive checksum failures, as the model counts them
    // A resend was asked for and no good frame has come since; unknown after an open stretch
    // until a resend, a good frame or a dropped queue tells.
    bool resendAwaited = false;
    bool resendKnown = true;
    const Bytes resendFrame = [] {
        const uint8_t resend[] = {mcu::kTypeText, 'R', 'e', 's', 'e', 'n', 'd'};
        return mcu::EncodeFrame(resend, sizeof resend);
    }();

    // The line's idle check runs after every `idleEvery` bytes (never for 0); it comes twice in
    // a row there: first while the line is busy (a byte read lately, another still on its way),
    // which changes nothing, then when the line has been quiet long enough.
    const uint8_t idleEvery = in.Byte();
    size_t bytesSeen = 0;
    bool idleNow = false;
    while (!in.Empty() || idleNow) {
        const bool idle = idleNow;
        const uint8_t b = idle ? 0 : in.Byte();
        idleNow = !idle && idleEvery != 0 && ++bytesSeen % idleEvery == 0;
        const size_t queued = queue.size();
        // Only an end byte or the idle check can end a frame: the queue's state before it is
        // kept for the checks below.
        const bool ending = idle || b == mcu::kEnd;
        const Bytes head = !ending || queue.empty() ? Bytes() : FrameOf(queue.front());
        const std::string headText = !ending || queue.empty() ? std::string() : HeadText(queue);
        const bool headFromProgram = !queue.empty() && queue.front().requester != nullptr;
        const bool headBootloaderRequest = !queue.empty() && IsBootloaderRequest(queue.front());
        const Bytes next = !ending || queue.size() < 2 ? Bytes() : FrameOf(queue[1]);
        const size_t writesBefore = port.writes.size();
        const size_t eventsBefore = events.seen.size();

        mcu::FrameReceiver::Result::Value result = mcu::FrameReceiver::Result::None;
        FrameModel::Outcome outcome = FrameModel::Outcome::None;
        if (idle) {
            mcu::LineActivity line;
            line.bytesRead = receiver.BytesReceived() + 1;
            line.quietMs = mcu::kLineIdleMs - 1;
            receiver.OnLineIdle(line, queue, port);
            line.bytesRead = receiver.BytesReceived();
            line.quietMs = mcu::kLineIdleMs;
            receiver.OnLineIdle(line, queue, port);
            // What the receiver's idle check does to the frame, as its interface describes it.
            if (frames.InFrame()) {
                frames.Abandon();
                result = mcu::FrameReceiver::Result::ChecksumError;
            }
            outcome = model.Idle();
        } else {
            result = frames.Push(b);
            outcome = model.Push(b);
            receiver.OnMcuByte(b, queue, port, events);
        }
        FUZZ_CHECK(frames.Payload().capacity() <= kBufferCapacityLimit);

        FUZZ_CHECK(ending || outcome == FrameModel::Outcome::None ||
                   outcome == FrameModel::Outcome::Open);
        const std::vector<Bytes> sent = port.writes.size() == writesBefore
                                            ? std::vector<Bytes>()
                                            : FramesWritten(port.writes, writesBefore);
        const std::vector<std::string> fired =
            events.seen.size() == eventsBefore
                ? std::vector<std::string>()
                : std::vector<std::string>(events.seen.begin() + static_cast<long>(eventsBefore),
                                           events.seen.end());
        switch (outcome) {
        case FrameModel::Outcome::Open:
            // Not decided by the line's definition: take the receiver's count from here on.
            failures = receiver.ChecksumFailures();
            if (!sent.empty() && sent.back() == resendFrame)
                resendAwaited = resendKnown = true;
            else if (failures == 0)
                resendKnown = false; // a good frame or a dropped queue, or nothing at all
            continue;
        case FrameModel::Outcome::None:
            FUZZ_CHECK(result == mcu::FrameReceiver::Result::None);
            FUZZ_CHECK(sent.empty() && fired.empty() && queue.size() == queued);
            continue;
        case FrameModel::Outcome::ChecksumError:
            FUZZ_CHECK(result == mcu::FrameReceiver::Result::ChecksumError);
            FUZZ_CHECK(fired.empty());
            if (idle && !headBootloaderRequest) {
                // Only dropped: the resend would bring the last frame, whatever it answered.
                FUZZ_CHECK(sent.empty() && queue.size() == queued);
                FUZZ_CHECK(receiver.ChecksumFailures() == failures);
                continue;
            }
            if (++failures >= 3) {
                failures = 0;
                resendAwaited = false;
                resendKnown = true;
                FUZZ_CHECK(queue.empty() && sent.empty());
            } else {
                FUZZ_CHECK(queue.size() == queued);
                // A frame opened by a single 55 where none was open, while a resend is awaited,
                // may be the rest of a frame cut in two: it is not asked for again, since one
                // resend brings the whole frame. Every other failure is asked for.
                const bool singleKnown = model.SingleStartKnown();
                const bool mustAsk =
                    (resendKnown && !resendAwaited) || (singleKnown && !model.SingleStart());
                const bool mustNotAsk =
                    resendKnown && resendAwaited && singleKnown && model.SingleStart();
                if (mustAsk || !sent.empty())
                    FUZZ_CHECK(sent.size() == 1 && sent[0] == resendFrame);
                if (mustNotAsk)
                    FUZZ_CHECK(sent.empty());
                if (!sent.empty())
                    resendAwaited = resendKnown = true;
            }
            FUZZ_CHECK(receiver.ChecksumFailures() == failures);
            continue;
        case FrameModel::Outcome::Payload: break;
        }

        FUZZ_CHECK(result == mcu::FrameReceiver::Result::Payload);
        FUZZ_CHECK(frames.Payload() == model.Payload());
        failures = 0;
        resendAwaited = false;
        resendKnown = true;
        FUZZ_CHECK(receiver.ChecksumFailures() == 0);
        const Bytes& payload = model.Payload();
        if (payload.empty())
            continue;
        const uint8_t type = payload[0];
        if (type == mcu::kTypeAck) {
            if (queued == 0) {
                FUZZ_CHECK(fired.empty() && sent.empty());
                continue;
            }
            FUZZ_CHECK(queue.size() == queued - 1);
            // The next command goes out when it was already waiting.
            FUZZ_CHECK(queued == 1 ? sent.empty() : (sent.size() == 1 && sent[0] == next));
            if (payload.size() == 1) {
                FUZZ_CHECK(fired.empty());
            } else if (headFromProgram) {
                FUZZ_CHECK(fired.size() == 1 && fired[0] == "forward");
            } else {
                std::vector<std::string> expected;
                if (headText == "IRRecord")
                    expected.push_back("ir");
                else if (headText == "GotoBootloader")
                    expected.push_back("bootloader");
                else if (headText.rfind("Suspend=", 0) == 0 || headText.rfind("LcdOff=", 0) == 0)
                    expected.push_back("suspend-ack");
                FUZZ_CHECK(fired == expected);
            }
        } else if (type == mcu::kTypeLog) {
            FUZZ_CHECK(fired.size() == 1 && fired[0] == "log");
            FUZZ_CHECK(events.lastLog.size() == payload.size() - 1);
            for (size_t i = 1; i < payload.size(); ++i)
                FUZZ_CHECK(static_cast<unsigned>(events.lastLog[i - 1]) == payload[i]);
        } else if (type == mcu::kTypeText) {
            std::string text(payload.begin() + 1, payload.end());
            text = text.substr(0, text.find('\0'));
            const mcu::McuText parsed = mcu::ParseMcuText(text);
            if (parsed.kind == mcu::McuTextKind::Resend) {
                FUZZ_CHECK(fired.empty() && queue.size() == queued);
                FUZZ_CHECK(queued == 0 ? sent.empty() : (sent.size() == 1 && sent[0] == head));
            } else {
                FUZZ_CHECK(sent.empty() && queue.size() == queued);
                FUZZ_CHECK(fired.size() == (parsed.kind == mcu::McuTextKind::None ? 0u : 1u));
            }
        } else if (type == mcu::kTypeBootRead || type == mcu::kTypeBootWrite ||
                   type == mcu::kTypeBootErase || type == mcu::kTypeBootFinish) {
            FUZZ_CHECK(queue.size() == (queued == 0 ? 0 : queued - 1));
            FUZZ_CHECK(fired.size() == (queued == 0 ? 0u : 1u));
        } else {
            FUZZ_CHECK(fired.empty() && sent.empty() && queue.size() == queued);
        }
    }
    return 0;
}
