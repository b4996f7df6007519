"""The station's page of a line of devices (`simdevice line view`): a live thumbnail of every
device's screen with its row, "Update all" with a firmware file and a progress bar per device,
"Collect reports" as a CSV file, and a click on a thumbnail for the device's full view.

Run by Debian's /usr/bin/python3 as `python3 -m simview.station CONFIG.json`; station_launch
writes the configuration and starts it. It is the single device's server (simview.server) with
other pages: the same gate (127.0.0.1 only, the token of the printed URL at the start of every
path, a Host of this address, JSON actions) and the same answers' headers. What it shows and does
are the line's own functions (tools/simdev/line.py) and simdevice verbs, so the page and the
command line cannot drift apart.
"""

import json
import os
import re
import sys
import threading
import time

from simview.server import BadRequest, Handler, Server, serve

from simdev import line
from simdev.programs import ServedDriver

HERE = os.path.dirname(os.path.abspath(__file__))
STATIC = os.path.join(HERE, "static", "station")
# How often thumbnails and rows are taken while somebody looks, and how long a look lasts.
THUMB_S, ROWS_S, LOOK_S = 2, 3, 10
# A firmware file is at most this big (a full one is about 220 kB).
FIRMWARE_MOST = 4 * 1024 * 1024


class Station:
    """The line as the page sees it."""

    def __init__(self, config):
        self.folder = config["folder"]
        self.here = os.path.join(self.folder, "station")
        self.lock = threading.Lock()
        self.rows = {}
        self.pics = {}  # the PIC versions, asked when the page opens and after each update
        self.thumbs = {}  # unit number: PNG bytes
        self.last_look = time.monotonic()
        self.updating = None  # the thread of a running update
        self.update_error = None
        self.drivers = {}  # unit root: the window driver the rows ask, kept running

    def units(self):
        return line.units_of(self.folder)

    def asked_units(self):
        """The units, each with a window driver that stays running for the rows' questions."""
        units = self.units()
        for unit in units:
            if unit.root not in self.drivers:
                self.drivers[unit.root] = ServedDriver(unit.root, line.UNIT_OPTIONS)
            unit.driver = self.drivers[unit.root]
        return units

    def look(self):
        self.last_look = time.monotonic()

    def watched(self):
        return time.monotonic() - self.last_look < LOOK_S

    # ---- what is shown ----

    def refresh_pics(self):
        versions = line.each(self.units(), lambda unit: unit.pic_version())
        with self.lock:
            self.pics = {n: v for n, v in versions.items() if isinstance(v, str)}

    def follow_rows(self):
        self.refresh_pics()
        while True:
            if self.watched() and not self.updating:
                rows = line.status_rows(self.asked_units(), pic=False)
                with self.lock:
                    self.rows = {row["unit"]: row for row in rows}
            time.sleep(ROWS_S)

    def follow_screens(self):
        while True:
            if self.watched():
                line.each(self.units(), self.take_thumb)
            time.sleep(THUMB_S)

    def take_thumb(self, unit):
        path = os.path.join(self.here, f"screen-{unit.number}.png")
        if unit.sd("screenshot", path, timeout=60)[0] == 0:
            with open(path, "rb") as f:
                picture = f.read()
            with self.lock:
                self.thumbs[unit.number] = picture

    def state(self):
        self.look()
        with self.lock:
            rows = []
            for unit in self.units():
                row = dict(self.rows.get(unit.number, {"unit": unit.number, "root": unit.root,
                                                       "up": None}))
                row["pic"] = self.pics.get(unit.number)
                row["thumb"] = unit.number in self.thumbs
                rows.append(row)
        update = None
        try:
            with open(os.path.join(self.folder, "update.json")) as f:
                update = json.load(f)
        except (OSError, ValueError):
            pass
        return {"units": rows, "update": update, "updating": self.updating is not None,
                "update_error": self.update_error, "items": line.REPORT_ITEMS}

    def thumb(self, number):
        with self.lock:
            return self.thumbs.get(number)

    # ---- what is done ----

    def update_all(self, name, text):
        """Starts `line update` with the firmware file the page sent; False while one runs."""
        with self.lock:
            if self.updating is not None:
                return False
            folder = os.path.join(self.here, "firmware")
            os.makedirs(folder, exist_ok=True)
            safe = re.sub(r"[^A-Za-z0-9._-]", "_", os.path.basename(name)) or "firmware.hex"
            path = os.path.join(folder, safe)
            with open(path, "w", newline="") as f:
                f.write(text)
            self.updating = threading.Thread(target=self.run_update, args=(path,), daemon=True)
            self.update_error = None
            self.updating.start()
            return True

    def run_update(self, path):
        try:
            with open(os.devnull, "w") as quiet:
                line.line_update(self.folder, self.units(), path, line.UPDATE_SECONDS, quiet)
        except line.Failure as failure:
            self.update_error = str(failure)
        finally:
            with self.lock:
                self.updating = None
            self.refresh_pics()

    def report_csv(self):
        return line.csv_text(line.records(self.units()))

    def open_view(self, number):
        unit = next((u for u in self.units() if u.number == number), None)
        if unit is None:
            raise ValueError(f"no device {number}")
        code, out, err = unit.sd("view", timeout=60)
        if code != 0:
            raise ValueError(err or f"simdevice view: exit code {code}")
        return out.strip()


class StationHandler(Handler):
    """The single device's handler with the station's pages and actions."""

    def do_GET(self):
        gate = self.allowed()
        if not gate:
            return
        path, _ = gate
        station = self.server.station
        if path == "/":
            return self.send_file(os.path.join(STATIC, "index.html"), STATIC)
        if path.startswith("/static/"):
            return self.send_file(os.path.join(STATIC, path[len("/static/"):]), STATIC)
        if path == "/api/state":
            return self.reply_json(station.state())
        match = re.fullmatch(r"/api/screen/([1-9][0-9]*)\.png", path)
        if match:
            picture = station.thumb(int(match[1]))
            if picture is None:
                return self.refuse(404, "no picture yet")
            return self.reply(200, picture, "image/png")
        if path == "/api/report.csv":
            body = station.report_csv().encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/csv; charset=utf-8")
            self.send_header("Content-Disposition", 'attachment; filename="line-report.csv"')
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.send_header("Referrer-Policy", "no-referrer")
            self.send_header("X-Content-Type-Options", "nosniff")
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)
            return
        self.refuse(404, "no such page")

    def do_POST(self):
        gate = self.allowed()
        if not gate:
            return
        path, _ = gate
        if path not in ("/api/update", "/api/view"):
            return self.refuse(404, "no such action")
        # JSON only: a form on another site cannot send it without the browser asking first.
        if self.headers.get("Content-Type", "").split(";")[0].strip() != "application/json":
            return self.refuse(415, "actions are JSON")
        try:
            request = self.read_json(FIRMWARE_MOST, "an action is a JSON object of at most 4 MiB")
            station = self.server.station
            if path == "/api/view":
                unit = request.get("unit")
                if not isinstance(unit, int) or isinstance(unit, bool):
                    raise ValueError("unit is a device's number")
                return self.reply_json({"ok": True, "url": station.open_view(unit)})
            name, text = request.get("name"), request.get("hex")
            if not isinstance(name, str) or not isinstance(text, str) or not text:
                raise ValueError("an update names its file and gives its text")
            if not station.update_all(name, text):
                return self.reply_json({"ok": False, "error": "an update is running"}, 409)
            return self.reply_json({"ok": True})
        except (BadRequest, ValueError) as error:
            return self.refuse(400, str(error))

    def handle_upgrade(self):
        gate = self.allowed()
        if gate:
            self.refuse(404, "no such socket")


def main(argv):
    with open(argv[1]) as f:
        config = json.load(f)
    os.unlink(argv[1])  # the token stays only in this process and station.json
    server = Server(("127.0.0.1", 0), StationHandler)
    server.token = config["token"]
    server.station = station = Station(config)
    threading.Thread(target=station.follow_rows, daemon=True).start()
    threading.Thread(target=station.follow_screens, daemon=True).start()
    serve(server, config["port_file"])


if __name__ == "__main__":
    main(sys.argv)
