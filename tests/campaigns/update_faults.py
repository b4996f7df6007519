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

import sys

from update_session import UpdateSession, print_table, short  # first: it makes the integration helpers importable
from test_firmware import UPDATE, firmware_image  # noqa: E402

KINDS = ["goto", "erase", "write", "read", "finish"]
FILE = "\\FlashDisk\\faults.vr2"


class Session(UpdateSession):
    def __init__(self):
        image = firmware_image(5, "V5.05", rows=range(0x1800, 0x2100, 0x100))  # pages 3 and 4
        super().__init__("update-faults", FILE, image)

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
        restart = self.ok_and_restart()
        dev.mcuctl("fault", "none")
        # A new update on the sound line.
        dev.mcuctl("memory", "erase")
        second = self.result(90) if self.start_update() else "no start"
        compare = dev.mcuctl("memory", "compare", str(self.path))
        dev.sd("ctl", UPDATE, "1", "click", check=False)
        dev.sd("window", UPDATE, "--gone", "--wait", "10", check=False)
        return first, restart, second, compare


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
    print_table(header, rows)
    return 0 if all(r[4] == "success" and r[5] == "ok" for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
