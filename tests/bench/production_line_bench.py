#!/usr/bin/env python3
"""Benchmark (not a test): a production line of N simulated devices side by side, every process
of every device (display, Wine server, programs, simulators) pinned to the given cores, each
running a full paced firmware update at the same time; one line for each set of cores given,
one after the other.

Each update is observed natively, in its simulator's frame log (read as it grows), and timed on
the line side against the line's limit for its own frames (as tests/bench/firmware_update_bench.py
does for one device). The CPU seconds an update costs are the user and system time that the
processes of its device spent during the update. The benchmark's own Python runs on the cores it
may use that are not the devices' (there must be one). The figure: the fewest cores, of the sets
measured, at which every device's update stays within 1.05 of its line limit.

    tests/bench/production_line_bench.py N CORES [CORES ...]
        e.g. 16 0-1 0-3 0-6      (after tools/build.sh; under taskset -c 0-11, say)
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import threading

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "integration"))
sys.path.insert(0, str(HERE))

import device  # noqa: E402
from firmware_update_bench import (finish, firmware_image, hex_text,  # noqa: E402
                                   line_figures, run_update, start_service)

GOAL = 1.05
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


class PinnedDevice(device.Device):
    """A device whose every process runs on the given cores."""

    def __init__(self, name, cores):
        self.cores = cores
        super().__init__(name)

    def sd(self, *args, check=True, timeout=300):
        proc = subprocess.run(["taskset", "-c", self.cores, str(device.SIMDEVICE), *args],
                              env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=timeout)
        if check and proc.returncode != 0:
            raise AssertionError(f"simdevice {' '.join(args)} -> {proc.returncode}\n"
                                 f"{proc.stdout}{proc.stderr}")
        return proc


def cpu_seconds(root):
    """User and system seconds of every live process of the device."""
    needle = f"VORLIN2_DEVICE={root}\0".encode()
    total = 0
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if needle not in f.read() + b"\0":
                    continue
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        total += int(fields[11]) + int(fields[12])  # utime, stime
    return total / CLOCK_TICKS


def side_by_side(work, count):
    """work(0) to work(count - 1), each in a thread of its own, all at once."""
    threads = [threading.Thread(target=work, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def core_set(text):
    """The cores of a taskset list ("0-3", "0,2,5-6")."""
    cores = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cores.update(range(int(first), int(last or first) + 1))
    return cores


def run_line(count, cores, image):
    """count devices on cores, each a full paced update at the same time: (span, limit, CPU
    seconds) of each update."""
    devices, errors = [None] * count, []

    def bring_up(i):
        try:
            dev = PinnedDevice(f"bench_line_{i:02d}", cores)
            path = dev.file("\\FlashDisk\\bench_full.vr2")
            path.write_text(hex_text(image), newline="")
            dev.mcu("--pace")
            start_service(dev)
            devices[i] = dev
        except BaseException as error:  # reported below, with the device's number
            errors.append(f"device {i}: {error}")

    side_by_side(bring_up, count)
    if errors:
        raise SystemExit("bench: " + "\n".join(errors))

    results = [None] * count

    def update(i):
        dev = devices[i]
        try:
            before = cpu_seconds(dev.root)
            frames = run_update(dev, "\\FlashDisk\\bench_full.vr2", dev.file("\\Sim\\mcu.log"))
            used = cpu_seconds(dev.root) - before
            span, limit, _ = line_figures(frames)
            finish(dev, dev.file("\\FlashDisk\\bench_full.vr2"))
            results[i] = (span, limit, used)
        except BaseException as error:
            errors.append(f"device {i}: {error}")

    side_by_side(update, count)
    for dev in devices:
        dev.discard()
    if errors:
        raise SystemExit("bench: " + "\n".join(errors))
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("devices", type=int, help="devices side by side")
    parser.add_argument("cores", nargs="+",
                        help="the cores every process of a line is pinned to, e.g. 0-1; one "
                             "line for each")
    args = parser.parse_args()

    image = firmware_image(11, "V9.99")
    allowed = os.sched_getaffinity(0)
    summary = []
    for cores in args.cores:
        used = core_set(cores)
        if not used <= allowed:
            raise SystemExit(f"bench: cores {cores} are not all among those this process may use "
                             f"({sorted(allowed)})")
        own = allowed - used
        if not own:
            raise SystemExit(f"bench: no core left for the benchmark itself beside {cores}")
        # The benchmark's polling and bookkeeping stay off the devices' cores.
        os.sched_setaffinity(0, own)
        results = run_line(args.devices, cores, image)
        os.sched_setaffinity(0, allowed)

        print(f"{args.devices} devices on cores {cores} ({len(used)} cores), each a full paced "
              f"update; the benchmark on cores {sorted(own)}")
        print(f"{'device':>6} {'limit s':>9} {'line s':>9} {'ratio':>7} {'CPU s':>7}")
        for i, (span, limit, cpu) in enumerate(results):
            print(f"{i:>6} {limit:>9.3f} {span:>9.3f} {span / limit:>7.3f} {cpu:>7.2f}")
        ratios = [s / lim for s, lim, _ in results]
        cpu = statistics.median(u for _, _, u in results)
        print(f"ratio min {min(ratios):.3f}  median {statistics.median(ratios):.3f}  "
              f"max {max(ratios):.3f}  (goal: every one <= {GOAL})")
        print(f"CPU seconds per update: median {cpu:.2f}", flush=True)
        summary.append((len(used), cores, ratios, cpu))

    print(f"\n{args.devices} devices side by side:")
    print(f"{'cores':>5} {'set':>8} {'min':>7} {'median':>7} {'max':>7} {'CPU s':>7}")
    for n, cores, ratios, cpu in summary:
        print(f"{n:>5} {cores:>8} {min(ratios):>7.3f} {statistics.median(ratios):>7.3f} "
              f"{max(ratios):>7.3f} {cpu:>7.2f}")
    within = [n for n, _, ratios, _ in summary if max(ratios) <= GOAL]
    if within:
        print(f"fewest cores measured at which every update stays within {GOAL} of its line "
              f"limit: {min(within)}")
    else:
        print(f"at none of the core counts measured does every update stay within {GOAL}")


if __name__ == "__main__":
    main()
