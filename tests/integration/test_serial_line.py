"""The serial line between the service and the microcontroller, as the device has it: the port
lasts as long as the device, a restart of the microcontroller simulator is a reset of the part
on the far end, and a cut of the wire is a fault of its own."""

import os
import pathlib
import subprocess
import tempfile
import time
import tty
import unittest

from device import REPO, SIMDEVICE, DeviceTest, control_connection, resource_ids
from test_firmware import DONE, UPDATE, firmware_image, hex_text

# Controls by their names in the program's resource header.
R = resource_ids("service/resource.h")
SERVICE = "PlimsoInternal"
AAC = "Lumeno 4 Class"


class LineTest(DeviceTest):
    def bring_up(self):
        dev = self.dev
        dev.mcu()
        dev.start("lumeno")
        dev.sd("window", AAC, "--wait", "30")
        dev.start_service()
        self.assertEqual(dev.mcuctl("wait", "rx", "GetSerial", "20000"), "ok")

    def keys(self):
        record = self.dev.read("\\Sim\\lumeno.txt").decode("utf-8").splitlines()
        return [l.split()[1] for l in record if l.startswith("WM_SERIAL_BYTE")]

    def wait_keys(self, wanted):
        self.dev.wait_for(lambda: self.keys() == wanted, 20, f"the keys {wanted}")

    def update_text(self):
        return self.dev.sd("ctl", UPDATE, R.IDC_FIRMWARE_TEXT, "get",
                           check=False).stdout.rstrip("\n")


class Restart(LineTest):
    def test_restarted_simulator_is_a_reset_the_running_service_talks_to(self):
        dev = self.dev
        self.bring_up()
        dev.sd("mcu", "--stop")
        # While the part is in reset the service's frames go nowhere, and nothing stalls.
        out = dev.sd("copydata", SERVICE, "1", "Lost", "--wait", "500").stdout
        self.assertIn("result 1", out)
        dev.mcu()
        # The command sent into the reset stays at the head of the service's queue; the new
        # part asks for it again.
        self.assertEqual(dev.mcuctl("text", "Resend"), "ok")
        self.assertEqual(dev.mcuctl("wait", "rx", "Lost", "10000"), "ok")
        self.assertEqual(dev.mcuctl("press", "sw1"), "ok")
        self.wait_keys(["68", "100"])

        # A firmware update through the restarted part: 9 rows on pages 3 and 4.
        image = firmware_image(4, rows=range(0x1800, 0x2100, 0x100))
        path = dev.file("\\FlashDisk\\small.vr2")
        path.write_text(hex_text(image), newline="")
        self.assertIn("result", dev.sd("copydata", SERVICE, "2", "\\FlashDisk\\small.vr2",
                                       "--wait", "0").stdout)
        dev.wait_for_when_quiet(lambda: self.update_text() == DONE, 60,
                     f"the update to succeed (the dialog says {self.update_text()!r})")
        self.assertEqual(dev.mcuctl("memory", "compare", str(path)), "ok")


class Cut(LineTest):
    def test_bytes_on_a_cut_line_are_lost_and_the_line_joins_after_its_time(self):
        dev = self.dev
        self.bring_up()
        self.assertEqual(dev.mcuctl("fault", "cut", "3000"), "ok")
        self.assertRegex(dev.mcuctl("fault"), r"^ok cut \d+$")
        self.assertEqual(dev.mcuctl("press", "sw1"), "ok")
        self.assertIn("result 1", dev.sd("copydata", SERVICE, "0", "First", "--wait", "0").stdout)
        dev.wait_for(lambda: dev.mcuctl("fault") == "ok none", 10, "the line to join")
        self.assertEqual(dev.mcuctl("count", "rx", "First"), "ok 0")

        # The command lost on the wire still heads the service's queue: the next one waits
        # behind it until the part asks for a resend.
        self.assertIn("result 1", dev.sd("copydata", SERVICE, "0", "Second", "--wait", "0").stdout)
        self.assertEqual(dev.mcuctl("wait", "rx", "Second", "1000"), "error timeout")
        self.assertEqual(dev.mcuctl("text", "Resend"), "ok")
        self.assertEqual(dev.mcuctl("wait", "rx", "First", "10000"), "ok")
        self.assertEqual(dev.mcuctl("wait", "rx", "Second", "10000"), "ok")

        # The key pressed during the cut never arrived; one pressed now does.
        self.assertEqual(dev.mcuctl("press", "sw2"), "ok")
        self.wait_keys(["74", "106"])
        log = dev.read("\\Sim\\mcu.log").decode("latin-1")
        self.assertIn("note line cut for 3000 ms", log)
        self.assertRegex(log, r"note line joined; lost \d+ bytes from the device and [1-9]\d* to it")


class HalfFrame(LineTest):
    def test_a_half_frame_under_a_relayed_command_brings_it_no_other_answer(self):
        dev = self.dev
        self.bring_up()
        self.assertEqual(dev.mcuctl("ackdata", "Ping", "PONG"), "ok")
        out = dev.sd("copydata", SERVICE, "0", "Ping", "--wait", "3000").stdout
        self.assertIn('copydata 0 4 "PONG"', out)

        # Hello goes out and is not acknowledged; half a frame comes, then the line is quiet.
        # A resend now would bring Ping's acknowledgement again, taken as Hello's.
        self.assertEqual(dev.mcuctl("ack", "off"), "ok")
        self.assertEqual(dev.mcuctl("mark"), "ok")
        hello = subprocess.Popen([str(SIMDEVICE), "copydata", SERVICE, "0", "Hello", "--wait",
                                  "12000"], env=dev.env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            self.assertEqual(dev.mcuctl("wait", "rx", "Hello", "20000", "--after-mark"), "ok")
            self.assertEqual(dev.mcuctl("raw", "55 55 0a 41 42"), "ok")
            self.assertEqual(dev.mcuctl("sleep", "4000"), "ok")
            # Hello's own acknowledgement still reaches Hello's requester.
            self.assertEqual(dev.mcuctl("sendack", "HI"), "ok")
            out, _ = hello.communicate(timeout=60)
        finally:
            if hello.poll() is None:
                hello.kill()
                hello.wait()
        self.assertIn("result 1", out)
        self.assertNotIn("PONG", out)
        self.assertIn('copydata 0 2 "HI"', out)
        self.assertEqual(dev.mcuctl("count", "rx", "Resend"), "ok 0")


MCUSIM = REPO / "build" / "native" / "sim" / "mcusim" / "mcusim"


def control(sock_path, *lines):
    """Each command line's reply, in order, over one connection."""
    with control_connection(sock_path, 60) as sock:
        sock.sendall("".join(l + "\n" for l in lines).encode())
        replies = sock.makefile()
        return [replies.readline().strip() for _ in lines]


class StrictLine(unittest.TestCase):
    """The simulator's end of the line against a device that does not read its port."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="line", dir=REPO / "build")
        folder = pathlib.Path(self.folder.name)
        self.sock, link = str(folder / "mcu.sock"), folder / "com3"
        self.sim = subprocess.Popen([str(MCUSIM), "--link", str(link), "--ctl", self.sock],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not (link.is_symlink() and os.path.exists(self.sock)):
            self.assertLess(time.monotonic(), deadline, "the simulator did not start")
            time.sleep(0.02)
        # The device's end, opened and never read until the test says so.
        self.port = os.open(link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.port)

    def tearDown(self):
        self.sim.terminate()
        self.sim.wait(10)
        os.close(self.port)
        self.folder.cleanup()

    def drain(self):
        got = 0
        while True:
            try:
                chunk = os.read(self.port, 65536)
            except BlockingIOError:
                return got
            got += len(chunk)

    def send_raw(self, count, *before):
        """count bytes of raw 55 frames' worth, 10,000 to a command."""
        lines = list(before) + [f"raw {' '.join(['55'] * 10000)}"] * (count // 10000)
        self.assertEqual(set(control(self.sock, *lines)), {"ok"})

    def test_paced_bytes_that_find_the_input_full_are_lost_and_counted(self):
        # 40,000 bytes at 200 times the line rate (0.035 s) into an input nobody reads.
        self.send_raw(40000, "pace on 200")
        lost, deadline = -1, time.monotonic() + 20
        while time.monotonic() < deadline:
            time.sleep(0.2)
            now = int(control(self.sock, "overruns")[0].split()[1])
            if now == lost and now > 0:
                break  # the flood is through
            lost = now
        received = self.drain()
        self.assertGreater(lost, 0)
        self.assertGreater(received, 0)
        self.assertEqual(received + lost, 40000)

    def test_unpaced_line_waits_for_the_device_and_loses_nothing(self):
        self.send_raw(40000)
        received = 0
        deadline = time.monotonic() + 20
        while received < 40000 and time.monotonic() < deadline:
            received += self.drain()
            time.sleep(0.05)
        self.assertEqual(received, 40000)
        self.assertEqual(control(self.sock, "overruns"), ["ok 0"])


if __name__ == "__main__":
    unittest.main()
