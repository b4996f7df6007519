"""The device's sandbox: the device's display and every one of its Wine processes run in a
sandbox of its own (bubblewrap), made when the display starts and gone at `down`.

Inside, the device sees of the host only what its programs need to run, read-only: /usr (the
programs, libraries and data of Wine, Xvfb and the X tools), a few files of /etc (the loader's
cache, the alternatives that name Wine, the font and ImageMagick settings, the time zone), this
user's own lines of passwd and group, and the serial-line shim of the build. Its /tmp is its own
and holds only the X socket of its display and the Wine server's socket; the device root and its
prefix are writable; /dev holds the basic devices and the host's pseudo-terminals (the serial
lines); /proc is that of its own process namespace; there is no network but a loopback of its
own. Its processes have no capabilities and cannot gain any (no new privileges, no terminal).

One sandbox per device, for the display's lifetime: its first process is the device's Xvfb, so
the sandbox ends when the display does, and everything in it ends with it. Every Wine process of
the device joins it (nsenter into its namespaces), because the Wine server's socket lives in the
sandbox's /tmp: a Wine call from outside would start a second server on the same prefix. The X
programs of the host that look at the device's screen (import, xwininfo, x11vnc) join it too:
the display is reachable nowhere else.

Which process is the sandbox is never read from the device root, which the device's programs
write: a record of this user's alone (records_folder) names it, with its start time and its
mount namespace, and a verb joins only the namespaces of that very process.
"""

import fcntl
import grp
import hashlib
import json
import os
import pwd
import secrets
import shutil
import signal
import stat
import struct
import subprocess
import time

# How the device runs unsandboxed, for every message that says the sandbox cannot be had.
OPT_OUT = ("`simdevice --no-sandbox VERB ...` runs the device without it; its programs can then "
           "read and write whatever this user can, and reach the network")

# The files of /etc the device's programs read: the loader's cache, the alternatives that name
# Wine's commands, name lookups, fonts, the X settings, ImageMagick's policy, the time zone.
ETC_FILES = ("alternatives", "ld.so.cache", "ld.so.conf", "ld.so.conf.d", "nsswitch.conf",
             "fonts", "X11", "ImageMagick-6", "localtime", "timezone", "locale.alias")
# The top folders of a merged /usr (links into /usr) and the caches worth reading.
USR_LINKS = ("bin", "sbin", "lib", "lib32", "lib64", "libx32")
READ_ONLY = ("/usr", "/var/cache/fontconfig")

# MIT-MAGIC-COOKIE-1 in an X authority file: family FamilyWild, no address and no display
# number, so the one entry is the device's whatever its display is called.
COOKIE_NAME = b"MIT-MAGIC-COOKIE-1"
FAMILY_WILD = 0xFFFF


class Unavailable(Exception):
    """The sandbox cannot be made or joined; the message says why and tells of --no-sandbox."""


# ---- the records: which process is a device's display (and sandbox) ----


def records_folder():
    """A folder of this user's alone, out of every sandbox's reach: /run/vorlin2 for root,
    else $XDG_RUNTIME_DIR/vorlin2, else /tmp/vorlin2-UID (a sandbox has a /tmp of its own)."""
    uid = os.getuid()
    runtime = os.environ.get("XDG_RUNTIME_DIR")
    if uid == 0:
        folder = "/run/vorlin2"
    elif runtime:
        folder = os.path.join(runtime, "vorlin2")
    else:
        folder = f"/tmp/vorlin2-{uid}"
    try:
        os.makedirs(folder, mode=0o700, exist_ok=True)
        info = os.lstat(folder)
    except OSError as error:
        raise Unavailable(f"no folder for the devices' records at {folder}: {error.strerror}")
    if not stat.S_ISDIR(info.st_mode) or info.st_uid != uid or info.st_mode & 0o077:
        raise Unavailable(f"{folder} is not a folder of this user's alone (mode 0700); the "
                          "devices' records are kept there")
    return folder


def record_file(root):
    return os.path.join(records_folder(), hashlib.sha256(root.encode()).hexdigest()[:32] + ".json")


def read_record(root):
    """What runs the device's display, as `up` recorded it; None when nothing was recorded."""
    try:
        with open(record_file(root)) as f:
            record = json.load(f)
    except (OSError, ValueError):
        return None
    return record if isinstance(record, dict) and record.get("root") == root else None


def write_record(root, record):
    path = record_file(root)
    tmp = f"{path}.tmp{os.getpid()}"
    with open(tmp, "w") as f:
        json.dump(dict(record, root=root), f)
    os.replace(tmp, path)


def drop_record(root):
    try:
        os.unlink(record_file(root))
    except (FileNotFoundError, Unavailable):
        pass


def started_at(pid):
    """A process's start time (clock ticks after boot): with the pid, who it is."""
    with open(f"/proc/{pid}/stat", "rb") as f:
        fields = f.read().rsplit(b")", 1)[1].split()
    if fields[0] == b"Z":
        raise ProcessLookupError(pid)
    return int(fields[19])


def namespace(pid, kind):
    return os.stat(f"/proc/{pid}/ns/{kind}").st_ino


def alive(pid, start, mnt=None):
    """Whether the process pid that started at start (and has the mount namespace mnt) runs."""
    try:
        if started_at(pid) != start:
            return False
        return mnt is None or namespace(pid, "mnt") == mnt
    except (OSError, ValueError, IndexError, TypeError):
        return False


def running(record):
    """Whether the recorded display runs: its server, and in a sandbox the sandbox's first
    process too (which outlives the server while other processes of the sandbox live on)."""
    try:
        if not alive(record["pid"], record["start"], record.get("mnt")):
            return False
        return "server" not in record or alive(record["server"], record["server_start"])
    except (KeyError, TypeError):
        return False


# ---- processes ----


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def descendants(pid):
    found, todo = [], [pid]
    while todo:
        kids = children(todo.pop())
        found += kids
        todo += kids
    return found


def state_and_command(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            state = f.read().rsplit(b")", 1)[1].split()[0]
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return state, f.read()
    except (OSError, IndexError):
        return b"", b""


def tool(name):
    path = shutil.which(name, path="/usr/bin:/bin:/usr/sbin:/sbin")
    if path is None:
        raise Unavailable(f"no {name} on this machine")
    return path


def bwrap():
    """bubblewrap: Debian's, or $VORLIN2_BWRAP (the tests give one that is missing or fails)."""
    given = os.environ.get("VORLIN2_BWRAP")
    if given:
        if not os.access(given, os.X_OK):
            raise Unavailable(f"no bwrap at {given} ($VORLIN2_BWRAP)")
        return given
    try:
        return tool("bwrap")
    except Unavailable:
        raise Unavailable("bwrap is not installed (Debian's package bubblewrap, which "
                          "tools/setup.sh installs)")


def bwrap_version():
    try:
        return subprocess.run([bwrap(), "--version"], capture_output=True, text=True,
                              timeout=10).stdout.strip()
    except (OSError, subprocess.TimeoutExpired, Unavailable):
        return None


# ---- the cookie of the display ----


def write_cookie(path):
    """An X authority file of one fresh cookie, readable by the owner alone."""
    cookie = secrets.token_bytes(16)

    def field(data):
        return struct.pack(">H", len(data)) + data

    entry = struct.pack(">H", FAMILY_WILD) + field(b"") + field(b"") + field(COOKIE_NAME) \
        + field(cookie)
    tmp = f"{path}.tmp{os.getpid()}"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(entry)
    os.replace(tmp, path)


# ---- making the sandbox ----


def user_lines():
    """passwd and group as the sandbox has them: this user's own lines only."""
    try:
        me = pwd.getpwuid(os.getuid())
        passwd = f"{me.pw_name}:x:{me.pw_uid}:{me.pw_gid}:{me.pw_gecos}:{me.pw_dir}:/bin/sh\n"
    except KeyError:
        passwd = f"user:x:{os.getuid()}:{os.getgid()}::/:/bin/sh\n"
    try:
        group = f"{grp.getgrgid(os.getgid()).gr_name}:x:{os.getgid()}:\n"
    except KeyError:
        group = f"group:x:{os.getgid()}:\n"
    return passwd.encode(), group.encode()


def data_fd(data):
    """A pipe's read end that holds data (a few hundred bytes, within the pipe's buffer)."""
    read_end, write_end = os.pipe()
    os.write(write_end, data)
    os.close(write_end)
    return read_end


def layout(writable, files, devices, data_fds, within=()):
    """bwrap's options for the file system inside: what of the host it sees, read-only, and the
    writable folders (at their own paths); within: (option, path) mounts of folders inside
    the writable ones, in order (--bind, --ro-bind), each over itself."""
    options, made = [], set()

    def mount(option, source, path):
        # The folders that lead to a mount are made readable to all, as on the host (bwrap's own
        # are the owner's alone).
        parent = os.path.dirname(path)
        ancestors = []
        while parent not in ("/", "") and parent not in made:
            ancestors.append(parent)
            parent = os.path.dirname(parent)
        for folder in reversed(ancestors):
            options.extend(["--perms", "0755", "--dir", folder])
            made.add(folder)
        options.extend([option, source, path])
        made.add(path)

    for name in USR_LINKS:
        path = "/" + name
        if os.path.islink(path):
            options += ["--symlink", os.readlink(path), path]
        elif os.path.isdir(path):
            mount("--ro-bind", path, path)
    for path in READ_ONLY:
        mount("--ro-bind-try", path, path)
    for name in ETC_FILES:
        mount("--ro-bind-try", f"/etc/{name}", f"/etc/{name}")
    for fd, path in zip(data_fds, ("/etc/passwd", "/etc/group")):
        options += ["--perms", "0644"]
        mount("--ro-bind-data", str(fd), path)
    for path in files:
        mount("--ro-bind", path, path)
    options += ["--dev", "/dev", "--dev-bind", "/dev/pts", "/dev/pts"]
    for device, path in devices:
        options += ["--dev-bind-try", device, path]
    options += ["--proc", "/proc", "--perms", "1777", "--tmpfs", "/tmp"]
    for path in writable:
        mount("--bind", path, path)
    for option, path in within:
        mount(option, path, path)
    # The folders made above to hold the mounts stay as they are.
    return options + ["--remount-ro", "/"]


def isolation():
    """The namespaces of the sandbox, and what its processes may do there."""
    options = ["--unshare-pid", "--unshare-net", "--unshare-ipc", "--new-session"]
    return options + ["--cap-drop", "ALL"]


def read_until(fd, done, seconds, proc):
    """What a pipe delivers until done(bytes) holds, the process ends or the time is up."""
    os.set_blocking(fd, False)
    got = b""
    deadline = time.monotonic() + seconds
    while not done(got) and time.monotonic() < deadline:
        try:
            chunk = os.read(fd, 4096)
            if not chunk:
                break
            got += chunk
        except BlockingIOError:
            if proc.poll() is not None:
                break
            time.sleep(0.01)
    return got


def start(writable, within, files, devices, command, pass_fds, log_path, env, cwd):
    """Starts command (the display server) as the first process of a new sandbox; returns its
    record (pid, start time, namespaces) once bwrap has made it.

    pass_fds are handed to the command; its errors (and bwrap's) go to log_path.
    """
    program = bwrap()
    info_read, info_write = os.pipe()
    data_fds = tuple(data_fd(d) for d in user_lines())
    argv = [program, *layout(writable, files, devices, data_fds, within), *isolation(),
            "--info-fd", str(info_write), "--chdir", cwd, "--", *command]
    try:
        with open(log_path, "w") as errors:
            keeper = subprocess.Popen(argv, pass_fds=(info_write, *data_fds, *pass_fds), env=env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=errors, start_new_session=True)
    finally:
        for fd in (info_write, *data_fds):
            os.close(fd)
    try:
        info = read_until(info_read, lambda b: b.rstrip().endswith(b"}"), 15, keeper)
    finally:
        os.close(info_read)
    try:
        pid = json.loads(info)["child-pid"]
        record = {"pid": pid, "start": started_at(pid), "mnt": namespace(pid, "mnt"),
                  "user": namespace(pid, "user") != namespace("self", "user")}
    except (ValueError, KeyError, TypeError, OSError):
        keeper.kill()
        keeper.wait()
        raise Unavailable(f"bwrap did not make it: {said(log_path)}")
    return keeper, record


def said(log_path):
    try:
        with open(log_path, errors="replace") as f:
            lines = [line.strip() for line in f if line.strip()]
    except OSError:
        lines = []
    return "; ".join(lines[-3:]) or "no message"


def end(record):
    """Ends the sandbox, whatever of it still runs: its first process, and with it everything
    in it."""
    try:
        pid, start, mnt = record["pid"], record["start"], record.get("mnt")
    except (KeyError, TypeError):
        return
    if alive(pid, start, mnt):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        deadline = time.monotonic() + 2
        while alive(pid, start, mnt) and time.monotonic() < deadline:
            time.sleep(0.02)


# ---- joining it ----


NAMESPACES = (("mnt", "--mount"), ("net", "--net"), ("ipc", "--ipc"), ("pid", "--pid"))
# ioctl of a namespace file: the user namespace that owns it.
NS_GET_USERNS = 0xB701


class Entry:
    """The way into one running sandbox, for the processes of this simdevice call.

    The namespace files are opened once and checked against the record after opening: they are
    the recorded process's, whatever happens to its pid later. nsenter opens them through this
    process's own descriptors (/proc/PID/fd/N), so no descriptor of the host reaches inside.

    A sandbox made by a user other than root has user namespaces of its own: an outer one that
    owns its other namespaces (where bwrap was root), and an inner one where its processes run
    as the user. A process joins the others from the outer one, then goes into the inner one.
    """

    def __init__(self, record):
        self.record = record
        self.fds = {}
        pid = record["pid"]
        try:
            for kind, _ in NAMESPACES:
                self.fds[kind] = os.open(f"/proc/{pid}/ns/{kind}", os.O_RDONLY | os.O_CLOEXEC)
            if record.get("user"):
                self.fds["owner"] = fcntl.ioctl(self.fds["mnt"], NS_GET_USERNS)
                os.set_inheritable(self.fds["owner"], False)
            same = (started_at(pid) == record["start"]
                    and os.fstat(self.fds["mnt"]).st_ino == record["mnt"])
        except (OSError, ValueError, IndexError):
            same = False
        if not same:
            self.close()
            raise ProcessLookupError(pid)

    def close(self):
        for fd in self.fds.values():
            os.close(fd)
        self.fds = {}

    def __del__(self):
        # A process that runs many verbs (the tests run them in their own process) makes a
        # device, and so an entry, for each: its descriptors go with it.
        self.close()

    def command(self, argv, cwd, pdeathsig=None):
        """argv as run inside: in the sandbox's namespaces, without capabilities, in a session of
        its own (no terminal to feed input to), in cwd; with pdeathsig, ended by that signal
        when the nsenter in front of it (the process the caller holds) ends."""
        me = os.getpid()

        def path(kind):
            return f"/proc/{me}/fd/{self.fds[kind]}"

        command = [tool("nsenter")]
        if "owner" in self.fds:
            command += [f"--user={path('owner')}", "--preserve-credentials"]
        command += [f"{option}={path(kind)}" for kind, option in NAMESPACES]
        command.append("--")
        if "owner" in self.fds:
            # Inside, the sandbox's first process is pid 1, in the inner user namespace.
            command += [tool("nsenter"), "--user=/proc/1/ns/user", "--preserve-credentials", "--"]
        # nsenter's own --wd opens the folder before it enters: a folder of the host's mounts,
        # and a way out. env changes to it inside.
        command += [tool("setpriv"), "--no-new-privs"]
        if "owner" not in self.fds:
            command += ["--bounding-set=-all", "--inh-caps=-all", "--ambient-caps=-all"]
        if pdeathsig:
            command.append(f"--pdeathsig={pdeathsig}")
        return command + ["--", tool("setsid"), tool("env"), f"--chdir={cwd}", "--", *argv]


def run_alone(writable, files, command, env, timeout, cwd, preexec_fn=None):
    """command in a sandbox of its own that ends with it, or at the time-out
    (subprocess.TimeoutExpired); its result, standard error captured."""
    program = bwrap()
    data_fds = tuple(data_fd(d) for d in user_lines())
    argv = [program, *layout(writable, files, [], data_fds), *isolation(), "--die-with-parent",
            "--chdir", cwd, "--", *command]
    try:
        result = subprocess.run(argv, pass_fds=data_fds, env=env, timeout=timeout,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, preexec_fn=preexec_fn)
    finally:
        for fd in data_fds:
            os.close(fd)
    errors = result.stderr.decode(errors="replace")
    if result.returncode != 0 and errors.startswith("bwrap:"):
        raise Unavailable(f"bwrap did not make it: {errors.strip()}")
    return result
