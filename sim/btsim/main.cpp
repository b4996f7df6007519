// btsim: the device's Bluetooth module, simulated on a pseudo-terminal that the device program
// opens as the module's serial port.
#include "BtLoop.h"
#include "BtModule.h"

#include <cstdio>
#include <getopt.h>

namespace {

const char kUsage[] =
    "usage: btsim [OPTIONS]\n"
    "  --link PATH      make PATH a symlink to the pty (e.g. the device's COM port link)\n"
    "  --pty-file FILE  write the pty's path to FILE\n"
    "  --log FILE       append every command and answer to FILE\n"
    "  --ctl PATH       take commands on the Unix socket PATH\n"
    "  --partner ADDR   the one partner a CALL reaches; any (default) or none\n"
    "  --no-replies     carry out commands without answering them\n"
    "  --verbose        show the log on stdout also without the console\n"
    "  --help\n";

enum Option { kLink = 1, kPtyFile, kLog, kCtl, kPartner, kNoReplies, kVerbose, kHelp };

const option kOptions[] = {
    {"link", required_argument, nullptr, kLink},
    {"pty-file", required_argument, nullptr, kPtyFile},
    {"log", required_argument, nullptr, kLog},
    {"ctl", required_argument, nullptr, kCtl},
    {"partner", required_argument, nullptr, kPartner},
    {"no-replies", no_argument, nullptr, kNoReplies},
    {"verbose", no_argument, nullptr, kVerbose},
    {"help", no_argument, nullptr, kHelp},
    {nullptr, 0, nullptr, 0},
};

} // namespace

int main(int argc, char** argv)
{
    btsim::BtOptions options;
    for (int c; (c = getopt_long(argc, argv, "vh", kOptions, nullptr)) != -1;) {
        switch (c) {
        case kLink: options.linkPath = optarg; break;
        case kPtyFile: options.ptyFile = optarg; break;
        case kLog: options.logPath = optarg; break;
        case kCtl: options.ctlPath = optarg; break;
        case kPartner: options.partner = optarg; break;
        case kNoReplies: options.replies = false; break;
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
    if (options.partner != "any" && options.partner != "none" &&
        btsim::AddressDigits(options.partner).empty()) {
        fprintf(stderr, "btsim: --partner wants any, none or xx:xx:xx:xx:xx:xx, not \"%s\"\n",
                options.partner.c_str());
        return 2;
    }
    return btsim::RunBtSimulator(options);
}
