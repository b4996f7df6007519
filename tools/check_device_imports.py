#!/usr/bin/python3
"""Checks that the device's own code calls only functions that Windows CE 5.0 offers.

    check_device_imports.py [--allow FILE] [--list] BUILD_DIR...

For each Win32 build folder (its compile_commands.json names every translation unit and its
object), reads the undefined symbols of every device object and looks each function up in the
allow-list (platform/ce5-functions.tsv: name, library on the device, reference page, note).
Prints one line per function off the list and the source file that calls it, then a summary line
per build; exits 1 when a function is off the list or a device object was not built.
--list prints every function the device objects import, with the number of sources calling it.

Device objects are those of service/, bootcfgeditor/, umsd_prep/, companions/, common/, the
generated DSP images and the XML library; the simulation (platform/Sim*.cpp, sim/, tests/) is
not the device's. Not counted: C++ names (mangled: our own code and the C++ library), the
compiler's support routines, the C runtime's internals, and functions another object of the
project defines. mingw's own implementation of a C function (__mingw_vsnprintf for vsnprintf)
counts as that function: it is what the source asked for.
"""

import argparse
import collections
import json
import os
import re
import shlex
import subprocess
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ALLOW_LIST = os.path.join(REPO, "platform", "ce5-functions.tsv")
DEVICE_DIRS = ("service/", "bootcfgeditor/", "umsd_prep/", "companions/", "common/")
# Sources outside those folders that go into the device programs all the same.
DEVICE_FILES = ("pugixml.cpp", "DspImages.cpp")

# The compiler's and the C++ runtime's own symbols, after the decorations are taken off.
SUPPORT = re.compile(
    r"^(?:_Z|__cxa_|__gxx_personality_|_Unwind_|_{2,3}chkstk|__alloca$|__stack_chk_|__security_"
    r"|_GLOBAL_OFFSET_TABLE_$|__dso_handle$"
    # The compiler registers the destructors of static objects with the C runtime's atexit; the
    # device's compilers do the same. No device source calls it itself.
    r"|atexit$"
    # libgcc's arithmetic helpers: 64-bit division on a 32-bit target, bit counts.
    r"|__(?:u?(?:div|mod|divmod|mul|cmp)|ash[lr]|lshr|neg|ctz|clz|ffs|popcount|parity|bswap)"
    r"[sdt]i\d$"
    r"|__(?:fix(?:uns)?[sdxt]f|float(?:un)?[sdt]i)[sdtx][if]$)")


class Failure(Exception):
    pass


def read_allow_list(path):
    """{name: (library, page)} of the allow-list; every line must be complete and unique."""
    allowed = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split("\t")
            if (len(fields) not in (3, 4) or not all(fields)
                    or not fields[2].startswith(("https://", "http://"))):
                raise Failure(f"{path}:{number}: expected NAME<tab>LIBRARY<tab>PAGE[<tab>NOTE]")
            if fields[0] in allowed:
                raise Failure(f"{path}:{number}: {fields[0]} is listed twice")
            allowed[fields[0]] = (fields[1], fields[2])
    return allowed


def objects_of(build):
    """[(source, object, nm)] of every translation unit of the build."""
    path = os.path.join(build, "compile_commands.json")
    try:
        with open(path) as f:
            entries = json.load(f)
    except OSError:
        raise Failure(f"no {path}: build it first (tools/build.sh)")
    units = []
    for entry in entries:
        args = shlex.split(entry["command"]) if "command" in entry else entry["arguments"]
        if "-o" not in args:
            continue
        obj = os.path.join(entry["directory"], args[args.index("-o") + 1])
        compiler = os.path.basename(args[0])
        # x86_64-w64-mingw32-g++ -> x86_64-w64-mingw32-nm
        prefix = compiler[: compiler.rfind("-") + 1] if "-" in compiler else ""
        units.append((os.path.normpath(entry["file"]), os.path.normpath(obj), prefix + "nm"))
    return units


def source_root(build):
    """The source tree the build was configured from."""
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("CMAKE_HOME_DIRECTORY:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return REPO


def is_device(rel):
    return rel.startswith(DEVICE_DIRS) or os.path.basename(rel) in DEVICE_FILES


def symbols(nm, objects):
    """{object: [(name, type)]} of the objects' global symbols, in one run of nm."""
    found = collections.defaultdict(list)
    result = subprocess.run([nm, "-A", "-g", "--format=posix"] + objects,
                            capture_output=True, text=True)
    if result.returncode:
        raise Failure(f"{nm} failed: {result.stderr.strip()}")
    for line in result.stdout.splitlines():
        # "path: name type [value size]"
        head, _, rest = line.rpartition(": ")
        fields = rest.split()
        if head and len(fields) >= 2:
            found[head].append((fields[0], fields[1]))
    return found


def c_name(symbol, decorated):
    """(name, imported): the function's C name behind a symbol of the object file."""
    imported = symbol.startswith("__imp_")
    name = symbol[len("__imp_"):] if imported else symbol
    if decorated:  # 32-bit x86: a leading underscore, and @bytes after a WINAPI function
        name = re.sub(r"@\d+$", "", name[1:] if name.startswith("_") else name)
    return name, imported


def counted(name, imported):
    """The function the device would need, or None for the compiler's and runtime's own."""
    if name.startswith("__mingw_"):
        return name[len("__mingw_"):]
    if SUPPORT.match(name) or name.startswith(".refptr."):
        return None
    if imported and name.startswith("__"):  # the C runtime's internals (__acrt_iob_func)
        return None
    return name


def check_build(build, allowed, listing):
    root = source_root(build)
    units = [(os.path.relpath(s, root), o, nm) for s, o, nm in objects_of(build)]
    built = [u for u in units if os.path.exists(u[1])]
    device = [u for u in built if is_device(u[0])]
    # A source compiled into several programs needs only one of its objects built.
    missing = sorted({s for s, _, _ in units if is_device(s)} - {s for s, _, _ in device})
    if missing:
        raise Failure(f"{build}: device sources not built: {' '.join(missing)}")
    if not device:
        raise Failure(f"{build}: no device objects")

    by_nm = collections.defaultdict(list)
    for _, obj, nm in built:
        by_nm[nm].append(obj)
    table = {}
    for nm, objects in by_nm.items():
        table.update(symbols(nm, objects))

    decorated = {obj: os.path.basename(nm).startswith("i686") for _, obj, nm in built}
    defined = set()
    for obj, entries in table.items():
        for symbol, kind in entries:
            if kind not in "Uw":
                defined.add(c_name(symbol, decorated[obj])[0])

    callers = collections.defaultdict(set)
    for source, obj, _ in device:
        for symbol, kind in table.get(obj, []):
            if kind not in "Uw":
                continue
            name = counted(*c_name(symbol, decorated[obj]))
            if name and name not in defined:
                callers[name].add(source)

    off = sorted((name, source) for name in callers if name not in allowed
                 for source in callers[name])
    if listing:
        for name in sorted(callers):
            print(f"{name}\t{len(callers[name])}")
    for name, source in off:
        print(f"{name}  {source}")
    off_names = {name for name, _ in off}
    print(f"{os.path.basename(os.path.normpath(build))}: {len(device)} device objects, "
          f"{len(callers)} functions imported, {len(off_names)} off the Windows CE 5.0 list")
    return not off


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("builds", nargs="+", metavar="BUILD_DIR")
    parser.add_argument("--allow", default=ALLOW_LIST)
    parser.add_argument("--list", action="store_true")
    args = parser.parse_args(argv)
    try:
        allowed = read_allow_list(args.allow)
        results = [check_build(build, allowed, args.list) for build in args.builds]
    except Failure as failure:
        print(f"check_device_imports: {failure}", file=sys.stderr)
        return 1
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
