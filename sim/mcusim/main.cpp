// mcusim: the device's power and input microcontroller, simulated on a pseudo-terminal that the
// device program opens as its serial port 3.
#include "SimLoop.h"

#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <string>

namespace {

const char kUsage[] =
    "usage: mcusim [OPTIONS]\n"
    "  --link PATH      make PATH a symlink to the pty (e.g. the Wine prefix's dosdevices/com3)\n"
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

enum Option { kLink = 1, kPtyFile, kLog, kCtl, kScript, kPace, kSerial, kBattery, kCharger,
              kVerbose, kHelp, kFault, kBitErrors, kSeed };

const option kOptions[] = {
    {"link", required_argument, nullptr, kLink},
    {"pty-file", required_argument, nullptr, kPtyFile},
    {"log", required_argument, nullptr, kLog},
    {"ctl", required_argument, nullptr, kCtl},
    {"script", required_argument, nullptr, kScript},
    {"pace", no_argument, nullptr, kPace},
    {"serial", required_argument, nullptr, kSerial},
    {"battery", required_argument, nullptr, kBattery},
    {"charger", required_argument, nullptr, kCharger},
    {"verbose", no_argument, nullptr, kVerbose},
    {"help", no_argument, nullptr, kHelp},
    {"fault", required_argument, nullptr, kFault},
    {"bit-errors", required_argument, nullptr, kBitErrors},
    {"seed", required_argument, nullptr, kSeed},
    {nullptr, 0, nullptr, 0},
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

} // namespace

int main(int argc, char** argv)
{
    mcusim::SimOptions options;
    for (int c; (c = getopt_long(argc, argv, "vh", kOptions, nullptr)) != -1;) {
        switch (c) {
        case kLink: options.linkPath = optarg; break;
        case kPtyFile: options.ptyFile = optarg; break;
        case kLog: options.logPath = optarg; break;
        case kCtl: options.ctlPath = optarg; break;
        case kScript: options.scriptPath = optarg; break;
        case kPace: options.line.pace = true; break;
        case kSerial: options.mcu.serial = optarg; break;
        case kBattery:
            if (!ReadByteOption("battery", optarg, options.mcu.batteryState))
                return 2;
            break;
        case kCharger:
            if (!ReadByteOption("charger", optarg, options.mcu.chargerState))
                return 2;
            break;
        case kFault: options.faults.push_back(optarg); break;
        case kBitErrors:
            if (!ReadRateOption(optarg, options.line.bitErrorRate))
                return 2;
            break;
        case kSeed:
            if (!ReadSeedOption(optarg, options.line.seed))
                return 2;
            break;
        case 'v':
        case kVerbose: options.verbose = true; break;
        case 'h':
        case kHelp: fputs(kUsage, stdout); return 0;
        default: fputs(kUsage, stderr); return 2;
        }
    }
    if (optind < argc) {
        fputs(kUsage, stderr);
        return 2;
    }
    return mcusim::RunSimulator(options);
}
