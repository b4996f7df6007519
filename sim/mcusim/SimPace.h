// The clock of a paced line: the byte time of the line's rate, and when each byte sent on it
// reaches the far end. It holds no bytes and reads no clock; the caller says what time it is.
#pragma once

#include <chrono>
#include <cstddef>

namespace mcusim {

// One direction of the line. Bytes go on the wire back to back while there are bytes to send,
// each for one byte time (start bit, eight data bits, stop bit), and each reaches the far end
// when its wire time is over: a receiver has a byte once its stop bit is in.
class PacedLine {
public:
    using Clock = std::chrono::steady_clock;

    explicit PacedLine(std::chrono::nanoseconds byteTime) : byteTime_(byteTime) {}

    std::chrono::nanoseconds ByteTime() const { return byteTime_; }
    void SetByteTime(std::chrono::nanoseconds byteTime) { byteTime_ = byteTime; }

    // Bytes to send at now on a line that carried everything before: the next byte starts at
    // now, or when the last one's wire time is over if that is later (an idle line saves up no
    // time).
    void StartAt(Clock::time_point now)
    {
        if (next_ < now)
            next_ = now;
    }
    // The next byte starts at now whatever the line did before.
    void RestartAt(Clock::time_point now) { next_ = now; }

    // When the next byte starts on the wire.
    Clock::time_point NextStart() const { return next_; }
    // When the count-th byte from the next on (1 for the next) has reached the far end.
    Clock::time_point ThroughAt(size_t count) const
    {
        return next_ + static_cast<long long>(count) * byteTime_;
    }
    // How many of waiting bytes have reached the far end by now.
    size_t Through(Clock::time_point now, size_t waiting) const
    {
        if (now <= next_ || byteTime_.count() <= 0)
            return 0;
        const size_t through = static_cast<size_t>((now - next_) / byteTime_);
        return through < waiting ? through : waiting;
    }
    // count bytes have been handed to the far end: the line goes on after them.
    void Passed(size_t count) { next_ += static_cast<long long>(count) * byteTime_; }

private:
    std::chrono::nanoseconds byteTime_;
    Clock::time_point next_{};
};

} // namespace mcusim
