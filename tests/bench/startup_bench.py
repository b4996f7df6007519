#!/usr/bin/env python3
"""Benchmark (not a test): the service's start-up, from the start of its process to its "Ready"
on the microcontroller line, against the waits the start-up sequence itself makes.

The cold-start hardware initialisation waits 685 ms in all (backlight pin 120 ms, audio power
250 ms, the amplifier's start 250 ms, and the short settling waits of the audio chain); what Wine
needs to start any process is measured beside it, by the same path, with a program that does
nothing (`killlu4` with no AAC application running). The goal: start-up within the mandated waits
plus Wine's own process start plus 100 ms.

    tests/bench/startup_bench.py [--runs N]      (after tools/build.sh)
"""

import argparse
import datetime
import pathlib
import re
import statistics
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "integration"))

from device import Device  # noqa: E402

SERVICE = "PlimsoInternal"
MANDATED = 0.685
ALLOWANCE = 0.100
READY = re.compile(r'^(\d\d):(\d\d):(\d\d\.\d{3}) rx 10 "Ready"$', re.M)


def log_seconds(m, day_start):
    return day_start + int(m.group(1)) * 3600 + int(m.group(2)) * 60 + float(m.group(3))


def day_start():
    now = datetime.datetime.now()
    return now.replace(hour=0, minute=0, second=0, microsecond=0).timestamp()


def one_start(dev, log_path):
    """Seconds from the start request to "Ready" on the line."""
    before = log_path.stat().st_size
    t0 = time.time()
    dev.start("vorlin2tool")
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        m = READY.search(log_path.read_bytes()[before:].decode("latin-1"))
        if m:
            elapsed = log_seconds(m, day_start()) - t0
            break
        time.sleep(0.01)
    else:
        raise SystemExit("bench: no Ready within 60 s")
    dev.wait_for(lambda: dev.window_exists(SERVICE), 30, "the service window")
    dev.msg(SERVICE, "WM_QUIT_SERVICE", check=False)
    dev.wait("vorlin2tool", 30)
    return elapsed


def one_empty_process(dev):
    t0 = time.time()
    subprocess.run([str(dev_tool()), "run", "killlu4"], env=dev.env, check=False,
                   stdin=subprocess.DEVNULL, capture_output=True)
    return time.time() - t0


def dev_tool():
    return HERE.parents[1] / "tools" / "simdevice"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=5, help="starts of each kind (default 5)")
    args = parser.parse_args()
    dev = Device("bench_startup")
    dev.mcu()
    log_path = dev.file("\\Sim\\mcu.log")
    one_start(dev, log_path)  # the first start also brings up the display and the Wine server
    starts, empties = [], []
    for _ in range(args.runs):
        starts.append(one_start(dev, log_path))
        empties.append(one_empty_process(dev))
    start, empty = statistics.median(starts), statistics.median(empties)
    goal = MANDATED + empty + ALLOWANCE
    print(f"start to Ready      min {min(starts) * 1000:7.0f} ms   median {start * 1000:7.0f} ms")
    print(f"empty process       min {min(empties) * 1000:7.0f} ms   median {empty * 1000:7.0f} ms")
    print(f"mandated waits              {MANDATED * 1000:7.0f} ms")
    print(f"ratio to the waits          {start / MANDATED:7.2f}")
    print(f"goal (waits + process + {ALLOWANCE * 1000:.0f})  {goal * 1000:7.0f} ms   "
          f"{'met' if start <= goal else 'missed'} by {abs(goal - start) * 1000:.0f} ms")
    dev.discard()


if __name__ == "__main__":
    main()
