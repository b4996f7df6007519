#!/usr/bin/python3
"""Benchmark (not a test): the page's server (`simdevice view`) after a flood of clients that
break off. For each kind of client that goes away in the middle of its request (its request line
unfinished, its headers unfinished, its body unfinished) CLIENTS of them, one after the other, as
fast as one client can make them; then the next request's answer time against the same request's
on the idle server, the slowest connection of the flood (a full queue of connections makes a
client wait a second for its retry), and the log's size against its bound.

    /usr/bin/python3 tests/bench/page_server_bench.py [CLIENTS]      (default 1,200)

The server runs by itself (no device), as its launcher starts it; Debian's interpreter, for
websockify.
"""

import pathlib
import shutil
import socket
import statistics
import sys
import tempfile
import time
import urllib.request

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "integration"))

from test_view import end_process, page_server, server  # noqa: E402

RUNS = 21  # answers timed for each median


def answer_times(url):
    """The seconds of the first of RUNS requests for the device's state (each on a connection
    of its own), and their median."""
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        with urllib.request.urlopen(url + "api/state", timeout=60) as answer:
            answer.read()
        times.append(time.perf_counter() - start)
    return times[0], statistics.median(times)


def main(argv):
    clients = int(argv[1]) if len(argv) > 1 else 1200
    work = pathlib.Path(tempfile.mkdtemp(prefix="page-server-bench-"))
    try:
        (work / "root").mkdir()
        proc, url, log = page_server("simview.server", work, {
            "root": str(work / "root"), "vnc_port": 1, "vnc_password": "pw",
            "simdevice": "/bin/false"})
        try:
            port = int(url.split(":")[2].split("/")[0])
            page = "/" + url.split("/", 3)[3]
            host = f"Host: 127.0.0.1:{port}\r\n"
            kinds = {
                "request line unfinished": f"GET {page} HTTP/1.1",
                "headers unfinished": f"GET {page} HTTP/1.1\r\n{host}",
                "body unfinished": f"POST {page}api/action HTTP/1.1\r\n{host}Content-Type: "
                                   "application/json\r\nContent-Length: 100\r\n\r\n{\"act",
            }
            _, idle = answer_times(url)
            print(f"idle server: an answer in {idle * 1000:.2f} ms (median of {RUNS})")
            for kind, request in kinds.items():
                slowest, start = 0.0, time.perf_counter()
                for _ in range(clients):
                    began = time.perf_counter()
                    with socket.create_connection(("127.0.0.1", port), timeout=60) as conn:
                        slowest = max(slowest, time.perf_counter() - began)
                        conn.sendall(request.encode())
                flood = time.perf_counter() - start
                first, after = answer_times(url)
                print(f"{clients} clients, {kind}: {flood:.2f} s, slowest connection "
                      f"{slowest * 1000:.1f} ms; the next answer in {first * 1000:.2f} ms "
                      f"({first / idle:.1f} x idle), the median of {RUNS} "
                      f"{after * 1000:.2f} ms; the log {log.stat().st_size} bytes (bound "
                      f"{getattr(server, 'LOG_MOST', 'none')})")
        finally:
            end_process(proc)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv)
