"""A production line of devices: `line` runs N simulated devices side by side, each an ordinary
device root (DIR/1, DIR/2, ...) with its own display, Wine server, simulator and service, and
brings them up, shows them, updates their microcontrollers, collects their reports and ends them.

Every figure it shows is the service's own: battery and charger state as the service answers
WM_QUERY_BATTERY, the serial number it holds, the PIC version of its version box, the text of its
firmware update dialog, its report file, and the suspend it asked of the platform. Each device
runs its verbs in a simdevice process of its own, several devices at once (a Wine start from a
thread of this process could hang in the forked child); the simulators' control sockets are
reached from here directly.
"""

import argparse
import csv
import io
import json
import os
import re
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ElementTree

from .core import (EXIT_USAGE, REPO, SIMDEVICE, Device, Failure, Parser, Verb, control_command,
                   copy_beneath, count, decimal, parse_number, pid_alive, read_text, seconds,
                   write_atomic)

DEFAULT_DIR = os.path.join(REPO, "build", "line")
SERVICE = "PlimsoInternal"
UPDATE_DIALOG = "#32770:Firmware update"
# The firmware update dialog's progress bar and text (the service's resources).
UPDATE_PROGRESS, UPDATE_TEXT = "1109", "1190"
PBM_GETRANGE, PBM_GETPOS = "0x407", "0x408"
STARTING = "Performing firmware update.\n\nPlease wait....\n\nDo not turn off your device!"
DONE = "Firmware was updated successfully. Device will be restarted after you press OK."
# Where each device gets the firmware file of `line update` (a device path and its file).
UPDATE_FILE = "\\FlashDisk\\line-update.vr2"
# WM_QUERY_BATTERY's questions, WM_DEVICE_CTRL's serial number and version box.
QUERY_STATE, QUERY_CAPACITY = "12", "13"
CTRL_SERIAL, CTRL_VERSION_BOX = "11", "12"
VERSION_BOX = "Vorlin2"
REPORT = "\\FlashDisk\\Plimso\\report.xml"
REPORT_ITEMS = 34
# The platform suspend the service asks for, and the hardware start it makes on every resume.
SUSPEND = "power SetSystemPowerState - 0x00200000"
RESUME = "hw InitGpio"
# Each unit's microcontroller has a serial number of its own: VR2 and 1000 + the unit's number.
SERIAL_BASE = 1000
# How long a unit may take to come up, and an update to end (the service ends a stuck one
# itself, 5 s after the last request without reply).
UP_SECONDS = 120
UPDATE_SECONDS = 600
OWN_VERBS = ("up", "status", "update", "report", "down", "view")
# simdevice's own options for every verb on a unit: --no-sandbox when the line was given it.
UNIT_OPTIONS = []


# ---- the units ----


class Unit:
    """One device of the line: its number and its root, DIR/<number>."""

    def __init__(self, number, folder):
        self.number = number
        self.dev = Device(os.path.join(folder, str(number)))
        # A window driver that stays running (programs.ServedDriver) for the questions of
        # msg_number and update_text, when the caller keeps one for the unit (the station's
        # page asks every few seconds); otherwise each question is a simdevice process.
        self.driver = None

    @property
    def root(self):
        return self.dev.root

    def sd(self, *args, timeout=120):
        """A simdevice verb on this unit, in a process of its own: (exit code, stdout, stderr)."""
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        try:
            proc = subprocess.run([SIMDEVICE, *UNIT_OPTIONS, "--root", self.root, *args], env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                  timeout=timeout)
        except subprocess.TimeoutExpired:
            return 124, "", f"simdevice {' '.join(args)} did not finish in {timeout} s"
        return proc.returncode, proc.stdout.rstrip("\n"), proc.stderr.strip()

    def must(self, *args, timeout=120):
        code, out, err = self.sd(*args, timeout=timeout)
        if code != 0:
            said = err.removeprefix("simdevice: ") or out or f"exit code {code}"
            raise Failure(f"{args[0]}: {said}")
        return out

    def mcu(self, *lines):
        """Command lines to the unit's microcontroller simulator, on one connection."""
        sock = read_text(self.dev.run_file("mcu.ctl")) or os.path.join(self.dev.sim, "mcu.sock")
        return control_command(sock, list(lines), "microcontroller simulator")

    def running(self, program):
        """Whether the simulator (mcu) or a started program still runs."""
        if program == "mcu":
            pid = read_text(self.dev.run_file("mcu.pid"))
            return pid.isdigit() and pid_alive(int(pid), self.root)
        # A started program: its wrapper keeps its exit code once it has ended.
        pid = read_text(self.dev.run_file(f"{program}.pid"))
        return (pid.isdigit() and pid_alive(int(pid), "")
                and not os.path.exists(self.dev.inside_file(f"{program}.rc")))

    def up(self):
        """The simulator and the service running: (True, detail) or (False, what failed)."""
        if self.dev.is_device_root() and self.running("mcu") and self.running("vorlin2tool"):
            return "already up"
        self.sd("down")
        self.must("init", "--fresh", timeout=300)
        self.must("mcu", "--detach", "--serial", f"VR2{SERIAL_BASE + self.number}")
        mark = self.mcu("mark")[0].split()
        self.must("start", "vorlin2tool")
        replies = self.mcu(f"mark {mark[1] if len(mark) == 2 else 0}",
                           f"wait rx Ready {UP_SECONDS * 1000}")
        if replies[-1] != "ok":
            raise Failure(f"the service did not say Ready ({replies[-1]})")
        return "ready"

    def msg_number(self, message, *numbers):
        """The service's answer to a message that only asks (a query)."""
        if self.driver is not None:
            code, out, _ = self.driver.ask(
                ["msg", SERVICE, message, *(decimal(parse_number(n)) for n in numbers)], 60,
                again=True)
        else:
            code, out, _ = self.sd("msg", SERVICE, message, *numbers, timeout=60)
        return int(out) if code == 0 and re.fullmatch(r"-?\d+", out) else None

    def update_text(self):
        if self.driver is not None:
            code, out, _ = self.driver.ask(["ctl", UPDATE_DIALOG, UPDATE_TEXT, "get"], 60)
        else:
            code, out, _ = self.sd("ctl", UPDATE_DIALOG, UPDATE_TEXT, "get", timeout=60)
        return out if code == 0 else None

    def pic_version(self):
        """The PIC version as the service's version box ("Ver info") shows it; the box is
        closed again."""
        if self.sd("msg", SERVICE, "WM_DEVICE_CTRL", CTRL_VERSION_BOX, "--post")[0] != 0:
            return None
        code, out, _ = self.sd("boxes", "--wait", VERSION_BOX, "--timeout", "20", timeout=60)
        version = None
        for line in out.splitlines() if code == 0 else []:
            caption, _, text = line.partition("\t")
            if caption == VERSION_BOX and text.startswith("Version PIC: "):
                version = unescape(text[len("Version PIC: "):].split("\\r\\n")[0])
        self.sd("click", VERSION_BOX, "OK")
        self.sd("window", f"#32770:{VERSION_BOX}", "--gone", "--wait", "10")
        return version

    def suspended(self):
        """Whether the service's last word to the platform was a suspend, with no resume
        after it (its record, Sim/trace.txt)."""
        try:
            with open(os.path.join(self.dev.sim, "trace.txt"), encoding="latin-1") as f:
                trace = f.read()
        except OSError:
            return False
        return trace.rfind(SUSPEND) > trace.rfind(RESUME)

    def report(self):
        """The items of the service's report file, [(C, K, V, T)], or None when there is
        none. The service replaces the file beside itself (written whole as .new, the old one
        removed, the new one moved): a read in between finds it under the new name."""
        for attempt in range(3):
            for name in (REPORT, REPORT + ".new"):
                found = self.dev.find_file(name)
                if found is None:
                    continue
                try:
                    with open(self.dev.path(*found.split("\\")), "rb") as f:
                        document = ElementTree.fromstring(f.read())
                except (OSError, ElementTree.ParseError):
                    continue
                return [(item.get("C", ""), item.get("K", ""), item.get("V", ""),
                         item.get("T", "")) for item in document.findall("Item")]
            time.sleep(0.05)
        return None


def unescape(text):
    """A text as `boxes` writes it: \\xHH, \\n, \\r, \\t back to their characters."""
    return re.sub(r"\\(x[0-9A-Fa-f]{2}|[nrt\\])", lambda m: {
        "n": "\n", "r": "\r", "t": "\t", "\\": "\\"}.get(m[1], None) or chr(int(m[1][1:], 16)),
        text)


def units_of(folder):
    """The units the line's folder holds (numbered device roots), by number."""
    try:
        names = os.listdir(folder)
    except OSError:
        return []
    units = [Unit(int(name), folder) for name in names if re.fullmatch(r"[1-9][0-9]*", name)]
    return sorted((u for u in units if u.dev.is_device_root()), key=lambda u: u.number)


def each(units, work):
    """work(unit) for every unit at once, each in a thread; {number: result or Failure}."""
    results = {}

    def run(unit):
        try:
            results[unit.number] = work(unit)
        except Failure as failure:
            results[unit.number] = failure
        except Exception as error:  # one unit's trouble must not hide the others' results
            results[unit.number] = Failure(f"{type(error).__name__}: {error}")

    threads = [threading.Thread(target=run, args=(unit,), daemon=True) for unit in units]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return results


def table(header, rows):
    """Columns padded to their widest cell; the last column as it is."""
    widths = [max(len(str(row[i])) for row in [header, *rows]) for i in range(len(header) - 1)]
    lines = []
    for row in [header, *rows]:
        cells = [str(cell).ljust(width) for cell, width in zip(row, widths)]
        lines.append("  ".join(cells + [str(row[-1])]).rstrip())
    return "\n".join(lines)


def one_line(text):
    return " ".join(text.split()) if text else ""


# ---- up ----


def line_up(folder, n, out=sys.stdout):
    started = time.monotonic()
    os.makedirs(folder, exist_ok=True)
    units = [Unit(number, folder) for number in range(1, n + 1)]
    lock = threading.Lock()

    def work(unit):
        began = time.monotonic()
        try:
            said = unit.up()
        except Failure as failure:
            with lock:
                print(f"unit {unit.number}: failed: {failure}", file=out, flush=True)
            raise
        with lock:
            print(f"unit {unit.number}: {said} in {time.monotonic() - began:.1f} s "
                  f"({unit.root})", file=out, flush=True)
        return said

    results = each(units, work)
    failed = [n for n, r in results.items() if isinstance(r, Failure)]
    print(f"{len(units) - len(failed)} of {len(units)} units up in "
          f"{time.monotonic() - started:.1f} s", file=out, flush=True)
    return 1 if failed else 0


# ---- status ----


def charger_text(code):
    """The service's battery state code: 3 charging (bit 2 of the charger flags), 2 (bit 3),
    1 neither."""
    return {3: "3 charging", 2: "2", 1: "1"}.get(code, "-")


def unit_status(unit, pic=True):
    row = {"unit": unit.number, "root": unit.root, "up": False, "serial": None, "pic": None,
           "battery": None, "charger": None, "checklist": None, "update": None,
           "suspended": None}
    if not (unit.running("mcu") and unit.running("vorlin2tool")):
        return row
    row["up"] = True
    code = unit.msg_number("WM_DEVICE_CTRL", CTRL_SERIAL)
    if code is not None and code & 0xFFFF:
        row["serial"] = f"VR2{code & 0xFFFF}"
    capacity = unit.msg_number("WM_QUERY_BATTERY", QUERY_CAPACITY)
    row["battery"] = capacity if capacity is not None and capacity >= 0 else None
    state = unit.msg_number("WM_QUERY_BATTERY", QUERY_STATE)
    row["charger"] = state if state is not None and state >= 0 else None
    items = unit.report()
    if items is not None:
        row["checklist"] = sum(1 for _, _, value, kind in items
                               if (value == "OK" if kind == "Check" else value != ""))
    row["update"] = unit.update_text()
    row["suspended"] = unit.suspended()
    if pic:
        row["pic"] = unit.pic_version()
    return row


def status_rows(units, pic=True):
    results = each(units, lambda unit: unit_status(unit, pic))
    return [results[u.number] if not isinstance(results[u.number], Failure) else
            {"unit": u.number, "root": u.root, "up": False, "error": str(results[u.number])}
            for u in units]


def dash(value):
    return "-" if value is None or value == "" else value


def status_table(rows):
    """One row per unit; the update dialog's text, the longest, last."""
    header = ["unit", "root", "serial", "PIC", "battery", "charger", "checklist", "suspended",
              "last update"]
    body = []
    for r in rows:
        if not r["up"]:
            body.append([r["unit"], r["root"], "down", "", "", "", "", "", r.get("error", "")])
            continue
        body.append([r["unit"], r["root"], dash(r["serial"]), dash(r["pic"]),
                     "-" if r["battery"] is None else f"{r['battery']} %",
                     charger_text(r["charger"]),
                     "no report" if r["checklist"] is None else f"{r['checklist']}/{REPORT_ITEMS}",
                     "yes" if r["suspended"] else "no", dash(one_line(r["update"]))])
    return table(header, body)


# ---- update ----


class Progress:
    """What each unit's update has come to; written to the line's update.json as it goes, for
    the station's page."""

    def __init__(self, folder, units, path):
        self.lock = threading.Lock()
        self.file = os.path.join(folder, "update.json")
        self.units = {u.number: {"unit": u.number, "phase": "waiting", "position": 0,
                                 "range": 0, "text": "", "memory": "", "ok": None,
                                 "seconds": None} for u in units}
        self.state = {"file": path, "running": True, "started": time.time(), "units": []}

    def set(self, number, **values):
        with self.lock:
            self.units[number].update(values)

    def snapshot(self):
        with self.lock:
            return dict(self.state, units=[dict(u) for _, u in sorted(self.units.items())])

    def save(self, running=True):
        with self.lock:
            self.state["running"] = running
        try:
            write_atomic(self.file, json.dumps(self.snapshot()))
        except OSError:
            pass


def update_unit(unit, path, progress, timeout):
    """One unit's update from the firmware file at path (a host path): the service given the
    file, its dialog followed to the result, the simulator's memory compared with the file."""
    began = time.monotonic()
    number = unit.number
    progress.set(number, phase="starting")
    # The flash disk is the device's: no link in it is followed.
    copy_beneath(unit.dev.root, "/".join(UPDATE_FILE.strip("\\").split("\\")), path)
    code, out, err = unit.sd("copydata", SERVICE, "2", UPDATE_FILE, "--wait", "0")
    if code != 0 or not out.startswith("result"):
        raise Failure(f"the service took no firmware file: {err or out}")
    if out.split()[1] == "-1":
        raise Failure("an update already runs on this unit")
    progress.set(number, phase="updating")
    top = None
    deadline = time.monotonic() + timeout
    while True:
        text = unit.update_text()
        if text is not None and text != STARTING:
            break
        if time.monotonic() > deadline:
            raise Failure(f"no result in {timeout:g} s")
        if top is None:
            code, out, _ = unit.sd("ctl", UPDATE_DIALOG, UPDATE_PROGRESS, "send", PBM_GETRANGE,
                                   "0")
            top = int(out) if code == 0 and out.isdigit() and int(out) > 0 else None
        code, out, _ = unit.sd("ctl", UPDATE_DIALOG, UPDATE_PROGRESS, "send", PBM_GETPOS)
        if code == 0 and out.isdigit():
            progress.set(number, position=int(out), range=top or 0)
        time.sleep(0.3)
    progress.set(number, phase="checking", text=text)
    compare = unit.mcu(f"memory compare {path}")[0]
    memory = "same as the file" if compare == "ok" else compare.removeprefix("error ")
    ok = text == DONE and compare == "ok"
    if text == DONE:
        # An update may end before its bar was looked at: a success fills it.
        if top is None:
            code, out, _ = unit.sd("ctl", UPDATE_DIALOG, UPDATE_PROGRESS, "send", PBM_GETRANGE,
                                   "0")
            top = int(out) if code == 0 and out.isdigit() else None
        if top:
            progress.set(number, position=top, range=top)
    progress.set(number, phase="done" if ok else "failed", memory=memory, ok=ok,
                 seconds=round(time.monotonic() - began, 1))
    return ok


def bar(unit, width=24):
    done, top = unit["position"], unit["range"]
    filled = width * done // top if top else 0
    figures = f"{done}/{top}" if top else ""
    return f"[{'#' * filled}{'.' * (width - filled)}] {figures}"


def progress_line(u):
    said = {"waiting": "waiting", "starting": "starting", "updating": "updating",
            "checking": "comparing the memory", "done": "done", "failed": "FAILED"}[u["phase"]]
    return f"unit {u['unit']}: {bar(u)} {said}"


def line_update(folder, units, path, timeout, out=sys.stdout):
    path = os.path.abspath(path)
    if not os.path.isfile(path):
        raise Failure(f"line update: no firmware file {path}")
    if not units:
        raise Failure(f"line update: no units in {folder}: `simdevice line up N` first")
    progress = Progress(folder, units, path)
    progress.save()
    started = time.monotonic()
    results = {}
    live = out.isatty()
    said = {}

    def show(final=False):
        snap = progress.snapshot()["units"]
        if live:
            if show.drawn:
                out.write(f"\x1b[{len(snap)}F")
            for u in snap:
                out.write("\x1b[2K" + progress_line(u) + "\n")
            show.drawn = True
        else:
            # Without a terminal: a line whenever a unit's phase changes.
            for u in snap:
                if said.get(u["unit"]) != u["phase"]:
                    said[u["unit"]] = u["phase"]
                    out.write(progress_line(u) + "\n")
        out.flush()
    show.drawn = False

    def work(unit):
        try:
            return update_unit(unit, path, progress, timeout)
        except Failure as failure:
            progress.set(unit.number, phase="failed", ok=False, text=str(failure),
                         seconds=round(time.monotonic() - started, 1))
            raise

    runner = threading.Thread(target=lambda: results.update(each(units, work)), daemon=True)
    runner.start()
    while runner.is_alive():
        show()
        progress.save()
        runner.join(0.5)
    show(final=True)
    progress.save(running=False)
    snap = progress.snapshot()["units"]
    rows = [[u["unit"], "ok" if u["ok"] else "FAILED",
             "-" if u["seconds"] is None else f"{u['seconds']:.1f} s", dash(u["memory"]),
             one_line(u["text"])] for u in snap]
    print(file=out)
    print(table(["unit", "result", "time", "memory", "the dialog's text"], rows), file=out)
    passed = sum(1 for u in snap if u["ok"])
    print(f"{passed} of {len(snap)} units updated in {time.monotonic() - started:.1f} s",
          file=out, flush=True)
    return 0 if passed == len(snap) else 1


# ---- report ----


def unit_record(unit):
    """A unit's record: the service's serial number, PIC version and last update text, and the
    items of its report file."""
    status = unit_status(unit, pic=True)
    items = unit.report()
    return {"unit": unit.number, "root": unit.root, "serial": status["serial"],
            "pic": status["pic"], "update": status["update"], "report": items is not None,
            "items": [{"C": c, "K": k, "V": v, "T": t} for c, k, v, t in items or []]}


def records(units):
    results = each(units, unit_record)
    return [results[u.number] if not isinstance(results[u.number], Failure) else
            {"unit": u.number, "root": u.root, "serial": None, "pic": None, "update": None,
             "report": False, "items": [], "error": str(results[u.number])} for u in units]


FIXED_COLUMNS = ["unit", "serial", "PIC version", "last update", "report", "root"]


def item_columns(found):
    """The report items' columns, "C/K", in the order the reports hold them."""
    columns = []
    for record in found:
        for item in record["items"]:
            name = f"{item['C']}/{item['K']}"
            if name not in columns:
                columns.append(name)
    return columns


def csv_text(found):
    columns = item_columns(found)
    text = io.StringIO()
    writer = csv.writer(text, lineterminator="\n")
    writer.writerow(FIXED_COLUMNS + columns)
    for record in found:
        values = {f"{i['C']}/{i['K']}": i["V"] for i in record["items"]}
        writer.writerow([record["unit"], record["serial"] or "", record["pic"] or "",
                         one_line(record["update"]), "yes" if record["report"] else "no",
                         record["root"]] + [values.get(c, "") for c in columns])
    return text.getvalue()


def report_table(found):
    """One row per item, one column per unit."""
    columns = item_columns(found)
    header = ["item"] + [f"unit {r['unit']}" for r in found]
    rows = [["serial"] + [dash(r["serial"]) for r in found],
            ["PIC version"] + [dash(r["pic"]) for r in found],
            ["report.xml"] + ["yes" if r["report"] else "none" for r in found]]
    for column in columns:
        rows.append([column] + [dash({f"{i['C']}/{i['K']}": i["V"]
                                      for i in r["items"]}.get(column)) for r in found])
    rows.append(["last update"] + [dash(one_line(r["update"])[:40]) for r in found])
    # Every column padded: the table is read down as well as across.
    widths = [max(len(str(row[i])) for row in [header, *rows]) for i in range(len(header))]
    return "\n".join("  ".join(str(c).ljust(w) for c, w in zip(row, widths)).rstrip()
                     for row in [header, *rows])


def write_file(path, text, what):
    try:
        write_atomic(os.path.abspath(path), text)
    except OSError as error:
        raise Failure(f"line report: cannot write the {what} {path}: {error.strerror}")


# ---- the verb ----


def line_parser():
    top = Parser(prog="simdevice line", allow_abbrev=False,
                 description="A production line of simulated devices, DIR/1 ... DIR/N.")
    top.add_argument("--dir", metavar="DIR", help="the line's folder (default $VORLIN2_LINE, "
                     "else build/line)")
    verbs = top.add_subparsers(dest="action", metavar="ACTION", parser_class=Parser)
    up = verbs.add_parser("up", help="start N devices, each waiting for its service's Ready")
    up.add_argument("n", type=count, metavar="N")
    status = verbs.add_parser("status", help="one row per device, from its service")
    status.add_argument("--json", action="store_true", help="the rows as JSON")
    status.add_argument("--quick", action="store_true",
                        help="without the PIC version (which opens the version box)")
    update = verbs.add_parser("update", help="update every device's microcontroller at once")
    update.add_argument("file", metavar="FILE", help="the firmware file (Intel HEX)")
    update.add_argument("--timeout", type=seconds, default=UPDATE_SECONDS, metavar="S",
                        help=f"of each device's update (default {UPDATE_SECONDS})")
    report = verbs.add_parser("report", help="every device's report, serial number, PIC "
                                             "version and last update in one table")
    report.add_argument("--csv", metavar="F", help="also write it as CSV, a row per device")
    report.add_argument("--json", metavar="F", help="also write it as JSON")
    down = verbs.add_parser("down", help="end every device of the line (and the station's "
                                         "page)")
    view = verbs.add_parser("view", help="the station's page: print its URL and return")
    view.add_argument("--open", action="store_true", help="also open it where there is a "
                      "display")
    view.add_argument("--stop", action="store_true", help="end the page")
    for parser in (up, status, update, report, down, view):
        parser.add_argument("--dir", metavar="DIR", help="the line's folder")
    return top


ACTIONS = ("up N [--dir DIR]; status [--json] [--quick]; update FILE [--timeout S]; "
           "report [--csv F] [--json F]; down; view [--open] | view --stop; "
           "VERB N|all ARGS: a simdevice verb on device N, or on every device. "
           "`simdevice line ACTION --help` describes an action.")


def line_arguments(v):
    v.description = f"{v.description}. Actions: {ACTIONS}"
    v.add_argument("--dir", metavar="DIR", help="the line's folder: its devices are DIR/1 ... "
                   "DIR/N (default $VORLIN2_LINE, else build/line)")
    v.add_argument("words", nargs=argparse.REMAINDER, metavar="ACTION [ARGS]")


def pass_on(folder, words):
    """`line VERB N|all ARGS`: the verb on one device or on each."""
    if len(words) < 2 or not (words[1] == "all" or words[1].isdigit()):
        raise Failure(f"line {words[0]}: give the device's number or all (`line {words[0]} 3 "
                      "...`)", EXIT_USAGE)
    verb, which, rest = words[0], words[1], words[2:]
    units = units_of(folder)
    if which != "all":
        units = [u for u in units if u.number == int(which)]
        if not units:
            raise Failure(f"line: no device {which} in {folder}")
        env = dict(os.environ)
        return subprocess.run([SIMDEVICE, *UNIT_OPTIONS, "--root", units[0].root, verb, *rest],
                              env=env, stdin=subprocess.DEVNULL).returncode
    results = each(units, lambda unit: unit.sd(verb, *rest, timeout=600))
    worst = 0
    for unit in units:
        code, out, err = results[unit.number]
        for text in filter(None, [out, err]):
            for line in text.splitlines():
                print(f"{unit.number}: {line}", flush=True)
        worst = max(worst, code)
    return worst


def verb_line(dev, a):
    UNIT_OPTIONS[:] = ["--no-sandbox"] if dev.no_sandbox else []
    words = list(a.words)
    folder = a.dir
    if words and words[0] not in OWN_VERBS and not words[0].startswith("-"):
        return pass_on(os.path.abspath(folder or os.environ.get("VORLIN2_LINE") or DEFAULT_DIR),
                       words)
    parser = line_parser()
    if not words:
        parser.print_help(sys.stderr)
        return EXIT_USAGE
    if words[0] in ("-h", "--help"):
        parser.print_help()
        return 0
    b = parser.parse_args(words)
    folder = os.path.abspath(b.dir or folder or os.environ.get("VORLIN2_LINE") or DEFAULT_DIR)
    if b.action == "up":
        if b.n < 1:
            raise Failure("line up: N is 1 or more", EXIT_USAGE)
        return line_up(folder, b.n)
    units = units_of(folder)
    if b.action == "status":
        rows = status_rows(units, pic=not b.quick)
        print(json.dumps(rows, indent=1) if b.json else
              status_table(rows) if rows else f"no devices in {folder}", flush=True)
        return 0
    if b.action == "update":
        return line_update(folder, units, b.file, b.timeout)
    if b.action == "report":
        found = records(units)
        if b.csv:
            write_file(b.csv, csv_text(found), "CSV file")
        if b.json:
            write_file(b.json, json.dumps(found, indent=1) + "\n", "JSON file")
        print(report_table(found) if found else f"no devices in {folder}", flush=True)
        return 0
    if b.action == "down":
        from simview import station_launch
        station_launch.stop(folder)
        each(units, lambda unit: unit.sd("down"))
        return 0
    if b.action == "view":
        from simview import station_launch
        if b.stop:
            station_launch.stop(folder)
            return 0
        try:
            url = station_launch.start(folder, SIMDEVICE)
        except station_launch.ViewError as error:
            raise Failure(str(error))
        print(url, flush=True)
        if b.open and not station_launch.open_browser(url):
            print("simdevice: no browser to open here: open the URL yourself", file=sys.stderr)
        return 0
    raise Failure(f"line: no action {b.action}", EXIT_USAGE)


VERBS = [
    Verb("line", verb_line, "a production line of N devices: up N, status, update FILE, report, "
                            "down, view; VERB N|all ARGS on its devices", line_arguments,
         needs_device=False),
]
