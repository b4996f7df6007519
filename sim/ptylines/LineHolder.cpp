// ptyline: the holder of one of the device's serial lines. It owns the pseudo-terminal that
// stands for the port for the life of the device and lends the line to the simulator of the part
// on the far end (sim/simcore/SharedLine.h), one at a time. While no simulator holds it, the part
// is in reset: what the device program sends is read and lost, as on a line whose receiver is
// not listening, so that the program's writes never stall.
#include "sim/simcore/ControlSocket.h"
#include "sim/simcore/Process.h"
#include "sim/simcore/SharedLine.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

using simcore::Fd;

const char kUsage[] =
    "usage: ptyline --link PATH --socket PATH [--speed BAUD]\n"
    "  --link PATH    make PATH a symlink to the line's pty (the device's COM port link)\n"
    "  --socket PATH  lend the line to the simulator that connects to the Unix socket PATH\n"
    "  --speed BAUD   the raw line's rate until the device program sets its own (9600)\n"
    "  --help\n";

struct Options {
    std::string link;
    std::string socket;
    speed_t speed = B9600;
};

void Fail(const std::string& what)
{
    fprintf(stderr, "ptyline: %s: %s\n", what.c_str(), strerror(errno));
}

void Note(const std::string& text)
{
    printf("%s\n", text.c_str());
    fflush(stdout);
}

bool ReadSpeed(const char* arg, speed_t& speed)
{
    static const struct {
        const char* baud;
        speed_t code;
    } kSpeeds[] = {{"9600", B9600},     {"19200", B19200},   {"38400", B38400},
                   {"57600", B57600},   {"115200", B115200}, {"230400", B230400},
                   {"460800", B460800}, {"921600", B921600}};
    for (const auto& s : kSpeeds) {
        if (strcmp(arg, s.baud) == 0) {
            speed = s.code;
            return true;
        }
    }
    fprintf(stderr, "ptyline: --speed wants a standard rate from 9600 up, not \"%s\"\n", arg);
    return false;
}

class Holder {
public:
    explicit Holder(const Options& options) : options_(options) {}
    ~Holder()
    {
        if (listener_)
            unlink(options_.socket.c_str());
    }

    bool Start() { return OpenSignals() && OpenPty() && Listen() && Publish(); }
    int Loop();

private:
    bool OpenSignals();
    bool OpenPty();
    bool Listen();
    bool Publish();
    void Accept();
    bool BorrowerGone();
    void Drain();

    const Options& options_;
    Fd signals_;
    Fd master_;
    Fd slave_; // held open, so that the line never hangs up while the device program has it closed
    std::string slavePath_;
    Fd listener_;
    Fd borrower_; // the simulator's connection while it holds the line
    size_t lost_ = 0;
};

bool Holder::OpenSignals()
{
    return simcore::OpenStopSignals("ptyline", signals_);
}

bool Holder::OpenPty()
{
    return simcore::OpenRawPty("ptyline", options_.speed, true, master_, slave_, slavePath_);
}

bool Holder::Listen()
{
    listener_.Reset(simcore::ListenAt(options_.socket));
    if (!listener_) {
        Fail("socket " + options_.socket);
        return false;
    }
    return true;
}

bool Holder::Publish()
{
    if (!simcore::LinkOver("ptyline", slavePath_, options_.link))
        return false;
    Note("pty " + slavePath_);
    return true;
}

void Holder::Accept()
{
    Fd connection(accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection)
        return;
    if (borrower_ && !BorrowerGone()) {
        simcore::RefuseLine(connection.Get());
        return;
    }
    Drain(); // what came before the part was out of reset is not for it
    if (!simcore::LendLine(connection.Get(), master_.Get())) {
        Fail("lend the line");
        return;
    }
    if (lost_ > 0)
        Note("lost " + std::to_string(lost_) + " bytes from the device while no part listened");
    lost_ = 0;
    Note("lent");
    borrower_ = std::move(connection);
}

// The borrower sends nothing: what its connection has to read is its end.
bool Holder::BorrowerGone()
{
    char byte;
    const ssize_t n = recv(borrower_.Get(), &byte, 1, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return false;
    borrower_.Reset();
    Note("back");
    return true;
}

void Holder::Drain()
{
    char buffer[4096];
    for (ssize_t n; (n = read(master_.Get(), buffer, sizeof buffer)) > 0;)
        lost_ += static_cast<size_t>(n);
}

int Holder::Loop()
{
    for (;;) {
        pollfd fds[3] = {{signals_.Get(), POLLIN, 0}, {listener_.Get(), POLLIN, 0}, {-1, 0, 0}};
        // The borrower reads the line itself; the holder watches only for its going.
        if (borrower_)
            fds[2] = {borrower_.Get(), POLLIN, 0};
        else
            fds[2] = {master_.Get(), POLLIN, 0};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            Fail("poll");
            return 2;
        }
        if (fds[0].revents)
            return 0;
        // A simulator that ended and its successor can show up in one turn: the end first.
        if (fds[2].revents && borrower_)
            (void)BorrowerGone();
        else if (fds[2].revents)
            Drain();
        if (fds[1].revents)
            Accept();
    }
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    const option kOptions[] = {
        {"link", required_argument, nullptr, 'l'},
        {"socket", required_argument, nullptr, 's'},
        {"speed", required_argument, nullptr, 'b'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    for (int c; (c = getopt_long(argc, argv, "h", kOptions, nullptr)) != -1;) {
        switch (c) {
        case 'l': options.link = optarg; break;
        case 's': options.socket = optarg; break;
        case 'b':
            if (!ReadSpeed(optarg, options.speed))
                return 2;
            break;
        case 'h': fputs(kUsage, stdout); return 0;
        default: fputs(kUsage, stderr); return 2;
        }
    }
    if (optind < argc || options.link.empty() || options.socket.empty()) {
        fputs(kUsage, stderr);
        return 2;
    }
    Holder holder(options);
    if (!holder.Start())
        return 2;
    return holder.Loop();
}
