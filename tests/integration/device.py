"""A fresh simulated device for one integration test, driven through tools/simdevice."""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import time
import types

REPO = pathlib.Path(__file__).resolve().parents[2]
SIMDEVICE = REPO / "tools" / "simdevice"
ROOTS = REPO / "build" / "it"

# The one way to reach a control socket at any path (tools/control_socket.py).
sys.path.insert(0, str(REPO / "tools"))
from control_socket import connection as control_connection  # noqa: E402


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

    # The simdevice command line; returns the finished process.
    def sd(self, *args, check=True, timeout=120):
        proc = subprocess.run([str(SIMDEVICE), *args], env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=timeout)
        if check and proc.returncode != 0:
            raise AssertionError(f"simdevice {' '.join(args)} -> {proc.returncode}\n"
                                 f"{proc.stdout}{proc.stderr}")
        return proc

    def mcu(self, *options):
        self.sd("mcu", "--detach", *options)

    def mcuctl(self, *command, timeout=60):
        proc = self.sd("mcuctl", *command, check=False, timeout=timeout)
        return proc.stdout.strip()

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
        deadline = time.time() + timeout
        while time.time() < deadline:
            if predicate():
                return
            time.sleep(0.2)
        raise AssertionError(f"timed out waiting for {what}")

    def start_service(self):
        """Starts vorlin2tool as the device does at boot and waits until its window is up; a
        service that ends before that fails the test with its exit code and output."""
        self.start("vorlin2tool")

        def up():
            if self.window_exists("PlimsoInternal"):
                return True
            if self.sd("wait", "vorlin2tool", "--timeout", "0", check=False).returncode != 124:
                output = self.read("\\Sim\\run\\inside\\vorlin2tool.out").decode(errors="replace")
                raise AssertionError(f"the service ended before its window was up (exit code "
                                     f"{self.wait('vorlin2tool', 0)}): {output!r}")
            return False

        # Generous: on a busy machine Wine takes long to start a program.
        self.wait_for(up, 120, "the service window")

    def down(self):
        self.sd("down", check=False)

    def discard(self):
        self.down()
        shutil.rmtree(self.root, ignore_errors=True)
        shutil.rmtree(str(self.root) + ".wine", ignore_errors=True)
