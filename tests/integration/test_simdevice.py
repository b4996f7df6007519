"""The simulated device's own parts: the AAC application stand-in, the registry verbs, the
exit codes that `run` passes on, the screenshot, and simdevice's command line: its verbs, its
mistakes, the device roots it makes and wipes, the simulators it waits for, the demo."""

import contextlib
import io
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import runner
from device import Device, DeviceTest, REPO, ROOTS, SIMDEVICE, resource_ids, wine_processes

sys.path.insert(0, str(REPO / "tools"))
from simdev.programs import ServedDriver  # noqa: E402

# Controls by their names in the program's resource header.
R = resource_ids("service/resource.h")
AAC = "Lumeno 4 Class"
RECORD = "\\Sim\\lumeno.txt"


class SimDeviceTest(DeviceTest):
    def setUp(self):
        super().setUp()
        # simdevice's command line is what these cases test: every verb a process of its own.
        self.dev.in_process = False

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


def x_window(dev, name):
    """(id, width, height, x, y) of the X window that carries a device window's caption (the
    display is reachable only in the device's sandbox: `xclient` runs xwininfo there)."""
    tree = dev.sd("xclient", "xwininfo", "-root", "-tree", timeout=30).stdout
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
        dev.sd("ctl", "PlimsoInternal", R.IDC_TEST_MMC, "click")
        dev.sd("boxes", "--wait", "MMC Card", "--timeout", "20")
        with tempfile.TemporaryDirectory() as folder:
            screen, box = f"{folder}/screen.png", f"{folder}/box.png"
            dev.sd("screenshot", screen)
            # The box's window as X holds it, taken on its own.
            window, width, height, x, y = x_window(dev, "MMC Card")
            shot = subprocess.run([str(SIMDEVICE), "xclient", "import", "-silent", "-window",
                                   window, "png:-"], env=dev.env, stdin=subprocess.DEVNULL,
                                  capture_output=True, check=True, timeout=60)
            pathlib.Path(box).write_bytes(shot.stdout)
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


# The verbs of simdevice: its public interface.
VERBS = ["init", "run", "start", "wait", "com", "mcu", "mcuctl", "bt", "btctl", "reg", "msg",
         "copydata", "boxes", "click", "ctl", "window", "trace", "input", "power", "event", "ask",
         "screenshot", "xclient", "stick", "view", "down"]


def simdevice(root, *args, timeout=120):
    env = dict(os.environ, VORLIN2_DEVICE=str(root))
    env.pop("DISPLAY", None)
    return subprocess.run([str(SIMDEVICE), *args], env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=timeout)


class CommandLine(SimDeviceTest):
    # A bad command line: exit 2 and one line that says what is wrong.
    MISTAKES = [
        (["frob"], "invalid choice: 'frob'"),
        (["wait", "lumeno", "--timeout", "ten"], "not a number"),
        (["msg", "PlimsoInternal", "WM_NULL", "0x4x"], "not a number"),
        (["msg", "PlimsoInternal", "WM_NULL", "1", "2", "3"], "at most WPARAM and LPARAM"),
        (["com", "three", "/dev/null"], "not a number"),
        (["com", "3"], "com N --off"),
        (["reg", "set", "HKLM\\Software\\x", "v", "qword", "1"], "invalid choice"),
        (["reg", "get"], "required"),
        (["input", "pin85"], "input NAME --del"),
        (["ctl", "PlimsoInternal", "1", "frob"], "invalid choice"),
        (["ctl", "PlimsoInternal", "1", "get", "extra"], "takes no more arguments"),
        (["trace", "extra"], "unrecognised arguments: extra"),
        (["window", "PlimsoInternal", "--wait", "soon"], "not a number"),
        (["mcuctl", "press", "sw1", "--after-mark"], "--after-mark goes with `wait rx"),
        (["screenshot", "shot"], "ending in .png"),
        (["bt", "--com", "3"], "COM3 is the microcontroller's port"),
        (["help", "nosuchverb"], "help: no verb 'nosuchverb'"),
        (["help", "mcu", "bt"], "one verb at most"),
        (["boxes", "--wait", ""], "--wait needs a caption"),
        # Nothing to talk to: said in plain words, with how to start it.
        (["mcuctl", "count", "rx", "x"], "the microcontroller simulator is not running "
                                         "(nothing answers at "),
        (["mcuctl", "count", "rx", "x"], "start it with `simdevice mcu --detach`"),
        (["btctl", "count", "rx", "AT"], "start it with `simdevice bt --detach"),
    ]

    # Refused: exit 1 and one line that says why; nothing changed.
    REFUSALS = [
        (["com", "5", "/etc/passwd"], "/etc/passwd is not a terminal or serial device"),
        (["com", "5", "/dev/null"], "/dev/null is not a terminal or serial device"),
        (["com", "5", "/tmp"], "/tmp is not a terminal or serial device"),
        (["com", "5", "/nonexistent/ttyUSB0"], "No such file or directory"),
        (["screenshot", "/nonexistent/folder/shot.png"], "no folder /nonexistent/folder"),
    ]

    def test_a_bad_argument_is_one_line_and_exit_2(self):
        for args, says in self.MISTAKES:
            with self.subTest(args=args):
                proc = self.dev.sd(*args, check=False)
                self.assertEqual(proc.returncode, 2, proc.stderr)
                self.assertEqual(len(proc.stderr.splitlines()), 1, proc.stderr)
                self.assertIn(says, proc.stderr)
                self.assertEqual(proc.stdout, "")
        self.assertFalse((REPO / "shot").exists())

    def test_a_refused_request_is_one_line_and_exit_1_and_changes_nothing(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        terminal = os.ttyname(slave)
        self.dev.sd("com", "5", terminal)
        for args, says in self.REFUSALS:
            with self.subTest(args=args):
                proc = self.dev.sd(*args, check=False)
                self.assertEqual(proc.returncode, 1, proc.stderr)
                self.assertEqual(len(proc.stderr.splitlines()), 1, proc.stderr)
                self.assertIn(says, proc.stderr)
                self.assertEqual(proc.stdout, "")
                self.assertEqual(os.readlink(self.dev.file("\\Sim\\run\\com5")), terminal)
        self.assertFalse(pathlib.Path("/nonexistent").exists())

    def test_every_verb_has_help(self):
        for verb in VERBS:
            with self.subTest(verb=verb):
                proc = self.dev.sd(verb, "--help")
                self.assertTrue(proc.stdout.startswith(f"usage: simdevice {verb} "), proc.stdout)
        listed = self.dev.sd("--help").stdout
        for verb in VERBS:
            self.assertRegex(listed, rf"\n    {verb}\b")
        # `help VERB` is `VERB --help`.
        self.assertEqual(self.dev.sd("help", "mcuctl").stdout,
                         self.dev.sd("mcuctl", "--help").stdout)

    def test_numbers_are_decimal_or_hexadecimal_everywhere(self):
        dev = self.dev
        self.start_aac("--ignore-close")
        self.assertEqual(dev.wait("lumeno", 0), 124)
        self.assertEqual(dev.sd("wait", "lumeno", "--timeout", "0x1", check=False).returncode,
                         124)
        dev.msg(AAC, "WM_SERIAL_BYTE", "0x44", "0x10", post=True)
        dev.sd("window", AAC, "--wait", "0x2")
        # An input is listed as it was given; a decimal one without leading zeros, which the
        # programs would read as octal.
        dev.sd("input", "pin85", "0x1")
        dev.sd("input", "cpu.midr", "0x412FC091")
        dev.sd("input", "image.minor", "010")
        self.assertEqual(dev.sd("input").stdout,
                         "pin85 0x1\ncpu.midr 0x412FC091\nimage.minor 10\n")
        # A terminal is a serial device a COM port connects to.
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        dev.sd("com", "0x5", os.ttyname(slave))
        self.assertEqual(os.readlink(dev.file("\\Sim\\run\\com5")), os.ttyname(slave))
        # Seconds may have a fraction wherever they are asked for.
        proc = dev.sd("event", "wait", "Sim.Never", "--timeout", "0.5", check=False)
        self.assertEqual((proc.returncode, proc.stdout), (1, "waiting\n"), proc.stderr)
        self.assertIn("event not signalled", proc.stderr)
        self.assertEqual(dev.sd("window", "NoSuchClass", "--wait", "0.3", check=False).returncode,
                         1)
        self.assertEqual(dev.sd("boxes", "--wait", "No such box", "--timeout", ".3",
                                check=False).returncode, 1)
        dev.msg(AAC, "WM_CLOSE")
        self.assertEqual(dev.wait("lumeno", 30), 0)
        self.assertIn("WM_SERIAL_BYTE 68 16 D", self.record())

    def test_a_missing_program_does_not_start(self):
        for program in ["nosuchprogram", "\\FlashDisk\\Plimso\\nosuch.exe", "C:\\windrv.exe"]:
            with self.subTest(program=program):
                proc = self.dev.sd("start", program, check=False)
                self.assertEqual(proc.returncode, 1)
                self.assertEqual(proc.stdout, "")
                self.assertIn("no program", proc.stderr)
        # A device path in another letter case is the same file, as on the device.
        self.assertTrue(self.dev.sd("start", "\\flashdisk\\LUMENO\\lumeno.EXE").stdout.strip()
                        .isdigit())
        self.dev.sd("window", AAC, "--wait", "30")

    def test_a_second_service_is_refused_while_one_runs(self):
        dev = self.dev
        dev.mcu()
        dev.start_service()
        first = (dev.root / "Sim" / "run" / "vorlin2tool.pid").read_text().strip()
        proc = dev.sd("start", "vorlin2tool", check=False)
        self.assertEqual((proc.returncode, proc.stdout), (1, ""), proc.stderr)
        self.assertEqual(proc.stderr.splitlines(),
                         [f"simdevice: vorlin2tool already runs (pid {first}); a second one would "
                          "end at once: `simdevice msg PlimsoInternal WM_QUIT_SERVICE` ends the "
                          "first"])
        # `wait` still knows the first one, which runs on.
        self.assertEqual(dev.wait("vorlin2tool", 0), 124)
        dev.msg("PlimsoInternal", "WM_QUIT_SERVICE")
        self.assertEqual(dev.wait("vorlin2tool", 30), 2)
        # One started under another name holds the service's mutex: that tells too.
        shutil.copy(dev.file("\\FlashDisk\\Plimso\\vorlin2tool.exe"),
                    dev.file("\\Sim\\bin\\service2.exe"))
        dev.start("service2")
        dev.sd("window", "PlimsoInternal", "--wait", "30")
        proc = dev.sd("start", "vorlin2tool", check=False)
        self.assertEqual((proc.returncode, proc.stdout), (1, ""), proc.stderr)
        self.assertEqual(len(proc.stderr.splitlines()), 1, proc.stderr)
        self.assertIn("vorlin2tool already runs in the device (its mutex PlimsoDeviceInternal is "
                      "held)", proc.stderr)
        self.assertEqual(dev.wait("vorlin2tool", 0), 2)
        dev.msg("PlimsoInternal", "WM_QUIT_SERVICE")
        self.assertEqual(dev.wait("service2", 30), 2)
        self.assertTrue(dev.sd("start", "vorlin2tool").stdout.strip().isdigit())

    def test_screenshot_writes_a_png(self):
        shot = self.dev.root / "screen.png"
        self.dev.sd("screenshot", str(shot))
        self.assertEqual(shot.read_bytes()[:8], b"\x89PNG\r\n\x1a\n")


class Messages(SimDeviceTest):
    def test_a_mistyped_message_name_is_refused_with_the_known_names(self):
        self.start_aac()
        for name in ["WM_SHOW_CHECKLST", "LumenoControll"]:
            with self.subTest(name=name):
                proc = self.dev.sd("msg", AAC, name, check=False)
                self.assertEqual(proc.returncode, 2)
                self.assertIn(f"unknown message {name}", proc.stderr)
                for known in ["WM_SHOW_CHECKLIST", "WM_QUERY_BATTERY", "LumenoControl"]:
                    self.assertIn(known, proc.stderr)
        self.assertEqual(self.dev.sd("ctl", AAC, "1", "send", "WM_GETTXT", check=False)
                         .returncode, 2)
        self.assertEqual(self.record(), ["started"])

    def test_registered_messages_by_their_name(self):
        dev = self.dev
        self.start_aac()
        self.assertEqual(dev.msg(AAC, "LumenoControl", "1"), "0")
        self.assertEqual(dev.msg(AAC, "--registered", "LumenoControl", "2"), "0")
        self.assertEqual(dev.sd("msg", AAC, "7", "--registered", "LumenoControl").stdout, "0\n")
        # Another registered message reaches the window, which does not know it.
        self.assertEqual(dev.msg(AAC, "--registered", "SomeOtherMessage"), "0")
        self.assertEqual(self.record(), ["started", "LumenoControl 1", "LumenoControl 2",
                                         "LumenoControl 7"])


# In front of the real wine: the window driver's runs go as FAKE_WINE_MODE says, counted in
# FAKE_WINE_COUNT; every other Wine start passes through.
FAKE_WINE = """#!/bin/sh
case "$1" in
  *windrv.exe) ;;
  *) exec "$REAL_WINE" "$@" ;;
esac
n=$(( $(cat "$FAKE_WINE_COUNT" 2>/dev/null || echo 0) + 1 ))
echo "$n" >"$FAKE_WINE_COUNT"
case "$FAKE_WINE_MODE" in
  never-starts-*)  # Wine ends the first runs before the driver's start, as a failed map does.
    [ "$n" -le "${FAKE_WINE_MODE#never-starts-}" ] && exit 1 ;;
  ends-after-running)  # The driver runs; then its words are lost and Wine ends with 1.
    "$REAL_WINE" "$@" >/dev/null 2>&1
    exit 1 ;;
esac
exec "$REAL_WINE" "$@"
"""


class WineStarts(SimDeviceTest):
    def test_a_driver_that_never_started_is_asked_again_one_that_ran_is_not(self):
        dev = self.dev
        self.start_aac()
        fake = dev.root / "fake-wine"
        fake.mkdir()
        (fake / "wine").write_text(FAKE_WINE)
        (fake / "wine").chmod(0o755)
        count, hiccups = fake / "count", dev.file("\\Sim\\run\\wine-hiccups.log")
        # mode, request, exit code, driver runs, lines noted in wine-hiccups.log (what they say)
        cases = [
            # An acting request whose driver never started is asked again, and acts once.
            ("never-starts-1", ["msg", AAC, "LumenoControl", "5"], 0, 2, ["never started"]),
            ("never-starts-3", ["msg", AAC, "LumenoControl", "6"], 1, 3,
             ["never started"] * 2),
            # One that ran is never repeated, even though it said nothing.
            ("ends-after-running", ["msg", AAC, "LumenoControl", "7"], 1, 1, []),
            # One that only looks is.
            ("ends-after-running", ["window", AAC], 1, 3, ["ran and said nothing"] * 2),
        ]
        real_wine = shutil.which("wine")
        for mode, request, code, runs, noted in cases:
            with self.subTest(mode=mode, request=request):
                count.unlink(missing_ok=True)
                hiccups.unlink(missing_ok=True)
                env = dict(dev.env, PATH=f"{fake}:{os.environ['PATH']}", REAL_WINE=real_wine,
                           FAKE_WINE_MODE=mode, FAKE_WINE_COUNT=str(count))
                proc = subprocess.run([str(SIMDEVICE), *request], env=env,
                                      stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                      timeout=120)
                self.assertEqual(proc.returncode, code, proc.stderr)
                self.assertEqual(int(count.read_text()), runs)
                lines = hiccups.read_text().splitlines() if hiccups.exists() else []
                self.assertEqual(len(lines), len(noted), lines)
                for line, says in zip(lines, noted):
                    self.assertIn(says, line)
                if code:
                    self.assertIn("and no message from the driver", proc.stderr)
                else:
                    self.assertEqual(proc.stdout, "0\n")
        self.assertEqual(self.record(), ["started", "LumenoControl 5", "LumenoControl 7"])
        self.assertEqual(list(dev.file("\\Sim\\run").glob("windrv-*.started")), [])

    def test_device_programs_run_with_a_fixed_address_space(self):
        # Wine's shared user data page must stay free of the loader's heap; with the addresses
        # at random, that heap covers it now and then and Wine ends the program at its start.
        if subprocess.run(["setarch", "-R", "true"], capture_output=True).returncode != 0:
            self.skipTest("this host does not let a process turn address randomisation off")
        pid = int(self.dev.sd("start", "lumeno").stdout)
        self.dev.sd("window", AAC, "--wait", "30")
        self.assertTrue(int(pathlib.Path(f"/proc/{pid}/personality").read_text(), 16) & 0x40000)
        heap = [line for line in pathlib.Path(f"/proc/{pid}/maps").read_text().splitlines()
                if line.endswith("[heap]")]
        self.assertTrue(heap and int(heap[0].split("-")[0], 16) < 0x7d100000, heap)


class AskedDriver(SimDeviceTest):
    """`simdevice ask`, the window driver that stays running for a caller that asks again and
    again (the pages' watchers), through programs.ServedDriver."""

    def setUp(self):
        super().setUp()
        self.driver = ServedDriver(str(self.dev.root))
        self.addCleanup(self.driver.close)

    def test_answers_as_the_verbs_do_and_acts_once(self):
        dev = self.dev
        self.start_aac()
        for request in (["window", AAC], ["window", "No Such Class"],
                        ["msg", AAC, "LumenoControl", "1"], ["ctl", AAC, "4321", "get"],
                        ["boxes", "--wait", "No Such Box", "--timeout", "0"]):
            with self.subTest(request=request):
                verb = dev.sd(*request, check=False)
                code, out, said = self.driver.ask(request)
                self.assertEqual((code, out), (verb.returncode, verb.stdout.rstrip("\n")))
                self.assertEqual(said, verb.stderr.strip())
        # The verb and the served request each reached the program once.
        self.assertEqual(self.record()[1:], ["LumenoControl 1"] * 2)

    def test_a_driver_that_ended_is_started_again(self):
        dev = self.dev
        self.start_aac()
        self.assertEqual(self.driver.ask(["window", AAC])[0], 0)
        served = [pid for pid, name in wine_processes(str(dev.root) + ".wine")
                  if name == "windrv.exe"]
        self.assertEqual(len(served), 1)
        os.kill(served[0], signal.SIGKILL)
        # The request that found it gone is asked of a new one, which answers it.
        code, out, _ = self.driver.ask(["window", AAC])
        self.assertEqual(code, 0)
        self.assertTrue(out.startswith("visible "), out)


class HostIsolation(SimDeviceTest):
    """A device program sees the device: its own drive and the prefix's system drive."""

    def test_the_hosts_files_are_out_of_reach(self):
        dev = self.dev
        self.assertEqual(dev.run("drivecheck", "drives").stdout, "drives C: D:\n")
        # A file of the host beside the device, and the host's root, by every drive path to them.
        outside = dev.root.parent / f"{dev.root.name}_host.txt"
        outside.write_text("the host's")
        self.addCleanup(outside.unlink)
        host = str(outside).replace("/", "\\")
        paths = ["Z:\\", "Z:" + host, "Z:\\etc\\passwd", "\\\\?\\Z:\\", "\\\\?\\Z:" + host,
                 "E:\\", "Y:\\"]
        lines = dev.run("drivecheck", "open", "D:\\Sim\\vorlin2-device-root", *paths).stdout
        self.assertEqual(lines.splitlines()[0], "open D:\\Sim\\vorlin2-device-root")
        for path, line in zip(paths, lines.splitlines()[1:]):
            with self.subTest(path=path):
                self.assertTrue(line.startswith(f"refused {path} "), line)
        # Wine's user folders lead into the prefix, not into the host's home folder.
        users = pathlib.Path(str(dev.root) + ".wine") / "drive_c" / "users"
        links = [p for p in users.rglob("*") if p.is_symlink()]
        self.assertEqual(links, [])
        self.assertEqual(sorted(p.name for p in (pathlib.Path(str(dev.root) + ".wine") /
                                                 "dosdevices").iterdir()
                                if not p.name.startswith("com")), ["c:", "d:"])


class DeviceRoots(unittest.TestCase):
    """Only a root that `init` made is ever wiped or written."""

    def setUp(self):
        self.base = ROOTS / self.id().split(".")[-1]
        shutil.rmtree(self.base, ignore_errors=True)
        self.base.mkdir(parents=True)
        self.addCleanup(shutil.rmtree, self.base, True)

    def users_folder(self, name):
        folder = self.base / name
        (folder / "Sim").mkdir(parents=True)
        (folder / "Sim" / "notes.txt").write_text("mine")
        (folder / "report.txt").write_text("mine too")
        return folder

    def assert_untouched(self, folder):
        self.assertEqual(sorted(str(p.relative_to(folder)) for p in folder.rglob("*")),
                         ["Sim", "Sim/notes.txt", "report.txt"])

    def test_a_folder_of_its_own_is_never_wiped_nor_written(self):
        folder = self.users_folder("mine")
        verbs = [["init", "--fresh"], ["init"], ["input", "pin85", "1"], ["power", "notify",
                 "resume"], ["trace", "--clear"], ["mcu", "--detach"], ["com", "3", "/dev/null"],
                 ["down"], ["mcuctl", "mark"], ["screenshot", str(self.base / "x.png")]]
        for args in verbs:
            with self.subTest(args=args):
                proc = simdevice(folder, *args)
                self.assertEqual(proc.returncode, 1, proc.stderr)
                self.assertIn(str(folder), proc.stderr)
                self.assert_untouched(folder)
        self.assertFalse((self.base / "mine.wine").exists())
        self.assertFalse((self.base / "x.png").exists())

    def test_init_makes_a_marked_root_that_fresh_wipes(self):
        root = self.base / "device"
        self.assertEqual(simdevice(root, "init", "--build", str(self.base / "nothing")).returncode,
                         1)
        self.assertFalse(root.exists())
        self.assertEqual(simdevice(root, "init", timeout=300).returncode, 0)
        # Cleanups run last first: the device is ended while its prefix still names its server.
        self.addCleanup(shutil.rmtree, str(root) + ".wine", True)
        self.addCleanup(simdevice, root, "down")
        self.assertTrue((root / "Sim" / "vorlin2-device-root").is_file())
        (root / "FlashDisk" / "DevLog.txt").write_text("log")
        self.assertEqual(simdevice(root, "init").returncode, 0)  # a refresh keeps the log
        self.assertTrue((root / "FlashDisk" / "DevLog.txt").exists())
        self.assertEqual(simdevice(root, "init", "--fresh", timeout=300).returncode, 0)
        self.assertFalse((root / "FlashDisk" / "DevLog.txt").exists())
        # An empty folder, or none, is no device: nothing to end, nothing to refuse.
        self.assertEqual(simdevice(self.base / "none", "down").returncode, 0)


class Simulators(SimDeviceTest):
    def test_started_with_their_own_link_and_socket(self):
        dev = self.dev
        run = dev.root / "Sim" / "run"
        dev.sd("mcu", "--detach", "--link", str(run / "mylink"), "--ctl", str(run / "my.sock"),
               timeout=20)
        self.assertTrue((run / "mylink").is_symlink())
        self.assertEqual(dev.mcuctl("count", "rx", "x"), "ok 0")
        dev.sd("mcu", "--stop")
        dev.sd("bt", "--detach", "--com", "5", "--ctl", str(run / "b.sock"), timeout=20)
        self.assertTrue((run / "com5").is_symlink())
        self.assertEqual(dev.sd("btctl", "count", "rx", "AT").stdout, "ok 0\n")

    def test_wait_after_mark_waits_for_a_new_text_across_calls(self):
        dev = self.dev
        dev.mcu()
        dev.start_service()
        self.assertEqual(dev.mcuctl("wait", "rx", "GetSerial", "20000"), "ok")
        self.assertEqual(dev.mcuctl("mark"), "ok")
        # Received before the mark: no longer counts.
        self.assertEqual(dev.mcuctl("wait", "rx", "GetSerial", "1000", "--after-mark"),
                         "error timeout")
        self.assertEqual(dev.mcuctl("wait", "rx", "GetSerial", "1000"), "ok")
        dev.msg("PlimsoInternal", "WM_QUIT_SERVICE")
        self.assertEqual(dev.wait("vorlin2tool", 30), 2)
        dev.start("vorlin2tool")
        self.assertEqual(dev.mcuctl("wait", "rx", "GetSerial", "20000", "--after-mark"), "ok")
        # A simulator started after the mark received everything after it.
        dev.sd("mcu", "--stop")
        dev.mcu()
        self.assertEqual(dev.mcuctl("count", "rx", "GetSerial"), "ok 0")
        self.assertEqual(dev.mcuctl("--after-mark", "wait", "rx", "GetSerial", "300"),
                         "error timeout")


class Demo(unittest.TestCase):
    def test_the_demo_leaves_the_users_device_alone(self):
        base = ROOTS / self.id().split(".")[-1]
        shutil.rmtree(base, ignore_errors=True)
        mine, demo = base / "mine", base / "demo"
        self.assertEqual(simdevice(mine, "init", timeout=300).returncode, 0)
        self.addCleanup(shutil.rmtree, base, True)
        self.addCleanup(simdevice, mine, "down")
        (mine / "FlashDisk" / "DevLog.txt").write_text("the user's log")
        env = dict(os.environ, VORLIN2_DEVICE=str(mine), VORLIN2_DEMO_DEVICE=str(demo))
        env.pop("DISPLAY", None)
        proc = subprocess.run([str(REPO / "tools" / "demo.sh"), "--no-build"], env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=300)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        self.assertIn("demo: tour complete", proc.stdout)
        self.assertEqual((mine / "FlashDisk" / "DevLog.txt").read_text(), "the user's log")
        self.assertTrue((demo / "Sim" / "mcu.log").exists())
        # A folder of the user's at the demo's place is not wiped either.
        simdevice(demo, "down")
        shutil.rmtree(demo)
        shutil.rmtree(str(demo) + ".wine", ignore_errors=True)
        (demo / "Sim").mkdir(parents=True)
        (demo / "keep.txt").write_text("keep")
        proc = subprocess.run([str(REPO / "tools" / "demo.sh"), "--no-build"], env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=300)
        self.assertNotEqual(proc.returncode, 0)
        self.assertEqual((demo / "keep.txt").read_text(), "keep")


class Readme(unittest.TestCase):
    """The README's walk-through, taken from the README itself, runs as pasted."""

    BEGIN, END = "<!-- hand-driving: begin -->", "<!-- hand-driving: end -->"

    def block(self):
        text = (REPO / "README.md").read_text()
        self.assertEqual((text.count(self.BEGIN), text.count(self.END)), (1, 1))
        part = text.split(self.BEGIN, 1)[1].split(self.END, 1)[0]
        match = re.search(r"```[a-z]*\n(.*?)```", part, re.S)
        self.assertIsNotNone(match, "no code block between the markers")
        return match.group(1)

    def test_every_wait_of_the_walk_through_has_a_limit(self):
        for line in self.block().splitlines():
            if re.search(r"\b(until|while)\b", line):
                with self.subTest(line=line):
                    self.assertRegex(line, r"^timeout \d+ ", "a loop that may never end")

    def test_the_contents_lead_to_every_section(self):
        text = (REPO / "README.md").read_text()
        self.assertIn("\n## Contents\n", text)
        contents = text.split("\n## Contents\n", 1)[1].split("\n## ", 1)[0]
        links = re.findall(r"\]\(#([^)]+)\)", contents)
        # A heading's anchor as the README's renderer makes it: lower case, punctuation dropped,
        # blanks made hyphens.
        headings = re.findall(r"^(#{2,3}) (.+)$", text, re.M)
        anchors = {re.sub(r"[^\w\- ]", "", title.lower()).replace(" ", "-"): level
                   for level, title in headings if title != "Contents"}
        for link in links:
            self.assertIn(link, anchors, f"the contents lead nowhere: #{link}")
        for name, level in anchors.items():
            if level == "##":
                self.assertIn(name, links, f"the contents leave out the section #{name}")
        self.assertIn("the-device-in-a-browser-simdevice-view-toolssimview", links)

    def test_the_hand_driving_walk_through_works_as_pasted(self):
        root = ROOTS / self.id().split(".")[-1]
        lines = self.block().splitlines()
        # The one change: the device the walk-through makes lies where the tests' roots lie.
        self.assertTrue(lines[0].startswith("export VORLIN2_DEVICE="), lines[0])
        lines[0] = f"export VORLIN2_DEVICE={root}"
        script = "\n".join(lines) + "\n"
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("VORLIN2_DEVICE", None)
        self.addCleanup(shutil.rmtree, str(root) + ".wine", True)
        self.addCleanup(shutil.rmtree, root, True)
        self.addCleanup(simdevice, root, "down")
        proc = subprocess.run(["bash", "-e", "-c", script], cwd=REPO, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=600)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        out = proc.stdout
        # The outputs the README shows beside the steps, in their order.
        expected = [r"device \S+ \(prefix \S+\.wine, display :\d+\)",
                    r"sandbox: on \(bubblewrap [^)]+\): .+", r"\d+", "ok", r"\d+",
                    r"visible 0x[0-9A-F]+ Lumeno", r"\d+", "ok", "ok", "started",
                    "WM_SERIAL_BYTE 68 3 D", "WM_SERIAL_BYTE 100 3 d", "ok", "64", "0",
                    r"visible 0x[0-9A-F]+ .+", "i2c InitI2c", "i2c SetI2cSpeed 1", "hw InitGpio",
                    "0", "exit code 2"]
        got = out.splitlines()
        self.assertEqual(len(got), len(expected), out)
        for line, pattern in zip(got, expected):
            self.assertRegex(line, f"^{pattern}$")
        self.assertEqual((root / "screen.png").read_bytes()[:4], b"\x89PNG")


class TestSummary(unittest.TestCase):
    """The test command's last line sums the cases of every run."""

    def summary(self, tmp, others, modules):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            code = runner.summary(str(tmp), str(tmp / "unit.log"),
                                  [str(tmp / f"{o}.log") for o in others], modules)
        return out.getvalue().splitlines(), code

    def test_cases_are_summed_and_a_module_without_figures_fails(self):
        with tempfile.TemporaryDirectory() as tmp:
            tmp = pathlib.Path(tmp)
            (tmp / "unit.log").write_text("...\n99% tests passed, 2 tests failed out of 184\n")
            (tmp / "fuzz.log").write_text("100% tests passed, 0 tests failed out of 12\n")
            (tmp / "asan.log").write_text("95% tests passed, 1 test failed out of 20\n")
            (tmp / "test_a.txt").write_text("passed 40 failed 1 skipped 0\n")
            (tmp / "test_b.txt").write_text("passed 18 failed 0 skipped 2\n")
            cases = [
                (["fuzz"], ["test_a", "test_b"], "240 passed, 3 failed, 2 skipped"),
                (["fuzz", "asan"], ["test_a", "test_b", "test_c"],
                 "240 passed, 5 failed, 2 skipped"),
                (["missing"], ["test_b"], "200 passed, 3 failed, 2 skipped"),
            ]
            for others, modules, last in cases:
                with self.subTest(others=others, modules=modules):
                    lines, code = self.summary(tmp, others, modules)
                    self.assertEqual((lines[-1], code), (last, 1))
            (tmp / "unit.log").write_text("100% tests passed, 0 tests failed out of 184\n")
            (tmp / "test_a.txt").write_text("passed 41 failed 0 skipped 0\n")
            self.assertEqual(self.summary(tmp, ["fuzz"], ["test_a"]),
                             (["225 passed, 0 failed"], 0))

    def test_the_runs_take_every_case_once(self):
        # A module run in groups: each case in exactly one of its runs; every other module one
        # run of its own.
        runs = runner.runs()
        self.assertEqual(sorted({r.split(".")[0] for r in runs}), runner.modules_here())
        for module in runner.GROUPS:
            with self.subTest(module=module):
                whole = [t.id() for t in runner.cases(
                    unittest.defaultTestLoader.loadTestsFromName(module))]
                grouped = [t.id() for r in runs if r.startswith(module + ".")
                           for t in runner.cases(runner.run_suite(r))]
                self.assertEqual(sorted(grouped), sorted(whole))
                # No group is left empty (a name that matches nothing).
                self.assertTrue(all(list(runner.cases(runner.run_suite(r))) for r in runs
                                    if r.startswith(module + ".")))


if __name__ == "__main__":
    unittest.main()
