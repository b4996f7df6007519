"""Makes the README's picture of the station's page (tools/simview/station.png).

    /usr/bin/python3 tools/simview/station_picture.py [FILE.png]

Brings up a line of four devices of its own in build/station-picture, opens each checklist,
gives one device a lost reply, updates all four from the page with a file of `simdevice firmware
make`, and takes a picture of the page once the results are in; then ends the line. Debian's
interpreter: it uses Debian's Selenium.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
from simview.browser import close, headless_chromium  # noqa: E402

FOLDER = os.path.join(REPO, "build", "station-picture")
UNITS = 4


def simdevice(*args):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    return subprocess.run([os.path.join(REPO, "tools", "simdevice"), *args], env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600,
                          check=True).stdout.strip()


def line(*args):
    return simdevice("line", "--dir", FOLDER, *args)


def wait(browser, script, seconds, what):
    deadline = time.monotonic() + seconds
    while not browser.execute_script(script):
        if time.monotonic() > deadline:
            raise SystemExit(f"the page did not show {what}")
        time.sleep(0.3)


def main(argv):
    out = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(HERE, "station.png"))
    work = tempfile.mkdtemp(prefix="station-picture-")
    line("down")
    shutil.rmtree(FOLDER, ignore_errors=True)
    try:
        line("up", str(UNITS))
        line("msg", "all", "PlimsoInternal", "WM_SHOW_CHECKLIST")
        for n in range(1, UNITS + 1):
            line("mcuctl", str(n), "battery", f"{0x30 + 9 * n:02X}")
        line("mcuctl", "3", "fault", "noreply", "read", "7")
        firmware = os.path.join(work, "v3.10.hex")
        simdevice("firmware", "make", firmware, "--version", "V3.10")
        url = line("view")
        browser = headless_chromium(1400, 900)
        try:
            browser.get(url)
            wait(browser, "return document.querySelectorAll('.unit img[data-loaded]').length "
                 f"== {UNITS}", 60, "every screen")
            browser.find_element("id", "firmware").send_keys(firmware)
            wait(browser, "return !document.getElementById('update-all').disabled", 10,
                 "Update all")
            browser.find_element("id", "update-all").click()
            wait(browser, "return document.querySelectorAll('#results td.ok, #results "
                 f"td.failed').length == {UNITS}", 300, "the results")
            time.sleep(5)  # the rows and screens after the update
            width, height, chrome = browser.execute_script(
                "const page = document.documentElement;"
                "return [page.scrollWidth, page.scrollHeight, outerHeight - innerHeight]")
            browser.set_window_size(width, height + chrome)
            time.sleep(3)
            browser.save_screenshot(out)
        finally:
            close(browser)
    finally:
        line("down")
        shutil.rmtree(FOLDER, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)
    print(out)


if __name__ == "__main__":
    main(sys.argv)
