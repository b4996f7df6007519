"""Makes the README's picture of the `simdevice view` page (tools/simview/page.png).

    /usr/bin/python3 tools/simview/picture.py [FILE.png]

Starts a device of its own in build/view-picture with the service and the AAC application
stand-in, shows the checklist, presses a key, opens the page in a headless Chromium window of
1024×768 (the smallest the page is made for) and takes a picture of it; then ends the device. Debian's interpreter: it uses Debian's Selenium.
"""

import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
from simview.browser import close, headless_chromium  # noqa: E402

ROOT = os.path.join(REPO, "build", "view-picture")


def simdevice(*args):
    env = dict(os.environ, VORLIN2_DEVICE=ROOT)
    env.pop("DISPLAY", None)
    return subprocess.run([os.path.join(REPO, "tools", "simdevice"), *args], env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300,
                          check=True).stdout.strip()


def main(argv):
    out = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(HERE, "page.png"))
    simdevice("init", "--fresh")
    try:
        simdevice("mcu", "--detach")
        simdevice("start", "lumeno")
        simdevice("start", "vorlin2tool")
        simdevice("mcuctl", "wait", "rx", "GetSerial", "30000")
        simdevice("mcuctl", "battery", "40")
        simdevice("msg", "PlimsoInternal", "WM_SHOW_CHECKLIST")
        simdevice("mcuctl", "press", "sw1")
        url = simdevice("view")
        browser = headless_chromium(1024, 768)
        try:
            browser.get(url)
            deadline = time.monotonic() + 30
            while browser.execute_script("return document.body.dataset.screen") != "live":
                if time.monotonic() > deadline:
                    raise SystemExit("the page's screen did not come up")
                time.sleep(0.2)
            time.sleep(3)  # the records' panes and the first full picture
            browser.save_screenshot(out)
        finally:
            close(browser)
    finally:
        simdevice("down")
        shutil.rmtree(ROOT, ignore_errors=True)
        shutil.rmtree(ROOT + ".wine", ignore_errors=True)
    print(out)


if __name__ == "__main__":
    main(sys.argv)
