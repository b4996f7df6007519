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

    tests/bench/firmware_update_bench.py [--runs N]      (after tools/build.sh)
"""

import argparse
import datetime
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


def run_update(dev, path, log_path):
    """Starts the update of the file and waits, natively on the simulator's log, for its
    closing reply; returns the update's frames."""
    before = log_path.stat().st_size if log_path.exists() else 0
    dev.sd("copydata", SERVICE, "2", path, "--wait", "0")
    deadline = time.monotonic() + 300
    while time.monotonic() < deadline:
        data = log_path.read_bytes()[before:].decode("latin-1")
        if re.search(r"^\S+ tx 8\b", data, re.M):
            frames = last_update(data)
            if frames:
                return frames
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
        for _ in range(args.runs):
            for name in kinds:
                frames = run_update(dev, f"\\FlashDisk\\bench_{name}.vr2", log_path)
                finish(dev, files[name])
                results[name].append(line_figures(frames))
        print(f"{'update':8} {'frames':>7} {'limit s':>9} {'line s':>9} "
              f"{'ratio min/med':>15} {'goal':>6} {'service ms/exchange':>20}")
        for name, runs in results.items():
            ratios = sorted(span / limit for span, limit, _ in runs)
            span, limit, sent = runs[0]
            extra = sorted((s - lim) / n * 1000 for s, lim, n in runs)
            print(f"{name:8} {sent * 2:>7} {limit:>9.3f} {statistics.median(s for s, _, _ in runs):>9.3f} "
                  f"{ratios[0]:>7.3f}/{statistics.median(ratios):<7.3f} {GOAL:>6.2f} "
                  f"{statistics.median(extra):>20.2f}")
        print(f"run at {datetime.datetime.now():%Y-%m-%d %H:%M}, {args.runs} run(s) of each")
    dev.discard()


if __name__ == "__main__":
    main()
