#!/usr/bin/env bash
# Builds everything and runs every test: the check that the device programs call only what
# Windows CE 5.0 offers, the unit tests of the portable logic, the fuzz corpora, the integration
# tests that run the device programs under Wine against the simulated device, then the unit tests
# and the corpora again under the sanitizers (built meanwhile). Every test run goes ahead when one
# before it failed; the last line sums up the unit and integration test cases ("243 passed, 0
# failed"), a failed check or replay counting as a failed case, and the exit code is 0 only when
# nothing failed.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
tools/build.sh
logs=build/native/test-logs
results=build/native/integration-results
rm -rf "$logs" "$results"
mkdir -p "$logs"
status=0
jobs=$(nproc 2>/dev/null || echo 2)
# ctest's output passes through and is kept for the summary.
tested() { # tested LOG CTEST-ARGS...
    local log=$1
    shift
    ctest "$@" 2>&1 | tee "$logs/$log.log" || status=1
}
# The sanitizer build starts now, at the lowest priority: it takes the time the cores have
# while the tests below wait (for Wine, for the simulated line's pace, for the service's own
# timers), and the tests keep the cores whenever they need them. Its tests run after it.
cmake --preset asan >/dev/null
nice -n 19 cmake --build --preset asan -j "$jobs" >"$logs/asan-build.log" 2>&1 &
asan_build=$!
# The imports of the device objects of both Win32 builds against the Windows CE 5.0 list.
tested device --preset native -L device --output-on-failure
tested unit --preset native -L unit --output-on-failure -j "$jobs"
# Every committed fuzz corpus, replayed through its target.
tested fuzz-corpora --preset native -L fuzz --output-on-failure -j "$jobs"
# The integration runs, longest first (their COST), side by side: one more than there are cores,
# since each spends much of its time waiting for Wine, the simulated line or the service's timers.
tested integration --preset native -L integration --output-on-failure -j $((jobs + 1)) \
    --timeout 600
# The unit tests, the simulators' tests and the corpus replays again under the address and
# undefined-behaviour sanitizers.
if ! wait "$asan_build"; then
    cat "$logs/asan-build.log"
    echo "test: the sanitizer build failed" >&2
    status=1
fi
tested sanitizers --preset asan -L 'unit|fuzz' --output-on-failure -j "$jobs"
/usr/bin/python3 tests/integration/runner.py summary "$results" "$logs/unit.log" \
    "$logs/device.log" "$logs/fuzz-corpora.log" "$logs/sanitizers.log" || status=1
exit $status
