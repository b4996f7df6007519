"""What the firmware-update campaigns share: one simulated device with the service up and a
firmware file in place, the update started as another program starts it, the dialog's result,
OK as the user presses it, and the table the campaigns print."""

import pathlib
import re
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "integration"))

import device  # noqa: E402
from test_firmware import DONE, SERVICE, STARTING, UPDATE, hex_text  # noqa: E402

device.ROOTS = device.REPO / "build" / "campaign"

RESTART = re.compile(r"^\S+ rx 1 00$")  # the restart request: a read of no words


class UpdateSession:
    def __init__(self, name, file, image):
        self.file = file
        self.dev = device.Device(name)
        self.path = self.dev.file(file)
        self.path.parent.mkdir(parents=True, exist_ok=True)
        self.path.write_text(hex_text(image), newline="")
        self.dev.mcu()
        self.dev.start_service()
        if self.dev.mcuctl("wait", "rx", "GetSerial", "20000") != "ok":
            raise SystemExit("campaign: the service did not start its link")

    def log(self):
        return self.dev.read("\\Sim\\mcu.log").decode("latin-1").splitlines()

    def text(self):
        return self.dev.sd("ctl", UPDATE, "1190", "get", check=False).stdout.rstrip("\n")

    def start_update(self):
        out = self.dev.sd("copydata", SERVICE, "2", self.file, "--wait", "0").stdout
        return "result" in out

    def result(self, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            text = self.text()
            if text not in ("", STARTING):
                return text
            time.sleep(0.2)
        return ""

    def wait_log(self, predicate, since, timeout=20):
        """The first log line after line `since` that the predicate takes, or None."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            for line in self.log()[since:]:
                if predicate(line):
                    return line
            time.sleep(0.05)
        return None

    def ok_and_restart(self):
        """OK, as the user presses it; whether the restart request then reached the line."""
        at = len(self.log())
        self.dev.sd("ctl", UPDATE, "1", "click", check=False)
        self.dev.sd("window", UPDATE, "--gone", "--wait", "10", check=False)
        return self.wait_log(lambda line: RESTART.match(line) is not None, at, 10) is not None

    def close(self):
        self.dev.discard()


def short(text):
    if text == DONE:
        return "success"
    m = re.search(r"\((time-out|error) (-?\d+)\)", text)
    return f"{m.group(1)} {m.group(2)}" if m else (text.split("\n")[0] or "no result")


def print_table(header, rows):
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    for r in [header] + rows:
        print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)))
