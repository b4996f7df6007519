#include "sim/simcore/Options.h"

#include <cstdio>

namespace simcore {

namespace {

// The options every simulator takes, in the order of the usage: these before its own...
const OptionRow kCommonFirst[] = {
    {"link", "PATH", kLink, "make PATH a symlink to a pty of its own (the device's COM port link)"},
    {"line", "SOCKET", kLine, "borrow the line of the port's holder at SOCKET instead"},
    {"pty-file", "FILE", kPtyFile, "write the pty's path to FILE"},
    {"log", "FILE", kLog, "append the log (every frame, every note) to FILE"},
    {"ctl", "PATH", kCtl, "take commands on the Unix socket PATH"},
};
// ...and these after them.
const OptionRow kCommonLast[] = {
    {"verbose", nullptr, kVerbose, "show the log on stdout also without the console (-v)"},
    {"help", nullptr, kHelp, "this text (-h)"},
};

bool IsOwn(const std::vector<OptionRow>& own, int code)
{
    for (const OptionRow& o : own) {
        if (o.code == code)
            return true;
    }
    return false;
}

void AddUsageLine(std::string& text, const OptionRow& row)
{
    std::string left = std::string("  --") + row.name;
    if (row.argument)
        left += std::string(" ") + row.argument;
    if (left.size() < 19)
        left.resize(19, ' ');
    else
        left += ' ';
    text += left + row.help + "\n";
}

void AddGetoptRow(std::vector<option>& options, const OptionRow& row)
{
    options.push_back(
        {row.name, row.argument ? required_argument : no_argument, nullptr, row.code});
}

} // namespace

std::string UsageText(const char* program, const std::vector<OptionRow>& own)
{
    std::string text = std::string("usage: ") + program + " [OPTIONS]\n";
    for (const OptionRow& row : kCommonFirst)
        AddUsageLine(text, row);
    for (const OptionRow& row : own)
        AddUsageLine(text, row);
    for (const OptionRow& row : kCommonLast)
        AddUsageLine(text, row);
    return text;
}

std::optional<int> ReadOptions(int argc, char** argv, const char* program,
                               const std::vector<OptionRow>& own, const OwnOptionReader& readOwn,
                               CommonOptions& common)
{
    std::vector<option> options;
    for (const OptionRow& row : kCommonFirst)
        AddGetoptRow(options, row);
    for (const OptionRow& row : own)
        AddGetoptRow(options, row);
    for (const OptionRow& row : kCommonLast)
        AddGetoptRow(options, row);
    options.push_back({nullptr, 0, nullptr, 0});
    const std::string usage = UsageText(program, own);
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
        case kHelp: fputs(usage.c_str(), stdout); return 0;
        default:
            if (!IsOwn(own, c)) { // '?': unknown, or without its argument
                fputs(usage.c_str(), stderr);
                return 2;
            }
            if (!readOwn(c, optarg))
                return 2;
            break;
        }
    }
    if (optind < argc) {
        fputs(usage.c_str(), stderr);
        return 2;
    }
    return std::nullopt;
}

} // namespace simcore
