// Bluetooth partner addresses and the module's command frames: the address rule written out once
// more (17 characters, hex digits outside the separator places), the address file read up to its
// first zero byte, and a command text that comes back whole from its frames.
#include "fuzz/FuzzSupport.h"
#include "service/peripherals/BluetoothCore.h"

#include <string>
#include <vector>

namespace {

struct FramePort : bt::IwrapPort {
    std::vector<std::vector<uint8_t>> frames;
    void Write(const uint8_t* bytes, size_t length) override
    {
        frames.emplace_back(bytes, bytes + length);
    }
};

bool IsHex(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

bool ReferenceAddress(const std::wstring& text)
{
    if (text.size() != 17)
        return false;
    const size_t separators[] = {2, 5, 8, 11, 14};
    for (size_t i = 0; i < text.size(); ++i) {
        bool separator = false;
        for (size_t s : separators)
            separator = separator || s == i;
        if (!separator && !IsHex(text[i]))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::wstring wide;
    for (size_t i = 0; i + 1 < size; i += 2)
        wide.push_back(static_cast<wchar_t>(data[i] | data[i + 1] << 8));
    FUZZ_CHECK(bt::IsBtAddressFormat(wide) == ReferenceAddress(wide));

    const std::wstring fromFile = bt::RemoteAddressFromFile(data, size);
    if (size > bt::kAddressLength) {
        FUZZ_CHECK(fromFile.empty());
    } else {
        std::wstring expected;
        for (size_t i = 0; i < size && data[i] != 0; ++i)
            expected.push_back(static_cast<wchar_t>(data[i]));
        FUZZ_CHECK(fromFile == expected);
    }

    // The command text, whatever its bytes, in frames of at most one piece each.
    const std::string text(reinterpret_cast<const char*>(data), size);
    FramePort port;
    bt::SendIwrapCommand(port, text);
    std::string back;
    for (const std::vector<uint8_t>& frame : port.frames) {
        FUZZ_CHECK(frame.size() > bt::kFrameOverhead);
        const size_t length = static_cast<size_t>(frame[2]) << 8 | frame[3];
        FUZZ_CHECK(frame[0] == bt::kFrameStart && frame[1] == bt::kControlLink);
        FUZZ_CHECK(length >= 1 && length <= bt::kMaxPiece);
        FUZZ_CHECK(frame.size() == length + bt::kFrameOverhead && frame.back() == bt::kFrameEnd);
        back.append(frame.begin() + 4, frame.end() - 1);
    }
    FUZZ_CHECK(back == text);
    FUZZ_CHECK(port.frames.size() == (size + bt::kMaxPiece - 1) / bt::kMaxPiece);
    FUZZ_CHECK(bt::LowBytes(std::wstring(text.begin(), text.end())).size() == text.size());
    return 0;
}
