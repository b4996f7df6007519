#include "SimLoop.h"

#include "SimCommands.h"
#include "service/mcu/McuFrame.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <fcntl.h>
#include <unistd.h>

namespace mcusim {

namespace {

using Clock = std::chrono::steady_clock;

// One byte on the line: start bit, 8 data bits, stop bit at 57600 baud.
constexpr std::chrono::nanoseconds kByteTime(1000000000LL * 10 / 57600);
constexpr size_t kMaxCommandLine = 64 * 1024;
constexpr const char* kPrompt = "mcu> ";

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.Release()) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    ~Fd() { Reset(); }

    int Get() const { return fd_; }
    int Release()
    {
        int fd = fd_;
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

void Fail(const std::string& what) { fprintf(stderr, "mcusim: %s: %s\n", what.c_str(), strerror(errno)); }

// Standard output, shared by the console prompt, the echoed frames and the replies.
class Terminal {
public:
    bool console = false;

    void PrintLine(const std::string& line)
    {
        if (promptShown_)
            fputs("\r\033[K", stdout);
        promptShown_ = false;
        fputs(line.c_str(), stdout);
        fputc('\n', stdout);
        fflush(stdout);
    }
    void ShowPrompt()
    {
        if (!console || promptShown_)
            return;
        fputs(kPrompt, stdout);
        fflush(stdout);
        promptShown_ = true;
    }
    // The user ended a line: the cursor is no longer behind the prompt.
    void LineEntered() { promptShown_ = false; }

private:
    bool promptShown_ = false;
};

// The frame log: one time-stamped line per frame, flushed per line so that a test can read it
// while the simulator runs.
class Journal {
public:
    explicit Journal(Terminal& terminal) : terminal_(terminal) {}
    ~Journal()
    {
        if (file_)
            fclose(file_);
    }

    bool echo = false;

    [[nodiscard]] bool Open(const std::string& path)
    {
        file_ = fopen(path.c_str(), "a");
        return file_ != nullptr;
    }
    void Write(const std::string& text)
    {
        std::string line = TimeStamp(std::chrono::system_clock::now()) + " " + text;
        if (file_) {
            fputs(line.c_str(), file_);
            fputc('\n', file_);
            fflush(file_);
        }
        if (echo)
            terminal_.PrintLine(line);
    }

private:
    Terminal& terminal_;
    FILE* file_ = nullptr;
};

// Everything the simulator puts on the line goes through here, in order; each item is logged
// when its first byte goes out.
class Transmitter {
public:
    explicit Transmitter(Journal& journal) : journal_(journal) {}

    LineOptions options;

    void Queue(Bytes bytes, std::string logText)
    {
        if (int flipped = Corrupt(bytes))
            logText += " (" + std::to_string(flipped) + " bit errors)";
        if (queue_.empty())
            nextByte_ = std::max(nextByte_, Clock::now()); // an idle line saves up no time
        queue_.push_back({std::move(bytes), std::move(logText)});
    }

    void SetPace(bool on)
    {
        options.pace = on;
        nextByte_ = Clock::now();
    }

    void SetBitErrors(double rate, uint32_t seed)
    {
        options.bitErrorRate = rate;
        options.seed = seed;
        random_.seed(seed);
        bitsToError_ = -1;
    }

    // Writes what is due. Stops when the pty takes no more (Blocked) or, when paced, at the
    // next byte's time (NextDue).
    void Pump(int fd)
    {
        blocked_ = false;
        while (!queue_.empty()) {
            Item& item = queue_.front();
            if (!item.logged) {
                journal_.Write(item.logText);
                item.logged = true;
            }
            size_t count = item.bytes.size() - item.sent;
            if (options.pace) {
                Clock::time_point now = Clock::now();
                if (nextByte_ > now)
                    return;
                count = std::min<size_t>(count, 1 + (now - nextByte_) / kByteTime);
            }
            ssize_t n = write(fd, item.bytes.data() + item.sent, count);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                blocked_ = true;
                return;
            }
            if (n < 0) {
                Fail("write to pty");
                queue_.pop_front();
                continue;
            }
            item.sent += static_cast<size_t>(n);
            if (options.pace)
                nextByte_ += n * kByteTime;
            if (item.sent == item.bytes.size())
                queue_.pop_front();
            else if (!options.pace)
                blocked_ = true;
            if (blocked_)
                return;
        }
    }

    bool Empty() const { return queue_.empty(); }
    bool Blocked() const { return blocked_; }
    std::optional<Clock::time_point> NextDue() const
    {
        if (queue_.empty() || blocked_ || !options.pace)
            return std::nullopt;
        return nextByte_;
    }

private:
    struct Item {
        Bytes bytes;
        std::string logText;
        size_t sent = 0;
        bool logged = false;
    };
    // Inverts bits at the rate, the gaps between errors drawn from the seeded generator so
    // that a run with the same seed and traffic repeats. Returns how many were inverted.
    int Corrupt(Bytes& bytes)
    {
        if (options.bitErrorRate <= 0)
            return 0;
        int flipped = 0;
        long long bit = 0;
        const long long bits = static_cast<long long>(bytes.size()) * 8;
        for (;;) {
            if (bitsToError_ < 0) {
                std::geometric_distribution<long long> gap(std::min(options.bitErrorRate, 1.0));
                bitsToError_ = gap(random_);
            }
            if (bit + bitsToError_ >= bits) {
                bitsToError_ -= bits - bit;
                return flipped;
            }
            bit += bitsToError_;
            bytes[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            ++flipped;
            ++bit;
            bitsToError_ = -1;
        }
    }

    Journal& journal_;
    std::deque<Item> queue_;
    Clock::time_point nextByte_{};
    bool blocked_ = false;
    std::mt19937 random_{1};
    long long bitsToError_ = -1; // bits still to go out before the next error; -1: not drawn
};

// Where commands come from and where their replies go.
struct Source {
    enum class Kind { Console, Stdin, Script, Control };

    Kind kind = Kind::Control;
    int fd = -1;  // stdin or the connection; -1 for a script
    Fd owned;     // the connection
    std::string input;
    std::deque<std::string> lines;
    bool atEof = false;
    int lineNo = 0;     // script line of the command running
    size_t rxPos = 0;   // first received text that "wait rx" looks at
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

class Simulator : public McuLink, public CommandHost {
public:
    explicit Simulator(const SimOptions& options)
        : options_(options), journal_(terminal_), tx_(journal_), device_(*this)
    {
        device_.settings = options.mcu;
        tx_.options = options.line;
        tx_.SetBitErrors(options.line.bitErrorRate, options.line.seed);
    }

    ~Simulator()
    {
        if (listener_)
            unlink(options_.ctlPath.c_str());
    }

    [[nodiscard]] bool Start();
    int Run();

    // McuLink
    void SendFrame(const Bytes& payload) override;
    void SendBadFrame(const Bytes& payload) override;
    void Note(const std::string& text) override { journal_.Write("note " + text); }

    // CommandHost
    McuDevice& Device() override { return device_; }
    void WriteRaw(const Bytes& bytes) override { Transmit(bytes, "tx raw " + HexBytes(bytes)); }
    void SetPace(bool on) override
    {
        tx_.SetPace(on);
        // What was still on the paced line arrives at once.
        while (!on && !rxLine_.empty()) {
            const uint8_t byte = rxLine_.front();
            rxLine_.pop_front();
            OnRxByte(byte);
        }
    }
    void SetBitErrors(double rate, uint32_t seed) override { tx_.SetBitErrors(rate, seed); }
    double BitErrorRate() const override { return tx_.options.bitErrorRate; }
    size_t CountRx(const TextPattern& pattern) const override
    {
        return static_cast<size_t>(
            std::count_if(rxTexts_.begin(), rxTexts_.end(),
                          [&](const std::string& text) { return pattern.Matches(text); }));
    }

private:
    [[nodiscard]] bool OpenPty();
    [[nodiscard]] bool PublishPty();
    [[nodiscard]] bool OpenControlSocket();
    [[nodiscard]] bool LoadScript();
    [[nodiscard]] bool OpenSignals();

    // Unpaced output goes out at once, so the log keeps the order in which things happened.
    void Transmit(Bytes bytes, std::string logText)
    {
        tx_.Queue(std::move(bytes), std::move(logText));
        tx_.Pump(master_.Get());
    }
    void ReadPty();
    void PumpRx();
    void OnRxByte(uint8_t byte);
    void OnFrame(const Bytes& payload);
    void ReadSource(Source& source);
    void AcceptConnection();
    void RunSource(Source& source);
    void Handle(Source& source, const CommandResult& result);
    void Reply(Source& source, const CommandResult& result);
    void ExpireDeadlines();
    int PollTimeoutMs() const;
    void DrainBeforeExit();

    const SimOptions& options_;
    Terminal terminal_;
    Journal journal_;
    Transmitter tx_;
    McuDevice device_;
    mcu::FrameReceiver receiver_;

    Fd master_;
    Fd slave_; // held open so that the master never sees a hang-up between device sessions
    std::string slavePath_;
    Fd listener_;
    Fd signals_;
    std::vector<std::unique_ptr<Source>> sources_;

    Bytes rawRx_; // the line's bytes since the last frame ended, for the bad-checksum log
    std::deque<uint8_t> rxLine_; // read from the pty, still on the paced line
    Clock::time_point rxNext_{}; // when the byte before rxLine_'s first was through
    std::vector<std::string> rxTexts_; // every text received since start
    bool quit_ = false;
    bool stopped_ = false; // by SIGINT or SIGTERM
    bool scriptFailed_ = false;
};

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
    // The device program sets its own line parameters; until then the line is raw, so that no
    // byte of a frame is taken as a control character.
    struct termios tio {};
    if (tcgetattr(slave_.Get(), &tio) == 0) {
        cfmakeraw(&tio);
        cfsetispeed(&tio, B57600);
        cfsetospeed(&tio, B57600);
        if (tcsetattr(slave_.Get(), TCSANOW, &tio) != 0)
            Fail("tcsetattr");
    }
    int flags = fcntl(master_.Get(), F_GETFL);
    if (flags < 0 || fcntl(master_.Get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        Fail("fcntl");
        return false;
    }
    return true;
}

bool Simulator::PublishPty()
{
    if (!options_.linkPath.empty()) {
        // Made beside and renamed over, so the port never disappears for a program opening it.
        std::string temp = options_.linkPath + ".mcusim-new";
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
        fprintf(stderr, "mcusim: control socket path too long: %s\n", options_.ctlPath.c_str());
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
    listener_ = std::move(fd);
    return true;
}

bool Simulator::LoadScript()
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
    if (!options_.logPath.empty() && !journal_.Open(options_.logPath)) {
        Fail("open " + options_.logPath);
        return false;
    }
    for (const std::string& fault : options_.faults) {
        CommandResult result = RunCommand(*this, "fault " + fault);
        if (result.outcome == Outcome::Error) {
            fprintf(stderr, "mcusim: --fault %s: %s\n", fault.c_str(), result.text.c_str());
            return false;
        }
    }
    if (!OpenSignals() || !OpenPty() || !OpenControlSocket() || !LoadScript() || !PublishPty())
        return false;

    bool interactive = isatty(STDIN_FILENO) && options_.scriptPath.empty();
    terminal_.console = interactive;
    journal_.echo = interactive || options_.verbose;
    if (options_.scriptPath.empty()) {
        auto source = std::make_unique<Source>();
        source->kind = interactive ? Source::Kind::Console : Source::Kind::Stdin;
        source->fd = STDIN_FILENO;
        sources_.push_back(std::move(source));
    }
    Note("start, pty " + slavePath_);
    return true;
}

void Simulator::SendFrame(const Bytes& payload)
{
    Bytes frame = mcu::EncodeFrame(payload.data(), payload.size());
    if (frame.empty()) {
        Note("payload of " + std::to_string(payload.size()) + " bytes not sent");
        return;
    }
    Transmit(std::move(frame), PayloadLogText(Direction::Tx, payload));
}

void Simulator::SendBadFrame(const Bytes& payload)
{
    Bytes frame = EncodeBadFrame(payload);
    if (frame.empty())
        return;
    std::string logText = "tx bad-checksum " + HexBytes(frame);
    Transmit(std::move(frame), std::move(logText));
}

void Simulator::ReadPty()
{
    uint8_t buffer[4096];
    ssize_t n = read(master_.Get(), buffer, sizeof buffer);
    if (n <= 0)
        return;
    if (!tx_.options.pace) {
        for (ssize_t i = 0; i < n; ++i)
            OnRxByte(buffer[i]);
        return;
    }
    // A paced line delivers what the device wrote no faster than the line carries it.
    if (rxLine_.empty())
        rxNext_ = std::max(rxNext_, Clock::now());
    rxLine_.insert(rxLine_.end(), buffer, buffer + n);
    PumpRx();
}

void Simulator::PumpRx()
{
    const Clock::time_point now = Clock::now();
    while (!rxLine_.empty() && rxNext_ + kByteTime <= now) {
        rxNext_ += kByteTime;
        const uint8_t byte = rxLine_.front();
        rxLine_.pop_front();
        OnRxByte(byte);
    }
}

void Simulator::OnRxByte(uint8_t byte)
{
    rawRx_.push_back(byte);
    switch (receiver_.Push(byte)) {
    case mcu::FrameReceiver::Result::None:
        if (rawRx_.size() > 2 * (2 * mcu::kMaxPayload + 5))
            rawRx_.erase(rawRx_.begin(), rawRx_.begin() + rawRx_.size() / 2);
        return;
    case mcu::FrameReceiver::Result::Payload:
        OnFrame(receiver_.Payload());
        break;
    case mcu::FrameReceiver::Result::ChecksumError: {
        auto start = std::find(rawRx_.begin(), rawRx_.end(), mcu::kPreamble);
        journal_.Write("rx bad-checksum " + HexBytes(Bytes(start, rawRx_.end())));
        break;
    }
    }
    rawRx_.clear();
}

void Simulator::OnFrame(const Bytes& payload)
{
    journal_.Write(PayloadLogText(Direction::Rx, payload));
    device_.OnPayload(payload);
    if (payload[0] != mcu::kTypeText)
        return;
    rxTexts_.emplace_back(payload.begin() + 1, payload.end());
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
    ssize_t n = read(source.fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        source.atEof = true;
        if (source.kind == Source::Kind::Console) {
            terminal_.PrintLine("");
            quit_ = true; // Ctrl-D on the console ends the simulator, like "quit"
        }
    } else {
        source.input.append(buffer, static_cast<size_t>(n));
        if (source.kind == Source::Kind::Console)
            terminal_.LineEntered();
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
    int fd = accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    auto source = std::make_unique<Source>();
    source->kind = Source::Kind::Control;
    source->owned.Reset(fd);
    source->fd = fd;
    sources_.push_back(std::move(source));
}

void Simulator::RunSource(Source& source)
{
    while (!quit_ && !source.Busy() && !source.lines.empty()) {
        std::string line = std::move(source.lines.front());
        source.lines.pop_front();
        ++source.lineNo;
        if (IsCommandLine(line))
            Handle(source, RunCommand(*this, line));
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
    case Outcome::Error:
        Reply(source, result);
        return;
    }
}

void Simulator::Reply(Source& source, const CommandResult& result)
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
    case Source::Kind::Stdin:
        terminal_.PrintLine(line);
        break;
    }
}

void Simulator::ExpireDeadlines()
{
    Clock::time_point now = Clock::now();
    for (auto& source : sources_) {
        if (!source->Busy() || source->deadline > now)
            continue;
        bool timedOut = source->busy == Outcome::WaitRx;
        source->busy = Outcome::Ok;
        Reply(*source, timedOut ? CommandResult{Outcome::Error, "timeout"} : CommandResult{});
    }
}

int Simulator::PollTimeoutMs() const
{
    std::optional<Clock::time_point> next = tx_.NextDue();
    if (!rxLine_.empty() && (!next || rxNext_ + kByteTime < *next))
        next = rxNext_ + kByteTime;
    for (const auto& source : sources_) {
        if (source->Busy() && (!next || source->deadline < *next))
            next = source->deadline;
    }
    if (!next)
        return -1;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return static_cast<int>(std::max<decltype(wait)>(wait, 0));
}

void Simulator::DrainBeforeExit()
{
    // What "quit" follows on the line still goes out, unless nobody reads the port.
    Clock::time_point giveUp = Clock::now() + std::chrono::seconds(2);
    while (!tx_.Empty() && Clock::now() < giveUp) {
        tx_.Pump(master_.Get());
        if (!tx_.Empty())
            usleep(1000);
    }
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
        tx_.Pump(master_.Get());
        if (quit_)
            break;
        for (auto& source : sources_) {
            if (source->kind == Source::Kind::Console && !source->Busy())
                terminal_.ShowPrompt();
        }

        fds.clear();
        what.clear();
        auto add = [&](int fd, short events, What w, Source* s) {
            fds.push_back({fd, events, 0});
            what.emplace_back(w, s);
        };
        add(signals_.Get(), POLLIN, What::Signals, nullptr);
        add(master_.Get(), static_cast<short>(POLLIN | (tx_.Blocked() ? POLLOUT : 0)), What::Pty,
            nullptr);
        if (listener_)
            add(listener_.Get(), POLLIN, What::Listener, nullptr);
        for (auto& source : sources_) {
            if (source->fd >= 0 && !source->atEof)
                add(source->fd, POLLIN, What::Source, source.get());
        }

        int ready = poll(fds.data(), fds.size(), PollTimeoutMs());
        if (ready < 0 && errno != EINTR) {
            Fail("poll");
            return 2;
        }
        for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            switch (what[i].first) {
            case What::Signals:
                quit_ = stopped_ = true;
                break;
            case What::Pty:
                if (fds[i].revents & POLLIN)
                    ReadPty();
                break;
            case What::Listener:
                AcceptConnection();
                break;
            case What::Source:
                ReadSource(*what[i].second);
                break;
            }
        }
        PumpRx();
        ExpireDeadlines();
    }
    if (!stopped_)
        DrainBeforeExit();
    return scriptFailed_ ? 1 : 0;
}

} // namespace

int RunSimulator(const SimOptions& options)
{
    Simulator simulator(options);
    if (!simulator.Start())
        return 2;
    return simulator.Run();
}

} // namespace mcusim
