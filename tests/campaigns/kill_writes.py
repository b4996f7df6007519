#!/usr/bin/env python3
"""Fault campaign: the service killed (kill -9) while it writes the checklist report, the burn-in
file and the device log, and the store found full during the same writes; after each round the
files are checked whole (the document before the round or a complete new one, complete log
entries only). The report and the burn-in file are also killed between the two steps of their
replacement: the old document deleted, the new one beside it (".new") not yet moved into place;
the next start must find the new one. Not part of the test command; prints one table.

    tests/campaigns/kill_writes.py [--rounds N] [--seed S] [--files report,burnin,log]

Needs tools/build.sh first. Runs in its own device root under build/it/.
"""

import argparse
import os
import pathlib
import random
import re
import signal
import subprocess
import sys
import threading
import time
import wave
import xml.etree.ElementTree as ET

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "integration"))
from device import Device  # noqa: E402
import control_socket  # noqa: E402  tools/, on the path that device.py sets

SERVICE = "PlimsoInternal"
REPORT = "\\FlashDisk\\Plimso\\report.xml"
BURNIN = "\\FlashDisk\\Plimso\\burnin.xml"
DEVLOG = "\\FlashDisk\\DevLog.txt"
DEVLOG_PREVIOUS = "\\FlashDisk\\DevLog_pt2.txt"
# The sixteen items the burn-in test wants ticked, so that it starts without a question.
BURNIN_ITEMS = ["1128", "1130", "1135", "1142", "1138", "1141", "1146", "1150", "1159", "1147",
                "1154", "1155", "1170", "1161", "1163", "1165"]
REPORT_KEYS = [
    ("Verbruik", "off"), ("Verbruik", "voeden met 16V"), ("Verbruik", "backlight 100"),
    ("Verbruik", "backlight 10"), ("Verbruik", "suspend"), ("USB", "Slave (ActiveSync)"),
    ("USB", "Host - ext"), ("PIC", "software version"), ("PIC", "knop ESC"),
    ("PIC", "knop SW1"), ("PIC", "knop SW2"), ("PIC", "knop Rec"), ("PIC", "reset"),
    ("Audio", "speakers"), ("Audio", "headphones"), ("Microphone", "play"), ("RTC", "clock"),
    ("Batterij", "werk op batterij"), ("Batterij", "laden"), ("Batterij", "burnin - info"),
    ("System Info", "Date"), ("System Info", "Device SNr"), ("Camera", "Camera"),
    ("Additional", "Board - Major Version"), ("Additional", "Board - Minor Version"),
    ("Additional", "Board - Serial"), ("Additional", "PlimsoIR"), ("Additional", "MMCCARD"),
    ("Additional", "Bluetooth"), ("Additional", "Mac Address"), ("Additional", "PCB - Version"),
    ("Additional", "PCB - Serial Nr"), ("Additional", "Bootloader - Version"),
    ("Additional", "Image - Version"),
]
LOG_LINE = re.compile(rb"[a-l]\d\d \d{6} \d [^\r\n]*\r\n")


def xmllint_ok(data):
    """The outside oracle: xmllint reads the bytes as a well-formed document."""
    proc = subprocess.run(["xmllint", "--noout", "-"], input=data, capture_output=True)
    return proc.returncode == 0


def report_whole(data):
    if not xmllint_ok(data):
        return False
    root = ET.fromstring(data)
    items = [(i.get("C"), i.get("K")) for i in root]
    return root.tag == "Report" and root.get("Version") == "1" and items == REPORT_KEYS


def burnin_whole(data):
    if not xmllint_ok(data):
        return False
    root = ET.fromstring(data)
    return (root.tag == "burnin" and list(root.attrib) == ["startbat", "duration"]
            and re.fullmatch(r"-?\d+", root.get("startbat")) is not None
            and (re.fullmatch(r"\d+", root.get("duration")) is not None
                 or root.get("duration") == "over one year"))


def log_whole(data, before, previous):
    """Complete entries only, and the entries that were there before the round still there: in
    the log, or in its previous generation when the log passed its size limit meanwhile."""
    if not data.startswith(before) and not previous.startswith(before):
        return False
    at = 0
    while at < len(data):
        m = LOG_LINE.match(data, at)
        if not m:
            return False
        at = m.end()
    return True


class Campaign:
    def __init__(self, seed):
        self.random = random.Random(seed)
        self.dev = Device("campaign_kill_writes")
        self.rows = []
        self.pid = None
        self.unmended = 0
        # Kills between delete and move: rounds, the document gone and a whole ".new" beside it
        # at the kill (the kill hit the gap), the document whole after the next start.
        self.between = {"rounds": 0, "gap": 0, "recovered": 0}
        dev = self.dev
        # A burn-in sound of a few milliseconds: the loop writes its file many times a second.
        with wave.open(str(dev.file("\\FlashDisk\\Plimso\\burn.wav")), "wb") as sound:
            sound.setnchannels(1)
            sound.setsampwidth(2)
            sound.setframerate(8000)
            sound.writeframes(b"\0" * 2 * 16)
        dev.mcu()

    # ---- the service ----

    def start(self):
        dev = self.dev
        dev.sd("input", "disk.full.after", "--del", check=False)
        dev.sd("input", "disk.move.pause", "--del", check=False)
        pid = int(dev.sd("start", "vorlin2tool").stdout.split()[0])
        dev.wait_for(lambda: dev.window_exists(SERVICE), 60, "the service window")
        self.assertly(dev.mcuctl("wait", "rx", "GetSerial", "20000") == "ok", "GetSerial")
        return pid

    def assertly(self, condition, what):
        if not condition:
            raise RuntimeError(f"campaign step failed: {what}")

    def kill(self, pid):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.dev.wait_for(lambda: not self.dev.window_exists(SERVICE), 30, "the service to go")

    def stop(self):
        self.dev.msg(SERVICE, "WM_QUIT_SERVICE", check=False)
        self.dev.wait("vorlin2tool", 30)

    def mcu(self, line):
        """One command to the microcontroller simulator's control socket, without simdevice."""
        path = os.path.join(self.dev.root, "Sim", "mcu.sock")
        return control_socket.exchange(path, [line], 10)[0].strip()

    # ---- what keeps the service writing ----

    def burst(self, kind, stop):
        """Keeps the service writing one kind of file until stop is set."""
        n = 0
        while not stop.is_set():
            n += 1
            try:
                if kind == "report":
                    # Every serial-number report sets field 1173, whose change rule saves.
                    self.mcu(f"serial VR2{n % 100000:05d}")
                    self.mcu("serial send")
                elif kind == "log":
                    self.mcu(f"log entry {n} " + "x" * (n % 70))
            except OSError:
                return
            time.sleep(0.002)

    def sd_retried(self, *args):
        """A window verb, tried again when Wine's window driver falls over on the way."""
        for attempt in range(3):
            if self.dev.sd(*args, check=False).returncode == 0:
                return
            time.sleep(0.5)
        raise RuntimeError(f"simdevice {' '.join(args)} failed three times")

    def begin_burnin(self):
        self.sd_retried("msg", SERVICE, "WM_SHOW_CHECKLIST")
        for item in BURNIN_ITEMS:
            self.sd_retried("ctl", SERVICE, item, "check", "1")
        self.sd_retried("ctl", SERVICE, "1166", "click")

    # ---- the rounds ----

    def found(self, kind):
        """The document as the service's next access finds it. A replacement deletes the old
        document before it moves the new one, complete beside it, into place; a kill between
        the two leaves no document and the ".new", which that access takes (the "between" rows
        check that the service does)."""
        path = {"report": REPORT, "burnin": BURNIN, "log": DEVLOG}[kind]
        if kind != "log" and not self.dev.file(path).exists() and self.dev.file(path + ".new").exists():
            return self.dev.read(path + ".new")
        return self.dev.read(path)

    def file_state(self, kind, before, keep=True):
        data = self.found(kind)
        if kind == "log":
            whole = log_whole(data, before, self.dev.read(DEVLOG_PREVIOUS))
        elif kind == "report":
            whole = report_whole(data)
        else:
            whole = burnin_whole(data)
        if not whole and not keep:
            return "broken", data
        if not whole:
            # Kept for a look: build/it/kill_writes_broken/<file>-<n>.
            keep = pathlib.Path(self.dev.root).parent / "kill_writes_broken"
            keep.mkdir(exist_ok=True)
            n = len(list(keep.iterdir()))
            (keep / f"{kind}-{n}.after").write_bytes(data)
            (keep / f"{kind}-{n}.before").write_bytes(before)
            (keep / f"{kind}-{n}.trace").write_bytes(self.dev.read("\\Sim\\trace.txt"))
            print(f"  not whole: kept as {keep}/{kind}-{n}.*", file=sys.stderr, flush=True)
            return "broken", data
        return ("old" if data == before else "new"), data

    def trace_count(self, mark):
        return self.dev.read("\\Sim\\trace.txt").count(mark.encode())

    def whole(self, kind, data):
        return report_whole(data) if kind == "report" else burnin_whole(data)

    def begin(self, kind):
        """Starts the service writing one kind of file: (pid, path, the file as it stands)."""
        dev = self.dev
        pid = self.pid = self.start()
        if kind == "burnin":
            self.begin_burnin()
        else:
            dev.msg(SERVICE, "WM_SHOW_CHECKLIST")
        # Let the first writes of the opening pass, then take the file as it stands: whole
        # again, whatever the last round left.
        time.sleep(0.3)
        path = {"report": REPORT, "burnin": BURNIN, "log": DEVLOG}[kind]
        return pid, path, dev.read(path)

    def round_between(self, kind):
        """Killed while the new document waits beside the old one's place (the old one already
        deleted); the next start and its load must take the new one."""
        dev = self.dev
        pid, path, before = self.begin(kind)
        marks = self.trace_count("disk MovePause")
        # Every move of a replacement now waits long enough to be killed in.
        dev.sd("input", "disk.move.pause", "30000")
        stop = threading.Event()
        writer = threading.Thread(target=self.burst, args=(kind, stop))
        writer.start()
        try:
            dev.wait_for(lambda: self.trace_count("disk MovePause") > marks, 30,
                         "a replacement's move")
            self.kill(pid)
        finally:
            stop.set()
            writer.join()
        self.between["rounds"] += 1
        beside = dev.file(path + ".new")
        if not dev.file(path).exists() and beside.exists() and self.whole(kind, beside.read_bytes()):
            self.between["gap"] += 1
        # The next start: the checklist's load settles the cut.
        pid = self.pid = self.start()
        dev.msg(SERVICE, "WM_SHOW_CHECKLIST")
        dev.wait_for(lambda: dev.file(path).exists(), 30, "the document back in place")
        time.sleep(0.3)
        state, _ = self.file_state(kind, before)
        if state != "broken":
            self.between["recovered"] += 1
        leftover = dev.file(path + ".new").exists()
        self.kill(pid)
        return state, leftover, False

    def round(self, kind, fault):
        if fault == "between":
            return self.round_between(kind)
        dev = self.dev
        pid, path, before = self.begin(kind)
        if kind == "log" and before and self.file_state(kind, b"", keep=False)[0] == "broken":
            self.unmended += 1
        stop = threading.Event()
        writer = threading.Thread(target=self.burst, args=(kind, stop))
        if fault == "full":
            # Room for part of the next document or entry only.
            limit = self.random.randrange(0, max(len(before), 64))
            if kind == "log":
                limit = len(before) + self.random.randrange(0, 60)
            dev.sd("input", "disk.full.after", str(limit))
        writer.start()
        delay = self.random.uniform(0.05, 1.5)
        time.sleep(delay)
        if fault == "kill":
            self.kill(pid)
        stop.set()
        writer.join()
        torn = False
        if fault == "full":
            time.sleep(0.3)
            state, _ = self.file_state(kind, before)
            # The service ended while the store is still full: a kill between a short write
            # and its cut-back can leave a torn last log entry, which the next start cuts off.
            self.kill(pid)
            torn = self.file_state(kind, before, keep=False)[0] == "broken"
        else:
            state, _ = self.file_state(kind, before)
        leftover = dev.file(path + ".new").exists()
        dev.sd("input", "disk.full.after", "--del", check=False)
        return state, leftover, torn

    def run(self, rounds, kinds):
        for kind in kinds:
            faults = ("kill", "full", "between") if kind != "log" else ("kill", "full")
            for fault in faults:
                counts = {"old": 0, "new": 0, "broken": 0, "leftover": 0, "error": 0, "torn": 0}
                for _ in range(rounds):
                    try:
                        state, leftover, torn = self.round(kind, fault)
                    except (RuntimeError, AssertionError) as error:
                        # A step of the campaign itself failed: the round tells nothing of the
                        # files and is counted apart.
                        print(f"  round not run through: {error}", file=sys.stderr, flush=True)
                        counts["error"] += 1
                        if self.pid is not None:
                            self.kill(self.pid)
                        continue
                    counts[state] += 1
                    counts["leftover"] += int(leftover)
                    counts["torn"] += int(torn)
                self.rows.append((kind, fault, rounds, counts))
                print(f"  {kind} {fault}: {counts}", file=sys.stderr, flush=True)

    def table(self):
        print(f"{'file':<8} {'fault':<7} {'rounds':>6} {'old':>5} {'new':>5} {'broken':>7} "
              f"{'.new left':>9} {'not run':>7} {'torn at end':>11}")
        for kind, fault, rounds, c in self.rows:
            name = {"report": "report", "burnin": "burn-in", "log": "dev log"}[kind]
            print(f"{name:<8} {fault:<7} {rounds:>6} {c['old']:>5} {c['new']:>5} "
                  f"{c['broken']:>7} {c['leftover']:>9} {c['error']:>7} {c['torn']:>11}")
        broken = sum(c["broken"] for *_, c in self.rows)
        print(f"files not whole after a kill or a full store: {broken}")
        print("torn at end: the service killed at the end of a full-store round left the file "
              "not whole (a log entry cut between its short write and its cut-back); "
              f"logs still not whole after the next start: {self.unmended}")
        b = self.between
        print("between: killed after the old document's delete, before the new one's move; "
              f"{b['rounds']} rounds, the document gone and its .new whole at the kill: "
              f"{b['gap']}, the document whole after the next start: {b['recovered']}")
        return broken + self.unmended + (b["rounds"] - b["gap"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--seed", type=int, default=20261224)
    parser.add_argument("--files", default="report,burnin,log",
                        help="which files, of report, burnin, log")
    args = parser.parse_args()
    campaign = Campaign(args.seed)
    try:
        campaign.run(args.rounds, args.files.split(","))
    finally:
        broken = campaign.table()
        campaign.dev.discard()
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
