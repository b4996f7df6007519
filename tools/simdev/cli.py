"""The command line of simdevice: the verbs of its groups, the device root, and the exit code."""

import importlib
import os
import sys

from .core import EXIT_USAGE, REPO, Device, Failure, Parser, log

DEFAULT_ROOT = os.path.join(REPO, "build", "device")

# The order in which `simdevice --help` lists the verbs, and a mistyped verb's message offers
# them. A verb not named here comes after these, in the order of its group.
LISTING = ["init", "run", "start", "wait", "com", "mcu", "mcuctl", "bt", "btctl", "reg", "msg",
           "copydata", "boxes", "click", "ctl", "window", "trace", "input", "power", "event",
           "screenshot", "xclient", "stick", "view", "down"]


def group_verbs(groups):
    """The verbs of the named groups (modules of this package), in the order of the listing."""
    verbs = [verb for name in groups
             for verb in importlib.import_module(f".{name}", __package__).VERBS]
    return sorted(verbs, key=lambda verb: LISTING.index(verb.name) if verb.name in LISTING
                  else len(LISTING))


def make_parser(verbs):
    """The command line: the options of simdevice itself, then each verb with its own."""
    top = Parser(prog="simdevice", allow_abbrev=False,
                 description="The simulated Vorlin2 device: its file system, registry, COM ports, "
                             "screen and programs. Numbers are decimal or 0x everywhere.",
                 epilog="The device root is --root DIR (before the verb or among its options), "
                        "else $VORLIN2_DEVICE, else build/device. `simdevice VERB --help` "
                        "describes a verb.")
    top.add_argument("--root", metavar="DIR", help="the device root")
    top.add_argument("--no-sandbox", action="store_true",
                     help="start the device without its sandbox: its programs can then read and "
                          "write whatever this user can (it holds until `down`)")
    parsers = top.add_subparsers(dest="verb", metavar="VERB", parser_class=Parser)
    for verb in verbs:
        parser = parsers.add_parser(verb.name, help=verb.summary, description=verb.summary,
                                    allow_abbrev=False)
        parser.add_argument("--root", metavar="DIR", help="the device root")
        if verb.arguments is not None:
            verb.arguments(parser)
    return top


def split_root(argv, program_verbs):
    """Takes --root DIR out of the arguments: before the verb, or among a verb's own options
    (not among the arguments of a program that `run` or `start` runs: program_verbs)."""
    root, rest, i = None, [], 0
    while i < len(argv):
        arg = argv[i]
        in_program_args = rest and rest[0] in program_verbs and len(rest) >= 2
        if arg == "--root" and not in_program_args:
            if i + 1 >= len(argv):
                raise Failure("--root needs a folder", EXIT_USAGE)
            root = argv[i + 1]
            i += 2
            continue
        if arg.startswith("--root=") and not in_program_args:
            root = arg[len("--root="):]
            i += 1
            continue
        rest.append(arg)
        i += 1
    return root or os.environ.get("VORLIN2_DEVICE") or DEFAULT_ROOT, rest


def main(argv, groups):
    """simdevice with the verbs of groups (the names of modules of this package); returns the
    exit code."""
    try:
        verbs = {verb.name: verb for verb in group_verbs(groups)}
        root, rest = split_root(argv, {n for n, verb in verbs.items() if verb.program_arguments})
        parser = make_parser(verbs.values())
        if not rest:
            parser.print_help(sys.stderr)
            return EXIT_USAGE
        if rest[0] == "help":
            if len(rest) == 1:
                parser.print_help()
                return 0
            # `help VERB` is `VERB --help`; an unknown verb is refused as everywhere.
            if len(rest) > 2:
                raise Failure(f"help: one verb at most, not {' '.join(rest[1:])}", EXIT_USAGE)
            if rest[1] not in verbs:
                raise Failure(f"help: no verb {rest[1]!r} (`simdevice --help` lists them)",
                              EXIT_USAGE)
            rest = [rest[1], "--help"]
        a, extra = parser.parse_known_args(rest)
        if a.verb is None:
            parser.print_help()
            return 0
        verb = verbs[a.verb]
        if extra and not verb.pass_through:
            raise Failure(f"{a.verb}: unrecognised arguments: {' '.join(extra)} (see "
                          f"`simdevice {a.verb} --help`)", EXIT_USAGE)
        a.passed = extra
        dev = Device(root, no_sandbox=a.no_sandbox)
        if verb.needs_device:
            dev.require()
        return verb.function(dev, a)
    except Failure as failure:
        log(str(failure))
        return failure.code
    except KeyboardInterrupt:
        return 130
    except BrokenPipeError:
        # The reader went (`simdevice trace | head`): nothing more to say, and no traceback.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 141
