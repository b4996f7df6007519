/* Modem lines and waiting reads for the simulated device's serial ports.
 *
 * A device COM port is a pseudo-terminal, and a pseudo-terminal has no modem lines: the
 * TIOCMGET family fails with ENOTTY. Wine's WaitCommEvent polls the modem status and gives up,
 * returning an empty mask at once, the first time that call fails; the serial monitor thread of
 * the service then stops. tools/simdevice preloads this library into the device's Wine processes:
 * for a terminal that refuses the modem-line requests it answers in place of the driver, with the
 * lines of a connected three-wire port (CTS, DSR and CD up; DTR and RTS as the program sets
 * them).
 *
 * A read of a serial port that finds nothing waits in the kernel for the first byte, up to
 * kReadWaitMs. Wine sets every serial line so that a read returns at once (no minimum count, no
 * time), and a synchronous ReadFile that then has to wait first asks the Wine server for the
 * port's time-outs: two server requests, and the wake-ups of the program and the server, every
 * time a monitor waits for the next byte. With the wait here, a read that gets a byte is one
 * system call; only a read that waited the whole slice in vain goes on to Wine's own wait, which
 * for the device's time-outs ("return at once") returns nothing. A line that asks for a minimum
 * count or a time is left to the kernel's own wait.
 *
 * Every other call, and every read that gets a byte or is not of a terminal, passes through
 * unchanged.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

typedef int (*IoctlFn)(int, unsigned long, ...);
typedef ssize_t (*ReadFn)(int, void*, size_t);

/* The longest a read of an empty port waits here: how soon a monitor waiting on an idle line
 * comes back to look at its event mask. */
enum { kReadWaitMs = 50 };

enum {
    kSettable = TIOCM_DTR | TIOCM_RTS,
    kRaised = TIOCM_CTS | TIOCM_DSR | TIOCM_CAR,
};

/* One state for the process: the device opens one port per microcontroller or module, and
 * nothing reads back the lines it set. */
static int gLines = kSettable | kRaised;

static int IsModemRequest(unsigned long request)
{
    return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
}

static int AnswerModemRequest(unsigned long request, int* lines)
{
    switch (request) {
    case TIOCMGET: *lines = gLines; break;
    case TIOCMSET: gLines = (*lines & kSettable) | kRaised; break;
    case TIOCMBIS: gLines |= *lines & kSettable; break;
    case TIOCMBIC: gLines &= ~(*lines & kSettable); break;
    }
    return 0;
}

int ioctl(int fd, unsigned long request, ...)
{
    static IoctlFn real;
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (!real)
        real = (IoctlFn)dlsym(RTLD_NEXT, "ioctl");

    int saved = errno;
    int result = real(fd, request, arg);
    if (result == -1 && errno == ENOTTY && IsModemRequest(request) && arg) {
        struct termios settings;
        /* Only a terminal gets modem lines; anything else keeps its error. */
        if (tcgetattr(fd, &settings) == 0) {
            errno = saved;
            return AnswerModemRequest(request, (int*)arg);
        }
        errno = ENOTTY;
    }
    return result;
}

/* A read's wait for its first byte on an empty terminal whose line says "return at once". True
 * when a byte is there to read. */
static int WaitForByte(int fd)
{
    struct termios settings;
    if (tcgetattr(fd, &settings) != 0)
        return 0; /* no terminal: an end of file */
    if ((settings.c_lflag & ICANON) || settings.c_cc[VMIN] != 0 || settings.c_cc[VTIME] != 0)
        return 0; /* the kernel has waited as the line asks */
    struct pollfd port = {fd, POLLIN, 0};
    int ready;
    do
        ready = poll(&port, 1, kReadWaitMs);
    while (ready == -1 && errno == EINTR);
    return ready == 1 && (port.revents & POLLIN);
}

ssize_t read(int fd, void* buffer, size_t count)
{
    static ReadFn real;
    if (!real)
        real = (ReadFn)dlsym(RTLD_NEXT, "read");

    ssize_t got = real(fd, buffer, count);
    if (got != 0 || count == 0)
        return got;
    int saved = errno;
    if (WaitForByte(fd))
        got = real(fd, buffer, count);
    else
        errno = saved;
    return got;
}
