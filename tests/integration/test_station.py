"""A production line of devices (`simdevice line`) and its station's page, seen through a real
headless Chromium: every device's screen and row, "Update all" with a progress bar per device and
each device's memory checked by its own simulator, a lost reply on one device only, "Collect
reports" against the devices' report files, the page's gate; and `simdevice firmware make`
against objcopy and srec_cat.

Selenium is Debian's package: run with Debian's /usr/bin/python3 (ctest does)."""

import csv
import io
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

from selenium.webdriver.common.by import By

from device import REPO, ROOTS, SIMDEVICE, resource_ids
from test_firmware import DONE, FAILED
from test_view import listening_addresses, status

sys.path.insert(0, str(REPO / "tools"))
from simview.browser import close, headless_chromium  # noqa: E402

R = resource_ids("service/resource.h")
SERVICE = "PlimsoInternal"
UNITS = 4
# The unit whose seventh read-back request of the update gets no reply.
LOST = 3


def simdevice(*args, check=True, timeout=300, env=None):
    environment = dict(os.environ, **(env or {}))
    environment.pop("DISPLAY", None)
    proc = subprocess.run([str(SIMDEVICE), *args], env=environment, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=timeout)
    if check and proc.returncode != 0:
        raise AssertionError(f"simdevice {' '.join(args)} -> {proc.returncode}\n"
                             f"{proc.stdout}{proc.stderr}")
    return proc


def wait_for(predicate, timeout, what):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return
        time.sleep(0.3)
    raise AssertionError(f"timed out waiting for {what}")


class Line(unittest.TestCase):
    """Four devices with their services running, the station's page open in Chromium."""

    @classmethod
    def setUpClass(cls):
        cls.folder = ROOTS / cls.__name__
        cls.work = pathlib.Path(tempfile.mkdtemp(prefix="station-"))
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        cls.line("down", check=False)
        shutil.rmtree(cls.folder, ignore_errors=True)
        cls.addClassCleanup(shutil.rmtree, cls.folder, True)
        cls.addClassCleanup(cls.line, "down", check=False)
        up = cls.line("up", str(UNITS), timeout=600)
        assert f"{UNITS} of {UNITS} units up" in up.stdout, up.stdout
        # Every device's checklist opened once (which writes its report), and a different item
        # done on each, so that no report stands for another.
        cls.line("msg", "all", SERVICE, "WM_SHOW_CHECKLIST")
        for n in range(1, UNITS + 1):
            cls.unit("ctl", n, SERVICE, R.IDC_CURRENT_OFF, "set", f"{n * 11} mA")
        cls.unit("ctl", 2, SERVICE, R.IDC_ESC_PASSED, "click")
        for n in range(1, UNITS + 1):
            wait_for(lambda: cls.report_items(n).get(("Verbruik", "off")) == f"{n * 11} mA", 20,
                     f"unit {n}'s report")
        cls.url = cls.line("view").stdout.strip()
        cls.downloads = cls.work / "downloads"
        cls.downloads.mkdir()
        cls.browser = headless_chromium(1400, 1200)
        cls.addClassCleanup(close, cls.browser)
        cls.browser.execute_cdp_cmd("Browser.setDownloadBehavior", {
            "behavior": "allow", "downloadPath": str(cls.downloads)})
        cls.browser.get(cls.url)
        wait_for(lambda: len(cls.browser.find_elements(By.CSS_SELECTOR, ".unit")) == UNITS, 30,
                 "a card per device")

    @classmethod
    def line(cls, *args, check=True, timeout=300):
        return simdevice("line", "--dir", str(cls.folder), *args, check=check, timeout=timeout)

    @classmethod
    def unit(cls, verb, n, *args, check=True):
        return cls.line(verb, str(n), *args, check=check)

    @classmethod
    def report_items(cls, n):
        """{(C, K): V} of the unit's report file, as xmllint finds it well-formed."""
        path = cls.folder / str(n) / "FlashDisk" / "Plimso" / "report.xml"
        if not path.exists():
            return {}
        if subprocess.run(["xmllint", "--noout", str(path)], capture_output=True).returncode:
            return {}
        root = ElementTree.parse(path).getroot()
        return {(i.get("C"), i.get("K")): i.get("V") for i in root.findall("Item")}

    def card(self, n):
        return self.browser.find_element(By.CSS_SELECTOR, f'.unit[data-unit="{n}"]')

    def card_text(self, n, name):
        return self.card(n).find_element(By.CSS_SELECTOR, f".{name}").text

    def results(self):
        """{unit: [result, time, memory, text]} of the page's table of the last update, read in
        one go (the page draws the table anew at each of its polls), each cell's text as shown,
        its white space collapsed."""
        rows = self.browser.execute_script(
            "return Array.from(document.querySelectorAll('#results tbody tr'),"
            " tr => Array.from(tr.querySelectorAll('td'), td => td.innerText));")
        return {int(cells[0]): [" ".join(c.split()) for c in cells[1:]] for cells in rows}

    def memory_compare(self, n, path):
        return self.unit("mcuctl", n, "memory", "compare", str(path), check=False).stdout.strip()


class Station(Line):
    def test_a_every_device_with_its_screen_and_row(self):
        for n in range(1, UNITS + 1):
            with self.subTest(unit=n):
                serial = f"VR2{1000 + n}"
                self.assertEqual(self.unit("mcuctl", n, "serial").stdout.strip(), f"ok {serial}")
                wait_for(lambda: self.card_text(n, "serial") == serial, 30, "the card's serial")
                # The row holds the service's own figures: the checklist's items from its
                # report, the battery it holds once the microcontroller reported one.
                wait_for(lambda: self.card_text(n, "checklist") != "no report", 30, "the ticks")
                items = self.report_items(n)
                self.assertEqual(len(items), 34)
                self.unit("mcuctl", n, "battery", f"{0x20 + n:02X}")
                wait_for(lambda: self.card_text(n, "battery") == f"{0x20 + n} %", 30,
                         "the battery")
                screen = self.card(n).find_element(By.CSS_SELECTOR, ".screen")
                wait_for(lambda: self.browser.execute_script(
                    "return arguments[0].naturalWidth", screen) == 800, 30, "the screen")
        # Unit 2 had its Esc key ticked, the others not: one tick more.
        ticks = {n: int(self.card_text(n, "checklist").split("/")[0])
                 for n in range(1, UNITS + 1)}
        self.assertEqual(ticks[2], ticks[1] + 1)
        self.assertEqual(ticks[3], ticks[1])

    def test_b_click_on_a_screen_opens_the_device_view(self):
        station = self.browser.current_window_handle
        self.card(2).find_element(By.CSS_SELECTOR, ".screen").click()
        wait_for(lambda: len(self.browser.window_handles) == 2, 20, "the new tab")
        tab = next(h for h in self.browser.window_handles if h != station)
        self.browser.switch_to.window(tab)
        try:
            state = self.folder / "2" / "Sim" / "run" / "view" / "view.json"
            wait_for(state.exists, 60, "unit 2's view to start")
            view = json.loads(state.read_text())
            wait_for(lambda: self.browser.current_url.startswith(
                f"http://127.0.0.1:{view['http_port']}/{view['token']}/"), 20, "unit 2's view")
            wait_for(lambda: self.browser.execute_script(
                "return document.body.dataset.screen") == "live", 30, "its live screen")
        finally:
            self.browser.close()
            self.browser.switch_to.window(station)

    def test_c_update_all_with_a_lost_reply_on_one_device(self):
        firmware = self.work / "station.hex"
        simdevice("firmware", "make", str(firmware), "--seed", "23")
        self.assertEqual(self.unit("mcuctl", LOST, "fault", "noreply", "read", "7").stdout
                         .strip(), "ok")
        self.addCleanup(self.unit, "mcuctl", LOST, "fault", "none")
        self.browser.find_element(By.ID, "firmware").send_keys(str(firmware))
        wait_for(lambda: self.browser.find_element(By.ID, "update-all").is_enabled(), 10,
                 "Update all to be offered")
        self.browser.find_element(By.ID, "update-all").click()
        # A bar per device while it runs.
        wait_for(lambda: all(self.card(n).find_element(By.CSS_SELECTOR, ".progress")
                             .is_displayed() for n in range(1, UNITS + 1)), 30, "the bars")
        wait_for(lambda: self.browser.find_element(By.ID, "results-file").text
                 == "station.hex" and len(self.results()) == UNITS, 300, "the results")
        results = self.results()
        for n in range(1, UNITS + 1):
            with self.subTest(unit=n):
                if n == LOST:
                    self.assertEqual(results[n][0], "FAILED")
                    self.assertEqual(results[n][3], " ".join(FAILED.format("time-out", 4)
                                                             .split()))
                else:
                    self.assertEqual(results[n][:1] + results[n][2:], ["ok", "same as the file",
                                                                       DONE])
                    # The simulator's own check, again, from here.
                    self.assertEqual(self.memory_compare(n, firmware), "ok")
                    bar = self.card(n).find_element(By.CSS_SELECTOR, ".progress progress")
                    self.assertEqual(bar.get_attribute("value"), bar.get_attribute("max"))
                    self.assertEqual(bar.get_attribute("max"), str(38 + 303 + 303 + 1))
        # The fault shows in that device's row only.
        rows = {r["unit"]: r for r in json.loads(self.line("status", "--json", "--quick")
                                                 .stdout)}
        self.assertEqual({n: r["update"] for n, r in rows.items()},
                         {n: FAILED.format("time-out", 4) if n == LOST else DONE
                          for n in range(1, UNITS + 1)})

    def test_d_collect_reports_downloads_the_reports(self):
        self.browser.find_element(By.ID, "collect").click()
        downloaded = self.downloads / "line-report.csv"
        wait_for(downloaded.exists, 60, "the CSV file")
        rows = list(csv.DictReader(io.StringIO(downloaded.read_text())))
        self.assertEqual([int(r["unit"]) for r in rows], list(range(1, UNITS + 1)))
        for row in rows:
            n = int(row["unit"])
            with self.subTest(unit=n):
                items = self.report_items(n)
                self.assertEqual(len(items), 34)
                self.assertEqual({k: row[f"{k[0]}/{k[1]}"] for k in items}, items)
                self.assertEqual(row["serial"], f"VR2{1000 + n}")
                self.assertEqual(row["report"], "yes")
        # Every column is an item of the reports, or one of the record's own.
        self.assertEqual(len(rows[0]), 34 + 6)

    def test_e_success_with_other_memory_is_a_failure(self):
        # Unit 1's memory is lost after the service has read every row back and found it right:
        # the finish reply is held until the memory is erased. The service then says the update
        # succeeded; the simulator's compare says otherwise.
        firmware = self.work / "small.hex"
        simdevice("firmware", "make", str(firmware), "--rows", "4", "--seed", "9")
        self.assertEqual(self.unit("mcuctl", 1, "fault", "noreply", "finish").stdout.strip(),
                         "ok")
        self.addCleanup(self.unit, "mcuctl", 1, "fault", "none")
        log = self.folder / "1" / "Sim" / "mcu.log"
        start = log.stat().st_size
        environment = dict(os.environ)
        environment.pop("DISPLAY", None)
        update = subprocess.Popen([str(SIMDEVICE), "line", "--dir", str(self.folder), "update",
                                   str(firmware)], env=environment, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.addCleanup(update.kill)
        finish = re.compile(r"^\S+ rx 8 *$", re.M)
        wait_for(lambda: finish.search(log.read_bytes()[start:].decode("latin-1")), 60,
                 "the finish request")
        self.assertEqual(self.unit("mcuctl", 1, "memory", "erase").stdout.strip(), "ok")
        self.assertEqual(self.unit("mcuctl", 1, "release").stdout.strip(), "ok")
        out, _ = update.communicate(timeout=300)
        self.assertEqual(update.returncode, 1, out)
        table = {int(row.split()[0]): row.split(None, 4)[1:] for row in out.splitlines()
                 if row[:1].isdigit() and row.split()[1] in ("ok", "FAILED")}
        self.assertEqual(sorted(table), list(range(1, UNITS + 1)), out)
        self.assertEqual(table[1][0], "FAILED")
        self.assertRegex(table[1][3], r"^differs at 0x[0-9A-F]+: memory FF, file [0-9A-F]{2} ")
        self.assertTrue(table[1][3].endswith(DONE), out)
        for n in range(2, UNITS + 1):
            self.assertEqual(table[n][0], "ok", out)
        self.assertIn(f"{UNITS - 1} of {UNITS} units updated", out)

    def test_f_only_the_token_and_this_host_open_the_page(self):
        state = json.loads((self.folder / "station" / "station.json").read_text())
        base = f"http://127.0.0.1:{state['http_port']}"
        for path in ("/", "/api/state", "/api/report.csv", "/api/screen/1.png",
                     "/" + "x" * len(state["token"]) + "/api/state"):
            with self.subTest(path=path):
                self.assertEqual(status(base + path), 403)
        body = json.dumps({"unit": 1}).encode()
        self.assertEqual(status(base + "/api/view", body, {"Content-Type": "application/json"}),
                         403)
        self.assertEqual(status(self.url + "api/state", headers={"Host": "example.com"}), 403)
        self.assertEqual(status(self.url + "api/view", body,
                                {"Content-Type": "application/x-www-form-urlencoded"}), 415)
        self.assertEqual(status(self.url + "api/state"), 200)
        self.assertEqual(listening_addresses(state["http_port"]), {"0100007F"})


class FirmwareMake(unittest.TestCase):
    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="firmware-make-"))
        self.addCleanup(shutil.rmtree, self.work, True)

    def make(self, name, *options, check=True):
        path = self.work / name
        proc = simdevice("firmware", "make", str(path), *options, check=check)
        return path, proc

    def binary(self, path):
        """The file's bytes from its lowest address on, gaps as 0xAA, read by objcopy."""
        out = self.work / (path.name + ".bin")
        subprocess.run(["objcopy", "-I", "ihex", "-O", "binary", "--gap-fill", "0xAA",
                        str(path), str(out)], check=True)
        return out.read_bytes()

    def test_every_programmable_row_and_nothing_kept(self):
        path, _ = self.make("full.hex")
        text = path.read_bytes().decode()
        self.assertTrue(text.endswith(":00000001FF\r\n"))
        # srec_cat reads it whole, and writes the same bytes again.
        again = self.work / "again.hex"
        subprocess.run(["srec_cat", str(path), "-intel", "-o", str(again), "-intel"],
                       check=True)
        self.assertEqual(self.binary(again), self.binary(path))
        image = self.binary(path)  # from 0x1800, the first row an update programs
        self.assertEqual(len(image), 0x14800 - 0x1800)
        kept = slice(0x12800 - 0x1800, 0x12900 - 0x1800)
        self.assertEqual(image[kept], b"\xaa" * 256)
        self.assertEqual(set(image[:kept.start][3::4] + image[kept.stop:][3::4]), {0})
        self.assertEqual(len(set(image[:0x12800 - 0x1800])), 256)

    def test_rows_seed_and_version(self):
        first, _ = self.make("a.hex", "--rows", "3", "--seed", "7", "--version", "V4.20")
        same, _ = self.make("b.hex", "--rows", "3", "--seed", "7", "--version", "V4.20")
        other, _ = self.make("c.hex", "--rows", "3", "--seed", "8", "--version", "V4.20")
        self.assertEqual(first.read_bytes(), same.read_bytes())
        self.assertNotEqual(first.read_bytes(), other.read_bytes())
        image = self.binary(first)
        # Three rows from 0x1800, then the gap, then the version row at 0x14700.
        self.assertEqual(len(image), 0x14800 - 0x1800)
        self.assertNotIn(0xAA, set(image[3:0x300:4]))
        self.assertEqual(image[0x300:0x14700 - 0x1800], b"\xaa" * (0x14700 - 0x1800 - 0x300))
        version = image[0x14700 - 0x1800:][:8]
        self.assertEqual(bytes(b for i, b in enumerate(version) if i % 4 != 3), b"V4.20\0")

    def test_bad_options(self):
        for options in (["--rows", "0"], ["--rows", "304"], ["--version", "x" * 33],
                        ["--rows", "two"]):
            with self.subTest(options=options):
                path, proc = self.make("bad.hex", *options, check=False)
                self.assertEqual(proc.returncode, 2)
                self.assertFalse(path.exists())


if __name__ == "__main__":
    unittest.main()
