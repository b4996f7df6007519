"""What every verb group of simdevice shares: the device root and its Wine prefix, the device's
display and Wine server, Wine runs, the run files in Sim/run, the control sockets, numbers on the
command line and the description of a verb.
"""

import argparse
import ctypes
import fcntl
import os
import re
import select
import signal
import socket
import stat
import subprocess
import sys
import time

# The one way to reach a control socket whatever the length of its path (tools/, which holds it,
# is on the path of every simdevice run).
import control_socket

from . import sandbox

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
# The command line itself, which the view's page runs for every control.
SIMDEVICE = os.path.join(REPO, "tools", "simdevice")
PTY_LINES_LIBRARY = os.path.join(REPO, "build", "native", "sim", "ptylines", "ptylines.so")

SCREEN = "800x600"

# A fresh prefix would otherwise ask to install its optional components; the menu builder would
# write launchers into the host's desktop menus.
DLL_OVERRIDES = "mscoree,mshtml=;winemenubuilder.exe=d"
DEVICE_DRIVE = "D:"
# The drives the device's programs see: the prefix's own system drive and the device root.
DEVICE_DRIVES = ("c:", "d:")

# Where a program named without a path is looked for, in this order.
PROGRAM_FOLDERS = ["FlashDisk/Plimso", "FlashDisk/Lumeno", "Windows", "Sim/bin"]

# The device's COM ports. Wine's mount manager remakes dosdevices/comN at every start of the Wine
# server, and would give the host's serial ports the first free numbers; so each device port is
# pointed, once and for all, at a link inside the device root ("d:" is the root, seen from
# dosdevices/), and `com` and the microcontroller simulator connect that link instead. Host ports
# land above these numbers, and their links are removed whenever the server starts.
DEVICE_PORTS = 16


def port_link(n):
    return f"Sim/run/com{n}"


# The folders of Sim/ besides Sim/run that the device's programs only read (the simulation's
# programs, the media taken out of the device), read-only in its sandbox.
HOST_FOLDERS = ("bin", "sticks", "cards")

EXIT_TIMEOUT = 124
EXIT_USAGE = 2

# The file that `init` leaves in Sim/ of every root it makes; a folder without it is no device
# root, and no verb wipes or writes it.
DEVICE_MARKER = "vorlin2-device-root"


class Failure(Exception):
    """A verb cannot do what was asked: the message goes to stderr, code is the exit code."""

    def __init__(self, text, code=1):
        super().__init__(text)
        self.code = code


def log(text):
    print(f"simdevice: {text}", file=sys.stderr, flush=True)


# Debian's Wine starts without its preloader, so nothing keeps the loader's heap off the fixed
# page where Wine maps the shared user data (0x7ffe0000): the kernel places the heap at random
# within 1 GB above the loader (0x7d000000), and about once in several thousand starts it covers
# that page. Wine then ends the process with exit code 1 before the program runs ("failed to map
# the shared user data", hidden by WINEDEBUG=-all). Without address randomisation the heap starts
# right after the loader, 47 MB below the page. The setting is inherited by every process the
# program starts in turn.
ADDR_NO_RANDOMIZE = 0x0040000
try:
    _personality = ctypes.CDLL(None, use_errno=True).personality
except (OSError, AttributeError):
    _personality = None


def fixed_address_space():
    """preexec_fn of every Wine start. Where the host refuses it (some containers), Wine runs
    as before, and the window verbs still ask again a driver that never ran."""
    if _personality is not None:
        current = _personality(0xFFFFFFFF)
        if current != -1:
            _personality(current | ADDR_NO_RANDOMIZE)


def parse_number(text):
    """Decimal or 0x hexadecimal, as everywhere on the device's command lines."""
    match = re.fullmatch(r"(-?)(0[xX][0-9a-fA-F]+|[0-9]+)", text)
    if not match:
        raise Failure(f"not a number (decimal or 0x): {text}", EXIT_USAGE)
    value = int(match.group(2), 0) if match.group(2)[:2].lower() == "0x" else int(match.group(2))
    return -value if match.group(1) else value


def number(text):
    """argparse type: a number, decimal or 0x."""
    try:
        return parse_number(text)
    except Failure as failure:
        raise argparse.ArgumentTypeError(str(failure))


def count(text):
    """argparse type: a number that is not negative."""
    value = number(text)
    if value < 0:
        raise argparse.ArgumentTypeError(f"not a count: {text}")
    return value


def seconds(text):
    """argparse type: seconds, decimal (a fraction allowed) or 0x."""
    if re.fullmatch(r"[0-9]+\.[0-9]*|\.[0-9]+", text):
        return float(text)
    return count(text)


def seconds_text(value):
    """Seconds as the window driver reads them: a whole number, or a decimal with a fraction."""
    if isinstance(value, int) or float(value).is_integer():
        return str(int(value))
    return f"{value:.3f}".rstrip("0")


def decimal(value):
    """A number as the device's own tools read it."""
    return str(value)


def pid_alive(pid, needle):
    """True while the process runs and its command line contains needle (pids are reused)."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            cmdline = f.read()
        with open(f"/proc/{pid}/stat", "rb") as f:
            state = f.read().rsplit(b")", 1)[1].split()[0]
    except OSError:
        return False
    return state != b"Z" and needle.encode() in cmdline


def read_text(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return ""


def write_atomic(path, text):
    """text as the file path, written beside and moved over: a link standing at either name is
    replaced, never followed."""
    tmp = f"{path}.tmp{os.getpid()}"
    if os.path.lexists(tmp):
        os.unlink(tmp)
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o644)
    with os.fdopen(fd, "w") as f:
        f.write(text)
    os.replace(tmp, path)


# ---- writing where the device's programs write ----

# The device's programs can leave links anywhere in the root and the prefix. What simdevice
# writes there goes through folders opened one by one, none of them by a link, from the root or
# the prefix (which the device cannot replace: in the sandbox each is a mount point).
NO_LINK_FOLDER = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC


def no_link_opener(path, flags):
    """open()'s opener for a file the device's programs write: a link there is not followed."""
    return os.open(path, flags | os.O_NOFOLLOW)


def open_folder(base, rel, make=False):
    """A descriptor of the folder base/rel, reached without following any link below base;
    with make, missing folders are made. OSError (ELOOP, ENOTDIR) where a link or a file
    stands in the way."""
    fd = os.open(base, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        for part in [p for p in rel.split("/") if p]:
            if make:
                try:
                    os.mkdir(part, dir_fd=fd)
                except FileExistsError:
                    pass
            inner = os.open(part, NO_LINK_FOLDER, dir_fd=fd)
            os.close(fd)
            fd = inner
    except BaseException:
        os.close(fd)
        raise
    return fd


def write_beneath(base, rel, data, mtime=None, make=False):
    """data as the file base/rel, written beside and moved over without following any link
    below base (a link at the name itself is replaced); mtime: its time stamp."""
    folder, name = os.path.split(rel)
    fd = open_folder(base, folder, make)
    try:
        tmp = f"{name}.tmp{os.getpid()}"
        try:
            os.unlink(tmp, dir_fd=fd)
        except FileNotFoundError:
            pass
        out = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC,
                      0o644, dir_fd=fd)
        with os.fdopen(out, "wb") as f:
            f.write(data)
            f.flush()
            if mtime is not None:
                os.utime(f.fileno(), (mtime, mtime))
        os.replace(tmp, name, src_dir_fd=fd, dst_dir_fd=fd)
    finally:
        os.close(fd)


def copy_beneath(base, rel, source):
    """The file source copied to base/rel as write_beneath writes, with source's time stamp."""
    with open(source, "rb") as f:
        data = f.read()
    write_beneath(base, rel, data, mtime=os.stat(source).st_mtime, make=True)


def stop_process(pid_file, needle):
    """TERM, then KILL after 2 s, the process named in pid_file; never waits longer."""
    pid = read_text(pid_file)
    if pid.isdigit() and pid_alive(int(pid), needle):
        try:
            os.kill(int(pid), signal.SIGTERM)
            deadline = time.monotonic() + 2
            while pid_alive(int(pid), needle) and time.monotonic() < deadline:
                time.sleep(0.05)
            if pid_alive(int(pid), needle):
                os.kill(int(pid), signal.SIGKILL)
        except ProcessLookupError:
            pass
    if os.path.exists(pid_file):
        os.unlink(pid_file)


class Lock:
    """An exclusive flock on a file, so that parallel simdevice calls do not race."""

    def __init__(self, path):
        self.path = path

    def __enter__(self):
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        self.f = open(self.path, "a")
        fcntl.flock(self.f, fcntl.LOCK_EX)
        return self

    def __exit__(self, *exc):
        fcntl.flock(self.f, fcntl.LOCK_UN)
        self.f.close()


# What of the host's environment the device's processes do not get: the host's display, its
# cookie, and the folders and buses of the host's session.
HOST_VARIABLES = ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                  "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                  "XDG_STATE_HOME")


def read_display_number(read_end, server):
    """The display number an X server started with -displayfd writes once it listens ("" when
    it ends first or takes over 15 s); closes read_end."""
    try:
        return sandbox.read_until(read_end, lambda got: got.endswith(b"\n"), 15,
                                  server).decode().strip()
    finally:
        os.close(read_end)


class Device:
    def __init__(self, root, no_sandbox=False):
        self.root = os.path.abspath(root).rstrip("/") or "/"
        self.prefix = self.root + ".wine"
        self.sim = os.path.join(self.root, "Sim")
        self.run_dir = os.path.join(self.sim, "run")
        self.inside_dir = os.path.join(self.run_dir, "inside")
        self.home = os.path.join(self.sim, "home")
        self.dosdevices = os.path.join(self.prefix, "dosdevices")
        # Whether the device is to run without its sandbox (--no-sandbox) when this call starts
        # it; a device that runs keeps the way it was started until `down`.
        self.no_sandbox = no_sandbox
        self.record = None  # what runs the display, once up() has found or started it
        self.entry = None  # the way into its sandbox, opened by the first process started there

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def run_file(self, name):
        return os.path.join(self.run_dir, name)

    def marker(self):
        return os.path.join(self.sim, DEVICE_MARKER)

    def is_device_root(self):
        """Made by `init`: only such a folder is ever wiped or written by the other verbs."""
        return os.path.isfile(self.marker())

    def initialised(self):
        return self.is_device_root() and os.path.isdir(self.dosdevices)

    def require(self):
        """A device root that `init` made, with its prefix."""
        self.require_root()
        if not os.path.isdir(self.dosdevices):
            raise Failure(f"the device {self.root} has no Wine prefix: run `simdevice --root "
                          f"{self.root} init` again")

    def require_root(self):
        if not self.is_device_root():
            if os.path.isdir(self.root) and os.listdir(self.root):
                raise Failure(f"{self.root} is not a device root (no Sim/{DEVICE_MARKER}); "
                              "simdevice leaves it alone")
            raise Failure(f"no device at {self.root}: run `simdevice --root {self.root} init` first")

    def fix_ports(self):
        """dosdevices/comN of each device port points into the root; no host port is reachable.

        And the device's programs see only the device: of the prefix's drives only C: (the
        prefix's own Windows, which Wine loads its system from) and D: (the root) stay; Wine's
        z: (the host's root) and any other drive go, and the user folders that Wine links to the
        host's home folder become folders of the prefix.

        The prefix is the device's to write: its folders are opened without following a link
        (a link where dosdevices or drive_c/users should be is a failure), and the links are
        read, made and removed relative to them.
        """
        try:
            self.fix_drives()
            fd = open_folder(self.prefix, "dosdevices")
        except OSError as error:
            raise Failure(f"the device's prefix {self.prefix} is not as Wine made it "
                          f"({error.strerror}): `simdevice init --fresh` makes it anew")
        try:
            for n in range(1, DEVICE_PORTS + 1):
                name, target = f"com{n}", f"d:/{port_link(n)}"
                try:
                    if os.readlink(name, dir_fd=fd) == target:
                        continue
                    os.unlink(name, dir_fd=fd)
                except FileNotFoundError:
                    pass
                except OSError:  # not a link
                    os.unlink(name, dir_fd=fd)
                os.symlink(target, name, dir_fd=fd)
            for name in os.listdir(fd):
                if re.fullmatch(r"com\d+", name):
                    try:
                        if os.readlink(name, dir_fd=fd).startswith("/dev/tty"):
                            os.unlink(name, dir_fd=fd)
                    except OSError:
                        pass
        finally:
            os.close(fd)

    def set_drive(self, letter, target):
        """dosdevices/LETTER points at target (no link followed on the way)."""
        fd = open_folder(self.prefix, "dosdevices")
        try:
            try:
                os.unlink(letter, dir_fd=fd)
            except FileNotFoundError:
                pass
            os.symlink(target, letter, dir_fd=fd)
        finally:
            os.close(fd)

    def fix_drives(self):
        fd = open_folder(self.prefix, "dosdevices")
        try:
            for name in os.listdir(fd):
                if re.fullmatch(r"[a-z]::?", name) and name not in DEVICE_DRIVES:
                    os.unlink(name, dir_fd=fd)
        finally:
            os.close(fd)
        prefix = os.path.realpath(self.prefix)
        try:
            users = open_folder(self.prefix, "drive_c/users")
        except FileNotFoundError:
            return
        try:
            # fwalk goes into no link; every name is taken relative to its folder's descriptor.
            for top, dirs, files, top_fd in os.fwalk(".", dir_fd=users):
                for name in dirs + files:
                    try:
                        target = os.readlink(name, dir_fd=top_fd)
                    except OSError:
                        continue  # not a link
                    here = os.path.join(prefix, "drive_c", "users", top)
                    if not os.path.normpath(os.path.join(here, target)).startswith(prefix + os.sep):
                        os.unlink(name, dir_fd=top_fd)
                        os.mkdir(name, dir_fd=top_fd)
        finally:
            os.close(users)

    # ---- the display, the sandbox and the Wine server ----

    def inside_file(self, name):
        """A file of Sim/run/inside: what simdevice's own processes in the sandbox write."""
        return os.path.join(self.inside_dir, name)

    def prepare(self):
        """The run folder (the owner's alone: it holds the display's cookie), the folder of
        what simdevice's processes in the sandbox write, the home folder of the device's
        processes, and the other folders of Sim/ that the sandbox keeps the device from
        changing: each a folder, no link, or the device does not start."""
        for path in (self.sim, *self.host_folders(), self.inside_dir, self.home):
            try:
                os.mkdir(path)
            except FileExistsError:
                pass
            if not stat.S_ISDIR(os.lstat(path).st_mode):
                raise Failure(f"{path} is not a folder (a link?): the device's folders are "
                              f"made by `simdevice init --fresh`")
        os.chmod(self.run_dir, 0o700)
        os.chmod(self.inside_dir, 0o700)
        # Xlib looks for its resource files again at every lookup while it has found none (about
        # 1,800 failed opens of ~/.Xdefaults* while the service makes its window): an empty one
        # ends the search at its first look.
        if not os.path.lexists(os.path.join(self.home, ".Xdefaults")):
            write_beneath(self.home, ".Xdefaults", b"")

    def host_folders(self):
        """The folders of Sim/ that simdevice, the simulators and the tests write, and the
        device's programs only read: read-only in the sandbox."""
        return [self.run_dir] + [os.path.join(self.sim, name) for name in HOST_FOLDERS]

    def cookie(self):
        return self.run_file("xauth")

    def last_record(self):
        """What ran the device's display, as `up` recorded it; None when nothing was."""
        try:
            return sandbox.read_record(self.root)
        except sandbox.Unavailable as error:
            raise Failure(str(error))

    def running_record(self):
        """What runs the device's display, as `up` recorded it, while it runs; else None."""
        record = self.last_record()
        return record if sandbox.running(record) else None

    def up(self):
        """The number of this device's display, with its display (in the device's sandbox) and
        its Wine server running."""
        self.prepare()
        with Lock(self.run_file("lock")):
            record = self.last_record()
            if record is not None and not sandbox.running(record):
                # The display has ended; what is left of its sandbox (a Wine server holding the
                # prefix among it) goes too.
                self.end_display(record)
                record = None
            if record is None:
                record = self.start_display()
            elif record["mode"] == "sandbox" and self.no_sandbox:
                raise Failure(f"the device {self.root} runs in its sandbox; `simdevice down` ends "
                              "it, and --no-sandbox then starts it without")
            self.record = record
            if os.path.isdir(self.dosdevices):
                self.start_wineserver(record["display"])
            return record["display"]

    def start_display(self):
        """Starts the device's display, in a new sandbox unless --no-sandbox says otherwise."""
        # Programs of the prefix still bound to a vanished display (a device run without its
        # sandbox; in one, they ended with it) are of no use.
        self.record = None
        if os.path.isdir(self.prefix):
            self.wineserver("-k")
            self.wineserver("-w", timeout=5)
        sandbox.write_cookie(self.cookie())
        record = self.start_xvfb() if self.no_sandbox else self.start_sandbox()
        try:
            sandbox.write_record(self.root, record)
        except (OSError, sandbox.Unavailable) as error:
            self.end_display(record)
            raise Failure(f"the device's display cannot be recorded: {error}")
        write_atomic(self.run_file("display"), f"{record['display']}\n")
        return record

    def xvfb_command(self, display_fd):
        return ["Xvfb", "-displayfd", str(display_fd), "-screen", "0", f"{SCREEN}x24",
                "-nolisten", "tcp", "-auth", self.cookie()]

    def start_sandbox(self):
        """The device's Xvfb as the first process of the device's sandbox: its record."""
        read_end, write_end = os.pipe()
        writable = [os.path.realpath(self.root)]
        if os.path.isdir(self.prefix):
            writable.append(os.path.realpath(self.prefix))
        # Sim/ is a mount point of its own (the device cannot move it away and leave a link),
        # and what the host writes there is read-only; Sim/run/inside, where simdevice's own
        # processes in the sandbox write, is writable again.
        sim = os.path.realpath(self.sim)
        within = [("--bind", sim)]
        within += [("--ro-bind", os.path.join(sim, os.path.relpath(path, self.sim)))
                   for path in self.host_folders()]
        within.append(("--bind", os.path.join(sim, "run", "inside")))
        try:
            keeper, record = sandbox.start(
                writable, within, [os.path.realpath(pty_lines_library())],
                self.serial_devices(), self.xvfb_command(write_end), (write_end,),
                self.run_file("xvfb.log"), self.env(), self.root)
        except sandbox.Unavailable as error:
            raise Failure(f"the device's sandbox cannot be made: {error}. {sandbox.OPT_OUT}")
        finally:
            os.close(write_end)
        number = read_display_number(read_end, keeper)
        # The sandbox's first process has one child so far: Xvfb, which now listens.
        server = sandbox.children(record["pid"])
        if not number.isdigit() or len(server) != 1:
            sandbox.end(record)
            raise Failure(f"Xvfb did not start in the device's sandbox: "
                          f"{sandbox.said(self.run_file('xvfb.log'))}")
        return dict(record, mode="sandbox", display=number, server=server[0],
                    server_start=sandbox.started_at(server[0]))

    def start_xvfb(self):
        """The device's Xvfb on the host (--no-sandbox): its record."""
        read_end, write_end = os.pipe()
        with open(self.run_file("xvfb.log"), "w") as errors:
            xvfb = subprocess.Popen(self.xvfb_command(write_end), env=self.env(),
                                    pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=errors,
                                    start_new_session=True)
        os.close(write_end)
        number = read_display_number(read_end, xvfb)
        if not number.isdigit():
            xvfb.kill()
            raise Failure(f"Xvfb did not start: {read_text(self.run_file('xvfb.log'))}")
        return {"mode": "host", "pid": xvfb.pid, "start": sandbox.started_at(xvfb.pid),
                "display": number}

    def end_display(self, record=None):
        """Ends the display, and with the sandbox everything in it; forgets the record."""
        record = record or self.last_record()
        if record and record.get("mode") == "sandbox":
            sandbox.end(record)
        elif record and sandbox.running(record):
            try:
                os.kill(record["pid"], signal.SIGTERM)
            except ProcessLookupError:
                pass
        sandbox.drop_record(self.root)
        self.record = None
        if os.path.lexists(self.run_file("display")):
            os.unlink(self.run_file("display"))

    def serial_devices(self):
        """The serial devices other than pseudo-terminals that COM links name, each as (the
        device, the path the link names): the sandbox has those that were connected when it
        was made."""
        found = []
        for n in range(1, DEVICE_PORTS + 1):
            link = self.path(port_link(n))
            if os.path.islink(link):
                named, target = os.readlink(link), os.path.realpath(link)
                if (os.path.isabs(named) and not named.startswith("/dev/pts/")
                        and os.path.exists(target)):
                    found.append((target, named))
        return found

    def sandbox_line(self):
        """What `init` says of the sandbox, in one line."""
        record = self.record or self.running_record()
        if record and record["mode"] == "sandbox":
            return (f"sandbox: on ({sandbox.bwrap_version() or 'bwrap'}): the device's programs "
                    "see only the device, /usr and a few host files read-only, a /tmp of their "
                    "own and no network")
        return ("sandbox: off (--no-sandbox): the device's programs can read and write whatever "
                "this user can")

    def start_wineserver(self, display):
        """Keeps the device's Wine server and system processes running until `down`.

        Without this every call would start and stop them (over a second each time), and the
        system processes would inherit, and hold open, the output of whichever call started them.
        """
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            started = self.run(["wineserver", "-p"], env=self.env(display), timeout=10,
                               **quiet).returncode == 0
            if started:
                self.run(["wine", "cmd", "/c", "exit"], env=self.env(display), timeout=60,
                         preexec_fn=fixed_address_space, **quiet)
                self.fix_ports()
        except subprocess.TimeoutExpired:
            raise Failure("the Wine server did not start")

    # ---- where the device's processes run ----

    def spawn(self, argv, cwd=None, pdeathsig=None, **popen):
        """Starts argv where the device's programs run: in its sandbox, with cwd as current
        folder (default the root); on the host when the device runs without one, or when nothing
        of it runs (`up` first to start it). popen: Popen's own arguments.

        pdeathsig: in the sandbox, the signal that ends the process when the Popen's process (the
        nsenter in front of it) ends, as when the caller kills it.
        """
        cwd = cwd or self.root
        record = self.record
        if record is None or record["mode"] != "sandbox":
            return subprocess.Popen(argv, cwd=cwd, **popen)
        if self.entry is None or self.entry.record != record:
            if self.entry is not None:
                self.entry.close()
                self.entry = None
            try:
                self.entry = sandbox.Entry(record)
            except ProcessLookupError:
                raise Failure(f"the device's sandbox (pid {record['pid']}) has ended")
        try:
            command = self.entry.command(argv, cwd, pdeathsig)
        except sandbox.Unavailable as error:
            raise Failure(f"the device's sandbox cannot be entered: {error}. "
                          f"{sandbox.OPT_OUT}")
        return subprocess.Popen(command, cwd="/", **popen)

    def run(self, argv, timeout=None, input=None, **popen):
        """spawn(), waited for as subprocess.run waits (TimeoutExpired when it takes longer)."""
        with self.spawn(argv, pdeathsig="KILL", **popen) as proc:
            try:
                out, err = proc.communicate(input, timeout=timeout)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
                raise
        return subprocess.CompletedProcess(argv, proc.returncode, out, err)

    def x_env(self, display):
        """The environment of an X program of the host on the device's display."""
        env = self.env()
        env.update(DISPLAY=f":{display}", XAUTHORITY=self.cookie())
        return env

    # ---- Wine ----

    def env(self, display=None):
        env = {k: v for k, v in os.environ.items() if k not in HOST_VARIABLES}
        # Wine's own messages are silenced; VORLIN2_WINEDEBUG (a WINEDEBUG value) lets them
        # through when one looks into Wine itself. HOME is the device's: Wine looks into no
        # home folder of the host.
        env.update(WINEPREFIX=self.prefix,
                   WINEDEBUG=os.environ.get("VORLIN2_WINEDEBUG") or "-all",
                   WINEDLLOVERRIDES=DLL_OVERRIDES, HOME=self.home)
        if display is not None:
            # The device's programs, which open its serial ports, run on its display.
            env.update(DISPLAY=f":{display}", XAUTHORITY=self.cookie())
            env["LD_PRELOAD"] = " ".join(filter(None, [pty_lines_library(),
                                                       env.get("LD_PRELOAD")]))
        return env

    def wineserver(self, *args, timeout=10):
        """The device's Wine server (where it runs: in the sandbox, or on the host)."""
        if self.record is None:
            self.record = self.running_record()
        try:
            self.run(["wineserver", *args], env=self.env(), stdin=subprocess.DEVNULL,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout)
        except subprocess.TimeoutExpired:
            log(f"wineserver {' '.join(args)} did not finish in {timeout} s")
        except Failure as failure:
            log(f"wineserver {' '.join(args)}: {failure}")

    def wine(self, args, capture=False, timeout=None, extra_env=None):
        """Runs wine in the device: environment (with extra_env), current directory the root
        (drive D:).

        Output is relayed (or captured) only while the program runs: a program it started, or
        the desktop process, may keep the pipe open for much longer, and whoever reads our own
        output must not wait for them.
        """
        self.require()
        display = self.up()
        env = self.env(display)
        env.update(extra_env or {})
        proc = self.spawn(["wine", *args], env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          preexec_fn=fixed_address_space, pdeathsig="KILL")
        out_fd, err_fd = proc.stdout.fileno(), proc.stderr.fileno()
        sinks = {out_fd: bytearray(), err_fd: bytearray()}
        targets = {out_fd: sys.stdout.buffer, err_fd: sys.stderr.buffer}
        deadline = None if timeout is None else time.monotonic() + timeout
        open_fds = set(sinks)
        for fd in open_fds:
            os.set_blocking(fd, False)
        ended = None
        said = 0  # bytes the program wrote to its standard error
        wrote = 0  # and to its standard output
        while open_fds:
            readable, _, _ = select.select(list(open_fds), [], [], 0 if ended else 0.05)
            # What it wrote before it ended is in the pipe: drain that, then stop.
            if ended and (not readable or time.monotonic() > ended + 0.5):
                break
            for fd in readable:
                try:
                    chunk = os.read(fd, 65536)
                except BlockingIOError:
                    continue
                if not chunk:
                    open_fds.discard(fd)
                    continue
                if fd == err_fd:
                    said += len(chunk)
                else:
                    wrote += len(chunk)
                if capture:
                    sinks[fd] += chunk
                else:
                    try:
                        targets[fd].write(chunk)
                        targets[fd].flush()
                    except BrokenPipeError:
                        pass  # the reader has gone; the program still runs to its end
            if not ended and proc.poll() is not None:
                ended = time.monotonic()
            if deadline is not None and not ended and time.monotonic() > deadline:
                proc.kill()
                proc.wait()
                proc.stdout.close()
                proc.stderr.close()
                raise Failure(f"wine {' '.join(args)} did not finish in {timeout} s")
        proc.wait()
        proc.stdout.close()
        proc.stderr.close()
        result = subprocess.CompletedProcess(["wine", *args], proc.returncode,
                                             bytes(sinks[out_fd]) if capture else None,
                                             bytes(sinks[err_fd]) if capture else None)
        result.said = said
        result.wrote = wrote
        return result

    # ---- programs ----

    def device_path(self, program):
        """A device path (\\FlashDisk\\Plimso\\x.exe, D:\\...) or a program's name, as Wine runs it.

        Either names a file of the device (in any letter case, as the device's file system
        compares names); anything else fails here, not later in Wine.
        """
        if program.startswith("\\") or re.match(r"[A-Za-z]:\\", program):
            drive, _, rest = program.rpartition(":") if ":" in program[:2] else ("D", "", program)
            if drive.upper() != DEVICE_DRIVE[0]:
                raise Failure(f"no program {program} in the device (its files are on "
                              f"{DEVICE_DRIVE})")
            found = self.find_file(rest)
            if found is None:
                raise Failure(f"no program {program} in the device")
            return DEVICE_DRIVE + "\\" + found
        wanted = program.lower()
        if not wanted.endswith(".exe"):
            wanted += ".exe"
        for folder in PROGRAM_FOLDERS:
            try:
                names = os.listdir(self.path(folder))
            except OSError:
                continue
            for name in names:
                if name.lower() == wanted:
                    return DEVICE_DRIVE + "\\" + folder.replace("/", "\\") + "\\" + name
        raise Failure(f"no program {program} in the device")

    def find_file(self, device_path):
        """The device path of a file, each part in its own letter case; None when absent."""
        here, found = self.root, []
        for part in [p for p in device_path.split("\\") if p]:
            try:
                match = next(n for n in os.listdir(here) if n.lower() == part.lower())
            except (OSError, StopIteration):
                return None
            here = os.path.join(here, match)
            found.append(match)
        return "\\".join(found) if found and os.path.isfile(here) else None

    def wine_program(self, program, args):
        self.require()
        path = self.device_path(program)
        return path, ["wine", path, *args]


def pty_lines_library():
    """The modem-line shim for the device's serial ports (sim/ptylines, built by the native
    preset): without it the service's serial monitor stops at its first wait on the port."""
    library = os.environ.get("VORLIN2_PTYLINES", PTY_LINES_LIBRARY)
    if not os.path.isfile(library):
        raise Failure(f"no serial-line shim at {library}: build the native preset "
                      "(tools/build.sh)")
    return library


# How long a control socket may take over its replies: commands such as `wait rx` carry their own
# time-out, this one only ends a hang.
CONTROL_TIMEOUT = 300


def control_command(sock_path, lines, what, start=None):
    """Command lines to a simulator's control socket, on one connection; the reply lines.

    Nothing there, or nothing listening, is a simulator that does not run: said so, with the
    command that starts it (start) when given.
    """
    try:
        return control_socket.exchange(sock_path, lines, CONTROL_TIMEOUT)
    except (FileNotFoundError, ConnectionRefusedError):
        how = f": start it with `{start}`" if start else ""
        raise Failure(f"{what} is not running (nothing answers at {sock_path}){how}", EXIT_USAGE)
    except socket.timeout:
        raise Failure(f"{what} at {sock_path} did not answer in {CONTROL_TIMEOUT} s", EXIT_USAGE)
    except OSError as error:
        raise Failure(f"no answer from {what} at {sock_path}: {error.strerror or error}",
                      EXIT_USAGE)


class Parser(argparse.ArgumentParser):
    """A bad command line is one line on stderr and exit code 2."""

    def error(self, message):
        verb = self.prog[len("simdevice"):].strip()
        raise Failure(f"{verb + ': ' if verb else ''}{message} (see `{self.prog} --help`)",
                      EXIT_USAGE)


class Verb:
    """A verb of simdevice, as its group lists it.

    function(dev, a) does the verb (a: the parsed arguments) and returns the exit code; summary
    is its line in `simdevice --help`; arguments(parser), when given, adds the verb's own
    arguments. A verb that passes its unknown options through hands them to the program it starts
    (in a.passed); one with program arguments leaves the words after its first positional
    argument to the device program (no --root is taken from among them); a verb that needs no
    device works on a folder that `init` has not made (yet).
    """

    def __init__(self, name, function, summary, arguments=None, pass_through=False,
                 program_arguments=False, needs_device=True):
        self.name, self.function, self.summary = name, function, summary
        self.arguments = arguments
        self.pass_through = pass_through
        self.program_arguments = program_arguments
        self.needs_device = needs_device
