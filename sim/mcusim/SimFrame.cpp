#include "SimFrame.h"

#include <numeric>

namespace mcusim {
namespace wire {

namespace {

// The payload and its check byte; nothing longer is a frame.
constexpr size_t kLongestContent = kLongestPayload + 1;

bool NeedsStuffing(uint8_t b)
{
    return b == kSync || b == kStuff || b == kClose;
}

uint8_t SumOf(const Bytes& bytes)
{
    // Accumulated in an unsigned int and cut to 8 bits at the end: only the low byte counts.
    return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

} // namespace

uint8_t CheckOf(const Bytes& payload)
{
    return static_cast<uint8_t>(-SumOf(payload));
}

Bytes FrameWithCheck(const Bytes& payload, uint8_t check)
{
    if (payload.empty() || payload.size() > kLongestPayload)
        return {};
    Bytes line{kSync, kSync};
    auto put = [&line](uint8_t b) {
        if (NeedsStuffing(b))
            line.push_back(kStuff);
        line.push_back(b);
    };
    for (uint8_t b : payload)
        put(b);
    put(check);
    line.push_back(kClose);
    return line;
}

Bytes FrameOf(const Bytes& payload)
{
    return FrameWithCheck(payload, CheckOf(payload));
}

Heard Deframer::Take(uint8_t byte)
{
    switch (place_) {
    case Place::BetweenStuffed: place_ = Place::Between; return {};
    case Place::Between:
        if (byte == kSync) {
            content_.clear();
            place_ = Place::Inside;
        } else if (byte == kStuff) {
            place_ = Place::BetweenStuffed;
        }
        return {};
    case Place::InsideStuffed:
        content_.push_back(byte);
        place_ = Place::Inside;
        return {};
    case Place::Inside: break;
    }
    if (byte == kSync) {
        content_.clear();
        return {};
    }
    if (byte == kClose && !content_.empty())
        return Close();
    if (content_.size() == kLongestContent) {
        content_.clear();
        place_ = Place::Between;
        return {};
    }
    if (byte == kStuff)
        place_ = Place::InsideStuffed;
    else
        content_.push_back(byte);
    return {};
}

Heard Deframer::Close()
{
    place_ = Place::Between;
    Heard heard;
    if (SumOf(content_) != 0) {
        heard.kind = Heard::Kind::BadCheck;
        content_.clear();
        return heard;
    }
    content_.pop_back();
    heard.kind = Heard::Kind::Payload;
    heard.payload.swap(content_);
    return heard;
}

} // namespace wire
} // namespace mcusim
