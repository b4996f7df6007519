// The command-line options every simulator takes, and the reading of a simulator's command line.
#pragma once

#include <functional>
#include <getopt.h>
#include <optional>
#include <string>
#include <vector>

namespace simcore {

struct CommonOptions {
    std::string linkPath;   // replaced by a symlink to the pty slave
    std::string linePath;   // the socket of the line's holder: its line instead of a pty of our own
    std::string ptyFile;    // gets the slave's path
    std::string logPath;    // the log, appended
    std::string ctlPath;    // control socket
    std::string scriptPath; // commands run at start, read instead of stdin
    bool verbose = false;   // log lines on stdout also outside the console
};

// The codes of the common options; a simulator numbers its own from kFirstOwnOption.
enum CommonOption { kLink = 1, kLine, kPtyFile, kLog, kCtl, kVerbose, kHelp, kFirstOwnOption };

// One option of a simulator's command line: what getopt reads and the option's line in the usage.
struct OptionRow {
    const char* name;     // without the dashes
    const char* argument; // its placeholder in the usage ("FILE"); null for a flag
    int code;             // a common option's, or a simulator's own from kFirstOwnOption
    const char* help;
};

// Takes one of the simulator's own options with its argument (null for a flag). False when the
// argument is bad, having said why on stderr.
using OwnOptionReader = std::function<bool(int code, const char* arg)>;

// What --help prints: "usage: PROGRAM [OPTIONS]", then a line per option: the common ones that
// set up the port, log and commands, the simulator's own, then --verbose and --help.
std::string UsageText(const char* program, const std::vector<OptionRow>& own);

// Reads argv: --link, --line, --pty-file, --log, --ctl, --verbose/-v and --help/-h into common, the
// simulator's own options through readOwn. Returns the exit status when the program is to end
// here: 0 after --help (usage on stdout), 2 after a bad option or a word that is no option
// (usage on stderr); nothing when it is to run.
[[nodiscard]] std::optional<int> ReadOptions(int argc, char** argv, const char* program,
                                             const std::vector<OptionRow>& own,
                                             const OwnOptionReader& readOwn, CommonOptions& common);

} // namespace simcore
