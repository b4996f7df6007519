"""The device in a browser (`simdevice view`), seen through a real headless Chromium: the live
screen, the front panel's controls, the records, and the token that keeps everybody else out.

Selenium is Debian's package: run with Debian's /usr/bin/python3 (ctest does)."""

import base64
import json
import pathlib
import re
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

from device import REPO, resource_ids, shared_device
from test_firmware import DONE, UPDATE, firmware_image, hex_text

sys.path.insert(0, str(REPO / "tools"))
from simview import server  # noqa: E402
from simview.browser import close, headless_chromium  # noqa: E402
from simview.launch import DEBIAN_PYTHON  # noqa: E402

# Controls by their names in the program's resource header.
R = resource_ids("service/resource.h")
SERVICE = "PlimsoInternal"
PLATFORM_SUSPEND = "power SetSystemPowerState - 0x00200000 0x00000000"
# The window a user of a small screen gives the page.
WINDOW = (1024, 768)
# The date of the simulated device's image, as the service shows it.
IMAGE = "0-1-3 (2012-5-16, 14:3:20)"
# The requests of a full firmware update: erases, writes and reads of the rows, the finish.
STEPS = 38 + 303 + 303 + 1


def listening_addresses(port):
    """The local addresses of the sockets listening on this TCP port (from /proc/net/tcp*)."""
    found = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for line in f.readlines()[1:]:
                local, _, state = line.split()[1:4]
                address, local_port = local.split(":")
                if state == "0A" and int(local_port, 16) == port:  # LISTEN
                    found.add(address)
    return found


def page_server(module, folder, config):
    """The page's server `module` (simview.server, or simview.station that builds on it) by
    itself, started as its launcher starts it: the configuration in a file it reads and removes,
    its standard error in folder/server.log. Returns (the process, the page's URL with its
    token, the log's path)."""
    folder = pathlib.Path(folder)
    token = "page-server-token-0123456789"
    port_file = folder / "http.port"
    config_file = folder / "server.json"
    config_file.write_text(json.dumps({**config, "token": token, "port_file": str(port_file)}))
    log = folder / "server.log"
    with open(log, "w") as out:
        tools = str(REPO / "tools")
        proc = subprocess.Popen([DEBIAN_PYTHON, "-m", module, str(config_file)], cwd=tools,
                                env=dict(os.environ, PYTHONPATH=tools), stdin=subprocess.DEVNULL,
                                stdout=out, stderr=out, start_new_session=True)
    deadline = time.monotonic() + 15
    while not port_file.exists():
        if proc.poll() is not None or time.monotonic() > deadline:
            proc.kill()
            raise AssertionError(f"{module} did not start: {log.read_text()}")
        time.sleep(0.05)
    return proc, f"http://127.0.0.1:{int(port_file.read_text())}/{token}/", log


def end_process(proc):
    proc.kill()
    proc.wait()


def status(url, data=None, headers=None):
    request = urllib.request.Request(url, data=data, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=10) as answer:
            return answer.status
    except urllib.error.HTTPError as error:
        return error.code
    except urllib.error.URLError:
        return None  # nothing listens


# One Chromium for the module's classes, each of which opens its own device's page in it.
_browser = []


def browser():
    if not _browser:
        _browser.append(headless_chromium(*WINDOW))
        unittest.addModuleCleanup(close, _browser[0])
    return _browser[0]


class ViewTest(unittest.TestCase):
    """One device with the service and the AAC stand-in running, its page open in Chromium. The
    module's device serves each class in turn: reset() puts it back as `init` made it before a
    class brings its programs and its page up."""

    inputs = {}  # of the simulated device, set before the service starts
    settings = {}  # the service's platform settings (DWORDs), likewise

    @classmethod
    def setUpClass(cls):
        cls.dev = dev = shared_device(cls.__module__)
        for name, value in cls.inputs.items():
            dev.sd("input", name, value)
        for name, value in cls.settings.items():
            dev.sd("reg", "set", "HKCU\\SOFTWARE\\Plimso\\Platform", name, "dword", value)
        dev.mcu()
        dev.start("lumeno")
        dev.start_service()
        if dev.mcuctl("wait", "rx", "GetSerial", "20000") != "ok":
            raise AssertionError("the service did not ask for the serial number")
        cls.url = dev.sd("view").stdout.strip()
        cls.browser = browser()
        cls.browser.get(cls.url)
        dev.wait_for(lambda: cls.browser.execute_script(
            "return document.body.dataset.screen") == "live", 20, "the live screen")

    def view_state(self):
        return json.loads((self.dev.root / "Sim" / "run" / "view" / "view.json").read_text())

    def record(self):
        return self.dev.read("\\Sim\\lumeno.txt").decode("latin-1").splitlines()

    def rect(self, *target):
        """left, top, right, bottom of a window or control on the device's screen."""
        if len(target) == 1:
            out = self.dev.sd("window", target[0], "--rect").stdout
        else:
            out = self.dev.sd("ctl", *target, "rect").stdout
        return tuple(int(v) for v in out.split())

    def canvas(self):
        return self.browser.find_element(By.CSS_SELECTOR, "#screen canvas")

    def canvas_pixels(self, left, top, right, bottom):
        """RGB bytes of an area of the page's picture of the screen."""
        rgba = base64.b64decode(self.browser.execute_script("""
            const [x, y, w, h] = arguments;
            const data = document.querySelector('#screen canvas').getContext('2d')
                .getImageData(x, y, w, h).data;
            let text = '';
            for (let i = 0; i < data.length; i += 0x8000)
                text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
            return btoa(text);""", left, top, right - left, bottom - top))
        return bytes(b for i, b in enumerate(rgba) if i % 4 != 3)

    def screenshot_pixels(self, left, top, right, bottom):
        """The same area of a `simdevice screenshot`, read by ImageMagick."""
        shot = self.dev.root / "Sim" / "view-shot.png"
        self.dev.sd("screenshot", str(shot))
        return subprocess.run(
            ["convert", str(shot), "-crop", f"{right - left}x{bottom - top}+{left}+{top}",
             "+repage", "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout

    def click_screen_at(self, x, y):
        """A mouse click on the page's picture at the screen's pixel (x, y), wherever the page's
        scale puts that pixel."""
        canvas = self.canvas()
        size = canvas.size
        scale = size["width"] / 800
        ActionChains(self.browser).move_to_element_with_offset(
            canvas, round(x * scale - size["width"] / 2),
            round(y * scale - size["height"] / 2)).click().perform()

    def panel_click(self, css):
        self.browser.find_element(By.CSS_SELECTOR, css).click()

    def wait_panel_idle(self):
        """Until every action the page sent has been answered."""
        self.browser.execute_async_script("window.viewQueue().then(arguments[0])")

    def shown(self, element_id):
        """An element's text, also while its tab is not the one shown."""
        return self.browser.find_element(By.ID, element_id).get_attribute("textContent")

    def wait_shown(self, element_id, predicate, what, timeout=20):
        self.dev.wait_for(lambda: predicate(self.shown(element_id)), timeout,
                          f"{what} (the page shows {self.shown(element_id)!r})")


def differing_box(a, b, width):
    """The smallest box (left, top, right, bottom) around the pixels in which two RGB pictures
    of the same width differ; None when they are the same."""
    if len(a) != len(b):
        return (0, 0, width, max(len(a), len(b)) // 3 // width)
    points = [(i // 3 % width, i // 3 // width)
              for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3]]
    if not points:
        return None
    xs, ys = [x for x, _ in points], [y for _, y in points]
    return (min(xs), min(ys), max(xs) + 1, max(ys) + 1)


def is_caret(box):
    """A text caret: a bar at most 3 pixels wide and as tall as a line of text."""
    left, top, right, bottom = box
    return right - left <= 3 and bottom - top <= 30


class Screen(ViewTest):
    def test_canvas_shows_the_checklist_as_the_screenshot_does(self):
        dev = self.dev
        self.panel_click("#checklist")
        dev.wait_for(lambda: dev.sd("window", SERVICE).stdout.startswith("visible"), 20,
                     "the checklist")
        area = self.rect(SERVICE)
        self.assertGreater(area[2] - area[0], 300)
        # The picture follows the screen a moment later: the same moment is when the canvas
        # did not change around a screenshot. The text caret blinks in the focused field: on a
        # loaded machine the three pictures may never fall into one phase of it, so a
        # difference no larger than a caret does not count.
        width = area[2] - area[0]
        deadline, same = time.time() + 30, False
        while not same and time.time() < deadline:
            before = self.canvas_pixels(*area)
            shot = self.screenshot_pixels(*area)
            after = self.canvas_pixels(*area)
            boxes = [differing_box(before, shot, width), differing_box(before, after, width)]
            same = all(box is None or is_caret(box) for box in boxes)
            if not same:
                time.sleep(0.5)
        differing = sum(a != b for a, b in zip(before, shot)) / len(shot)
        self.assertTrue(same, f"{differing:.1%} of the checklist's bytes differ, within "
                        f"{differing_box(before, shot, width)}")
        # Not an empty or black picture: the checklist's window has its face and its text.
        self.assertGreater(len(set(shot[i:i + 3] for i in range(0, len(shot), 3))), 4)

    def test_the_page_fits_a_small_window_and_the_screen_scales(self):
        browser = self.browser
        width, height = browser.execute_script("return [innerWidth, innerHeight]")
        outside = browser.execute_script("""
            const out = [];
            for (const e of document.querySelectorAll('main *')) {
                const r = e.getBoundingClientRect();
                if (r.width === 0 && r.height === 0) continue;  // not shown
                if (r.left < 0 || r.top < 0 || r.right > innerWidth + 0.5
                        || r.bottom > innerHeight + 0.5)
                    out.push(`${e.tagName}#${e.id}.${e.className} ${r.left},${r.top},${r.right},${r.bottom}`);
            }
            return out;""")
        self.assertEqual(outside, [], f"outside the {width}x{height} view")
        self.assertEqual(browser.execute_script(
            "return [document.documentElement.scrollWidth, document.documentElement.scrollHeight]"),
            [width, height])
        # The picture keeps the screen's 4:3, smaller than the device's 800x600, and the
        # canvas still holds every pixel of it.
        size = self.canvas().size
        self.assertLess(size["width"], 800)
        self.assertAlmostEqual(size["width"] / size["height"], 4 / 3, delta=0.02)
        self.assertEqual(browser.execute_script(
            "const c = document.querySelector('#screen canvas'); return [c.width, c.height]"),
            [800, 600])

    def test_click_on_ver_info_in_the_picture_opens_the_version_box(self):
        dev = self.dev
        self.panel_click("#checklist")
        dev.wait_for(lambda: dev.sd("window", SERVICE).stdout.startswith("visible"), 20,
                     "the checklist")
        left, top, right, bottom = self.rect(SERVICE, R.IDC_VER_INFO)
        self.assertEqual(dev.sd("ctl", SERVICE, R.IDC_VER_INFO, "get").stdout.strip(), "Ver info")
        self.click_screen_at((left + right) // 2, (top + bottom) // 2)
        dev.sd("boxes", "--wait", "Vorlin2", "--timeout", "20")
        self.assertIn("Vorlin2\tVersion PIC:", dev.sd("boxes").stdout)
        # A fresh device's image is dated by its own files in \Windows, as a real one's.
        self.assertIn(f"\\r\\nVersion OS: {IMAGE}\\r\\n", dev.sd("boxes").stdout)
        self.assertTrue(dev.sd("ctl", SERVICE, R.IDC_REPORT_LINE, "get").stdout.rstrip()
                        .endswith(f"(image version: {IMAGE})"))
        dev.sd("click", "Vorlin2", "OK")
        dev.sd("window", "#32770:Vorlin2", "--gone", "--wait", "10")

    def test_typing_on_the_picture_goes_into_the_clicked_field(self):
        dev = self.dev
        self.panel_click("#checklist")
        dev.wait_for(lambda: dev.sd("window", SERVICE).stdout.startswith("visible"), 20,
                     "the checklist")
        left, top, right, bottom = self.rect(SERVICE, R.IDC_PIC_COMMAND)
        self.click_screen_at((left + right) // 2, (top + bottom) // 2)
        ActionChains(self.browser).send_keys("Get7").perform()
        command = lambda: dev.sd("ctl", SERVICE, R.IDC_PIC_COMMAND, "get").stdout.strip()
        dev.wait_for(lambda: command() == "Get7", 20,
                     f"the typed text (the field holds "
                     f"{command()!r})")


class Panel(ViewTest):
    def test_sw1_click_and_hold(self):
        dev = self.dev
        start = len(self.record())
        self.panel_click('.key[data-key="sw1"]')
        dev.wait_for(lambda: len(self.record()) >= start + 2, 20, "the key's letters")
        self.assertEqual(self.record()[start:],
                         ["WM_SERIAL_BYTE 68 3 D", "WM_SERIAL_BYTE 100 3 d"])

        # Held down: the make while the mouse is down, the break when it lets go.
        key = self.browser.find_element(By.CSS_SELECTOR, '.key[data-key="sw1"]')
        ActionChains(self.browser).click_and_hold(key).perform()
        dev.wait_for(lambda: len(self.record()) >= start + 3, 20, "the make")
        time.sleep(1)
        self.assertEqual(self.record()[start + 2:], ["WM_SERIAL_BYTE 68 3 D"])
        ActionChains(self.browser).release(key).perform()
        dev.wait_for(lambda: len(self.record()) >= start + 4, 20, "the break")
        self.assertEqual(self.record()[start + 3:], ["WM_SERIAL_BYTE 100 3 d"])

    def test_battery_slider_at_40_gives_64_percent(self):
        self.browser.execute_script("""
            const slider = document.getElementById('battery');
            slider.value = 0x40;
            slider.dispatchEvent(new Event('input'));
            slider.dispatchEvent(new Event('change'));""")
        self.assertIn("BatteryState=40",
                      self.browser.find_element(By.ID, "battery-text").text)
        self.wait_panel_idle()
        self.dev.wait_for(lambda: self.dev.msg(SERVICE, "WM_QUERY_BATTERY", "13") == "64", 10,
                          "the capacity")
        # What the service answers, not what the slider says: a report from elsewhere shows.
        self.wait_shown("service-capacity", lambda t: t == "64 %", "the service's capacity")
        self.assertEqual(self.dev.mcuctl("battery", "20"), "ok")
        self.wait_shown("service-capacity", lambda t: t == "32 %", "the new capacity")
        self.assertIn("BatteryState=40", self.shown("battery-text"))

    def test_voltage_slider_and_the_voltage_the_service_logged(self):
        dev = self.dev
        dev.file("\\FlashDisk\\logon.txt").write_bytes(b"")
        self.addCleanup(dev.file("\\FlashDisk\\logon.txt").unlink)
        self.browser.execute_script("""
            const slider = document.getElementById('voltage');
            slider.value = 0xD2;
            slider.dispatchEvent(new Event('input'));
            slider.dispatchEvent(new Event('change'));""")
        self.wait_panel_idle()
        self.assertIn('tx 10 "BatteryVoltage=D2"', dev.read("\\Sim\\mcu.log").decode())
        self.wait_shown("service-voltage", lambda t: t.startswith("4200 mV"), "the voltage")

    def test_charger_flags(self):
        # Bit 2 ticked beside bit 3: "ChargerState=0C", which the service reads as state 3.
        self.panel_click('.charger[value="4"]')
        self.wait_panel_idle()
        self.assertIn('tx 10 "ChargerState=0C"', self.dev.read("\\Sim\\mcu.log").decode())
        self.dev.wait_for(lambda: self.dev.msg(SERVICE, "WM_QUERY_BATTERY", "12") == "3", 10,
                          "the state code")
        self.wait_shown("service-state", lambda t: t == "3", "the service's state code")
        self.panel_click('.charger[value="4"]')
        self.wait_shown("service-state", lambda t: t == "2", "state code 2 for bit 3 alone")
        # Over-temperature is an entry of the device log, which its pane follows.
        self.panel_click('.charger[value="128"]')
        self.wait_shown("record-devlog", lambda t: "OverTemperature detected" in t,
                        "the device log's entry")
        self.panel_click('.charger[value="128"]')

    def test_memory_stick_keeps_its_files_while_out(self):
        dev = self.dev
        stick = dev.root / "USB HD2"
        self.panel_click('[data-stick="USB HD2"] button')
        dev.wait_for(stick.is_dir, 10, "the stick plugged in")
        (stick / "devupdate").mkdir()
        (stick / "devupdate" / "fw.vr2").write_bytes(b":00000001FF\r\n")
        dev.wait_for(lambda: self.browser.find_element(
            By.CSS_SELECTOR, '[data-stick="USB HD2"] button').text == "Pull out", 10,
            "the panel to see the stick")
        self.panel_click('[data-stick="USB HD2"] button')
        dev.wait_for(lambda: not stick.exists(), 10, "the stick pulled out")
        self.assertEqual(dev.sd("stick").stdout, "USB HD\tout\nUSB HD2\tout\n")
        self.panel_click('[data-stick="USB HD2"] button')
        dev.wait_for(stick.is_dir, 10, "the stick plugged in again")
        self.assertEqual((stick / "devupdate" / "fw.vr2").read_bytes(), b":00000001FF\r\n")

    def test_memory_card_out_and_in_keeps_its_files(self):
        dev = self.dev
        card = dev.root / "MMC Card"
        (card / "notes.txt").write_bytes(b"on the card")
        self.wait_shown("card", lambda t: "inserted" in t, "the card")
        self.panel_click("#card button")
        dev.wait_for(lambda: not card.exists(), 10, "the card taken out")
        self.assertEqual(dev.sd("card").stdout, "MMC Card\tout\n")
        self.wait_shown("card", lambda t: "out" in t, "the card out")
        # Without the card the checklist's card test fails, as on the device.
        dev.msg(SERVICE, "WM_SHOW_CHECKLIST")
        dev.sd("ctl", SERVICE, R.IDC_TEST_MMC, "click")
        dev.sd("boxes", "--wait", "MMC Card", "--timeout", "20")
        self.assertIn("MMC Card\tTest Failed!", dev.sd("boxes").stdout)
        dev.sd("click", "MMC Card", "OK")
        # A refresh of the device leaves the card where it is.
        dev.sd("init")
        self.assertFalse(card.exists())
        self.panel_click("#card button")
        dev.wait_for(card.is_dir, 10, "the card back in")
        self.assertEqual(dev.sd("card").stdout, "MMC Card\tin\n")
        self.assertEqual((card / "notes.txt").read_bytes(), b"on the card")

    def test_screenshot_button_gives_a_picture_of_the_screen(self):
        self.panel_click("#screenshot")
        self.wait_panel_idle()
        link = self.browser.find_element(By.ID, "shot-link")
        self.assertTrue(link.is_displayed())
        href = link.get_attribute("href")
        self.assertTrue(href.startswith(self.url + "shots/screen-"), href)
        with urllib.request.urlopen(href, timeout=10) as answer:
            png = answer.read()
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(int.from_bytes(png[16:20], "big"), 800)
        self.assertEqual(int.from_bytes(png[20:24], "big"), 600)
        # Without the token the picture is out of reach.
        self.assertEqual(status(href.replace(self.url, self.url.rsplit("/", 2)[0] + "/x/")), 403)

    def test_report_pane_shows_the_checklist_ticks(self):
        dev = self.dev
        dev.msg(SERVICE, "WM_SHOW_CHECKLIST")
        self.panel_click('.tab[data-pane="report"]')
        row = lambda: self.browser.execute_script(  # noqa: E731
            "const r = document.querySelector('#report tr[data-key=\"Additional/MMCCARD\"]');"
            "return r ? r.lastChild.textContent : null")
        dev.wait_for(lambda: row() is not None, 20, "the report's rows")
        ticked = dev.sd("ctl", SERVICE, R.IDC_MMC_PASSED, "check").stdout.strip() == "1"
        dev.sd("ctl", SERVICE, R.IDC_MMC_PASSED, "click")
        want = "\u2717 not checked" if ticked else "\u2713 OK"
        dev.wait_for(lambda: row() == want, 20, f"the tick to change (row {row()!r})")
        self.assertTrue(self.browser.find_element(By.ID, "report").is_displayed())
        self.assertIn("Image - Version", self.shown("report"))

    def test_firmware_update_progress_and_fresh_values_after_it(self):
        dev = self.dev
        path = dev.file("\\FlashDisk\\fw.vr2")
        path.write_text(hex_text(firmware_image(4, "V3.04")), newline="")
        # The last battery report before the update.
        self.assertEqual(dev.mcuctl("battery", "20"), "ok")
        dev.wait_for(lambda: dev.msg(SERVICE, "WM_QUERY_BATTERY", "13") == "32", 10, "32 %")
        self.browser.execute_script("window.firmwareSeen = []")
        dev.sd("copydata", SERVICE, "2", "\\FlashDisk\\fw.vr2", "--wait", "0")
        # While it runs, the line's pane holds one line for the update's frames.
        self.wait_shown("record-mcu", lambda t: re.search(r"update \d+/645 requests", t),
                        "the update's line")
        dev.wait_for_when_quiet(lambda: dev.sd("ctl", UPDATE, R.IDC_FIRMWARE_TEXT, "get",
                                               check=False).stdout.strip() == DONE, 120,
                                "the update's end")
        dev.wait_for(lambda: self.browser.execute_script(
            "const p = document.getElementById('firmware-progress');"
            "return document.getElementById('firmware').hidden ? null : [p.value, p.max]")
            == [STEPS, STEPS], 20, "the panel's full progress bar")
        self.wait_shown("firmware-text", lambda t: "updated successfully" in t, "the result")
        # The bar went along with the dialog's, not in a few jumps.
        seen = self.browser.execute_script("return window.firmwareSeen")
        between = [p for p in seen if p is not None and 0 < p < STEPS]
        self.assertEqual(between, sorted(between))
        self.assertGreaterEqual(len(between), 5, seen)
        # At its end the simulator's own line stays, and the running line goes.
        self.wait_shown("record-mcu", lambda t: "note update: 645 requests" in t
                        and not re.search(r"update \d+/645 requests", t), "the update's end line")
        self.assertNotIn(" rx 2 01 ", self.shown("record-mcu"))  # no row of the update's frames
        dev.sd("ctl", UPDATE, "1", "click")
        dev.wait_for(lambda: self.browser.find_element(By.ID, "firmware").get_attribute(
            "hidden") is not None, 20, "the progress to go with the dialog")
        self.assertGreater(dev.file("\\Sim\\mcu.log").stat().st_size, 400 * 1024)

        # Half a megabyte of the update's frames later, a page opened anew starts from the last
        # report before them, and shows what the service holds.
        self.assertEqual(dev.mcuctl("sendack"), "ok")  # the restart request awaits no reply
        self.browser.get(self.url)
        self.wait_shown("battery-text", lambda t: t == "BatteryState=20", "the slider")
        self.wait_shown("service-capacity", lambda t: t == "32 %", "the service's capacity")
        self.assertNotIn(" rx 2 01 ", self.shown("record-mcu"))

    def test_records_follow_their_files(self):
        dev = self.dev
        self.assertEqual(dev.mcuctl("log", "seen in the pane"), "ok")
        self.wait_shown("record-mcu", lambda t: 'tx 12 "seen in the pane"' in t, "the frame")
        dev.sd("trace", "--clear")
        with open(dev.root / "Sim" / "trace.txt", "a") as f:
            f.write("view marker line\n")
        self.panel_click('.tab[data-pane="trace"]')
        dev.wait_for(lambda: self.browser.find_element(By.ID, "record-trace").text
                     == "view marker line", 10, "the emptied record to start over")
        self.assertFalse(self.browser.find_element(By.ID, "record-mcu").is_displayed())
        self.panel_click('.tab[data-pane="mcu"]')

    def test_backlight_level_from_the_hardware(self):
        self.dev.msg(SERVICE, "WM_DEVICE_CTRL", "9", "80")
        self.wait_shown("backlight", lambda t: t == "backlight 80 %", "the backlight")
        self.dev.msg(SERVICE, "WM_DEVICE_CTRL", "8")  # the stored level again
        self.wait_shown("backlight", lambda t: t == "backlight 50 %", "the stored level")


class PowerButton(ViewTest):
    # The power manager reports the state without flags: the service suspends after its grace.
    inputs = {"power.flags": "0"}

    def test_power_button_wakes_the_suspended_device(self):
        dev = self.dev
        self.assertEqual(dev.mcuctl("wait", "rx", "Suspend=60", "30000"), "ok")
        trace = lambda: dev.read("\\Sim\\trace.txt").decode("latin-1")  # noqa: E731
        dev.wait_for(lambda: PLATFORM_SUSPEND in trace(), 20, "the suspend")
        self.assertEqual(dev.mcuctl("count", "rx", "Ready"), "ok 1")
        self.wait_shown("power-state", lambda t: t == "suspended", "the suspended badge")
        self.wait_shown("backlight", lambda t: t == "backlight off", "the dark backlight")
        self.panel_click("#power")
        # Awake again: the service greets the microcontroller as after every resume.
        dev.wait_for(lambda: dev.mcuctl("count", "rx", "Ready") == "ok 2", 15, "the resume")
        self.wait_shown("power-state", lambda t: t == "on", "the device on again")
        self.wait_shown("backlight", lambda t: t == "backlight 50 %", "the backlight again")


class DisplayOff(ViewTest):
    # A suspend only switches the display off.
    inputs = {"power.flags": "0"}
    settings = {"SubSuspendOnly": "1"}

    def test_display_off_shows(self):
        dev = self.dev
        self.assertEqual(dev.mcuctl("wait", "rx", "LcdOff=60", "30000"), "ok")
        self.wait_shown("power-state", lambda t: t == "display off", "the display-off badge")


class Safety(ViewTest):
    def test_requests_without_the_token_are_refused(self):
        dev = self.dev
        state = self.view_state()
        base = f"http://127.0.0.1:{state['http_port']}"
        action = json.dumps({"action": "key", "key": "sw1"}).encode()
        headers = {"Content-Type": "application/json"}
        start = len(self.record())
        for path in ("/", "/api/state", "/api/config", "/novnc/core/rfb.js",
                     "/" + "x" * len(state["token"]) + "/api/state"):
            with self.subTest(path=path):
                self.assertEqual(status(base + path), 403)
        self.assertEqual(status(base + "/api/action", action, headers), 403)
        self.assertEqual(status(base + "/wrong/api/action", action, headers), 403)
        # With the token, the same action is taken; without it nothing reached the device.
        self.assertEqual(self.record()[start:], [])
        self.assertEqual(status(self.url + "api/action", action, headers), 200)
        dev.wait_for(lambda: len(self.record()) >= start + 2, 10, "the key")
        # Another name for this machine is refused even with the token.
        self.assertEqual(status(self.url + "api/state", headers={"Host": "example.com"}), 403)
        # The screen's socket needs the token as well.
        upgrade = {"Upgrade": "websocket", "Connection": "Upgrade", "Sec-WebSocket-Version": "13",
                   "Sec-WebSocket-Key": base64.b64encode(b"0123456789abcdef").decode()}
        self.assertEqual(status(base + "/websockify", headers=upgrade), 403)
        # The page's server listens on 127.0.0.1 alone; x11vnc on no port at all, only on a
        # socket in the view's folder, which only the owner may enter.
        self.assertEqual(listening_addresses(state["http_port"]), {"0100007F"})
        self.assertNotIn("vnc_port", state)
        vnc = pathlib.Path(state["vnc_socket"])
        self.assertTrue(vnc.is_socket())
        self.assertEqual(vnc.parent, dev.root / "Sim" / "run" / "view")
        self.assertEqual(vnc.parent.stat().st_mode & 0o777, 0o700)

    def test_view_again_stop_and_down_end_what_it_started(self):
        dev = self.dev
        self.assertEqual(dev.sd("view").stdout.strip(), self.url)
        state = self.view_state()
        pids = [state["server_pid"], state["vnc_pid"]]
        self.assertTrue(all(os.path.exists(f"/proc/{pid}") for pid in pids))
        dev.sd("view", "--stop")
        dev.wait_for(lambda: not any(os.path.exists(f"/proc/{pid}") for pid in pids), 10,
                     "the view to end")
        self.assertIsNone(status(self.url))
        fresh = dev.sd("view").stdout.strip()
        self.assertNotEqual(fresh, self.url)
        pids = [self.view_state()["server_pid"], self.view_state()["vnc_pid"]]
        dev.down()
        dev.wait_for(lambda: not any(os.path.exists(f"/proc/{pid}") for pid in pids), 10,
                     "down to end the view")
        self.assertFalse((dev.root / "Sim" / "run" / "view" / "view.json").exists())


class VncStandIn:
    """Stands in for x11vnc: greets every connection as a VNC server does, and counts them."""

    GREETING = b"RFB 003.008\n"

    def __init__(self, path):
        # x11vnc's relay listens on a Unix socket in the view's own folder.
        self.path = str(path)
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(64)
        self.connections = 0
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            self.connections += 1
            threading.Thread(target=self.greet, args=(conn,), daemon=True).start()

    def greet(self, conn):
        with conn:
            conn.sendall(self.GREETING)
            while conn.recv(4096):
                pass

    def close(self):
        self.listener.close()


def head_of(answer):
    """The status code and the headers (names in lower case) of an HTTP answer's head."""
    lines = answer.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
    headers = dict((k.strip().lower(), v.strip()) for k, _, v in
                   (line.partition(":") for line in lines[1:]))
    return int(lines[0].split()[1]), headers


# A log line starts with its date and time, then the client.
LOG_LINE = re.compile(r"\d\d/[A-Z][a-z]{2}/\d{4} \d\d:\d\d:\d\d 127\.0\.0\.1:\d+ ")


class PageServer(unittest.TestCase):
    """The page's server alone, with no device or browser (x11vnc stood in for), and the
    station's server that builds on it: their answers to clients that break off or send what
    they cannot read, their log, and the screen's WebSocket."""

    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(tempfile.mkdtemp(prefix="page-server-"))
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        cls.vnc = VncStandIn(cls.work / "vnc.sock")
        cls.addClassCleanup(cls.vnc.close)
        (cls.work / "root").mkdir()
        proc, cls.url, cls.log = page_server("simview.server", cls.work, {
            "root": str(cls.work / "root"), "vnc_socket": cls.vnc.path, "vnc_password": "pw",
            "simdevice": "/bin/false"})
        cls.addClassCleanup(end_process, proc)
        cls.port = int(cls.url.split(":")[2].split("/")[0])
        station = cls.work / "station"
        station.mkdir()
        proc, cls.station_url, cls.station_log = page_server("simview.station", station, {
            "folder": str(cls.work / "line"), "simdevice": "/bin/false"})
        cls.addClassCleanup(end_process, proc)

    def path(self, url=None):
        return urllib.parse.urlsplit(url or self.url).path

    def send(self, data, port=None, close_early=False):
        """Sends raw bytes; returns what the server answered until it closed (b"" when the
        client goes away first, without reading)."""
        with socket.create_connection(("127.0.0.1", port or self.port), timeout=10) as conn:
            conn.sendall(data)
            if close_early:
                return b""
            conn.shutdown(socket.SHUT_WR)
            answer = b""
            while chunk := conn.recv(65536):
                answer += chunk
            return answer

    def log_lines(self, log=None):
        return (log or self.log).read_bytes().decode("utf-8").splitlines()

    def lines_with(self, mark, log=None, at_least=0):
        """The log's lines that hold mark; after up to 20 s for at_least of them (each request
        has its line once its handling ends, which may be after the next request's)."""
        deadline = time.monotonic() + 20
        while True:
            lines = [line for line in self.log_lines(log) if mark in line]
            if len(lines) >= at_least or time.monotonic() > deadline:
                return lines
            time.sleep(0.1)

    def test_clients_that_break_off_leave_one_line_each(self):
        host = f"Host: 127.0.0.1:{self.port}\r\n"
        page = self.path()
        # Each client sends this (ID its own) and goes away without reading the answer.
        kinds = {
            "line": f"GET {page}?cut=ID HTTP/1.1",
            "version": f"GET {page}?cut=ID HTT",
            "headers": f"GET {page}?cut=ID HTTP/1.1\r\n{host}",
            "body": f"POST {page}api/action?cut=ID HTTP/1.1\r\n{host}Content-Type: "
                    "application/json\r\nContent-Length: 100\r\n\r\n{\"act",
        }
        each = 300  # 1,200 clients in all
        for kind, request in kinds.items():
            with self.subTest(kind=kind):
                ids = [f"{kind}-{n}" for n in range(each)]
                for client in ids:
                    self.send(request.replace("ID", client).encode(), close_early=True)
                # The next client is answered, and every client that went away has its line.
                self.assertEqual(status(self.url + "api/state"), 200)
                lines = self.lines_with(f"?cut={kind}-", at_least=each)
                self.assertEqual(sorted(re.search(r"\?cut=([a-z]+-\d+)", line)[1]
                                        for line in lines), sorted(ids))
        # Nothing but one line per request: no traceback, and the log within its bound.
        self.assertEqual([line for line in self.log_lines() if not LOG_LINE.match(line)], [])
        self.assertLessEqual(self.log.stat().st_size, server.LOG_MOST)

    def test_the_log_keeps_its_newest_lines_within_its_bound(self):
        # Long request lines, each logged cut to LINE_MOST characters: more than the bound.
        clients = 2 * server.LOG_MOST // server.LINE_MOST
        for n in range(clients):
            answer = self.send(f"GET {self.path()}?long={n}&{'x' * 3000} HTTP/1.1\r\n"
                               f"Host: 127.0.0.1:{self.port}\r\nConnection: close\r\n\r\n"
                               .encode())
            self.assertEqual(head_of(answer)[0], 200)
        self.assertLessEqual(self.log.stat().st_size, server.LOG_MOST)
        lines = self.log_lines()
        self.assertIn("the log's older lines were dropped", lines[0])
        self.assertEqual([line for line in lines[1:] if not LOG_LINE.match(line)], [])
        # The newest lines are kept, one for each request, in their order.
        kept = [int(m[1]) for m in (re.search(r"\?long=(\d+)&", line) for line in lines) if m]
        self.assertEqual(kept, list(range(clients - len(kept), clients)))
        self.assertGreater(len(kept), server.LOG_KEEP // (server.LINE_MOST + 100))
        self.assertTrue(all(len(line) < server.LINE_MOST + 100 for line in lines))

    def test_control_characters_are_escaped_in_the_log(self):
        page = self.path()
        # (request line sent, what the log shows of it)
        cases = [
            (f"GET {page}esc-1/\x1b[31mred\x07 HTTP/1.1", "esc-1/\\x1b[31mred\\x07 HTTP/1.1"),
            (f"GET {page}esc-2/ HTT\x07P/1.1\x1b[2J", "esc-2/ HTT\\x07P/1.1\\x1b[2J"),
            (f"GET {page}esc-3/\x9b2J\\x41\x7f HTTP/1.1", "esc-3/\\x9b2J\\\\x41\\x7f HTTP/1.1"),
        ]
        for sent, shown in cases:
            with self.subTest(sent=sent):
                self.send(f"{sent}\r\nHost: 127.0.0.1:{self.port}\r\n\r\n".encode("latin-1"))
                lines = self.lines_with(shown.split("/")[0] + "/", at_least=1)
                self.assertEqual(len(lines), 1, lines)
                self.assertIn(shown, lines[0])
        raw = self.log.read_bytes()
        self.assertEqual([c for c in raw.decode() if (ord(c) < 0x20 and c != "\n")
                          or 0x7F <= ord(c) < 0xA0], [])

    def test_json_the_parser_cannot_take_is_refused(self):
        nested = b"[" * 2000 + b"]" * 2000
        bodies = {"2,000 nested arrays": nested, "2,000 arrays never closed": b"[" * 2000,
                  "no UTF-8": b'{"action": "\xff"}', "no JSON": b"{action}"}
        pages = {"view": (self.url + "api/action", self.log),
                 "station": (self.station_url + "api/view", self.station_log)}
        for page, (url, log) in pages.items():
            for name, body in bodies.items():
                with self.subTest(page=page, body=name):
                    self.assertLess(len(body), 4096)
                    request = urllib.request.Request(
                        url, data=body, headers={"Content-Type": "application/json"})
                    with self.assertRaises(urllib.error.HTTPError) as caught:
                        urllib.request.urlopen(request, timeout=10)
                    self.assertEqual(caught.exception.code, 400)
                    self.assertIn("error", json.loads(caught.exception.read()))
            with self.subTest(page=page, log=log.name):
                self.assertEqual([line for line in self.log_lines(log)
                                  if not LOG_LINE.match(line)], [])

    def test_screen_socket_only_for_the_pages_own_origin(self):
        own, other = f"127.0.0.1:{self.port}", f"127.0.0.1:{self.port + 1}"
        # (Host, Origin (None: none sent), whether the socket opens)
        cases = [
            (own, None, True),  # a client that is no browser
            (own, f"http://{own}", True),
            (f"localhost:{self.port}", f"http://localhost:{self.port}", True),
            (own, "http://evil.example", False),
            (own, "null", False),
            (own, f"https://{own}", False),
            (own, f"http://{other}", False),
            (own, f"http://localhost:{self.port}", False),
            (own, f"http://{own}.evil.example", False),
        ]
        key = base64.b64encode(b"0123456789abcdef").decode()
        for host, origin, opens in cases:
            with self.subTest(host=host, origin=origin):
                before = self.vnc.connections
                request = (f"GET {self.path()}websockify HTTP/1.1\r\nHost: {host}\r\n"
                           "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                           f"Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Protocol: binary\r\n"
                           + (f"Origin: {origin}\r\n" if origin is not None else "") + "\r\n")
                with socket.create_connection(("127.0.0.1", self.port), timeout=10) as conn:
                    conn.sendall(request.encode())
                    answer = b""
                    while b"\r\n\r\n" not in answer:
                        chunk = conn.recv(4096)
                        if not chunk:
                            break
                        answer += chunk
                    code, headers = head_of(answer)
                    if opens:
                        self.assertEqual(code, 101)
                        # The stand-in's greeting, carried in a binary frame.
                        greeting = VncStandIn.GREETING
                        frame = answer.split(b"\r\n\r\n", 1)[1]
                        while len(frame) < 2 + len(greeting):
                            frame += conn.recv(4096)
                        self.assertEqual(frame[:2 + len(greeting)],
                                         bytes([0x82, len(greeting)]) + greeting)
                    else:
                        self.assertEqual(code, 403)
                        self.assertNotIn("upgrade", headers)
                        self.assertEqual(self.vnc.connections, before)


if __name__ == "__main__":
    unittest.main()
