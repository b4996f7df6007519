// mcusim: the device's power and input microcontroller, simulated on a pseudo-terminal that the
// device program opens as its serial port 3.
#include "SimLoop.h"
#include "sim/simcore/Options.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

enum Option {
    kScript = simcore::kFirstOwnOption,
    kPace,
    kSerial,
    kBattery,
    kCharger,
    kFault,
    kBitErrors,
    kSeed,
};

const std::vector<simcore::OptionRow> kOptions = {
    {"script", "FILE", kScript, "run the commands of FILE at start, instead of reading stdin"},
    {"pace", nullptr, kPace, "send and take in at the line rate (57600 baud)"},
    {"serial", "TEXT", kSerial, "serial number (default VR21234)"},
    {"battery", "HH", kBattery, "battery capacity in hex (default 55)"},
    {"charger", "HH", kCharger, "charger state in hex (default 08)"},
    {"fault", "FAULT", kFault, "a fault, as the fault command takes it (repeatable)"},
    {"bit-errors", "R", kBitErrors, "invert each bit sent with probability R"},
    {"seed", "N", kSeed, "seed of the bit errors (default 1)"},
};

bool ReadByteOption(const char* name, const char* arg, uint8_t& value)
{
    if (mcusim::ParseHexByte(arg, value))
        return true;
    fprintf(stderr, "mcusim: --%s wants a hex byte, not \"%s\"\n", name, arg);
    return false;
}

bool ReadRateOption(const char* arg, double& rate)
{
    char* end = nullptr;
    rate = strtod(arg, &end);
    if (*arg != '\0' && *end == '\0' && rate >= 0 && rate <= 1)
        return true;
    fprintf(stderr, "mcusim: --bit-errors wants a probability from 0 to 1, not \"%s\"\n", arg);
    return false;
}

bool ReadSeedOption(const char* arg, uint32_t& seed)
{
    int value = 0;
    if (mcusim::ParseMilliseconds(arg, value)) {
        seed = static_cast<uint32_t>(value);
        return true;
    }
    fprintf(stderr, "mcusim: --seed wants a number, not \"%s\"\n", arg);
    return false;
}

// One of the microcontroller's own options; false when its argument is bad.
bool ReadOwnOption(int code, const char* arg, mcusim::SimOptions& options)
{
    switch (code) {
    case kScript: options.common.scriptPath = arg; return true;
    case kPace: options.line.pace = true; return true;
    case kSerial: options.mcu.serial = arg; return true;
    case kBattery: return ReadByteOption("battery", arg, options.mcu.batteryState);
    case kCharger: return ReadByteOption("charger", arg, options.mcu.chargerState);
    case kFault: options.faults.push_back(arg); return true;
    case kBitErrors: return ReadRateOption(arg, options.line.bitErrorRate);
    case kSeed: return ReadSeedOption(arg, options.line.seed);
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    mcusim::SimOptions options;
    auto readOwn = [&options](int code, const char* arg) {
        return ReadOwnOption(code, arg, options);
    };
    if (std::optional<int> status =
            simcore::ReadOptions(argc, argv, "mcusim", kOptions, readOwn, options.common))
        return *status;
    return mcusim::RunSimulator(options);
}
