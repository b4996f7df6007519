// The one harness of a whole firmware update off the device: the service's updater, queue and
// receiver on one side, the microcontroller simulator's device and bootloader model on the
// other, each end framing with its own code, over a line that a fault list can damage (a byte
// flipped, dropped, or one inserted, in either direction). The unit tests, the simulator's
// tests and the fuzz targets all drive an update through it.
#pragma once

#include "service/firmware/UpdaterCore.h"
#include "service/mcu/McuProtocol.h"
#include "sim/mcusim/SimDevice.h"
#include "sim/mcusim/SimFrame.h"
#include "tests/support/UpdaterEvents.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace harness {

struct LineFault {
    enum Kind { Flip, Drop, Insert };
    bool towardsService; // else towards the microcontroller
    uint32_t index;      // the byte of that direction's stream it strikes
    Kind kind;
    uint8_t value; // the bits flipped, or the byte inserted
};

// The first outcome the update dialog would show; Stalled when the line went quiet with no
// reply awaited, or the exchange ran past any full update's length.
enum class UpdateOutcome { NotStarted, Done, Error, Timeout, Stalled };

class UpdateLine : public fw::UpdaterPort, public mcu::McuPort, public mcusim::McuLink {
public:
    explicit UpdateLine(std::vector<LineFault> faults = {})
        : core(*this, false), device(*this), faults_(std::move(faults)), events_(core)
    {
    }

    // Starts the update of the file and runs it to its outcome: full duplex, one byte each way
    // per step; when the line is quiet and a reply is awaited, the updater's time-out strikes.
    UpdateOutcome Run(const std::string& hexText)
    {
        fw::MemoryHexSource file(hexText);
        if (core.StartFirmwareUpdate(file) != fw::UpdateStart::Started)
            return UpdateOutcome::NotStarted;
        // A bounded exchange: a full update is under 400,000 bytes each way.
        for (size_t step = 0; outcome_ == UpdateOutcome::NotStarted; ++step) {
            if (step >= 4000000)
                return UpdateOutcome::Stalled;
            if (Step())
                continue;
            if (core.timer == 0)
                return UpdateOutcome::Stalled;
            core.OnUpdateTimeout(timer_);
        }
        return outcome_;
    }

    // Delivers until the line is quiet; no time-out strikes.
    void Pump()
    {
        while (Step()) {
        }
    }

    // The device's memory holds every byte of the file that the update may program.
    bool MemoryEqualsFile(const std::map<uint32_t, uint8_t>& file) const
    {
        const mcusim::Bytes& memory = device.boot.memory.Image();
        for (const auto& [address, value] : file) {
            if (address >= memory.size())
                return false;
            if (!mcusim::IsKeptAddress(address) && memory[address] != value)
                return false;
        }
        return true;
    }

    fw::UpdaterCore core;
    mcusim::McuDevice device;
    mcu::McuQueue queue;
    // Every status the updater posted, in order.
    std::vector<std::pair<uint32_t, int32_t>> posts;

private:
    // One byte each way; false when neither way had one.
    bool Step()
    {
        const bool towardsDevice = Deliver(toDevice_, false);
        const bool towardsService = Deliver(toService_, true);
        return towardsDevice || towardsService;
    }

    bool Deliver(std::deque<uint8_t>& stream, bool towardsService)
    {
        if (stream.empty())
            return false;
        const uint8_t byte = stream.front();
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
                receiver_.OnMcuByte(b, queue, *this, events_);
                continue;
            }
            const mcusim::wire::Heard heard = deviceFrames_.Take(b);
            if (heard.kind == mcusim::wire::Heard::Kind::Payload)
                device.OnPayload(heard.payload);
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

    // The updater's port.
    void QueuePayload(uint8_t type, const uint8_t* data, size_t length) override
    {
        mcu::QueueMcuMessage(queue, *this, nullptr, data, length, type);
    }
    uintptr_t StartTimer(uint32_t) override { return timer_ = ++timers_; }
    void StopTimer(uintptr_t timer) override
    {
        if (timer == timer_)
            timer_ = 0;
    }
    void PostStatus(uint32_t status, int32_t detail) override
    {
        posts.push_back({status, detail});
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
    void DropRequest() override { (void)mcu::DropBootloaderRequest(queue, *this); }
    void WriteDump(const char*, const std::string&) override {}

    // The microcontroller's side of the line, framing with the simulator's own code.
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
    UpdaterEvents events_;
    mcu::McuReceiver receiver_;
    mcusim::wire::Deframer deviceFrames_;
    std::deque<uint8_t> toDevice_, toService_;
    uint32_t sentToDevice_ = 0, sentToService_ = 0;
    uintptr_t timer_ = 0, timers_ = 0;
    UpdateOutcome outcome_ = UpdateOutcome::NotStarted;
};

} // namespace harness
