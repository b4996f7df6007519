#!/usr/bin/env python3
"""The service's memory under byte streams that never make a frame: a campaign, not a test.

Each stream is 1 MiB that the simulator writes onto the line: bytes without a preamble (a line
stuck on 0x41, on 0x00, and random bytes without 0x55), and a preamble followed by random bytes
without an end byte. Before and after each stream the resident memory of the service's Wine
process is read (VmRSS in /proc/PID/status, and VmHWM, the most it ever held); after the
stream a key press must still reach the AAC application, which shows that the service read
the whole stream and goes on working.

    tests/campaigns/flood.py                  (after tools/build.sh)
    tests/campaigns/flood.py --mib 6          (6 MiB each)

Prints one line per stream and a table; exit code 1 if memory grew by more than a quarter of
the stream, or the service stopped answering.
"""

import argparse
import os
import pathlib
import random
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "integration"))

import device  # noqa: E402
import control_socket  # noqa: E402  tools/, on the path that device.py sets

device.ROOTS = device.REPO / "build" / "campaign"

CHUNK = 16 * 1024  # bytes per simulator command


def stream(kind, size, rnd):
    if kind == "0x41, no preamble":
        return b"\x41" * size
    if kind == "0x00, no preamble":
        return b"\x00" * size
    if kind == "random, no preamble":
        return bytes(b for b in rnd.randbytes(size + size // 200 + 16) if b != 0x55)[:size]
    body = bytes(b for b in rnd.randbytes(size + size // 100 + 16) if b not in (0x04, 0x55))
    return b"\x55\x55" + body[:size - 2]


def service_pid(root):
    """The Wine process that runs vorlin2tool.exe in this device's prefix (its first argument
    is the program's device path)."""
    prefix = f"WINEPREFIX={root}.wine".encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            argv0 = pathlib.Path(f"/proc/{entry}/cmdline").read_bytes().split(b"\0")[0]
            environ = pathlib.Path(f"/proc/{entry}/environ").read_bytes()
        except OSError:
            continue
        if argv0.lower().endswith(b"\\vorlin2tool.exe") and prefix in environ.split(b"\0"):
            return int(entry)
    raise SystemExit("campaign: no service process found")


def memory_kib(pid, field="VmRSS"):
    """VmRSS (resident now) or VmHWM (the most it was ever resident) of the process."""
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    return 0


def command(sock_path, line):
    return control_socket.exchange(sock_path, [line], 120)[0].strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--mib", type=int, default=1, help="size of each stream in MiB")
    args = parser.parse_args()
    size = args.mib * 1024 * 1024

    dev = device.Device("flood")
    rows = []
    try:
        dev.mcu()
        dev.start("lumeno")
        dev.sd("window", "Lumeno 4 Class", "--wait", "30")
        dev.start_service()
        if dev.mcuctl("wait", "rx", "GetSerial", "20000") != "ok":
            raise SystemExit("campaign: the service did not start its link")
        time.sleep(2)
        pid = service_pid(dev.root)
        sock_path = str(dev.root / "Sim" / "mcu.sock")
        rnd = random.Random(1)
        record = lambda: dev.read("\\Sim\\lumeno.txt").decode("latin-1")
        for kind in ("0x41, no preamble", "0x00, no preamble", "random, no preamble",
                     "preamble, no end byte"):
            before = memory_kib(pid)
            data = stream(kind, size, rnd)
            start = time.time()
            for i in range(0, len(data), CHUNK):
                reply = command(sock_path, "raw " + data[i:i + CHUNK].hex())
                if reply != "ok":
                    raise SystemExit(f"campaign: raw: {reply}")
            # A key after the stream: the AAC application gets it once the service has read
            # everything before it.
            keys = record().count("WM_SERIAL_BYTE 68 ")
            dev.mcuctl("press", "sw1")
            answered = True
            try:
                dev.wait_for(lambda: record().count("WM_SERIAL_BYTE 68 ") > keys, 120, "the key")
            except AssertionError:
                answered = False
            seconds = time.time() - start
            time.sleep(1)
            after = memory_kib(pid)
            peak = memory_kib(pid, "VmHWM")
            row = (kind, f"{len(data)}", f"{before}", f"{after}", f"{after - before:+d}", f"{peak}",
                   "yes" if answered else "NO", f"{seconds:.0f}")
            rows.append(row)
            print(" | ".join(row), flush=True)
    finally:
        dev.discard()
    print()
    header = ("stream", "bytes", "VmRSS before KiB", "VmRSS after KiB", "growth KiB",
              "VmHWM KiB", "key answered", "seconds")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    for r in [header] + rows:
        print("  ".join(c.ljust(w) for c, w in zip(r, widths)))
    sound = all(int(r[4]) * 1024 < size // 4 and r[6] == "yes" for r in rows)
    return 0 if sound else 1


if __name__ == "__main__":
    sys.exit(main())
