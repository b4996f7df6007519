// The process around a simulated part of the device: the pseudo-terminal that stands for its
// serial port (its own, or the one the port's holder lends it, sim/simcore/SharedLine.h), the log,
// the command sources (console, stdin, script, control socket) and the one poll loop over them. The
// part itself is a Simulation: what it makes of the bytes the device program writes, what it writes
// back, and its own command table.
#pragma once

#include "sim/simcore/Commands.h"
#include "sim/simcore/Console.h"
#include "sim/simcore/Options.h"
#include "sim/simcore/Text.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <termios.h>
#include <vector>

namespace simcore {

using Clock = std::chrono::steady_clock;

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
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1);
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// A new pseudo-terminal that stands for a serial port: its master end non-blocking, its slave
// end opened (and held by the caller, so that the master never sees a hang-up while the device
// program has the port closed) and raw at speed, so that no byte of a frame is taken as a control
// character before the device program sets its own line. closeOnExec gives both ends O_CLOEXEC.
// False, having said why on stderr as "program: what: the system's reason", when a step fails;
// a line that cannot be made raw is only reported.
[[nodiscard]] bool OpenRawPty(const char* program, speed_t speed, bool closeOnExec, Fd& master,
                              Fd& slave, std::string& slavePath);

// SIGINT and SIGTERM as a readable descriptor (blocked for the process, so they end the loop
// in order); SIGPIPE ignored. False, having said why on stderr, when a step fails.
[[nodiscard]] bool OpenStopSignals(const char* program, Fd& signals);

// Points link at target by a symlink made beside it and renamed over it: a program opening
// the link finds either the old target or the new one, never nothing. False, having said why.
[[nodiscard]] bool LinkOver(const char* program, const std::string& target,
                            const std::string& link);

// The log: one time-stamped line per event, flushed per line so that a test can read it while
// the simulator runs.
class Journal {
public:
    explicit Journal(Terminal& terminal) : terminal_(terminal) {}
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    bool echo = false;

    [[nodiscard]] bool Open(const std::string& path);
    void Write(const std::string& text);

private:
    Terminal& terminal_;
    FILE* file_ = nullptr;
};

// What a simulator is called and how its port starts out.
struct Identity {
    const char* program; // in front of every error message, and in the link's temporary name
    const char* prompt;  // of the console
    speed_t speed;       // of the raw line until the device program sets its own
};

// The simulated part, as the process drives it.
class Simulation {
public:
    virtual ~Simulation() = default;

    // Once the log is open, before the port exists: what may still stop the start (having said
    // why on stderr).
    [[nodiscard]] virtual bool Prepare() { return true; }
    // The port exists, raw at the identity's speed.
    virtual void OnPtyOpen() {}

    // One command line from any source.
    virtual CommandResult RunCommand(const std::string& line) = 0;
    // Bytes the device program wrote to the port, as read.
    virtual void OnPtyInput(const uint8_t* data, size_t length) = 0;
    // Writes what waits for the port, as far as the port takes it.
    virtual void PumpOutput() = 0;
    // The port took no more at the last pump: the loop wakes when it takes more.
    virtual bool OutputBlocked() const = 0;
    // When the simulation next has something to do on its own (a paced byte), if ever.
    virtual std::optional<Clock::time_point> NextDue() const { return std::nullopt; }
    // After every turn of the loop: what has come due.
    virtual void OnTick() {}
    // After "quit" (not after a signal), before the process ends.
    virtual void DrainBeforeExit() {}
};

// How one write to the port went.
enum class PortWrite {
    Wrote,  // some bytes, written says how many
    Full,   // none for now: the device program has not read what came before
    Failed, // reported on stderr
};

class Process {
public:
    Process(const Identity& identity, const CommonOptions& options, Simulation& simulation);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts, then runs until "quit", SIGINT or SIGTERM. Returns the exit status: 0, 1 when a
    // script command failed, 2 when the simulator could not start or its loop failed.
    int Run();

    // For the simulation.
    Journal& Log() { return journal_; }
    Terminal& Screen() { return terminal_; }
    [[nodiscard]] PortWrite Write(const uint8_t* data, size_t length, size_t& written);
    // Bytes in the device's input that the device program has not read yet.
    size_t Unread() const;
    // The line settings the device program gave the port.
    [[nodiscard]] bool GetLine(termios& tio) const;
    // A text the device sent: counted by "count rx", and the end of the waits it matches.
    void OnReceivedText(const std::string& text);
    size_t CountRx(const TextPattern& pattern) const;

    // The wire between the device and the part is cut for ms milliseconds (0 joins it at
    // once): every byte either side sends meanwhile is lost, the port itself stays.
    void CutLine(int ms);
    // Milliseconds until the cut line is joined again; 0 when it is whole.
    int LineCutMs() const;

private:
    struct Source;

    // Opens the log, the port, the control socket and the script; prints "pty PATH" once the
    // link, the pty file and the socket exist.
    [[nodiscard]] bool Start();
    int Loop();
    void Fail(const std::string& what) const; // "program: what: the system's reason" on stderr
    [[nodiscard]] bool OpenPty();
    [[nodiscard]] bool BorrowPty();
    void JoinLineWhenDue();
    [[nodiscard]] bool PublishPty();
    [[nodiscard]] bool OpenControlSocket();
    [[nodiscard]] bool LoadScript();
    [[nodiscard]] bool OpenSignals();
    void ReadPty();
    void ReadSource(Source& source);
    void AcceptConnection();
    void RunSource(Source& source);
    void Handle(Source& source, const CommandResult& result);
    void Reply(Source& source, const CommandResult& result);
    void ExpireDeadlines();
    // How long the loop may sleep before something is due; none when nothing is.
    std::optional<Clock::duration> PollTimeout() const;

    const Identity identity_;
    const CommonOptions& options_;
    Simulation& simulation_;
    Terminal terminal_;
    Journal journal_;

    Fd master_;
    Fd slave_; // held open so that the master never sees a hang-up between device sessions
    std::string slavePath_;
    Fd lineHolder_; // the connection to the line's holder, open while we hold its line
    struct Cut {
        bool active = false;
        Clock::time_point until;
        size_t fromDevice = 0; // bytes lost
        size_t toDevice = 0;
    } cut_;
    Fd listener_;
    Fd signals_;
    std::vector<std::unique_ptr<Source>> sources_;
    std::vector<std::string> rxTexts_; // every text received since start
    bool quit_ = false;
    bool stopped_ = false; // by SIGINT or SIGTERM
    bool scriptFailed_ = false;
};

} // namespace simcore
