"""Starts and stops the station's page of a line of devices (`simdevice line view`).

Its server is `python3 -m simview.station CONFIG.json` (Debian's interpreter: it builds on the
single device's server, which uses Debian's websockify). What it started is recorded in
DIR/station/ (a folder only the owner may read): its pid, its port and the page's token. `stop`
ends that process and nothing else: a pid counts only while its command line names the line's
folder.
"""

import json
import os
import secrets

from .launch import (ViewError, alive, end, open_browser, read_json, start_server, url_of,
                     write_private)

__all__ = ["start", "stop", "open_browser", "ViewError", "station_dir"]


def station_dir(folder):
    return os.path.join(folder, "station")


def state_file(folder):
    return os.path.join(station_dir(folder), "station.json")


def read_state(folder):
    return read_json(state_file(folder))


def stop(folder):
    state = read_state(folder)
    if state:
        end(state.get("server_pid", 0), folder)
    for name in ("station.json", "server.json", "http.port"):
        path = os.path.join(station_dir(folder), name)
        if os.path.exists(path):
            os.unlink(path)


def start(folder, simdevice):
    """Starts the station's page of the line in folder (once); returns its URL."""
    state = read_state(folder)
    if state and alive(state.get("server_pid", 0), folder):
        return url_of(state)
    stop(folder)
    here = station_dir(folder)
    os.makedirs(here, exist_ok=True)
    os.chmod(here, 0o700)
    token = secrets.token_urlsafe(24)
    server, http_port = start_server("simview.station", here, {
        "folder": folder, "token": token, "simdevice": simdevice}, "the station's server")
    state = {"server_pid": server.pid, "http_port": http_port, "token": token}
    write_private(state_file(folder), json.dumps(state))
    return url_of(state)
