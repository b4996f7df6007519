#include "BtLoop.h"

#include "BtCommands.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

namespace btsim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxCommandLine = 64 * 1024;
constexpr size_t kMaxQueued = 1 << 20; // bytes nobody reads are dropped beyond this
constexpr const char* kPrompt = "bt> ";

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }

    int Get() const { return fd_; }
    int Release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1)
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = fd;
    }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

void Fail(const std::string& what)
{
    fprintf(stderr, "btsim: %s: %s\n", what.c_str(), strerror(errno));
}

// "115200 8N1", "9600 7E2 rtscts".
std::string DescribeLine(const termios& tio)
{
    struct Speed {
        speed_t code;
        const char* baud;
    };
    static const Speed kSpeeds[] = {
        {B1200, "1200"},     {B2400, "2400"},     {B4800, "4800"},     {B9600, "9600"},
        {B19200, "19200"},   {B38400, "38400"},   {B57600, "57600"},   {B115200, "115200"},
        {B230400, "230400"}, {B460800, "460800"}, {B921600, "921600"},
    };
    std::string text = "other";
    const speed_t speed = cfgetospeed(&tio);
    for (const Speed& s : kSpeeds) {
        if (s.code == speed)
            text = s.baud;
    }
    const tcflag_t size = tio.c_cflag & CSIZE;
    text += ' ';
    text += size == CS5 ? '5' : size == CS6 ? '6' : size == CS7 ? '7' : '8';
    text += (tio.c_cflag & PARENB) ? ((tio.c_cflag & PARODD) ? 'O' : 'E') : 'N';
    text += (tio.c_cflag & CSTOPB) ? '2' : '1';
    if (tio.c_cflag & CRTSCTS)
        text += " rtscts";
    return text;
}

// Where commands come from and where their replies go.
struct Source {
    enum class Kind { Console, Stdin, Control };

    Kind kind = Kind::Control;
    int fd = -1;
    Fd owned; // a control connection
    std::string input;
    std::deque<std::string> lines;
    bool atEof = false;
    size_t rxPos = 0; // first received command that "wait rx" looks at
    Outcome busy = Outcome::Ok;
    Clock::time_point deadline;
    TextPattern pattern;

    bool Busy() const { return busy == Outcome::Sleep || busy == Outcome::WaitRx; }
    bool Finished() const { return atEof && lines.empty() && !Busy(); }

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

class Simulator : public BtHost, public ModuleLine {
public:
    explicit Simulator(const BtOptions& options) : options_(options), module_(*this)
    {
        module_.replies = options.replies;
        (void)module_.SetPartner(options.partner);
    }
    ~Simulator() override
    {
        if (log_)
            fclose(log_);
        if (listener_)
            unlink(options_.ctlPath.c_str());
    }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    [[nodiscard]] bool Start();
    int Run();

    // BtHost
    BtModule& Module() override { return module_; }
    void SendFrame(uint8_t link, const std::string& data) override;
    void WriteRaw(const Bytes& bytes) override
    {
        Queue(bytes, "tx raw " + mcusim::HexBytes(bytes));
    }
    size_t CountRx(const TextPattern& pattern) const override
    {
        return static_cast<size_t>(std::count_if(
            rxTexts_.begin(), rxTexts_.end(), [&](const auto& t) { return pattern.Matches(t); }));
    }
    std::string LineSettings() const override;

    // ModuleLine
    void Note(const std::string& text) override { Log("note " + text); }

private:
    bool OpenPty();
    bool PublishPty();
    bool OpenControlSocket();
    bool OpenSignals();
    void Log(const std::string& text);
    void Print(const std::string& line);
    void Queue(Bytes bytes, const std::string& logText);
    void Pump();
    void ReadPty();
    void OnFrame(uint8_t link, const Bytes& data);
    void FlushStray();
    void NoteLineChange();
    void ReadSource(Source& source);
    void AcceptConnection();
    void RunSource(Source& source);
    void Handle(Source& source, const CommandResult& result);
    void Reply(Source& source, const CommandResult& result);
    void ExpireDeadlines();
    int PollTimeoutMs() const;

    BtOptions options_;
    BtModule module_;
    FrameReader reader_;
    Fd master_;
    Fd slave_; // kept open, so that the device program can close and reopen the port
    std::string slavePath_;
    Fd listener_;
    Fd signals_;
    FILE* log_ = nullptr;
    bool console_ = false;
    bool echo_ = false;
    bool promptShown_ = false;
    std::vector<std::unique_ptr<Source>> sources_;
    std::deque<Bytes> txQueue_;
    size_t txSent_ = 0; // of the queue's first item
    size_t txQueued_ = 0;
    bool txBlocked_ = false;
    Bytes stray_;
    std::string lastLine_;
    std::vector<std::string> rxTexts_; // every command received on the control link
    bool quit_ = false;
};

void Simulator::Print(const std::string& line)
{
    if (promptShown_)
        fputs("\r\033[K", stdout);
    promptShown_ = false;
    fputs(line.c_str(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

void Simulator::Log(const std::string& text)
{
    const std::string line = mcusim::TimeStamp(std::chrono::system_clock::now()) + " " + text;
    if (log_) {
        fputs(line.c_str(), log_);
        fputc('\n', log_);
        fflush(log_);
    }
    if (echo_)
        Print(line);
}

bool Simulator::OpenPty()
{
    master_.Reset(posix_openpt(O_RDWR | O_NOCTTY));
    if (!master_ || grantpt(master_.Get()) != 0 || unlockpt(master_.Get()) != 0) {
        Fail("pseudo-terminal");
        return false;
    }
    char name[128];
    if (ptsname_r(master_.Get(), name, sizeof name) != 0) {
        Fail("ptsname");
        return false;
    }
    slavePath_ = name;
    slave_.Reset(open(name, O_RDWR | O_NOCTTY));
    if (!slave_) {
        Fail("open " + slavePath_);
        return false;
    }
    // Raw until the device program sets its line; at 9600 baud, so that the log shows whether
    // the program set the module's rate.
    termios tio{};
    if (tcgetattr(slave_.Get(), &tio) == 0) {
        cfmakeraw(&tio);
        cfsetispeed(&tio, B9600);
        cfsetospeed(&tio, B9600);
        if (tcsetattr(slave_.Get(), TCSANOW, &tio) != 0)
            Fail("tcsetattr");
    }
    const int flags = fcntl(master_.Get(), F_GETFL);
    if (flags < 0 || fcntl(master_.Get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        Fail("fcntl");
        return false;
    }
    lastLine_ = LineSettings();
    return true;
}

bool Simulator::PublishPty()
{
    if (!options_.linkPath.empty()) {
        // Made beside and renamed over, so the port never disappears for a program opening it.
        const std::string temp = options_.linkPath + ".btsim-new";
        unlink(temp.c_str());
        if (symlink(slavePath_.c_str(), temp.c_str()) != 0 ||
            rename(temp.c_str(), options_.linkPath.c_str()) != 0) {
            Fail("link " + options_.linkPath);
            unlink(temp.c_str());
            return false;
        }
    }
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

bool Simulator::OpenControlSocket()
{
    if (options_.ctlPath.empty())
        return true;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (options_.ctlPath.size() >= sizeof addr.sun_path) {
        fprintf(stderr, "btsim: control socket path too long: %s\n", options_.ctlPath.c_str());
        return false;
    }
    strcpy(addr.sun_path, options_.ctlPath.c_str());
    Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    unlink(options_.ctlPath.c_str()); // left behind by a simulator that was killed
    if (!fd || bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd.Get(), 8) != 0) {
        Fail("control socket " + options_.ctlPath);
        return false;
    }
    listener_.Reset(fd.Release());
    return true;
}

bool Simulator::OpenSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) {
        Fail("sigprocmask");
        return false;
    }
    signals_.Reset(signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!signals_) {
        Fail("signalfd");
        return false;
    }
    signal(SIGPIPE, SIG_IGN); // a control client that hangs up early
    return true;
}

bool Simulator::Start()
{
    if (!options_.logPath.empty()) {
        log_ = fopen(options_.logPath.c_str(), "a");
        if (!log_) {
            Fail("open " + options_.logPath);
            return false;
        }
    }
    if (!OpenSignals() || !OpenPty() || !OpenControlSocket() || !PublishPty())
        return false;
    console_ = isatty(STDIN_FILENO) != 0;
    echo_ = console_ || options_.verbose;
    auto source = std::make_unique<Source>();
    source->kind = console_ ? Source::Kind::Console : Source::Kind::Stdin;
    source->fd = STDIN_FILENO;
    sources_.push_back(std::move(source));
    Note("start, pty " + slavePath_);
    return true;
}

std::string Simulator::LineSettings() const
{
    termios tio{};
    if (!slave_ || tcgetattr(slave_.Get(), &tio) != 0)
        return "unknown";
    return DescribeLine(tio);
}

void Simulator::NoteLineChange()
{
    const std::string line = LineSettings();
    if (line == lastLine_)
        return;
    lastLine_ = line;
    Log("line " + line);
}

void Simulator::SendFrame(uint8_t link, const std::string& data)
{
    const Bytes frame = EncodeFrame(link, data);
    const std::string where =
        link == kControlLink ? "" : "link " + mcusim::HexBytes(&link, 1) + " ";
    Queue(frame, "tx " + where +
                     mcusim::QuotedText(reinterpret_cast<const uint8_t*>(data.data()),
                                        std::min(data.size(), kMaxFrameData)));
}

void Simulator::Queue(Bytes bytes, const std::string& logText)
{
    Log(logText);
    if (txQueued_ + bytes.size() > kMaxQueued) {
        Note("output dropped: the device does not read the port");
        return;
    }
    txQueued_ += bytes.size();
    txQueue_.push_back(std::move(bytes));
}

void Simulator::Pump()
{
    txBlocked_ = false;
    while (!txQueue_.empty()) {
        const Bytes& item = txQueue_.front();
        const ssize_t n = write(master_.Get(), item.data() + txSent_, item.size() - txSent_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            txBlocked_ = true;
            return;
        }
        if (n < 0) {
            Fail("write to pty");
            txQueued_ -= item.size();
            txQueue_.pop_front();
            txSent_ = 0;
            continue;
        }
        txSent_ += static_cast<size_t>(n);
        if (txSent_ == item.size()) {
            txQueued_ -= item.size();
            txQueue_.pop_front();
            txSent_ = 0;
        }
    }
}

void Simulator::FlushStray()
{
    if (stray_.empty())
        return;
    Log("rx stray " + mcusim::HexBytes(stray_));
    stray_.clear();
}

void Simulator::ReadPty()
{
    uint8_t buffer[4096];
    const ssize_t n = read(master_.Get(), buffer, sizeof buffer);
    if (n <= 0)
        return;
    NoteLineChange();
    for (ssize_t i = 0; i < n; ++i) {
        switch (reader_.Push(buffer[i])) {
        case FrameReader::Result::None: break;
        case FrameReader::Result::Stray:
            stray_.insert(stray_.end(), reader_.Rejected().begin(), reader_.Rejected().end());
            if (stray_.size() >= 64)
                FlushStray();
            break;
        case FrameReader::Result::Bad:
            FlushStray();
            Log("rx bad-frame " + mcusim::HexBytes(reader_.Rejected()));
            break;
        case FrameReader::Result::Frame:
            FlushStray();
            OnFrame(reader_.Link(), reader_.Data());
            break;
        }
    }
    FlushStray();
}

void Simulator::OnFrame(uint8_t link, const Bytes& data)
{
    if (link != kControlLink) {
        Log("rx link " + mcusim::HexBytes(&link, 1) + " " + mcusim::HexBytes(data));
        return;
    }
    Log("rx " + mcusim::QuotedText(data.data(), data.size()));
    rxTexts_.emplace_back(data.begin(), data.end());
    module_.OnCommand(rxTexts_.back());
    for (auto& source : sources_) {
        if (source->busy == Outcome::WaitRx && source->pattern.Matches(rxTexts_.back())) {
            source->rxPos = rxTexts_.size();
            source->busy = Outcome::Ok;
            Reply(*source, {Outcome::Ok});
        }
    }
}

void Simulator::ReadSource(Source& source)
{
    char buffer[4096];
    const ssize_t n = read(source.fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        source.atEof = true;
        if (source.kind == Source::Kind::Console) {
            Print("");
            quit_ = true; // Ctrl-D on the console ends the simulator
        }
    } else {
        source.input.append(buffer, static_cast<size_t>(n));
        if (source.kind == Source::Kind::Console)
            promptShown_ = false;
    }
    source.TakeLines();
    if (source.input.size() > kMaxCommandLine) {
        Reply(source, {Outcome::Error, "command line too long"});
        source.input.clear();
        source.lines.clear();
        source.atEof = true;
    }
}

void Simulator::AcceptConnection()
{
    const int fd = accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    auto source = std::make_unique<Source>();
    source->owned.Reset(fd);
    source->fd = fd;
    sources_.push_back(std::move(source));
}

void Simulator::RunSource(Source& source)
{
    while (!quit_ && !source.Busy() && !source.lines.empty()) {
        const std::string line = std::move(source.lines.front());
        source.lines.pop_front();
        if (mcusim::IsCommandLine(line))
            Handle(source, RunBtCommand(*this, line));
    }
}

void Simulator::Handle(Source& source, const CommandResult& result)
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
        source.rxPos = rxTexts_.size();
        Reply(source, {Outcome::Ok});
        return;
    case Outcome::Quit:
        Reply(source, {Outcome::Ok});
        quit_ = true;
        return;
    case Outcome::Ok:
    case Outcome::Error: Reply(source, result); return;
    }
}

void Simulator::Reply(Source& source, const CommandResult& result)
{
    std::string line = mcusim::ReplyLine(result);
    if (source.kind != Source::Kind::Control) {
        Print(line);
        return;
    }
    line += '\n';
    if (send(source.fd, line.data(), line.size(), MSG_NOSIGNAL) < 0)
        source.atEof = true;
}

void Simulator::ExpireDeadlines()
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

int Simulator::PollTimeoutMs() const
{
    std::optional<Clock::time_point> next;
    for (const auto& source : sources_) {
        if (source->Busy() && (!next || source->deadline < *next))
            next = source->deadline;
    }
    if (!next)
        return -1;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return static_cast<int>(std::max<decltype(wait)>(wait, 0));
}

int Simulator::Run()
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
        Pump();
        if (quit_)
            break;
        if (console_ && !promptShown_) {
            fputs(kPrompt, stdout);
            fflush(stdout);
            promptShown_ = true;
        }

        fds.clear();
        what.clear();
        auto add = [&](int fd, short events, What w, Source* s) {
            fds.push_back({fd, events, 0});
            what.emplace_back(w, s);
        };
        add(signals_.Get(), POLLIN, What::Signals, nullptr);
        add(master_.Get(), static_cast<short>(POLLIN | (txBlocked_ ? POLLOUT : 0)), What::Pty,
            nullptr);
        if (listener_)
            add(listener_.Get(), POLLIN, What::Listener, nullptr);
        for (auto& source : sources_) {
            if (source->fd >= 0 && !source->atEof)
                add(source->fd, POLLIN, What::Source, source.get());
        }

        const int ready = poll(fds.data(), fds.size(), PollTimeoutMs());
        if (ready < 0 && errno != EINTR) {
            Fail("poll");
            return 2;
        }
        for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            switch (what[i].first) {
            case What::Signals: quit_ = true; break;
            case What::Pty:
                if (fds[i].revents & POLLIN)
                    ReadPty();
                break;
            case What::Listener: AcceptConnection(); break;
            case What::Source: ReadSource(*what[i].second); break;
            }
        }
        ExpireDeadlines();
    }
    return 0;
}

} // namespace

int RunBtSimulator(const BtOptions& options)
{
    Simulator simulator(options);
    if (!simulator.Start())
        return 2;
    return simulator.Run();
}

} // namespace btsim
