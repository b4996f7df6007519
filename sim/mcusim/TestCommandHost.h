// For tests: a command host whose commands reach one given device and whose line does nothing.
#pragma once

#include "sim/mcusim/SimCommands.h"
#include "sim/mcusim/SimDevice.h"

namespace mcusim {

struct TestCommandHost : CommandHost {
    explicit TestCommandHost(McuDevice& commanded) : device(commanded) {}

    McuDevice& Device() override { return device; }
    void WriteRaw(const Bytes&) override {}
    void SetPace(bool) override {}
    void SetBitErrors(double r, uint32_t) override { rate = r; }
    double BitErrorRate() const override { return rate; }
    size_t CountRx(const TextPattern&) const override { return 0; }

    McuDevice& device;
    double rate = 0;
};

} // namespace mcusim
