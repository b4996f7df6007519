#!/usr/bin/env python3
"""Benchmark (not a test): the service's reading of firmware files against
`objcopy -I ihex -O binary` on the same files, both as processes, for files with 1 KiB to 4 MiB
of data and the full image of the program memory. Prints per size the median wall time and the
peak resident memory of each, and the time ratio (the median of each round's ratio) against the
goal (at most 1.5 x objcopy's time).

    tests/bench/hex_read_bench.py [RUNS] [--reader PATH] [--against PATH] [--sizes K,K,...]
        (after tools/build.sh; RUNS: rounds per size, default 30, five times as many for files
        under 1 MiB of data; --reader: the reader command to time, default the build's;
        --against: a second build of it, e.g. an older one, timed in the same rounds, so that
        before and after see the same machine; --sizes: KiB of data per file)

The service's reader runs as build/native/tests/bench/hex_read, a small native command that
reads the file as the service does and writes the bytes as a binary image, as objcopy does;
the outputs are compared with the data the file was made from once before timing. Files with
more data than the program memory holds are read to their end and refused (exit 1): what counts
for them is the time and memory of the reading. The files are made by srec_cat (extended linear
address records), never by the project's own writer.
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
SIZES_KIB = (1, 16, 256, 1024, 2048, 4096)
GOAL = 1.5


def run(command):
    """Wall seconds of one run of the command, its exit code, and its peak resident kilobytes
    from a second run under /usr/bin/time (a child's own peak: the figure the kernel gives a
    forked Python child includes the interpreter's pages)."""
    start = time.perf_counter()
    process = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    timed = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True)
    return elapsed, process.returncode, int(timed.stderr.strip().splitlines()[-1])


def make_hex(directory, name, size, seed):
    """A random image of that size (every fourth byte 0, as in the device's program memory) as
    Intel HEX with linear address records (srec_cat)."""
    data = bytearray(random.Random(seed).randbytes(size))
    data[3::4] = bytes(len(data[3::4]))
    data = bytes(data)
    binary = directory / f"{name}.bin"
    binary.write_bytes(data)
    hexfile = directory / f"{name}.hex"
    subprocess.run(["srec_cat", str(binary), "-binary", "-o", str(hexfile), "-intel"],
                   check=True)
    binary.unlink()
    return data, hexfile


def size_name(size):
    if size % (1 << 20) == 0:
        return f"{size >> 20} MiB"
    if size % 1024 == 0:
        return f"{size >> 10} KiB"
    return f"{size} B"


def main():
    parser = argparse.ArgumentParser(description="The service's HEX reading against objcopy.")
    parser.add_argument("runs", nargs="?", type=int, default=30)
    parser.add_argument("--reader", type=pathlib.Path, default=HEX_READ)
    parser.add_argument("--against", type=pathlib.Path)
    parser.add_argument("--sizes", help="KiB of data per file, comma-separated")
    args = parser.parse_args()
    readers = [("reader", args.reader)] + ([("against", args.against)] if args.against else [])
    for _, path in readers:
        if not path.exists():
            sys.exit(f"{path} is missing: run tools/build.sh first")
    kib = [int(k) for k in args.sizes.split(",")] if args.sizes else list(SIZES_KIB)
    sizes = sorted(set([k << 10 for k in kib] + [IMAGE_SIZE]))

    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        files = []
        for n, size in enumerate(sizes):
            data, hexfile = make_hex(tmp, f"data{size}", size, n + 1)
            objcopy_out = tmp / "objcopy.bin"
            commands = {"objcopy": ["objcopy", "-I", "ihex", "-O", "binary", str(hexfile),
                                    str(objcopy_out)]}
            for label, path in readers:
                commands[label] = [str(path), str(hexfile), str(tmp / f"{label}.bin")]
            # Once, to check the outputs: every reader gives the image within the program
            # memory and refuses a file beyond it.
            _, code, _ = run(commands["objcopy"])
            if code != 0 or objcopy_out.read_bytes() != data:
                sys.exit(f"objcopy did not read back the {size_name(size)} image")
            for label, _ in readers:
                _, code, _ = run(commands[label])
                expected = 0 if size <= IMAGE_SIZE else 1
                if code != expected or (
                        code == 0 and (tmp / f"{label}.bin").read_bytes() != data):
                    sys.exit(f"{label} did not read the {size_name(size)} image as objcopy "
                             f"does (exit {code})")
            files.append((size, hexfile.stat().st_size, commands))
        print(f"outputs identical to the images for every size; {args.runs} rounds a size "
              f"(x 5 under 1 MiB), each command once a round")

        labels = ["objcopy"] + [label for label, _ in readers]
        head = f"{'data':>9}{'HEX bytes':>11}{'objcopy ms':>12}{'KiB':>7}"
        for label in labels[1:]:
            head += f"{label + ' ms':>12}{'KiB':>7}{'ratio':>7}"
        print(head)
        worst = {label: 0.0 for label in labels[1:]}
        for size, hex_bytes, commands in files:
            samples = {label: [] for label in labels}
            # Interleaved, so that every command sees the same machine; the small files, whose
            # time is mostly the process start, get more rounds, as a burst of other work on
            # the machine weighs more in a few milliseconds.
            for _ in range(args.runs if size >= 1 << 20 else 5 * args.runs):
                for label in labels:
                    samples[label].append(run(commands[label]))
            median = {label: statistics.median(s[0] for s in samples[label]) for label in labels}
            peak = {label: max(s[2] for s in samples[label]) for label in labels}
            line = (f"{size_name(size):>9}{hex_bytes:11d}{median['objcopy'] * 1e3:12.2f}"
                    f"{peak['objcopy']:7d}")
            for label in labels[1:]:
                # The median of each round's ratio: a round's commands ran within milliseconds.
                ratio = statistics.median(
                    ours[0] / theirs[0]
                    for ours, theirs in zip(samples[label], samples["objcopy"]))
                worst[label] = max(worst[label], ratio)
                line += f"{median[label] * 1e3:12.2f}{peak[label]:7d}{ratio:7.2f}"
            print(line)
        for label in labels[1:]:
            print(f"{label}: highest time ratio {worst[label]:.2f} x (goal <= {GOAL} x at every "
                  f"size): {'met' if worst[label] <= GOAL else 'NOT met'}")


if __name__ == "__main__":
    main()
