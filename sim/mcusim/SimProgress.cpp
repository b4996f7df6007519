#include "SimProgress.h"

#include "SimBootloader.h"
#include "SimFrame.h"

#include <algorithm>
#include <cstdio>

namespace mcusim {

namespace {

// The bootloader's units in image bytes: rows of 256, eight rows to a page.
constexpr uint32_t kRowBytes = 256;
constexpr uint32_t kRowsPerPage = 8;

std::string Kilobytes(double bytes)
{
    char text[32];
    snprintf(text, sizeof text, "%.1f kB", bytes / 1000);
    return text;
}

} // namespace

void UpdateProgress::Start(Clock::time_point now)
{
    *this = UpdateProgress{};
    active_ = true;
    start_ = now;
}

void UpdateProgress::OnRequest(uint8_t type, uint32_t address, Clock::time_point now)
{
    Kind kind = kFinish;
    switch (type) {
    case wire::kBootErase:
        kind = kErase;
        ++erases_;
        for (uint32_t row = 0; row < kRowsPerPage; ++row) {
            if (!IsKeptAddress(address + row * kRowBytes))
                ++rowsErased_;
        }
        break;
    case wire::kBootWrite:
        kind = kWrite;
        ++writes_;
        break;
    case wire::kBootRead:
        kind = kRead;
        ++reads_;
        break;
    case wire::kBootFinish: ++finishes_; break;
    default: return;
    }
    if (timing_) {
        spent_[lastKind_] += std::chrono::duration<double>(now - lastAt_).count();
        ++timed_[lastKind_];
    }
    timing_ = true;
    lastKind_ = kind;
    lastAt_ = now;
}

double UpdateProgress::Pace(Kind kind) const
{
    return timed_[kind] > 0 ? spent_[kind] / static_cast<double>(timed_[kind]) : -1;
}

double UpdateProgress::SecondsLeft() const
{
    const double write = Pace(kWrite);
    if (write < 0)
        return -1;
    const double read = Pace(kRead) < 0 ? write : Pace(kRead);
    // The finish is one short exchange, as an erase is.
    const double finish = std::max(Pace(kErase), 0.0);
    const size_t rows = Rows();
    const size_t writesLeft = rows > writes_ ? rows - writes_ : 0;
    const size_t readsLeft = rows > reads_ ? rows - reads_ : 0;
    return static_cast<double>(writesLeft) * write + static_cast<double>(readsLeft) * read +
           (finishes_ > 0 ? 0 : finish);
}

size_t UpdateProgress::Rows() const
{
    // Every row written is read back; once the reads begin, the rows written are all there are.
    return reads_ > 0 ? writes_ : std::max(rowsErased_, writes_);
}

size_t UpdateProgress::Total() const
{
    return erases_ + 2 * Rows() + 1;
}

double UpdateProgress::Seconds(Clock::time_point now) const
{
    return std::chrono::duration<double>(now - start_).count();
}

std::string UpdateProgress::Line(Clock::time_point now) const
{
    const double seconds = Seconds(now);
    const size_t done = Done(), total = std::max(Total(), done);
    std::string text = "update " + std::to_string(done) + "/" + std::to_string(total) +
                       " requests, " + Kilobytes(static_cast<double>(bytes_));
    if (seconds > 0.2 && done > 0) {
        text += ", " + Kilobytes(static_cast<double>(bytes_) / seconds) + "/s";
        const double left = SecondsLeft();
        if (left >= 0) {
            char time[32];
            snprintf(time, sizeof time, ", %.0f s left", left);
            text += time;
        }
    }
    return text;
}

std::string UpdateProgress::Finish(Clock::time_point now)
{
    active_ = false;
    const double seconds = Seconds(now);
    char text[160];
    snprintf(text, sizeof text,
             "update: %zu requests (%zu erase, %zu write, %zu read, %zu finish), "
             "%s in %.1f s, %s/s",
             Done(), erases_, writes_, reads_, finishes_,
             Kilobytes(static_cast<double>(bytes_)).c_str(), seconds,
             Kilobytes(seconds > 0 ? static_cast<double>(bytes_) / seconds : 0).c_str());
    return text;
}

} // namespace mcusim
