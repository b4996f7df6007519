"""Starts and stops the view of one device root: x11vnc on its display and the page's server.

Everything it starts is recorded in <root>/Sim/run/view/ (a folder only the owner may read): the
pids, the page's port and token, the VNC password, and x11vnc's socket. x11vnc runs where the
device's display is (in the device's sandbox, which has no network of its own), and the page's
server reaches it on a Unix socket in that folder (vnc_relay), never on a port of the host. `stop`
ends what `start` started, and nothing else: a pid counts only while its command line names this
root.
"""

import json
import os
import secrets
import signal
import socket
import subprocess
import time
import webbrowser

import control_socket

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# websockify is Debian's package: it imports only in Debian's own interpreter.
DEBIAN_PYTHON = "/usr/bin/python3"
LOCALHOST = "127.0.0.1"


class ViewError(Exception):
    pass


def view_dir(root):
    return os.path.join(root, "Sim", "run", "view")


def state_file(root):
    return os.path.join(view_dir(root), "view.json")


def url_of(state):
    return f"http://{LOCALHOST}:{state['http_port']}/{state['token']}/"


def alive(pid, root):
    """True while pid runs and its command line names the device root (pids are reused)."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            cmdline = f.read()
        with open(f"/proc/{pid}/stat", "rb") as f:
            state = f.read().rsplit(b")", 1)[1].split()[0]
    except (OSError, IndexError):
        return False
    return state != b"Z" and root.encode() in cmdline


def end(pid, root):
    """TERM, then KILL after 2 s; only a process of this root."""
    if not alive(pid, root):
        return
    try:
        os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + 2
        while alive(pid, root) and time.monotonic() < deadline:
            time.sleep(0.05)
        if alive(pid, root):
            os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def read_json(path):
    """The JSON a file holds; None when it cannot be read or is not JSON."""
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def read_state(root):
    return read_json(state_file(root))


def write_private(path, text):
    """A file only the owner can read, written beside and moved over."""
    tmp = f"{path}.tmp{os.getpid()}"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def listening(path):
    """Whether something accepts connections on the Unix socket at path."""
    try:
        with control_socket.connection(path, 0.5):
            return True
    except OSError:
        return False


def running(root, display):
    """The state of a view of this root that still runs on this display, else None."""
    state = read_state(root)
    if not state or state.get("display") != display:
        return None
    if alive(state["vnc_pid"], root) and alive(state["server_pid"], root):
        return state
    return None


def stop(root):
    state = read_state(root)
    if state:
        end(state.get("server_pid", 0), root)
        end(state.get("vnc_pid", 0), root)
    folder = view_dir(root)
    for name in ("view.json", "server.json", "http.port", "vnc.passwd", VNC_SOCKET):
        path = os.path.join(folder, name)
        if os.path.exists(path):
            os.unlink(path)


def wait_until(predicate, seconds, what, log_path, *procs):
    deadline = time.monotonic() + seconds
    while not predicate():
        for proc in procs:
            if proc.poll() is not None:
                raise ViewError(f"{what}: the process ended ({proc.returncode}); "
                                f"see {log_path}")
        if time.monotonic() > deadline:
            raise ViewError(f"{what} in {seconds} s; see {log_path}")
        time.sleep(0.05)


# x11vnc's socket, in the view's folder. The launcher makes it (the view's folder is read-only in
# the device's sandbox) and hands it to the relay listening.
VNC_SOCKET = "vnc.sock"


def listen_at(path):
    """A Unix socket listening at path, whatever the length of path (bound through the folder's
    descriptor, /proc/self/fd/N/NAME)."""
    folder = os.open(os.path.dirname(path), os.O_RDONLY | os.O_DIRECTORY)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        listener.bind(f"/proc/self/fd/{folder}/{os.path.basename(path)}")
        listener.listen(8)
    except OSError:
        listener.close()
        raise
    finally:
        os.close(folder)
    return listener


def start_server(module, folder, settings, what):
    """Starts a page's server (module: simview.server or simview.station) with settings as its
    configuration, kept in folder with its log and the file where it says its port; returns its
    Popen and that port once it listens. A server that does not come up is ended (its command
    line names folder)."""
    port_file = os.path.join(folder, "http.port")
    config = os.path.join(folder, "server.json")
    write_private(config, json.dumps(dict(settings, port_file=port_file)))
    server_log = os.path.join(folder, "server.log")
    with open(server_log, "w") as log:
        server = subprocess.Popen(
            [DEBIAN_PYTHON, "-m", module, config], cwd=TOOLS,
            env=dict(os.environ, PYTHONPATH=TOOLS), stdin=subprocess.DEVNULL, stdout=log,
            stderr=log, start_new_session=True)
    try:
        wait_until(lambda: os.path.exists(port_file), 15, f"{what} did not start", server_log,
                   server)
        with open(port_file) as f:
            return server, int(f.read())
    except BaseException:
        end(server.pid, folder)
        raise


def start(root, display, simdevice, x_spawn):
    """Starts the view of the device on display :display (once); returns the page's URL.

    x_spawn(argv, cwd=..., **popen) starts an X program of the host on the device's display,
    where the display is, and returns its Popen.
    """
    state = running(root, display)
    if state:
        return url_of(state)
    stop(root)
    folder = view_dir(root)
    os.makedirs(folder, exist_ok=True)
    os.chmod(folder, 0o700)

    # Only the owner reaches the socket; the password is a second lock, and keeps the screen to
    # the page's users. x11vnc reads its file; `stop` removes it.
    password = secrets.token_hex(4)  # VNC passwords are at most 8 characters
    passwd_file = os.path.join(folder, "vnc.passwd")
    write_private(passwd_file, password + "\n")
    vnc_socket = os.path.join(folder, VNC_SOCKET)
    if os.path.lexists(vnc_socket):
        os.unlink(vnc_socket)
    vnc_log = os.path.join(folder, "x11vnc.log")
    with open(os.path.join(TOOLS, "simview", "vnc_relay.py")) as f:
        relay = f.read()
    listener = listen_at(vnc_socket)
    # x11vnc's messages go to its standard error, the log that the launcher opens.
    with listener, open(vnc_log, "w") as log:
        vnc = x_spawn(
            [DEBIAN_PYTHON, "-c", relay, str(listener.fileno()), "-display", f":{display}",
             "-passwdfile", passwd_file, "-forever", "-shared", "-norc", "-nocmds", "-noremote",
             "-nolookup", "-nossl", "-noipv6", "-quiet"],
            cwd=folder, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
            start_new_session=True, pass_fds=(listener.fileno(),))
    try:
        wait_until(lambda: listening(vnc_socket), 15, "x11vnc did not listen", vnc_log, vnc)

        token = secrets.token_urlsafe(24)
        server, http_port = start_server("simview.server", folder, {
            "root": root, "token": token, "vnc_socket": vnc_socket, "vnc_password": password,
            "simdevice": simdevice}, "the page's server")
    except BaseException:
        end(vnc.pid, root)
        raise
    state = {"display": display, "vnc_pid": vnc.pid, "vnc_socket": vnc_socket,
             "server_pid": server.pid, "http_port": http_port, "token": token}
    write_private(state_file(root), json.dumps(state))
    return url_of(state)


def open_browser(url):
    """Opens the page in the person's browser when there is a display to show one on."""
    if not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
        return False
    try:
        return webbrowser.open_new_tab(url)
    except webbrowser.Error:
        return False
