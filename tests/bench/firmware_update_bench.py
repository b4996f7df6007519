#!/usr/bin/env python3
"""Benchmark (not a test): firmware updates of the microcontroller against the simulator pacing
the line at 57600 baud in both directions, timed on the line side and set against the line's
physical limit for the same frames.

Two updates run in one device: the full image (every programmable row) and a small one (9 rows
in 2 pages). For each the simulator's frame log gives the time from the end of the service's
"GotoBootloader" frame to the start of the bootloader's closing reply; the limit for that span
is the wire time of the frames in between (10 bits a byte at 57600 baud) plus, for each frame the
service sends, its 5 ms pause less the first preamble byte, which is on the wire during the
pause. What is left over, divided by the exchanges, is the service's own time per exchange.

Beside each full update it counts the context switches of the device's Wine processes (the
service, Wine's own processes of the device and its Wine server), voluntary and involuntary, of
every thread from /proc/PID/task/TID/status, from the start request to the closing reply, and
divides them by the bytes the simulator sent the device in that update.

    tests/bench/firmware_update_bench.py [--runs N]      (after tools/build.sh)
"""

import argparse
import datetime
import os
import pathlib
import re
import statistics
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "integration"))

from device import Device  # noqa: E402
from test_firmware import DONE, SERVICE, UPDATE, firmware_image, hex_text  # noqa: E402

BAUD = 57600
BYTE = 10 / BAUD
PAUSE = 0.005
GOAL = 1.05
LINE = re.compile(r'^(\d\d):(\d\d):(\d\d\.\d{3}) (rx|tx) (\d+)(?: (.*))?$')
SMALL_ROWS = range(0x1800, 0x2100, 0x100)  # 9 rows, pages 3 and 4


def payload_of(kind, data):
    """The payload of a frame-log line: type byte, then the data as logged."""
    data = data or ""
    if kind in (10, 12):
        text = data[1:-1]
        raw = re.sub(rb"\\x([0-9A-F]{2})", lambda m: bytes([int(m.group(1), 16)]),
                     text.encode("latin-1"))
        return bytes([kind]) + raw
    return bytes([kind]) + bytes.fromhex(data)


def frame_length(payload):
    """Bytes of the frame on the wire: preamble, escaped payload and checksum, end byte."""
    checksum = -sum(payload) & 0xFF
    escaped = sum(2 if b in (0x04, 0x05, 0x55) else 1 for b in payload + bytes([checksum]))
    return 2 + escaped + 1


def seconds(m):
    return int(m.group(1)) * 3600 + int(m.group(2)) * 60 + float(m.group(3))


def last_update(log):
    """(time, direction, payload) of every frame of the log's last complete update, from the
    service's "GotoBootloader" to the bootloader's closing reply."""
    frames, inside, found = [], False, None
    for line in log.splitlines():
        m = LINE.match(line)
        if not m:
            continue
        direction, kind = m.group(4), int(m.group(5))
        payload = payload_of(kind, m.group(6))
        if direction == "rx" and payload == b"\x0aGotoBootloader":
            frames, inside = [], True
        if inside:
            frames.append((seconds(m), direction, payload))
            if direction == "tx" and kind == 8:
                found, inside = frames, False
    return found


def line_figures(frames):
    """Measured span, its limit and the number of exchanges of one update's frames."""
    # The first frame is logged when its end byte is in, the last when it starts to go out:
    # the span between holds the frames between them and the pauses before the service's.
    inner = frames[1:-1]
    sent = sum(1 for _, d, _ in frames[1:] if d == "rx")
    limit = sum(frame_length(p) for _, _, p in inner) * BYTE + sent * (PAUSE - BYTE)
    span = frames[-1][0] - frames[0][0]
    if span < 0:
        span += 24 * 3600
    return span, limit, sent


def bytes_received(frames):
    """Bytes on the wire of the frames the simulator sent the device."""
    return sum(frame_length(p) for _, d, p in frames if d == "tx")


def wine_threads(root):
    """{(pid, tid): (process name, context switches)} of every thread of the device's Wine
    processes: those whose environment names the device root and whose program is Wine's
    (the loader of the programs and Wine's own processes, and the Wine server)."""
    needle = f"VORLIN2_DEVICE={root}\0".encode()
    threads = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if not os.path.basename(os.readlink(f"/proc/{pid}/exe")).startswith("wine"):
                continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                if needle not in f.read() + b"\0":
                    continue
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
            if name == "vorlin2tool.exe":
                name = "service"
            elif name.startswith("wineserver"):
                name = "server"
            for tid in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{tid}/status") as f:
                    fields = dict(line.split(":", 1) for line in f if ":" in line)
                switches = (int(fields["voluntary_ctxt_switches"])
                            + int(fields["nonvoluntary_ctxt_switches"]))
                # The service's window thread is its first; the serial monitor is among the others.
                part = (" window" if tid == pid else " others") if name == "service" else ""
                threads[(pid, tid)] = (name + part, switches)
        except (OSError, KeyError, ValueError):
            continue  # a process or thread that ended meanwhile
    return threads


def switches_between(before, after):
    """Context switches by process name between two readings of wine_threads; a thread that
    began in between counts from nothing. Threads that ended in between are lost to /proc: their
    number is given, so that a reading missing them is seen."""
    by_name = {}
    for key, (name, count) in after.items():
        by_name[name] = by_name.get(name, 0) + count - before.get(key, (name, 0))[1]
    ended = sum(1 for key in before if key not in after)
    return by_name, ended


class LogTail:
    """The simulator's log from a point on, read as it grows: each poll reads only what was
    added since the last."""

    def __init__(self, path):
        self.path = path
        self.offset = path.stat().st_size if path.exists() else 0
        self.text = ""

    def poll(self):
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            added = f.read()
        self.offset += len(added)
        self.text += added.decode("latin-1")


def run_update(dev, path, log_path, switches=None):
    """Starts the update of the file and waits, natively on the simulator's log, for its
    closing reply; returns the update's frames. With a dict for switches, fills it with the
    context switches of the device's Wine processes from the start request to the reply (by
    process name, and "ended threads")."""
    tail = LogTail(log_path)
    before = wine_threads(dev.root) if switches is not None else None
    dev.sd("copydata", SERVICE, "2", path, "--wait", "0")
    deadline = time.monotonic() + 300
    closing = re.compile(r"^\S+ tx 8\b", re.M)
    scanned = 0  # the start of the last line looked at, which may have been cut short
    while time.monotonic() < deadline:
        tail.poll()
        if closing.search(tail.text, scanned):
            frames = last_update(tail.text)
            if frames:
                if switches is not None:
                    by_name, ended = switches_between(before, wine_threads(dev.root))
                    switches.update(by_name)
                    switches["ended threads"] = ended
                return frames
        scanned = tail.text.rfind("\n") + 1
        time.sleep(0.1)
    raise SystemExit("bench: no closing reply of the bootloader after 300 s; the device is kept "
                     f"at {dev.root}")


def finish(dev, file_path):
    text = dev.sd("ctl", UPDATE, "1190", "get", check=False).stdout.rstrip("\n")
    for _ in range(100):
        if text == DONE:
            break
        time.sleep(0.05)
        text = dev.sd("ctl", UPDATE, "1190", "get", check=False).stdout.rstrip("\n")
    if text != DONE:
        raise SystemExit(f"bench: the dialog says {text!r}")
    if dev.mcuctl("memory", "compare", str(file_path)) != "ok":
        raise SystemExit("bench: the program memory does not hold the file")
    dev.sd("ctl", UPDATE, "1", "click")
    dev.sd("window", UPDATE, "--gone", "--wait", "10")
    # The device restarts after an update: so does the service, before the next one.
    dev.msg(SERVICE, "WM_QUIT_SERVICE", check=False)
    dev.wait("vorlin2tool", 30)
    start_service(dev)


def start_service(dev):
    mark = dev.mcuctl("count", "rx", "Ready")
    dev.start_service()
    dev.wait_for(lambda: dev.mcuctl("count", "rx", "Ready") != mark, 30, "the service's Ready")


def print_switches(runs):
    """Context switches of the device's Wine processes per byte received, for each full update:
    the service's window thread, its other threads (the serial monitor among them), the Wine
    server and Wine's other processes of the device."""
    print("context switches of the device's Wine processes in each full update "
          "(voluntary + involuntary, every thread):")
    print(f"{'run':>4} {'bytes':>7} {'window':>8} {'others':>8} {'server':>8} {'Wine':>6} "
          f"{'all':>8} {'per byte':>9}")
    per_byte = []
    for i, (by_name, received) in enumerate(runs):
        ended = by_name.pop("ended threads")
        window = by_name.pop("service window", 0)
        others = by_name.pop("service others", 0)
        server = by_name.pop("server", 0)
        wine = sum(by_name.values())
        total = window + others + server + wine
        per_byte.append(total / received)
        note = f"   ({ended} threads ended uncounted)" if ended else ""
        print(f"{i + 1:>4} {received:>7} {window:>8} {others:>8} {server:>8} {wine:>6} "
              f"{total:>8} {total / received:>9.3f}{note}")
    print("  window: the service's window thread; others: its other threads, the serial monitor "
          "among them; server: the Wine server; Wine: Wine's other processes of the device")
    print(f"context switches per received byte: median {statistics.median(per_byte):.3f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=3, help="updates of each kind (default 3)")
    args = parser.parse_args()
    dev = Device("bench_firmware_update")
    if True:
        kinds = {
            "full": firmware_image(11, "V9.99"),
            "small": firmware_image(3, rows=SMALL_ROWS),
        }
        files = {}
        for name, image in kinds.items():
            path = dev.file(f"\\FlashDisk\\bench_{name}.vr2")
            path.write_text(hex_text(image), newline="")
            files[name] = path
        dev.mcu("--pace")
        start_service(dev)
        log_path = dev.file("\\Sim\\mcu.log")
        results = {name: [] for name in kinds}
        switches = []  # of each full update: (by process name, bytes received)
        for _ in range(args.runs):
            for name in kinds:
                counted = {} if name == "full" else None
                frames = run_update(dev, f"\\FlashDisk\\bench_{name}.vr2", log_path, counted)
                finish(dev, files[name])
                results[name].append(line_figures(frames))
                if counted is not None:
                    switches.append((counted, bytes_received(frames)))
        print(f"{'update':8} {'frames':>7} {'limit s':>9} {'line s':>9} "
              f"{'ratio min/med':>15} {'goal':>6} {'service ms/exchange':>20}")
        for name, runs in results.items():
            ratios = sorted(span / limit for span, limit, _ in runs)
            span, limit, sent = runs[0]
            extra = sorted((s - lim) / n * 1000 for s, lim, n in runs)
            print(f"{name:8} {sent * 2:>7} {limit:>9.3f} {statistics.median(s for s, _, _ in runs):>9.3f} "
                  f"{ratios[0]:>7.3f}/{statistics.median(ratios):<7.3f} {GOAL:>6.2f} "
                  f"{statistics.median(extra):>20.2f}")
        print_switches(switches)
        print(f"run at {datetime.datetime.now():%Y-%m-%d %H:%M}, {args.runs} run(s) of each")
    dev.discard()


if __name__ == "__main__":
    main()
