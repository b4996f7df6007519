// The checklist's Bluetooth module test without the platform: the module's command frames, the
// partner address rules and the order of the test's steps. The port, the pins, the audio
// routing, the waits, the boxes and the sound are reached through BluetoothTestHost.
#pragma once

#include "common/Dialect.h"

#include <cstddef>
#include "common/Types.h"
#include <string>
#include <vector>

namespace bt {

// The module's multiplexing frame on its control link: BF FF, the piece length high and low,
// the command text without a line end, 00.
const uint8_t kFrameStart = 0xBF;
const uint8_t kControlLink = 0xFF;
const uint8_t kFrameEnd = 0x00;
const size_t kFrameOverhead = 5;
const size_t kMaxPiece = 1024; // longer command texts go out in pieces of this size

// xx:xx:xx:xx:xx:xx
const size_t kAddressLength = 17;

const uint32_t kModuleBaudRate = 115200;

// "Bluetooth error %d" numbers.
const int kErrorPortNotOpen = 1;

extern const wchar_t kAddressFormatText[]; // "Mac address format: xx:xx:xx:xx:xx:xx"
extern const wchar_t kPlayingText[];       // "Playing sound test"
extern const wchar_t kTestSoundPath[];     // the stereo sound the partner plays back

// Where frames go; write results are not examined: the operator hears whether the test worked.
class IwrapPort {
public:
    virtual ~IwrapPort() {}
    virtual void Write(const uint8_t* bytes, size_t length) = 0;
};

// One frame for a piece of at most kMaxPiece bytes; empty for an empty or longer piece.
V2_NODISCARD std::vector<uint8_t> IwrapFrame(const uint8_t* piece, size_t length);

// Frames the text piece by piece, one Write per frame. An empty text sends nothing.
void SendIwrapCommand(IwrapPort& port, const std::string& text);

// Exactly 17 characters, each one outside the separator positions 3, 6, 9, 12 and 15 (counting
// from 1) a hexadecimal digit; the separators themselves are not looked at.
V2_NODISCARD bool IsBtAddressFormat(const std::wstring& text);

// The partner address from the whole contents of btmac.txt: empty for more than 17 bytes,
// otherwise one character per byte up to the first zero byte.
V2_NODISCARD std::wstring RemoteAddressFromFile(const uint8_t* data, size_t size);

// Texts to the module are 8-bit: the low byte of each character.
V2_NODISCARD std::string LowBytes(const std::wstring& text);

// "Bluetooth error 1".
V2_NODISCARD std::wstring BluetoothErrorText(int number);

// What the test needs of the service. The boxes and the sound block until they are done.
class BluetoothTestHost : public IwrapPort {
public:
    virtual void ClearVerdict() = 0; // the operator's check box
    virtual void SetBluetoothLines(bool active) = 0;
    virtual void SetAudioRoute(int mode) = 0;
    // Creates the port object for the module's port; true when the port is open.
    V2_NODISCARD virtual bool OpenModulePort() = 0;
    virtual void StartMonitor() = 0;
    virtual void StopMonitor() = 0;
    virtual void DestroyModulePort() = 0;
    virtual void Pause(unsigned milliseconds) = 0;
    virtual void ShowInfo(const std::wstring& text) = 0;  // caption "Info"
    virtual void ShowError(const std::wstring& text) = 0; // caption "Error"
    virtual void PlaySoundFile(const std::wstring& path) = 0;
};

// The whole test for the address the operator entered. Every way out after the address check
// leaves the pins inactive, the audio on its normal route and the port closed.
void RunBluetoothTest(BluetoothTestHost& host, const std::wstring& address);

} // namespace bt
