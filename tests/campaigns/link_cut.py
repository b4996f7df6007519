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

import sys

from update_session import UpdateSession, print_table, short  # first: it makes the integration helpers importable
from test_firmware import firmware_image  # noqa: E402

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


class Session(UpdateSession):
    def __init__(self):
        super().__init__("link-cut", FILE, firmware_image(8, "V8.08", rows=ROWS))

    def run(self, kind, nth):
        dev = self.dev
        dev.mcuctl("fault", "none")
        dev.mcuctl("memory", "erase")
        dev.mcuctl("fault", "cutat", kind, str(nth), "60000")
        if not self.start_update():
            return "no start", False, "", ""
        first = self.result(180)
        cut = " cut " in " " + dev.mcuctl("fault").replace(",", " ") + " "
        dev.mcuctl("fault", "none")
        restart = self.ok_and_restart()
        dev.mcuctl("memory", "erase")
        second = self.result(180) if self.start_update() else "no start"
        compare = dev.mcuctl("memory", "compare", str(self.path))
        self.ok_and_restart()
        return first if cut else first + " (line never cut)", restart, second, compare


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
    print_table(header, rows)
    return 0 if all(r[3] == "success" and r[4] == "ok" for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
