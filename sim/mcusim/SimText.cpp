#include "SimText.h"

#include "SimFrame.h"

namespace mcusim {

std::string PayloadLogText(Direction direction, const Bytes& payload)
{
    std::string out = direction == Direction::Rx ? "rx" : "tx";
    if (payload.empty())
        return out;
    uint8_t type = payload[0];
    out += ' ';
    out += std::to_string(type);
    const uint8_t* data = payload.data() + 1;
    size_t length = payload.size() - 1;
    if (type == wire::kText || type == wire::kLog) {
        out += ' ';
        out += QuotedText(data, length);
    } else if (length > 0) {
        out += ' ';
        out += HexBytes(data, length);
    }
    return out;
}

} // namespace mcusim
