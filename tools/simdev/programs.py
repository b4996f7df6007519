"""Programs and windows: `run`, `start` and `wait` run the device's programs; `msg`, `copydata`,
`boxes`, `click`, `ctl`, `window`, `event` and `power` reach their windows, events and queues
through the window driver, which runs inside the device.
"""

import argparse
import os
import re
import select
import signal
import struct
import subprocess
import sys
import threading
import time

from . import sandbox
from .core import (DEVICE_DRIVE, EXIT_TIMEOUT, EXIT_USAGE, SIMDEVICE, Failure, Verb, count,
                   decimal, fixed_address_space, log, number, parse_number, pid_alive, read_text,
                   seconds, seconds_text, write_atomic, write_beneath)

# The window driver's exit codes (sim/windrv).
WINDRV_EXITS = {1: "window, control or button not found, or a wait timed out",
                2: "bad command line", 3: "the target did not answer in time",
                4: "the start could not be marked"}
# How long a served driver's words on its standard error may lag behind the request's end line.
SAID_WAIT_S = 5
# How often a window-driver request is asked again when the driver did not run (or, for one that
# only looks, said nothing).
WINDRV_REPEATS = 2


def run_name(program):
    """The name under which a started program's files are kept in Sim/run."""
    base = re.split(r"[\\/]", program)[-1].lower()
    return base[:-4] if base.endswith(".exe") else base


def run_arguments(v):
    v.add_argument("program", metavar="PROGRAM", help="a program's name or device path")
    v.add_argument("args", nargs=argparse.REMAINDER, metavar="ARGS",
                   help="the program's arguments")


def verb_run(dev, a):
    _, command = dev.wine_program(a.program, a.args)
    result = dev.wine(command[1:])
    return result.returncode if result.returncode >= 0 else 128 - result.returncode


# The wrapper outlives simdevice, waits for the program and keeps its output and exit code in
# Sim/run/inside (it runs in the sandbox, where the rest of Sim/run is read-only). The
# program's process stops itself before it becomes the program, so that simdevice finds it (its
# pid as the host knows it: in the device's sandbox it has another) and lets it go on.
START_WRAPPER = (
    'sh -c \'kill -STOP $$ && exec "$@"\' sh wine "$@" >"$SIMDEVICE_OUT" 2>&1 </dev/null & '
    'wait $!; echo $? >"$SIMDEVICE_RC.tmp"; mv "$SIMDEVICE_RC.tmp" "$SIMDEVICE_RC"'
)
STOPPED_MARK = b"sh\0-c\0kill -STOP"


def stopped_program(wrapper):
    """The host pid of the started program's process while it waits to be let go; None before
    it is there."""
    for pid in sandbox.descendants(wrapper):
        state, command = sandbox.state_and_command(pid)
        if state == b"T" and command.startswith(STOPPED_MARK):
            return pid
    return None


# Programs of which the device runs one at a time: a second one ends at once (exit code 255),
# having found the first one's instance mutex. Each with that mutex and the command that ends
# the one running.
SINGLE_INSTANCE = {
    # The service's mutex and its window class "PlimsoInternal".
    "vorlin2tool": ("PlimsoDeviceInternal", "simdevice msg PlimsoInternal WM_QUIT_SERVICE"),
}


def program_runs(pid, name):
    """Whether the Wine process of pid runs the program name (its command line is the program's
    device path, in the letter case of its file); a pid left from before may have been reused."""
    if not pid.isdigit() or not pid_alive(int(pid), ""):
        return False
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            cmdline = f.read().decode(errors="replace").lower()
    except OSError:
        return False
    return re.search(rf"(^|[\\/]){re.escape(name)}\.exe\b", cmdline) is not None


def refuse_second_instance(dev, name, pid_file, rc_file):
    """A program that runs once at a time is not started again while it runs: the second one would
    only end, and `wait` would report it instead of the one that runs."""
    if name not in SINGLE_INSTANCE:
        return
    mutex, end = SINGLE_INSTANCE[name]
    pid = read_text(pid_file)
    # Started here and not ended: running, even before it made its mutex.
    if not os.path.exists(rc_file) and program_runs(pid, name):
        raise Failure(f"{name} already runs (pid {pid}); a second one would end at once: "
                      f"`{end}` ends the first")
    # Started otherwise (`run`, or by a program of the device): its mutex tells.
    if windrv(dev, ["mutex", mutex], capture=True).returncode == 0:
        raise Failure(f"{name} already runs in the device (its mutex {mutex} is held); a second "
                      f"one would end at once: `{end}` ends the first")


def verb_start(dev, a):
    _, command = dev.wine_program(a.program, a.args)
    display = dev.up()
    name = run_name(a.program)
    pid_file, rc_file = dev.run_file(f"{name}.pid"), dev.inside_file(f"{name}.rc")
    refuse_second_instance(dev, name, pid_file, rc_file)
    for stale in (pid_file, rc_file):
        if os.path.lexists(stale):
            os.unlink(stale)
    env = dev.env(display)
    env.update(SIMDEVICE_OUT=dev.inside_file(f"{name}.out"), SIMDEVICE_RC=rc_file)
    wrapper = dev.spawn(["sh", "-c", START_WRAPPER, "sh", *command[1:]], env=env,
                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL, start_new_session=True,
                        preexec_fn=fixed_address_space)
    deadline = time.monotonic() + 10
    pid = stopped_program(wrapper.pid)
    while pid is None:
        if time.monotonic() > deadline or wrapper.poll() is not None:
            raise Failure(f"{name} did not start")
        time.sleep(0.005)
        pid = stopped_program(wrapper.pid)
    write_atomic(pid_file, f"{pid}\n")
    os.kill(pid, signal.SIGCONT)
    print(pid, flush=True)
    return 0


def wait_arguments(v):
    v.add_argument("program", metavar="PROGRAM")
    v.add_argument("--timeout", type=seconds, default=30, metavar="S",
                   help="seconds (default 30)")


def verb_wait(dev, a):
    timeout = a.timeout
    name = run_name(a.program)
    pid_file, rc_file = dev.run_file(f"{name}.pid"), dev.inside_file(f"{name}.rc")
    if not os.path.exists(pid_file) and not os.path.exists(rc_file):
        raise Failure(f"{name} was not started", EXIT_USAGE)
    deadline = time.monotonic() + timeout
    gone_since = None
    while not os.path.exists(rc_file):
        now = time.monotonic()
        if now > deadline:
            log(f"{name} still runs after {timeout:g} s")
            return EXIT_TIMEOUT
        pid = read_text(pid_file)
        if pid.isdigit() and not pid_alive(int(pid), ""):
            gone_since = gone_since or now
            if now - gone_since > 2:
                raise Failure(f"{name} ended without an exit code")
        time.sleep(0.05)
    return int(read_text(rc_file) or 1)


def looks_only(args):
    """Whether a window-driver request only reads the device's windows."""
    if not args:
        return False
    if args[0] in ("boxes", "window", "mutex"):
        return True
    if args[0] == "ctl":
        return len(args) >= 4 and args[3] in ("get", "enabled", "list", "rect")
    if args[0] == "msg":
        # The probe for a window: message 0 (WM_NULL) does nothing.
        return len(args) == 3 and args[2] == "0"
    return False


def note_wine_hiccup(dev, args, code, ran):
    """Keeps a line for whoever looks into the device's runs; nothing is said on the console."""
    what = "the driver ran and said nothing" if ran else "the driver never started"
    try:
        with open(dev.run_file("wine-hiccups.log"), "a") as f:
            f.write(f"{time.strftime('%H:%M:%S')} windrv {' '.join(args)}: exit code {code}, "
                    f"nothing written, {what}; asked again\n")
    except OSError:
        pass


def run_windrv(dev, command, attempt, capture=False):
    """One run of the driver; returns its result and whether it started (made its start mark)."""
    name = f"windrv-{os.getpid()}-{time.monotonic_ns()}-{attempt}.started"
    mark = dev.inside_file(name)
    try:
        result = dev.wine(command, capture=capture, timeout=600, extra_env={
            "VORLIN2_WINDRV_MARK": DEVICE_DRIVE + "\\Sim\\run\\inside\\" + name})
        return result, os.path.lexists(mark)
    finally:
        if os.path.lexists(mark):
            os.unlink(mark)


def require_windrv(dev):
    """A device with its window driver in Sim/bin."""
    dev.require()
    path = dev.path("Sim", "bin", "windrv.exe")
    if not os.path.isfile(path):
        raise Failure(f"no window driver at {path}: build the win32 preset and run init")


# Window drivers that stay running (ServedDriver), by device root, for a caller that runs many
# window verbs in its own process (the integration tests run simdevice's verbs so): windrv()
# hands its requests to the root's driver instead of starting a driver for each.
SERVED = {}


def served_windrv(driver, dev, args, capture):
    """windrv() through a driver that stays running: the same result, exit code and output. The
    device is brought up as for any driver's start (a display that ended takes its sandbox
    along, and a new one starts); a driver of an earlier sandbox is ended first."""
    dev.require()
    dev.up()
    record = dev.record or {}
    driver.serve_in((record.get("pid"), record.get("start")))
    code, out, said = driver.ask(args, timeout=600)
    out = out + "\n" if out else ""
    said = said + "\n" if said else ""
    if capture:
        result = subprocess.CompletedProcess(["windrv", *args], code, out.encode("utf-8"),
                                             said.encode("utf-8"))
        result.said, result.wrote = len(said), len(out)
        return result
    sys.stdout.write(out)
    sys.stdout.flush()
    sys.stderr.write(said)
    return code


def windrv(dev, args, capture=False):
    """The Win32 half of the window verbs runs inside the device: its exit code, its output passed
    on; or, with capture, its result with the output kept (result.stdout, result.stderr)."""
    served = SERVED.get(os.path.realpath(dev.root))
    if served is not None:
        return served_windrv(served, dev, args, capture)
    require_windrv(dev)
    command = [DEVICE_DRIVE + "\\Sim\\bin\\windrv.exe", *args]
    # Wine can end a program at its start, before the program's own code runs, with exit code 1
    # and nothing written (see fixed_address_space). The driver's first act is its start mark,
    # and it says why on every failing path of its own: a silent failure without the mark never
    # ran, and any request is asked again then. Once it has started, a request that acts is
    # never repeated, since whether it acted cannot be told; one that only looks is.
    result, ran = run_windrv(dev, command, 0, capture)
    for attempt in range(1, WINDRV_REPEATS + 1):
        if result.returncode == 0 or result.said or result.wrote:
            break
        if ran and not looks_only(args):
            break
        note_wine_hiccup(dev, args, result.returncode, ran)
        result, ran = run_windrv(dev, command, attempt, capture)
    if capture:
        return result
    if result.returncode != 0 and not result.said:
        # The driver says why before it fails; should its words be missing, the exit code is
        # still told (one that is not the driver's own comes from Wine).
        meaning = WINDRV_EXITS.get(result.returncode, "not one of the driver's")
        log(f"window driver {args[0]}: exit code {result.returncode} ({meaning}) and no message "
            "from the driver")
    return result.returncode


def take_options(a, flags=(), valued=()):
    """Options among the words after a verb's positional arguments (argparse takes only those
    in front of them): each flag is set True, each valued option to the word after it."""
    words, i = [], 0
    while i < len(a.words):
        word = a.words[i]
        if word in flags:
            setattr(a, word[2:].replace("-", "_"), True)
        elif word in valued:
            if i + 1 >= len(a.words):
                raise Failure(f"{a.verb}: {word} needs a value", EXIT_USAGE)
            setattr(a, word[2:].replace("-", "_"), a.words[i + 1])
            i += 1
        elif word.startswith("--") and len(word) > 2:
            raise Failure(f"{a.verb}: unknown option {word} (see `simdevice {a.verb} --help`)",
                          EXIT_USAGE)
        else:
            words.append(word)
        i += 1
    a.words = words


def message_words(a, what):
    """MESSAGE [WPARAM [LPARAM]] of msg and ctl send, for the window driver; --registered NAME
    takes MESSAGE's place."""
    words = list(a.words)
    message = ["--registered", a.registered] if a.registered is not None else []
    if not message:
        if not words:
            raise Failure(f"{what} needs a MESSAGE (or --registered NAME)", EXIT_USAGE)
        message = [words.pop(0)]
    if len(words) > 2:
        raise Failure(f"{what}: after MESSAGE come at most WPARAM and LPARAM, not "
                      f"{' '.join(words)}", EXIT_USAGE)
    return message + [decimal(parse_number(w)) for w in words]


def msg_arguments(v):
    v.add_argument("target", metavar="TARGET", help="a window class or #32770:CAPTION")
    v.add_argument("words", nargs=argparse.REMAINDER, metavar="MESSAGE [WPARAM [LPARAM]]",
                   help="a number, a message the device knows by name (WM_...), or LumenoControl "
                        "or VKeyboardToggleMsg")
    v.add_argument("--registered", metavar="NAME",
                   help="any other registered message, in MESSAGE's place")
    v.add_argument("--post", action="store_true", help="post instead of send")


class ServedDriver:
    """One window driver that stays running in the device and answers request after request
    (`windrv serve`), for a caller that looks at the device's windows over and over: a request
    costs a few milliseconds instead of a Wine program's start. A driver that ended (the device
    was reset, Wine ended it) or stopped answering is started again at the next request; a
    request it never answered is asked once more of the new one when it only looks (looks_only)
    or the caller says that asking again does no harm. One request at a time."""

    END = "\x1e"

    def __init__(self, root, options=()):
        # simdevice does the start in the device (which needs a preexec_fn, unsafe in a
        # process with threads): the driver's caller only starts simdevice.
        self.command = [SIMDEVICE, *options, "--root", root, "ask"]
        self.proc = None
        self.lock = threading.Lock()
        self.sandbox = None  # the device's sandbox the running driver was started in
        # The driver's words on its standard error for the request under way, and whether its
        # end mark there has come.
        self.said = []
        self.said_all = threading.Event()

    def ask(self, args, timeout=30, again=False):
        """(exit code, output, what the driver said on its standard error) of one request; exit
        code 124 when no driver answered it."""
        if not args or args[0] == "serve":
            raise Failure("a served window driver takes the requests of the other verbs",
                          EXIT_USAGE)
        if any("\t" in word or "\n" in word for word in args):
            raise Failure("a request to a served window driver has no tab or line end", EXIT_USAGE)
        with self.lock:
            answer = self._ask(args, timeout)
            if answer is None and (again or looks_only(args)):
                answer = self._ask(args, timeout)
            if answer is None:
                return 124, "", f"the window driver did not answer {' '.join(args)}"
            return answer

    def serve_in(self, sandbox):
        """The device's sandbox as it is now: a driver of an earlier one is ended first."""
        with self.lock:
            if sandbox != self.sandbox:
                self._end()
            self.sandbox = sandbox

    def close(self):
        with self.lock:
            self._end()

    def _start(self):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        proc = subprocess.Popen(self.command, env=env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.said, self.said_all = [], threading.Event()
        # The driver's words on its standard error, gathered while it runs.
        threading.Thread(target=self._gather, args=(proc.stderr, self.said, self.said_all),
                         daemon=True).start()
        self.proc = proc

    def _gather(self, stream, said, said_all):
        with stream:
            for line in iter(stream.readline, b""):
                text = line.decode("utf-8", "replace")
                if text.rstrip("\n") == self.END:
                    said_all.set()
                else:
                    said.append(text)
        said_all.set()

    def _end(self):
        if self.proc is None:
            return
        proc, self.proc = self.proc, None
        try:
            proc.stdin.close()
        except OSError:
            pass
        try:
            proc.wait(2)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        proc.stdout.close()

    def _ask(self, args, timeout):
        """The answer, or None when the driver ended or did not answer in time (then it is
        ended, and the next request starts another)."""
        if self.proc is None or self.proc.poll() is not None:
            self._end()
            self._start()
        proc = self.proc
        del self.said[:]
        self.said_all.clear()
        try:
            proc.stdin.write(("\t".join(args) + "\n").encode("utf-8"))
            proc.stdin.flush()
        except OSError:
            self._end()
            return None
        output = []
        deadline = time.monotonic() + timeout
        fd = proc.stdout.fileno()
        pending = b""
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                self._end()
                return None
            chunk = os.read(fd, 65536)
            if not chunk:
                self._end()
                return None
            pending += chunk
            *lines, pending = pending.split(b"\n")
            for line in lines:
                text = line.decode("utf-8", "replace")
                if text.startswith(self.END):
                    try:
                        code = int(text[1:])
                    except ValueError:
                        self._end()
                        return None
                    # The standard error is a pipe of its own, read by its own thread: its end
                    # mark, written just before this line, says that every word has been read.
                    self.said_all.wait(SAID_WAIT_S)
                    return code, "\n".join(output), "".join(self.said).strip()
                output.append(text)


def verb_msg(dev, a):
    take_options(a, flags=("--post",), valued=("--registered",))
    post = ["--post"] if a.post else []
    return windrv(dev, ["msg", a.target, *message_words(a, "msg"), *post])


def copydata_arguments(v):
    v.add_argument("target", metavar="TARGET")
    v.add_argument("selector", type=number, metavar="SELECTOR")
    v.add_argument("data", metavar="DATA")
    v.add_argument("--wait", type=count, metavar="MS", help="how long answers are awaited "
                   "(default 3000)")


def verb_copydata(dev, a):
    wait = ["--wait", decimal(a.wait)] if a.wait is not None else []
    return windrv(dev, ["copydata", a.target, decimal(a.selector), a.data, *wait])


def boxes_arguments(v):
    v.add_argument("--wait", metavar="CAPTION", help="first wait for a box with that caption")
    v.add_argument("--timeout", type=seconds, metavar="S", help="of --wait (default 10)")


def verb_boxes(dev, a):
    if a.wait == "":
        raise Failure("boxes: --wait needs a caption (the box's title)", EXIT_USAGE)
    options = ["--wait", a.wait] if a.wait is not None else []
    options += ["--timeout", seconds_text(a.timeout)] if a.timeout is not None else []
    return windrv(dev, ["boxes", *options])


def click_arguments(v):
    v.add_argument("caption", metavar="CAPTION")
    v.add_argument("button", metavar="BUTTON", help="the button's text or id")


def verb_click(dev, a):
    return windrv(dev, ["click", a.caption, a.button])


# The operations of `ctl` and the arguments each takes.
CTL_OPERATIONS = {"get": "", "set": "TEXT", "click": "", "check": "[0|1]", "list": "",
                  "select": "N", "enabled": "", "rect": "", "send": "MESSAGE [WPARAM [LPARAM]]"}


def ctl_arguments(v):
    v.add_argument("target", metavar="TARGET")
    v.add_argument("id", type=number, metavar="ID")
    v.add_argument("op", choices=list(CTL_OPERATIONS), metavar="OPERATION",
                   help=", ".join(f"{k} {w}".strip() for k, w in CTL_OPERATIONS.items()))
    v.add_argument("words", nargs=argparse.REMAINDER, metavar="ARGS")
    v.add_argument("--registered", metavar="NAME", help="of send: a registered message")


def verb_ctl(dev, a):
    op = a.op
    take_options(a, valued=("--registered",))
    words = list(a.words)
    if op == "send":
        words = message_words(a, "ctl send")
    elif a.registered is not None:
        raise Failure("--registered goes with ctl ... send", EXIT_USAGE)
    elif op in ("get", "click", "list", "enabled", "rect") and words:
        raise Failure(f"ctl ... {op} takes no more arguments", EXIT_USAGE)
    elif op == "set" and len(words) != 1:
        raise Failure("ctl ... set TEXT: one text (quote it)", EXIT_USAGE)
    elif op == "select" and len(words) != 1:
        raise Failure("ctl ... select N: one entry number", EXIT_USAGE)
    elif op == "check" and len(words) > 1:
        raise Failure("ctl ... check [0|1]", EXIT_USAGE)
    if op in ("select", "check"):
        words = [decimal(parse_number(w)) for w in words]
    return windrv(dev, ["ctl", a.target, decimal(a.id), op, *words])


def window_arguments(v):
    v.add_argument("target", metavar="TARGET")
    v.add_argument("--wait", type=seconds, metavar="S", help="wait up to S seconds for it")
    v.add_argument("--gone", action="store_true", help="wait for it to go")
    v.add_argument("--rect", action="store_true", help="print where it is on the screen: LEFT "
                   "TOP RIGHT BOTTOM")


def verb_window(dev, a):
    options = ["--wait", seconds_text(a.wait)] if a.wait is not None else []
    if a.gone and a.rect:
        raise Failure("window: --gone or --rect, not both", EXIT_USAGE)
    options += ["--gone"] if a.gone else []
    options += ["--rect"] if a.rect else []
    return windrv(dev, ["window", a.target, *options])


def event_arguments(v):
    v.add_argument("action", choices=["set", "wait"], metavar="set|wait")
    v.add_argument("name", metavar="NAME")
    v.add_argument("--timeout", type=seconds, metavar="S", help="of wait (default 10)")


def verb_event(dev, a):
    if a.action == "set" and a.timeout is not None:
        raise Failure("--timeout goes with event wait", EXIT_USAGE)
    options = ["--timeout", seconds_text(a.timeout)] if a.timeout is not None else []
    return windrv(dev, ["event", a.action, a.name, *options])


# Power notifications as the power manager delivers them to a message queue: type, flags, length
# of the name, then the name (none here).
POWER_NOTIFICATIONS = {"resume": 2, "transition": 1, "status": 4}
POWER_QUEUE = "PMThreadQueue"


def power_arguments(v):
    v.add_argument("notify", choices=["notify"], metavar="notify")
    v.add_argument("kind", metavar="resume|transition|status|NUMBER")


def verb_power(dev, a):
    kind = POWER_NOTIFICATIONS.get(a.kind)
    if kind is None:
        kind = parse_number(a.kind)
    message = struct.pack("<IIII", kind & 0xFFFFFFFF, 0, 0, 0)
    # The queue's folder is the device's: no link in it is followed.
    try:
        write_beneath(dev.root, f"Sim/msgqueue/{POWER_QUEUE}/{time.time_ns():020d}.bin", message,
                      make=True)
    except OSError as error:
        raise Failure(f"the power message could not be queued: {error.strerror}")
    # The queue's reader waits on its event; a reader that is not there yet finds the message
    # when it creates the queue.
    windrv(dev, ["event", "set", "Sim.MsgQueue." + POWER_QUEUE])
    return 0


def verb_ask(dev, a):
    """The window driver as a server (`windrv serve`), on simdevice's own standard input and
    output: the caller keeps it running and asks it request after request."""
    require_windrv(dev)
    display = dev.up()
    proc = dev.spawn(["wine", DEVICE_DRIVE + "\\Sim\\bin\\windrv.exe", "serve"],
                     env=dev.env(display), preexec_fn=fixed_address_space, pdeathsig="KILL")
    try:
        return proc.wait()
    except KeyboardInterrupt:
        proc.kill()
        return proc.wait()


VERBS = [
    Verb("run", verb_run, "run a program in the device; its output passes through, its exit "
                          "code is simdevice's", run_arguments, program_arguments=True),
    Verb("start", verb_start, "start a program in the background; prints its Linux pid",
         run_arguments, program_arguments=True),
    Verb("wait", verb_wait, "wait for a started program and exit with its exit code (124 on "
                            "time-out)", wait_arguments),
    Verb("msg", verb_msg, "send (10 s time-out) or post a message; prints the result",
         msg_arguments),
    Verb("copydata", verb_copydata, "send WM_COPYDATA and print what comes back",
         copydata_arguments),
    Verb("boxes", verb_boxes, "list the open message boxes and dialogs", boxes_arguments),
    Verb("click", verb_click, "press a button of the box with that caption", click_arguments),
    Verb("ctl", verb_ctl, "read, set or press a control of a window", ctl_arguments),
    Verb("window", verb_window, "print `visible|hidden HWND CAPTION` of a window",
         window_arguments),
    Verb("power", verb_power, "deliver a power notification, as the power manager does",
         power_arguments),
    Verb("event", verb_event, "signal a named event, or wait until a program signals it",
         event_arguments),
    Verb("ask", verb_ask, "answer window-driver requests from the standard input, one per line "
                          "(tab-separated words), each answer ended by a line of 0x1E and its "
                          "exit code"),
]
