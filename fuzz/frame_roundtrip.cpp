// A payload framed and received comes back exactly, after any bytes the line carried before the
// frame: nothing is delivered while the frame is read, and its end byte delivers the payload.
#include "fuzz/FuzzSupport.h"
#include "service/mcu/McuFrame.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InputReader in(data, size);
    const std::string noise = in.Bytes(in.Byte() % 64);
    const std::string text = in.Rest();
    const std::vector<uint8_t> payload(text.begin(), text.end());

    const std::vector<uint8_t> frame = mcu::EncodeFrame(payload.data(), payload.size());
    if (payload.empty() || payload.size() > mcu::kMaxPayload) {
        FUZZ_CHECK(frame.empty());
        return 0;
    }
    FUZZ_CHECK(frame.size() >= payload.size() + 4 && frame.size() <= 2 * payload.size() + 5);

    mcu::FrameReceiver receiver;
    for (char c : noise)
        (void)receiver.Push(static_cast<uint8_t>(c));
    for (size_t i = 0; i + 1 < frame.size(); ++i)
        FUZZ_CHECK(receiver.Push(frame[i]) == mcu::FrameReceiver::Result::None);
    FUZZ_CHECK(receiver.Push(frame.back()) == mcu::FrameReceiver::Result::Payload);
    FUZZ_CHECK(receiver.Payload() == payload);

    // A second copy right behind the first, as a resend brings it.
    for (size_t i = 0; i + 1 < frame.size(); ++i)
        FUZZ_CHECK(receiver.Push(frame[i]) == mcu::FrameReceiver::Result::None);
    FUZZ_CHECK(receiver.Push(frame.back()) == mcu::FrameReceiver::Result::Payload);
    FUZZ_CHECK(receiver.Payload() == payload);
    return 0;
}
