"""x11vnc for the view, behind a Unix socket: runs where the device's display is.

In the device's sandbox there is no network but the sandbox's own loopback, which the page's
server (on the host) cannot reach, and x11vnc's own Unix socket (-unixsock) closes every
connection it accepts with Debian's libvncserver. So x11vnc listens on the loopback of wherever
this runs, and this carries each connection of the listening Unix socket it is handed (its
descriptor FD: the launcher makes it where the device's programs cannot write) over to it. It ends x11vnc, and
itself, on SIGTERM, and when x11vnc ends.

    python3 vnc_relay.py FD X11VNC-OPTIONS...

It runs inside the sandbox, where the checkout is not: the launcher hands it this file's text
(python3 -c). Only the standard library.
"""

import os
import signal
import socket
import subprocess
import sys
import threading
import time

# x11vnc's port on the loopback of wherever this runs: in the sandbox, nothing else listens
# there; without the sandbox (--no-sandbox) a free one.
SANDBOX_PORT = 5900


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def port_taken(port):
    with socket.socket() as probe:
        try:
            probe.bind(("127.0.0.1", port))
        except OSError:
            return True
    return False


def pump(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    finally:
        for sock in (source, sink):
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def carry(client, port):
    try:
        server = socket.create_connection(("127.0.0.1", port), timeout=10)
    except OSError:
        client.close()
        return
    server.settimeout(None)
    back = threading.Thread(target=pump, args=(server, client), daemon=True)
    back.start()
    pump(client, server)
    back.join()
    client.close()
    server.close()


def main(argv):
    fd, options = int(argv[1]), argv[2:]
    port = free_port() if port_taken(SANDBOX_PORT) else SANDBOX_PORT
    vnc = subprocess.Popen(["x11vnc", "-rfbport", str(port), "-localhost", *options],
                           stdin=subprocess.DEVNULL)

    def end(*_):
        vnc.terminate()
        try:
            vnc.wait(2)
        except subprocess.TimeoutExpired:
            vnc.kill()
        os._exit(0)

    signal.signal(signal.SIGTERM, end)
    signal.signal(signal.SIGINT, end)
    threading.Thread(target=lambda: (vnc.wait(), os.kill(os.getpid(), signal.SIGTERM)),
                     daemon=True).start()
    while not port_taken(port):
        time.sleep(0.05)
    listener = socket.socket(fileno=fd)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=carry, args=(client, port), daemon=True).start()


if __name__ == "__main__":
    main(sys.argv)
