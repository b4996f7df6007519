"""The screen and the view: `screenshot` takes a picture of the device's screen, `view` shows it
live in a browser (tools/simview).
"""

import argparse
import os
import subprocess

from .core import EXIT_USAGE, SIMDEVICE, Failure, Verb, log


def screenshot_arguments(v):
    v.add_argument("file", metavar="FILE.png")


def verb_screenshot(dev, a):
    if not a.file.lower().endswith(".png"):
        raise Failure(f"a screenshot is a PNG file: give a name ending in .png, not {a.file}",
                      EXIT_USAGE)
    folder = os.path.dirname(os.path.abspath(a.file))
    if not os.path.isdir(folder):
        raise Failure(f"screenshot: no folder {folder} to write {os.path.basename(a.file)} in")
    if not os.access(folder, os.W_OK):
        raise Failure(f"screenshot: the folder {folder} cannot be written")
    display = dev.up()
    # The root window's own contents lack the windows Wine draws into X windows of their own
    # (every message box and dialog shows as a black rectangle); `import` composes the screen
    # as it is shown. (import reads -display only in front of its other options.) It runs where
    # the display is, in the device's sandbox, and hands the picture out on its output.
    try:
        shot = dev.run(["import", "-display", f":{display}", "-silent", "-window", "root",
                        "png:-"], env=dev.x_env(display), stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    except subprocess.TimeoutExpired:
        raise Failure("the screenshot timed out")
    if shot.returncode != 0 or not shot.stdout.startswith(b"\x89PNG"):
        said = "; ".join(line.strip() for line in shot.stderr.decode(errors="replace").splitlines()
                         if line.strip())
        raise Failure(f"screenshot: import failed (exit code {shot.returncode}): "
                      f"{said or 'no picture'}")
    path = os.path.abspath(a.file)
    tmp = f"{path}.tmp{os.getpid()}"
    with open(tmp, "wb") as f:
        f.write(shot.stdout)
    os.replace(tmp, path)
    return 0


def xclient_arguments(v):
    v.add_argument("program", metavar="PROGRAM", help="an X program of the host: xwininfo, "
                   "xprop, import ...")
    v.add_argument("args", nargs=argparse.REMAINDER, metavar="ARGS",
                   help="its arguments")


def verb_xclient(dev, a):
    """An X program of the host on the device's display, where the display is (in the device's
    sandbox), with the display's cookie. Its output passes through; its exit code is
    simdevice's."""
    display = dev.up()
    with dev.spawn([a.program, *a.args], env=dev.x_env(display), stdin=subprocess.DEVNULL,
                   pdeathsig="KILL") as proc:
        try:
            code = proc.wait()
        except KeyboardInterrupt:
            proc.kill()
            raise
    return code if code >= 0 else 128 - code


def view_arguments(v):
    v.add_argument("--open", action="store_true", help="also open it where there is a display")
    v.add_argument("--stop", action="store_true", help="end the view")


def verb_view(dev, a):
    """The device in a browser (tools/simview): prints the page's URL and returns."""
    from simview import launch
    if a.stop:
        launch.stop(dev.root)
        return 0
    try:
        display = dev.up()
        url = launch.start(dev.root, display, SIMDEVICE, x_spawn=lambda argv, **popen: dev.spawn(
            argv, env=dev.x_env(display), pdeathsig="TERM", **popen))
    except launch.ViewError as error:
        raise Failure(str(error))
    print(url, flush=True)
    if a.open and not launch.open_browser(url):
        log("no browser to open here: open the URL yourself")
    return 0


VERBS = [
    Verb("screenshot", verb_screenshot, "a picture of the device's screen", screenshot_arguments),
    Verb("xclient", verb_xclient, "run an X program of the host (xwininfo, xprop, import) on "
                                  "the device's screen; its output passes through",
         xclient_arguments, program_arguments=True),
    Verb("view", verb_view, "the device in a browser: print the page's URL and return",
         view_arguments),
]
