// btsim: the device's Bluetooth module, simulated on a pseudo-terminal that the device program
// opens as the module's serial port.
#include "BtLoop.h"
#include "BtModule.h"
#include "sim/simcore/Options.h"

#include <cstdio>
#include <getopt.h>
#include <optional>
#include <vector>

namespace {

const char kUsage[] =
    "usage: btsim [OPTIONS]\n"
    "  --link PATH      make PATH a symlink to the pty (e.g. the device's COM port link)\n"
    "  --line SOCKET    borrow the line of the port's holder at SOCKET instead of a pty of its own\n"
    "  --pty-file FILE  write the pty's path to FILE\n"
    "  --log FILE       append every command and answer to FILE\n"
    "  --ctl PATH       take commands on the Unix socket PATH\n"
    "  --partner ADDR   the one partner a CALL reaches; any (default) or none\n"
    "  --no-replies     carry out commands without answering them\n"
    "  --verbose        show the log on stdout also without the console\n"
    "  --help\n";

enum Option { kPartner = simcore::kFirstOwnOption, kNoReplies };

const std::vector<option> kOptions = {
    {"partner", required_argument, nullptr, kPartner},
    {"no-replies", no_argument, nullptr, kNoReplies},
};

} // namespace

int main(int argc, char** argv)
{
    btsim::BtOptions options;
    auto readOwn = [&options](int code, const char* arg) {
        switch (code) {
        case kPartner: options.partner = arg; return true;
        case kNoReplies: options.replies = false; return true;
        }
        return false;
    };
    if (std::optional<int> status =
            simcore::ReadOptions(argc, argv, kUsage, kOptions, readOwn, options.common))
        return *status;
    if (options.partner != "any" && options.partner != "none" &&
        btsim::AddressDigits(options.partner).empty()) {
        fprintf(stderr, "btsim: --partner wants any, none or xx:xx:xx:xx:xx:xx, not \"%s\"\n",
                options.partner.c_str());
        return 2;
    }
    return btsim::RunBtSimulator(options);
}
