#include "service/peripherals/BluetoothCore.h"
#include <cstddef>

#include "common/Format.h"
#include "service/audio/Audio.h"

#include <algorithm>

namespace bt {

const wchar_t kAddressFormatText[] = L"Mac address format: xx:xx:xx:xx:xx:xx";
const wchar_t kPlayingText[] = L"Playing sound test";
const wchar_t kTestSoundPath[] = L"\\flashdisk\\plimso\\leftandright.wav";

namespace {

// Audio routing modes (CAudio): the device's normal route, and the two routes towards the
// module, the first while its tone plays, the second for the audio link to the partner.
using audio::kRouteModuleLink;
using audio::kRouteNormal;
using audio::kRouteToModule;

// The module takes commands a moment after its lines are switched; each call to the partner
// is given its time to connect before the next step.
const unsigned kModuleWakeMs = 1000;
const unsigned kAfterSerialCallMs = 500;
const unsigned kAfterAudioCallMs = 5000;

bool IsHexDigit(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

// The port object is destroyed, the lines and the route put back, whichever way the test ends.
void Restore(BluetoothTestHost& host)
{
    host.DestroyModulePort();
    host.SetBluetoothLines(false);
    host.SetAudioRoute(kRouteNormal);
}

} // namespace

std::vector<uint8_t> IwrapFrame(const uint8_t* piece, size_t length)
{
    if (length == 0 || length > kMaxPiece)
        return std::vector<uint8_t>();
    std::vector<uint8_t> frame;
    frame.reserve(length + kFrameOverhead);
    frame.push_back(kFrameStart);
    frame.push_back(kControlLink);
    frame.push_back(static_cast<uint8_t>(length >> 8));
    frame.push_back(static_cast<uint8_t>(length & 0xFF));
    frame.insert(frame.end(), piece, piece + length);
    frame.push_back(kFrameEnd);
    return frame;
}

void SendIwrapCommand(IwrapPort& port, const std::string& text)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t sent = 0; sent < text.size();) {
        const size_t piece = std::min(text.size() - sent, kMaxPiece);
        const std::vector<uint8_t> frame = IwrapFrame(bytes + sent, piece);
        port.Write(&frame[0], frame.size());
        sent += piece;
    }
}

bool IsBtAddressFormat(const std::wstring& text)
{
    if (text.size() != kAddressLength)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool separator = (i + 1) % 3 == 0;
        if (!separator && !IsHexDigit(text[i]))
            return false;
    }
    return true;
}

std::wstring RemoteAddressFromFile(const uint8_t* data, size_t size)
{
    if (data == NULL || size > kAddressLength)
        return std::wstring();
    std::wstring text;
    for (size_t i = 0; i < size && data[i] != 0; ++i)
        text += static_cast<wchar_t>(data[i]);
    return text;
}

std::string LowBytes(const std::wstring& text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        bytes += static_cast<char>(static_cast<uint32_t>(text[i]) & 0xFF);
    return bytes;
}

std::wstring BluetoothErrorText(int number)
{
    wchar_t text[32];
    (void)FormatText(text, V2_COUNT_OF(text), L"Bluetooth error %d", number);
    return text;
}

void RunBluetoothTest(BluetoothTestHost& host, const std::wstring& address)
{
    if (!IsBtAddressFormat(address)) {
        host.ShowError(kAddressFormatText);
        return;
    }
    host.ClearVerdict();
    host.SetBluetoothLines(true);
    host.SetAudioRoute(kRouteToModule);
    if (!host.OpenModulePort()) {
        Restore(host);
        host.ShowError(BluetoothErrorText(kErrorPortNotOpen));
        return;
    }
    // The module's answers only reach the service window, which ignores them: the operator
    // judges the test by ear.
    host.StartMonitor();
    host.Pause(kModuleWakeMs);
    SendIwrapCommand(host, "PLAY 6,fgfgfg");
    host.ShowInfo(kPlayingText);

    host.SetAudioRoute(kRouteModuleLink);
    const std::string partner = LowBytes(address);
    SendIwrapCommand(host, "CALL " + partner + " 1101 RFCOMM");
    host.Pause(kAfterSerialCallMs);
    SendIwrapCommand(host, "CALL " + partner + " 19 A2DP");
    host.Pause(kAfterAudioCallMs);
    host.PlaySoundFile(kTestSoundPath);

    host.StopMonitor();
    Restore(host);
}

} // namespace bt
