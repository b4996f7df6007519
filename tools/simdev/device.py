"""The device and its prefix: `init` makes or refreshes a device root and its Wine prefix (from a
template made once), `down` ends everything of a device.
"""

import os
import re
import shutil
import subprocess

from . import sandbox
from .core import (DEVICE_DRIVE, DEVICE_MARKER, DEVICE_PORTS, REPO, SCREEN, Failure, Lock, Verb,
                   copy_beneath, fixed_address_space, open_folder, log, port_link, read_text, stop_process,
                   write_atomic, write_beneath)
from .files import CARD, card_kept
from .simulators import release_line

TEMPLATE = os.path.join(REPO, "build", "wine-template")
DEFAULT_BUILD = os.path.join(REPO, "build", "win32", "bin")

# The device's folders that exist from the start. "USB HD" and "USB HD2" appear only when a test
# plugs a stick in.
DEVICE_FOLDERS = ["FlashDisk/Plimso", "FlashDisk/Lumeno", "MMC Card", "Windows", "Sim/bin",
                  "Sim/run"]
# The simulation's own programs and the stand-ins, and where each lives in the device; every other
# built program is a deliverable and goes to \FlashDisk\Plimso.
SIM_PROGRAMS = {
    "windrv.exe": "Sim/bin",
    "lumeno.exe": "FlashDisk/Lumeno",
    "wavecheck.exe": "Sim/bin",  # the wave recorder's check program of the tests
    "drivecheck.exe": "Sim/bin",  # what of the host a device program reaches, for the tests
    "emptywindow.exe": "Sim/bin",  # the start-up benchmark's empty windowed program
    # The mass-storage helper lives beside the device programs, as on a converted device.
    "umsd_helper.exe": "FlashDisk/Plimso",
    "standin.exe": "Sim/bin",
    # The keyboard toggle stays on the flash disk of a converted device, beside the helper.
    "vkeyboardtoggle.exe": "FlashDisk/Plimso",
    # Versioned AAC application files that the tests put in place for the conversion.
    "aacbuild1536.exe": "Sim/bin",
    "aacbuild1537.exe": "Sim/bin",
}
# The operating system image's own files in \Windows, made when the image was built. The service
# dates the image by the first of them there is (its version information), so a fresh device
# carries them with the date of its image, as a device from production does. Their contents are
# the simulation's: nothing reads them.
IMAGE_FILES = ("default.fdf", "default.hv", "wince.nls", "initobj.dat")
# When the simulated device's image was built (UTC): 2012-05-16 14:03:20.
IMAGE_BUILT = 1337177000
# The recording stand-in, installed under the names of the outside programs the device starts.
STANDIN_COPIES = [
    "Windows/update.exe",
    "Windows/ctlpnl.exe",
    "FlashDisk/Lumeno/Copy To Ram/Pavo3Camera.exe",
]

# Settings of every device prefix, made once in the template.
PREFIX_SETTINGS = (
    "REGEDIT4\n\n"
    # One virtual desktop of the device's screen size: the programs share it, and captions,
    # frames and message boxes are drawn without a window manager.
    "[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\n"
    '"Desktop"="Default"\n\n'
    "[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\n"
    f'"Default"="{SCREEN}"\n\n'
    # A crashing program must end with its exit code, not wait behind a dialog.
    "[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\n"
    '"ShowCrashDialog"=dword:00000000\n\n'
    "[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n"
    + "".join(f'"COM{n}"="d:/{port_link(n)}"\n' for n in range(1, DEVICE_PORTS + 1))
    + "\n"
)


def wine_version():
    try:
        return subprocess.run(["wine", "--version"], capture_output=True, text=True,
                              timeout=30).stdout.strip()
    except (OSError, subprocess.TimeoutExpired):
        raise Failure("wine is not installed")


# ---- the prefix template ----


# Files that Wine never changes after the prefix is made: the copies share them with the template
# (hard links), which makes a new device root fast and small.
SHARED_TREES = ("drive_c/windows/system32", "drive_c/windows/winsxs")

# Raised whenever the template is made differently, so that existing templates are made anew.
TEMPLATE_REVISION = 3
# Wine's own fonts, among them Marlett for the caption buttons; this Wine build finds them only in
# the prefix's Fonts folder.
WINE_FONTS = "/usr/share/wine/fonts"


def wine_fonts():
    if not os.path.isdir(WINE_FONTS):
        return []
    return sorted(name for name in os.listdir(WINE_FONTS) if name.lower().endswith(".ttf"))


def build_template(dev):
    stamp = os.path.join(TEMPLATE, "vorlin2-wine-version")
    # The fonts are part of the stamp: a template made before Wine's fonts were installed is
    # made anew once they are.
    fonts_found = wine_fonts()
    version = f"{wine_version()} template {TEMPLATE_REVISION} fonts {' '.join(fonts_found)}"
    with Lock(TEMPLATE + ".lock"):
        if read_text(stamp) == version:
            return
        log(f"making the Wine prefix template {TEMPLATE} (once, about 12 s)")
        if "marlett.ttf" not in fonts_found:
            log(f"Wine's fonts are missing in {WINE_FONTS} (package fonts-wine): the caption "
                "buttons will draw as letters")
        tmp = f"{TEMPLATE}.tmp{os.getpid()}"
        shutil.rmtree(tmp, ignore_errors=True)
        os.makedirs(tmp)
        settings = f"{tmp}.reg"
        with open(settings, "w") as f:
            f.write(PREFIX_SETTINGS)
        try:
            make_prefix(dev, tmp, settings)
        finally:
            os.unlink(settings)
        if not os.path.isfile(os.path.join(tmp, "system.reg")):
            raise Failure("wineboot made no prefix")
        for name in os.listdir(os.path.join(tmp, "dosdevices")):
            if re.fullmatch(r"com\d+", name):
                os.unlink(os.path.join(tmp, "dosdevices", name))
        fonts = os.path.join(tmp, "drive_c", "windows", "Fonts")
        for name in fonts_found:
            if not os.path.exists(os.path.join(fonts, name)):
                shutil.copy2(os.path.join(WINE_FONTS, name), fonts)
        write_atomic(os.path.join(tmp, "vorlin2-wine-version"), version + "\n")
        shutil.rmtree(TEMPLATE, ignore_errors=True)
        os.replace(tmp, TEMPLATE)


# The template's Wine runs one after the other in one Wine server: wineboot makes the prefix,
# regedit adds the settings, and the server is waited for, so that it has written everything.
MAKE_PREFIX = 'wineboot -i && wine regedit /S "$0"; made=$?; wineserver -w; exit $made'


def make_prefix(dev, prefix, settings):
    """Makes a Wine prefix with the device's settings: in a sandbox of its own (the prefix and
    the settings its only files of the host), unless the device is to run without one."""
    env = dev.env()
    env["WINEPREFIX"] = prefix
    command = ["sh", "-c", MAKE_PREFIX, settings]
    try:
        if dev.no_sandbox:
            subprocess.run(command, env=env, timeout=360, preexec_fn=fixed_address_space,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        else:
            env["HOME"] = "/tmp"
            sandbox.run_alone([prefix], [settings], command, env, 360, prefix,
                              preexec_fn=fixed_address_space)
    except subprocess.TimeoutExpired:
        if dev.no_sandbox:
            subprocess.run(["wineserver", "-k"], env=env, timeout=10, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        raise Failure("making the Wine prefix template timed out")
    except sandbox.Unavailable as error:
        raise Failure(f"the sandbox for making the Wine prefix template cannot be made: {error}. "
                      f"{sandbox.OPT_OUT}")


def copy_template(prefix):
    tmp = f"{prefix}.tmp{os.getpid()}"
    shutil.rmtree(tmp, ignore_errors=True)
    for top, dirs, files in os.walk(TEMPLATE):
        rel = os.path.relpath(top, TEMPLATE)
        target = os.path.normpath(os.path.join(tmp, rel))
        os.makedirs(target, exist_ok=True)
        shutil.copystat(top, target)
        shared = any(rel == t or rel.startswith(t + "/") for t in SHARED_TREES)
        for name in dirs + files:
            source = os.path.join(top, name)
            dest = os.path.join(target, name)
            if os.path.islink(source):
                os.symlink(os.readlink(source), dest)
                if name in dirs:
                    dirs.remove(name)
            elif name in files:
                if shared:
                    os.link(source, dest)
                else:
                    shutil.copy2(source, dest)
    os.replace(tmp, prefix)


def init_arguments(v):
    v.add_argument("--build", metavar="DIR", help="the programs to install (default "
                   "build/win32/bin); a folder that does not exist is an error")
    v.add_argument("--fresh", action="store_true", help="first end the device and wipe root and "
                   "prefix (only a root that init made)")


def verb_init(dev, a):
    build = os.path.abspath(a.build or DEFAULT_BUILD)
    if not os.path.isdir(build):
        raise Failure(f"no programs at {build}: build the win32 preset (tools/build.sh)"
                      if a.build is None else f"no such build folder: {build}")
    if a.fresh:
        if os.path.exists(dev.root) and not dev.is_device_root() and os.listdir(dev.root):
            raise Failure(f"{dev.root} is not a device root made by `simdevice init` (no "
                          f"Sim/{DEVICE_MARKER}); not wiping it")
        prefix_ours = os.path.isfile(os.path.join(dev.prefix, "vorlin2-wine-version"))
        if os.path.exists(dev.prefix) and not prefix_ours and os.listdir(dev.prefix):
            raise Failure(f"{dev.prefix} is not a device's Wine prefix; not wiping it")
        if dev.is_device_root():
            stop_device(dev)
        shutil.rmtree(dev.root, ignore_errors=True)
        shutil.rmtree(dev.prefix, ignore_errors=True)
    elif os.path.exists(dev.root) and not dev.is_device_root() and os.listdir(dev.root):
        raise Failure(f"{dev.root} is a folder of its own, not a device root; give an empty or "
                      "new folder")
    os.makedirs(dev.root, exist_ok=True)
    # The device's folders are its own to change: no link in them is followed.
    for folder in DEVICE_FOLDERS:
        # A memory card taken out stays out.
        if folder == CARD and os.path.isdir(card_kept(dev)):
            continue
        try:
            os.close(open_folder(dev.root, folder, make=True))
        except OSError as error:
            raise Failure(f"cannot make {folder} in the device: {error.strerror} (a link the "
                          "device left? `simdevice init --fresh` makes it anew)")
    write_beneath(dev.root, f"Sim/{DEVICE_MARKER}",
                  b"A simulated Vorlin2 device, made by tools/simdevice init.\n")
    build_template(dev)
    if not os.path.isdir(dev.dosdevices):
        copy_template(dev.prefix)
    try:
        dev.set_drive(DEVICE_DRIVE.lower(), dev.root)
    except OSError as error:
        raise Failure(f"the device's prefix {dev.prefix} is not as Wine made it "
                      f"({error.strerror}): `simdevice init --fresh` makes it anew")
    dev.fix_ports()
    install_programs(dev, build)
    display = dev.up()
    print(f"device {dev.root} (prefix {dev.prefix}, display :{display})")
    print(dev.sandbox_line(), flush=True)
    return 0


def install_programs(dev, build):
    for name in sorted(os.listdir(build)):
        if not name.lower().endswith(".exe"):
            continue
        folder = SIM_PROGRAMS.get(name.lower(), "FlashDisk/Plimso")
        # Copy beside and rename over: a running program keeps its old file. The device's
        # folders are its own to change: no link in them is followed.
        install(dev, f"{folder}/{name}", os.path.join(build, name))
    install_image_files(dev)
    standin = os.path.join(build, "standin.exe")
    if os.path.isfile(standin):
        for copy in STANDIN_COPIES:
            install(dev, copy, standin)


def install(dev, rel, source):
    try:
        copy_beneath(dev.root, rel, source)
    except OSError as error:
        raise Failure(f"cannot install {rel} in the device: {error.strerror} (a link the "
                      "device left? `simdevice init --fresh` makes it anew)")


def install_image_files(dev):
    """The image's files, each with the image's date; a file already there is left as it is."""
    for name in IMAGE_FILES:
        if os.path.lexists(dev.path("Windows", name)):
            continue
        text = f"Stand-in for the operating system image's {name}: its date is the image's.\n"
        try:
            write_beneath(dev.root, f"Windows/{name}", text.encode(), mtime=IMAGE_BUILT)
        except OSError as error:
            raise Failure(f"cannot install Windows/{name} in the device: {error.strerror}")


def verb_down(dev, a):
    if not dev.is_device_root() and not (os.path.isdir(dev.root) and os.listdir(dev.root)):
        return 0  # nothing of a device runs there
    dev.require_root()
    stop_device(dev)
    return 0


def stop_device(dev):
    from simview import launch
    launch.stop(dev.root)
    if os.path.isdir(dev.prefix):
        dev.wineserver("-k")
        dev.wineserver("-w", timeout=5)
    stop_process(dev.run_file("mcu.pid"), dev.root)
    stop_process(dev.run_file("bt.pid"), dev.root)
    release_line(dev)
    dev.end_display()


VERBS = [
    Verb("init", verb_init, "make or refresh the device root: folders, Wine prefix, programs",
         init_arguments, needs_device=False),
    Verb("down", verb_down, "end the view, the device's programs, simulators, Wine server and "
                            "display", needs_device=False),
]
