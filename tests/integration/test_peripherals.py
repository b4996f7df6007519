"""The peripherals end to end: the checklist's Bluetooth test against the module simulator on the
port the registry names, and the touch controller's configuration copy."""

import datetime
import re
import unittest
import wave

from device import DeviceTest, resource_ids

# Controls by their names in the program's resource header.
R = resource_ids("service/resource.h")
SERVICE = "PlimsoInternal"
IWRAP_KEY = "HKLM\\SOFTWARE\\Plimso\\IwrapConfig"
BT_PORT = 5
ADDRESS_FIELD, TEST_BT = R.IDC_BT_REMOTE, R.IDC_TEST_BT
FORMAT_TEXT = "Mac address format: xx:xx:xx:xx:xx:xx"


def events(trace):
    """The trace lines the test is judged by: the module's lines 166 and 204, the audio route's
    pin 213 and DSP control word, and the sounds."""
    out = []
    for line in trace.splitlines():
        if m := re.fullmatch(r"hw SetPinDirection (166|204) ([01])", line):
            out.append(f"{m[1]} {'output' if m[2] == '1' else 'input'}")
        elif m := re.fullmatch(r"hw SetPinLevel (166|204|213) ([01])", line):
            out.append(f"{m[1]}={m[2]}")
        elif m := re.fullmatch(r"i2c Write 0x38 [0-9A-F]{2} [0-9A-F]{2} 00 (27|2F)", line):
            out.append(f"dsp {m[1]}")
        elif line.startswith("sound Play "):
            out.append("sound " + line.split()[2])
    return out


class PeripheralsTest(DeviceTest):
    def trace(self):
        return self.dev.read("\\Sim\\trace.txt").decode("latin-1")

    def show_checklist(self):
        self.dev.start_service()
        self.dev.msg(SERVICE, "WM_SHOW_CHECKLIST")
        self.dev.sd("trace", "--clear")

    def press_test_bt(self, address):
        self.dev.sd("ctl", SERVICE, ADDRESS_FIELD, "set", address)
        self.dev.sd("ctl", SERVICE, TEST_BT, "click")

    def box(self, caption):
        """Waits for the box and returns its text (the wait lists the boxes it found)."""
        for line in self.dev.sd("boxes", "--wait", caption, "--timeout", "20").stdout.splitlines():
            title, _, text = line.partition("\t")
            if title == caption:
                return text
        self.fail(f"no box {caption}")

    def report(self):
        return self.dev.read("\\FlashDisk\\Plimso\\report.xml").decode("utf-8")

    def quit_service(self):
        self.dev.msg(SERVICE, "WM_QUIT_SERVICE")
        self.assertEqual(self.dev.wait("vorlin2tool", 30), 2)


class BluetoothTest(PeripheralsTest):
    def test_module_gets_the_commands_and_the_partner_plays_the_sound(self):
        dev = self.dev
        dev.sd("reg", "set", IWRAP_KEY, "Port", "dword", str(BT_PORT))
        with wave.open(str(dev.file("\\FlashDisk\\Plimso\\leftandright.wav")), "wb") as sound:
            sound.setnchannels(2)
            sound.setsampwidth(2)
            sound.setframerate(8000)
            sound.writeframes(b"\0" * 4 * 800)
        dev.sd("bt", "--detach", "--partner", "12:34:56:78:9a:bc")
        self.show_checklist()

        # Dashes pass: the separators are not looked at, and reach the module as typed.
        self.press_test_bt("12-34-56-78-9A-BC")
        self.assertEqual(self.box("Info"), "Playing sound test")
        log = lambda: dev.read("\\Sim\\bt.log").decode("latin-1")
        # The tone is asked for before the box; nothing is called until the operator closes it.
        self.assertRegex(log(), r'(?m)^\S+ line 115200 8N1\n\S+ rx "PLAY 6,fgfgfg"$')
        self.assertNotIn("CALL", log())
        self.assertEqual(events(self.trace()), ["166 input", "204 output", "204=0", "213=0",
                                                "dsp 2F"])
        dev.sd("click", "Info", "OK")

        dev.wait_for(lambda: "166=1" in events(self.trace()), 30, "the end of the test")
        commands = re.findall(r'(?m)^(\S+) rx "(.*)"$', log())
        self.assertEqual([c[1] for c in commands], [
            "PLAY 6,fgfgfg",
            "CALL 12-34-56-78-9A-BC 1101 RFCOMM",
            "CALL 12-34-56-78-9A-BC 19 A2DP",
        ])
        # The audio link is called only after the serial link has had its half second.
        times = [datetime.datetime.strptime(c[0], "%H:%M:%S.%f") for c in commands]
        self.assertGreaterEqual((times[2] - times[1]).total_seconds(), 0.45)
        self.assertEqual(dev.sd("btctl", "connections").stdout.strip(),
                         "ok 0 RFCOMM 12-34-56-78-9A-BC 1101, 1 A2DP 12-34-56-78-9A-BC 19")
        self.assertEqual(events(self.trace()), [
            "166 input", "204 output", "204=0", "213=0", "dsp 2F",
            "213=0", "dsp 2F",
            "sound \\flashdisk\\plimso\\leftandright.wav",
            "204 output", "204=1", "166 output", "166=1", "213=1", "dsp 27",
        ])
        # The module's port is closed again; the checklist stays with no box open.
        debug = dev.read("\\Sim\\debug.txt").decode("latin-1").splitlines()
        self.assertEqual(debug[-3:], ["F serial: StopMon", "F serial: zero comm mask",
                                      "F serial: stop comm thread"])
        self.assertEqual(dev.sd("boxes").stdout, "")
        self.quit_service()

    def test_bad_address_does_nothing_and_missing_port_setting_puts_lines_back(self):
        dev = self.dev
        self.show_checklist()
        for address in ("12:34:56:78:9A:B", "12:34:56:78:9A:BG", ""):
            with self.subTest(address=address):
                self.press_test_bt(address)
                self.assertEqual(self.box("Error"), FORMAT_TEXT)
                dev.sd("click", "Error", "OK")
                # One message only, and the pins and the audio route untouched.
                dev.wait_for(lambda: dev.sd("boxes").stdout == "", 10, "the box to close")
                self.assertEqual(events(self.trace()), [])

        # Without a "Port" value the port cannot open: lines and route back, then the error.
        # The test clears the operator's verdict first, and the report keeps that at once.
        dev.sd("ctl", SERVICE, R.IDC_BT_PASSED, "click")
        dev.wait_for(lambda: 'K="Bluetooth" V="OK"' in self.report(), 10, "the ticked verdict")
        dev.sd("trace", "--clear")
        self.press_test_bt("12:34:56:78:9A:BC")
        self.assertEqual(self.box("Error"), "Bluetooth error 1")
        self.assertEqual(dev.sd("ctl", SERVICE, R.IDC_BT_PASSED, "check").stdout.strip(), "0")
        self.assertIn('K="Bluetooth" V="NOT CHECKED"', self.report())
        self.assertEqual(events(self.trace()), [
            "166 input", "204 output", "204=0", "213=0", "dsp 2F",
            "204 output", "204=1", "166 output", "166=1", "213=1", "dsp 27",
        ])
        dev.sd("click", "Error", "OK")
        self.quit_service()


class TouchConfig(PeripheralsTest):
    def test_configuration_follows_the_orientation(self):
        dev = self.dev
        plimso = dev.file("\\FlashDisk\\Plimso")
        (plimso / "maxtouch_ver.txt").write_bytes(b"vertical")
        (plimso / "maxtouch_hor.txt").write_bytes(b"horizontal")
        stick, controller = dev.file("\\USB HD"), dev.file("\\USB HD2")
        stick.mkdir()
        controller.mkdir()
        (controller / "maxtouch.txt").write_bytes(b"factory")
        dev.start_service()

        # The stick on "\USB HD" has no configuration: the controller is "\USB HD2".
        for code, installed in ((1, b"vertical"), (0, b"horizontal"), (4, b"vertical"),
                                (2, b"horizontal"), (4, b"vertical"), (3, b"horizontal")):
            with self.subTest(code=code):
                dev.msg(SERVICE, "WM_DEVICE_CTRL", "15", str(code))
                self.assertEqual((controller / "maxtouch.txt").read_bytes(), installed)
                self.assertFalse((stick / "maxtouch.txt").exists())

        # Without its prepared file the controller keeps the configuration it has.
        (plimso / "maxtouch_ver.txt").unlink()
        dev.msg(SERVICE, "WM_DEVICE_CTRL", "15", "1")
        self.assertEqual((controller / "maxtouch.txt").read_bytes(), b"horizontal")

        # "\USB HD2" is not looked at while "\USB HD" is absent.
        stick.rmdir()
        (controller / "maxtouch.txt").write_bytes(b"factory")
        dev.msg(SERVICE, "WM_DEVICE_CTRL", "15", "2")
        self.assertEqual((controller / "maxtouch.txt").read_bytes(), b"factory")
        self.quit_service()


if __name__ == "__main__":
    unittest.main()
