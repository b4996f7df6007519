"""The mass-storage conversion: from a prepared memory stick to a device whose programs and AAC
application live on the memory card, restarted once the stick is out."""

import os
import shutil
import unittest

from device import DeviceTest

CAPTION = "Mass storage"
NO_STICK = "USB stick is not configured correctly."
QUESTION = ("This will alter your device so it becomes a USB Mass Storage device. "
            "Do you want to continue?")
PATIENCE = ("This operation may take several minutes. Please be patient and make sure your "
            "device is powered!")
DONE = ("Your device has been succesfully altered. Please remove the USB stick and press OK to "
        "continue. The device will restart.\\n\\nPlease also make sure Lumeno on your PC is at "
        "least version 4.3.4 to be able to import/export documents.\\n\\n")
NOT_ALTERED = "Your device could not be altered: "
AAC_FILES = ["lu.exe", "lu_nl.dll", "lu_fr.dll", "lu_it.dll", "lu_sp.dll", "lu_ge.dll",
             "lu_sv.dll", "lu_en.dll"]
LUCE = "HKLM\\Software\\luce"
INIT = "HKLM\\Init"
FUNCTION_DRIVERS = "HKLM\\Drivers\\USB\\FunctionDrivers"


class ConversionTest(DeviceTest):
    def setUp(self):
        super().setUp()
        # The keys umsd_setreg writes into exist on the device; it never creates them.
        self.dev.sd("reg", "set", INIT, "Launch50", "sz", "x.exe")
        self.dev.sd("reg", "set", FUNCTION_DRIVERS, "DefaultClientDriver", "sz", "Serial_Class")

    def put(self, device_path, data, read_only=False):
        path = self.dev.file(device_path)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        if read_only:
            os.chmod(path, 0o444)

    def copy(self, from_device_path, to_device_path):
        self.put(to_device_path, self.dev.read(from_device_path))

    def make_stick(self, folder):
        src = f"\\{folder}\\prep_mstor"
        standin = "\\Sim\\bin\\standin.exe"
        self.copy(standin, src + "\\Plimso Vorlin2\\killvr2.exe")
        self.copy("\\FlashDisk\\Plimso\\umsd_setreg.exe", src + "\\Plimso Vorlin2\\umsd_setreg.exe")
        self.put(src + "\\Plimso Vorlin2\\vorlin2tool.exe", b"new vorlin2")
        self.copy(standin, src + "\\Plimso Pavo3\\killpv3.exe")
        self.put(src + "\\Plimso Pavo3\\vorlin2tool.exe", b"new pavo3")
        self.copy("\\FlashDisk\\Plimso\\killlu4.exe", src + "\\killlu4.exe")
        self.put(src + "\\updater.exe", b"new updater")
        for name in AAC_FILES:
            self.put(src + "\\" + name, b"stick " + name.encode())
        self.put(src + "\\devcopy.txt", b"devcopy")
        self.put(src + "\\globalsettings_vr2_ms.xml", b"new settings")
        return src

    def remove_stick(self, folder):
        shutil.rmtree(self.dev.file("\\" + folder))

    def trace(self):
        return self.dev.read("\\Sim\\trace.txt").decode("latin-1").splitlines()

    def boxes(self):
        return self.dev.sd("boxes").stdout.splitlines()

    def wait_box(self, text, timeout=60):
        self.dev.wait_for(lambda: any(line.startswith(f"{CAPTION}\t{text}")
                                      for line in self.boxes()), timeout, f"box {text[:30]}")

    def answer(self, text, button):
        self.wait_box(text)
        self.dev.sd("click", CAPTION, button)

    def start_conversion(self, program="umsd_prep"):
        self.dev.start(program)
        self.answer(QUESTION, "Yes")
        self.answer(PATIENCE, "OK")

    def reg(self, key, value):
        proc = self.dev.sd("reg", "get", key, value, check=False)
        return proc.stdout.strip() if proc.returncode == 0 else None

    def finish(self, stick_folder, text):
        """Leaves the stick in once (the message comes back), then pulls it: the restart."""
        dev = self.dev
        box = f"#32770:{CAPTION}"
        shown = dev.sd("window", box).stdout.split()[1]
        dev.sd("click", CAPTION, "OK")
        # The message comes back as a new box (300 ms after the OK), the stick still being in.
        dev.wait_for(lambda: dev.sd("window", box, check=False).stdout.split()[1:2] not in
                     ([], [shown]), 10, "the message to come back")
        self.assertTrue(any(line.startswith(f"{CAPTION}\t{text}") for line in self.boxes()))
        self.assertTrue(dev.window_exists("UMSD_PREP"))
        self.assertNotIn("hal Reboot", self.trace())
        self.remove_stick(stick_folder)
        dev.sd("click", CAPTION, "OK")
        self.assertEqual(dev.wait("umsd_prep", 30), 0)
        self.assertEqual([l for l in self.trace() if l.startswith("hal ")], ["hal Reboot"])
        self.assertEqual(self.trace()[-1], "hal Reboot")

    def device_files(self):
        root = self.dev.root
        files = {}
        for folder, _, names in os.walk(root):
            rel = os.path.relpath(folder, root)
            if rel.split(os.sep)[0] == "Sim":
                continue
            for name in names:
                files[os.path.join(rel, name)] = (root / rel / name).read_bytes()
        return files


class Conversion(ConversionTest):
    def test_vorlin2_moves_to_memory_card_and_restarts_once_stick_is_out(self):
        dev = self.dev
        src = self.make_stick("USB HD2")
        self.copy("\\Sim\\bin\\aacbuild1536.exe", "\\Lumeno Temp\\lu.exe")
        self.put("\\FlashDisk\\Lumeno\\Data\\doc.txt", b"document", read_only=True)
        self.put("\\FlashDisk\\Lumeno\\Sub\\UPDATER.EXE", b"sub updater")
        self.put("\\FlashDisk\\Lumeno\\Settings\\globalsettings.xml", b"old settings")
        self.put("\\MMC Card\\Sounds\\a.wav", b"sound")
        self.put("\\MMC Card\\MusicVideo\\v.mp4", b"video")
        self.put("\\MMC Card\\Cache\\c.tmp", b"cache")
        dev.start("vkeyboardtoggle")
        dev.start("lumeno")
        dev.wait_for(lambda: dev.window_exists("Lumeno 4 Class"), 20, "the AAC application")
        dev.wait_for(lambda: dev.window_exists("VKeyboardToggle"), 20, "the keyboard toggle")

        self.start_conversion()
        self.wait_box(DONE)
        self.assertEqual(dev.sd("ctl", "UMSD_PREP", "1", "get").stdout.strip(), "100 %")

        trace = self.trace()
        # The keyboard is told before the window covers the screen in full-screen mode.
        order = ["vkeyboard VKeyboardToggleMsg 0 0", "shell InitExtraControls",
                 "shell FullScreen 0x0002",
                 "start D:\\USB HD2\\prep_mstor\\Plimso Vorlin2\\killvr2.exe ",
                 "start D:\\Windows\\update.exe /fu"]
        self.assertEqual([l for l in trace if l in order], order)
        self.assertNotIn("killpv3", "\n".join(trace))
        # killlu4 closed the AAC application; the USB function driver was switched from the card.
        self.assertIn(b"WM_CLOSE", dev.read("\\Sim\\lumeno.txt"))
        self.assertEqual(self.reg(INIT, "Launch82"), "\\FlashDisk\\Plimso\\umsd_helper.exe")

        expected = {
            "\\MMC Card\\Plimso\\vorlin2tool.exe": b"new vorlin2",
            "\\MMC Card\\Plimso\\umsd_setreg.exe": dev.read(src + "\\Plimso Vorlin2\\umsd_setreg.exe"),
            "\\MMC Card\\Lumeno\\updater.exe": b"new updater",
            "\\MMC Card\\Lumeno\\Data\\doc.txt": b"document",
            "\\MMC Card\\Lumeno\\Sounds\\a.wav": b"sound",
            "\\MMC Card\\Lumeno\\MusicVideo\\v.mp4": b"video",
            "\\MMC Card\\Lumeno\\Settings\\globalsettings.xml": b"new settings",
            "\\MMC Card\\devcopy.txt": b"devcopy",
            "\\FlashDisk\\Lumeno\\updater.exe": b"new updater",
            "\\FlashDisk\\Lumeno\\Sub\\UPDATER.EXE": b"sub updater",
        }
        for name in AAC_FILES:  # build 1536: the stick's application replaced the old one
            expected["\\MMC Card\\Lumeno\\Copy To Ram\\" + name] = b"stick " + name.encode()
        for path, data in expected.items():
            self.assertEqual(dev.read(path), data, path)
        self.assertTrue(dev.file("\\MMC Card\\Lumeno\\lumeno.exe").exists())
        for kept in ["umsd_helper.exe", "vkeyboardtoggle.exe"]:
            self.assertTrue(dev.file("\\FlashDisk\\Plimso\\" + kept).exists(), kept)
        for gone in ["\\FlashDisk\\Plimso\\vorlin2tool.exe", "\\FlashDisk\\Plimso\\umsd_setreg.exe",
                     "\\FlashDisk\\Lumeno\\lumeno.exe", "\\FlashDisk\\Lumeno\\Data",
                     "\\FlashDisk\\Lumeno\\Copy To Ram", "\\FlashDisk\\Lumeno\\Settings",
                     "\\MMC Card\\Sounds", "\\MMC Card\\MusicVideo", "\\MMC Card\\Cache"]:
            self.assertFalse(dev.file(gone).exists(), gone)

        self.finish("USB HD2", DONE)

    def test_sister_product_stays_on_flash_and_second_instance_ends(self):
        dev = self.dev
        dev.sd("reg", "set", LUCE, "osType", "dword", "1978")
        self.make_stick("USB HD")
        # Build 1537, with its version strings found only through the translation table.
        self.copy("\\Sim\\bin\\aacbuild1537.exe", "\\Lumeno Temp\\lu.exe")
        self.put("\\FlashDisk\\Lumeno\\Copy To Ram\\lu.exe", b"old lu")
        self.put("\\MMC Card\\Sounds\\a.wav", b"sound")
        # The keyboard toggle holds the first instance after it took the instance mutex.
        dev.start("vkeyboardtoggle", "--hold")
        dev.wait_for(lambda: dev.window_exists("VKeyboardToggle"), 20, "the keyboard toggle")
        self.start_conversion()
        dev.wait_for(lambda: "vkeyboard VKeyboardToggleMsg 0 0" in self.trace(), 30,
                     "the keyboard message")

        self.copy("\\FlashDisk\\Plimso\\umsd_prep.exe", "\\Sim\\bin\\umsd_prep_second.exe")
        self.start_conversion("\\Sim\\bin\\umsd_prep_second.exe")
        self.assertEqual(dev.wait("umsd_prep_second", 30), 255)
        self.put("\\Sim\\vkeyboard.release", b"")

        self.wait_box(DONE)
        trace = self.trace()
        self.assertEqual([l for l in trace if l.startswith("shell FullScreen")],
                         ["shell FullScreen 0x0002"])
        self.assertIn("start D:\\USB HD\\prep_mstor\\Plimso Pavo3\\killpv3.exe ", trace)
        self.assertNotIn("killvr2", "\n".join(trace))
        self.assertEqual(dev.read("\\FlashDisk\\Plimso\\vorlin2tool.exe"), b"new pavo3")
        self.assertEqual(dev.read("\\FlashDisk\\Lumeno\\updater.exe"), b"new updater")
        self.assertEqual(dev.read("\\FlashDisk\\Lumeno\\Copy To Ram\\lu.exe"), b"old lu")
        self.assertFalse(dev.file("\\FlashDisk\\Lumeno\\Copy To Ram\\lu_nl.dll").exists())
        # Nothing goes to the memory card; the flash disk's umsd_setreg switched the driver.
        self.assertEqual(dev.read("\\MMC Card\\Sounds\\a.wav"), b"sound")
        self.assertFalse(dev.file("\\MMC Card\\Plimso").exists())
        self.assertEqual(self.reg(INIT, "Launch82"), "\\FlashDisk\\Plimso\\umsd_start.exe")

        self.finish("USB HD", DONE)


class Refusals(ConversionTest):
    def test_no_stick_then_no_answer_change_nothing(self):
        dev = self.dev
        dev.start("umsd_prep")
        self.answer(NO_STICK, "OK")
        self.assertEqual(dev.wait("umsd_prep"), 0)

        self.make_stick("USB HD")
        before = self.device_files()
        dev.start("umsd_prep")
        self.answer(QUESTION, "No")
        self.assertEqual(dev.wait("umsd_prep"), 0)
        self.assertEqual(self.device_files(), before)
        self.assertEqual(self.trace(), [])
        self.assertEqual(self.reg(FUNCTION_DRIVERS, "DefaultClientDriver"), "Serial_Class")

    def test_without_memory_card_nothing_is_removed(self):
        # The flash disk's programs and the AAC application's files are deleted only once their
        # copies are on the card: with no card the device stays as it was and says so.
        dev = self.dev
        self.make_stick("USB HD")
        shutil.rmtree(dev.file("\\MMC Card"))
        self.put("\\FlashDisk\\Lumeno\\Data\\doc.txt", b"document")
        self.start_conversion()
        self.wait_box(NOT_ALTERED)
        self.assertEqual(dev.read("\\FlashDisk\\Lumeno\\Data\\doc.txt"), b"document")
        self.assertTrue(dev.file("\\FlashDisk\\Lumeno\\lumeno.exe").exists())
        self.assertEqual(dev.read("\\FlashDisk\\Plimso\\vorlin2tool.exe"), b"new vorlin2")
        self.assertTrue(dev.file("\\FlashDisk\\Plimso\\umsd_setreg.exe").exists())
        self.assertNotIn("start D:\\Windows\\update.exe /fu", self.trace())
        self.assertEqual(self.reg(FUNCTION_DRIVERS, "DefaultClientDriver"), "Serial_Class")
        self.finish("USB HD", NOT_ALTERED)


if __name__ == "__main__":
    unittest.main()
