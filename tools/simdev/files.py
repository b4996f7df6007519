"""Files and registry: `reg` reads and writes the device's registry, `trace` and `input` its
record and its inputs in Sim/, `stick` plugs a memory stick's folder in or pulls it out, `card`
inserts or removes the memory card.
"""

import os
import re
import sys

from .core import (DEVICE_DRIVE, EXIT_USAGE, Failure, Parser, Verb, no_link_opener, parse_number,
                   write_atomic)

REG_ROOTS = {
    "HKLM": "HKEY_LOCAL_MACHINE", "HKEY_LOCAL_MACHINE": "HKEY_LOCAL_MACHINE",
    "HKCU": "HKEY_CURRENT_USER", "HKEY_CURRENT_USER": "HKEY_CURRENT_USER",
    "HKCR": "HKEY_CLASSES_ROOT", "HKEY_CLASSES_ROOT": "HKEY_CLASSES_ROOT",
    "HKU": "HKEY_USERS", "HKEY_USERS": "HKEY_USERS",
}
REG_TYPES = {"dword": "REG_DWORD", "sz": "REG_SZ", "expand_sz": "REG_EXPAND_SZ"}
# Types of the export's hex(N) form.
REG_HEX_TYPES = {"0": "REG_NONE", "2": "REG_EXPAND_SZ", "3": "REG_BINARY", "4": "REG_DWORD",
                 "7": "REG_MULTI_SZ", "b": "REG_QWORD"}


def reg_key(text):
    top, _, rest = text.partition("\\")
    if top.upper() not in REG_ROOTS:
        raise Failure(f"a key starts with HKLM\\ or HKCU\\: {text}", 2)
    return REG_ROOTS[top.upper()] + ("\\" + rest.strip("\\") if rest.strip("\\") else "")


def value_option(name):
    return ["/ve"] if name == "" else ["/v", name]


def unescape_reg_string(text):
    """The text of a quoted string of a regedit export, and what follows its closing quote."""
    out, i = [], 1
    while i < len(text) and text[i] != '"':
        if text[i] == "\\" and i + 1 < len(text):
            out.append({"n": "\n", "0": "\0", "r": "\r"}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out), text[i + 1:]


def reg_data(kind, raw):
    """A value as simdevice prints it: numbers in decimal, texts as they are, bytes in hex."""
    if kind in ("REG_DWORD", "REG_QWORD"):
        return str(int.from_bytes(raw, "little"))
    if kind in ("REG_SZ", "REG_EXPAND_SZ"):
        return raw.decode("utf-16-le").split("\0", 1)[0]
    if kind == "REG_MULTI_SZ":
        return "\t".join(t for t in raw.decode("utf-16-le").split("\0") if t)
    return " ".join(f"{b:02x}" for b in raw)


def parse_reg_export(text):
    """{key in lower case: [(name, type, data)]} of a regedit export (REGEDIT5, UTF-16)."""
    lines, keys, current = [], {}, None
    for line in text.splitlines():
        if lines and lines[-1].endswith("\\") and not lines[-1].startswith("["):
            lines[-1] = lines[-1][:-1] + line.strip()
        else:
            lines.append(line)
    for line in lines:
        if line.startswith("[") and line.endswith("]"):
            current = keys.setdefault(line[1:-1].lower(), [])
            continue
        if current is None or not (line.startswith('"') or line.startswith("@=")):
            continue
        if line.startswith("@="):
            name, rest = "", line[1:]
        else:
            name, rest = unescape_reg_string(line)
        value = rest[1:]
        if value.startswith('"'):
            kind, raw = "REG_SZ", unescape_reg_string(value)[0].encode("utf-16-le")
        elif value.startswith("dword:"):
            kind, raw = "REG_DWORD", int(value[6:], 16).to_bytes(4, "little")
        else:
            match = re.fullmatch(r"hex(?:\(([0-9a-fA-F]+)\))?:(.*)", value)
            if not match:
                continue
            kind = REG_HEX_TYPES.get((match.group(1) or "3").lower(), f"REG_TYPE_{match.group(1)}")
            raw = bytes(int(b, 16) for b in match.group(2).split(",") if b.strip())
        current.append((name, kind, reg_data(kind, raw)))
    return keys


def reg_values(dev, key):
    """The values of a key, or None when there is no such key."""
    dev.require()
    export = dev.inside_file(f"reg{os.getpid()}.reg")
    try:
        result = dev.wine(["regedit", "/E", DEVICE_DRIVE + "\\Sim\\run\\inside\\"
                           + os.path.basename(export), key], capture=True, timeout=60)
        try:
            with open(export, "rb", opener=no_link_opener) as f:
                text = f.read().decode("utf-16")
        except FileNotFoundError:
            # regedit says so when the key is not there (with exit code 0); anything else is a
            # failure of its own, not an answer.
            said = result.stdout.decode(errors="replace").strip()
            if "Unable to open the registry key" in said:
                return None
            raise Failure(f"regedit wrote no export of {key} (exit code {result.returncode}"
                          + (f": {said})" if said else ", no message)"))
    finally:
        if os.path.exists(export):
            os.unlink(export)
    return parse_reg_export(text).get(key.lower(), [])


def reg_arguments(v):
    ops = v.add_subparsers(dest="op", metavar="get|set|del", required=True, parser_class=Parser)
    o = ops.add_parser("get", help="print a value's data, or every value of a key")
    o.add_argument("key", metavar="KEY")
    o.add_argument("value", nargs="?", metavar="VALUE")
    o = ops.add_parser("set", help="write a value")
    o.add_argument("key", metavar="KEY")
    o.add_argument("value", metavar="VALUE")
    o.add_argument("type", choices=list(REG_TYPES), type=str.lower, metavar="TYPE",
                   help="dword, sz or expand_sz")
    o.add_argument("data", metavar="DATA")
    o = ops.add_parser("del", help="delete a value, or the key with everything under it")
    o.add_argument("key", metavar="KEY")
    o.add_argument("value", nargs="?", metavar="VALUE")


def verb_reg(dev, a):
    if a.op == "get":
        values = reg_values(dev, reg_key(a.key))
        if values is None:
            raise Failure(f"no key {a.key}")
        if a.value is not None:
            matching = [v for v in values if v[0].lower() == a.value.lower()]
            if not matching:
                raise Failure(f"no value {a.value!r} in {a.key}")
            print(matching[0][2])
        else:
            for name, kind, data in values:
                print(f"{name}\t{kind}\t{data}")
        return 0
    if a.op == "set":
        key, data = reg_key(a.key), a.data
        if a.type == "dword":
            data = str(parse_number(data) & 0xFFFFFFFF)
        command = ["reg", "add", key, *value_option(a.value), "/t", REG_TYPES[a.type], "/d", data,
                   "/f"]
        result = dev.wine(command, capture=True, timeout=60)
        if result.returncode != 0:
            raise Failure(f"reg add failed: {result.stdout.decode(errors='replace').strip()}")
        return 0
    command = ["reg", "delete", reg_key(a.key)]
    command += (value_option(a.value) if a.value is not None else []) + ["/f"]
    result = dev.wine(command, capture=True, timeout=60)
    if result.returncode != 0:
        raise Failure(f"nothing to delete at {a.key} {a.value or ''}".rstrip())
    return 0


def read_inputs(dev):
    path = dev.path("Sim", "inputs.txt")
    entries = []
    if os.path.exists(path):
        with open(path) as f:
            entries = [line.split(None, 1) for line in f if line.strip()]
    return path, [(e[0], e[1].strip() if len(e) > 1 else "") for e in entries]


def input_text(value):
    """An input's value as it is kept and listed: as given when hexadecimal (the programs read 0x
    too), a decimal one without leading zeros (which the programs would read as octal)."""
    number = parse_number(value)
    return value if "x" in value.lower() else str(number)


def input_arguments(v):
    v.add_argument("name", nargs="?", metavar="NAME")
    v.add_argument("value", nargs="?", metavar="VALUE")
    v.add_argument("--del", dest="delete", action="store_true", help="remove the input NAME")


def verb_input(dev, a):
    path, entries = read_inputs(dev)
    if a.name is None:
        if a.delete or a.value is not None:
            raise Failure("input NAME VALUE | input NAME --del", EXIT_USAGE)
        for name, value in entries:
            print(f"{name} {value}")
        return 0
    if a.delete == (a.value is not None):
        raise Failure("input NAME VALUE sets an input, input NAME --del removes it", EXIT_USAGE)
    entries = [(n, v) for n, v in entries if n != a.name]
    if not a.delete:
        entries.append((a.name, input_text(a.value)))
    write_atomic(path, "".join(f"{n} {v}\n" for n, v in entries))
    return 0


def trace_arguments(v):
    v.add_argument("--clear", action="store_true", help="empty it instead")


def verb_trace(dev, a):
    path = os.path.join(dev.sim, "trace.txt")
    if a.clear:
        # Emptied in place: the device programs keep appending to the same file.
        # The device's programs write it: a link there is theirs, and is not followed.
        try:
            fd = os.open(path, os.O_WRONLY | os.O_NOFOLLOW | os.O_CLOEXEC)
        except FileNotFoundError:
            return 0
        except OSError as error:
            raise Failure(f"cannot empty {path}: {error.strerror}")
        try:
            os.ftruncate(fd, 0)
        finally:
            os.close(fd)
        return 0
    try:
        with open(path, "rb") as f:
            sys.stdout.buffer.write(f.read())
    except FileNotFoundError:
        pass
    sys.stdout.flush()
    return 0


# The memory stick's folders: the touch controller's drive and the stick proper.
STICKS = ("USB HD", "USB HD2")


def stick_arguments(v):
    v.add_argument("move", nargs="?", choices=["plug", "pull"], metavar="plug|pull")
    v.add_argument("name", nargs="?", metavar='"USB HD"|"USB HD2"')


def verb_stick(dev, a):
    """Plugs a memory stick in or pulls it out; a pulled stick keeps its files for the next plug."""
    if a.move is None:
        if a.name is not None:
            raise Failure('stick plug|pull "USB HD"|"USB HD2"', EXIT_USAGE)
        for name in STICKS:
            print(f"{name}\t{'in' if os.path.isdir(dev.path(name)) else 'out'}")
        return 0
    name = next((n for n in STICKS if a.name and n.lower() == a.name.lower()), None)
    if name is None:
        raise Failure(f'stick {a.move} "USB HD"|"USB HD2"', EXIT_USAGE)
    move_medium(dev.path(name), os.path.join(dev.sim, "sticks", name), a.move == "plug",
                a.move == "pull", f"a pulled-out {name}")
    return 0


def move_medium(inside, kept, put_in, take_out, what):
    """A removable medium's folder into the device (the files it held when it came out, or an
    empty one) or out of it (kept for the next time); nothing when it is already there."""
    if put_in and not os.path.isdir(inside):
        if os.path.isdir(kept):
            os.replace(kept, inside)
        else:
            os.makedirs(inside)
    elif take_out and os.path.isdir(inside):
        if os.path.lexists(kept):
            raise Failure(f"{kept} already holds {what}: move it away first")
        os.makedirs(os.path.dirname(kept), exist_ok=True)
        os.replace(inside, kept)


# The memory card's folder: the card's file system while it is in the slot. The device's storage
# takes the folder away when the card comes out, and the files go with the card.
CARD = "MMC Card"


def card_kept(dev):
    return os.path.join(dev.sim, "cards", CARD)


def card_arguments(v):
    v.add_argument("move", nargs="?", choices=["insert", "remove"], metavar="insert|remove")


def verb_card(dev, a):
    """Inserts the memory card or removes it; a removed card keeps its files for the next insert."""
    inserted = dev.path(CARD)
    if a.move is None:
        print(f"{CARD}\t{'in' if os.path.isdir(inserted) else 'out'}")
    else:
        move_medium(inserted, card_kept(dev), a.move == "insert", a.move == "remove",
                    "a removed card")
    return 0


VERBS = [
    Verb("reg", verb_reg, "read, write or delete values of the device registry", reg_arguments),
    Verb("trace", verb_trace, "print the hardware and event record Sim/trace.txt",
         trace_arguments),
    Verb("input", verb_input, "set, remove or list the inputs of the simulated device",
         input_arguments),
    Verb("stick", verb_stick, "plug a memory stick in or pull it out; without arguments, "
                              "print which are in", stick_arguments),
    Verb("card", verb_card, "insert the memory card or remove it; without arguments, print "
                            "whether it is in", card_arguments),
]
