#!/usr/bin/env python3
"""Benchmark (not a test): the service's reading of a firmware file against
`objcopy -I ihex -O binary` on the same file, both as processes. Prints the median wall time
and the peak resident memory of each over several runs, their ratios against the goal (at most
2 x objcopy in both), and the peak memory of the service's reader for a file with 4 MiB of
data (the reader's memory is bounded by the program memory, whatever the file holds).

    tests/bench/hex_read_bench.py [RUNS] [--reader PATH]
                                  (after tools/build.sh; RUNS default 30; --reader: another
                                  build of the reader command, e.g. an older one to compare)

The service's reader runs as build/native/tests/bench/hex_read, a small native command that
reads the file as the service does and writes the bytes as a binary image, as objcopy does;
both outputs are compared once before timing.
"""

import argparse
import pathlib
import random
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parent.parent
HEX_READ = REPO / "build" / "native" / "tests" / "bench" / "hex_read"
IMAGE_SIZE = 0x15800
GOAL = 2.0


def run(command, allowed=(0,)):
    """Wall seconds of one run of the command, and its peak resident kilobytes from a second
    run under /usr/bin/time (a child's own peak: the figure the kernel gives a forked Python
    child includes the interpreter's pages)."""
    start = time.perf_counter()
    process = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if process.returncode not in allowed:
        sys.exit(f"{command[0]} failed ({process.returncode}): {process.stderr.decode()}")
    timed = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True)
    return elapsed, int(timed.stderr.strip().splitlines()[-1])


def make_hex(directory, name, size, seed):
    """A random image of that size as Intel HEX with linear address records (srec_cat)."""
    rnd = random.Random(seed)
    data = bytes(0 if a % 4 == 3 else rnd.randrange(256) for a in range(size))
    binary = directory / f"{name}.bin"
    binary.write_bytes(data)
    hexfile = directory / f"{name}.hex"
    subprocess.run(["srec_cat", str(binary), "-binary", "-o", str(hexfile), "-intel"],
                   check=True)
    return data, hexfile


def main():
    parser = argparse.ArgumentParser(description="The service's HEX reading against objcopy.")
    parser.add_argument("runs", nargs="?", type=int, default=30)
    parser.add_argument("--reader", type=pathlib.Path, default=HEX_READ)
    args = parser.parse_args()
    runs, reader = args.runs, args.reader
    if not reader.exists():
        sys.exit(f"{reader} is missing: run tools/build.sh first")
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        data, full = make_hex(tmp, "full", IMAGE_SIZE, 1)
        ours_out, objcopy_out = tmp / "ours.bin", tmp / "objcopy.bin"
        ours = [str(reader), str(full), str(ours_out)]
        objcopy = ["objcopy", "-I", "ihex", "-O", "binary", str(full), str(objcopy_out)]
        run(ours)
        run(objcopy)
        same = ours_out.read_bytes() == objcopy_out.read_bytes() == data
        print(f"full image file: {full.stat().st_size} bytes of HEX, {IMAGE_SIZE} bytes of data; "
              f"outputs identical: {'yes' if same else 'NO'}")

        # Interleaved, so that both see the same machine.
        ours_samples, objcopy_samples = [], []
        for _ in range(runs):
            ours_samples.append(run(ours))
            objcopy_samples.append(run(objcopy))

        def summary(samples):
            times = [s[0] for s in samples]
            return statistics.median(times), min(times), max(s[1] for s in samples)

        o_med, o_min, o_rss = summary(ours_samples)
        c_med, c_min, c_rss = summary(objcopy_samples)
        print(f"{'':22}{'median ms':>10}{'min ms':>9}{'peak KiB':>10}")
        print(f"{'service reader':22}{o_med * 1e3:10.2f}{o_min * 1e3:9.2f}{o_rss:10d}")
        print(f"{'objcopy':22}{c_med * 1e3:10.2f}{c_min * 1e3:9.2f}{c_rss:10d}")
        time_ratio, rss_ratio = o_med / c_med, o_rss / c_rss
        print(f"time ratio   {time_ratio:.2f} x (goal <= {GOAL} x): "
              f"{'met' if time_ratio <= GOAL else 'NOT met'}")
        print(f"memory ratio {rss_ratio:.2f} x (goal <= {GOAL} x): "
              f"{'met' if rss_ratio <= GOAL else 'NOT met'}")

        # With 4 MiB of data most bytes lie beyond the program memory and the service refuses
        # the file (exit 1); what counts here is the memory the reading took.
        _, big = make_hex(tmp, "big", 4 << 20, 2)
        big_samples = [run([str(reader), str(big), str(tmp / "big.bin")], allowed=(0, 1))
                       for _ in range(3)]
        b_med = statistics.median(s[0] for s in big_samples)
        b_rss = max(s[1] for s in big_samples)
        print(f"file with 4 MiB of data ({big.stat().st_size} bytes of HEX): "
              f"{b_med * 1e3:.1f} ms, peak {b_rss} KiB ({b_rss / o_rss:.2f} x the full image's)")


if __name__ == "__main__":
    main()
