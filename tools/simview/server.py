"""The page of `simdevice view`: the device's screen through noVNC, its front panel, its records.

Run by Debian's /usr/bin/python3 (it uses Debian's websockify) as
`python3 -m simview.server CONFIG.json`; `launch` writes the configuration and starts it.

Listens on 127.0.0.1 only, on a port the system picks, and answers only requests whose path
starts with the random token of the printed URL, and whose Host is this address; so the page,
its files, its actions and the screen's WebSocket are out of reach without the URL. Every
control of the panel runs the simdevice verb that does the same thing from the command line, so
the panel and the verbs cannot drift apart.
"""

import hmac
import http.server
import json
import mimetypes
import os
import select
import socket
import subprocess
import sys
import threading
import time
import urllib.parse

from websockify.websocket import WebSocket, WebSocketWantReadError, WebSocketWantWriteError
from websockify.websocketserver import WebSocketRequestHandlerMixIn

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
# The records a pane follows, by the name the page asks for.
RECORDS = {"mcu": ("Sim", "mcu.log"), "trace": ("Sim", "trace.txt")}
# What a pane gets at first, and at most per request.
TAIL_FIRST, TAIL_MOST = 32 * 1024, 256 * 1024
# How far back in the frame log the panel looks for the last battery and charger reports.
REPORT_LOOKBACK = 256 * 1024
# While nobody has looked for this long, the firmware dialog is not polled.
WATCH_IDLE_S = 5


class BadRequest(Exception):
    pass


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
    if action == "power":
        return ["power", "notify", "resume"]
    if action == "checklist":
        return ["msg", SERVICE, "WM_SHOW_CHECKLIST"]
    if action == "stick":
        name, move = request.get("stick"), request.get("move")
        if name not in STICKS or move not in ("plug", "pull"):
            raise BadRequest(f"stick is one of {STICKS}, move plug or pull")
        return ["stick", move, name]
    raise BadRequest(f"no action {action!r}")


class Device:
    """The device root as the page sees it, through simdevice and the root's files."""

    def __init__(self, config):
        self.root = config["root"]
        self.simdevice = config["simdevice"]
        # One verb at a time, in the order the page sent them: a key's break never overtakes
        # its make.
        self.verb_lock = threading.Lock()
        self.firmware = {"open": False}
        self.last_look = 0.0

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

    def mcu_running(self):
        return os.path.exists(os.path.join(self.root, "Sim", "mcu.sock"))

    def last_reports(self):
        """The battery and charger values the microcontroller last sent, from its frame log."""
        found = {}
        try:
            with open(os.path.join(self.root, *RECORDS["mcu"]), "rb") as f:
                f.seek(max(0, os.fstat(f.fileno()).st_size - REPORT_LOOKBACK))
                text = f.read().decode("latin-1")
        except FileNotFoundError:
            return found
        for name, prefix in (("battery", 'tx 10 "BatteryState='), ("charger",
                                                                  'tx 10 "ChargerState=')):
            at = text.rfind(prefix)
            if at >= 0:
                found[name] = number(text[at + len(prefix):at + len(prefix) + 2], 16)
        return found

    def state(self):
        self.last_look = time.monotonic()
        return {"sticks": self.sticks(), "mcu": self.mcu_running(), "firmware": self.firmware,
                "reports": self.last_reports()}

    def watch_firmware(self):
        """Follows the firmware update dialog's progress while somebody looks at the page."""
        while True:
            time.sleep(1)
            if time.monotonic() - self.last_look > WATCH_IDLE_S:
                continue
            rc, _, _ = self.run(["window", UPDATE_DIALOG], timeout=30)
            if rc != 0:
                self.firmware = {"open": False}
                continue
            _, top, _ = self.run(["ctl", UPDATE_DIALOG, UPDATE_PROGRESS, "send", PBM_GETRANGE,
                                  "0"], timeout=30)
            _, pos, _ = self.run(["ctl", UPDATE_DIALOG, UPDATE_PROGRESS, "send", PBM_GETPOS],
                                 timeout=30)
            _, text, _ = self.run(["ctl", UPDATE_DIALOG, UPDATE_TEXT, "get"], timeout=30)
            self.firmware = {"open": True, "position": number(pos), "range": number(top),
                             "text": text}

    def tail(self, name, start):
        """The record's bytes from start on; from near its end when start is not within it."""
        if name not in RECORDS:
            raise BadRequest(f"no record {name!r}")
        path = os.path.join(self.root, *RECORDS[name])
        try:
            with open(path, "rb") as f:
                size = os.fstat(f.fileno()).st_size
                # A record emptied in place (`trace --clear`) starts over.
                reset = start < 0 or start > size
                if reset:
                    start = max(0, size - TAIL_FIRST)
                f.seek(start)
                data = f.read(TAIL_MOST)
        except FileNotFoundError:
            return {"from": 0, "to": 0, "reset": start != 0, "text": ""}
        return {"from": start, "to": start + len(data), "reset": reset,
                "text": data.decode("utf-8", errors="replace")}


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

    def refuse(self, code, text):
        self.reply(code, json.dumps({"error": text}).encode(), "application/json")

    def reply(self, code, body, kind):
        self.send_response(code)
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
            length = int(self.headers.get("Content-Length", "0"))
            if not 0 < length <= 4096:
                raise BadRequest("an action is a small JSON object")
            request = json.loads(self.rfile.read(length))
            if not isinstance(request, dict):
                raise BadRequest("an action is a JSON object")
            args = verb_for(request)
        except (BadRequest, ValueError) as error:
            return self.refuse(400, str(error))
        rc, out, err = self.server.device.verb(args)
        self.reply_json({"ok": rc == 0, "verb": args, "code": rc, "out": out, "err": err})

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
        super().handle_upgrade()

    def handle_websocket(self):
        """Carries the VNC connection between the page and x11vnc, both ways, until one ends."""
        try:
            target = socket.create_connection(("127.0.0.1", self.server.vnc_port), timeout=10)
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

    def log_message(self, fmt, *args):
        # The token is part of every path: the log shows none.
        text = (fmt % args).replace(self.server.token, "TOKEN")
        sys.stderr.write(f"{self.log_date_time_string()} {text}\n")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False


def main(argv):
    with open(argv[1]) as f:
        config = json.load(f)
    os.unlink(argv[1])  # the token and the password stay only in this process and view.json
    server = Server(("127.0.0.1", 0), Handler)
    server.token = config["token"]
    server.vnc_port = config["vnc_port"]
    server.vnc_password = config["vnc_password"]
    server.device = Device(config)
    threading.Thread(target=server.device.watch_firmware, daemon=True).start()
    tmp = config["port_file"] + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, config["port_file"])
    server.serve_forever()


if __name__ == "__main__":
    main(sys.argv)
