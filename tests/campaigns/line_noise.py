#!/usr/bin/env python3
"""Full firmware updates over a noisy serial line: a campaign, not a test.

Each run starts from erased program memory, turns on the simulator's bit errors on everything
the microcontroller sends (a seeded rate per bit), starts a full update by WM_COPYDATA and waits
for the update dialog's result. A reported success is checked against the file with the
simulator's own `memory compare`; a success whose memory differs is a false success. After a
failed run, the same update is repeated on a clean line, to see that the device recovers
without a restart of the service. Two different images alternate between runs, so that memory
left over from an earlier run can never pass for the new one.

Runs are spread over several simulated devices side by side (build/campaign/noise-N).

    tests/campaigns/line_noise.py                      # 100 runs at 1e-5, 20 at 1e-4, 4 devices
    tests/campaigns/line_noise.py --runs 1e-5:100 --runs 1e-4:20 --devices 6

Prints one line per run and a table: runs, successes, reported failures, false successes, how
many of the clean updates after a failure succeeded, and the resend requests the service sent
(in all, and those after the line fell quiet inside a frame whose end byte was lost). Exit
code 1 if any success was false.
"""

import argparse
import collections
import concurrent.futures
import pathlib
import sys
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "integration"))

import device  # noqa: E402
from test_firmware import DONE, SERVICE, STARTING, UPDATE, firmware_image, hex_text  # noqa: E402

device.ROOTS = device.REPO / "build" / "campaign"
Result = collections.namedtuple(
    "Result", "rate seed outcome text compare clean resends stalls seconds")
print_lock = threading.Lock()


class NoisyDevice:
    def __init__(self, name, images):
        self.dev = device.Device(name)
        self.files = []
        for i, image in enumerate(images):
            path = self.dev.file(f"\\FlashDisk\\noise{i}.vr2")
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(hex_text(image), newline="")
            self.files.append((f"\\FlashDisk\\noise{i}.vr2", path))
        self.dev.mcu()
        self.dev.start_service()
        if self.dev.mcuctl("wait", "rx", "GetSerial", "20000") != "ok":
            raise RuntimeError(f"{name}: the service did not start its link")

    def text(self):
        return self.dev.sd("ctl", UPDATE, "1190", "get", check=False).stdout.rstrip("\n")

    def update(self, device_path, timeout):
        """Starts an update and returns the dialog's result text ('' when none came)."""
        out = self.dev.sd("copydata", SERVICE, "2", device_path, "--wait", "0").stdout
        if "result" not in out:
            return ""
        deadline = time.time() + timeout
        last = None
        while time.time() < deadline:
            # Taken when two readings agree: on a loaded machine one reading can come back cut.
            text = self.text()
            if text not in ("", STARTING) and text == last:
                return text
            last = text
            time.sleep(0.5)
        return ""

    def acknowledge(self):
        # The dialog's OK ends the update and sends the restart request.
        self.dev.sd("ctl", UPDATE, "1", "click", check=False)

    def compare(self, host_path):
        return self.dev.mcuctl("memory", "compare", str(host_path))

    def line_figures(self, offset):
        """Resend requests in the simulator's log from offset on, and how many of them came
        after the line had been quiet for half a second (a frame whose end byte was lost)."""
        log = self.dev.read("\\Sim\\mcu.log").decode("latin-1")[offset:]
        resends = stalls = 0
        last = None
        for line in log.splitlines():
            stamp, _, rest = line.partition(" ")
            try:
                h, m, sec = stamp.split(":")
                t = int(h) * 3600 + int(m) * 60 + float(sec)
            except ValueError:
                continue
            if rest == 'rx 10 "Resend"':
                resends += 1
                stalls += last is not None and t - last >= 0.5
            last = t
        return resends, stalls

    def run(self, rate, seed, timeout):
        start = time.time()
        offset = len(self.dev.read("\\Sim\\mcu.log"))
        device_path, host_path = self.files[seed % len(self.files)]
        self.dev.mcuctl("fault", "none")
        self.dev.mcuctl("memory", "erase")
        self.dev.mcuctl("fault", "biterrors", repr(rate), str(seed))
        text = self.update(device_path, timeout)
        self.dev.mcuctl("fault", "none")
        resends, stalls = self.line_figures(offset)
        compare = self.compare(host_path)
        if text == DONE:
            outcome = "success" if compare == "ok" else "FALSE SUCCESS"
        else:
            outcome = "failure"
        self.acknowledge()
        clean = None
        if outcome == "failure":
            self.dev.mcuctl("memory", "erase")
            clean = self.update(device_path, timeout) == DONE and self.compare(host_path) == "ok"
            self.acknowledge()
        return Result(rate, seed, outcome, text.split("\n")[0], compare, clean, resends, stalls,
                      time.time() - start)

    def close(self):
        self.dev.discard()


def worker(index, jobs, images, timeout, results):
    dev = NoisyDevice(f"noise-{index}", images)
    try:
        while True:
            try:
                rate, seed = jobs.popleft()
            except IndexError:
                return
            r = dev.run(rate, seed, timeout)
            results.append(r)
            with print_lock:
                clean = "" if r.clean is None else f", clean update {'ok' if r.clean else 'FAILED'}"
                print(f"rate {r.rate:g} seed {r.seed}: {r.outcome} ({r.text}; compare "
                      f"{r.compare}){clean}; {r.resends} resends, {r.stalls} after a stall "
                      f"[{r.seconds:.0f} s]", flush=True)
    finally:
        dev.close()


def parse_runs(text):
    rate, _, count = text.partition(":")
    return float(rate), int(count)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", action="append", type=parse_runs, metavar="RATE:COUNT",
                        help="bit error rate and number of seeds (default 1e-5:100, 1e-4:20)")
    parser.add_argument("--devices", type=int, default=4, help="simulated devices in parallel")
    parser.add_argument("--first-seed", type=int, default=1)
    parser.add_argument("--timeout", type=float, default=300,
                        help="seconds allowed for one update's result")
    args = parser.parse_args()
    runs = args.runs or [(1e-5, 100), (1e-4, 20)]

    images = [firmware_image(11, "V4.01"), firmware_image(12, "V4.02")]
    jobs = collections.deque((rate, args.first_seed + i) for rate, n in runs for i in range(n))
    results = []
    with concurrent.futures.ThreadPoolExecutor(args.devices) as pool:
        futures = [pool.submit(worker, i, jobs, images, args.timeout, results)
                   for i in range(args.devices)]
        for f in futures:
            f.result()

    print()
    print(f"{'bit error rate':>14} {'runs':>5} {'successes':>10} {'failures':>9} "
          f"{'false successes':>16} {'clean update after failure':>27} {'resends':>8} "
          f"{'after a stall':>14}")
    false_successes = 0
    for rate, _ in runs:
        rs = [r for r in results if r.rate == rate]
        ok = sum(r.outcome == "success" for r in rs)
        failed = [r for r in rs if r.outcome == "failure"]
        false = sum(r.outcome == "FALSE SUCCESS" for r in rs)
        false_successes += false
        clean = f"{sum(bool(r.clean) for r in failed)} of {len(failed)}"
        print(f"{rate:>14g} {len(rs):>5} {ok:>10} {len(failed):>9} {false:>16} {clean:>27} "
              f"{sum(r.resends for r in rs):>8} {sum(r.stalls for r in rs):>14}")
    return 1 if false_successes else 0


if __name__ == "__main__":
    sys.exit(main())
