"""The simulated device's own parts: the AAC application stand-in, the registry verbs, the
exit codes that `run` passes on and the screenshot."""

import pathlib
import re
import shutil
import subprocess
import tempfile
import unittest

from device import ROOTS, Device

AAC = "Lumeno 4 Class"
RECORD = "\\Sim\\lumeno.txt"


class SimDeviceTest(unittest.TestCase):
    def setUp(self):
        self.dev = Device(self.id().split(".")[-1])

    def tearDown(self):
        self.dev.discard()

    def record(self):
        return self.dev.read(RECORD).decode("utf-8").splitlines()

    def start_aac(self, *args):
        self.dev.start("lumeno", *args)
        self.dev.sd("window", AAC, "--wait", "30")


class AacStandIn(SimDeviceTest):
    def test_records_each_message_and_closes_on_request(self):
        dev = self.dev
        self.start_aac("a", "b c")
        dev.msg(AAC, "WM_SERIAL_BYTE", "0x44", "3", post=True)
        self.assertEqual(dev.msg(AAC, "LumenoControl", "1"), "0")
        self.assertEqual(dev.msg(AAC, "LumenoControl", "3"), "0")
        self.assertEqual(dev.wait("lumeno", 30), 0)
        self.assertEqual(self.record(), ['started a "b c"', "WM_SERIAL_BYTE 68 3 D",
                                         "LumenoControl 1", "LumenoControl 3", "exit"])

    def test_ignoring_close_it_stays_until_wm_close(self):
        dev = self.dev
        self.start_aac("--ignore-close")
        dev.msg(AAC, "LumenoControl", "3")
        self.assertEqual(dev.sd("window", AAC).stdout.split()[0], "visible")
        dev.msg(AAC, "WM_CLOSE")
        self.assertEqual(dev.wait("lumeno", 30), 0)
        self.assertEqual(dev.sd("window", AAC, check=False).returncode, 1)
        self.assertEqual(self.record()[1:], ["LumenoControl 3", "WM_CLOSE", "exit"])


class Registry(SimDeviceTest):
    CASES = [
        # key, value, type, data written, data read back
        ("HKLM\\SOFTWARE\\Plimso\\IwrapConfig", "Port", "dword", "0x10", "16"),
        ("HKLM\\SOFTWARE\\Plimso\\IwrapConfig", "All", "dword", "-1", "4294967295"),
        ("HKCU\\SOFTWARE\\Plimso\\Platform", "Text", "sz", 'two  spaces, "é€", \\end\\', None),
        ("HKCU\\SOFTWARE\\Plimso\\Platform", "", "sz", "the default value", None),
    ]

    def test_values_read_back_as_written(self):
        dev = self.dev
        for key, value, kind, data, expected in self.CASES:
            dev.sd("reg", "set", key, value, kind, data)
        for key, value, kind, data, expected in self.CASES:
            with self.subTest(value=value):
                got = dev.sd("reg", "get", key, value).stdout
                self.assertEqual(got, (expected or data) + "\n")

    def test_deleted_value_and_missing_key_are_errors(self):
        dev = self.dev
        dev.sd("reg", "set", "HKLM\\Software\\luce", "locationType", "dword", "1")
        dev.sd("reg", "del", "HKLM\\Software\\luce", "locationType")
        self.assertEqual(dev.sd("reg", "get", "HKLM\\Software\\luce", "locationType",
                                check=False).returncode, 1)
        self.assertEqual(dev.sd("reg", "get", "HKLM\\Software\\NoSuchKey", check=False).returncode,
                         1)


class LongRoot(unittest.TestCase):
    """A device root far longer than a Unix socket address holds (107 bytes)."""

    def test_both_simulators_answer_on_their_control_sockets(self):
        name = self.id().split(".")[-1]
        root = ROOTS / name
        root = pathlib.Path(str(root) + "_" + "x" * max(0, 210 - len(str(root))))
        self.assertGreaterEqual(len(str(root / "Sim" / "mcu.sock")), 200)
        dev = Device(name, root)
        self.addCleanup(dev.discard)
        dev.mcu()
        dev.sd("bt", "--detach", "--com", "5")
        self.assertTrue((root / "Sim" / "mcu.sock").is_socket())
        self.assertTrue((root / "Sim" / "bt.sock").is_socket())
        self.assertEqual(dev.mcuctl("count", "rx", "GetSerial"), "ok 0")
        self.assertEqual(dev.sd("btctl", "count", "rx", "AT").stdout.strip(), "ok 0")
        # The simulator really is the one of this device: told to quit, it ends.
        self.assertEqual(dev.mcuctl("quit"), "ok")
        dev.wait_for(lambda: dev.sd("mcuctl", "count", "rx", "x", check=False).returncode == 2,
                     10, "the microcontroller simulator to end")


class Run(SimDeviceTest):
    def test_exit_code_and_output_pass_through(self):
        proc = self.dev.run("windrv", "msg", "NoSuchClass", "0")
        self.assertEqual(proc.returncode, 1)
        self.assertIn("no window NoSuchClass", proc.stderr)
        self.assertEqual(self.dev.run("\\Sim\\bin\\WINDRV.EXE").returncode, 2)


def x_window(display, name):
    """(id, width, height, x, y) of the X window that carries a device window's caption."""
    tree = subprocess.run(["xwininfo", "-display", display, "-root", "-tree"], check=True,
                          capture_output=True, text=True, timeout=30).stdout
    for line in tree.splitlines():
        found = re.match(r'\s*(0x[0-9a-f]+) "(.*)": .*?(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+', line)
        if found and found[2] == name:
            return found[1], *map(int, found.groups()[2:])
    raise AssertionError(f"no X window {name!r}:\n{tree}")


def image_info(path, crop=None):
    """Number of colours and the darkest and lightest grey of an image or of a part of it."""
    args = ["convert", str(path)] + (["-crop", crop, "+repage"] if crop else [])
    out = subprocess.run(args + ["-format", "%k %[fx:minima] %[fx:maxima]", "info:"], check=True,
                         capture_output=True, text=True, timeout=30).stdout.split()
    return int(out[0]), float(out[1]), float(out[2])


class Screenshot(SimDeviceTest):
    def test_message_box_over_the_checklist_is_in_the_picture(self):
        dev = self.dev
        dev.mcu()
        dev.start_service()
        self.assertEqual(dev.mcuctl("wait", "rx", "GetSerial", "20000"), "ok")
        dev.msg("PlimsoInternal", "WM_SHOW_CHECKLIST")
        # The card's test fails without the card and says so in a box over the form.
        shutil.rmtree(dev.file("\\MMC Card"))
        dev.sd("ctl", "PlimsoInternal", "1160", "click")
        dev.sd("boxes", "--wait", "MMC Card", "--timeout", "20")
        display = ":" + (dev.root / "Sim" / "run" / "display").read_text().strip()
        with tempfile.TemporaryDirectory() as folder:
            screen, box = f"{folder}/screen.png", f"{folder}/box.png"
            dev.sd("screenshot", screen)
            # The box's window as X holds it, taken on its own.
            window, width, height, x, y = x_window(display, "MMC Card")
            subprocess.run(["import", "-display", display, "-silent", "-window", window, box],
                           check=True, timeout=60)
            colours, darkest, lightest = image_info(box)
            self.assertGreater(colours, 2, "the box's own capture shows nothing")
            area = f"{width}x{height}+{x}+{y}"
            colours, darkest, lightest = image_info(screen, area)
            self.assertGreater(colours, 2, "the box is a flat rectangle in the screenshot")
            self.assertLess(darkest, 0.2, "no text in the box")
            self.assertGreater(lightest, 0.8, "no face in the box")
            # Pixel for pixel, the box in the screenshot is the box as its window shows it.
            differ = subprocess.run(["compare", "-metric", "AE", box, f"{screen}[{area}]",
                                     "null:"], capture_output=True, text=True, timeout=60)
            self.assertLess(float(differ.stderr.split()[0]), width * height / 100,
                            differ.stderr)
        self.assertEqual(dev.sd("boxes").stdout, "MMC Card\tTest Failed!\n")


if __name__ == "__main__":
    unittest.main()
