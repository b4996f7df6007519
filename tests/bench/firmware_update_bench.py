#!/usr/bin/env python3
"""Benchmark (not a test): a full firmware update of the microcontroller, every programmable
row, against the simulator pacing the line at 57600 baud in both directions. Prints the time
the user waits (from the WM_COPYDATA request to the success text in the "Firmware update"
dialog) and its ratio to the physical limit of the line for the same frames: the bytes on the
wire, 10 bits each at 57600 baud, plus the 5 ms pause the service makes before each frame it
sends.

    tests/bench/firmware_update_bench.py            (after tools/build.sh)
"""

import pathlib
import re
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "integration"))

from device import Device  # noqa: E402
from test_firmware import DONE, SERVICE, UPDATE, firmware_image, hex_text  # noqa: E402

BAUD = 57600
BITS_PER_BYTE = 10
PAUSE = 0.005
LINE = re.compile(r'^\d\d:\d\d:\d\d\.\d{3} (rx|tx) (\d+)(?: (.*))?$')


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


def update_frames(log):
    """(direction, payload) of every frame from "GotoBootloader" to the closing reply."""
    frames, inside = [], False
    for line in log.splitlines():
        m = LINE.match(line)
        if not m:
            continue
        direction, kind, data = m.group(1), int(m.group(2)), m.group(3)
        payload = payload_of(kind, data)
        if direction == "rx" and payload == b"\x0aGotoBootloader":
            frames, inside = [], True
        if inside:
            frames.append((direction, payload))
            if direction == "tx" and kind == 8:
                return frames
    raise SystemExit("bench: the frame log holds no complete update")


def main():
    dev = Device("bench_firmware_update")
    try:
        image = firmware_image(11, "V9.99")
        path = dev.file("\\FlashDisk\\bench.vr2")
        path.write_text(hex_text(image), newline="")
        dev.mcu("--pace")
        dev.start_service()
        if dev.mcuctl("wait", "rx", "GetSerial", "20000") != "ok":
            raise SystemExit("bench: the service did not start its link")

        start = time.monotonic()
        dev.sd("copydata", SERVICE, "2", "\\FlashDisk\\bench.vr2", "--wait", "0")
        text = ""
        while text != DONE:
            if time.monotonic() - start > 300:
                raise SystemExit(f"bench: no success after 300 s; the dialog says {text!r}")
            time.sleep(0.02)
            text = dev.sd("ctl", UPDATE, "1190", "get", check=False).stdout.rstrip("\n")
        measured = time.monotonic() - start
        if dev.mcuctl("memory", "compare", str(path)) != "ok":
            raise SystemExit("bench: the program memory does not hold the file")

        frames = update_frames(dev.read("\\Sim\\mcu.log").decode("latin-1"))
        wire = sum(frame_length(p) for _, p in frames)
        sent = sum(1 for d, _ in frames if d == "rx")
        limit = wire * BITS_PER_BYTE / BAUD + sent * PAUSE
        print(f"frames on the line      {len(frames)} ({sent} from the service)")
        print(f"bytes on the wire       {wire}")
        print(f"physical limit          {limit:.2f} s")
        print(f"measured                {measured:.2f} s")
        print(f"ratio to the limit      {measured / limit:.3f}")
    finally:
        dev.discard()


if __name__ == "__main__":
    main()
