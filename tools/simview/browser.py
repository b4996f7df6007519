"""A headless Chromium through Debian's Selenium, for the tests and the README's picture.

Imports only in Debian's /usr/bin/python3, where python3-selenium lives.
"""

import os
import shutil
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"


def headless_chromium(width=1300, height=1100):
    """A fresh browser: its own profile, nothing fetched from outside, no window."""
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    arguments = ["--headless=new", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--window-size={width},{height}",
                 # A container's small /dev/shm would crash the renderer.
                 "--disable-dev-shm-usage"]
    profile = tempfile.mkdtemp(prefix="simview-chromium-")
    arguments.append(f"--user-data-dir={profile}")
    if os.geteuid() == 0:
        arguments.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
    for argument in arguments:
        options.add_argument(argument)
    try:
        driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    except BaseException:
        shutil.rmtree(profile, ignore_errors=True)
        raise
    driver.simview_profile = profile
    return driver


def close(driver):
    """Ends the browser and removes its profile."""
    try:
        driver.quit()
    finally:
        shutil.rmtree(driver.simview_profile, ignore_errors=True)
