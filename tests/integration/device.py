"""The simulated device of the integration tests, driven through tools/simdevice: one for a
module's cases, put back between them by a reset, or a fresh one for a case of its own."""

import contextlib
import io
import os
import pathlib
import re
import runpy
import shutil
import signal
import stat
import subprocess
import sys
import time
import traceback
import types
import unittest

REPO = pathlib.Path(__file__).resolve().parents[2]
SIMDEVICE = REPO / "tools" / "simdevice"
ROOTS = REPO / "build" / "it"

# The one way to reach a control socket at any path (tools/control_socket.py).
sys.path.insert(0, str(REPO / "tools"))
from control_socket import connection as control_connection  # noqa: E402
from simdev import cli as simdev_cli  # noqa: E402
from simdev import core as simdev_core  # noqa: E402
from simdev import programs as simdev_programs  # noqa: E402
from simdev import simulators as simdev_simulators  # noqa: E402
from simview import launch as view_launch  # noqa: E402

# simdevice's groups of verbs, from its entry script.
SIMDEVICE_GROUPS = runpy.run_path(str(SIMDEVICE), run_name="simdevice")["GROUPS"]
# The verbs that the tests run inside their own process (Device.verb): those that reach the
# device's windows, files, registry and programs. The simulators, the display, the view and the
# device's making and ending always run as simdevice processes, as a user runs them.
IN_PROCESS_VERBS = {"run", "start", "wait", "msg", "copydata", "boxes", "click", "ctl", "window",
                    "event", "power", "reg", "trace", "input", "stick", "card"}
# Wine's own processes of a device, which a reset leaves running: the programs of the device and
# of the tests are everything else.
WINE_SYSTEM_PROGRAMS = {"services.exe", "winedevice.exe", "plugplay.exe", "svchost.exe",
                        "explorer.exe", "rpcss.exe"}
# Where a failed case leaves its device's records (keep_records_of_a_failure), and which.
FAILED_RECORDS = REPO / "build" / "native" / "integration-results" / "failed"
RECORDS_OF_A_FAILURE = ("Sim/*.log", "Sim/*.txt", "FlashDisk/DevLog*.txt", "Sim/run/inside/*.out",
                        "Sim/run/inside/*.rc")
# The files of Sim/run that belong to the device's display, which a reset keeps.
DISPLAY_RUN_FILES = {"display", "xvfb.pid", "xvfb.log", "lock", "xauth"}
# Run folders that the device's sandbox mounts: emptied by a reset, never removed, or the
# sandbox would go on writing into the removed folder.
MOUNTED_RUN_FOLDERS = {"inside"}
# The registry keys that the device's programs and the tests write; none is in a fresh device.
DEVICE_KEYS = ["HKEY_CURRENT_USER\\Software\\Plimso", "HKEY_LOCAL_MACHINE\\Software\\Plimso",
               "HKEY_LOCAL_MACHINE\\Software\\luce", "HKEY_LOCAL_MACHINE\\Init",
               "HKEY_LOCAL_MACHINE\\Drivers"]


def resource_ids(header):
    """The ids that a program's resource header (a path below the repository) defines, by
    name, each as the decimal text that simdevice takes: the tests name controls as the
    programs do."""
    ids = {}
    for line in (REPO / header).read_text().splitlines():
        m = re.match(r"#define\s+(ID[A-Z]*_\w+)\s+(\d+)\b", line)
        if m:
            ids[m[1]] = m[2]
    return types.SimpleNamespace(**ids)


class Device:
    def __init__(self, name, root=None):
        self.root = pathlib.Path(root) if root else ROOTS / name
        self.env = dict(os.environ, VORLIN2_DEVICE=str(self.root))
        self.env.pop("DISPLAY", None)
        self.sd("down", check=False)
        self.sd("init", "--fresh", timeout=300)

    # Whether the verbs of IN_PROCESS_VERBS run inside the test's own process (see verb());
    # VORLIN2_TEST_PROCESSES=1 starts simdevice for every verb.
    in_process = os.environ.get("VORLIN2_TEST_PROCESSES") != "1"

    # The simdevice command line; returns the finished process.
    def sd(self, *args, check=True, timeout=120):
        if self.in_process and args and args[0] in IN_PROCESS_VERBS and "--help" not in args:
            proc = self.verb(*args)
        else:
            proc = subprocess.run([str(SIMDEVICE), *args], env=self.env,
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                  timeout=timeout)
        if check and proc.returncode != 0:
            raise AssertionError(f"simdevice {' '.join(args)} -> {proc.returncode}\n"
                                 f"{proc.stdout}{proc.stderr}")
        return proc

    def verb(self, *args):
        """A simdevice command line run by simdevice's own code inside this process: the same
        parser, verb and window driver, without the start of an interpreter (which takes about
        as long as the window driver's own run). The result is the finished process's: exit
        code, and the output as text, its line ends as a text pipe gives them."""
        out = io.TextIOWrapper(io.BytesIO(), encoding="utf-8", errors="replace",
                               write_through=True)
        err = io.TextIOWrapper(io.BytesIO(), encoding="utf-8", errors="replace",
                               write_through=True)
        # The window verbs ask one window driver that stays running in the device, not a Wine
        # start each (the commonest cost of the cases); a reset or a discard ends it.
        served = os.path.realpath(self.root)
        if served not in simdev_programs.SERVED:
            simdev_programs.SERVED[served] = simdev_programs.ServedDriver(str(self.root))
        try:
            with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
                code = simdev_cli.main(["--root", str(self.root), *args], SIMDEVICE_GROUPS)
        except SystemExit as done:
            code = done.code if isinstance(done.code, int) else 1
        except Exception:  # what the process would have died of, with its traceback
            err.write(traceback.format_exc())
            code = 1

        def text(stream):
            stream.flush()
            return io.TextIOWrapper(io.BytesIO(stream.buffer.getvalue()), encoding="utf-8",
                                    errors="replace").read()

        return subprocess.CompletedProcess([str(SIMDEVICE), *args], code, text(out), text(err))

    def mcu(self, *options):
        self.sd("mcu", "--detach", *options)

    def mcuctl(self, *command, timeout=60):
        """The reply of the microcontroller simulator to one command line, as `simdevice mcuctl`
        prints it ("" when nothing answers). The verb's own code runs here, without a process
        of its own: the command is the test's commonest step."""
        a = types.SimpleNamespace(command=list(command), after_mark=False)
        out = io.StringIO()
        try:
            with contextlib.redirect_stdout(out):
                simdev_simulators.control(simdev_core.Device(str(self.root)),
                                          simdev_simulators.MCU, a)
        except simdev_core.Failure:
            return ""
        return out.getvalue().strip()

    def start(self, program, *args):
        self.sd("start", program, *args)

    def wait(self, program, timeout=60):
        return self.sd("wait", program, "--timeout", str(timeout), check=False,
                       timeout=timeout + 30).returncode

    def run(self, program, *args, timeout=60):
        return self.sd("run", program, *args, check=False, timeout=timeout)

    def msg(self, cls, message, *params, post=False, check=True):
        extra = ["--post"] if post else []
        return self.sd("msg", cls, message, *params, *extra, check=check).stdout.strip()

    def window_exists(self, cls):
        return self.sd("msg", cls, "0", check=False).returncode == 0

    def file(self, device_path):
        """A device file by its device path, e.g. "\\FlashDisk\\DevLog.txt"."""
        return self.root / device_path.strip("\\").replace("\\", "/")

    def read(self, device_path):
        path = self.file(device_path)
        return path.read_bytes() if path.exists() else b""

    def read_document(self, device_path):
        """A report or burn-in document as the service's next access finds it. The service
        replaces one beside itself: the new one written whole as "<name>.new", the old one
        deleted, the new one moved into place; a read between the delete and the move finds the
        new one beside the missing name. b"" when there is neither."""
        for _ in range(3):
            for name in (device_path, device_path + ".new"):
                try:
                    return self.file(name).read_bytes()
                except FileNotFoundError:
                    continue
        return b""

    def wait_for(self, predicate, timeout=20, what="condition"):
        """Asks predicate until it holds. One that reads the device's files is asked every
        50 ms; one that starts a process (a window or a message asked of Wine) waits twice its
        own time between two asks, so that the polling never takes the machine over."""
        deadline = time.monotonic() + timeout
        while True:
            asked = time.monotonic()
            if predicate():
                return
            now = time.monotonic()
            if now >= deadline:
                raise AssertionError(f"timed out waiting for {what}")
            time.sleep(min(max(0.05, 2 * (now - asked)), 0.5, deadline - now))

    def wait_for_when_quiet(self, predicate, timeout=60, what="condition"):
        """wait_for of a predicate that asks Wine (a dialog's text, say) and that can only
        change once the microcontroller's line has gone quiet: while the simulator's log grows
        (an update's requests and replies crossing the line) it is not asked; once the log has
        stood still for a moment it is, then less and less often (at most a second apart)."""
        log = self.file("\\Sim\\mcu.log")
        deadline = time.monotonic() + timeout
        size, ask_at, pause = None, 0.0, 0.2
        while True:
            now = time.monotonic()
            try:
                grown = log.stat().st_size
            except FileNotFoundError:
                grown = 0
            if grown != size:
                size, ask_at, pause = grown, now + 0.15, 0.2
            if now >= ask_at:
                if predicate():
                    return
                ask_at, pause = time.monotonic() + pause, min(2 * pause, 1.0)
            if now >= deadline:
                raise AssertionError(f"timed out waiting for {what}")
            time.sleep(0.05)

    def start_service(self):
        """Starts vorlin2tool as the device does at boot and waits until its window is up; a
        service that ends before that fails the test with its exit code and output."""
        self.start("vorlin2tool")
        # Generous: on a busy machine Wine takes long to start a program. The window driver
        # waits for the window itself; between its waits the service's exit code is looked for.
        deadline = time.monotonic() + 120
        while self.sd("window", "PlimsoInternal", "--wait", "2", check=False).returncode != 0:
            if self.file("\\Sim\\run\\inside\\vorlin2tool.rc").exists():
                output = self.read("\\Sim\\run\\inside\\vorlin2tool.out").decode(errors="replace")
                raise AssertionError(f"the service ended before its window was up (exit code "
                                     f"{self.wait('vorlin2tool', 0)}): {output!r}")
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for the service window")

    def end_served_driver(self):
        driver = simdev_programs.SERVED.pop(os.path.realpath(self.root), None)
        if driver is not None:
            driver.close()

    def down(self):
        self.end_served_driver()
        self.sd("down", check=False)

    def discard(self):
        self.down()
        shutil.rmtree(self.root, ignore_errors=True)
        shutil.rmtree(str(self.root) + ".wine", ignore_errors=True)
        shutil.rmtree(self.pristine(), ignore_errors=True)

    # ---- one device for many cases ----

    def pristine(self):
        return pathlib.Path(str(self.root) + ".pristine")

    def keep(self):
        """Keeps this device as `init` made it, for reset(): a copy of its files (all but the
        run files in Sim/run)."""
        shutil.rmtree(self.pristine(), ignore_errors=True)
        shutil.copytree(self.root, self.pristine(), symlinks=True,
                        ignore=lambda folder, names: names if folder == str(self.root / "Sim" / "run")
                        else [])
        self.kept = snapshot(self.root)

    def reset(self):
        """Puts the device back as keep() found it, with its display and Wine's own processes
        still running: every program started in the device ends (the service, the AAC stand-in,
        the window driver, any box), the simulators, the serial lines and the view end, the
        device's registry keys are deleted, the device's files are those of the fresh device
        again (added ones removed, changed or removed ones copied back), and Sim/run holds only
        the display's files."""
        self.end_served_driver()
        end_programs(self.root)
        sd = simdev_core.Device(str(self.root))
        view_launch.stop(sd.root)
        for name in ("mcu", "bt"):
            simdev_core.stop_process(sd.run_file(f"{name}.pid"), sd.root)
        simdev_simulators.release_line(sd)
        run = self.root / "Sim" / "run"
        if run.is_dir():
            for entry in run.iterdir():
                if entry.name in MOUNTED_RUN_FOLDERS and entry.is_dir() and not entry.is_symlink():
                    for inner in entry.iterdir():
                        remove(inner)
                elif entry.name not in DISPLAY_RUN_FILES:
                    remove(entry)
        restore(self.root, self.pristine(), self.kept)
        reg = run / "reset.reg"
        reg.write_text("REGEDIT4\r\n\r\n" + "".join(f"[-{key}]\r\n" for key in DEVICE_KEYS))
        try:
            sd.wine(["regedit", "/S", "D:\\Sim\\run\\reset.reg"], capture=True, timeout=60)
        finally:
            reg.unlink()


def wine_processes(prefix):
    """The Linux processes of the device's Wine prefix: (pid, name of the program)."""
    mark = b"WINEPREFIX=" + os.fsencode(prefix) + b"\0"
    found = []
    for entry in os.scandir("/proc"):
        if not entry.name.isdigit() or int(entry.name) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry.name}/environ", "rb") as f:
                if mark not in f.read() + b"\0":
                    continue
            with open(f"/proc/{entry.name}/cmdline", "rb") as f:
                first = f.read().split(b"\0", 1)[0].decode(errors="replace")
        except OSError:
            continue
        found.append((int(entry.name), re.split(r"[\\/]", first)[-1].lower()))
    return found


def end_programs(root):
    """Ends every program that runs in the device, and whatever started it there (the wrapper
    of `start`), and waits until they are gone; Wine's server and its own processes stay."""
    prefix = str(root) + ".wine"
    doomed = [(pid, name) for pid, name in wine_processes(prefix)
              if name not in WINE_SYSTEM_PROGRAMS and not name.startswith("wineserver")]
    # The wrappers first, so that none writes the exit code of its program after the reset.
    doomed.sort(key=lambda p: p[1] != "sh")
    for pid, _ in doomed:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + 10
    while any(simdev_core.pid_alive(pid, "") for pid, _ in doomed):
        if time.monotonic() > deadline:
            raise AssertionError(f"the device's programs did not end: {doomed}")
        time.sleep(0.01)


def snapshot(root):
    """{path below root: (kind, size, modified, mode)} of the device's files but Sim/run's."""
    kept = {}
    run = os.path.join(root, "Sim", "run")
    for top, dirs, files in os.walk(root):
        if top == run:
            dirs[:] = []
            continue
        for name in dirs + files:
            path = os.path.join(top, name)
            st = os.lstat(path)
            kind = ("link" if stat.S_ISLNK(st.st_mode) else
                    "dir" if stat.S_ISDIR(st.st_mode) else "file")
            kept[os.path.relpath(path, root)] = (
                kind, st.st_size if kind == "file" else 0,
                st.st_mtime_ns if kind == "file" else 0, stat.S_IMODE(st.st_mode))
    return kept


def remove(path):
    if path.is_dir() and not path.is_symlink():
        shutil.rmtree(path)
    else:
        path.unlink()


def restore(root, pristine, kept):
    """The files below root as snapshot() found them, from their copies in pristine."""
    now = snapshot(root)
    for rel in sorted(set(now) - set(kept), reverse=True):
        path = root / rel
        if os.path.lexists(path):
            remove(path)
    for rel, entry in sorted(kept.items()):
        path = root / rel
        if now.get(rel) == entry:
            continue
        kind, _, _, mode = entry
        if os.path.lexists(path) and (kind != "dir" or now.get(rel, ("",))[0] != "dir"):
            remove(path)
        if kind == "dir":
            path.mkdir(exist_ok=True)
            os.chmod(path, mode)
        elif kind == "link":
            os.symlink(os.readlink(pristine / rel), path)
        else:
            shutil.copy2(pristine / rel, path)


def keep_records_of_a_failure(case):
    """A case that failed leaves its device's records in FAILED_RECORDS/CASE-ID (the line's
    frame log, the service's trace and device log, what the started programs printed), since
    the device is reset or discarded right after it, and says where."""
    result = getattr(getattr(case, "_outcome", None), "result", None)
    if not any(getattr(test, "test_case", test) is case
               for test, _ in getattr(result, "failures", []) + getattr(result, "errors", [])):
        return
    folder = FAILED_RECORDS / case.id()
    shutil.rmtree(folder, ignore_errors=True)
    root = case.dev.root
    kept = [path for pattern in RECORDS_OF_A_FAILURE for path in root.glob(pattern)
            if path.is_file() and not path.is_symlink()]
    for path in kept:
        target = folder / path.relative_to(root)
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(path, target)
    if kept:
        print(f"records of the failed case: {folder}", file=sys.stderr)


# The module's device, made by its first case and discarded after its last one.
_shared = {}


def shared_device(module):
    dev = _shared.get(module)
    if dev is None:
        # Runs of one module side by side (its groups) each have a device of their own.
        name = os.environ.get("VORLIN2_TEST_GROUP") or module
        dev = _shared[module] = Device(name)
        dev.keep()
        unittest.addModuleCleanup(discard_shared, module)
    else:
        dev.reset()
    return dev


def discard_shared(module):
    _shared.pop(module).discard()


class DeviceTest(unittest.TestCase):
    """A case on its module's device, which reset() puts back before each case; or, in a class
    whose cases cannot start from that (fresh = True), on a new device of its own."""

    # True, or the names of the cases that each need a device of their own.
    fresh = False

    def setUp(self):
        if self.fresh is True or self._testMethodName in (self.fresh or ()):
            self.dev = Device(self.id().split(".")[-1])
            self.addCleanup(self.dev.discard)
        else:
            self.dev = shared_device(type(self).__module__)
        # Before the device is discarded or reset.
        self.addCleanup(keep_records_of_a_failure, self)
