"""The page of `simdevice view`: the device's screen through noVNC, its front panel, its records.

Run by Debian's /usr/bin/python3 (it uses Debian's websockify) as
`python3 -m simview.server CONFIG.json`; `launch` writes the configuration and starts it.

Listens on 127.0.0.1 only, on a port the system picks, and answers only requests whose path
starts with the random token of the printed URL, and whose Host is this address; so the page,
its files, its actions and the screen's WebSocket are out of reach without the URL. Every
control of the panel runs the simdevice verb that does the same thing from the command line, so
the panel and the verbs cannot drift apart.
"""

import fcntl
import hmac
import http.server
import json
import mimetypes
import os
import select
import socket
import stat
import subprocess
import sys
import threading
import time
import traceback
import urllib.parse
import xml.etree.ElementTree as ElementTree

from websockify.websocket import WebSocket, WebSocketWantReadError, WebSocketWantWriteError
from websockify.websocketserver import WebSocketRequestHandlerMixIn

import control_socket  # tools/, on the server's path
from simdev.programs import ServedDriver

HERE = os.path.dirname(os.path.abspath(__file__))
STATIC = os.path.join(HERE, "static")
NOVNC = "/usr/share/novnc"

SERVICE = "PlimsoInternal"
UPDATE_DIALOG = "#32770:Firmware update"
# The firmware update dialog's progress bar and text (the service's resources).
UPDATE_PROGRESS, UPDATE_TEXT = "1109", "1190"
PBM_GETRANGE, PBM_GETPOS = "0x407", "0x408"

KEYS = ("esc", "sw1", "sw2", "rec")
KEY_MOVES = ("press", "make", "break")
STICKS = ("USB HD", "USB HD2")
CARD = "MMC Card"
CARD_MOVES = ("insert", "remove")
# The records a pane follows, by the name the page asks for, and how their bytes read: the
# device log is 8-bit text with CR LF.
RECORDS = {"mcu": ("Sim", "mcu.log"), "trace": ("Sim", "trace.txt"),
           "devlog": ("FlashDisk", "DevLog.txt")}
RECORD_ENCODING = {"mcu": "utf-8", "trace": "utf-8", "devlog": "latin-1"}
# The device log's older generation, where the newest entries went until the log rotated.
DEVLOG_OLDER = ("FlashDisk", "DevLog_pt2.txt")
# The checklist's report and burn-in files on the flash disk (the service always writes these).
REPORT = ("FlashDisk", "Plimso", "report.xml")
BURNIN = ("FlashDisk", "Plimso", "burnin.xml")
# What a pane gets at first, and at most per request; how much of a record one request reads
# at most while it skips a firmware update's frames.
TAIL_FIRST, TAIL_MOST, TAIL_READ_MOST = 32 * 1024, 256 * 1024, 8 * 1024 * 1024
# While nobody has looked for this long, the service and the firmware dialog are not asked.
WATCH_IDLE_S = 5
# Between two rounds of questions to the service (each a request to a window driver that stays
# running in the device, a few milliseconds).
SERVICE_PAUSE_S = 0.3
# Between two looks at the firmware dialog's progress bar while it is shown, and for the
# dialog while it is not.
FIRMWARE_PAUSE_S, FIRMWARE_CLOSED_PAUSE_S = 0.05, 0.5
# The screenshots the page takes, beside the view's state.
SHOTS = ("Sim", "run", "view", "shots")
# Bootloader requests and their replies in the frame log: erase 3, write 2, read 1, finish 8.
BOOT_TYPES = {"1", "2", "3", "8"}
# The server's log (its standard error, server.log) is kept at most LOG_MOST bytes: a line that
# would take it past that first drops the oldest lines, down to the newest LOG_KEEP bytes. A
# request is one line of at most LINE_MOST characters.
LOG_MOST, LOG_KEEP, LINE_MOST = 256 * 1024, 128 * 1024, 2048
# A device's action is a small JSON object.
ACTION_MOST = 4096
# What a client sends reaches the log with its control characters (C0, DEL, C1) as \xNN and its
# backslashes doubled, so that no line can move the terminal's cursor, ring it, or pass for
# another line.
LOG_ESCAPES = str.maketrans({**{c: f"\\x{c:02x}" for c in (*range(0x20), *range(0x7F, 0xA0))},
                             ord("\\"): "\\\\"})


class BadRequest(Exception):
    pass


def json_body(data):
    """The value of a request's JSON body. Anything the parser cannot take is a BadRequest: text
    that is no JSON, bytes that are no UTF-8, and values nested deeper than the parser recurses
    (about 1,000 levels)."""
    try:
        return json.loads(data)
    except RecursionError:
        raise BadRequest("the JSON is nested too deeply") from None
    except ValueError as error:
        raise BadRequest(f"no JSON: {error}") from None


class BoundedLog:
    """The server's log: its standard error, kept at most LOG_MOST bytes when that is a file
    (launch makes it server.log). The oldest lines go first. Everything written to sys.stderr
    comes here too, so a traceback of a thread that fails counts against the bound as well."""

    def __init__(self, fd):
        self.fd = fd
        self.lock = threading.Lock()
        self.bounded = stat.S_ISREG(os.fstat(fd).st_mode)
        if self.bounded:
            # Writes go where the file ends after a cut, whoever opened it for appending.
            flags = fcntl.fcntl(fd, fcntl.F_GETFL)
            fcntl.fcntl(fd, fcntl.F_SETFL, flags & ~os.O_APPEND)

    def write(self, text):
        data = text.encode("utf-8", "backslashreplace")
        with self.lock:
            if self.bounded:
                size = os.lseek(self.fd, 0, os.SEEK_END)
                if size + len(data) > LOG_MOST:
                    self.cut(size)
            while data:
                data = data[os.write(self.fd, data):]
        return len(text)

    def flush(self):
        pass

    def fileno(self):
        return self.fd

    def isatty(self):
        return False

    def cut(self, size):
        """Keeps the newest LOG_KEEP bytes, from the start of a line, behind a line that says so."""
        # The file may be open for writing only: it is read through a descriptor of its own.
        with open(f"/proc/self/fd/{self.fd}", "rb") as f:
            f.seek(max(0, size - LOG_KEEP))
            kept = f.read(LOG_KEEP)
        if size > LOG_KEEP:
            kept = kept[kept.find(b"\n") + 1:] if b"\n" in kept else b""
        note = (f"{time.strftime('%d/%b/%Y %H:%M:%S')} the log's older lines were dropped: it "
                f"is kept at most {LOG_MOST} bytes\n").encode()
        os.pwrite(self.fd, note + kept, 0)
        os.ftruncate(self.fd, len(note) + len(kept))
        os.lseek(self.fd, 0, os.SEEK_END)


def log_text(text):
    """A line of the log made of what a client sent: escaped, and LINE_MOST characters at most."""
    text = text.translate(LOG_ESCAPES)
    if len(text) > LINE_MOST:
        text = f"{text[:LINE_MOST]}... ({len(text) - LINE_MOST} characters more)"
    return text


def failure_text(error):
    """What failed, in a few words: a client that went away, or where the server failed."""
    if isinstance(error, (ConnectionError, TimeoutError)):
        return f"the client went away ({type(error).__name__})"
    where = traceback.extract_tb(error.__traceback__)[-1:]
    at = f" at {os.path.basename(where[0].filename)}:{where[0].lineno}" if where else ""
    return f"failed: {type(error).__name__}: {error}{at}"


def byte_value(value):
    if not isinstance(value, int) or isinstance(value, bool) or not 0 <= value <= 0xFF:
        raise BadRequest("a value from 0 to 255")
    return value


def verb_for(request):
    """The simdevice verb (its arguments) that does what a panel control asks."""
    action = request.get("action")
    if action == "key":
        key, move = request.get("key"), request.get("move", "press")
        if key not in KEYS or move not in KEY_MOVES:
            raise BadRequest(f"key is one of {KEYS}, move one of {KEY_MOVES}")
        return ["mcuctl", "press", key] if move == "press" else ["mcuctl", "key", key, move]
    if action == "battery":
        return ["mcuctl", "battery", f"{byte_value(request.get('value')):02X}"]
    if action == "charger":
        return ["mcuctl", "charger", f"{byte_value(request.get('value')):02X}"]
    if action == "voltage":
        return ["mcuctl", "voltage", f"{byte_value(request.get('value')):02X}"]
    if action == "power":
        return ["power", "notify", "resume"]
    if action == "checklist":
        return ["msg", SERVICE, "WM_SHOW_CHECKLIST"]
    if action == "stick":
        name, move = request.get("stick"), request.get("move")
        if name not in STICKS or move not in ("plug", "pull"):
            raise BadRequest(f"stick is one of {STICKS}, move plug or pull")
        return ["stick", move, name]
    if action == "card":
        move = request.get("move")
        if move not in CARD_MOVES:
            raise BadRequest(f"move is one of {CARD_MOVES}")
        return ["card", move]
    if action == "screenshot":
        return ["screenshot", time.strftime("screen-%Y%m%d-%H%M%S.png")]
    raise BadRequest(f"no action {action!r}")


def device_path(root, parts):
    """A device file by its path from the root, its folders and name in any letter case, as the
    device's programs name them ("\\flashdisk\\plimso\\report.xml")."""
    path = root
    for part in parts:
        exact = os.path.join(path, part)
        if os.path.exists(exact):
            path = exact
            continue
        try:
            path = os.path.join(path, next(n for n in os.listdir(path)
                                           if n.lower() == part.lower()))
        except (OSError, StopIteration):
            return exact
    return path


def log_seconds(line):
    """The time of a frame-log line (HH:MM:SS.mmm), in seconds of its day; None without one."""
    try:
        hours, minutes, seconds = line[:12].split(":")
        return int(hours) * 3600 + int(minutes) * 60 + float(seconds)
    except ValueError:
        return None


def read_on(path, offset):
    """(what a growing log holds past offset, whether it is shorter than offset): from its start
    when it was emptied meanwhile; (None, False) when there is no log."""
    try:
        with open(path, "rb") as f:
            size = os.fstat(f.fileno()).st_size
            shrunk = size < offset
            f.seek(0 if shrunk else offset)
            return f.read(), shrunk
    except FileNotFoundError:
        return None, False


class FrameLog:
    """What the page needs of the microcontroller simulator's frame log, read once from its
    start and then on from where the last look ended: the last battery and charger reports it
    sent, and where firmware updates lie (from "note bootloader entered" to the "note update:"
    line the simulator ends each with), whose frames the line pane shows as one line."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        self.restart()

    def restart(self):
        self.offset = 0
        self.reports = {}
        # Byte ranges of the frames of each update: [start, end), end None while it runs.
        self.spans = []
        self.update = None

    def scan(self):
        with self.lock:
            data, shrunk = read_on(self.path, self.offset)
            if data is None or shrunk:
                self.restart()
            if data is None:
                return
            end = data.rfind(b"\n") + 1
            at = self.offset
            for raw in data[:end].splitlines(keepends=True):
                self.take(at, raw.decode("utf-8", errors="replace").rstrip("\n"), len(raw))
                at += len(raw)
            self.offset = at

    def take(self, at, line, length):
        words = line.split(" ", 3)
        if len(words) < 3:
            return
        kind, rest = words[1], " ".join(words[2:])
        if kind == "note":
            if rest == "bootloader entered":
                self.spans.append([at + length, None])
                self.update = {"requests": 0, "bytes": 0, "first": log_seconds(line),
                               "last": log_seconds(line)}
            elif self.update is not None and (rest.startswith("update:")
                                              or rest.startswith("start")):
                self.spans[-1][1] = at
                self.update = None
            return
        if kind == "tx" and words[2] == "10" and len(words) > 3:
            for name, prefix in (("battery", '"BatteryState='), ("charger", '"ChargerState=')):
                if words[3].startswith(prefix):
                    value = number(words[3][len(prefix):len(prefix) + 2], 16)
                    if value is not None:
                        self.reports[name] = value
        if self.update is None or kind not in ("rx", "tx"):
            return
        data = words[3].split() if len(words) > 3 else []
        self.update["bytes"] += 1 + len(data)
        self.update["last"] = log_seconds(line)
        # The restart request (01 00) comes after the update, and is no request of it.
        if kind == "rx" and words[2] in BOOT_TYPES and not (words[2] == "1" and data == ["00"]):
            self.update["requests"] += 1

    def hidden(self, at):
        """Whether the line at this offset is a frame of an update."""
        return any(start <= at and (end is None or at < end) for start, end in self.spans)

    def summary(self, total):
        """One line for the running update, as the simulator's console shows it; "" when none
        runs. total is the requests the update takes (its dialog's progress range)."""
        with self.lock:
            update = self.update
            if update is None:
                return ""
            done = update["requests"]
            text = (f"update {done}/{total if total else '?'} requests, "
                    f"{update['bytes'] / 1000:.1f} kB")
            if update["first"] is not None and update["last"] is not None:
                seconds = (update["last"] - update["first"]) % 86400
                if seconds > 0.2 and done > 0:
                    text += f", {update['bytes'] / 1000 / seconds:.1f} kB/s"
                    if total and total >= done:
                        text += f", {seconds / done * (total - done):.0f} s left"
            return text

    def visible_start(self, size, most):
        """Where to start so that about `most` bytes shown (outside the updates) follow."""
        with self.lock:
            spans = [(s, e if e is not None else size) for s, e in self.spans if s < size]
        at, need = size, most
        for start, end in reversed(spans):
            if end >= at:
                at = min(at, start)
                continue
            if at - end >= need:
                return at - need
            need -= at - end
            at = start
        return max(0, at - need)


class PowerRecord:
    """The device's power and backlight as its hardware record tells them, read on from where
    the last look ended. The service answers no question about these: its suspend sequence and
    its resume leave their marks in the record. The backlight is the PWM duty while pin 13
    carries the PWM (function 0), else the pin's level."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        self.offset = 0
        self.state = "on"
        self.duty = None
        self.pin13 = {"function": None, "level": None}
        self.gpio = True

    def scan(self):
        with self.lock:
            data, shrunk = read_on(self.path, self.offset)
            if shrunk:
                # Emptied by `trace --clear`: the device is as it was; read on anew.
                self.offset = 0
            if data is None:
                return self.view()
            end = data.rfind(b"\n") + 1
            for raw in data[:end].splitlines():
                self.take(raw.decode("utf-8", errors="replace").split())
            self.offset += end
            return self.view()

    def take(self, words):
        if len(words) < 2:
            return
        line = words[:2]
        if line == ["hw", "InitGpio"]:
            # The platform's initialisation: at start and at every resume.
            self.gpio, self.state = True, "on"
        elif line == ["hw", "ReleaseGpio"]:
            self.gpio = False
        elif line == ["cpu", "SetCpuFrequencyTarget"] and words[2:] == ["100000"] and not self.gpio:
            self.state = "display off"
        elif line == ["power", "SetSystemPowerState"] and len(words) >= 4 and \
                number(words[3], 0) == 0x00200000:
            self.state = "suspended"
        elif line == ["pwm", "SetPwmDuty"] and len(words) >= 4 and words[2] == "1":
            self.duty = number(words[3])
        elif line == ["hw", "SetPinFunction"] and len(words) >= 4 and words[2] == "13":
            self.pin13["function"] = number(words[3])
        elif line == ["hw", "SetPinLevel"] and len(words) >= 4 and words[2] == "13":
            self.pin13["level"] = number(words[3])

    def view(self):
        if self.pin13["function"] == 0:
            backlight = self.duty
        elif self.pin13["function"] is None:
            backlight = None
        else:
            backlight = 100 if self.pin13["level"] == 1 else 0
        return {"state": self.state, "backlight": backlight}


def last_voltage(root):
    """The battery voltage the service last logged (mV), from its device log; None when the log
    holds none (the service writes it only while \\FlashDisk\\logon.txt exists)."""
    found = None
    for parts in (DEVLOG_OLDER, RECORDS["devlog"]):
        try:
            with open(device_path(root, parts), "rb") as f:
                text = f.read().decode("latin-1")
        except OSError:
            continue
        for line in text.splitlines():
            # A time stamp of 13 characters, the tag in a column of 19, a blank, the text.
            if line[13:].startswith("Battery: Voltage"):
                value = number(line[33:].replace("***", "").strip())
                if value is not None:
                    found = value
    return found


def report_items(root):
    """The checklist's report, item by item, and the burn-in result; None for a file that is not
    there or not a document."""
    items = None
    try:
        top = ElementTree.parse(device_path(root, REPORT)).getroot()
        items = [{"category": item.get("C", ""), "key": item.get("K", ""),
                  "value": item.get("V", ""), "check": item.get("T") == "Check"}
                 for item in top.iter("Item")]
    except (OSError, ElementTree.ParseError):
        pass
    burnin = None
    try:
        top = ElementTree.parse(device_path(root, BURNIN)).getroot()
        if top.tag == "burnin":
            burnin = {"startbat": top.get("startbat", ""), "duration": top.get("duration", "")}
    except (OSError, ElementTree.ParseError):
        pass
    return {"items": items, "burnin": burnin}


class Device:
    """The device root as the page sees it, through simdevice and the root's files."""

    def __init__(self, config):
        self.root = config["root"]
        self.simdevice = config["simdevice"]
        # One verb at a time, in the order the page sent them: a key's break never overtakes
        # its make.
        self.verb_lock = threading.Lock()
        self.firmware = {"open": False}
        self.service = {"answered": False}
        self.last_look = 0.0
        self.frames = FrameLog(os.path.join(self.root, *RECORDS["mcu"]))
        self.power = PowerRecord(os.path.join(self.root, *RECORDS["trace"]))
        # The watchers' questions, each watcher with a window driver of its own that stays
        # running, so that a window slow to answer one keeps the other's questions waiting.
        self.drivers = {name: ServedDriver(self.root) for name in ("service", "firmware")}

    def look(self, driver, windrv_args, timeout=30):
        """A question to the device's windows through a watcher's own driver: (exit code,
        output, error). The arguments are the window driver's, as simdevice passes them."""
        return self.drivers[driver].ask(windrv_args, timeout, again=True)

    def verb(self, args, timeout=60):
        with self.verb_lock:
            return self.run(args, timeout)

    def run(self, args, timeout=60):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        try:
            proc = subprocess.run([self.simdevice, "--root", self.root, *args], env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                  timeout=timeout)
            return proc.returncode, proc.stdout.strip(), proc.stderr.strip()
        except subprocess.TimeoutExpired:
            return 124, "", f"simdevice {' '.join(args)} did not finish in {timeout} s"

    def sticks(self):
        return {name: os.path.isdir(os.path.join(self.root, name)) for name in STICKS}

    def card(self):
        return os.path.isdir(os.path.join(self.root, CARD))

    def mcu_running(self):
        return os.path.exists(os.path.join(self.root, "Sim", "mcu.sock"))

    def last_reports(self):
        """The battery and charger values the microcontroller last sent, from its frame log."""
        self.frames.scan()
        return dict(self.frames.reports)

    def shot_path(self, name):
        folder = os.path.join(self.root, *SHOTS)
        os.makedirs(folder, mode=0o700, exist_ok=True)
        return os.path.join(folder, name)

    def state(self):
        self.last_look = time.monotonic()
        return {"sticks": self.sticks(), "card": self.card(), "mcu": self.mcu_running(),
                "firmware": self.firmware, "reports": self.last_reports(),
                "service": self.service, "power": self.power.scan(),
                "voltage": last_voltage(self.root)}

    def looked_at(self):
        return time.monotonic() - self.last_look <= WATCH_IDLE_S

    def watch_service(self):
        """Asks the service for its battery values while somebody looks at the page: the
        capacity in percent (WM_QUERY_BATTERY 13) and the state code it made of the charger's
        flags (12), each -1 before the first report."""
        while True:
            time.sleep(SERVICE_PAUSE_S)
            if not self.looked_at():
                continue
            rc13, capacity, _ = self.look("service", ["msg", SERVICE, "WM_QUERY_BATTERY", "13"])
            rc12, code, _ = self.look("service", ["msg", SERVICE, "WM_QUERY_BATTERY", "12"])
            if rc13 != 0 or rc12 != 0:
                self.service = {"answered": False}
                continue
            self.service = {"answered": True, "capacity": number(capacity),
                            "state": number(code), "at": time.time()}

    def watch_firmware(self):
        """Follows the firmware update dialog's progress bar while somebody looks at the page:
        its position, range and text, read together, over and over while the dialog is shown;
        while it is not, one look for it now and then."""
        while True:
            if not self.looked_at():
                time.sleep(FIRMWARE_CLOSED_PAUSE_S)
                continue
            position = ["ctl", UPDATE_DIALOG, UPDATE_PROGRESS, "send", PBM_GETPOS]
            if not self.firmware["open"]:
                rc, pos, _ = self.look("firmware", position)
                if rc != 0 or number(pos) is None:
                    time.sleep(FIRMWARE_CLOSED_PAUSE_S)
                    continue
            rc, pos, _ = self.look("firmware", position)
            _, top, _ = self.look("firmware", ["ctl", UPDATE_DIALOG, UPDATE_PROGRESS, "send",
                                               PBM_GETRANGE, "0"])
            _, text, _ = self.look("firmware", ["ctl", UPDATE_DIALOG, UPDATE_TEXT, "get"])
            if rc != 0 or number(pos) is None:
                self.firmware = {"open": False}
                continue
            self.firmware = {"open": True, "position": number(pos), "range": number(top),
                             "text": text}
            time.sleep(FIRMWARE_PAUSE_S)

    def tail(self, name, start):
        """The record's lines from start on; from near its end when start is not within it. The
        frames of a firmware update are left out of the line's record: `status` is the one
        line that stands for them while it runs."""
        if name not in RECORDS:
            raise BadRequest(f"no record {name!r}")
        path = device_path(self.root, RECORDS[name])
        frames = name == "mcu"
        if frames:
            self.frames.scan()
        try:
            with open(path, "rb") as f:
                size = os.fstat(f.fileno()).st_size
                # A record emptied in place (`trace --clear`, a device log rotated) starts over.
                reset = start < 0 or start > size
                if reset:
                    start = self.frames.visible_start(size, TAIL_FIRST) if frames else \
                        max(0, size - TAIL_FIRST)
                    if start > 0:
                        # From the start of a line.
                        f.seek(start - 1)
                        start += len(f.readline()) - 1
                f.seek(start)
                data = f.read(TAIL_READ_MOST if frames else TAIL_MOST)
        except FileNotFoundError:
            return {"from": 0, "to": 0, "reset": start != 0, "text": "", "status": ""}
        # Whole lines only: the rest comes with the next request.
        whole = data.rfind(b"\n") + 1
        if whole == 0 and len(data) == TAIL_MOST:
            whole = len(data)
        shown, kept, at = [], 0, start
        for line in data[:whole].splitlines(keepends=True):
            if not (frames and self.frames.hidden(at)):
                shown.append(line)
                kept += len(line)
            at += len(line)
            if kept >= TAIL_MOST:
                break
        text = b"".join(shown).decode(RECORD_ENCODING[name], errors="replace")
        status = self.frames.summary(self.firmware.get("range")) if frames else ""
        return {"from": start, "to": at, "reset": reset, "text": text.replace("\r\n", "\n"),
                "status": status}


def number(text, base=10):
    try:
        return int(text, base)
    except ValueError:
        return None


class BinaryWebSocket(WebSocket):
    """websockify's socket, answering with the sub-protocol noVNC asks for."""

    def select_subprotocol(self, protocols):
        return next((p for p in protocols if p.strip() == "binary"), "")


class Handler(WebSocketRequestHandlerMixIn, http.server.BaseHTTPRequestHandler):
    server_version = "simview"
    SocketClass = BinaryWebSocket
    protocol_version = "HTTP/1.1"

    # ---- the gate ----

    def allowed(self):
        """The token opens the path; the Host must be this server (no other name resolves here)."""
        port = self.server.server_address[1]
        if self.headers.get("Host") not in (f"127.0.0.1:{port}", f"localhost:{port}"):
            self.refuse(403, "wrong host")
            return None
        parts = urllib.parse.urlsplit(self.path)
        segments = parts.path.split("/", 2)
        given = segments[1] if len(segments) > 1 else ""
        if not hmac.compare_digest(given.encode(), self.server.token.encode()):
            self.refuse(403, "the page needs the URL that simdevice view printed")
            return None
        rest = "/" + (segments[2] if len(segments) > 2 else "")
        if len(segments) == 2:
            # /TOKEN without its slash: the page's relative paths need it.
            self.send_response(301)
            self.send_header("Location", f"/{given}/")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        return rest, urllib.parse.parse_qs(parts.query)

    def own_origin(self):
        """Whether a WebSocket's Origin is the page's own: the origin of the Host the gate let
        in. A browser names the page that opens a WebSocket, every time, and a page of another
        site cannot make it name this one; a client that is no browser (websockify's, a test's)
        sends none, and could send any: for those the token is the gate."""
        origin = self.headers.get("Origin")
        return origin is None or origin == f"http://{self.headers.get('Host')}"

    def refuse(self, code, text, close=False):
        self.notes.append(text)
        self.reply(code, json.dumps({"error": text}).encode(), "application/json", close)

    def send_error(self, code, message=None, explain=None):
        """The standard library's refusals (a request line or header it cannot read, a method
        without a handler) as the server's own; the connection ends, since what follows a
        request that could not be read cannot be read either."""
        self.refuse(code, message or self.responses.get(code, ("",))[0], close=True)

    def reply(self, code, body, kind, close=False):
        self.send_response(code)
        if close:
            self.send_header("Connection", "close")
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        # The token is in the URL: no page it links to may learn it.
        self.send_header("Referrer-Policy", "no-referrer")
        self.send_header("X-Content-Type-Options", "nosniff")
        self.send_header("X-Frame-Options", "DENY")
        self.send_header("Content-Security-Policy",
                         "default-src 'self'; img-src 'self' data: blob:; "
                         "style-src 'self' 'unsafe-inline'; frame-ancestors 'none'")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def reply_json(self, value, code=200):
        self.reply(code, json.dumps(value).encode(), "application/json")

    # ---- requests ----

    def do_GET(self):
        gate = self.allowed()
        if not gate:
            return
        path, query = gate
        device = self.server.device
        try:
            if path == "/":
                return self.send_file(os.path.join(STATIC, "index.html"), STATIC)
            if path.startswith("/static/"):
                return self.send_file(os.path.join(STATIC, path[len("/static/"):]), STATIC)
            if path.startswith("/shots/"):
                shots = os.path.join(device.root, *SHOTS)
                return self.send_file(os.path.join(shots, path[len("/shots/"):]), shots)
            if path == "/api/report":
                return self.reply_json(report_items(device.root))
            if path.startswith("/novnc/"):
                return self.send_file(os.path.join(NOVNC, path[len("/novnc/"):]), NOVNC)
            if path == "/api/config":
                return self.reply_json({"vnc_password": self.server.vnc_password})
            if path == "/api/state":
                return self.reply_json(device.state())
            if path == "/api/tail":
                start = int(query.get("from", ["-1"])[0])
                return self.reply_json(device.tail(query.get("name", [""])[0], start))
        except (BadRequest, ValueError) as error:
            return self.refuse(400, str(error))
        self.refuse(404, "no such page")

    def do_HEAD(self):
        self.do_GET()

    def do_POST(self):
        gate = self.allowed()
        if not gate:
            return
        path, _ = gate
        if path != "/api/action":
            return self.refuse(404, "no such action")
        # JSON only: a form on another site cannot send it without the browser asking first.
        if self.headers.get("Content-Type", "").split(";")[0].strip() != "application/json":
            return self.refuse(415, "actions are JSON")
        try:
            args = verb_for(self.read_json(ACTION_MOST, "an action is a small JSON object"))
        except (BadRequest, ValueError) as error:
            return self.refuse(400, str(error))
        device = self.server.device
        answer = {}
        if args[0] == "screenshot":
            # The picture goes beside the view's state, and the page links to it.
            answer["shot"] = "shots/" + args[1]
            args = [args[0], device.shot_path(args[1])]
        rc, out, err = device.verb(args)
        shown = [os.path.relpath(a, device.root) if a.startswith(device.root) else a
                 for a in args]
        answer.update({"ok": rc == 0, "verb": shown, "code": rc, "out": out, "err": err})
        self.reply_json(answer)

    def read_json(self, most, too_big):
        """The request's body, a JSON object of at most `most` bytes."""
        length = int(self.headers.get("Content-Length", "0"))
        if not 0 < length <= most:
            raise BadRequest(too_big)
        data = self.rfile.read(length)
        if len(data) < length:
            raise BadRequest(f"the body ended after {len(data)} of its {length} bytes")
        request = json_body(data)
        if not isinstance(request, dict):
            raise BadRequest("an action is a JSON object")
        return request

    def send_file(self, path, top):
        real = os.path.realpath(path)
        if not real.startswith(os.path.realpath(top) + os.sep) or not os.path.isfile(real):
            return self.refuse(404, "no such file")
        kind = mimetypes.guess_type(real)[0] or "application/octet-stream"
        if real.endswith(".js"):
            kind = "text/javascript"
        with open(real, "rb") as f:
            self.reply(200, f.read(), kind)

    # ---- the screen ----

    def handle_upgrade(self):
        gate = self.allowed()
        if not gate:
            return
        if gate[0] != "/websockify":
            return self.refuse(404, "no such socket")
        if not self.own_origin():
            return self.refuse(403, "the screen is only for the page's own origin")
        super().handle_upgrade()

    def handle_websocket(self):
        """Carries the VNC connection between the page and x11vnc, both ways, until one ends."""
        self.log_request_line()  # now, not when the screen closes
        try:
            target = control_socket.connection(self.server.vnc_socket, 10)
        except OSError as error:
            self.log_message("no VNC server: %s", error)
            self.request.close(1011, "no VNC server")
            return
        target.settimeout(None)
        ws = self.request
        to_page, to_vnc = [], b""
        try:
            while True:
                writers = ([target] if to_vnc else []) + ([ws] if to_page else [])
                readable, writable, _ = select.select([ws, target], writers, [], 30)
                if ws in writable:
                    try:
                        ws.sendmsg(to_page.pop(0))
                    except WebSocketWantWriteError:
                        pass
                if target in writable:
                    sent = target.send(to_vnc)
                    to_vnc = to_vnc[sent:]
                if ws in readable or ws.pending():
                    try:
                        data = ws.recv()
                    except WebSocketWantReadError:
                        data = b""
                    if data is None:
                        return
                    to_vnc += data
                if target in readable:
                    data = target.recv(65536)
                    if not data:
                        ws.close(1000, "the VNC server closed")
                        return
                    to_page.append(data)
        except (OSError, ConnectionError):
            return
        finally:
            target.close()

    # ---- the log: one line a request ----

    def handle_one_request(self):
        """One request, and its line in the log when it is done: the client, the request line,
        the answer's code, why it was refused, and what failed. A client that went away in the
        middle, or a failure of the server, is a few words in that line, never a traceback."""
        self.raw_requestline, self.requestline = b"", ""
        self.answer, self.notes, self.logged = None, [], False
        try:
            super().handle_one_request()
        except Exception as error:
            self.close_connection = True
            if not self.raw_requestline and isinstance(error, (ConnectionError, TimeoutError)):
                return  # closed between two requests: the connection's end, no failed request
            self.notes.append(failure_text(error))
        if (self.raw_requestline and not self.logged) or self.notes:
            self.log_request_line()

    def parse_request(self):
        if not super().parse_request():
            return False
        if not self.raw_requestline.endswith(b"\n"):
            # A line is read up to its end or the connection's: the client stopped in the
            # middle of its request line.
            self.send_error(400, "the request line ends unfinished")
            return False
        return True

    def log_request(self, code="-", size="-"):
        self.answer = int(code) if isinstance(code, int) else code

    def log_error(self, fmt, *args):
        self.notes.append(fmt % args)

    def log_request_line(self):
        """The request's line, with what happened so far; a failure after it (a WebSocket's,
        whose line is written when it opens) makes a second."""
        text = f'"{self.requestline}"' if self.raw_requestline else "-"
        text += f" {'-' if self.answer is None else self.answer}"
        if self.notes:
            text += " " + "; ".join(self.notes)
        self.log_message("%s", text)
        self.notes, self.logged = [], True

    def log_message(self, fmt, *args):
        self.server.log_line(self.client_address, fmt % args)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False
    # Connections the system holds until the server takes them: as many as it allows (it caps
    # them at net.core.somaxconn). With the standard library's 5, a burst of clients fills the
    # queue, and a client's connection waits for its retries (1 s, then 2 s, then 4 s) however
    # idle the server is by then.
    request_queue_size = socket.SOMAXCONN
    token = None
    log = sys.stderr

    def log_line(self, client, text):
        """A line of the log about a client: what it sent escaped, and never the token, which
        is part of every path."""
        if self.token:
            text = text.replace(self.token, "TOKEN")
        self.log.write(f"{time.strftime('%d/%b/%Y %H:%M:%S')} {client[0]}:{client[1]} "
                       f"{log_text(text)}\n")

    def handle_error(self, request, client_address):
        """A failure outside a request's handling (its handler's start or end): one line too."""
        self.log_line(client_address, failure_text(sys.exc_info()[1]))


def main(argv):
    with open(argv[1]) as f:
        config = json.load(f)
    os.unlink(argv[1])  # the token and the password stay only in this process and view.json
    server = Server(("127.0.0.1", 0), Handler)
    server.token = config["token"]
    server.vnc_socket = config["vnc_socket"]
    server.vnc_password = config["vnc_password"]
    server.device = Device(config)
    threading.Thread(target=server.device.watch_firmware, daemon=True).start()
    threading.Thread(target=server.device.watch_service, daemon=True).start()
    serve(server, config["port_file"])


def serve(server, port_file):
    """Tells the launcher, through port_file, the port the server took, then serves; the log
    (standard error) is kept bounded from now on."""
    server.log = sys.stderr = BoundedLog(sys.stderr.fileno())
    tmp = port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, port_file)
    server.serve_forever()


if __name__ == "__main__":
    main(sys.argv)
