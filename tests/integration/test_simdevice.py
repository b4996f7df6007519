"""The simulated device's own parts: the AAC application stand-in, the registry verbs and the
exit codes that `run` passes on."""

import unittest

from device import Device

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


class Run(SimDeviceTest):
    def test_exit_code_and_output_pass_through(self):
        proc = self.dev.run("windrv", "msg", "NoSuchClass", "0")
        self.assertEqual(proc.returncode, 1)
        self.assertIn("no window NoSuchClass", proc.stderr)
        self.assertEqual(self.dev.run("\\Sim\\bin\\WINDRV.EXE").returncode, 2)


if __name__ == "__main__":
    unittest.main()
