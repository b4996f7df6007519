"""Runs one integration module, or one group of its cases, and keeps its figures; lists the runs
for ctest; sums the figures of a test run.

    runner.py run RUN RESULTS          run the cases of RUN (a module, or MODULE.GROUP, see
                                       GROUPS); RESULTS/RUN.txt gets "passed N failed N
                                       skipped N"; exit 0 when none failed
    runner.py list                     every run with the seconds it takes (ctest's COST), one
                                       "RUN SECONDS" a line, the longest first
    runner.py summary RESULTS UNIT_LOG [LOG...]
                                       one line for the whole run: the unit cases (ctest's
                                       summary in UNIT_LOG) and the integration cases together;
                                       the failures of the other ctest runs (LOG: the fuzz
                                       corpora, the sanitizer build) count as failed cases too

A run that wrote no figures (it crashed or was stopped at its time-out) counts as one failed
case, so a broken module never passes for a green run.
"""

import os
import pathlib
import re
import sys
import unittest

HERE = pathlib.Path(__file__).resolve().parent


# Modules whose cases are run in groups side by side, each group with a device of its own: the
# group's classes or single cases (CLASS or CLASS.CASE); the module's cases that no group names
# form the group "rest". Every other module is one run.
GROUPS = {
    "test_firmware": {
        "timeouts": ["Faults.test_each_time_out_then_ok_restarts_and_a_retry_succeeds"],
        "faults": ["Faults"],
        "updates": ["FullUpdate", "CutFiles"],
        "tools": ["ToolMadeFiles"],
    },
    "test_service_events": {
        "idle": ["IdleSuspend"],
        "shutdown": ["Shutdown", "PowerManager"],
        "texts": ["OutsideTexts", "Infrared"],
    },
    "test_simdevice": {
        # The cases that make device roots of their own, and the demo.
        "roots": ["Readme", "Demo", "DeviceRoots", "LongRoot"],
    },
    "test_checklist": {
        "files": ["BrokenFiles", "DamagedFiles", "CutReplacement", "FullStore"],
    },
}
# About how many seconds each run takes on a machine of two cores (ctest's COST: it starts the
# longest first); a run not named here is taken to be short.
SECONDS = {
    "test_view": 80, "test_firmware.timeouts": 85, "test_station": 55,
    "test_firmware.updates": 50, "test_firmware.tools": 40, "test_firmware.rest": 60,
    "test_simdevice.roots": 40, "test_simdevice.rest": 40,
    "test_checklist.rest": 50, "test_umsd_prep": 30, "test_service_events.idle": 45,
    "test_companions": 40, "test_service_events.shutdown": 40, "test_serial_line": 36,
    "test_service_events.texts": 36, "test_firmware.faults": 33, "test_service_spine": 30,
    "test_service_events.rest": 25, "test_checklist.files": 20, "test_bootcfgeditor": 18,
    "test_peripherals": 18, "test_sim_console": 14, "test_audio": 10,
}


def cases(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from cases(test)
        else:
            yield test


def named(test, names):
    """Whether a case (its id MODULE.CLASS.CASE) is one of the classes or cases named."""
    inner = test.id().split(".", 1)[1]
    return any(inner == name or inner.startswith(name + ".") for name in names)


def run_suite(name):
    """The cases of a run: a whole module, or one group of a module's cases."""
    module, _, group = name.partition(".")
    suite = unittest.defaultTestLoader.loadTestsFromName(module)
    if not group:
        return suite
    groups = GROUPS[module]
    if group == "rest":
        chosen = [t for t in cases(suite) if not any(named(t, g) for g in groups.values())]
    else:
        # A case named by a group before this one runs there.
        earlier = list(groups)[:list(groups).index(group)]
        chosen = [t for t in cases(suite) if named(t, groups[group])
                  and not any(named(t, groups[e]) for e in earlier)]
    return unittest.TestSuite(chosen)


def runs():
    """Every run of the integration modules."""
    names = []
    for module in modules_here():
        if module in GROUPS:
            names += [f"{module}.{group}" for group in [*GROUPS[module], "rest"]]
        else:
            names.append(module)
    return names


def run(name, results):
    # The devices of the groups of one module must not share a root.
    os.environ["VORLIN2_TEST_GROUP"] = name
    suite = run_suite(name)
    outcome = unittest.TextTestRunner(verbosity=2).run(suite)
    # A test whose subtests fail is one failed case, however many of its subtests failed.
    failed = {id(test) for test, _ in outcome.failures + outcome.errors}
    failed |= {id(test) for test in outcome.unexpectedSuccesses}
    skipped = len(outcome.skipped)
    passed = outcome.testsRun - len(failed) - skipped
    os.makedirs(results, exist_ok=True)
    path = os.path.join(results, f"{name}.txt")
    with open(path + ".tmp", "w") as f:
        f.write(f"passed {passed} failed {len(failed)} skipped {skipped}\n")
    os.replace(path + ".tmp", path)
    return 0 if not failed and outcome.testsRun else 1


def unit_figures(log_text):
    """(passed, failed) of ctest's summary line, or None when the log has none."""
    match = re.search(r"(\d+)% tests passed, (\d+) tests? failed out of (\d+)", log_text)
    if not match:
        return None
    failed, total = int(match.group(2)), int(match.group(3))
    return total - failed, failed


def summary(results, unit_log, other_logs, modules):
    passed = failed = skipped = 0
    notes = []

    def ctest_figures(log):
        try:
            return unit_figures(pathlib.Path(log).read_text(errors="replace"))
        except OSError:
            return None

    figures = ctest_figures(unit_log)
    if figures is None:
        notes.append("unit tests: no result")
        failed += 1
    else:
        passed, failed = figures
    for log in other_logs:
        figures = ctest_figures(log)
        if figures is None or figures[1]:
            notes.append(f"{pathlib.Path(log).stem}: "
                         + (f"{figures[1]} failed" if figures else "no result"))
            failed += figures[1] if figures else 1
    for module in modules:
        try:
            text = (pathlib.Path(results) / f"{module}.txt").read_text()
            numbers = dict(re.findall(r"(passed|failed|skipped) (\d+)", text))
            passed += int(numbers["passed"])
            failed += int(numbers["failed"])
            skipped += int(numbers.get("skipped", 0))
        except (OSError, KeyError):
            notes.append(f"{module}: no result (it crashed or timed out)")
            failed += 1
    for note in notes:
        print(note)
    line = f"{passed} passed, {failed} failed"
    print(line + (f", {skipped} skipped" if skipped else ""), flush=True)
    return 0 if failed == 0 else 1


def modules_here():
    return sorted(p.stem for p in HERE.glob("test_*.py"))


def main(argv):
    if len(argv) == 3 and argv[0] == "run":
        sys.path.insert(0, str(HERE))
        return run(argv[1], argv[2])
    if argv == ["list"]:
        sys.path.insert(0, str(HERE))
        for name in sorted(runs(), key=lambda n: -SECONDS.get(n, 20)):
            print(name, SECONDS.get(name, 20))
        return 0
    if len(argv) >= 3 and argv[0] == "summary":
        return summary(argv[1], argv[2], argv[3:], runs())
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
