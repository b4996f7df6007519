"""Serial lines and simulators: `com` connects a device port, `mcu` and `bt` start the
microcontroller and the Bluetooth module simulators on the lines that simdevice holds for the
device's ports, `mcuctl` and `btctl` talk to their control sockets.
"""

import argparse
import os
import stat
import subprocess
import sys
import time

from .core import (DEVICE_PORTS, EXIT_USAGE, REPO, Failure, Lock, Verb, control_command,
                   number, pid_alive, port_link, read_text, stop_process, write_atomic)
from .files import reg_values

DEFAULT_MCUSIM = os.path.join(REPO, "build", "native", "sim", "mcusim", "mcusim")
DEFAULT_PTYLINE = os.path.join(REPO, "build", "native", "sim", "ptylines", "ptyline")


def com_arguments(v):
    v.add_argument("n", type=number, metavar="N", help="1 to 16")
    v.add_argument("path", nargs="?", metavar="PATH", help="the serial device")
    v.add_argument("--off", action="store_true", help="disconnect the port")


def verb_com(dev, a):
    if a.off == (a.path is not None):
        raise Failure("com N PATH connects the port, com N --off disconnects it", EXIT_USAGE)
    if not 1 <= a.n <= DEVICE_PORTS:
        raise Failure(f"the device's COM ports are numbered 1 to {DEVICE_PORTS}", EXIT_USAGE)
    path = None if a.off else serial_device(a.path)
    record = dev.running_record()
    if (path is not None and not path.startswith("/dev/pts/") and record
            and record["mode"] == "sandbox"):
        raise Failure(f"com: the device's sandbox has the host's pseudo-terminals, and of the "
                      f"other serial devices those connected before it started: `simdevice "
                      f"down`, then `com {a.n} {path}`")
    dev.fix_ports()
    release_line(dev, a.n)
    link = dev.path(port_link(a.n))
    if os.path.lexists(link):
        os.unlink(link)
    if path is not None:
        os.symlink(path, link)
    return 0


def serial_device(path):
    """The absolute path of a terminal or serial device, which a COM port can be; anything else
    (a file, a folder, /dev/null, a path that leads nowhere) is refused before the port changes."""
    path = os.path.abspath(path)
    try:
        mode = os.stat(path).st_mode
    except OSError as error:
        raise Failure(f"com: {path}: {error.strerror}; a COM port connects to a terminal or "
                      "serial device")
    if not stat.S_ISCHR(mode):
        raise Failure(f"com: {path} is not a terminal or serial device")
    try:
        # Opened without waiting for the modem lines and without becoming the controlling terminal.
        fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError as error:
        raise Failure(f"com: cannot open {path}: {error.strerror}")
    try:
        if not os.isatty(fd):
            raise Failure(f"com: {path} is not a terminal or serial device")
    finally:
        os.close(fd)
    return path


# The microcontroller is on COM3.
MCU_PORT = 3


def line_files(dev, number):
    """The pid file, socket and output of the holder of COM number's line."""
    return (dev.run_file(f"com{number}.line.pid"), dev.run_file(f"com{number}.line"),
            dev.run_file(f"com{number}.line.out"))


def hold_line(dev, number, baud):
    """The socket of the holder of COM number's line, started when it does not run yet.

    The holder owns the port's pseudo-terminal until `down` (or `com N`): a simulator borrows the
    line from it, and when the simulator ends the port stays, as a device's port does when the
    part on the far end resets.
    """
    pid_file, sock, out = line_files(dev, number)
    link = dev.path(port_link(number))
    with Lock(dev.run_file("line.lock")):
        pid = read_text(pid_file)
        if (pid.isdigit() and pid_alive(int(pid), dev.root) and is_socket(sock)
                and os.path.islink(link)):
            return sock
        stop_process(pid_file, dev.root)
        binary = os.environ.get("VORLIN2_PTYLINE", DEFAULT_PTYLINE)
        if not os.access(binary, os.X_OK):
            raise Failure(f"no line holder at {binary}: build the native preset")
        for stale in (sock, link):
            if os.path.lexists(stale):
                os.unlink(stale)
        with open(out, "w") as output:
            child = subprocess.Popen([binary, "--link", link, "--socket", sock, "--speed",
                                      str(baud)], stdin=subprocess.DEVNULL, stdout=output,
                                     stderr=output, start_new_session=True)
        write_atomic(pid_file, f"{child.pid}\n")
        deadline = time.monotonic() + 10
        while not (os.path.islink(link) and is_socket(sock)):
            if child.poll() is not None:
                raise Failure(f"the holder of COM{number}'s line ended ({child.returncode}): "
                              f"{read_text(out)}")
            if time.monotonic() > deadline:
                raise Failure(f"the holder of COM{number}'s line made no link and socket in 10 s")
            time.sleep(0.02)
    return sock


def release_line(dev, number=None):
    """Ends the holder of COM number's line (of every port when None): the port is gone."""
    numbers = [number] if number else range(1, DEVICE_PORTS + 1)
    for n in numbers:
        pid_file, sock, _ = line_files(dev, n)
        if os.path.exists(pid_file):
            stop_process(pid_file, dev.root)
            link = dev.path(port_link(n))
            if os.path.islink(link):
                os.unlink(link)
        if os.path.lexists(sock):
            os.unlink(sock)


def verb_mcu(dev, a):
    return simulator(dev, MCU, a, MCU_PORT)


class Simulator:
    """What differs between the microcontroller and the Bluetooth module simulator."""

    def __init__(self, name, what, binary_variable, default_binary, baud, start=None):
        self.name, self.what = name, what
        self.start = start  # the command that starts it, for whoever finds it not running
        self.binary_variable, self.default_binary = binary_variable, default_binary
        self.baud = baud  # of the port's line until the device program sets its own

    def binary(self):
        return os.environ.get(self.binary_variable, self.default_binary)


MCU = Simulator("mcu", "the microcontroller simulator", "VORLIN2_MCUSIM", DEFAULT_MCUSIM, 57600,
                "simdevice mcu --detach")


def simulator_arguments(sim):
    """The arguments of `mcu` and `bt`: the simulator's own options pass through."""

    def arguments(v):
        v.add_argument("--detach", action="store_true",
                       help="run in the background even on a terminal")
        v.add_argument("--stop", action="store_true", help="end the running simulator")
        if sim is BT:
            v.add_argument("--com", type=number, metavar="N",
                           help="the module's port (default: the device's setting)")
        v.add_argument("--link", metavar="PATH", help="the port's link (default: the device's)")
        v.add_argument("--log", metavar="FILE", help=f"the log (default Sim/{sim.name}.log)")
        v.add_argument("--ctl", metavar="PATH",
                       help=f"the control socket (default Sim/{sim.name}.sock)")
    return arguments


def simulator(dev, sim, a, port):
    """Starts a simulator on the device's port COM port, or ends it (--stop).

    The link and the control socket it is to make are the given --link and --ctl, else the
    device's own; simdevice waits for exactly those, and keeps the socket's path for `mcuctl`
    and `btctl`.
    """
    pid_file = dev.run_file(f"{sim.name}.pid")
    if a.stop:
        stop_process(pid_file, dev.root)
        return 0
    pid = read_text(pid_file)
    if pid.isdigit() and pid_alive(int(pid), dev.root):
        raise Failure(f"{sim.what} already runs (pid {pid}); `simdevice {sim.name} --stop` "
                      "ends it")
    dev.fix_ports()
    binary = sim.binary()
    if not os.access(binary, os.X_OK):
        raise Failure(f"no {sim.what} at {binary}: build the native preset")
    sock = os.path.abspath(a.ctl or os.path.join(dev.sim, f"{sim.name}.sock"))
    log_file = os.path.abspath(a.log or os.path.join(dev.sim, f"{sim.name}.log"))
    # With a link of its own the simulator makes its own pty there; else it borrows the port's
    # line from the line's holder.
    own_link = a.link is not None
    if own_link:
        link = os.path.abspath(a.link)
        line = ["--link", link]
    else:
        link = dev.path(port_link(port))
        line = ["--line", hold_line(dev, port, sim.baud)]
    command = [binary, *line, "--log", log_file, "--ctl", sock, *a.passed]
    # What the last simulator left behind must not pass for the new one being ready.
    for stale in (sock, link) if own_link else (sock,):
        if os.path.islink(stale) or os.path.exists(stale):
            os.unlink(stale)
    write_atomic(dev.run_file(f"{sim.name}.ctl"), sock + "\n")
    if sys.stdin.isatty() and not a.detach:
        child = subprocess.Popen(command)
        write_atomic(pid_file, f"{child.pid}\n")
        try:
            while True:
                try:
                    return child.wait()
                except KeyboardInterrupt:
                    continue  # the console's Ctrl-C reaches the simulator too; it decides
        finally:
            os.unlink(pid_file)
    out = dev.run_file(f"{sim.name}.out")
    with open(out, "w") as output:
        child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=output, stderr=output,
                                 start_new_session=True)
    write_atomic(pid_file, f"{child.pid}\n")
    deadline = time.monotonic() + 10
    while not (os.path.islink(link) and is_socket(sock)):
        if child.poll() is not None:
            raise Failure(f"{sim.what} ended ({child.returncode}): {read_text(out)}")
        if time.monotonic() > deadline:
            raise Failure(f"{sim.what} made no link {link} and control socket {sock} in 10 s")
        time.sleep(0.02)
    print(child.pid, flush=True)
    return 0


def is_socket(path):
    try:
        return stat.S_ISSOCK(os.stat(path).st_mode)
    except OSError:
        return False


def verb_mcuctl(dev, a):
    return control(dev, MCU, a)


# The Bluetooth module's port is the device's setting "Port" of this key.
BT_PORT_KEY = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Plimso\\IwrapConfig"
DEFAULT_BTSIM = os.path.join(REPO, "build", "native", "sim", "btsim", "btsim")

BT = Simulator("bt", "the Bluetooth simulator", "VORLIN2_BTSIM", DEFAULT_BTSIM, 9600,
               "simdevice bt --detach [--com N]")


def bt_port(dev, given):
    """The COM number of the Bluetooth module: the one given, else the device's setting."""
    if given is not None:
        number = given
    else:
        values = reg_values(dev, BT_PORT_KEY) or []
        ports = [v for v in values if v[0].lower() == "port" and v[1] == "REG_DWORD"]
        if not ports:
            raise Failure(f"no DWORD value Port in {BT_PORT_KEY}: set it with `simdevice reg set "
                          "HKLM\\SOFTWARE\\Plimso\\IwrapConfig Port dword N`, or give --com N")
        number = int(ports[0][2])
    if not 1 <= number <= DEVICE_PORTS:
        raise Failure(f"the device's COM ports are numbered 1 to {DEVICE_PORTS}, not {number}",
                      EXIT_USAGE)
    if number == MCU_PORT:
        raise Failure(f"COM{MCU_PORT} is the microcontroller's port", EXIT_USAGE)
    return number


def verb_bt(dev, a):
    port = None if a.stop else bt_port(dev, a.com)
    return simulator(dev, BT, a, port)


def control_arguments(sim):
    """The arguments of `mcuctl` and `btctl`."""

    def arguments(v):
        v.add_argument("--after-mark", action="store_true",
                       help="with `wait rx TEXT`: only texts received after the last "
                            f"`{sim.name}ctl mark` count (also accepted after the command)")
        v.add_argument("command", nargs=argparse.REMAINDER, metavar="COMMAND",
                       help="the simulator's command, e.g. `press sw1`, `mark`, `wait rx Ready`")
    return arguments


def control(dev, sim, a):
    """`mcuctl`/`btctl`: one command line to the simulator, its reply printed.

    Every call is a connection of its own, and a simulator's mark holds for one connection; so
    simdevice keeps the device's mark (Sim/run/NAME.mark: the simulator's pid and the number of
    texts it had received) and gives it back before a `wait rx ... --after-mark`.
    """
    words = list(a.command)
    after_mark = a.after_mark or "--after-mark" in words
    words = [w for w in words if w != "--after-mark"]
    if not words:
        raise Failure(f"{sim.name}ctl needs a command (`help` lists them)", EXIT_USAGE)
    sock = read_text(dev.run_file(f"{sim.name}.ctl")) or os.path.join(dev.sim, f"{sim.name}.sock")
    pid = read_text(dev.run_file(f"{sim.name}.pid"))
    mark_file = dev.run_file(f"{sim.name}.mark")
    line = " ".join(words)
    if words == ["mark"]:
        reply = control_command(sock, [line], sim.what, sim.start)[0]
        if reply.startswith("ok"):
            write_atomic(mark_file, f"{pid} {reply[2:].strip() or 0}\n")
            reply = "ok"
    elif after_mark:
        if words[0] != "wait":
            raise Failure("--after-mark goes with `wait rx TEXT`", EXIT_USAGE)
        marked = read_text(mark_file).split()
        if len(marked) != 2:
            raise Failure(f"no mark: `simdevice {sim.name}ctl mark` first", EXIT_USAGE)
        # A simulator started after the mark received every one of its texts after it.
        position = marked[1] if marked[0] == pid else "0"
        replies = control_command(sock, [f"mark {position}", line], sim.what, sim.start)
        reply = replies[-1] if replies[0].startswith("ok") else replies[0]
    else:
        reply = control_command(sock, [line], sim.what, sim.start)[0]
    print(reply, flush=True)
    return 1 if reply.startswith("error") or not reply else 0


def verb_btctl(dev, a):
    return control(dev, BT, a)


# What `--help` says of `mcu` and `bt` after what each does.
PASSED_ON = "; options not listed here go to the simulator"


def control_summary(sim):
    return f"send one command line to {sim.what}'s control socket, print the reply"


VERBS = [
    Verb("com", verb_com, "connect device port COM N to a serial device, or disconnect it",
         com_arguments),
    Verb("mcu", verb_mcu, "start the microcontroller simulator on COM3, or end it" + PASSED_ON,
         simulator_arguments(MCU), pass_through=True),
    Verb("mcuctl", verb_mcuctl, control_summary(MCU), control_arguments(MCU)),
    Verb("bt", verb_bt, "start the Bluetooth module simulator on the module's port, or end it"
                        + PASSED_ON, simulator_arguments(BT), pass_through=True),
    Verb("btctl", verb_btctl, control_summary(BT), control_arguments(BT)),
]
