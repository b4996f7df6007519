"""The simulators' control sockets (and the line holders' sockets), wherever the device root lies.

A Unix socket's address holds at most 107 bytes of path, and device roots are often longer (a
test's root carries the test's name). So a socket is never bound or reached by its own path: the
process opens the socket's folder and names the socket through that open folder,
/proc/self/fd/N/NAME, which is short whatever the folder's path. The simulators bind by the same
rule (sim/simcore/ControlSocket.cpp); simdevice, the tests, the campaigns and the benchmarks
connect through this module.
"""

import os
import socket


def connect(sock, path):
    """Connects the Unix socket sock to the socket at path."""
    folder, name = os.path.split(os.fspath(path))
    fd = os.open(folder or ".", os.O_PATH | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        sock.connect(f"/proc/self/fd/{fd}/{name}")
    finally:
        os.close(fd)


def connection(path, timeout):
    """A stream socket connected to the socket at path, with the given time-out."""
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        sock.settimeout(timeout)
        connect(sock, path)
    except BaseException:
        sock.close()
        raise
    return sock


def exchange(path, lines, timeout):
    """Command lines to the socket at path, on one connection, each followed by its one reply
    line; the replies without their line ends. A reply cut short by the peer's close is returned
    as far as it came."""
    replies = []
    with connection(path, timeout) as sock:
        for line in lines:
            sock.sendall((line + "\n").encode())
            reply = b""
            while not reply.endswith(b"\n"):
                chunk = sock.recv(4096)
                if not chunk:
                    break
                reply += chunk
            replies.append(reply.decode(errors="replace").rstrip("\r\n"))
    return replies
