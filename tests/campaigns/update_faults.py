#!/usr/bin/env python3
"""A lost reply and a damaged end byte at every request kind of the firmware update: a campaign,
not a test.

For each request kind of the update ("GotoBootloader", erase, write, read, finish) the
simulator's reply to its first request of that kind is lost (`fault goto-noack`, `fault noreply
KIND`), or goes out with its end byte damaged (`fault badend KIND`: 0x04 arrives as 0x14, so the
service never sees the frame end; a resend request gets the reply whole). The update dialog's result is noted, then OK is pressed as the user would, and the
restart request (a read of no words) must go out on the line. Then, on a sound line and without
restarting anything, a new update of the same file must succeed and the simulator's memory must
hold the file.

    tests/campaigns/update_faults.py            (after tools/build.sh)

Prints one line per case and a table; exit code 1 if any new update did not succeed.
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

KINDS = ["goto", "erase", "write", "read", "finish"]
FILE = "\\FlashDisk\\faults.vr2"


class Session:
    def __init__(self):
        self.dev = device.Device("update-faults")
        image = firmware_image(5, "V5.05", rows=range(0x1800, 0x2100, 0x100))  # pages 3 and 4
        self.path = self.dev.file(FILE)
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
        out = self.dev.sd("copydata", SERVICE, "2", FILE, "--wait", "0").stdout
        return "result" in out

    def result(self, timeout=60):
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
            lines = self.log()
            for line in lines[since:]:
                if predicate(line):
                    return line
            time.sleep(0.05)
        return None

    def run(self, fault, kind):
        dev = self.dev
        dev.mcuctl("fault", "none")
        dev.mcuctl("ack", "on")
        dev.mcuctl("memory", "erase")
        if fault == "lost reply":
            dev.mcuctl("fault", *(["goto-noack"] if kind == "goto" else ["noreply", kind]))
        else:
            dev.mcuctl("fault", "badend", kind)
        first = self.result(90) if self.start_update() else "no start"
        # OK, as the user presses it; then the restart request must reach the line.
        ok_at = len(self.log())
        dev.sd("ctl", UPDATE, "1", "click", check=False)
        dev.sd("window", UPDATE, "--gone", "--wait", "10", check=False)
        restart = self.wait_log(lambda l: re.match(r"^\S+ rx 1 00$", l) is not None, ok_at, 10)
        dev.mcuctl("fault", "none")
        # A new update on the sound line.
        dev.mcuctl("memory", "erase")
        second = self.result(90) if self.start_update() else "no start"
        compare = dev.mcuctl("memory", "compare", str(self.path))
        dev.sd("ctl", UPDATE, "1", "click", check=False)
        dev.sd("window", UPDATE, "--gone", "--wait", "10", check=False)
        return first, restart is not None, second, compare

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
        for fault in ("lost reply", "damaged end byte"):
            for kind in KINDS:
                first, restart, second, compare = session.run(fault, kind)
                row = (fault, kind, short(first), "yes" if restart else "NO", short(second),
                       compare)
                rows.append(row)
                print(" | ".join(row), flush=True)
    finally:
        session.close()
    print()
    header = ("fault", "request", "dialog", "restart after OK", "new update", "memory compare")
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    for r in [header] + rows:
        print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)))
    return 0 if all(r[4] == "success" and r[5] == "ok" for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
