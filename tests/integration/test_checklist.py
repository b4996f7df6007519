"""The production checklist end to end: what the form shows when it opens, the report and burn-in
files, the hardware tests and commands, the version texts and the serial-number programming."""

import datetime
import re
import shutil
import subprocess
import unittest
import wave
import xml.etree.ElementTree as ET

from device import DeviceTest, resource_ids

SERVICE = "PlimsoInternal"
# The checklist's controls by their names in the service's resource header.
R = resource_ids("service/resource.h")
PLATFORM_KEY = "HKCU\\SOFTWARE\\Plimso\\Platform"
LUCE_KEY = "HKLM\\Software\\luce"
FLASH_REPORT = "\\FlashDisk\\Plimso\\report.xml"
CARD_REPORT = "\\MMC Card\\plimso\\report.xml"
BURNIN = "\\FlashDisk\\Plimso\\burnin.xml"
POWER_ON_FORCED = "power SetSystemPowerState - 0x00010000 0x00001000"

# The sixteen items the burn-in test wants ticked (the camera is not one of them).
BURNIN_ITEMS = [R.IDC_USB_SLAVE_PASSED, R.IDC_IR_PASSED, R.IDC_USB_HOST_PASSED, R.IDC_RESET_PASSED,
                R.IDC_ESC_PASSED, R.IDC_SW1_PASSED, R.IDC_SW2_PASSED, R.IDC_REC_PASSED,
                R.IDC_HEADPHONES_PASSED, R.IDC_SPEAKERS_PASSED, R.IDC_MIC_PASSED, R.IDC_RTC_PASSED,
                R.IDC_BATTERY_PASSED, R.IDC_MMC_PASSED, R.IDC_BT_PASSED, R.IDC_CHARGING_PASSED]


def report_items(data):
    """(C, K) -> (V, T) of a report document."""
    root = ET.fromstring(data)
    return {(i.get("C"), i.get("K")): (i.get("V"), i.get("T")) for i in root.iter("Item")}


def report_xml(*items):
    return ("<Report Version=\"1\">"
            + "".join(f'<Item C="{c}" K="{k}" V="{v}"/>' for c, k, v in items)
            + "</Report>").encode()


def audio_events(trace):
    """The speaker amplifier's record 2 (loudness V, channels E) and the sounds, in order."""
    out = []
    for line in trace:
        if m := re.fullmatch(r"i2c Write 0x30 05 22 00 ([0-9A-F]{2}) 01 ([0-9A-F]{2})", line):
            out.append(f"amp V={m[1]} E={m[2]}")
        elif line.startswith("sound Play "):
            out.append("play " + line.split(" ", 2)[2])
        elif line.startswith(("sound Fault ", "wavein Open", "wavein Close")):
            out.append(line)
        elif line == POWER_ON_FORCED:
            out.append("power on")
        elif m := re.fullmatch(r"pwm SetPwmDuty 1 (\d+)", line):
            out.append(f"backlight {m[1]}")
    return out


def change_minutes():
    """The change date texts of this minute and the one before it."""
    now = datetime.datetime.now()
    return {t.strftime("%d/%m/%Y %H:%M") for t in (now, now - datetime.timedelta(minutes=1))}


def write_wave(path, frames=400):
    with wave.open(str(path), "wb") as sound:
        sound.setnchannels(2)
        sound.setsampwidth(2)
        sound.setframerate(8000)
        sound.writeframes(b"\0" * 4 * frames)


class ChecklistTest(DeviceTest):
    def bring_up(self, *mcu_options, **inputs):
        dev = self.dev
        for name, value in inputs.items():
            dev.sd("input", name.replace("_", "."), str(value))
        dev.mcu(*mcu_options)
        dev.start_service()
        self.assertEqual(dev.mcuctl("wait", "rx", "GetSerial", "20000"), "ok")

    def show(self):
        self.dev.msg(SERVICE, "WM_SHOW_CHECKLIST")

    def get(self, control):
        return self.dev.sd("ctl", SERVICE, control, "get").stdout.rstrip("\n")

    def checked(self, control):
        return self.dev.sd("ctl", SERVICE, control, "check").stdout.strip() == "1"

    def click(self, control):
        self.dev.sd("ctl", SERVICE, control, "click")

    def set(self, control, text):
        self.dev.sd("ctl", SERVICE, control, "set", text)

    def box(self, caption):
        """Waits for the box and returns its text (the wait lists the boxes it found)."""
        for line in self.dev.sd("boxes", "--wait", caption, "--timeout", "20").stdout.splitlines():
            title, _, text = line.partition("\t")
            if title == caption:
                return text
        self.fail(f"no box {caption}")

    def answer(self, caption, button="OK"):
        self.dev.sd("click", caption, button)
        self.dev.wait_for(lambda: caption not in self.dev.sd("boxes").stdout, 10, "the box to go")

    def trace(self):
        return self.dev.read("\\Sim\\trace.txt").decode("latin-1").splitlines()

    def report(self, path=FLASH_REPORT):
        return report_items(self.dev.read_document(path))

    def quit_service(self):
        self.dev.msg(SERVICE, "WM_QUIT_SERVICE")
        self.assertEqual(self.dev.wait("vorlin2tool", 30), 2)


class Opening(ChecklistTest):
    def test_form_is_filled_from_the_device_and_the_files(self):
        dev = self.dev
        (dev.root / "Sim" / "cfgblock").mkdir(parents=True)
        (dev.root / "Sim" / "cfgblock" / "8.bin").write_bytes(bytes([2, 0, 1, 0, 0, 0, 0, 0]))
        (dev.root / "Sim" / "cfgblock" / "0.bin").write_bytes(
            bytes([0x00, 0x14, 0x2D, 0x12, 0x34, 0x56, 0, 0]))
        dev.file("\\Windows\\default.hv").write_bytes(b"hive")
        dev.file("\\FlashDisk\\Plimso\\btmac.txt").write_bytes(b"12:34:56:78:9a:bc")
        dev.file(FLASH_REPORT).write_bytes(report_xml(
            ("Verbruik", "off", "12 mA"), ("USB", "Slave (ActiveSync)", "yes"),
            ("Camera", "Camera", "OK"), ("System Info", "Date", "01/02/2023 04:05"),
            ("Additional", "PCB - Version", "3.1"), ("Additional", "PCB - Serial Nr", "AB123"),
            ("Additional", "Unknown", "x")))
        dev.file(BURNIN).write_bytes(b'<burnin startbat="87" duration="3725"/>')
        self.bring_up(image_major=5, image_minor=2)
        # The battery report comes after the version: once it is in, so is the version.
        self.assertEqual(dev.mcuctl("firmware", "2.07"), "ok")
        self.assertEqual(dev.mcuctl("battery", "39"), "ok")
        dev.wait_for(lambda: dev.msg(SERVICE, "WM_QUERY_BATTERY", "13") == "57", 10, "reports")
        self.show()

        self.assertEqual(dev.sd("window", SERVICE).stdout.split()[0], "visible")
        self.assertEqual(self.get(R.IDC_SERIAL_NUMBER), "VR21234")
        self.assertEqual(self.get(R.IDC_BT_REMOTE), "12:34:56:78:9a:bc")
        self.assertEqual(self.get(R.IDC_CURRENT_OFF), "12 mA")
        self.assertTrue(self.checked(R.IDC_USB_SLAVE_PASSED))
        self.assertTrue(self.checked(R.IDC_CAMERA_PASSED))
        self.assertEqual(self.get(R.IDC_BURNIN_RESULT), "lasts: 1:02:05 (87%)")
        self.assertEqual(self.get(R.IDC_PIC_VERSION), "2.07")
        # PCB_Variant was never set: the report line shows no PCB value at all.
        line = self.get(R.IDC_REPORT_LINE)
        image = r"(0-5-2 \(\d{4}-\d{1,2}-\d{1,2}, \d{1,2}:\d{1,2}:\d{1,2}\))"
        self.assertRegex(line, r"^\(Vr2tool: 1\.0\.0\.1\)\(board version: 2 1 0\)"
                               r"\(board serial: 1193046\)\(mac: 00:14:2d:12:34:56 \)"
                               r"\(PCB: \?/\?/\?\)\(bootloader: \?\)\(image version: "
                               + image + r"\)$")
        image_text = re.search(image, line)[1]

        # Loading the PCB fields stored them again, with the registry save program after.
        self.assertEqual(dev.sd("reg", "get", PLATFORM_KEY, "PCB_Version").stdout.strip(), "3.1")
        self.assertEqual(dev.sd("reg", "get", PLATFORM_KEY, "PCB_SerieNr").stdout.strip(),
                         "AB123")
        dev.wait_for(lambda: "start D:\\Windows\\update.exe /fu" in self.trace(), 10, "update")
        self.assertIn("sip ShowIM on", self.trace())

        # The file was written back from the form: "yes" became "OK", the computed values
        # came in, and the date is that of the last change rule the load set off.
        items = self.report()
        self.assertEqual(items[("USB", "Slave (ActiveSync)")], ("OK", "Check"))
        self.assertEqual(items[("USB", "Host - ext")], ("NOT CHECKED", "Check"))
        self.assertEqual(items[("Verbruik", "off")], ("12 mA", None))
        self.assertEqual(items[("System Info", "Device SNr")], ("VR21234", None))
        self.assertEqual(items[("Additional", "Board - Major Version")], ("2", None))
        self.assertEqual(items[("Additional", "Board - Minor Version")], ("1", None))
        self.assertEqual(items[("Additional", "Board - Serial")], ("1193046", None))
        self.assertEqual(items[("Additional", "Mac Address")], ("00:14:2d:12:34:56", None))
        self.assertEqual(items[("Additional", "Bootloader - Version")], ("?", None))
        self.assertEqual(items[("Additional", "Image - Version")], (image_text, None))
        self.assertEqual(items[("System Info", "Date")], (self.get(R.IDC_CHANGE_DATE), None))
        self.assertIn(self.get(R.IDC_CHANGE_DATE), change_minutes())

        # The version box still shows the PCB values one by one.
        self.click(R.IDC_VER_INFO)
        self.assertEqual(self.box("Vorlin2"),
                         "Version PIC: 2.07\\r\\nVersion Vorlin2tool: 1.0.0.1\\r\\n"
                         f"Version OS: {image_text}\\r\\nVersion PCB: 3.1 (AB123)")
        self.answer("Vorlin2")

        # Opened again, the form is loaded from the file again.
        dev.msg(SERVICE, "WM_CLOSE")
        dev.file(FLASH_REPORT).write_bytes(report_xml(("Verbruik", "off", "13 mA")))
        self.show()
        self.assertEqual(self.get(R.IDC_CURRENT_OFF), "13 mA")
        self.assertEqual(self.report()[("Verbruik", "off")], ("13 mA", None))
        self.quit_service()


class Reopening(ChecklistTest):
    def test_opening_again_while_shown_reads_the_file_before_writing_it(self):
        dev = self.dev
        dev.sd("reg", "set", LUCE_KEY, "locationType", "dword", "1")
        dev.file("\\MMC Card\\plimso").mkdir()
        self.bring_up()
        self.show()
        self.assertEqual(self.report()[("Verbruik", "off")], ("", None))
        # Another copy of the report put in place while the form is shown (the card's copy is
        # the one loaded when the device runs from the card).
        for path in (CARD_REPORT, FLASH_REPORT):
            dev.file(path).write_bytes(report_xml(("Verbruik", "off", "NEW"),
                                                  ("Additional", "PCB - Version", "4.2")))
        self.show()
        self.assertEqual(self.get(R.IDC_CURRENT_OFF), "NEW")
        self.assertEqual(self.get(R.IDC_PCB_VERSION), "4.2")
        for path in (CARD_REPORT, FLASH_REPORT):
            with self.subTest(path=path):
                self.assertEqual(self.report(path)[("Verbruik", "off")], ("NEW", None))
                self.assertEqual(self.report(path)[("Additional", "PCB - Version")], ("4.2", None))
        self.quit_service()


class Changes(ChecklistTest):
    def test_every_change_rewrites_the_report_at_once(self):
        dev = self.dev
        self.bring_up()
        self.show()
        self.assertEqual(self.report()[("Audio", "speakers")], ("NOT CHECKED", "Check"))

        self.click(R.IDC_SPEAKERS_PASSED)
        dev.wait_for(lambda: self.report()[("Audio", "speakers")] == ("OK", "Check"), 10,
                     "the report")
        self.assertIn(self.get(R.IDC_CHANGE_DATE), change_minutes())
        self.assertEqual(self.report()[("System Info", "Date")],
                         (self.get(R.IDC_CHANGE_DATE), None))

        self.set(R.IDC_CURRENT_ON, "1030 mA")
        self.assertEqual(self.report()[("Verbruik", "voeden met 16V")], ("1030 mA", None))
        # The PCB data go to the registry with every keystroke.
        for typed in ("A", "AB"):
            self.set(R.IDC_PCB_VERSION, typed)
            self.assertEqual(dev.sd("reg", "get", PLATFORM_KEY, "PCB_Version").stdout.strip(),
                             typed)
            self.assertEqual(self.report()[("Additional", "PCB - Version")], (typed, None))
        # Edits outside the report change nothing (a text set is handled before "set" returns).
        dev.file(FLASH_REPORT).write_bytes(b"marker")
        self.set(R.IDC_PIC_COMMAND, "GetCharger")
        self.set(R.IDC_BT_REMOTE, "12:34:56:78:9a:bc")
        self.assertEqual(dev.read_document(FLASH_REPORT), b"marker")
        self.quit_service()


class MemoryCard(ChecklistTest):
    def test_card_test_and_the_card_copy_of_the_report(self):
        dev = self.dev
        dev.sd("reg", "set", LUCE_KEY, "locationType", "dword", "1")
        dev.file("\\MMC Card\\plimso").mkdir()
        dev.file(CARD_REPORT).write_bytes(report_xml(("Verbruik", "off", "card")))
        dev.file(FLASH_REPORT).write_bytes(report_xml(("Verbruik", "off", "flash")))
        self.bring_up()
        self.show()
        # Running from the card, the card's copy is the one loaded; both are written.
        self.assertEqual(self.get(R.IDC_CURRENT_OFF), "card")
        self.assertEqual(dev.read_document(CARD_REPORT), dev.read_document(FLASH_REPORT))
        self.assertEqual(self.report()[("Verbruik", "off")], ("card", None))

        self.click(R.IDC_TEST_MMC)
        self.assertEqual(self.box("MMC Card"), "Test succeeded!")
        self.answer("MMC Card")
        self.assertTrue(self.checked(R.IDC_MMC_PASSED))
        self.assertFalse(dev.file("\\MMC Card\\testfile.txt").exists())
        # The pass is in both reports at once, as a click by the operator would put it, and it
        # is there when the form opens again.
        for path in (FLASH_REPORT, CARD_REPORT):
            self.assertEqual(self.report(path)[("Additional", "MMCCARD")], ("OK", "Check"))
        self.assertIn(self.get(R.IDC_CHANGE_DATE), change_minutes())
        dev.msg(SERVICE, "WM_CLOSE")
        self.show()
        self.assertTrue(self.checked(R.IDC_MMC_PASSED))

        # The card pulled out: the test fails, the box stays ticked, no file is left, and the
        # report goes to the flash disk alone without a word.
        shutil.rmtree(dev.file("\\MMC Card"))
        self.click(R.IDC_TEST_MMC)
        self.assertEqual(self.box("MMC Card"), "Test Failed!")
        self.answer("MMC Card")
        self.assertTrue(self.checked(R.IDC_MMC_PASSED))
        self.assertFalse(dev.file("\\MMC Card").exists())
        self.click(R.IDC_BATTERY_PASSED)
        dev.wait_for(lambda: self.report()[("Batterij", "werk op batterij")][0] == "OK", 10,
                     "the flash report")
        self.assertEqual(dev.sd("boxes").stdout, "")
        self.assertFalse(dev.file("\\MMC Card").exists())
        self.quit_service()


class BurnIn(ChecklistTest):
    def test_passes_until_a_fault_then_the_change_rule(self):
        dev = self.dev
        write_wave(dev.file("\\FlashDisk\\Plimso\\burn.wav"))
        self.bring_up(sound_fault_after=3)
        self.assertEqual(dev.mcuctl("battery", "39"), "ok")
        dev.wait_for(lambda: dev.msg(SERVICE, "WM_QUERY_BATTERY", "13") == "57", 10, "battery")
        self.show()

        # Not everything ticked, and the operator says No: nothing but the change rule.
        dev.file(FLASH_REPORT).write_bytes(b"marker")
        dev.sd("trace", "--clear")
        self.click(R.IDC_BURNIN)
        self.assertEqual(self.box("Doublechecking ..."),
                         "Not all checkboxes are checked. Do you want to continue?")
        self.answer("Doublechecking ...", "No")
        dev.wait_for(lambda: dev.read_document(FLASH_REPORT) != b"marker", 10, "the report")
        self.assertEqual(audio_events(self.trace()), [])

        # All sixteen ticked, the camera not: no question. Three passes, then the fault.
        for item in BURNIN_ITEMS:
            dev.sd("ctl", SERVICE, item, "check", "1")
        dev.file(FLASH_REPORT).write_bytes(b"marker")
        self.click(R.IDC_BURNIN)
        dev.wait_for(lambda: any(l.startswith("sound Fault") for l in self.trace()), 30,
                     "the fault")
        dev.wait_for(lambda: dev.read_document(FLASH_REPORT) != b"marker", 10, "the report")
        self.assertEqual(dev.sd("boxes").stdout, "")
        burn = "play \\flashdisk\\plimso\\burn.wav sync"
        self.assertEqual(audio_events(self.trace()), [
            "amp V=3A E=55", "backlight 50",
            "amp V=3A E=55", "power on", burn,
            "amp V=3A E=55", "power on", burn,
            "amp V=3A E=55", "power on", burn,
            "amp V=3A E=55", "power on", "sound Fault \\flashdisk\\plimso\\burn.wav",
        ])
        burnin = ET.fromstring(dev.read_document(BURNIN))
        self.assertEqual(burnin.tag, "burnin")
        self.assertEqual(list(burnin.attrib), ["startbat", "duration"])
        self.assertEqual(burnin.get("startbat"), "57")
        self.assertRegex(burnin.get("duration"), r"^\d+$")
        items = self.report()
        self.assertEqual(items[("Camera", "Camera")], ("NOT CHECKED", "Check"))
        self.assertEqual(items[("RTC", "clock")], ("OK", "Check"))
        self.assertIn(self.get(R.IDC_CHANGE_DATE), change_minutes())

        # The next opening shows how long it lasted.
        dev.msg(SERVICE, "WM_CLOSE")
        self.show()
        seconds = int(burnin.get("duration"))
        self.assertEqual(self.get(R.IDC_BURNIN_RESULT),
                         f"lasts: 0:{seconds // 60:02d}:{seconds % 60:02d} (57%)")
        self.quit_service()


class AudioFault(ChecklistTest):
    def test_a_driver_fault_puts_the_amplifiers_back(self):
        dev = self.dev
        write_wave(dev.file("\\FlashDisk\\Plimso\\ting.wav"))
        write_wave(dev.file("\\FlashDisk\\Plimso\\leftandright.wav"))
        # The first sound plays; every later one raises the audio driver's fault.
        self.bring_up(sound_fault_after=1)
        self.show()
        dev.sd("trace", "--clear")
        ting = "\\flashdisk\\plimso\\ting.wav"
        self.click(R.IDC_TEST_SPEAKERS)
        self.click(R.IDC_TEST_HEADPHONES)
        dev.wait_for(lambda: len([e for e in audio_events(self.trace())
                                  if e.startswith("sound Fault")]) == 2, 20, "both faults")
        dev.wait_for(lambda: audio_events(self.trace())[-1:] == ["amp V=30 E=55"], 10,
                     "the amplifiers")
        self.assertEqual(audio_events(self.trace()), [
            "amp V=30 E=01", "play " + ting + " sync", "amp V=30 E=04", "sound Fault " + ting,
            "amp V=30 E=55",
            "amp V=30 E=00", "sound Fault \\flashdisk\\plimso\\leftandright.wav",
            "amp V=30 E=55",
        ])
        # The window goes on: a checkbox still writes the report.
        self.click(R.IDC_SPEAKERS_PASSED)
        dev.wait_for(lambda: self.report()[("Audio", "speakers")] == ("OK", "Check"), 10,
                     "the report")
        self.assertEqual(dev.sd("boxes").stdout, "")
        # Each fault is in the device log with the message whose handler it ended (WM_COMMAND).
        caught = re.findall(rb"Service window[ .]* >_<    message 0x0111 ended by (.*)\r\n",
                            dev.read("\\FlashDisk\\DevLog.txt"))
        self.assertEqual(caught, [b"audio driver fault"] * 2)
        self.quit_service()


class BoardData(ChecklistTest):
    def reg(self, value):
        proc = self.dev.sd("reg", "get", PLATFORM_KEY, value, check=False)
        return proc.stdout.strip() if proc.returncode == 0 else None

    def test_the_report_replaces_only_the_pcb_values_it_holds(self):
        dev = self.dev
        dev.sd("reg", "set", PLATFORM_KEY, "PCB_Version", "sz", "1.0")
        dev.sd("reg", "set", PLATFORM_KEY, "PCB_SerieNr", "sz", "KEEP")
        dev.sd("reg", "set", PLATFORM_KEY, "PCB_Variant", "sz", "std")
        dev.file(FLASH_REPORT).write_bytes(report_xml(("Additional", "PCB - Version", "3.1")))
        self.bring_up()
        self.show()
        self.assertEqual((self.reg("PCB_Version"), self.reg("PCB_SerieNr")), ("3.1", "KEEP"))
        dev.wait_for(lambda: "start D:\\Windows\\update.exe /fu" in self.trace(), 10, "update")

        dev.msg(SERVICE, "WM_CLOSE")
        dev.file(FLASH_REPORT).write_bytes(report_xml(("Additional", "PCB - Serial Nr", "AB9")))
        self.show()
        self.assertEqual((self.reg("PCB_Version"), self.reg("PCB_SerieNr")), ("3.1", "AB9"))
        dev.msg(SERVICE, "WM_CLOSE")
        dev.file(FLASH_REPORT).write_bytes(report_xml(("Verbruik", "off", "1 mA")))
        self.show()
        self.assertEqual((self.reg("PCB_Version"), self.reg("PCB_SerieNr")), ("3.1", "AB9"))

        # Typed text that looks like a tag of the report line stays as typed there.
        self.set(R.IDC_PCB_VERSION, "[bootlVer]")
        self.set(R.IDC_PCB_SERIAL, "[mac0]")
        self.assertEqual((self.reg("PCB_Version"), self.reg("PCB_SerieNr")),
                         ("[bootlVer]", "[mac0]"))
        dev.msg(SERVICE, "WM_CLOSE")
        self.show()
        self.assertIn("(PCB: [bootlVer]/[mac0]/std)(bootloader: ?)", self.get(R.IDC_REPORT_LINE))
        self.quit_service()


class BrokenFiles(ChecklistTest):
    def test_documents_that_are_not_xml_are_not_loaded(self):
        dev = self.dev
        self.bring_up()
        item = '<Item C="Verbruik" K="off" V="{}"/>'
        burnin = '<burnin startbat="87" duration="3725"{}/>'
        cases = {
            "two root elements": ("<Report>" + item.format("two") + "</Report><Report/>",
                                  burnin.format("") + "<burnin/>"),
            "repeated attribute": ('<Report><Item C="Verbruik" K="off" V="a" V="rep"/></Report>',
                                   burnin.format(' duration="5"')),
            "undefined entity": ("<Report>" + item.format("&undefined;") + "</Report>",
                                 burnin.format(' x="&undefined;"')),
        }
        self.show()
        for name, (report, burn) in cases.items():
            with self.subTest(case=name):
                dev.msg(SERVICE, "WM_CLOSE")
                dev.file(FLASH_REPORT).write_bytes(report.encode())
                dev.file(BURNIN).write_bytes(burn.encode())
                self.show()
                self.assertEqual(self.get(R.IDC_CURRENT_OFF), "")
                self.assertEqual(self.get(R.IDC_BURNIN_RESULT), "")
        # Well-formed, the same files load.
        dev.msg(SERVICE, "WM_CLOSE")
        dev.file(FLASH_REPORT).write_bytes(("<Report>" + item.format("fine") + "</Report>").encode())
        dev.file(BURNIN).write_bytes(burnin.format("").encode())
        self.show()
        self.assertEqual(self.get(R.IDC_CURRENT_OFF), "fine")
        self.assertEqual(self.get(R.IDC_BURNIN_RESULT), "lasts: 1:02:05 (87%)")
        self.quit_service()


DEEP = 100000
DEVICE_LOG = "\\FlashDisk\\DevLog.txt"


def nested(inside, levels=DEEP):
    return "<a>" * levels + inside + "</a>" * levels


def kept_entries(dev, path):
    """The device log's entries that say the file was kept aside."""
    text = f"{path} does not load: kept as {path}.bad".lower().encode()
    return [l for l in dev.read(DEVICE_LOG).lower().splitlines()
            if l.endswith(text) and b"checklist file" in l]


class DamagedFiles(ChecklistTest):
    def settled_report(self):
        """The report's items, or None while a click's save is between its steps."""
        try:
            return self.report()
        except ET.ParseError:
            return None

    def assert_well_formed(self, path):
        """xmllint reads the file the service wrote."""
        proc = subprocess.run(["xmllint", "--noout", str(self.dev.file(path))],
                              capture_output=True, text=True)
        self.assertEqual(proc.returncode, 0, proc.stderr)

    def test_deeply_nested_files_open_without_a_crash(self):
        dev = self.dev
        write_wave(dev.file("\\FlashDisk\\Plimso\\burn.wav"))
        item = '<Item C="Verbruik" K="off" V="12 mA"/>'
        burnin = '<burnin startbat="87" duration="3725">'
        # A hundred thousand levels with a fault at the bottom: not a document, and only a
        # reading that goes all the way down finds that out.
        bad_report = ('<Report Version="1">' + nested("&undefined;") + item
                      + "</Report>").encode()
        bad_burnin = (burnin + nested('<b n="1" n="2"/>') + "</burnin>").encode()
        dev.file(FLASH_REPORT).write_bytes(bad_report)
        dev.file(BURNIN).write_bytes(bad_burnin)
        self.bring_up(sound_fault_after=2)
        self.show()
        self.assertEqual(dev.sd("window", SERVICE).stdout.split()[0], "visible")
        self.assertEqual(self.get(R.IDC_CURRENT_OFF), "")
        self.assertEqual(self.get(R.IDC_BURNIN_RESULT), "")
        # The report went aside whole before the new one was written; the burn-in file, which
        # nothing has replaced yet, stays where it was.
        self.assertEqual(dev.read(FLASH_REPORT + ".bad"), bad_report)
        self.assert_well_formed(FLASH_REPORT)
        self.assertEqual(self.report()[("Verbruik", "off")], ("", None))
        self.assertEqual(len(kept_entries(dev, FLASH_REPORT)), 1)
        self.assertEqual(dev.read_document(BURNIN), bad_burnin)
        self.assertFalse(dev.file(BURNIN + ".bad").exists())

        # As deep and well-formed, both load; a report that loads is not kept.
        dev.msg(SERVICE, "WM_CLOSE")
        dev.file(FLASH_REPORT).write_bytes(
            ('<Report Version="1">' + nested("") + item + "</Report>").encode())
        dev.file(BURNIN).write_bytes((burnin + nested("") + "</burnin>").encode())
        self.show()
        self.assertEqual(self.get(R.IDC_CURRENT_OFF), "12 mA")
        self.assertEqual(self.get(R.IDC_BURNIN_RESULT), "lasts: 1:02:05 (87%)")
        self.assertEqual(dev.read(FLASH_REPORT + ".bad"), bad_report)
        self.assertEqual(len(kept_entries(dev, FLASH_REPORT)), 1)

        # The burn-in test replaces the burn-in file: a bad one goes aside first.
        dev.file(BURNIN).write_bytes(bad_burnin)
        for control in BURNIN_ITEMS:
            dev.sd("ctl", SERVICE, control, "check", "1")
        dev.sd("trace", "--clear")
        self.click(R.IDC_BURNIN)
        dev.wait_for(lambda: any(l.startswith("sound Fault") for l in self.trace()), 30,
                     "the end of the burn-in")
        self.assertEqual(dev.read(BURNIN + ".bad"), bad_burnin)
        self.assert_well_formed(BURNIN)
        self.assertEqual(ET.fromstring(dev.read_document(BURNIN)).tag, "burnin")
        self.assertEqual(len(kept_entries(dev, BURNIN)), 1)
        self.quit_service()

    def test_a_report_that_does_not_load_is_kept_with_its_bytes(self):
        dev = self.dev
        self.bring_up()
        self.show()
        self.click(R.IDC_SPEAKERS_PASSED)
        dev.wait_for(lambda: (self.settled_report() or {}).get(("Audio", "speakers")) == (
            "OK", "Check"), 10, "the report")
        saved = dev.read_document(FLASH_REPORT)
        document = report_xml(("Verbruik", "off", "12 mA")).decode()
        cases = {
            # A report cut short by a flat battery in the middle of its write.
            "cut short": saved[:len(saved) // 2],
            # UTF-16 without a byte order mark, as an editor on a desktop saves it.
            "UTF-16": ("\r\n" + document + "\r\n").encode("utf-16-le"),
            # Larger than any report the form can make.
            "over-size": (document[:-len("</Report>")] + " " * (4 * 1024 * 1024 + 1)
                          + "</Report>").encode(),
        }
        for n, (name, damaged) in enumerate(cases.items(), 1):
            with self.subTest(case=name):
                dev.msg(SERVICE, "WM_CLOSE")
                dev.file(FLASH_REPORT).write_bytes(damaged)
                self.show()
                self.assertEqual(self.get(R.IDC_CURRENT_OFF), "")
                self.assertEqual(dev.read(FLASH_REPORT + ".bad"), damaged)
                self.assert_well_formed(FLASH_REPORT)
                self.assertEqual(self.report()[("Audio", "speakers")], ("OK", "Check"))
                self.assertEqual(len(kept_entries(dev, FLASH_REPORT)), n)
                # Once kept, it stays: the next change writes over the new report only.
                self.click(R.IDC_CAMERA_PASSED)
                camera = ("OK", "Check") if n % 2 else ("NOT CHECKED", "Check")
                dev.wait_for(lambda: (self.settled_report() or {}).get(("Camera", "Camera"))
                             == camera, 10, "the report")
                self.assertEqual(dev.read(FLASH_REPORT + ".bad"), damaged)
                self.assertEqual(len(kept_entries(dev, FLASH_REPORT)), n)
        self.quit_service()


class CutReplacement(ChecklistTest):
    def test_the_load_settles_what_a_cut_replacement_left(self):
        # A replacement writes "<file>.new", deletes the document and moves the new one into
        # place; the store refuses a move onto an existing file, as the device's does.
        dev = self.dev
        self.bring_up()
        item = '<Report><Item C="Verbruik" K="off" V="{}"/></Report>'
        burnin = '<burnin startbat="87" duration="{}"/>'
        cases = [
            # (what the cut left, document, .new, field shown, burn-in shown)
            ("cut between the delete and the move", None, "taken", "taken", "lasts: 0:00:09 (87%)"),
            ("cut while the new one was written", "stands", "half", "stands",
             "lasts: 0:00:05 (87%)"),
        ]
        self.show()
        for name, document, beside, shown, burnt in cases:
            with self.subTest(case=name):
                dev.msg(SERVICE, "WM_CLOSE")
                for path in (FLASH_REPORT, BURNIN):
                    for leftover in (path, path + ".new"):
                        if dev.file(leftover).exists():
                            dev.file(leftover).unlink()
                if document:
                    dev.file(FLASH_REPORT).write_bytes(item.format(document).encode())
                    dev.file(BURNIN).write_bytes(burnin.format(5).encode())
                new_report = item.format(beside).encode()
                new_burnin = burnin.format(9).encode()
                if beside == "half":
                    new_report, new_burnin = new_report[:20], new_burnin[:12]
                dev.file(FLASH_REPORT + ".new").write_bytes(new_report)
                dev.file(BURNIN + ".new").write_bytes(new_burnin)
                self.show()
                self.assertEqual(self.get(R.IDC_CURRENT_OFF), shown)
                self.assertEqual(self.get(R.IDC_BURNIN_RESULT), burnt)
                self.assertFalse(dev.file(FLASH_REPORT + ".new").exists())
                self.assertFalse(dev.file(BURNIN + ".new").exists())
                if document is None:
                    self.assertEqual(dev.read_document(BURNIN), new_burnin)
        self.quit_service()


class FullStore(ChecklistTest):
    def test_a_full_store_leaves_the_previous_files_whole(self):
        dev = self.dev
        write_wave(dev.file("\\FlashDisk\\Plimso\\burn.wav"))
        self.bring_up(sound_fault_after=2)
        self.show()
        before = dev.read_document(FLASH_REPORT)
        self.assertEqual(self.report()[("Audio", "speakers")], ("NOT CHECKED", "Check"))

        # The store takes 200 bytes of a file and no more: the save of the report is cut short.
        dev.sd("input", "disk.full.after", "200")
        dev.sd("trace", "--clear")
        self.click(R.IDC_SPEAKERS_PASSED)
        dev.wait_for(lambda: any(l.startswith("disk Full ") for l in self.trace()), 10,
                     "the full store")
        self.assertEqual(dev.read_document(FLASH_REPORT), before)
        self.assertFalse(dev.file(FLASH_REPORT + ".new").exists())
        self.assertEqual(dev.sd("boxes").stdout, "")

        # The burn-in file likewise: the one of an earlier test stays as it was.
        old = b'<burnin startbat="12" duration="34"/>'
        dev.file(BURNIN).write_bytes(old)
        dev.sd("input", "disk.full.after", "10")
        for control in BURNIN_ITEMS:
            dev.sd("ctl", SERVICE, control, "check", "1")
        dev.sd("trace", "--clear")
        self.click(R.IDC_BURNIN)
        dev.wait_for(lambda: any(l.startswith("sound Fault") for l in self.trace()), 30,
                     "the end of the burn-in")
        self.assertTrue(any(l.startswith("disk Full ") for l in self.trace()))
        self.assertEqual(dev.read_document(BURNIN), old)
        self.assertFalse(dev.file(BURNIN + ".new").exists())

        # With room again, the next change writes the whole report.
        dev.sd("input", "disk.full.after", "--del")
        self.click(R.IDC_CAMERA_PASSED)
        dev.wait_for(lambda: self.report()[("Camera", "Camera")] == ("OK", "Check"), 10,
                     "the report")
        self.assertEqual(self.report()[("Audio", "speakers")], ("OK", "Check"))
        self.quit_service()


class SerialNumber(ChecklistTest):
    def write(self, number):
        self.set(R.IDC_SERIAL_NUMBER, number)
        self.click(R.IDC_WRITE_SERIAL)

    def test_first_programming_and_change_with_the_password(self):
        dev = self.dev
        self.bring_up("--serial", "")
        self.show()
        self.assertEqual(dev.mcuctl("mark"), "ok")
        for bad in ("vr21234", "VR2123456", "VR2123"):
            with self.subTest(number=bad):
                self.write(bad)
                self.assertEqual(self.box("Serial number error"),
                                 "Incorrect serial number: must be of the form VR2xxxx")
                self.answer("Serial number error")
        # No number known yet: no password asked.
        self.write("VR21234")
        self.assertEqual(dev.mcuctl("wait", "rx", "SetSerial=VR21234", "10000"), "ok")
        self.assertEqual(dev.mcuctl("count", "rx", "SetSerial=vr21234"), "ok 0")
        self.assertEqual(dev.sd("boxes").stdout, "")

        # The device reports the number: a change now needs the password.
        self.assertEqual(dev.mcuctl("serial", "send"), "ok")
        dev.wait_for(lambda: self.get(R.IDC_SERIAL_NUMBER) == "VR21234", 10, "the reported number")
        attempts = [("wrong", "Incorrect password"),
                    ("QUILLET", "Password correct. Serial will be programmed.")]
        for typed, verdict in attempts:
            self.write("VR212345")
            self.box("Serial")
            dev.sd("ctl", "#32770:Serial", R.IDC_SERIAL_PASSWORD, "set", typed)
            dev.sd("click", "Serial", "OK")
            dev.wait_for(lambda: verdict in dev.sd("boxes").stdout, 10, "the verdict")
            self.answer("Serial")
        self.assertEqual(dev.mcuctl("wait", "rx", "SetSerial=VR212345", "10000"), "ok")
        self.assertEqual(dev.mcuctl("count", "rx", "SetSerial=VR212345"), "ok 1")

        # The password is a setting; closing the dialog sends nothing.
        dev.sd("reg", "set", PLATFORM_KEY, "ServicePassword", "sz", "Tern")
        self.write("VR27777")
        self.box("Serial")
        dev.sd("ctl", "#32770:Serial", R.IDC_SERIAL_PASSWORD, "set", "quillet")
        dev.sd("click", "Serial", "OK")
        dev.wait_for(lambda: "Incorrect password" in dev.sd("boxes").stdout, 10, "the verdict")
        self.answer("Serial")
        self.write("VR27777")
        self.box("Serial")
        # Posted: a sent message that ends a modal dialog loses the message its loop takes next.
        dev.msg("#32770:Serial", "WM_CLOSE", post=True)
        dev.wait_for(lambda: dev.sd("boxes").stdout == "", 10, "the dialog to close")
        self.write("VR27777")
        self.box("Serial")
        dev.sd("ctl", "#32770:Serial", R.IDC_SERIAL_PASSWORD, "set", "tERN")
        dev.sd("click", "Serial", "OK")
        dev.wait_for(lambda: "Password correct" in dev.sd("boxes").stdout, 10, "the verdict")
        self.answer("Serial")
        self.assertEqual(dev.mcuctl("wait", "rx", "SetSerial=VR27777", "10000"), "ok")
        self.assertEqual(dev.mcuctl("count", "rx", "SetSerial=VR27777"), "ok 1")
        self.quit_service()


class Commands(ChecklistTest):
    def test_sound_tests_and_volume(self):
        dev = self.dev
        write_wave(dev.file("\\FlashDisk\\Plimso\\ting.wav"))
        write_wave(dev.file("\\FlashDisk\\Plimso\\leftandright.wav"))
        self.bring_up()
        self.show()
        dev.sd("trace", "--clear")
        ting = "play \\flashdisk\\plimso\\ting.wav sync"
        for control in (R.IDC_TEST_SPEAKERS, R.IDC_TEST_HEADPHONES, R.IDC_VOLUME_50,
                        R.IDC_VOLUME_70, R.IDC_VOLUME_100):
            self.click(control)
        dev.wait_for(lambda: audio_events(self.trace())[-1:] == ["amp V=3A E=55"], 20, "volume")
        self.assertEqual(audio_events(self.trace()), [
            "amp V=30 E=01", ting, "amp V=30 E=04", ting, "amp V=30 E=10", ting,
            "amp V=30 E=40", ting, "amp V=30 E=55",
            "amp V=30 E=00", "play \\flashdisk\\plimso\\leftandright.wav sync", "amp V=30 E=55",
            "amp V=30 E=55", "amp V=34 E=55", "amp V=3A E=55",
        ])

        # The microphone: the button is off while it records, the speakers silent.
        dev.sd("trace", "--clear")
        self.click(R.IDC_MIC_REC)
        enabled = lambda: dev.sd("ctl", SERVICE, R.IDC_MIC_REC, "enabled").stdout.strip()
        dev.wait_for(lambda: enabled() == "0", 10, "the recording to start")
        dev.wait_for(lambda: enabled() == "1", 30, "the recording to end")
        self.assertEqual(audio_events(self.trace()), [
            "amp V=3A E=00", "wavein Open 44100 16 2", "wavein Close", "amp V=3A E=55",
        ])
        with wave.open(str(dev.file("\\FlashDisk\\Plimso\\record.wav"))) as recording:
            self.assertEqual((recording.getnchannels(), recording.getframerate()), (1, 48000))
            self.assertGreater(recording.getnframes(), 0)
        self.click(R.IDC_MIC_PLAY)
        dev.wait_for(lambda: "sound Play \\flashdisk\\plimso\\record.wav async" in self.trace(),
                     10, "the playback")
        self.quit_service()

    def test_programs_clock_panel_and_microcontroller(self):
        dev = self.dev
        self.bring_up()
        self.show()
        dev.sd("trace", "--clear")
        self.assertEqual(dev.mcuctl("mark"), "ok")

        self.click(R.IDC_REGIONAL_SETTINGS)
        self.click(R.IDC_TEST_CAMERA)
        dev.msg(SERVICE, "WM_COMMAND", R.IDC_DATE_TIME_SETTINGS)
        starts = [
            "start D:\\Windows\\ctlpnl.exe \\Windows\\intll.cpl",
            "start D:\\Windows\\update.exe /fu",
            "start D:\\FlashDisk\\Lumeno\\Copy To Ram\\Pavo3Camera.exe /mode \"std\" /tgt \"\\temp\"",
            "start D:\\Windows\\ctlpnl.exe \\Windows\\cplmain.cpl,9,1",
        ]
        dev.wait_for(lambda: all(s in self.trace() for s in starts), 20, "the programs")

        # "Keyboard": the panel shown at opening stays, then goes.
        self.click(R.IDC_KEYBOARD)
        self.click(R.IDC_KEYBOARD)
        self.click(R.IDC_BACKLIGHT_100)
        self.click(R.IDC_BACKLIGHT_10)
        dev.wait_for(lambda: "backlight 10" in audio_events(self.trace()), 10, "backlight")
        panel = [l for l in self.trace() if l.startswith("sip ShowIM")]
        self.assertEqual(panel, ["sip ShowIM on", "sip ShowIM off"])
        backlight = [e for e in audio_events(self.trace()) if e.startswith("backlight")]
        self.assertEqual(backlight, ["backlight 80", "backlight 10"])

        # "Set RTC": the pickers' date and time, only recorded; then the change rule.
        self.click(R.IDC_SET_RTC)
        dev.wait_for(lambda: any(l.startswith("clock SetLocalTime") for l in self.trace()), 10,
                     "the clock")
        clock = [l for l in self.trace() if l.startswith("clock SetLocalTime")][0]
        today = {(datetime.date.today() - datetime.timedelta(days=d)).isoformat() for d in (0, 1)}
        m = re.fullmatch(r"clock SetLocalTime (\S+) \d\d:\d\d:\d\d\.\d{3}", clock)
        self.assertTrue(m, clock)
        self.assertIn(m[1], today)
        self.assertIn(self.get(R.IDC_CHANGE_DATE), change_minutes())

        # The microcontroller: free text, battery and charger, the log.
        self.set(R.IDC_PIC_COMMAND, "Hello PIC")
        self.click(R.IDC_SEND_PIC)
        self.assertEqual(dev.mcuctl("wait", "rx", "Hello PIC", "10000"), "ok")
        self.click(R.IDC_GET_BATTERY)
        self.click(R.IDC_GET_CHARGER)
        dev.wait_for(lambda: (self.get(R.IDC_BATTERY), self.get(R.IDC_CHARGER)) == ("85%", "8"), 10,
                     "battery and charger")
        self.assertEqual(dev.mcuctl("log", "first line"), "ok")
        self.assertEqual(dev.mcuctl("log", "second line"), "ok")
        dev.wait_for(lambda: b"second line" in dev.read("\\FlashDisk\\DevLog.txt"), 10, "log")
        self.click(R.IDC_SHOW_PIC_LOG)
        self.assertEqual(self.box("Pic Log"), "first line\\nsecond line\\n")
        self.answer("Pic Log")
        self.quit_service()


if __name__ == "__main__":
    unittest.main()
