#!/usr/bin/env python3
"""Fault campaign (a script, not a test): the microcontroller loses power at bootloader request k
of a firmware update (`fault powercut any k` in the simulator: the request in flight half done,
as flash is after a cut, a page partly erased or a row partly written; no reply; the firmware
starts again). The service's update then times out; OK in the update dialog, and a new update
of the same file must verify, with the simulator's own check of its memory against the file.

Every k of a small update (9 rows in 2 pages: 21 requests) and sampled k of a full one
(38 pages, 303 rows: 645 requests). Prints one line per cut and a summary.

    tests/campaigns/powercut.py [--full-samples N] [--seed S]     (after tools/build.sh)
"""

import argparse
import pathlib
import random
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "integration"))

from device import Device  # noqa: E402
from test_firmware import (DONE, FAILED, SERVICE, STARTING, UPDATE,  # noqa: E402
                           firmware_image, hex_text)


def request_kind(k, pages, rows):
    """The kind of the kth bootloader request of an update with that many pages and rows."""
    if k <= pages:
        return f"erase {k}"
    if k <= pages + rows:
        return f"write {k - pages}"
    if k <= pages + 2 * rows:
        return f"read {k - pages - rows}"
    return "finish"


class Campaign:
    def __init__(self):
        self.dev = Device("campaign_powercut")
        self.dev.mcu()
        self.dev.start_service()
        if self.dev.mcuctl("wait", "rx", "GetSerial", "20000") != "ok":
            sys.exit("the service did not start its link")

    def ctl(self, control, *op):
        return self.dev.sd("ctl", UPDATE, str(control), *op, check=False).stdout.rstrip("\n")

    def result(self, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            text = self.ctl(1190, "get")
            if text not in ("", STARTING):
                return text
            time.sleep(0.2)
        return "(no result)"

    def update(self, device_path, timeout=300):
        self.dev.sd("copydata", SERVICE, "2", device_path, "--wait", "0")
        return self.result(timeout)

    def ok(self):
        self.ctl(1, "click")
        self.dev.sd("window", UPDATE, "--gone", "--wait", "10", check=False)

    def put(self, device_path, text):
        path = self.dev.file(device_path)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, newline="")
        return path

    def cut(self, k, device_path, host_path):
        """One cut at request k, then a new update. Returns the row of the table."""
        dev = self.dev
        assert dev.mcuctl("fault", "none") == "ok"
        assert dev.mcuctl("fault", "powercut", "any", str(k)) == "ok"
        start = time.time()
        cuts_before = self.cuts()
        first = self.update(device_path)
        cut_seen = self.cuts() == cuts_before + 1
        mode = dev.mcuctl("mode")
        self.ok()
        second = self.update(device_path)
        compare = dev.mcuctl("memory", "compare", str(host_path))
        self.ok()
        return {
            "k": k,
            "first": first,
            "cut": cut_seen,
            "mode": mode,
            "second": second,
            "compare": compare,
            "seconds": time.time() - start,
        }

    def cuts(self):
        return self.dev.read("\\Sim\\mcu.log").decode("latin-1").count("note power cut")

    def down(self):
        self.dev.discard()


def word(text):
    if text == DONE:
        return "success"
    for kind in ("time-out", "error"):
        for n in list(range(1, 6)) + [-101, -102, -103, -104]:
            if text == FAILED.format(kind, n):
                return f"{kind} {n}"
    return repr(text[:40])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--full-samples", type=int, default=10)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    small_rows = range(0x1800, 0x2100, 0x100)
    updates = [
        ("small", firmware_image(3, rows=small_rows), 2, 9, None),
        ("full", firmware_image(4, "V5.02"), 38, 303, args.full_samples),
    ]
    campaign = Campaign()
    rows = []
    try:
        for name, image, pages, count, samples in updates:
            total = pages + 2 * count + 1
            device_path = f"\\FlashDisk\\{name}.vr2"
            host_path = campaign.put(device_path, hex_text(image))
            if samples is None:
                ks = list(range(1, total + 1))
            else:
                rnd = random.Random(args.seed)
                edges = {1, pages, pages + 1, pages + count, pages + count + 1, total - 1, total}
                ks = sorted(edges | set(rnd.sample(range(1, total + 1),
                                                   max(0, samples - len(edges)))))
            print(f"{name} update: {pages} pages, {count} rows, {total} requests; "
                  f"cuts at {len(ks)} of them", flush=True)
            print(f"{'k':>5} {'request':<11} {'cut update':<12} {'mcu':<10} "
                  f"{'new update':<12} {'memory':<8} {'s':>6}", flush=True)
            for k in ks:
                row = campaign.cut(k, device_path, host_path)
                row["update"] = name
                rows.append(row)
                print(f"{k:>5} {request_kind(k, pages, count):<11} "
                      f"{word(row['first']) + ('' if row['cut'] else ' (no cut)'):<12} "
                      f"{row['mode'].removeprefix('ok '):<10} {word(row['second']):<12} "
                      f"{'equal' if row['compare'] == 'ok' else row['compare']:<8} "
                      f"{row['seconds']:6.1f}", flush=True)
    finally:
        campaign.down()

    false_success = sum(r["first"] == DONE for r in rows)
    recovered = sum(r["cut"] and r["second"] == DONE and r["compare"] == "ok" for r in rows)
    print(f"\n{len(rows)} cuts: {false_success} cut updates reported success, "
          f"{recovered} new updates verified with memory equal to the file, "
          f"{len(rows) - recovered} did not")
    return 0 if false_success == 0 and recovered == len(rows) else 1


if __name__ == "__main__":
    sys.exit(main())
