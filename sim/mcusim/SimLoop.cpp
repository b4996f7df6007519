#include "SimLoop.h"

#include "SimCommands.h"
#include "SimFrame.h"
#include "SimPace.h"
#include "SimProgress.h"
#include "sim/simcore/Process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>
#include <random>
#include <termios.h>
#include <unistd.h>

namespace mcusim {

namespace {

// One byte on the line: start bit, 8 data bits, stop bit at 57600 baud.
constexpr std::chrono::nanoseconds kByteTime(1000000000LL * 10 / 57600);

// Bytes of a paced line handled at one wake-up: about a millisecond of line at the given byte
// time, at least one.
size_t GroupOf(std::chrono::nanoseconds byteTime)
{
    return std::max<size_t>(1, static_cast<size_t>(std::chrono::milliseconds(1) / byteTime));
}

// The line starts raw at the microcontroller's rate.
const simcore::Identity kIdentity = {"mcusim", "mcu> ", B57600};

using simcore::Clock;
using simcore::PortWrite;

// Everything the simulator puts on the line goes through here, in order; each item is logged
// when its first byte goes out. Paced, a byte reaches the device when its wire time is over, as
// a UART's receiver has a byte once its stop bit is in.
class Transmitter {
public:
    explicit Transmitter(simcore::Journal& journal) : journal_(journal) {}

    LineOptions options;

    void Queue(Bytes bytes, std::string logText)
    {
        if (int flipped = Corrupt(bytes))
            logText += " (" + std::to_string(flipped) + " bit errors)";
        if (queue_.empty())
            line_.StartAt(Clock::now());
        queue_.push_back({std::move(bytes), std::move(logText)});
    }

    void SetPace(bool on)
    {
        options.pace = on;
        line_.RestartAt(Clock::now());
    }
    void SetRate(double rate)
    {
        options.rate = rate;
        line_.SetByteTime(std::chrono::nanoseconds(
            static_cast<long long>(static_cast<double>(kByteTime.count()) / rate)));
    }
    // Bytes sent on the paced line that found the device's input full.
    size_t Overruns() const { return overruns_; }

    void SetBitErrors(double rate, uint32_t seed)
    {
        options.bitErrorRate = rate;
        options.seed = seed;
        random_.seed(seed);
        bitsToError_ = -1;
    }

    // Writes what is due. Unpaced, it stops when the pty takes no more (Blocked). Paced, it
    // writes the bytes whose wire time is over and stops until the next one's is (NextDue): the
    // line has no flow control, and a byte that finds the device's input full is lost and
    // counted, as on a UART whose receive buffer has overrun.
    void Pump(simcore::Process& port)
    {
        blocked_ = false;
        while (!queue_.empty()) {
            Item& item = queue_.front();
            if (!item.logged) {
                journal_.Write(port.LineCutMs() > 0 ? item.logText + " (lost: the line is cut)"
                                                    : item.logText);
                item.logged = true;
            }
            size_t count = item.bytes.size() - item.sent;
            if (options.pace) {
                count = line_.Through(Clock::now(), count);
                if (count == 0)
                    return;
            }
            size_t n = 0;
            const PortWrite wrote = port.Write(item.bytes.data() + item.sent, count, n);
            if (wrote == PortWrite::Failed) {
                queue_.pop_front();
                continue;
            }
            if (options.pace) {
                const size_t taken = wrote == PortWrite::Full ? 0 : n;
                NoteOverrun(count - taken);
                item.sent += count;
                line_.Passed(count);
                if (item.sent == item.bytes.size())
                    queue_.pop_front();
                continue;
            }
            if (wrote == PortWrite::Full) {
                blocked_ = true;
                return;
            }
            item.sent += n;
            if (item.sent == item.bytes.size())
                queue_.pop_front();
            else
                blocked_ = true;
            if (blocked_)
                return;
        }
    }

    bool Empty() const { return queue_.empty(); }
    size_t Queued() const
    {
        size_t bytes = 0;
        for (const Item& item : queue_)
            bytes += item.bytes.size() - item.sent;
        return bytes;
    }
    bool Blocked() const { return blocked_; }
    // Paced bytes go out in groups of about a millisecond of line, so that the loop does not
    // wake for every byte; a frame's last byte goes out at its own time, so that the frame ends
    // on the line when the line rate says.
    std::optional<Clock::time_point> NextDue() const
    {
        if (queue_.empty() || blocked_ || !options.pace)
            return std::nullopt;
        const Item& item = queue_.front();
        const size_t group =
            std::min<size_t>(item.bytes.size() - item.sent, GroupOf(line_.ByteTime()));
        return line_.ThroughAt(group);
    }

private:
    struct Item {
        Bytes bytes;
        std::string logText;
        size_t sent = 0;
        bool logged = false;
    };
    // Inverts bits at the rate, the gaps between errors drawn from the seeded generator so
    // that a run with the same seed and traffic repeats. Returns how many were inverted.
    int Corrupt(Bytes& bytes)
    {
        if (options.bitErrorRate <= 0)
            return 0;
        int flipped = 0;
        long long bit = 0;
        const long long bits = static_cast<long long>(bytes.size()) * 8;
        for (;;) {
            if (bitsToError_ < 0) {
                std::geometric_distribution<long long> gap(std::min(options.bitErrorRate, 1.0));
                bitsToError_ = gap(random_);
            }
            if (bit + bitsToError_ >= bits) {
                bitsToError_ -= bits - bit;
                return flipped;
            }
            bit += bitsToError_;
            bytes[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            ++flipped;
            ++bit;
            bitsToError_ = -1;
        }
    }

    // The log says when the device's input first overflows and how much was lost by the time
    // it takes bytes again, not a line per byte.
    void NoteOverrun(size_t lost)
    {
        overruns_ += lost;
        if (lost > 0 && overrunRun_ == 0)
            journal_.Write("note overrun: the device's input is full, bytes are lost");
        if (lost == 0 && overrunRun_ > 0) {
            journal_.Write("note overrun over: " + std::to_string(overrunRun_) + " bytes lost");
            overrunRun_ = 0;
        }
        overrunRun_ += lost;
    }

    simcore::Journal& journal_;
    std::deque<Item> queue_;
    size_t overruns_ = 0;
    size_t overrunRun_ = 0; // bytes lost since the input last took one
    PacedLine line_{kByteTime};
    bool blocked_ = false;
    std::mt19937 random_{1};
    long long bitsToError_ = -1; // bits still to go out before the next error; -1: not drawn
};

class Simulator : public simcore::Simulation, public McuLink, public CommandHost {
public:
    explicit Simulator(const SimOptions& options)
        : options_(options), process_(kIdentity, options.common, *this), tx_(process_.Log()),
          device_(*this)
    {
        device_.settings = options.mcu;
        tx_.options = options.line;
        tx_.SetRate(options.line.rate);
        tx_.SetBitErrors(options.line.bitErrorRate, options.line.seed);
    }

    int Run() { return process_.Run(); }

    // Simulation
    bool Prepare() override;
    CommandResult RunCommand(const std::string& line) override
    {
        return mcusim::RunCommand(*this, line);
    }
    void OnPtyInput(const uint8_t* data, size_t length) override;
    void PumpOutput() override { tx_.Pump(process_); }
    bool OutputBlocked() const override { return tx_.Blocked(); }
    std::optional<Clock::time_point> NextDue() const override;
    void OnTick() override { PumpRx(); }
    void DrainBeforeExit() override;

    // McuLink
    void SendFrame(const Bytes& payload) override;
    void SendBadFrame(const Bytes& payload) override;
    void SendBadEndFrame(const Bytes& payload) override;
    void Note(const std::string& text) override { process_.Log().Write("note " + text); }

    // CommandHost
    McuDevice& Device() override { return device_; }
    void WriteRaw(const Bytes& bytes) override { Transmit(bytes, "tx raw " + HexBytes(bytes)); }
    void SetPace(bool on) override
    {
        tx_.SetPace(on);
        // What was still on the paced line arrives at once.
        while (!on && !rxLine_.empty()) {
            const uint8_t byte = rxLine_.front();
            rxLine_.pop_front();
            OnRxByte(byte);
        }
    }
    void SetBitErrors(double rate, uint32_t seed) override { tx_.SetBitErrors(rate, seed); }
    double BitErrorRate() const override { return tx_.options.bitErrorRate; }
    size_t CountRx(const TextPattern& pattern) const override { return process_.CountRx(pattern); }
    bool CutLine(int ms) override
    {
        process_.CutLine(ms);
        return true;
    }
    int LineCutMs() const override { return process_.LineCutMs(); }
    void SetPaceRate(double rate) override { tx_.SetRate(rate); }
    double PaceRate() const override { return tx_.options.pace ? tx_.options.rate : 0; }
    size_t Overruns() const override { return tx_.Overruns(); }
    size_t Queued() const override { return tx_.Queued(); }
    size_t Unread() const override { return process_.Unread(); }

private:
    // Unpaced output goes out at once, so the log keeps the order in which things happened.
    void Transmit(Bytes bytes, std::string logText)
    {
        if (progress_.Active())
            progress_.OnLineBytes(bytes.size());
        tx_.Queue(std::move(bytes), std::move(logText));
        tx_.Pump(process_);
    }
    void PumpRx();
    void OnRxByte(uint8_t byte);
    void OnFrame(const Bytes& payload);
    void FollowUpdate(uint8_t type, const Bytes& payload);
    void EndUpdate(Clock::time_point now);

    const SimOptions& options_;
    simcore::Process process_;
    Transmitter tx_;
    McuDevice device_;
    wire::Deframer deframer_;

    Bytes rawRx_; // the line's bytes since the last frame ended, for the bad-checksum log
    std::deque<uint8_t> rxLine_;  // read from the pty, still on the paced line
    PacedLine rxPace_{kByteTime}; // rxLine_'s first byte is the line's next

    // A firmware update on the console: one progress line instead of its frame lines.
    UpdateProgress progress_;
    Clock::time_point progressShown_{};
    bool echoBeforeUpdate_ = false;
    bool updateFollowed_ = false; // in this stay of the bootloader
};

bool Simulator::Prepare()
{
    for (const std::string& fault : options_.faults) {
        CommandResult result = mcusim::RunCommand(*this, "fault " + fault);
        if (result.outcome == Outcome::Error) {
            fprintf(stderr, "mcusim: --fault %s: %s\n", fault.c_str(), result.text.c_str());
            return false;
        }
    }
    return true;
}

void Simulator::SendFrame(const Bytes& payload)
{
    Bytes frame = wire::FrameOf(payload);
    if (frame.empty()) {
        Note("payload of " + std::to_string(payload.size()) + " bytes not sent");
        return;
    }
    Transmit(std::move(frame), PayloadLogText(Direction::Tx, payload));
}

void Simulator::SendBadEndFrame(const Bytes& payload)
{
    Bytes frame = wire::FrameOf(payload);
    if (frame.empty())
        return;
    // One bit error in the end byte: 04 becomes 14, which is data to the receiver.
    frame.back() = wire::kClose ^ 0x10;
    Transmit(std::move(frame), PayloadLogText(Direction::Tx, payload) + " (end byte 14)");
}

void Simulator::SendBadFrame(const Bytes& payload)
{
    Bytes frame = EncodeBadFrame(payload);
    if (frame.empty())
        return;
    std::string logText = "tx bad-checksum " + HexBytes(frame);
    Transmit(std::move(frame), std::move(logText));
}

void Simulator::OnPtyInput(const uint8_t* data, size_t length)
{
    if (progress_.Active())
        progress_.OnLineBytes(length);
    if (!tx_.options.pace) {
        for (size_t i = 0; i < length; ++i)
            OnRxByte(data[i]);
        return;
    }
    // A paced line delivers what the device wrote no faster than the line carries it.
    if (rxLine_.empty())
        rxPace_.StartAt(Clock::now());
    rxLine_.insert(rxLine_.end(), data, data + length);
    PumpRx();
}

void Simulator::PumpRx()
{
    const Clock::time_point now = Clock::now();
    while (!rxLine_.empty() && rxPace_.Through(now, 1) == 1) {
        rxPace_.Passed(1);
        const uint8_t byte = rxLine_.front();
        rxLine_.pop_front();
        OnRxByte(byte);
    }
}

void Simulator::OnRxByte(uint8_t byte)
{
    rawRx_.push_back(byte);
    wire::Heard heard = deframer_.Take(byte);
    switch (heard.kind) {
    case wire::Heard::Kind::Nothing:
        if (rawRx_.size() > 2 * (2 * wire::kLongestPayload + 5))
            rawRx_.erase(rawRx_.begin(), rawRx_.begin() + rawRx_.size() / 2);
        return;
    case wire::Heard::Kind::Payload: OnFrame(heard.payload); break;
    case wire::Heard::Kind::BadCheck: {
        auto start = std::find(rawRx_.begin(), rawRx_.end(), wire::kSync);
        process_.Log().Write("rx bad-checksum " + HexBytes(Bytes(start, rawRx_.end())));
        break;
    }
    }
    rawRx_.clear();
}

void Simulator::OnFrame(const Bytes& payload)
{
    process_.Log().Write(PayloadLogText(Direction::Rx, payload));
    // A frame with nothing but its check byte has no type: it goes the way of a type nobody
    // knows.
    const uint8_t type = payload.empty() ? 0 : payload[0];
    BootFaults& faults = device_.boot.faults;
    if (faults.wireCutType != 0 && type == faults.wireCutType &&
        (type != wire::kText ||
         std::string(payload.begin() + 1, payload.end()) == "GotoBootloader") &&
        ++faults.wireCutSeen == faults.wireCutNth)
        process_.CutLine(faults.wireCutMs);
    device_.OnPayload(payload);
    FollowUpdate(type, payload);
    if (type == wire::kText)
        process_.OnReceivedText(std::string(payload.begin() + 1, payload.end()));
}

// From the bootloader's start to the update's finish, or to the hand-over to the firmware when an
// update breaks off. The log file keeps every frame; the console shows them only with --verbose.
void Simulator::FollowUpdate(uint8_t type, const Bytes& payload)
{
    const Clock::time_point now = Clock::now();
    if (!device_.boot.active) {
        EndUpdate(now);
        updateFollowed_ = false;
        return;
    }
    if (!progress_.Active() && !updateFollowed_) {
        progress_.Start(now);
        updateFollowed_ = true;
        echoBeforeUpdate_ = process_.Log().echo;
        if (process_.Screen().Console() && !options_.common.verbose)
            process_.Log().echo = false;
    }
    if (!progress_.Active())
        return;
    if (type == wire::kBootErase || type == wire::kBootWrite || type == wire::kBootRead ||
        type == wire::kBootFinish)
        progress_.OnRequest(type, payload.size() >= 5 ? RequestImageAddress(payload) : 0, now);
    if (type == wire::kBootFinish) {
        EndUpdate(now);
        return;
    }
    // A few times a second is live enough, and keeps the redraws off the line's pace.
    if (now - progressShown_ >= std::chrono::milliseconds(100)) {
        process_.Screen().SetStatus(progress_.Line(now));
        progressShown_ = now;
    }
}

void Simulator::EndUpdate(Clock::time_point now)
{
    if (!progress_.Active())
        return;
    process_.Screen().SetStatus("");
    process_.Log().echo = echoBeforeUpdate_;
    process_.Log().Write("note " + progress_.Finish(now));
}

std::optional<Clock::time_point> Simulator::NextDue() const
{
    std::optional<Clock::time_point> next = tx_.NextDue();
    if (!rxLine_.empty()) {
        // The device's bytes come off the line in the same groups, the last one at its time.
        const size_t group = std::min<size_t>(rxLine_.size(), GroupOf(kByteTime));
        const Clock::time_point due = rxPace_.ThroughAt(group);
        if (!next || due < *next)
            next = due;
    }
    return next;
}

void Simulator::DrainBeforeExit()
{
    // What "quit" follows on the line still goes out, unless nobody reads the port.
    Clock::time_point giveUp = Clock::now() + std::chrono::seconds(2);
    while (!tx_.Empty() && Clock::now() < giveUp) {
        tx_.Pump(process_);
        if (!tx_.Empty())
            usleep(1000);
    }
}

} // namespace

int RunSimulator(const SimOptions& options)
{
    Simulator simulator(options);
    return simulator.Run();
}

} // namespace mcusim
