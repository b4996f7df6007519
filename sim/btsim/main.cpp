// btsim: the device's Bluetooth module, simulated on a pseudo-terminal that the device program
// opens as the module's serial port.
#include "BtLoop.h"
#include "BtModule.h"
#include "sim/simcore/Options.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace {

enum Option { kPartner = simcore::kFirstOwnOption, kNoReplies };

const std::vector<simcore::OptionRow> kOptions = {
    {"partner", "ADDR", kPartner, "the one partner a CALL reaches; any (default) or none"},
    {"no-replies", nullptr, kNoReplies, "carry out commands without answering them"},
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
            simcore::ReadOptions(argc, argv, "btsim", kOptions, readOwn, options.common))
        return *status;
    if (options.partner != "any" && options.partner != "none" &&
        btsim::AddressDigits(options.partner).empty()) {
        fprintf(stderr, "btsim: --partner wants any, none or xx:xx:xx:xx:xx:xx, not \"%s\"\n",
                options.partner.c_str());
        return 2;
    }
    return btsim::RunBtSimulator(options);
}
