#include "sim/simcore/Commands.h"
#include "sim/simcore/ControlSocket.h"
#include "sim/simcore/Options.h"
#include "sim/simcore/Text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Commands of a simulator whose device has sent the texts it holds.
struct FakeHost {
    std::vector<std::string> received;

    size_t CountRx(const simcore::TextPattern& pattern) const
    {
        size_t n = 0;
        for (const std::string& text : received)
            n += pattern.Matches(text) ? 1 : 0;
        return n;
    }
};

using Common = simcore::CommonCommands<FakeHost>;

simcore::CommandResult DoEcho(FakeHost&, const std::string& arg)
{
    return simcore::Ok(arg);
}

const simcore::Command<FakeHost> kCommands[] = {
    {"echo", "echo TEXT", DoEcho},
    Common::kSleepRow,
    Common::kWaitRow,
    Common::kCountRow,
    Common::kMarkRow,
    Common::kQuitRow,
};

std::string OutcomeName(simcore::Outcome outcome)
{
    switch (outcome) {
    case simcore::Outcome::Ok: return "ok";
    case simcore::Outcome::Error: return "error";
    case simcore::Outcome::Sleep: return "sleep";
    case simcore::Outcome::WaitRx: return "waitrx";
    case simcore::Outcome::Mark: return "mark";
    case simcore::Outcome::Quit: return "quit";
    }
    return "?";
}

} // namespace

TEST(SimText, UnescapeReadsHexEscapesAndRefusesBrokenOnes)
{
    struct Case {
        const char* in;
        bool ok;
        std::string out;
    } cases[] = {
        {"plain text", true, "plain text"},
        {"\\x00\\x55\\xff", true, std::string("\x00\x55\xFF", 3)},
        {"a\\\\xb", true, "a\\xb"},
        {"\\x4", false, ""},
        {"\\x4g", false, ""},
        {"\\n", false, ""},
        {"end\\", false, ""},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_EQ(simcore::UnescapeText(c.in, out), c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(out, c.out) << c.in;
        }
    }
    // The log's quoting reads back to the same bytes, for every byte value.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    std::string quoted = simcore::QuotedText(reinterpret_cast<const uint8_t*>(all.data()), 256);
    std::string back;
    ASSERT_TRUE(simcore::UnescapeText(quoted.substr(1, quoted.size() - 2), back));
    EXPECT_EQ(back, all);
}

TEST(SimCommands, TableAndCommonCommands)
{
    struct Case {
        const char* line;
        const char* outcome;
        const char* text;
        int ms;
    } cases[] = {
        {"  echo  two  words ", "ok", "two  words", 0},
        {"Echo x", "error", "unknown command: Echo", 0},
        {"frob", "error", "unknown command: frob", 0},
        {"sleep 250", "sleep", "", 250},
        {"sleep", "error", "usage: sleep MS", 0},
        {"sleep -1", "error", "usage: sleep MS", 0},
        {"wait rx Ready 40", "waitrx", "", 40},
        {"wait Ready", "error", "usage: wait rx TEXT[*] [TIMEOUT_MS]", 0},
        {"wait rx \\q", "error", "bad escape (\\xHH or \\\\)", 0},
        {"count rx Ready", "ok", "2", 0},
        {"count rx Serial=*", "ok", "1", 0},
        {"count rx Serial=", "ok", "0", 0},
        {"count rx", "error", "usage: count rx TEXT[*]", 0},
        {"count tx Ready", "error", "usage: count rx TEXT[*]", 0},
        {"count rx \\x4", "error", "bad escape (\\xHH or \\\\)", 0},
        {"mark", "mark", "", 0},
        {"mark 12", "mark", "", 0},
        {"mark -1", "error", "usage: mark [N]", 0},
        {"mark now", "error", "usage: mark [N]", 0},
        {"quit", "quit", "", 0},
    };
    for (const Case& c : cases) {
        FakeHost host{{"Ready", "Serial=VR1", "Ready"}};
        const simcore::CommandResult result = simcore::RunFromTable(kCommands, host, c.line);
        EXPECT_EQ(OutcomeName(result.outcome), c.outcome) << c.line;
        EXPECT_EQ(result.text, c.text) << c.line;
        EXPECT_EQ(result.ms, c.ms) << c.line;
    }
}

TEST(SimCommands, HelpListsTheUsagesInOrder)
{
    const simcore::CommandResult help = simcore::HelpReply(kCommands);
    EXPECT_EQ(
        help.text,
        "echo TEXT; sleep MS; wait rx TEXT[*] [TIMEOUT_MS]; count rx TEXT[*]; mark [N]; quit");
    EXPECT_EQ(help.lines,
              (std::vector<std::string>{"echo TEXT", "sleep MS", "wait rx TEXT[*] [TIMEOUT_MS]",
                                        "count rx TEXT[*]", "mark [N]", "quit"}));
}

TEST(SimCommands, CommandLinesAndReplies)
{
    struct LineCase {
        const char* line;
        bool command;
    } lines[] = {
        {"text a", true},  {"", false},     {" \t\r", false},
        {"# note", false}, {"  #x", false}, {"a # b", true},
    };
    for (const LineCase& c : lines)
        EXPECT_EQ(simcore::IsCommandLine(c.line), c.command) << '"' << c.line << '"';

    struct ReplyCase {
        simcore::CommandResult result;
        const char* line;
    } replies[] = {
        {{simcore::Outcome::Ok}, "ok"},
        {{simcore::Outcome::Ok, "3"}, "ok 3"},
        {{simcore::Outcome::Error, "timeout"}, "error timeout"},
        {{simcore::Outcome::Quit}, "ok"},
    };
    for (const ReplyCase& c : replies)
        EXPECT_EQ(simcore::ReplyLine(c.result), c.line) << c.line;
}

namespace {

enum { kOwnValue = simcore::kFirstOwnOption, kOwnFlag };

// What a command line gave: the exit status ("run" when none) and the options read.
std::string ReadCommandLine(std::vector<std::string> words)
{
    const std::vector<simcore::OptionRow> own = {
        {"value", "X", kOwnValue, "a value"},
        {"flag", nullptr, kOwnFlag, "a flag"},
    };
    std::string ownSeen;
    auto readOwn = [&](int code, const char* arg) {
        ownSeen +=
            " own" + std::to_string(code - simcore::kFirstOwnOption) + "=" + (arg ? arg : "-");
        return !(arg && std::string(arg) == "bad");
    };
    words.insert(words.begin(), "sim");
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    simcore::CommonOptions common;
    optind = 0; // getopt starts afresh
    const std::optional<int> status = simcore::ReadOptions(
        static_cast<int>(words.size()), argv.data(), "sim", own, readOwn, common);
    std::string out = status ? std::to_string(*status) : "run";
    auto add = [&out](const char* name, const std::string& value) {
        if (!value.empty())
            out += std::string(" ") + name + "=" + value;
    };
    add("link", common.linkPath);
    add("pty", common.ptyFile);
    add("log", common.logPath);
    add("ctl", common.ctlPath);
    if (common.verbose)
        out += " verbose";
    return out + ownSeen;
}

} // namespace

TEST(SimOptions, CommonAndOwnOptions)
{
    struct Case {
        const char* name;
        std::vector<std::string> words;
        const char* read;
    } cases[] = {
        {"none", {}, "run"},
        {"common",
         {"--link", "L", "--pty-file", "P", "--log", "G", "--ctl", "C", "-v"},
         "run link=L pty=P log=G ctl=C verbose"},
        {"own after common", {"--verbose", "--value", "x", "--flag"}, "run verbose own0=x own1=-"},
        {"abbreviated", {"--pty", "P", "--val=y"}, "run pty=P own0=y"},
        {"own refuses its argument", {"--value", "bad", "--link", "L"}, "2 own0=bad"},
        {"unknown option", {"--frob"}, "2"},
        {"missing argument", {"--log"}, "2"},
        {"a word that is no option", {"--link", "L", "extra"}, "2 link=L"},
        {"help", {"--flag", "-h", "--link", "L"}, "0 own1=-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadCommandLine(c.words), c.read) << c.name;
}

TEST(SimOptions, UsageIsMadeFromTheOptionTables)
{
    const std::vector<simcore::OptionRow> own = {
        {"value", "X", kOwnValue, "a value"},
        {"a-rather-long-name", "VALUE", kOwnFlag, "its help after one blank"},
    };
    EXPECT_EQ(simcore::UsageText("sim", own),
              "usage: sim [OPTIONS]\n"
              "  --link PATH      make PATH a symlink to a pty of its own (the device's COM port "
              "link)\n"
              "  --line SOCKET    borrow the line of the port's holder at SOCKET instead\n"
              "  --pty-file FILE  write the pty's path to FILE\n"
              "  --log FILE       append the log (every frame, every note) to FILE\n"
              "  --ctl PATH       take commands on the Unix socket PATH\n"
              "  --value X        a value\n"
              "  --a-rather-long-name VALUE its help after one blank\n"
              "  --verbose        show the log on stdout also without the console (-v)\n"
              "  --help           this text (-h)\n");
}

TEST(SimControlSocket, ListensAndConnectsAtAPathFarBeyondTheAddressLimit)
{
    char base[] = "/tmp/simcore_sock_XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    std::string folder = base;
    // Three levels of 80 characters: a path far longer than a socket address holds.
    for (int i = 0; i < 3; ++i) {
        folder += "/" + std::string(80, static_cast<char>('a' + i));
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
    }
    const std::string path = folder + "/mcu.sock";
    ASSERT_GT(path.size(), 200u);
    // A socket file left behind by a killed simulator does not stop the next one.
    for (int round = 0; round < 2; ++round) {
        simcore::Fd listener(simcore::ListenAt(path));
        ASSERT_TRUE(listener) << strerror(errno);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        simcore::Fd client(simcore::ConnectTo(path));
        ASSERT_TRUE(client) << strerror(errno);
        ASSERT_EQ(write(client.Get(), "ping\n", 5), 5);
        simcore::Fd served(accept(listener.Get(), nullptr, nullptr));
        pollfd p{served.Get(), POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 2000), 1);
        char got[8] = {};
        EXPECT_EQ(read(served.Get(), got, sizeof got), 5);
        EXPECT_STREQ(got, "ping\n");
    }
    EXPECT_LT(simcore::ConnectTo(folder + "/absent.sock"), 0);
    unlink(path.c_str());
    for (int i = 0; i < 3; ++i) {
        rmdir(folder.c_str());
        folder.erase(folder.rfind('/'));
    }
    rmdir(base);
}
