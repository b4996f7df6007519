"""BootCfgEditor end to end: batch files with their exit codes and console texts, the sections in
the module's flash (the simulation's "\\Sim\\cfgblock\\<id>.bin"), and the editing dialog."""

import pathlib
import subprocess
import tempfile
import time
import unittest

from device import DeviceTest, SIMDEVICE, resource_ids
from test_simdevice import x_window

# Controls by their names in the program's resource header.
R = resource_ids("bootcfgeditor/resource.h")
EDITOR = "#32770:Quendal Config Block Editor V1.1"
OPEN_DIALOG = "#32770:Open Config Block Configuratinons File"
PRESS_ENTER = b"\r\npress ENTER to end application...\r\n"
# Main ID registers of the simulated processor.
A9R1 = "0x411FC090"
P17 = "0x69056113"


class EditorTest(DeviceTest):
    def inputs(self, **values):
        lines = "".join(f"{name.replace('_', '.')} {value}\n" for name, value in values.items())
        self.dev.file("\\Sim\\inputs.txt").write_text(lines)

    def batch(self, text, name="batch.txt"):
        """Runs a batch file of the device; returns (exit code, standard output as bytes)."""
        self.dev.file("\\FlashDisk\\" + name).write_bytes(text.encode("latin-1"))
        return self.editor("\\FlashDisk\\" + name)

    def editor(self, *args):
        # stdin is closed: the wait for ENTER after a failure must end at once.
        proc = subprocess.run([str(SIMDEVICE), "run", "BootCfgEditor", *args], env=self.dev.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        return proc.returncode, proc.stdout

    def flash(self, entry):
        path = self.dev.file(f"\\Sim\\cfgblock\\{entry}.bin")
        return path.read_bytes() if path.exists() else None

    def store(self, entry, data):
        folder = self.dev.file("\\Sim\\cfgblock")
        folder.mkdir(parents=True, exist_ok=True)
        (folder / f"{entry}.bin").write_bytes(data)


class Batch(EditorTest):
    def test_exit_codes_and_console_texts(self):
        cases = [
            ("only comments", "# the device's settings\n; none yet\n\n   \n", 0, b""),
            ("8-bit field after two comments",
             "# boot\n; delay\nsetconfig boot.delay 300\n", 3,
             b"Error while processing batch file (line 3)" + PRESS_ENTER),
            ("name with a trailing blank", "saveconfig boot \n", 1,
             b"Error while processing batch file (line 1)" + PRESS_ENTER),
            ("case ignored", "SETCONFIG IP.DHCP 1\r\nSaveConfig Ip\r\n", 0, b""),
            ("unknown command ignored", "frobnicate boot.delay 300\nsetconfig boot.delay 7\n",
             0, b""),
            # The file is read as bytes: a Ctrl-Z does not end it, a line of 255 characters
            # and its line end is one line, a UTF-8 byte-order mark at the start is skipped.
            ("Ctrl-Z inside", "# end\x1a of text\n\x1a\nsetconfig boot.delay 300\n", 3,
             b"Error while processing batch file (line 3)" + PRESS_ENTER),
            ("255 characters and CR LF", "#" + "x" * 254 + "\r\nsetconfig boot.delay 300\r\n",
             2, b"Error while processing batch file (line 2)" + PRESS_ENTER),
            ("byte-order mark", "\xef\xbb\xbfsetconfig boot.delay 300\n", 1,
             b"Error while processing batch file (line 1)" + PRESS_ENTER),
        ]
        self.inputs(cpu_midr=A9R1)
        for name, text, code, output in cases:
            with self.subTest(name):
                self.assertEqual(self.batch(text), (code, output))

        code, output = self.editor("\\FlashDisk\\missing.txt")
        self.assertEqual(code, 255)
        self.assertEqual(output,
                         b'File "\\FlashDisk\\missing.txt" not found.\r\n'
                         b"Config Block Editor batch processing. The following commands are "
                         b"available\r\n  setconfig\r\n  saveconfig\r\n  clearconfig\r\n"
                         b"  # or ;  at line start = comment\r\n\r\n" + PRESS_ENTER)

    def test_sections_reach_flash_only_through_saveconfig(self):
        self.inputs(cpu_midr=A9R1)
        self.assertEqual(self.batch("setconfig ip.ip 10.1.2.3\n"
                                    "setconfig ip.dhcp 0\n"
                                    "saveconfig ip\n"
                                    "setconfig karg.arg console=ttyS0\n"
                                    "saveconfig karg\n"
                                    "setconfig boot.res1 0x5A\n"
                                    "setconfig dbg.serial 1\n"), (0, b""))
        self.assertEqual(self.flash(2), bytes([10, 1, 2, 3, 255, 255, 255, 0, 0, 0, 0, 0]))
        self.assertEqual(self.flash(14), b"console=ttyS0" + bytes(256 - 13))
        self.assertIsNone(self.flash(9))  # set but never saved

        # mult is not offered on A9r1; a hidden field of an offered section was set above.
        code, output = self.batch("# clocks\nsetconfig mult.l 3\nsaveconfig mult\n")
        self.assertEqual(code, 2)
        # A write the module refuses fails its line and leaves the stored section as it was.
        self.inputs(cpu_midr=A9R1, cfgblock_fail_write_2=1)
        self.assertEqual(self.batch("setconfig ip.ip 10.9.9.9\nsaveconfig ip\n")[0], 2)
        self.assertEqual(self.flash(2)[:4], bytes([10, 1, 2, 3]))
        # A batch erases whatever the image version.
        self.inputs(cpu_midr=A9R1, image_minor=2)
        self.assertEqual(self.batch("clearconfig karg\n"), (0, b""))
        self.assertIsNone(self.flash(14))
        self.assertIn("hal CfgBlockErase 14 ok", self.dev.read("\\Sim\\trace.txt").decode())

    def test_memory_controller_registers_fill_mbs_on_p17(self):
        # The memory controller's page at 0x48000000: buffer-strength registers at 0x4C, 0x50,
        # 0x5C and 0x60.
        page = bytearray(4096)
        for offset, word in ((0x4C, 0x11223344), (0x50, 0x55667788), (0x5C, 0x99AABBCC),
                             (0x60, 0xDDEEFF00)):
            page[offset:offset + 4] = word.to_bytes(4, "little")
        folder = self.dev.file("\\Sim\\physmem")
        folder.mkdir(parents=True)
        (folder / "48000000.bin").write_bytes(bytes(page))
        self.inputs(cpu_midr=P17)
        self.assertEqual(self.batch("saveconfig mbs\n"), (0, b""))
        self.assertEqual(self.flash(10), bytes.fromhex("44332211 88776655 ccbbaa99 00ffeedd"))


def grey_pixels(path):
    """(width, height, bytes): an image as one 8-bit grey value per pixel, row by row."""
    size = subprocess.run(["identify", "-format", "%w %h", str(path)], check=True,
                          capture_output=True, text=True, timeout=30).stdout.split()
    width, height = map(int, size)
    grey = subprocess.run(["convert", str(path), "-colorspace", "gray", "-depth", "8", "gray:-"],
                          check=True, capture_output=True, timeout=30).stdout
    assert len(grey) == width * height, path
    return width, height, grey


def dark_shape(pixels, box):
    """The dark pixels inside box (x0, y0, x1, y1), trimmed to their own bounding box: a list
    of strings, "#" dark, "." not."""
    width, _, grey = pixels
    x0, y0, x1, y1 = box
    rows = ["".join("#" if grey[y * width + x] < 80 else "." for x in range(x0, x1 + 1))
            for y in range(y0, y1 + 1)]
    rows = [r for r in rows if "#" in r]
    if not rows:
        return []
    left = min(r.index("#") for r in rows)
    right = max(r.rindex("#") for r in rows)
    return [r[left:right + 1] for r in rows]


class Dialog(EditorTest):
    # The caption test takes Wine's symbol font out of the device's prefix.
    fresh = {"test_caption_buttons_are_glyphs"}

    def ctl(self, control, *args):
        return self.dev.sd("ctl", EDITOR, str(control), *args).stdout

    def sections(self):
        return self.ctl(R.IDC_SECTIONS, "list").splitlines()

    def error_box(self):
        boxes = self.dev.sd("boxes", "--wait", "Error").stdout.splitlines()
        self.dev.sd("click", "Error", "OK")
        return [line.split("\t", 1)[1] for line in boxes if line.startswith("Error\t")]

    def test_edit_save_and_clear(self):
        dev = self.dev
        self.store(9, bytes([6, 0, 0, 0]))
        self.inputs(cpu_midr=A9R1, image_major=1, image_minor=2)
        dev.start("BootCfgEditor")
        dev.sd("window", EDITOR, "--wait", "30")
        self.assertEqual(self.sections(), ["    mac", "    ip", "    boot", "    ser", "    hw",
                                           "  * dbg", "    ss", "    pex", "    karg", "    sd"])

        # The ip section: its fields, and the first one shown with its width and value.
        self.ctl(R.IDC_SECTIONS, "select", "1")
        self.assertEqual(self.ctl(R.IDC_FIELDS, "list").splitlines(),
                         ["> ip", "  subnet", "  dhcp"])
        self.assertEqual(self.ctl(R.IDC_BITS, "get").strip(), "(32 Bits)")
        self.assertEqual(self.ctl(R.IDC_VALUE, "get").strip(), "192.168.0.91")
        self.assertEqual(self.ctl(R.IDC_DESCRIPTION, "get").strip(), "IP address")

        self.ctl(R.IDC_VALUE, "set", "255.255.255.255")
        self.ctl(R.IDC_SETCONFIG, "click")
        self.assertEqual(self.error_box(), ["IP address not accept"])
        self.ctl(R.IDC_VALUE, "set", "10.1.2.3")
        self.ctl(R.IDC_SETCONFIG, "click")
        self.ctl(R.IDC_SAVECONFIG, "click")
        dev.wait_for(lambda: self.flash(2) is not None, 10, "the saved ip section")
        self.assertEqual(self.flash(2), bytes([10, 1, 2, 3, 255, 255, 255, 0, 1, 0, 0, 0]))
        dev.wait_for(lambda: "  * ip" in self.sections(), 10, "the rebuilt list")
        self.assertNotIn(">", "".join(line[0] for line in self.sections()))

        # A 1-bit field refuses 2.
        self.ctl(R.IDC_SECTIONS, "select", "1")
        self.ctl(R.IDC_FIELDS, "select", "2")
        self.assertEqual(self.ctl(R.IDC_BITS, "get").strip(), "(1 Bits)")
        self.ctl(R.IDC_VALUE, "set", "2")
        self.ctl(R.IDC_SETCONFIG, "click")
        self.assertEqual(self.error_box(), ["Value out of range"])

        # A reserved field shows nothing and cannot be set here.
        self.ctl(R.IDC_SECTIONS, "select", "6")
        self.ctl(R.IDC_FIELDS, "select", "4")
        shown = (R.IDC_BITS, R.IDC_VALUE, R.IDC_DESCRIPTION)
        self.assertEqual([self.ctl(i, "get").strip() for i in shown], ["", "", ""])
        self.assertEqual(dev.sd("ctl", EDITOR, R.IDC_SETCONFIG, "click", check=False).returncode, 1)

        # Erasing needs image version 1.3.
        self.ctl(R.IDC_SECTIONS, "select", "1")
        self.ctl(R.IDC_CLEARCONFIG, "click")
        self.assertEqual(self.error_box(), ["This function is in this Image version (1.2) not "
                                            "supported. Please update your Image"])
        self.assertIsNotNone(self.flash(2))
        self.inputs(cpu_midr=A9R1, image_major=1, image_minor=3)
        self.ctl(R.IDC_SECTIONS, "select", "1")
        self.ctl(R.IDC_CLEARCONFIG, "click")
        dev.wait_for(lambda: self.flash(2) is None, 10, "the erased ip section")
        dev.wait_for(lambda: "    ip" in self.sections(), 10, "the rebuilt list")

        dev.msg(EDITOR, "WM_CLOSE", post=True)
        self.assertEqual(dev.wait("BootCfgEditor", 20), 0)

    def screen_with_editor(self, path):
        """Starts the editor and takes the device's screen once the picture holds still."""
        dev = self.dev
        dev.start("BootCfgEditor")
        dev.sd("window", EDITOR, "--wait", "30")
        last = None
        for _ in range(20):
            dev.sd("screenshot", str(path))
            shot = path.read_bytes()
            if shot == last:
                return grey_pixels(path)
            last = shot
            time.sleep(0.3)
        self.fail("the screen never held still")

    def test_caption_buttons_are_glyphs(self):
        # The caption buttons are drawn with the symbol font Marlett; without it the letters
        # that stand for the symbols show ("r" for the close button's cross).
        dev = self.dev
        fonts = pathlib.Path(str(dev.root) + ".wine") / "drive_c" / "windows" / "Fonts"
        self.assertTrue((fonts / "marlett.ttf").is_file(), "the prefix has no Marlett")
        with tempfile.TemporaryDirectory() as folder:
            with_font = self.screen_with_editor(pathlib.Path(folder) / "with.png")
            _, dialog_width, _, dialog_x, dialog_y = x_window(dev, EDITOR.split(":", 1)[1])
            # The same screen drawn without the font.
            dev.down()
            (fonts / "marlett.ttf").unlink()
            without_font = self.screen_with_editor(pathlib.Path(folder) / "without.png")
        width, height, a = with_font
        b = without_font[2]
        differing = [(i % width, i // width) for i in range(width * height) if a[i] != b[i]]
        self.assertTrue(differing, "the font changes nothing on the screen")
        xs, ys = [x for x, _ in differing], [y for _, y in differing]
        box = (min(xs), min(ys), max(xs), max(ys))
        # Only the close button differs: at the right end of the dialog's caption.
        self.assertLessEqual(box[2] - box[0], 20, box)
        self.assertLessEqual(box[3] - box[1], 20, box)
        self.assertGreaterEqual(box[0], dialog_x + dialog_width - 30, box)
        self.assertLessEqual(box[3], dialog_y + 30, box)
        # With the font the button shows a cross: symmetric both ways; the letter is not.
        cross = dark_shape(with_font, box)
        self.assertGreaterEqual(len(cross), 5, cross)
        self.assertEqual(cross, [row[::-1] for row in cross], cross)
        self.assertEqual(cross, cross[::-1], cross)
        letter = dark_shape(without_font, box)
        self.assertNotEqual(letter, [row[::-1] for row in letter], letter)

    def test_run_batch_from_the_open_file_dialog(self):
        dev = self.dev
        self.inputs(cpu_midr=A9R1)
        dev.file("\\FlashDisk\\Plimso\\config.txt").write_text("setconfig dbg.serial 1\n"
                                                              "saveconfig dbg\n")
        dev.start("BootCfgEditor")
        dev.sd("window", EDITOR, "--wait", "30")
        self.ctl(R.IDC_RUNBATCH, "click")
        dev.sd("window", OPEN_DIALOG, "--wait", "20")
        # The explorer-style dialog's file name box.
        dev.sd("ctl", OPEN_DIALOG, "1148", "set", "\\FlashDisk\\Plimso\\config.txt")
        dev.sd("ctl", OPEN_DIALOG, "1", "click")
        dev.wait_for(lambda: self.flash(9) is not None, 10, "the saved dbg section")
        self.assertEqual(self.flash(9), bytes([7, 0, 0, 0]))
        # The list keeps its marks until the next rebuild.
        self.assertIn("    dbg", self.sections())
        dev.msg(EDITOR, "WM_CLOSE", post=True)
        self.assertEqual(dev.wait("BootCfgEditor", 20), 0)


if __name__ == "__main__":
    unittest.main()
