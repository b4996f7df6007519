// A whole firmware update between the service's updater, queue and receiver on one side and the
// microcontroller simulator's device and bootloader model on the other, over a line that a fault
// list can damage: a byte flipped, dropped, or one inserted, in either direction. When the line
// is quiet and a reply is awaited, the updater's time-out strikes. The run ends at the first
// outcome the update dialog would show.
#pragma once

#include "fuzz/FuzzSupport.h"
#include "fuzz/RefHex.h"
#include "service/firmware/UpdaterCore.h"
#include "service/mcu/McuProtocol.h"
#include "sim/mcusim/SimDevice.h"
#include "sim/mcusim/SimFrame.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace fuzz {

struct LineFault {
    enum Kind { Flip, Drop, Insert };
    bool towardsService; // else towards the microcontroller
    uint32_t index;      // the byte of that direction's stream it strikes
    Kind kind;
    uint8_t value; // the bits flipped, or the byte inserted
};

enum class UpdateOutcome { NotStarted, Done, Error, Timeout };

class UpdateRun : mcu::McuPort, mcu::McuEvents, fw::UpdaterPort, mcusim::McuLink {
public:
    explicit UpdateRun(std::vector<LineFault> faults) : faults_(std::move(faults)), device_(*this)
    {
    }

    UpdateOutcome Run(const std::string& hexText)
    {
        fw::MemoryHexSource file(hexText);
        if (updater_.StartFirmwareUpdate(file) != fw::UpdateStart::Started)
            return UpdateOutcome::NotStarted;
        // Full duplex: one byte each way per step.
        for (size_t step = 0; outcome_ == UpdateOutcome::NotStarted; ++step) {
            // A bounded exchange: a full update is under 400,000 bytes each way.
            FUZZ_CHECK(step < 4000000);
            const bool towardsDevice = Deliver(toDevice_, false);
            const bool towardsService = Deliver(toService_, true);
            if (towardsDevice || towardsService)
                continue;
            FUZZ_CHECK(updater_.timer != 0); // quiet without a reply awaited: a stall
            updater_.OnUpdateTimeout(timer_);
        }
        return outcome_;
    }

    // The device's memory holds every byte of the file that the update may program.
    bool MemoryEqualsFile(const std::map<uint32_t, uint8_t>& file) const
    {
        const mcusim::Bytes& memory = device_.boot.memory.Image();
        for (const auto& [address, value] : file) {
            if (address >= memory.size())
                return false;
            if (!mcusim::IsKeptAddress(address) && memory[address] != value)
                return false;
        }
        return true;
    }

private:
    bool Deliver(std::deque<uint8_t>& stream, bool towardsService)
    {
        if (stream.empty())
            return false;
        uint8_t byte = stream.front();
        stream.pop_front();
        uint32_t& index = towardsService ? sentToService_ : sentToDevice_;
        std::vector<uint8_t> arriving{byte};
        for (const LineFault& f : faults_) {
            if (f.towardsService != towardsService || f.index != index)
                continue;
            switch (f.kind) {
            case LineFault::Flip: arriving.back() ^= f.value ? f.value : 1; break;
            case LineFault::Drop: arriving.pop_back(); break;
            case LineFault::Insert: arriving.insert(arriving.begin(), f.value); break;
            }
            break;
        }
        ++index;
        for (uint8_t b : arriving) {
            if (towardsService) {
                receiver_.OnMcuByte(b, queue_, *this, *this);
                continue;
            }
            const mcusim::wire::Heard heard = deviceFrames_.Take(b);
            if (heard.kind == mcusim::wire::Heard::Kind::Payload)
                device_.OnPayload(heard.payload);
        }
        return true;
    }

    // The service's link.
    bool HasChannel() const override { return true; }
    void Write(const uint8_t* bytes, size_t length) override
    {
        toDevice_.insert(toDevice_.end(), bytes, bytes + length);
    }
    void Pause(unsigned) override {}

    // What the received payloads lead to: only the update's part matters here.
    void ForwardAcknowledgement(mcu::WindowRef, const uint8_t*, size_t) override {}
    void LearnIrCode(const uint8_t*, size_t) override {}
    void OnBootloaderEntered() override { updater_.OnBootloaderEntered(); }
    void OnSuspendAcknowledged() override {}
    void OnBootloaderReply(uint32_t address, const uint8_t* data, size_t length) override
    {
        updater_.OnBootloaderReply(address, data, length);
    }
    void AddPicLogLine(const std::wstring&) override {}
    void OnBatteryState(int32_t) override {}
    void OnBatteryVoltage(int32_t) override {}
    void OnChargerState(int32_t) override {}
    void OnFirmwareText(const std::string&) override {}
    void OnSerialText(const std::string&) override {}
    void OnBatteryWord(const std::string&) override {}
    void OnKey(mcu::KeyEvent::Value) override {}
    void OnSuspendText() override {}
    void OnKillText() override {}
    void OnLcdOnText() override {}

    // The updater's port.
    void QueuePayload(uint8_t type, const uint8_t* data, size_t length) override
    {
        mcu::QueueMcuMessage(queue_, *this, nullptr, data, length, type);
    }
    uintptr_t StartTimer(uint32_t) override { return timer_ = ++timers_; }
    void StopTimer(uintptr_t timer) override
    {
        if (timer == timer_)
            timer_ = 0;
    }
    void PostStatus(uint32_t status, int32_t) override
    {
        if (outcome_ != UpdateOutcome::NotStarted)
            return;
        if (status == fw::FW_DONE)
            outcome_ = UpdateOutcome::Done;
        else if (status == fw::FW_ERROR)
            outcome_ = UpdateOutcome::Error;
        else if (status == fw::FW_TIMEOUT)
            outcome_ = UpdateOutcome::Timeout;
    }
    void Trace(const std::string&, const std::string&) override {}
    void Log(const std::string&, const std::string&) override {}
    void DropRequest() override { (void)mcu::DropBootloaderRequest(queue_, *this); }
    void WriteDump(const char*, const std::string&) override {}

    // The microcontroller's side of the line.
    void SendFrame(const mcusim::Bytes& payload) override
    {
        const mcusim::Bytes frame = mcusim::wire::FrameOf(payload);
        toService_.insert(toService_.end(), frame.begin(), frame.end());
    }
    void SendBadFrame(const mcusim::Bytes& payload) override
    {
        const mcusim::Bytes frame = mcusim::EncodeBadFrame(payload);
        toService_.insert(toService_.end(), frame.begin(), frame.end());
    }
    void Note(const std::string&) override {}

    std::vector<LineFault> faults_;
    mcu::McuQueue queue_;
    mcu::McuReceiver receiver_;
    fw::UpdaterCore updater_{*this, false};
    mcusim::McuDevice device_;
    mcusim::wire::Deframer deviceFrames_;
    std::deque<uint8_t> toDevice_, toService_;
    uint32_t sentToDevice_ = 0, sentToService_ = 0;
    uintptr_t timer_ = 0, timers_ = 0;
    UpdateOutcome outcome_ = UpdateOutcome::NotStarted;
};

} // namespace fuzz
