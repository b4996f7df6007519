"""The simulators' console, driven through a pseudo-terminal as a person at a terminal drives it:
line editing and history, lines printed above the line being typed, help one command a line,
and a firmware update shown as one progress line."""

import fcntl
import os
import pathlib
import re
import select
import signal
import struct
import subprocess
import tempfile
import termios
import time
import unittest

from device import REPO, SIMDEVICE, Device, control_connection, resource_ids
from test_firmware import DONE, UPDATE, firmware_image, hex_text

# Controls by their names in the program's resource header.
R = resource_ids("service/resource.h")
MCUSIM = REPO / "build" / "native" / "sim" / "mcusim" / "mcusim"
PROMPT = "mcu> "
UP = "\x1b[A"


class Console:
    """A program on a pseudo-terminal of 200 columns; what it shows is collected as it comes."""

    def __init__(self, command, env=None, cwd=None):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 200, 0, 0))
        self.proc = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave, env=env,
                                     cwd=cwd, start_new_session=True)
        os.close(slave)
        self.shown = ""

    def read(self, seconds=0.2):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                try:
                    self.shown += os.read(self.master, 65536).decode("utf-8", "replace")
                except OSError:
                    return

    def wait_for(self, pattern, seconds=20):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if re.search(pattern, self.shown):
                return
            self.read(0.1)
        raise AssertionError(f"the console never showed {pattern!r}:\n{self.shown[-3000:]}")

    def type(self, keys):
        os.write(self.master, keys.encode())
        self.read(0.3)

    def screen_lines(self):
        """The lines as a terminal leaves them: what a carriage return or erase rewrote is gone."""
        out = []
        for line in self.shown.replace("\r\n", "\n").split("\n"):
            line = re.sub(r"\x1b\[\?2004[hl]", "", line)
            line = line.split("\x1b[K")[-1].split("\r")[-1]
            out.append(line)
        return out

    def end(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        os.close(self.master)


def control(sock_path, line):
    with control_connection(sock_path, 30) as sock:
        sock.sendall(line.encode() + b"\n")
        return sock.makefile().readline().strip()


class LineEditing(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="console", dir=REPO / "build")
        folder = pathlib.Path(self.folder.name)
        self.log, self.sock = folder / "mcu.log", str(folder / "mcu.sock")
        self.console = Console([str(MCUSIM), "--link", str(folder / "com3"), "--log",
                                str(self.log), "--ctl", self.sock], cwd=folder)
        self.console.wait_for("note start")
        self.console.wait_for(re.escape(PROMPT) + "$")

    def tearDown(self):
        self.console.end()
        self.folder.cleanup()

    def sent(self, text):
        return self.log.read_text().count(f'tx 10 "{text}"')

    def test_typed_line_survives_what_is_printed_meanwhile_and_history_repeats_it(self):
        console = self.console
        console.type("pre")
        # A frame goes out while the user is in the middle of a line: its log line comes above,
        # and the half-typed line is drawn again after the prompt.
        self.assertEqual(control(self.sock, "text Hello"), "ok")
        console.wait_for('tx 10 "Hello"\r\n' + re.escape(PROMPT) + "pre")
        lines = console.screen_lines()
        hello = max(i for i, l in enumerate(lines) if l.endswith('tx 10 "Hello"'))
        self.assertEqual(lines[hello + 1], PROMPT + "pre")
        # The line ends as typed, with the cursor moved back over a typing error.
        console.type("ss sw2\x7f1\r")
        console.wait_for('tx 10 "SW1Break"')
        self.assertEqual(self.sent("SW1Make"), 1)
        # The previous line again from the history, edited at its start: Ctrl-A, then a word.
        console.type(UP + "\r")
        console.wait_for("(?s)SW1Break.*SW1Break")
        self.assertEqual(self.sent("SW1Make"), 2)
        console.type(UP + "\x01# \r")
        console.type("press sw2\r")
        console.wait_for('tx 10 "SW2Break"')
        self.assertEqual(self.sent("SW1Make"), 2, "a line made a comment still ran")

    def test_help_is_one_command_a_line_from_the_command_table(self):
        console = self.console
        usages = control(self.sock, "help")
        self.assertTrue(usages.startswith("ok text TEXT; "), usages)
        console.type("help\r")
        console.wait_for("\rquit\r\n" + re.escape(PROMPT) + "$")
        lines = console.screen_lines()
        first = lines.index("text TEXT")
        expected = usages[len("ok "):].split("; ")
        self.assertEqual(lines[first:first + len(expected)], expected)
        self.assertIn("press esc|sw1|sw2|rec", expected)

    def test_end_of_input_ends_the_simulator_and_gives_the_terminal_back(self):
        self.console.type("\x04")
        self.assertEqual(self.console.proc.wait(10), 0)


class UpdateOnTheConsole(unittest.TestCase):
    def setUp(self):
        self.dev = Device(self.id().split(".")[-1])

    def tearDown(self):
        self.console.end()
        self.dev.discard()

    def test_update_shows_one_progress_line_and_the_log_keeps_every_frame(self):
        dev = self.dev
        # The simulator in the foreground, as `simdevice mcu` runs it on a terminal.
        self.console = console = Console([str(SIMDEVICE), "mcu"], env=dev.env)
        console.wait_for("note start")
        dev.start_service()
        console.wait_for('rx 10 "GetSerial"')
        image = firmware_image(5, "V3.05")
        path = dev.file("\\FlashDisk\\fw.vr2")
        path.write_text(hex_text(image), newline="")
        dev.sd("copydata", "PlimsoInternal", "2", "\\FlashDisk\\fw.vr2", "--wait", "0")
        console.wait_for(r"update \d+/645 requests, [\d.]+ kB, [\d.]+ kB/s, \d+ s left", 60)
        dev.wait_for(lambda: dev.sd("ctl", UPDATE, R.IDC_FIRMWARE_TEXT, "get", check=False).stdout
                     == DONE + "\n", 120, "the update to succeed")
        console.wait_for(r"note update: 645 requests \(38 erase, 303 write, 303 read, 1 finish\)")
        console.type("mode\r")
        console.wait_for("ok bootloader")

        shown = console.shown
        log = dev.read("\\Sim\\mcu.log").decode("latin-1")
        # The frames of the update are in the log, not on the console.
        for kind, count in (("3", 38), ("2", 303), ("1", 303)):
            self.assertEqual(log.count(f" rx {kind} "), count, f"requests of type {kind}")
            self.assertEqual(shown.count(f" rx {kind} "), 0, f"requests of type {kind}")
        # The progress line went on in place: counts rising to the end, never a line of its own.
        counts = [int(n) for n in re.findall(r"update (\d+)/645 requests", shown)]
        self.assertGreater(len(counts), 3)
        self.assertEqual(counts, sorted(counts))
        for line in console.screen_lines():
            self.assertNotRegex(line, r"^update \d+/", "a progress line left on the screen")
        self.assertEqual(dev.mcuctl("memory", "compare", str(path)), "ok")
        console.type("quit\r")
        self.assertEqual(console.proc.wait(20), 0)


if __name__ == "__main__":
    unittest.main()
