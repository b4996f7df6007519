#!/usr/bin/env python3
"""Benchmark (not a test): what the device's sandbox costs a verb.

Each verb that runs a program in the device joins the device's sandbox (nsenter into its
namespaces, setpriv, setsid, env) in front of Wine. Measured in one run, on one device, run first
in its sandbox and then without it (--no-sandbox), with the AAC application stand-in up:
- the way in alone: `true` started where the device's programs run, inside and outside;
- a window verb (`simdevice window`, one run of the window driver under Wine), inside and outside;
- a verb that runs nothing in the device (`simdevice trace`), for the Python start of simdevice.

    /usr/bin/python3 tests/bench/sandbox_bench.py [--runs N]      (after tools/build.sh)
"""

import argparse
import pathlib
import statistics
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "integration"))

from device import REPO, Device  # noqa: E402

sys.path.insert(0, str(REPO / "tools"))
from simdev.core import Device as SimDevice  # noqa: E402

AAC = "Lumeno 4 Class"


def median_ms(action, runs):
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        action()
        times.append((time.perf_counter() - t0) * 1000)
    return statistics.median(times)


def way_in(root, runs):
    """Milliseconds to start and end `true` where the device's programs run."""
    dev = SimDevice(str(root))
    dev.record = dev.running_record()

    def once():
        dev.run(["true"], stdin=subprocess.DEVNULL)
    return median_ms(once, runs)


def figures(dev, runs, options):
    dev.sd(*options, "start", "lumeno")
    dev.sd("window", AAC, "--wait", "30")
    return {
        "the way in (true)": way_in(dev.root, runs),
        "window verb": median_ms(lambda: dev.sd("window", AAC), runs),
        "trace verb": median_ms(lambda: dev.sd("trace"), runs),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=20)
    runs = parser.parse_args().runs
    dev = Device("bench-sandbox")
    try:
        inside = figures(dev, runs, [])
        dev.down()
        outside = figures(dev, runs, ["--no-sandbox"])
    finally:
        dev.discard()
    print(f"median of {runs} runs, milliseconds: in the sandbox, without it, difference")
    for name in inside:
        print(f"{name:20} {inside[name]:8.1f} {outside[name]:8.1f} "
              f"{inside[name] - outside[name]:+8.1f}")


if __name__ == "__main__":
    main()
