"""The companion programs: USB function-driver registry tools, launchers and stoppers."""

import time
import unittest

from device import DeviceTest

SERVICE = "PlimsoInternal"
HELPER = "UMSD_HELPER"
FUNCTION_DRIVERS = "HKLM\\Drivers\\USB\\FunctionDrivers"
MASS_STORAGE = FUNCTION_DRIVERS + "\\Mass_Storage_Class"
LUCE = "HKLM\\Software\\luce"


class CompanionTest(DeviceTest):
    def reg(self, key, value):
        proc = self.dev.sd("reg", "get", key, value, check=False)
        return proc.stdout.strip() if proc.returncode == 0 else None

    def starts(self, program):
        trace = self.dev.read("\\Sim\\trace.txt").decode("latin-1").splitlines()
        return [l for l in trace if l.startswith("start ") and program.lower() in l.lower()]


class RegistryTools(CompanionTest):
    def make_usb_keys(self, driver="Serial_Class"):
        self.dev.sd("reg", "set", FUNCTION_DRIVERS, "DefaultClientDriver", "sz", driver)
        self.dev.sd("reg", "set", MASS_STORAGE, "DeviceName", "sz", "DSK9:")
        self.dev.sd("reg", "set", "HKLM\\Init", "Launch50", "sz", "x.exe")

    def test_setreg_without_luce_key_writes_vorlin2_values(self):
        dev = self.dev
        self.make_usb_keys()
        self.assertEqual(dev.run("umsd_setreg").returncode, 0)
        expected = [
            (FUNCTION_DRIVERS, "DefaultClientDriver", "Mass_Storage_Class"),
            (MASS_STORAGE, "DeviceName", "DSK2:"),
            (MASS_STORAGE, "Product", "Vorlin2"),
            (MASS_STORAGE, "Manufacturer", "Plimso"),
            ("HKLM\\Init", "Launch82", "\\FlashDisk\\Plimso\\umsd_helper.exe"),
        ]
        for key, value, data in expected:
            self.assertEqual(self.reg(key, value), data, value)
        self.assertIsNone(self.reg(LUCE, "locationType"))
        dev.wait_for(lambda: self.starts("update.exe"), 10, "update.exe")
        self.assertTrue(self.starts("update.exe")[0].endswith(" /fu"))

    def test_setreg_per_product(self):
        dev = self.dev
        cases = [  # osType, locationType after, Product, DeviceName, Launch82
            (1979, "1", "Vorlin2", "DSK2:", "\\FlashDisk\\Plimso\\umsd_helper.exe"),
            (1978, None, "Pavo3", "DSK1:", "\\FlashDisk\\Plimso\\umsd_start.exe"),
            (1234, None, None, "DSK9:", None),
        ]
        for os_type, location, product, device_name, launch in cases:
            dev.sd("reg", "del", LUCE, check=False)
            dev.sd("reg", "del", MASS_STORAGE, check=False)
            dev.sd("reg", "del", "HKLM\\Init", check=False)
            self.make_usb_keys()
            dev.sd("reg", "set", LUCE, "osType", "dword", str(os_type))
            self.assertEqual(dev.run("umsd_setreg").returncode, 0)
            self.assertEqual(self.reg(LUCE, "locationType"), location, os_type)
            self.assertEqual(self.reg(MASS_STORAGE, "Product"), product, os_type)
            self.assertEqual(self.reg(MASS_STORAGE, "DeviceName"), device_name, os_type)
            self.assertEqual(self.reg("HKLM\\Init", "Launch82"), launch, os_type)
        time.sleep(1)
        self.assertEqual(len(self.starts("update.exe")), 2)  # not for the unknown product

    def toggle(self):
        dev = self.dev
        dev.start("usbfn_toggle")
        dev.sd("boxes", "--wait", "Toggle", "--timeout", "20")
        text = dev.sd("boxes").stdout.rstrip("\n")
        dev.sd("click", "Toggle", "OK")
        self.assertEqual(dev.wait("usbfn_toggle"), 0)
        return text

    def test_toggle_switches_back_and_forth(self):
        dev = self.dev
        self.make_usb_keys("mass_storage_class")
        self.assertEqual(self.toggle(), "Toggle\tSwitched to: Serial_Class")
        self.assertEqual(self.reg(MASS_STORAGE, "DeviceName"), "DSK9:")
        self.assertEqual(self.toggle(), "Toggle\tSwitched to: Mass_Storage_Class")
        self.assertEqual(self.reg(FUNCTION_DRIVERS, "DefaultClientDriver"), "Mass_Storage_Class")
        self.assertEqual(self.reg(MASS_STORAGE, "DeviceName"), "DSK2:")
        dev.sd("reg", "set", LUCE, "osType", "dword", "1978")
        dev.sd("reg", "set", FUNCTION_DRIVERS, "DefaultClientDriver", "sz", "Serial_Class")
        self.assertEqual(self.toggle(), "Toggle\tSwitched to: Mass_Storage_Class")
        self.assertEqual(self.reg(MASS_STORAGE, "DeviceName"), "DSK1:")

    def test_toggle_reads_the_longest_driver_name(self):
        # 63 characters and the terminating NUL fill the 128 bytes of the read.
        dev = self.dev
        self.make_usb_keys("D" * 63)
        self.assertEqual(self.toggle(), "Toggle\tSwitched to: Mass_Storage_Class")
        self.assertEqual(self.reg(FUNCTION_DRIVERS, "DefaultClientDriver"), "Mass_Storage_Class")
        self.assertEqual(self.reg(MASS_STORAGE, "DeviceName"), "DSK2:")
        # One character more does not fit: nothing is written and no driver is named.
        dev.sd("reg", "set", FUNCTION_DRIVERS, "DefaultClientDriver", "sz", "D" * 64)
        self.assertEqual(self.toggle(), "Toggle\tSwitched to: ")
        self.assertEqual(self.reg(FUNCTION_DRIVERS, "DefaultClientDriver"), "D" * 64)

    def test_toggle_without_value_names_no_driver(self):
        dev = self.dev
        dev.sd("reg", "set", FUNCTION_DRIVERS, "Other", "sz", "x")
        self.assertEqual(self.toggle(), "Toggle\tSwitched to: ")
        self.assertIsNone(self.reg(FUNCTION_DRIVERS, "DefaultClientDriver"))
        # Without the key at all it ends at once, with no message.
        dev.sd("reg", "del", FUNCTION_DRIVERS)
        self.assertEqual(dev.run("usbfn_toggle").returncode, 0)


class Launchers(CompanionTest):
    def test_notify_ends_the_service(self):
        dev = self.dev
        self.assertEqual(dev.run("svc_notify").returncode, 0)  # no service: nothing to do
        dev.start_service()
        self.assertEqual(dev.run("svc_notify").returncode, 0)
        self.assertEqual(dev.wait("vorlin2tool", 30), 2)

    def test_launch_starts_service_and_shows_checklist(self):
        dev = self.dev
        self.assertEqual(dev.run("svc_launch", timeout=60).returncode, 0)
        self.assertEqual(dev.sd("window", SERVICE).stdout.split()[0], "visible")
        # With the service running it only shows the checklist again, in the same window: no
        # second service is started.
        dev.msg(SERVICE, "WM_CLOSE")
        hidden, window = dev.sd("window", SERVICE).stdout.split()[:2]
        self.assertEqual(hidden, "hidden")
        self.assertEqual(dev.run("svc_launch", timeout=60).returncode, 0)
        self.assertEqual(dev.sd("window", SERVICE).stdout.split()[:2], ["visible", window])
        self.assertEqual(dev.run("svc_notify").returncode, 0)
        self.assertEqual(dev.wait("vorlin2tool", 30), 2)

    def test_killlu4_closes_aac_application_or_reboots(self):
        dev = self.dev
        self.assertEqual(dev.run("killlu4").returncode, 0)  # nothing to close
        reboots = lambda: dev.read("\\Sim\\trace.txt").decode("latin-1").count("hal Reboot")
        for argument in ["Reboot", "reboot now"]:
            dev.start("lumeno")
            dev.sd("window", "Lumeno 4 Class", "--wait", "20")
            self.assertEqual(dev.run("killlu4", argument).returncode, 0, argument)
            dev.sd("window", "Lumeno 4 Class", "--wait", "10", "--gone")
            self.assertIn("WM_CLOSE", dev.read("\\Sim\\lumeno.txt").decode())
        self.assertEqual(reboots(), 0)
        dev.start("lumeno")
        dev.sd("window", "Lumeno 4 Class", "--wait", "20")
        self.assertEqual(dev.run("killlu4", "reboot").returncode, 0)
        self.assertEqual(reboots(), 1)
        self.assertTrue(dev.window_exists("Lumeno 4 Class"))

    def test_helper_copy_on_a_full_store_leaves_nothing_to_start(self):
        dev = self.dev
        # The RAM store takes 1000 bytes of the helper: the copy is cut short and removed.
        dev.sd("input", "disk.full.after", "1000")
        self.assertEqual(dev.run("umsd_start", timeout=60).returncode, 0)
        self.assertFalse(dev.file("\\umsd_helper.exe").exists())
        self.assertEqual(self.starts("D:\\umsd_helper.exe"), [])
        self.assertIn("disk Full 1000 of", dev.read("\\Sim\\trace.txt").decode("latin-1"))

    def test_helper_start_and_stop(self):
        dev = self.dev
        self.assertEqual(dev.run("umsd_start", timeout=60).returncode, 0)
        self.assertTrue(dev.file("\\umsd_helper.exe").exists())
        self.assertEqual(len(self.starts("D:\\umsd_helper.exe")), 10)
        dev.sd("window", HELPER, "--wait", "10")
        # Silenced, also inside a longer word: no message box.
        self.assertEqual(dev.run("umsd_stop", "x-silently", timeout=60).returncode, 0)
        self.assertNotEqual(dev.sd("window", HELPER, check=False).returncode, 0)
        self.assertEqual(dev.sd("boxes").stdout, "")

        dev.start("umsd_helper")
        dev.sd("window", HELPER, "--wait", "10")
        dev.start("umsd_stop")
        dev.sd("boxes", "--wait", "Information", "--timeout", "20")
        self.assertIn("Information\tUmsd_helper stopped!", dev.sd("boxes").stdout)
        dev.sd("click", "Information", "OK")
        self.assertEqual(dev.wait("umsd_stop"), 0)
        # No helper running: it returns at once.
        self.assertEqual(dev.run("umsd_stop").returncode, 0)


if __name__ == "__main__":
    unittest.main()
