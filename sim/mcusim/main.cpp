// mcusim: the device's power and input microcontroller, simulated on a pseudo-terminal that the
// device program opens as its serial port 3.
#include "SimLoop.h"
#include "sim/simcore/Options.h"

#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <optional>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: mcusim [OPTIONS]\n"
    "  --link PATH      make PATH a symlink to the pty (e.g. the Wine prefix's dosdevices/com3)\n"
    "  --line SOCKET    borrow the line of the port's holder at SOCKET instead of a pty of its own\n"
    "  --pty-file FILE  write the pty's path to FILE\n"
    "  --log FILE       append every frame to FILE\n"
    "  --ctl PATH       take commands on the Unix socket PATH\n"
    "  --script FILE    run the commands of FILE at start\n"
    "  --pace           send at the line rate (57600 baud)\n"
    "  --serial TEXT    serial number (default VR21234)\n"
    "  --battery HH     battery capacity in hex (default 55)\n"
    "  --charger HH     charger state in hex (default 08)\n"
    "  --fault FAULT     a bootloader fault, as the fault command takes it (repeatable)\n"
    "  --bit-errors R   invert each bit sent with probability R\n"
    "  --seed N         seed of the bit errors (default 1)\n"
    "  --verbose        show frames on stdout also without the console\n"
    "  --help\n";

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

const std::vector<option> kOptions = {
    {"script", required_argument, nullptr, kScript},
    {"pace", no_argument, nullptr, kPace},
    {"serial", required_argument, nullptr, kSerial},
    {"battery", required_argument, nullptr, kBattery},
    {"charger", required_argument, nullptr, kCharger},
    {"fault", required_argument, nullptr, kFault},
    {"bit-errors", required_argument, nullptr, kBitErrors},
    {"seed", required_argument, nullptr, kSeed},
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
            simcore::ReadOptions(argc, argv, kUsage, kOptions, readOwn, options.common))
        return *status;
    return mcusim::RunSimulator(options);
}
