#include "sim/simcore/Process.h"

#include "sim/simcore/ControlSocket.h"
#include "sim/simcore/SharedLine.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace simcore {

namespace {

constexpr size_t kMaxCommandLine = 64 * 1024;

void Fail(const char* program, const std::string& what)
{
    fprintf(stderr, "%s: %s: %s\n", program, what.c_str(), strerror(errno));
}

} // namespace

bool OpenRawPty(const char* program, speed_t speed, bool closeOnExec, Fd& master, Fd& slave,
                std::string& slavePath)
{
    const int cloexec = closeOnExec ? O_CLOEXEC : 0;
    master.Reset(posix_openpt(O_RDWR | O_NOCTTY | cloexec));
    if (!master || grantpt(master.Get()) != 0 || unlockpt(master.Get()) != 0) {
        Fail(program, "pseudo-terminal");
        return false;
    }
    char name[128];
    if (ptsname_r(master.Get(), name, sizeof name) != 0) {
        Fail(program, "ptsname");
        return false;
    }
    slavePath = name;
    slave.Reset(open(name, O_RDWR | O_NOCTTY | cloexec));
    if (!slave) {
        Fail(program, "open " + slavePath);
        return false;
    }
    termios tio{};
    if (tcgetattr(slave.Get(), &tio) == 0) {
        cfmakeraw(&tio);
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
        if (tcsetattr(slave.Get(), TCSANOW, &tio) != 0)
            Fail(program, "tcsetattr");
    }
    const int flags = fcntl(master.Get(), F_GETFL);
    if (flags < 0 || fcntl(master.Get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        Fail(program, "fcntl");
        return false;
    }
    return true;
}

bool OpenStopSignals(const char* program, Fd& signals)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) {
        Fail(program, "sigprocmask");
        return false;
    }
    signals.Reset(signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!signals) {
        Fail(program, "signalfd");
        return false;
    }
    signal(SIGPIPE, SIG_IGN); // a control client that hangs up early
    return true;
}

bool LinkOver(const char* program, const std::string& target, const std::string& link)
{
    // Made beside and renamed over, so the link never disappears for a program opening it.
    const std::string temp = link + "." + program + "-new";
    unlink(temp.c_str());
    if (symlink(target.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), link.c_str()) != 0) {
        Fail(program, "link " + link);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

void Fd::Reset(int fd)
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = fd;
}

Journal::~Journal()
{
    if (file_)
        fclose(file_);
}

bool Journal::Open(const std::string& path)
{
    // The log lies in the device's folder, where the device's programs may leave a link: one
    // there is not followed.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    file_ = fdopen(fd, "a");
    if (file_ == nullptr)
        close(fd);
    return file_ != nullptr;
}

void Journal::Write(const std::string& text)
{
    const std::string line = TimeStamp(std::chrono::system_clock::now()) + " " + text;
    if (file_) {
        fputs(line.c_str(), file_);
        fputc('\n', file_);
        fflush(file_);
    }
    if (echo)
        terminal_.PrintLine(line);
}

// Where commands come from and where their replies go.
struct Process::Source {
    enum class Kind { Console, Stdin, Script, Control };

    Kind kind = Kind::Control;
    int fd = -1; // stdin or the connection; -1 for a script
    Fd owned;    // the connection
    std::string input;
    std::deque<std::string> lines;
    bool atEof = false;
    int lineNo = 0;             // script line of the command running
    size_t rxPos = 0;           // first received text that "wait rx" looks at
    Outcome busy = Outcome::Ok; // Sleep or WaitRx while a command waits
    Clock::time_point deadline;
    TextPattern pattern;

    bool Busy() const { return busy == Outcome::Sleep || busy == Outcome::WaitRx; }
    bool Finished() const { return atEof && lines.empty() && !Busy(); }

    // Splits what has been read into lines; the rest stays for the next read.
    void TakeLines()
    {
        size_t start = 0;
        for (size_t end; (end = input.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(input.substr(start, end - start));
        input.erase(0, start);
        if (atEof && !input.empty()) {
            lines.push_back(input);
            input.clear();
        }
    }
};

Process::Process(const Identity& identity, const CommonOptions& options, Simulation& simulation)
    : identity_(identity), options_(options), simulation_(simulation), terminal_(identity.prompt),
      journal_(terminal_)
{
}

Process::~Process()
{
    if (listener_)
        unlink(options_.ctlPath.c_str());
}

void Process::Fail(const std::string& what) const
{
    simcore::Fail(identity_.program, what);
}

bool Process::BorrowPty()
{
    lineHolder_.Reset(ConnectTo(options_.linePath));
    if (!lineHolder_) {
        Fail("the line's holder at " + options_.linePath);
        return false;
    }
    std::string why;
    master_.Reset(BorrowLine(lineHolder_.Get(), why));
    if (!master_) {
        fprintf(stderr, "%s: no line from %s: %s\n", identity_.program, options_.linePath.c_str(),
                why.c_str());
        return false;
    }
    char name[128];
    if (ptsname_r(master_.Get(), name, sizeof name) != 0) {
        Fail("ptsname");
        return false;
    }
    slavePath_ = name;
    // The line keeps the settings the device program gave it; only its holder made it raw.
    slave_.Reset(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave_) {
        Fail("open " + slavePath_);
        return false;
    }
    const int flags = fcntl(master_.Get(), F_GETFL);
    if (flags < 0 || fcntl(master_.Get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        Fail("fcntl");
        return false;
    }
    simulation_.OnPtyOpen();
    return true;
}

bool Process::OpenPty()
{
    if (!options_.linePath.empty())
        return BorrowPty();
    if (!OpenRawPty(identity_.program, identity_.speed, false, master_, slave_, slavePath_))
        return false;
    simulation_.OnPtyOpen();
    return true;
}

bool Process::PublishPty()
{
    if (!options_.linkPath.empty() && !LinkOver(identity_.program, slavePath_, options_.linkPath))
        return false;
    if (!options_.ptyFile.empty()) {
        std::ofstream file(options_.ptyFile, std::ios::trunc);
        file << slavePath_ << '\n';
        if (!file) {
            Fail("write " + options_.ptyFile);
            return false;
        }
    }
    printf("pty %s\n", slavePath_.c_str());
    fflush(stdout);
    return true;
}

bool Process::OpenControlSocket()
{
    if (options_.ctlPath.empty())
        return true;
    Fd fd(ListenAt(options_.ctlPath));
    if (!fd) {
        Fail("control socket " + options_.ctlPath);
        return false;
    }
    listener_ = std::move(fd);
    return true;
}

bool Process::LoadScript()
{
    if (options_.scriptPath.empty())
        return true;
    std::ifstream file(options_.scriptPath);
    if (!file) {
        Fail("open " + options_.scriptPath);
        return false;
    }
    auto source = std::make_unique<Source>();
    source->kind = Source::Kind::Script;
    for (std::string line; std::getline(file, line);)
        source->lines.push_back(line);
    source->atEof = true;
    sources_.push_back(std::move(source));
    return true;
}

bool Process::OpenSignals()
{
    return OpenStopSignals(identity_.program, signals_);
}

bool Process::Start()
{
    if (!options_.logPath.empty() && !journal_.Open(options_.logPath)) {
        Fail("open " + options_.logPath);
        return false;
    }
    if (!simulation_.Prepare())
        return false;
    if (!OpenSignals() || !OpenPty() || !OpenControlSocket() || !LoadScript() || !PublishPty())
        return false;

    const bool interactive = isatty(STDIN_FILENO) && options_.scriptPath.empty();
    journal_.echo = interactive || options_.verbose;
    if (options_.scriptPath.empty()) {
        auto source = std::make_unique<Source>();
        source->kind = interactive ? Source::Kind::Console : Source::Kind::Stdin;
        source->fd = STDIN_FILENO;
        if (interactive) {
            Source* console = source.get();
            terminal_.StartConsole([this, console](std::optional<std::string> line) {
                if (line) {
                    console->lines.push_back(std::move(*line));
                    return;
                }
                console->atEof = true;
                quit_ = true; // Ctrl-D on the console ends the simulator, like "quit"
            });
        }
        sources_.push_back(std::move(source));
    }
    journal_.Write("note start, pty " + slavePath_);
    return true;
}

PortWrite Process::Write(const uint8_t* data, size_t length, size_t& written)
{
    if (cut_.active) {
        written = length;
        cut_.toDevice += length;
        return PortWrite::Wrote;
    }
    for (;;) {
        const ssize_t n = write(master_.Get(), data, length);
        if (n >= 0) {
            written = static_cast<size_t>(n);
            return PortWrite::Wrote;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return PortWrite::Full;
        Fail("write to pty");
        return PortWrite::Failed;
    }
}

size_t Process::Unread() const
{
    int count = 0;
    if (!slave_ || ioctl(slave_.Get(), FIONREAD, &count) != 0 || count < 0)
        return 0;
    return static_cast<size_t>(count);
}

bool Process::GetLine(termios& tio) const
{
    return slave_ && tcgetattr(slave_.Get(), &tio) == 0;
}

void Process::OnReceivedText(const std::string& text)
{
    rxTexts_.push_back(text);
    for (auto& source : sources_) {
        if (source->busy == Outcome::WaitRx && source->pattern.Matches(text)) {
            source->rxPos = rxTexts_.size();
            source->busy = Outcome::Ok;
            Reply(*source, {Outcome::Ok});
        }
    }
}

size_t Process::CountRx(const TextPattern& pattern) const
{
    return static_cast<size_t>(
        std::count_if(rxTexts_.begin(), rxTexts_.end(),
                      [&](const std::string& text) { return pattern.Matches(text); }));
}

void Process::ReadPty()
{
    uint8_t buffer[4096];
    const ssize_t n = read(master_.Get(), buffer, sizeof buffer);
    if (n <= 0)
        return;
    if (cut_.active) {
        cut_.fromDevice += static_cast<size_t>(n);
        return;
    }
    simulation_.OnPtyInput(buffer, static_cast<size_t>(n));
}

void Process::CutLine(int ms)
{
    if (ms <= 0 && !cut_.active)
        return;
    if (!cut_.active) {
        cut_ = Cut{};
        journal_.Write("note line cut for " + std::to_string(ms) + " ms");
    }
    cut_.active = true;
    cut_.until = Clock::now() + std::chrono::milliseconds(ms);
    JoinLineWhenDue();
}

int Process::LineCutMs() const
{
    if (!cut_.active)
        return 0;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(cut_.until - Clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 1));
}

void Process::JoinLineWhenDue()
{
    if (!cut_.active || Clock::now() < cut_.until)
        return;
    cut_.active = false;
    journal_.Write("note line joined; lost " + std::to_string(cut_.fromDevice) +
                   " bytes from the device and " + std::to_string(cut_.toDevice) + " to it");
}

void Process::ReadSource(Source& source)
{
    if (source.kind == Source::Kind::Console) {
        terminal_.ReadConsole();
        return;
    }
    char buffer[4096];
    const ssize_t n = read(source.fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0)
        source.atEof = true;
    else
        source.input.append(buffer, static_cast<size_t>(n));
    source.TakeLines();
    if (source.input.size() > kMaxCommandLine) {
        Reply(source, {Outcome::Error, "command line too long"});
        source.input.clear();
        source.lines.clear();
        source.atEof = true;
    }
}

void Process::AcceptConnection()
{
    const int fd = accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    auto source = std::make_unique<Source>();
    source->kind = Source::Kind::Control;
    source->owned.Reset(fd);
    source->fd = fd;
    sources_.push_back(std::move(source));
}

void Process::RunSource(Source& source)
{
    while (!quit_ && !source.Busy() && !source.lines.empty()) {
        const std::string line = std::move(source.lines.front());
        source.lines.pop_front();
        ++source.lineNo;
        if (IsCommandLine(line))
            Handle(source, simulation_.RunCommand(line));
    }
}

void Process::Handle(Source& source, const CommandResult& result)
{
    switch (result.outcome) {
    case Outcome::Sleep:
        source.busy = Outcome::Sleep;
        source.deadline = Clock::now() + std::chrono::milliseconds(result.ms);
        return;
    case Outcome::WaitRx:
        for (size_t i = source.rxPos; i < rxTexts_.size(); ++i) {
            if (result.pattern.Matches(rxTexts_[i])) {
                source.rxPos = i + 1;
                Reply(source, {Outcome::Ok});
                return;
            }
        }
        source.busy = Outcome::WaitRx;
        source.pattern = result.pattern;
        source.deadline = Clock::now() + std::chrono::milliseconds(result.ms);
        return;
    case Outcome::Mark:
        // A position beyond what this simulator received belongs to one that ran before it.
        source.rxPos =
            result.position ? std::min(*result.position, rxTexts_.size()) : rxTexts_.size();
        Reply(source, Ok(std::to_string(source.rxPos)));
        return;
    case Outcome::Quit:
        Reply(source, {Outcome::Ok});
        quit_ = true;
        return;
    case Outcome::Ok:
    case Outcome::Error: Reply(source, result); return;
    }
}

void Process::Reply(Source& source, const CommandResult& result)
{
    std::string line = ReplyLine(result);
    switch (source.kind) {
    case Source::Kind::Control: {
        line += '\n';
        // Replies are short; a client that does not read them loses them.
        if (send(source.fd, line.data(), line.size(), MSG_NOSIGNAL) < 0)
            source.atEof = true;
        break;
    }
    case Source::Kind::Script:
        if (result.outcome == Outcome::Error) {
            scriptFailed_ = true;
            fprintf(stderr, "%s:%d: %s\n", options_.scriptPath.c_str(), source.lineNo,
                    line.c_str());
        } else if (!result.text.empty()) {
            terminal_.PrintLine(line);
        }
        break;
    case Source::Kind::Console:
        if (result.lines.empty()) {
            terminal_.PrintLine(line);
            break;
        }
        for (const std::string& text : result.lines)
            terminal_.PrintLine(text);
        break;
    case Source::Kind::Stdin: terminal_.PrintLine(line); break;
    }
}

void Process::ExpireDeadlines()
{
    const Clock::time_point now = Clock::now();
    for (auto& source : sources_) {
        if (!source->Busy() || source->deadline > now)
            continue;
        const bool timedOut = source->busy == Outcome::WaitRx;
        source->busy = Outcome::Ok;
        Reply(*source, timedOut ? CommandResult{Outcome::Error, "timeout"} : CommandResult{});
    }
}

std::optional<Clock::duration> Process::PollTimeout() const
{
    std::optional<Clock::time_point> next = simulation_.NextDue();
    if (cut_.active && (!next || cut_.until < *next))
        next = cut_.until;
    for (const auto& source : sources_) {
        if (source->Busy() && (!next || source->deadline < *next))
            next = source->deadline;
    }
    if (!next)
        return std::nullopt;
    return std::max<Clock::duration>(*next - Clock::now(), Clock::duration::zero());
}

int Process::Run()
{
    if (!Start())
        return 2;
    return Loop();
}

int Process::Loop()
{
    enum class What { Signals, Pty, Listener, Source };
    std::vector<pollfd> fds;
    std::vector<std::pair<What, Source*>> what;
    while (!quit_) {
        for (auto& source : sources_)
            RunSource(*source);
        sources_.erase(std::remove_if(sources_.begin(), sources_.end(),
                                      [](const auto& s) { return s->Finished(); }),
                       sources_.end());
        simulation_.PumpOutput();
        if (quit_)
            break;

        fds.clear();
        what.clear();
        auto add = [&](int fd, short events, What w, Source* s) {
            fds.push_back({fd, events, 0});
            what.emplace_back(w, s);
        };
        add(signals_.Get(), POLLIN, What::Signals, nullptr);
        add(master_.Get(), static_cast<short>(POLLIN | (simulation_.OutputBlocked() ? POLLOUT : 0)),
            What::Pty, nullptr);
        if (listener_)
            add(listener_.Get(), POLLIN, What::Listener, nullptr);
        for (auto& source : sources_) {
            if (source->fd >= 0 && !source->atEof)
                add(source->fd, POLLIN, What::Source, source.get());
        }

        // The next byte of a paced line is due within a byte's time (174 us at 57600 baud): the
        // wait ends when it is due, not on the next whole millisecond.
        const std::optional<Clock::duration> wait = PollTimeout();
        timespec timeout{};
        if (wait) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*wait).count();
            timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
            timeout.tv_nsec = static_cast<long>(ns % 1000000000);
        }
        const int ready = ppoll(fds.data(), fds.size(), wait ? &timeout : nullptr, nullptr);
        if (ready < 0 && errno != EINTR) {
            Fail("poll");
            return 2;
        }
        for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            switch (what[i].first) {
            case What::Signals: quit_ = stopped_ = true; break;
            case What::Pty:
                if (fds[i].revents & POLLIN)
                    ReadPty();
                break;
            case What::Listener: AcceptConnection(); break;
            case What::Source: ReadSource(*what[i].second); break;
            }
        }
        JoinLineWhenDue();
        simulation_.OnTick();
        ExpireDeadlines();
    }
    if (!stopped_)
        simulation_.DrainBeforeExit();
    return scriptFailed_ ? 1 : 0;
}

} // namespace simcore
