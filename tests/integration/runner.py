"""Runs one integration module and keeps its figures, and sums the figures of a test run.

    runner.py run MODULE RESULTS       run the module's test cases; RESULTS/MODULE.txt gets
                                       "passed N failed N skipped N"; exit 0 when none failed
    runner.py summary RESULTS UNIT_LOG [LOG...]
                                       one line for the whole run: the unit cases (ctest's
                                       summary in UNIT_LOG) and the integration cases together;
                                       the failures of the other ctest runs (LOG: the fuzz
                                       corpora, the sanitizer build) count as failed cases too

A module that wrote no figures (it crashed or was stopped at its time-out) counts as one
failed case, so a broken module never passes for a green run.
"""

import os
import pathlib
import re
import sys
import unittest

HERE = pathlib.Path(__file__).resolve().parent


def run(module, results):
    suite = unittest.defaultTestLoader.loadTestsFromName(module)
    outcome = unittest.TextTestRunner(verbosity=2).run(suite)
    # A test whose subtests fail is one failed case, however many of its subtests failed.
    failed = {id(test) for test, _ in outcome.failures + outcome.errors}
    failed |= {id(test) for test in outcome.unexpectedSuccesses}
    skipped = len(outcome.skipped)
    passed = outcome.testsRun - len(failed) - skipped
    os.makedirs(results, exist_ok=True)
    path = os.path.join(results, f"{module}.txt")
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
    if len(argv) >= 3 and argv[0] == "summary":
        return summary(argv[1], argv[2], argv[3:], modules_here())
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
