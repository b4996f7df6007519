/* Modem lines for the simulated device's serial ports.
 *
 * A device COM port is a pseudo-terminal, and a pseudo-terminal has no modem lines: the
 * TIOCMGET family fails with ENOTTY. Wine's WaitCommEvent polls the modem status and gives up,
 * returning an empty mask at once, the first time that call fails; the serial monitor thread of
 * the service then stops. tools/simdevice preloads this library into the device's Wine processes:
 * for a terminal that refuses the modem-line requests it answers in place of the driver, with the
 * lines of a connected three-wire port (CTS, DSR and CD up; DTR and RTS as the program sets
 * them). Every other call, and every real serial port, passes through unchanged.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <termios.h>

typedef int (*IoctlFn)(int, unsigned long, ...);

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
