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

void UpdateProgress::OnRequest(uint8_t type, uint32_t address)
{
    switch (type) {
    case wire::kBootErase:
        ++erases_;
        for (uint32_t row = 0; row < kRowsPerPage; ++row) {
            if (!IsKeptAddress(address + row * kRowBytes))
                ++rowsErased_;
        }
        break;
    case wire::kBootWrite: ++writes_; break;
    case wire::kBootRead: ++reads_; break;
    case wire::kBootFinish: ++finishes_; break;
    }
}

size_t UpdateProgress::Total() const
{
    // Every row written is read back; once the reads begin, the rows written are all there are.
    const size_t rows = reads_ > 0 ? writes_ : std::max(rowsErased_, writes_);
    return erases_ + 2 * rows + 1;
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
        const double left = seconds / static_cast<double>(done) * static_cast<double>(total - done);
        char time[32];
        snprintf(time, sizeof time, ", %.0f s left", left);
        text += time;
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
