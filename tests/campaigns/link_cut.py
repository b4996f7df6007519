#!/usr/bin/env python3
"""A link cut at several points of a firmware update, then a new update: a campaign, not a test.

At each point (the first or last request of a kind, or the Nth write or read) the simulator
cuts the wire as soon as that request has arrived (`fault cutat KIND N MS`: the request is
carried out, its reply and everything after it is lost either way, for longer than the
updater waits for a reply); the update dialog's result is noted, the wire is joined again
(`fault none`), OK is pressed as the user would, and the restart request must go out. Then a new update of the same file must succeed, with the file in the simulator's
memory, without restarting anything.

    tests/campaigns/link_cut.py             (after tools/build.sh)

Prints one line per cut point and a table; exit code 1 if any new update did not succeed.
"""

import pathlib
import re
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "integration"))

import device  # noqa: E402
from test_firmware import DONE, SERVICE, STARTING, UPDATE, firmware_image, hex_text  # noqa: E402

device.ROOTS = device.REPO / "build" / "campaign"

FILE = "\\FlashDisk\\cut.vr2"
ROWS = range(0x1800, 0x3800, 0x100)  # 32 rows, pages 3 to 6
# Where the line is cut: once the Nth request of a kind has reached the simulator.
POINTS = [
    ("GotoBootloader", "goto", 1),
    ("first erase", "erase", 1),
    ("last erase", "erase", 4),
    ("first write", "write", 1),
    ("write 16", "write", 16),
    ("last write", "write", 32),
    ("first read", "read", 1),
    ("read 20", "read", 20),
    ("last read", "read", 32),
    ("finish", "finish", 1),
]


class Session:
    def __init__(self):
        self.dev = device.Device("link-cut")
        self.path = self.dev.file(FILE)
        self.path.parent.mkdir(parents=True, exist_ok=True)
        self.path.write_text(hex_text(firmware_image(8, "V8.08", rows=ROWS)), newline="")
        self.dev.mcu()
        self.dev.start_service()
        if self.dev.mcuctl("wait", "rx", "GetSerial", "20000") != "ok":
            raise SystemExit("campaign: the service did not start its link")

    def log(self):
        return self.dev.read("\\Sim\\mcu.log").decode("latin-1").splitlines()

    def text(self):
        return self.dev.sd("ctl", UPDATE, "1190", "get", check=False).stdout.rstrip("\n")

    def update(self):
        out = self.dev.sd("copydata", SERVICE, "2", FILE, "--wait", "0").stdout
        return "result" in out

    def result(self, timeout=180):
        deadline = time.time() + timeout
        while time.time() < deadline:
            text = self.text()
            if text not in ("", STARTING):
                return text
            time.sleep(0.2)
        return ""

    def ok_and_restart(self):
        at = len(self.log())
        self.dev.sd("ctl", UPDATE, "1", "click", check=False)
        self.dev.sd("window", UPDATE, "--gone", "--wait", "10", check=False)
        deadline = time.time() + 10
        while time.time() < deadline:
            if any(re.match(r"^\S+ rx 1 00$", line) for line in self.log()[at:]):
                return True
            time.sleep(0.1)
        return False

    def run(self, kind, nth):
        dev = self.dev
        dev.mcuctl("fault", "none")
        dev.mcuctl("memory", "erase")
        dev.mcuctl("fault", "cutat", kind, str(nth), "60000")
        if not self.update():
            return "no start", False, "", ""
        first = self.result()
        cut = " cut " in " " + dev.mcuctl("fault").replace(",", " ") + " "
        dev.mcuctl("fault", "none")
        restart = self.ok_and_restart()
        dev.mcuctl("memory", "erase")
        second = self.result() if self.update() else "no start"
        compare = dev.mcuctl("memory", "compare", str(self.path))
        self.ok_and_restart()
        return first if cut else first + " (line never cut)", restart, second, compare

    def close(self):
        self.dev.discard()


def short(text):
    if text == DONE:
        return "success"
    m = re.search(r"\((time-out|error) (-?\d+)\)", text)
    return f"{m.group(1)} {m.group(2)}" if m else (text.split("\n")[0] or "no result")


def main():
    session = Session()
    rows = []
    try:
        for name, kind, nth in POINTS:
            first, restart, second, compare = session.run(kind, nth)
            row = (name, short(first), "yes" if restart else "NO", short(second), compare)
            rows.append(row)
            print(" | ".join(row), flush=True)
    finally:
        session.close()
    print()
    header = ("line cut after", "dialog", "restart after OK", "new update", "memory compare")
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    for r in [header] + rows:
        print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)))
    return 0 if all(r[3] == "success" and r[4] == "ok" for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
