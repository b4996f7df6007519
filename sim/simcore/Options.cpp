#include "sim/simcore/Options.h"

#include <cstdio>

namespace simcore {

namespace {

bool IsOwn(const std::vector<option>& own, int code)
{
    for (const option& o : own) {
        if (o.val == code)
            return true;
    }
    return false;
}

} // namespace

std::optional<int> ReadOptions(int argc, char** argv, const char* usage,
                               const std::vector<option>& own, const OwnOptionReader& readOwn,
                               CommonOptions& common)
{
    std::vector<option> options = {
        {"link", required_argument, nullptr, kLink},
        {"line", required_argument, nullptr, kLine},
        {"pty-file", required_argument, nullptr, kPtyFile},
        {"log", required_argument, nullptr, kLog},
        {"ctl", required_argument, nullptr, kCtl},
        {"verbose", no_argument, nullptr, kVerbose},
        {"help", no_argument, nullptr, kHelp},
    };
    options.insert(options.end(), own.begin(), own.end());
    options.push_back({nullptr, 0, nullptr, 0});
    for (int c; (c = getopt_long(argc, argv, "vh", options.data(), nullptr)) != -1;) {
        switch (c) {
        case kLink: common.linkPath = optarg; break;
        case kLine: common.linePath = optarg; break;
        case kPtyFile: common.ptyFile = optarg; break;
        case kLog: common.logPath = optarg; break;
        case kCtl: common.ctlPath = optarg; break;
        case 'v':
        case kVerbose: common.verbose = true; break;
        case 'h':
        case kHelp: fputs(usage, stdout); return 0;
        default:
            if (!IsOwn(own, c)) { // '?': unknown, or without its argument
                fputs(usage, stderr);
                return 2;
            }
            if (!readOwn(c, optarg))
                return 2;
            break;
        }
    }
    if (optind < argc) {
        fputs(usage, stderr);
        return 2;
    }
    return std::nullopt;
}

} // namespace simcore
