#!/usr/bin/env python3
"""Benchmark (not a test): how fast the service takes in what the microcontroller sends. The
simulator's paced line has no flow control: a byte that finds the device's input full is lost
and counted (`mcuctl overruns`), as on a UART whose receive buffer overruns. For each kind of
traffic (key texts, log lines, frames of a type the service ignores) the simulator floods the
line at rising multiples of the line rate (57600 baud, 5760 bytes/s) and the benchmark prints,
per rate, the bytes lost at the port and the resends the service asked for (a byte lost inside
the service breaks a frame too); then the first rate at which anything is lost, against the goal
of none at the line rate. A flood of F kB at R times the line rate loses bytes once the service
falls behind by the size of its input (a pseudo-terminal takes about 20 kB): the first loss
shows an intake between (1 - 20/F) R and R times the line rate.

    tests/bench/receive_bench.py [FLOOD_KB]        (after tools/build.sh; default 80 kB a flood)
"""

import pathlib
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "integration"))

from device import Device, control_connection  # noqa: E402

LINE_RATE = 5760  # bytes a second at 57600 baud, 10 bits a byte
RATES = [1, 1.5, 2, 2.5, 3, 3.5, 4, 5, 6, 8, 12, 16]


def frame_length(payload):
    """Bytes of the frame on the wire: preamble, escaped payload and checksum, end byte."""
    checksum = -sum(payload) & 0xFF
    escaped = sum(2 if b in (0x04, 0x05, 0x55) else 1 for b in payload + bytes([checksum]))
    return 2 + escaped + 1


# Each kind: the simulator command that sends one frame, and that frame's payload.
KEY = ("text SW1Make", b"\x0aSW1Make")
LOG_TEXT = "battery check 0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ"
LOG = (f"log {LOG_TEXT}", b"\x0c" + LOG_TEXT.encode())
IGNORED_DATA = bytes(range(0x20, 0x60))
IGNORED = ("frame 20 " + " ".join(f"{b:02X}" for b in IGNORED_DATA), b"\x20" + IGNORED_DATA)
KINDS = [("keys", KEY), ("log lines", LOG), ("ignored frames", IGNORED)]


class Control:
    """One connection to the simulator's control socket: many commands, their replies."""

    def __init__(self, path):
        self.sock = control_connection(path, 120)
        self.replies = self.sock.makefile()

    def run(self, *lines):
        # In batches: a client that lets its replies pile up loses the connection.
        replies = []
        for i in range(0, len(lines), 100):
            batch = lines[i:i + 100]
            self.sock.sendall("".join(l + "\n" for l in batch).encode())
            replies += [self.replies.readline().strip() for _ in batch]
        return replies

    def numbers(self, command):
        reply = self.run(command)[0]
        if not reply.startswith("ok "):
            raise SystemExit(f"bench: {command}: {reply}")
        return [int(n) for n in reply.split()[1:]]

    def number(self, command):
        return self.numbers(command)[0]


def flood(ctl, command, frames, rate):
    """Sends the frames at rate times the line rate; (bytes lost, seconds the flood took)."""
    if ctl.run(f"pace on {rate}") != ["ok"]:
        raise SystemExit("bench: the simulator refused the rate")
    lost_before = ctl.number("overruns")
    start = time.monotonic()
    replies = ctl.run(*[command] * frames)
    if set(replies) != {"ok"}:
        raise SystemExit(f"bench: {command}: {replies[:3]}")
    while ctl.number("queued") > 0:
        time.sleep(0.02)
    seconds = time.monotonic() - start
    return ctl.number("overruns") - lost_before, seconds


def end_markers(dev):
    """The end markers (switch 2 pressed, letter J) the AAC stand-in has recorded; the floods
    press switch 1 only."""
    record = dev.read("\\Sim\\lumeno.txt").decode("utf-8", "replace")
    return sum(1 for line in record.splitlines()
               if line.startswith("WM_SERIAL_BYTE") and line.endswith(" J"))


def settle(ctl, dev):
    """Waits until the service has handled everything the flood left: the end marker, a key sent
    after it on the unpaced line (which waits for the device), has reached the AAC stand-in. Any
    key would not do: after a flood the service may still be handing on the flood's own keys."""
    ctl.run("pace off")
    markers = end_markers(dev)
    if ctl.run("text SW2Make") != ["ok"]:
        raise SystemExit("bench: the simulator refused the end marker")
    deadline = time.monotonic() + 120
    while end_markers(dev) <= markers:
        if time.monotonic() > deadline:
            raise SystemExit("bench: the service stopped handling its port")
        time.sleep(0.1)


def main():
    flood_kb = float(sys.argv[1]) if len(sys.argv) > 1 else 80
    dev = Device("bench_receive")
    try:
        dev.mcu()
        dev.start("lumeno")
        dev.sd("window", "Lumeno 4 Class", "--wait", "30")
        dev.start_service()
        if dev.mcuctl("wait", "rx", "GetSerial", "20000") != "ok":
            raise SystemExit("bench: the service did not start its link")
        ctl = Control(str(dev.root / "Sim" / "mcu.sock"))
        print(f"receive bench: floods of {flood_kb:g} kB, the line rate {LINE_RATE} bytes/s")
        summary = []
        for name, (command, payload) in KINDS:
            size = frame_length(payload)
            frames = int(flood_kb * 1000 / size)
            first_loss = None
            for rate in RATES:
                resends = ctl.number("count rx Resend")
                lost, seconds = flood(ctl, command, frames, rate)
                settle(ctl, dev)
                sent = frames * size
                resent = ctl.number("count rx Resend") - resends
                print(f"  {name:15} {rate:4g} x line rate: {sent} bytes in {seconds:5.2f} s, "
                      f"lost at the port {lost:6d}, resend requests {resent}")
                # A byte lost inside the service breaks its frame: the service asks for a resend.
                if lost > 0 or resent > 0:
                    first_loss = rate
                    break
            summary.append((name, first_loss))
        for name, rate in summary:
            verdict = "ok" if rate is None or rate > 1 else "LOSES AT THE LINE RATE"
            shown = f"{rate:g} x" if rate else f"none up to {RATES[-1]:g} x"
            print(f"{name}: first loss at {shown} the line rate (goal: none at 1 x): {verdict}")
    finally:
        dev.discard()


if __name__ == "__main__":
    main()
