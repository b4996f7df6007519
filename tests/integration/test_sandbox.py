"""The device's sandbox and its display's cookie: a program of the device reaches nothing of the
host but what it runs on, and another user of the machine nothing of the device's screen."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest
import uuid

from device import REPO, ROOTS, SIMDEVICE, Device

from simdev import sandbox  # tools/, on the path that device.py sets

AAC = "Lumeno 4 Class"
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]


def unix(path):
    """A host path as Wine's own namespace names it, whatever the drives are."""
    return "\\\\?\\unix" + str(path).replace("/", "\\")


def status_fields(pid):
    with open(f"/proc/{pid}/status") as f:
        return dict(line.rstrip("\n").split(":\t", 1) for line in f if ":\t" in line)


class SandboxTest(unittest.TestCase):
    def setUp(self):
        self.name = self.id().split(".")[-1]
        self.dev = Device(self.name)
        self.addCleanup(self.dev.discard)


class Isolation(SandboxTest):
    def test_a_program_of_the_device_reaches_nothing_of_the_host(self):
        dev = self.dev
        mark = f"probe-{uuid.uuid4().hex[:12]}"
        # Another device's root beside this one.
        other = ROOTS / f"{self.name}_other"
        (other / "Sim").mkdir(parents=True, exist_ok=True)
        (other / "Sim" / "vorlin2-device-root").write_text("another device\n")
        self.addCleanup(shutil.rmtree, other, True)
        # What the program tries, and the file of the host it reads or would write.
        cases = [
            ("read a file of the host", "open", pathlib.Path("/etc/hostname")),
            ("read another device's root", "open", other / "Sim" / "vorlin2-device-root"),
            ("write into the host's temporary folder", "write", pathlib.Path("/tmp") / mark),
            ("write into the checkout", "write", REPO / mark),
            ("write into another device's root", "write", other / mark),
            ("write into its own root", "write", dev.root / mark),
        ]
        for _, op, path in cases:
            if op == "write":
                self.addCleanup(path.unlink, missing_ok=True)
        self.assertTrue(cases[0][2].is_file(), "this host has no /etc/hostname to read")

        def reached(*options):
            """Which of the cases reached the host: a file read, or a file that is now there."""
            found = {}
            for op in ("open", "write"):
                paths = [path for _, o, path in cases if o == op]
                lines = dev.sd(*options, "run", "drivecheck", op, *map(unix, paths)
                               ).stdout.splitlines()
                self.assertEqual(len(lines), len(paths), lines)
                for path, line in zip(paths, lines):
                    found[path] = line.startswith("open ") if op == "open" else path.exists()
                    if op == "write" and path.exists():
                        path.unlink()
            return {what: found[path] for what, _, path in cases}

        only_its_root = {what: what == "write into its own root" for what, _, _ in cases}
        self.assertEqual(reached(), only_its_root)
        # Its programs have no capabilities, cannot gain any, and live in namespaces of their own.
        pid = int(dev.sd("start", "lumeno").stdout)
        dev.sd("window", AAC, "--wait", "30")
        fields = status_fields(pid)
        self.assertEqual((fields["CapEff"], fields["CapPrm"], fields["CapBnd"],
                          fields["NoNewPrivs"]), ("0" * 16, "0" * 16, "0" * 16, "1"))
        for kind in ("mnt", "net", "pid", "ipc"):
            with self.subTest(namespace=kind):
                self.assertNotEqual(os.stat(f"/proc/{pid}/ns/{kind}").st_ino,
                                    os.stat(f"/proc/self/ns/{kind}").st_ino)
        # A device that runs in its sandbox is not run without it on the side.
        proc = dev.sd("--no-sandbox", "run", "drivecheck", "drives", check=False)
        self.assertEqual(proc.returncode, 1)
        self.assertIn("runs in its sandbox; `simdevice down` ends it", proc.stderr)
        # Without the sandbox, the same program reaches each: the probe tells one from the other.
        dev.down()
        lines = dev.sd("--no-sandbox", "init").stdout.splitlines()
        self.assertTrue(lines[1].startswith("sandbox: off (--no-sandbox)"), lines)
        self.assertEqual(reached(), {what: True for what, _, _ in cases})
        dev.down()
        lines = dev.sd("init").stdout.splitlines()
        self.assertTrue(lines[1].startswith("sandbox: on (bubblewrap "), lines)

    def test_a_display_that_ends_takes_its_sandbox_along(self):
        dev = self.dev
        dev.start("lumeno")
        dev.sd("window", AAC, "--wait", "30")
        old = sandbox.read_record(str(dev.root))
        os.kill(old["server"], 9)
        # The next verb finds the display gone: the rest of its sandbox (the Wine server and
        # system processes among it) ends, and a new one starts with one Wine server alone.
        self.assertEqual(dev.sd("window", AAC, check=False).returncode, 1)
        self.assertFalse(sandbox.alive(old["pid"], old["start"]))
        new = sandbox.read_record(str(dev.root))
        self.assertTrue(sandbox.running(new))
        self.assertNotEqual(new["pid"], old["pid"])
        self.assertEqual(dev.run("drivecheck", "drives").stdout, "drives C: D:\n")
        prefix = f"WINEPREFIX={dev.root}.wine".encode()
        servers = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/comm") as f, open(f"/proc/{pid}/environ", "rb") as e:
                    if f.read().startswith("wineserver") and prefix in e.read().split(b"\0"):
                        servers.append(pid)
            except OSError:
                continue
        self.assertEqual(len(servers), 1, servers)

    def test_without_a_working_sandbox_no_verb_runs_the_device(self):
        dev = self.dev
        dev.down()
        for bwrap, says in [("/nonexistent/bwrap", "no bwrap at /nonexistent/bwrap"),
                            ("/bin/false", "bwrap did not make it")]:
            with self.subTest(bwrap=bwrap):
                env = dict(dev.env, VORLIN2_BWRAP=bwrap)
                for verb in (["run", "drivecheck", "drives"], ["init"], ["screenshot",
                                                                         "/dev/null.png"]):
                    proc = subprocess.run([str(SIMDEVICE), *verb], env=env, capture_output=True,
                                          text=True, stdin=subprocess.DEVNULL, timeout=120)
                    self.assertEqual(proc.returncode, 1, proc.stderr)
                    self.assertNotIn("drives", proc.stdout)
                    self.assertIn("the device's sandbox cannot be made", proc.stderr)
                    self.assertIn(says, proc.stderr)
                    self.assertIn("`simdevice --no-sandbox VERB ...` runs the device without it",
                                  proc.stderr)
                # Nothing of the device runs: no display, no record of one.
                self.assertIsNone(sandbox.read_record(str(dev.root)))
                self.assertFalse((dev.root / "Sim" / "run" / "display").exists())


class PlantedLinks(SandboxTest):
    def test_no_write_of_the_host_follows_a_link_the_device_planted(self):
        dev = self.dev
        # Files and a folder of the host, outside the device, that the planted links name.
        outside = pathlib.Path(tempfile.mkdtemp(prefix="vorlin2-outside-"))
        self.addCleanup(shutil.rmtree, outside, True)
        victim = outside / "victim.txt"
        root, sim, prefix = str(dev.root), f"{dev.root}/Sim", f"{dev.root}.wine"

        def fresh():
            """A new device where the last case left one (which may be no device root now)."""
            dev.sd("mcu", "--stop", check=False)
            dev.down()
            record = sandbox.read_record(root)
            if record:
                sandbox.end(record)
                sandbox.drop_record(root)
            dev.discard()
            dev.sd("init")
            shutil.rmtree(outside)
            outside.mkdir()
            victim.write_text("the host's\n")

        def inside(script):
            """A shell of the device's own (in its sandbox, as its programs are): its exit code."""
            return dev.sd("xclient", "sh", "-c", script, check=False).returncode

        def untouched():
            return victim.read_text() == "the host's\n" and sorted(
                p.name for p in outside.iterdir()) == ["victim.txt"]

        # What the device does, and what of the host's then runs into it.
        cases = [
            ("a link in the run folder", f"ln -s {victim} {sim}/run/display.tmp$$", None),
            ("the run folder replaced", f"mv {sim}/run {sim}/run.gone && ln -s {outside} "
             f"{sim}/run", None),
            ("the simulation folder replaced", f"mv {sim} {root}/Sim.gone && mkdir {sim}", None),
            ("the programs' folder replaced", f"rm -rf {sim}/bin && ln -s {outside} {sim}/bin",
             None),
            ("the microcontroller's log", f"rm -f {sim}/mcu.log && ln -s {victim} {sim}/mcu.log",
             lambda: dev.sd("mcu", "--detach", check=False)),
            ("an input's file", f"ln -s {victim} {sim}/inputs.txt.tmp",
             lambda: dev.sd("input", "battery", "50", check=False)),
            ("the record emptied", f"rm -f {sim}/trace.txt && ln -s {victim} {sim}/trace.txt",
             lambda: dev.sd("trace", "--clear", check=False)),
            ("a power message's queue", f"mkdir -p {sim}/msgqueue && rm -rf "
             f"{sim}/msgqueue/PMThreadQueue && ln -s {outside} {sim}/msgqueue/PMThreadQueue",
             lambda: dev.sd("power", "notify", "resume", check=False)),
            ("a program's folder", f"rm -rf {root}/Windows && ln -s {outside} {root}/Windows",
             lambda: dev.sd("init", check=False)),
            ("the prefix's devices", f"mv {prefix}/dosdevices {prefix}/dosdevices.gone && ln -s "
             f"{outside} {prefix}/dosdevices", lambda: dev.sd("mcu", "--detach", check=False)),
        ]
        for what, script, host in cases:
            with self.subTest(what):
                fresh()
                planted = inside(script) == 0
                if host is not None:
                    self.assertTrue(planted, what)
                    host()
                self.assertTrue(untouched(), sorted(p.name for p in outside.iterdir()))
                if host is None:
                    self.assertFalse(planted, what)


class Entries(SandboxTest):
    def test_verbs_run_in_one_process_leave_no_descriptors_behind(self):
        # The tests run verbs in their own process; each verb makes its own way into the
        # sandbox, whose namespace descriptors must go with it.
        dev = self.dev
        if not dev.in_process:
            self.skipTest("verbs run as processes (VORLIN2_TEST_PROCESSES=1)")
        dev.sd("boxes")

        def descriptors():
            return len(os.listdir("/proc/self/fd"))

        before = descriptors()
        for _ in range(20):
            dev.sd("boxes")
        self.assertEqual(descriptors(), before)


class DisplayCookie(SandboxTest):
    # What another user tries on the device's screen: list its windows, take a picture of it,
    # connect and read it.
    PROBES = {
        "listing": ["xwininfo", "-root", "-tree"],
        "screenshot": ["import", "-window", "root", "png:-"],
        "connection": ["xprop", "-root", "WM_NAME"],
    }

    def run_probe(self, prefix, what, env):
        proc = subprocess.run([*prefix, "env", *env, *self.PROBES[what]], capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=60)
        return proc.returncode, proc.stdout

    def test_another_user_can_neither_list_nor_capture_nor_connect(self):
        if os.geteuid() != 0:
            self.skipTest("only root can become uid 65534 for the probe")
        dev = self.dev
        # The device's screen, with a program on it (the display keeps its root window's
        # properties while a client is connected), told from any other by that window's name.
        dev.start("lumeno")
        dev.sd("window", AAC, "--wait", "30")
        mark = f"vorlin2-screen-{uuid.uuid4().hex[:12]}"
        dev.sd("xclient", "xprop", "-root", "-f", "WM_NAME", "8s", "-set", "WM_NAME", mark)
        record = sandbox.read_record(str(dev.root))
        display = f":{record['display']}"
        cookie = dev.root / "Sim" / "run" / "xauth"

        def ours(code, out):
            return code == 0 and (mark.encode() in out or out.startswith(b"\x89PNG"))

        # With the cookie, as simdevice hands it out, each probe reaches the screen.
        for what in self.PROBES:
            with self.subTest(cookie="the device's", what=what):
                code, out = self.run_probe([str(SIMDEVICE), "--root", str(dev.root), "xclient"],
                                           what, [])
                self.assertTrue(ours(code, out), (code, out[:200]))
        # Where the display's socket is, in the device's sandbox, without the cookie: uid 65534
        # cannot read it (the run folder is the owner's alone), and root without it is refused
        # as well.
        inside = ["nsenter", f"--target={record['pid']}", "--mount", "--net", "--ipc", "--pid",
                  "--"]
        for who, prefix, env in [("uid 65534", inside + NOBODY, [f"XAUTHORITY={cookie}"]),
                                 ("root", inside, ["XAUTHORITY=/dev/null"])]:
            for what in self.PROBES:
                with self.subTest(where="in the sandbox", who=who, what=what):
                    code, out = self.run_probe(prefix, what, [f"DISPLAY={display}", *env])
                    self.assertNotEqual(code, 0, out[:200])
                    self.assertFalse(ours(code, out))
        # On the host, where another user is, the display has no socket at all: by its number
        # the probes reach nothing, or another display of this machine; the sandbox's own /tmp
        # through /proc is closed to them.
        for what in self.PROBES:
            with self.subTest(where="on the host", what=what):
                code, out = self.run_probe(NOBODY, what, [f"DISPLAY={display}",
                                                          "XAUTHORITY=/dev/null"])
                if what != "screenshot":
                    self.assertFalse(ours(code, out), out[:200])
                elif code == 0:
                    # A picture of some display: a connection to that same display shows that
                    # it is not the device's.
                    code, out = self.run_probe(NOBODY, "connection", [f"DISPLAY={display}"])
                    self.assertEqual(code, 0)
                    self.assertNotIn(mark.encode(), out)
        socket_path = f"/proc/{record['pid']}/root/tmp/.X11-unix/X{record['display']}"
        self.assertTrue(pathlib.Path(socket_path).is_socket())
        probe = ("import socket, sys\n"
                 "s = socket.socket(socket.AF_UNIX)\n"
                 "try:\n    s.connect(sys.argv[1])\n    print('connected')\n"
                 "except OSError as e:\n    print('refused', e.errno)\n")
        said = subprocess.run([*NOBODY, "/usr/bin/python3", "-c", probe, socket_path],
                              capture_output=True, text=True, timeout=30).stdout
        self.assertTrue(said.startswith("refused"), said)


if __name__ == "__main__":
    unittest.main()
