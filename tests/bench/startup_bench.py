#!/usr/bin/env python3
"""Benchmark (not a test): the service's start-up, from the start of its process to its "Ready"
on the microcontroller line, against the waits the start-up sequence itself makes.

The cold-start hardware initialisation waits 685 ms in all (backlight pin 120 ms, audio power
250 ms, the amplifier's start 250 ms, and the short settling waits of the audio chain); what Wine
needs to start a program with a window is measured beside it, with a program that does nothing
else (`Sim/bin/emptywindow.exe`, tests/wine/EmptyWindow.cpp: one window, ended once it has been
shown and painted). Both are started the same way, by `simdevice start`, and timed from the
moment its wrapper started Wine (the wrapper writes the program's pid file then; for the empty
program the end is when the wrapper writes its exit code): what simdevice does before that
(Python's start, the display and Wine server check, and for the service the look for a running
one, itself a Wine program) is in neither. The time from the request to simdevice is printed too.
The goal: start-up within the mandated waits plus Wine's own start of a windowed program plus
100 ms.

--home runs the device's programs with HOME in the device root (Sim/home, made empty) instead
of the user's, to see what that changes; --xdefaults also puts an empty .Xdefaults there.

    tests/bench/startup_bench.py [--runs N] [--home] [--xdefaults]      (after tools/build.sh)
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

SERVICE = "PlimsoInternal"
MANDATED = 0.685
ALLOWANCE = 0.100
READY = re.compile(r'^(\d\d):(\d\d):(\d\d\.\d{3}) rx 10 "Ready"$', re.M)


def log_seconds(m, day_start):
    return day_start + int(m.group(1)) * 3600 + int(m.group(2)) * 60 + float(m.group(3))


def day_start():
    now = datetime.datetime.now()
    return now.replace(hour=0, minute=0, second=0, microsecond=0).timestamp()


def written(path):
    """When the start wrapper wrote the file (it writes each once, then renames it in place)."""
    return path.stat().st_mtime_ns / 1e9


def one_start(dev, log_path):
    """Seconds to "Ready" on the line: from Wine's start of the service, and from the request to
    simdevice."""
    before = log_path.stat().st_size
    requested = time.time()
    dev.start("vorlin2tool")
    started = written(dev.file("\\Sim\\run\\vorlin2tool.pid"))
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        with open(log_path, "rb") as f:
            f.seek(before)
            m = READY.search(f.read().decode("latin-1"))
        if m:
            ready = log_seconds(m, day_start())
            break
        time.sleep(0.01)
    else:
        raise SystemExit("bench: no Ready within 60 s")
    dev.wait_for(lambda: dev.window_exists(SERVICE), 30, "the service window")
    dev.msg(SERVICE, "WM_QUIT_SERVICE", check=False)
    dev.wait("vorlin2tool", 30)
    return ready - started, ready - requested


def one_empty_window(dev):
    """Seconds from Wine's start of the empty windowed program to its end."""
    dev.start("emptywindow")
    if dev.wait("emptywindow", 30) != 0:
        raise SystemExit("bench: the empty windowed program failed: "
                         + dev.read("\\Sim\\run\\emptywindow.out").decode(errors="replace"))
    return (written(dev.file("\\Sim\\run\\emptywindow.rc"))
            - written(dev.file("\\Sim\\run\\emptywindow.pid")))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=5, help="starts of each kind (default 5)")
    parser.add_argument("--home", action="store_true",
                        help="HOME of the device's programs in the device root (Sim/home)")
    parser.add_argument("--xdefaults", action="store_true",
                        help="with --home: an empty .Xdefaults in that HOME")
    args = parser.parse_args()
    dev = Device("bench_startup" + ("_xdefaults" if args.xdefaults else "_home" if args.home else ""))
    if args.home or args.xdefaults:
        home = dev.file("\\Sim\\home")
        home.mkdir(exist_ok=True)
        if args.xdefaults:
            (home / ".Xdefaults").write_text("")
        dev.env["HOME"] = str(home)
        dev.down()  # the display, the Wine server and Wine's own processes start with that HOME
    dev.mcu()
    log_path = dev.file("\\Sim\\mcu.log")
    one_start(dev, log_path)  # the first start also brings up the display and the Wine server
    starts, requests, empties = [], [], []
    for _ in range(args.runs):
        start, request = one_start(dev, log_path)
        starts.append(start)
        requests.append(request)
        empties.append(one_empty_window(dev))
    start, empty = statistics.median(starts), statistics.median(empties)
    goal = MANDATED + empty + ALLOWANCE
    print(f"start to Ready      min {min(starts) * 1000:7.0f} ms   median {start * 1000:7.0f} ms"
          "   (from Wine's start of the service)")
    print(f"                    min {min(requests) * 1000:7.0f} ms   median "
          f"{statistics.median(requests) * 1000:7.0f} ms   (from the request to simdevice)")
    print(f"empty window        min {min(empties) * 1000:7.0f} ms   median {empty * 1000:7.0f} ms"
          "   (from Wine's start to its end)")
    print(f"mandated waits              {MANDATED * 1000:7.0f} ms")
    print(f"ratio to the waits          {start / MANDATED:7.2f}")
    print(f"goal (waits + window + {ALLOWANCE * 1000:.0f})   {goal * 1000:7.0f} ms   "
          f"{'met' if start <= goal else 'missed'} by {abs(goal - start) * 1000:.0f} ms")
    print(f"HOME {dev.env.get('HOME', '(none)')}; run at {datetime.datetime.now():%Y-%m-%d %H:%M}, "
          f"{args.runs} run(s) of each")
    dev.discard()


if __name__ == "__main__":
    main()
