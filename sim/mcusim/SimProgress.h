// What the console shows of a firmware update in place of its frame lines: one line, updated in
// place, with the requests done of the total, the bytes on the line, the rate and the time left.
//
// The time left is the requests still to come, each kind at the pace measured for it so far: the
// time from a request to the next one, averaged over the requests of its kind. The kinds differ
// too much for one pace: an erase moves a few bytes, a write and a read each move a row; and on an
// unpaced line the device reads a row back more slowly than it writes one. Reads not yet begun are
// reckoned at the writes' pace (the same bytes on the line); before a write has been timed there
// is no estimate.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace mcusim {

class UpdateProgress {
public:
    using Clock = std::chrono::steady_clock;

    void Start(Clock::time_point now);
    bool Active() const { return active_; }
    // A request of the update (erase, write, read or finish: the frame's type byte) for the
    // row or page at the image byte address, received at now.
    void OnRequest(uint8_t type, uint32_t address, Clock::time_point now);
    // Bytes on the line in either direction while the update runs.
    void OnLineBytes(size_t count) { bytes_ += count; }
    // Ends the update: what it came to, in one line for the log.
    std::string Finish(Clock::time_point now);

    // "update 123/645 requests, 45.6 kB, 5.7 kB/s, 12 s left".
    std::string Line(Clock::time_point now) const;
    // The requests the update takes: the erases so far, a write and a read for every row of
    // the pages erased that the bootloader lets be written, and the finish. Exact for a full
    // image; for one that fills a few rows only, the rows written count once the read-back
    // begins.
    size_t Total() const;
    size_t Done() const { return erases_ + writes_ + reads_ + finishes_; }
    // Seconds until the finish at the pace of each kind of request so far; negative while there
    // is none to go by (no write timed yet).
    double SecondsLeft() const;

private:
    // The kinds of request, as the paces are kept.
    enum Kind { kErase, kWrite, kRead, kFinish, kKinds };
    // The average time from a request of the kind to the next request; negative when none was
    // timed.
    double Pace(Kind kind) const;
    // The rows the update writes and reads back, as Total counts them.
    size_t Rows() const;
    double Seconds(Clock::time_point now) const;

    bool active_ = false;
    Clock::time_point start_{};
    size_t erases_ = 0, writes_ = 0, reads_ = 0, finishes_ = 0;
    size_t rowsErased_ = 0; // rows the bootloader may write in the pages erased
    size_t bytes_ = 0;
    // The time from each request to the next, summed per kind of the earlier one.
    bool timing_ = false; // a request came, lastKind_ and lastAt_ are set
    Kind lastKind_ = kErase;
    Clock::time_point lastAt_{};
    double spent_[kKinds] = {};
    size_t timed_[kKinds] = {};
};

} // namespace mcusim
