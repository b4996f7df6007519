#include "sim/simcore/Process.h"
#include "sim/simcore/SharedLine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using simcore::Fd;

struct Pair {
    Fd holder, simulator;
    Pair()
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            holder.Reset(fds[0]);
            simulator.Reset(fds[1]);
        }
    }
};

TEST(SharedLine, ANewLineIsRawAtItsSpeedWithANonBlockingMaster)
{
    for (const bool closeOnExec : {false, true}) {
        SCOPED_TRACE(closeOnExec ? "close on exec" : "inherited");
        Fd master, slave;
        std::string path;
        ASSERT_TRUE(simcore::OpenRawPty("test", B57600, closeOnExec, master, slave, path));
        EXPECT_EQ(path, ptsname(master.Get()));
        EXPECT_EQ((fcntl(master.Get(), F_GETFD) & FD_CLOEXEC) != 0, closeOnExec);
        EXPECT_EQ((fcntl(slave.Get(), F_GETFD) & FD_CLOEXEC) != 0, closeOnExec);
        EXPECT_NE(fcntl(master.Get(), F_GETFL) & O_NONBLOCK, 0);
        termios tio{};
        ASSERT_EQ(tcgetattr(slave.Get(), &tio), 0);
        EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B57600));
        EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B57600));
        // Nothing to read is no wait; control characters of a frame go through as they are.
        char got[8] = {};
        EXPECT_LT(read(master.Get(), got, sizeof got), 0);
        EXPECT_EQ(errno, EAGAIN);
        ASSERT_EQ(write(slave.Get(), "\x03\n\r\x7f", 4), 4);
        ASSERT_EQ(read(master.Get(), got, sizeof got), 4);
        EXPECT_EQ(std::string(got, 4), "\x03\n\r\x7f");
    }
}

TEST(SharedLine, TheBorrowedMasterIsTheLinesOwn)
{
    Fd master(posix_openpt(O_RDWR | O_NOCTTY));
    ASSERT_TRUE(master);
    ASSERT_EQ(grantpt(master.Get()), 0);
    ASSERT_EQ(unlockpt(master.Get()), 0);
    Fd slave(open(ptsname(master.Get()), O_RDWR | O_NOCTTY));
    ASSERT_TRUE(slave);
    termios tio{};
    ASSERT_EQ(tcgetattr(slave.Get(), &tio), 0);
    cfmakeraw(&tio);
    ASSERT_EQ(tcsetattr(slave.Get(), TCSANOW, &tio), 0);

    Pair pair;
    ASSERT_TRUE(simcore::LendLine(pair.holder.Get(), master.Get()));
    std::string why;
    Fd borrowed(simcore::BorrowLine(pair.simulator.Get(), why));
    ASSERT_TRUE(borrowed) << why;
    // What the device program writes to its port arrives at the borrower, and back.
    ASSERT_EQ(write(slave.Get(), "\x55\x02", 2), 2);
    char got[4] = {};
    ASSERT_EQ(read(borrowed.Get(), got, sizeof got), 2);
    EXPECT_EQ(std::string(got, 2), "\x55\x02");
    ASSERT_EQ(write(borrowed.Get(), "\xAA", 1), 1);
    ASSERT_EQ(read(slave.Get(), got, sizeof got), 1);
    EXPECT_EQ(static_cast<unsigned char>(got[0]), 0xAA);
    // The borrower's end is its own: closing it leaves the holder's line open.
    borrowed.Reset();
    ASSERT_EQ(write(slave.Get(), "\x01", 1), 1);
    EXPECT_EQ(read(master.Get(), got, sizeof got), 1);
}

TEST(SharedLine, NoLineIsAnErrorWithItsReason)
{
    struct Case {
        const char* name;
        void (*holderDoes)(int connection);
        const char* why;
    };
    const Case cases[] = {
        {"busy", [](int c) { simcore::RefuseLine(c); }, "another simulator holds the line"},
        {"hung up", [](int) {}, "the line's holder hung up"},
        {"stray words", [](int c) { (void)!write(c, "hello", 5); },
         "no line in the holder's answer"},
    };
    for (const Case& c : cases) {
        Pair pair;
        c.holderDoes(pair.holder.Get());
        pair.holder.Reset();
        std::string why;
        EXPECT_LT(simcore::BorrowLine(pair.simulator.Get(), why), 0) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
    }
}

} // namespace
