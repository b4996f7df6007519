"""The microcontroller's firmware update end to end: a firmware file named by WM_COPYDATA or
chosen in the checklist's "New firmware" dialog, the bootloader exchange with the simulated
microcontroller, the "Firmware update" dialog's texts, progress and OK, and the program memory
it leaves behind."""

import random
import subprocess
import unittest

from device import DeviceTest, resource_ids
from simdev.firmware import hex_records  # noqa: E402  tools/, on the path that device.py sets

# Controls by their names in the program's resource header.
R = resource_ids("service/resource.h")
SERVICE = "PlimsoInternal"
UPDATE = "#32770:Firmware update"
NEW_FIRMWARE = "#32770:New firmware"
IMAGE_SIZE = 0x15800

STARTING = ("Performing firmware update.\n\nPlease wait....\n\n"
            "Do not turn off your device!")
REFUSED = "Could not start firmware update.\n\nTurn off the device and try again!"
DONE = "Firmware was updated successfully. Device will be restarted after you press OK."
FAILED = ("Could not update firmware ({} {})\n\nDevice should be restarted.\n"
          "Please retry the update after restart!")

PBM_GETRANGE = "0x407"
PBM_GETPOS = "0x408"


def protected(address):
    """The words the bootloader keeps: its own pages, the first row of page 37, the last two
    pages."""
    return address < 0x1800 or 0x12800 <= address < 0x12900 or address >= 0x14800


def firmware_image(seed, version="", rows=None):
    """Random program words (pad bytes 0, as the compiler writes them) in every row, or in the
    rows whose addresses are given; the version text in the row at 0x14700."""
    rnd = random.Random(seed)
    image = {}
    addresses = range(IMAGE_SIZE) if rows is None else (
        a for r in rows for a in range(r, r + 256))
    for a in addresses:
        image[a] = 0 if a % 4 == 3 else rnd.randrange(256)
    text = version.encode() + b"\0" if version else b""
    a = 0x14700
    for c in text:
        while a % 4 == 3:
            a += 1
        image[a] = c
        a += 1
    return image


def hex_text(image):
    """Intel HEX with extended linear address records, 16 bytes a record, CR LF: the file
    `simdevice firmware make` writes (its records are checked against objcopy and srec_cat)."""
    return "\r\n".join(hex_records(image)) + "\r\n"


def srec_cat_text(work, name, image):
    """The Intel HEX text srec_cat makes of an image whose addresses run without a gap: 32
    bytes a record, LF line ends, the end-of-file record last."""
    first, last = min(image), max(image)
    assert len(image) == last - first + 1
    bin_path = work / f"{name}.bin"
    hex_path = work / f"{name}.hex"
    work.mkdir(parents=True, exist_ok=True)
    bin_path.write_bytes(bytes(image[a] for a in range(first, last + 1)))
    subprocess.run(["srec_cat", str(bin_path), "-binary", "-offset", hex(first), "-o",
                    str(hex_path), "-intel"], check=True)
    text = hex_path.read_text()
    assert text.endswith("\n:00000001FF\n")
    return text


def erased(address):
    return 0 if address % 4 == 3 else 0xFF


class FirmwareTest(DeviceTest):
    def bring_up(self, *mcu_options):
        dev = self.dev
        dev.mcu(*mcu_options)
        dev.start_service()
        self.assertEqual(dev.mcuctl("wait", "rx", "GetSerial", "20000"), "ok")

    def put(self, device_path, text):
        path = self.dev.file(device_path)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, newline="")
        return path

    def ctl(self, target, control, *op, check=True):
        return self.dev.sd("ctl", target, str(control), *op, check=check).stdout.rstrip("\n")

    def update_text(self):
        return self.ctl(UPDATE, R.IDC_FIRMWARE_TEXT, "get", check=False)

    def wait_update_text(self, wanted, timeout=60):
        self.dev.wait_for_when_quiet(lambda: self.update_text() == wanted, timeout,
                                     f"the update dialog to say {wanted!r} (it says "
                                     f"{self.update_text()!r})")

    def wait_result(self, timeout=60):
        """The dialog's text once it no longer says that the update is running."""
        self.dev.wait_for_when_quiet(lambda: self.update_text() not in ("", STARTING), timeout,
                                     "the update's result")
        return self.update_text()

    def copydata(self, device_path):
        # No wait for answers: the update is under way when this returns.
        out = self.dev.sd("copydata", SERVICE, "2", device_path, "--wait", "0").stdout
        self.assertIn("result", out)
        return out.splitlines()[0]

    def put_srec_cat(self, device_path, image):
        path = self.dev.file(device_path)
        path.parent.mkdir(parents=True, exist_ok=True)
        name = device_path.rsplit("\\", 1)[-1]
        path.write_text(srec_cat_text(self.dev.root / "Sim" / "tools", name, image), newline="")
        return path

    def device_log(self):
        return self.dev.read("\\FlashDisk\\DevLog.txt").decode("latin-1")

    def mcu_log(self):
        return self.dev.read("\\Sim\\mcu.log").decode("latin-1")

    def memory(self):
        dump = self.dev.root / "Sim" / "memory.bin"
        self.assertEqual(self.dev.mcuctl("memory", "dump", str(dump)), "ok")
        return dump.read_bytes()

    def press_ok_and_see_restart(self, version):
        dev = self.dev
        self.ctl(UPDATE, 1, "click")
        dev.sd("window", UPDATE, "--gone", "--wait", "10")
        dev.wait_for(lambda: f'tx 10 "Firmware={version}"' in self.mcu_log(), 20,
                     "the restart request and the new firmware's version")
        self.assertIn("rx 1 00\n", self.mcu_log())

    def assert_full_update(self, image):
        """Success, a full progress bar, OK enabled."""
        self.assertEqual(self.wait_result(), DONE)
        steps = 38 + 303 + 303 + 1
        progress = R.IDC_FIRMWARE_PROGRESS
        self.assertEqual(self.ctl(UPDATE, progress, "send", PBM_GETRANGE, "0"), str(steps))
        self.assertEqual(self.ctl(UPDATE, progress, "send", PBM_GETPOS), str(steps))
        self.assertEqual(self.ctl(UPDATE, 1, "enabled"), "1")


class FullUpdate(FirmwareTest):
    def test_copydata_update_programs_every_row_and_keeps_the_protected_ones(self):
        dev = self.dev
        image = firmware_image(1, "V3.01")
        path = self.put("\\FlashDisk\\fw.vr2", hex_text(image))
        # The device came with its bootloader and its own rows in place.
        kept = {a: (a * 3 + 1) & 0xFF if a % 4 != 3 else 0
                for a in range(IMAGE_SIZE) if protected(a)}
        self.put("\\Sim\\kept.hex", hex_text(kept))
        self.bring_up()
        self.assertEqual(dev.mcuctl("memory", "load", str(dev.file("\\Sim\\kept.hex"))), "ok")

        # While "GotoBootloader" waits for its acknowledgement the dialog says so, OK is off.
        self.assertEqual(dev.mcuctl("ack", "off"), "ok")
        self.copydata("\\FlashDisk\\fw.vr2")
        self.assertEqual(dev.mcuctl("wait", "rx", "GotoBootloader", "10000"), "ok")
        self.assertEqual(self.update_text(), STARTING)
        self.assertEqual(self.ctl(UPDATE, 1, "enabled"), "0")
        self.assertEqual(dev.mcuctl("ack", "on"), "ok")
        self.assertEqual(dev.mcuctl("sendack", "BOOT"), "ok")

        self.assert_full_update(image)
        self.assertEqual(dev.mcuctl("memory", "compare", str(path)), "ok")
        expected = bytes(kept[a] if protected(a) else image[a] for a in range(IMAGE_SIZE))
        self.assertEqual(self.memory(), expected)
        self.press_ok_and_see_restart("V3.01")

    def test_checklist_button_lists_the_stick_and_updates(self):
        dev = self.dev
        image = firmware_image(2, "V3.02")
        # "\USB HD" is the touch controller's drive; the memory stick is "\USB HD2".
        self.put("\\USB HD\\maxtouch.txt", "touch\r\n")
        self.put("\\USB HD\\devupdate\\touch.vr2", ":00000001FF\r\n")
        self.put("\\USB HD2\\devupdate\\b_full.vr2", hex_text(image))
        self.put("\\USB HD2\\devupdate\\A_old.VR2", ":00000001FF\r\n")
        self.put("\\USB HD2\\devupdate\\c.vr2x", "not firmware\r\n")
        self.put("\\USB HD2\\devupdate\\notes.txt", "not firmware\r\n")
        self.bring_up()
        dev.msg(SERVICE, "WM_SHOW_CHECKLIST")
        self.ctl(SERVICE, R.IDC_UPDATE_FIRMWARE, "click")
        dev.sd("boxes", "--wait", "New firmware")

        self.assertEqual(self.ctl(NEW_FIRMWARE, R.IDC_FIRMWARE_FILES, "list").splitlines(),
                         ["  A_old.VR2", "  b_full.vr2"])
        self.assertEqual(self.ctl(NEW_FIRMWARE, 1, "enabled"), "0")
        self.ctl(NEW_FIRMWARE, R.IDC_FIRMWARE_FILES, "select", "1")
        self.assertEqual(self.ctl(NEW_FIRMWARE, 1, "enabled"), "1")
        self.ctl(NEW_FIRMWARE, R.IDC_FIRMWARE_FILES, "select", "-1")
        self.assertEqual(self.ctl(NEW_FIRMWARE, 1, "enabled"), "0")
        self.ctl(NEW_FIRMWARE, R.IDC_FIRMWARE_FILES, "select", "1")
        self.ctl(NEW_FIRMWARE, 1, "click")

        self.assert_full_update(image)
        # Once an update has started the file dialog can no longer be closed, and its OK
        # stays off whatever is selected.
        dev.msg(NEW_FIRMWARE, "WM_CLOSE")
        self.ctl(NEW_FIRMWARE, R.IDC_FIRMWARE_FILES, "select", "0")
        self.assertEqual(self.ctl(NEW_FIRMWARE, 1, "enabled"), "0")
        self.assertEqual(
            dev.mcuctl("memory", "compare", str(dev.file("\\USB HD2\\devupdate\\b_full.vr2"))),
            "ok")
        self.press_ok_and_see_restart("V3.02")
        dev.sd("window", NEW_FIRMWARE, "--wait", "1")


class ToolMadeFiles(FirmwareTest):
    """Firmware files made from a binary image by tools outside the project, and the program
    memory checked against the image itself: objcopy writes an extended segment address record
    at 64 KiB, srec_cat extended linear address records."""

    def update_from_tool_made_file(self, tool, command, record, seed):
        dev = self.dev
        version = f"V4.{seed}"
        image = firmware_image(seed, version)
        binary = bytes(image[a] for a in range(IMAGE_SIZE))
        bin_path = dev.root / "Sim" / f"{tool}.bin"
        bin_path.parent.mkdir(parents=True, exist_ok=True)
        bin_path.write_bytes(binary)
        hex_path = dev.file(f"\\FlashDisk\\{tool}.vr2")
        subprocess.run([a.format(bin=bin_path, hex=hex_path) for a in command], check=True)
        self.assertIn(record, hex_path.read_text())

        self.bring_up()
        self.copydata(f"\\FlashDisk\\{tool}.vr2")
        self.assert_full_update(image)
        # Every programmable byte is the image's, the protected words are as erased.
        expected = bytes(erased(a) if protected(a) else binary[a] for a in range(IMAGE_SIZE))
        self.assertEqual(self.memory(), expected)
        self.assertEqual(dev.mcuctl("memory", "compare", str(hex_path)), "ok")
        self.press_ok_and_see_restart(version)

    def test_objcopy_full_image_with_a_segment_address_record(self):
        self.update_from_tool_made_file(
            "objcopy", ["objcopy", "-I", "binary", "-O", "ihex", "{bin}", "{hex}"],
            ":020000021000EC", 10)

    def test_srec_cat_full_image_with_linear_address_records(self):
        self.update_from_tool_made_file(
            "srec_cat", ["srec_cat", "{bin}", "-binary", "-o", "{hex}", "-intel"],
            ":020000040001F9", 11)


class StartRefused(FirmwareTest):
    def test_unusable_file_and_no_memory_stick(self):
        dev = self.dev
        # A record after the end-of-file record makes the whole file unusable.
        self.put("\\FlashDisk\\bad.vr2", ":00000001FF\r\n:010010005A95\r\n")
        # Only "\USB HD2" is there: without "\USB HD" no stick qualifies.
        self.put("\\USB HD2\\devupdate\\fw.vr2", ":00000001FF\r\n")
        self.bring_up()
        dev.msg(SERVICE, "WM_SHOW_CHECKLIST")
        self.ctl(SERVICE, R.IDC_UPDATE_FIRMWARE, "click")
        boxes = dev.sd("boxes", "--wait", "Firmware update").stdout
        self.assertIn("Firmware update\tNo USB disk found", boxes)
        dev.sd("click", "Firmware update", "OK")

        self.copydata("\\FlashDisk\\bad.vr2")
        self.wait_update_text(REFUSED)
        self.assertEqual(self.ctl(UPDATE, 1, "enabled"), "1")
        self.assertNotIn("GotoBootloader", self.mcu_log())
        # OK restarts the microcontroller after a refused start too.
        self.press_ok_and_see_restart("unknown")


class FilesNotForThisDevice(FirmwareTest):
    def test_each_is_refused_before_anything_is_sent(self):
        dev = self.dev
        row = ":0118000042A5\r\n"   # one byte in the first programmable row
        later = ":0119000043A3\r\n"  # and one in the next row
        cases = [
            # An address record without its two bytes: the address is not in the file (the
            # data after it were dropped, and the rest was programmed).
            ("type 04 without its bytes", row + ":00000004FC\r\n" + later),
            # Data beyond the program memory, by a linear or a segment address record (both
            # were skipped with the last two pages, and the rest was programmed).
            ("data at 0x20000", row + ":020000040002F8\r\n:0100000044BB\r\n"),
            ("data at 0x15800 by segment", row + ":02000002158067\r\n:0100000044BB\r\n"),
        ]
        self.bring_up()
        for name, text in cases:
            with self.subTest(name):
                self.put("\\FlashDisk\\foreign.vr2", text + ":00000001FF\r\n")
                self.copydata("\\FlashDisk\\foreign.vr2")
                # The dialog is shown only by a start, and hidden again by its OK.
                dev.sd("window", UPDATE, "--wait", "10")
                self.wait_update_text(REFUSED)
                self.assertNotIn("GotoBootloader", self.mcu_log())
                self.ctl(UPDATE, 1, "click")
                dev.sd("window", UPDATE, "--gone", "--wait", "10")


class Faults(FirmwareTest):
    def ok_restarts(self):
        """OK of the update dialog sends the restart request, whatever came before."""
        before = len(self.mcu_log())
        self.ctl(UPDATE, 1, "click")
        self.dev.wait_for(lambda: " rx 1 00\n" in self.mcu_log()[before:], 10,
                          "the restart request")
        self.assertEqual(self.dev.mcuctl("mode"), "ok firmware")

    def relayed_command_is_answered(self):
        out = self.dev.sd("copydata", SERVICE, "0", "GetPicInfo", "--wait", "4000").stdout
        self.assertIn('copydata 0 4 "v3.1"', out)

    def test_each_time_out_then_ok_restarts_and_a_retry_succeeds(self):
        dev = self.dev
        image = firmware_image(3, rows=range(0x1800, 0x2100, 0x100))  # 9 rows, pages 3 and 4
        path = self.put("\\FlashDisk\\small.vr2", hex_text(image))
        self.bring_up()
        self.assertEqual(dev.mcuctl("ackdata", "GetPicInfo", "v3.1"), "ok")
        # The request that is never answered stays at the head of the service's queue until
        # the user acknowledges the failure: OK then sends the restart request, and the retry
        # and every later command go out.
        cases = [("goto-noack", "1"), ("noreply erase 2", "2"), ("noreply write 4", "3"),
                 ("noreply read 9", "4"), ("noreply finish", "5")]
        for fault, state in cases:
            with self.subTest(fault=fault):
                self.assertEqual(dev.mcuctl("fault", "none"), "ok")
                self.assertEqual(dev.mcuctl("fault", *fault.split()), "ok")
                self.copydata("\\FlashDisk\\small.vr2")
                self.assertEqual(self.wait_result(), FAILED.format("time-out", state))
                self.assertEqual(dev.mcuctl("fault", "none"), "ok")
                self.ok_restarts()

                self.assertEqual(dev.mcuctl("memory", "erase"), "ok")
                self.copydata("\\FlashDisk\\small.vr2")
                self.assertEqual(self.wait_result(), DONE)
                self.assertEqual(dev.mcuctl("memory", "compare", str(path)), "ok")
                self.ok_restarts()
                self.relayed_command_is_answered()

        # A new update also clears a request left from one whose failure was never
        # acknowledged.
        self.assertEqual(dev.mcuctl("fault", "noreply", "erase"), "ok")
        self.copydata("\\FlashDisk\\small.vr2")
        self.assertEqual(self.wait_result(), FAILED.format("time-out", "2"))
        self.assertEqual(dev.mcuctl("fault", "none"), "ok")
        self.copydata("\\FlashDisk\\small.vr2")
        self.assertEqual(self.wait_result(), DONE)
        self.ok_restarts()
        self.relayed_command_is_answered()

    def test_relayed_command_during_a_paced_update_waits_its_turn(self):
        dev = self.dev
        # 64 rows: some seconds at the line's rate.
        image = firmware_image(5, rows=range(0x1800, 0x5800, 0x100))
        path = self.put("\\FlashDisk\\paced.vr2", hex_text(image))
        self.bring_up()
        self.assertEqual(dev.mcuctl("pace", "on"), "ok")
        self.copydata("\\FlashDisk\\paced.vr2")
        dev.wait_for(lambda: " rx 1 40 00 1C 00\n" in self.mcu_log(), 30,
                     "the read-back's middle row")
        # The charger's state is asked for in the middle of the read-back.
        out = dev.sd("copydata", SERVICE, "0", "GetCharger", "--wait", "0").stdout
        self.assertIn("result 1", out)
        self.assertEqual(self.wait_result(), DONE)
        self.assertEqual(dev.mcuctl("memory", "compare", str(path)), "ok")
        # The bootloader acknowledged it, once, between two of the update's requests.
        self.assertEqual(dev.mcuctl("count", "rx", "GetCharger"), "ok 1")
        log = self.mcu_log()
        self.assertRegex(log[log.index('rx 10 "GetCharger"'):][:200],
                         r'^rx 10 "GetCharger"\n[0-9:.]+ tx 11\n[0-9:.]+ rx 1 40 ')

    def test_stray_bootloader_reply_outside_an_update_sends_the_next_command(self):
        dev = self.dev
        self.bring_up()
        self.assertEqual(dev.mcuctl("ack", "off"), "ok")
        for command in ("First", "Second"):
            dev.sd("copydata", SERVICE, "0", command, "--wait", "0")
        self.assertEqual(dev.mcuctl("wait", "rx", "First", "5000"), "ok")
        self.assertEqual(dev.mcuctl("count", "rx", "Second"), "ok 0")
        # A reply nobody asked for takes the head; what waited behind it goes out at once.
        self.assertEqual(dev.mcuctl("frame", "02"), "ok")
        self.assertEqual(dev.mcuctl("wait", "rx", "Second", "5000"), "ok")
        self.assertEqual(dev.mcuctl("ack", "on"), "ok")
        self.assertEqual(dev.mcuctl("sendack"), "ok")
        self.assertEqual(dev.mcuctl("ackdata", "GetPicInfo", "v3.1"), "ok")
        self.relayed_command_is_answered()
        self.assertEqual(dev.mcuctl("count", "rx", "Resend"), "ok 0")

    def test_each_fault_ends_in_its_failure_text(self):
        dev = self.dev
        image = firmware_image(3, rows=range(0x1800, 0x2100, 0x100))  # 9 rows, pages 3 and 4
        path = self.put("\\FlashDisk\\small.vr2", hex_text(image))
        self.bring_up()
        cases = [
            # fault, the failure's word and number
            ("flip 5", "error", "-103"),
            ("wrongaddr 2", "error", "-101"),
        ]
        for fault, word, number in cases:
            with self.subTest(fault=fault):
                self.assertEqual(dev.mcuctl("fault", "none"), "ok")
                self.assertEqual(dev.mcuctl("fault", *fault.split()), "ok")
                self.copydata("\\FlashDisk\\small.vr2")
                self.assertEqual(self.wait_result(), FAILED.format(word, number))
                self.assertEqual(self.ctl(UPDATE, 1, "enabled"), "1")

        # Bit errors on the line: the service asks for resends, and an update whose exchange
        # breaks ends in a time-out, since the updater itself never retries.
        self.assertEqual(dev.mcuctl("fault", "none"), "ok")
        self.assertEqual(dev.mcuctl("mark"), "ok")
        self.assertEqual(dev.mcuctl("fault", "biterrors", "0.02", "7"), "ok")
        self.copydata("\\FlashDisk\\small.vr2")
        result = self.wait_result()
        self.assertEqual(dev.mcuctl("wait", "rx", "Resend", "1000"), "ok")
        self.assertIn(result, [FAILED.format("time-out", n) for n in range(1, 6)])
        self.assertEqual(dev.mcuctl("fault", "none"), "ok")

        # A reply that comes after the time-out continues the update to its end.
        self.assertEqual(dev.mcuctl("fault", "noreply", "finish"), "ok")
        self.copydata("\\FlashDisk\\small.vr2")
        self.assertEqual(self.wait_result(), FAILED.format("time-out", "5"))
        self.assertEqual(dev.mcuctl("release"), "ok")
        self.wait_update_text(DONE)
        self.assertEqual(dev.mcuctl("memory", "compare", str(path)), "ok")


class CutFiles(FirmwareTest):
    """A firmware file that stops short, as a failed copy or download leaves it, is refused
    before anything is sent; the end-of-file record needs no line end after it."""

    def test_cut_files_are_refused_and_memory_keeps_the_old_firmware(self):
        dev = self.dev
        old = firmware_image(20, "V5.00")
        self.put("\\Sim\\old.hex", hex_text(old))
        new = firmware_image(21, "V5.01")
        text = srec_cat_text(dev.root / "Sim" / "tools", "new", new)
        cut = int(len(text) * 0.6)
        if text[cut - 1] == "\n":
            cut += 7
        at_line_end = text.rindex("\n", 0, cut) + 1
        self.bring_up()
        self.assertEqual(dev.mcuctl("memory", "load", str(dev.file("\\Sim\\old.hex"))), "ok")

        cases = [("cut in the middle of a record", text[:cut]),
                 ("cut at a line end", text[:at_line_end])]
        for name, body in cases:
            with self.subTest(name):
                self.put("\\FlashDisk\\cut.vr2", body)
                self.copydata("\\FlashDisk\\cut.vr2")
                self.wait_update_text(REFUSED)
                self.assertNotIn("GotoBootloader", self.mcu_log())
                # The program memory holds the old firmware, not the new image's first part.
                self.assertEqual(dev.mcuctl("memory", "compare", str(dev.file("\\Sim\\old.hex"))),
                                 "ok")
                self.ctl(UPDATE, 1, "click")
                dev.sd("window", UPDATE, "--gone", "--wait", "10")

        # The whole file, its end-of-file record without a line end: the new image, all of it.
        path = self.put("\\FlashDisk\\whole.vr2", text[:-1])
        self.copydata("\\FlashDisk\\whole.vr2")
        self.assert_full_update(new)
        self.assertEqual(dev.mcuctl("memory", "compare", str(path)), "ok")
        self.press_ok_and_see_restart("V5.01")


class LateReplies(FirmwareTest):
    """A reply that comes after the update it belongs to has ended, by its OK or by a new
    start, is dropped and logged; the next update programs its own file."""

    ROWS = range(0x1800, 0x2100, 0x100)  # 9 rows in pages 3 and 4
    READ_8 = " rx 1 40 80 0F 00\n"         # the eighth read-back: row 0x1F00
    DROPPED = "Reply for address 7936 dropped, no request waits for it"

    def time_out_with_the_eighth_read_on_its_way(self):
        """The update of file A times out at its seventh read; that reply then comes late and
        continues the exchange, whose eighth read is never answered."""
        dev = self.dev
        self.put_srec_cat("\\FlashDisk\\a.vr2", firmware_image(30, rows=self.ROWS))
        self.b = self.put_srec_cat("\\FlashDisk\\b.vr2", firmware_image(31, rows=self.ROWS))
        self.bring_up()
        self.assertEqual(dev.mcuctl("fault", "noreply", "read", "7"), "ok")
        self.copydata("\\FlashDisk\\a.vr2")
        self.assertEqual(self.wait_result(), FAILED.format("time-out", "4"))
        self.assertEqual(dev.mcuctl("fault", "noreply", "read", "8"), "ok")
        self.assertEqual(dev.mcuctl("release"), "ok")
        dev.wait_for(lambda: self.READ_8 in self.mcu_log(), 10, "the eighth read")
        self.assertEqual(dev.mcuctl("fault", "none"), "ok")

    def update_b_programs_b(self):
        dev = self.dev
        self.assertEqual(self.copydata("\\FlashDisk\\b.vr2"), "result 0")
        self.assertEqual(self.wait_result(), DONE)
        self.assertEqual(dev.mcuctl("memory", "compare", str(self.b)), "ok")
        dev.wait_for(lambda: self.DROPPED in self.device_log(), 10, "the dropped reply's entry")
        self.assertEqual(self.device_log().count("dropped, no request waits"), 1)

    def test_after_ok(self):
        dev = self.dev
        self.time_out_with_the_eighth_read_on_its_way()
        before = len(self.mcu_log())
        self.ctl(UPDATE, 1, "click")
        dev.sd("window", UPDATE, "--gone", "--wait", "10")
        # The eighth read's reply comes after OK: the restart waited for it, and nothing of
        # the old update follows.
        self.assertEqual(dev.mcuctl("release"), "ok")
        dev.wait_for(lambda: " rx 1 00\n" in self.mcu_log()[before:], 10, "the restart request")
        self.assertEqual(dev.mcuctl("mode"), "ok firmware")
        self.assertNotIn(" rx 1 40 ", self.mcu_log()[before:])
        self.update_b_programs_b()

    def test_after_a_new_start(self):
        dev = self.dev
        self.time_out_with_the_eighth_read_on_its_way()
        # File B is started while the eighth read of A is on its way: its "GotoBootloader"
        # follows that read's reply.
        before = len(self.mcu_log())
        self.assertEqual(self.copydata("\\FlashDisk\\b.vr2"), "result 0")
        self.assertEqual(self.update_text(), STARTING)
        self.assertEqual(dev.mcuctl("release"), "ok")
        self.assertEqual(self.wait_result(), DONE)
        self.assertEqual(dev.mcuctl("memory", "compare", str(self.b)), "ok")
        log = self.mcu_log()[before:]
        self.assertEqual(log.count('rx 10 "GotoBootloader"'), 1)
        self.assertLess(log.index("tx 1 40 80 0F 00"), log.index('rx 10 "GotoBootloader"'))
        dev.wait_for(lambda: self.DROPPED in self.device_log(), 10, "the dropped reply's entry")


class StartDuringAnUpdate(FirmwareTest):
    """A start while an update runs, by WM_COPYDATA or from the "New firmware" dialog, is
    refused: the requester gets -1, a box tells the user, and the running update goes on."""

    ROWS = range(0x1800, 0x2100, 0x100)
    BUSY = ("A firmware update is already running.\\n\\n"
            "Wait for its result before you start another one.")

    def wait_busy_box_and_close_it(self):
        dev = self.dev
        line = f"Firmware update refused\t{self.BUSY}"
        dev.wait_for(lambda: line in dev.sd("boxes").stdout.splitlines(), 10, "the busy box")
        # The update dialog stays as it was beneath it.
        self.assertEqual(self.update_text(), STARTING)
        dev.sd("click", "Firmware update refused", "OK")
        dev.wait_for(lambda: line not in dev.sd("boxes").stdout.splitlines(), 10,
                     "the busy box to close")

    def test_is_refused_with_its_result_and_a_box(self):
        dev = self.dev
        # 64 rows on a line at a fifth of its rate: the update runs for many seconds.
        a = self.put_srec_cat("\\FlashDisk\\a.vr2",
                              firmware_image(40, rows=range(0x1800, 0x5800, 0x100)))
        self.put_srec_cat("\\USB HD\\devupdate\\b.vr2", firmware_image(41, rows=self.ROWS))
        self.bring_up()
        self.assertEqual(dev.mcuctl("pace", "on", "0.2"), "ok")
        self.copydata("\\FlashDisk\\a.vr2")
        dev.wait_for(lambda: " rx 2 01 00 0C 00" in self.mcu_log(), 30, "the first write")

        # By WM_COPYDATA: the result says so, and a box tells the user.
        self.assertEqual(self.copydata("\\USB HD\\devupdate\\b.vr2"), "result -1")
        self.wait_busy_box_and_close_it()
        self.assertEqual(self.update_text(), STARTING)

        # From the "New firmware" dialog: the same box, and the dialog can still be closed.
        dev.msg(SERVICE, "WM_SHOW_CHECKLIST")
        self.ctl(SERVICE, R.IDC_UPDATE_FIRMWARE, "click")
        dev.sd("boxes", "--wait", "New firmware")
        self.ctl(NEW_FIRMWARE, R.IDC_FIRMWARE_FILES, "select", "0")
        self.ctl(NEW_FIRMWARE, 1, "click")
        self.wait_busy_box_and_close_it()
        # Posted, as a click is: a modal dialog that a sent message ends drops the message its
        # loop takes next, and while the update runs that is a byte of the line.
        dev.msg(NEW_FIRMWARE, "WM_CLOSE", post=True)
        dev.sd("window", NEW_FIRMWARE, "--gone", "--wait", "10")

        # The running update went on untouched.
        self.assertEqual(self.wait_result(120), DONE)
        self.assertEqual(dev.mcuctl("memory", "compare", str(a)), "ok")
        self.assertEqual(dev.mcuctl("count", "rx", "GotoBootloader"), "ok 1")


if __name__ == "__main__":
    unittest.main()
