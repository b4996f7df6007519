#!/usr/bin/env bash
# Builds everything and runs every test: the unit tests of the portable logic, the fuzz corpora,
# the integration tests that run the device programs under Wine against the simulated device, the
# unit tests and the corpora again under the sanitizers (built and run meanwhile), and the check
# that the device programs call only what Windows CE 5.0 offers. Every test run goes ahead when
# one before it failed; the last line sums up the unit and integration test cases ("243 passed, 0
# failed"), a failed check or replay counting as a failed case, and the exit code is 0 only when
# nothing failed.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
jobs=$(nproc 2>/dev/null || echo 2)
# The builds of tools/build.sh: first the two that the tests below run, the native one and the
# Win32 one; the 32-bit Win32 build, which only the import check needs, comes meanwhile (below).
tools/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs" >/dev/null
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs" >/dev/null
logs=build/native/test-logs
results=build/native/integration-results
rm -rf "$logs" "$results"
mkdir -p "$logs"
status=0
# ctest's output passes through and is kept for the summary.
tested() { # tested LOG CTEST-ARGS...
    local log=$1
    shift
    ctest "$@" 2>&1 | tee "$logs/$log.log" || status=1
}
# Meanwhile, at the lowest priority, the 32-bit Win32 build, the sanitizer build and its run of
# the unit tests, the simulators' tests and the corpus replays under the address and
# undefined-behaviour sanitizers: they take the time the cores have while the integration tests
# wait (for Wine, for the simulated line's pace, for the service's timers), and the tests keep the
# cores whenever they need them.
(
    cmake --preset win32-i686 >/dev/null
    nice -n 19 cmake --build --preset win32-i686 -j "$jobs" >/dev/null
    cmake --preset asan >/dev/null
    nice -n 19 cmake --build --preset asan -j "$jobs" >/dev/null
    # Its failures count in the summary.
    nice -n 19 ctest --preset asan -L 'unit|fuzz' --output-on-failure -j "$jobs" \
        >"$logs/sanitizers.log" 2>&1 || true
) >"$logs/builds.log" 2>&1 &
background=$!
tested unit --preset native -L unit --output-on-failure -j "$jobs"
# Every committed fuzz corpus, replayed through its target.
tested fuzz-corpora --preset native -L fuzz --output-on-failure -j "$jobs"
# The integration runs, longest first (their COST), side by side: twice as many as there are
# cores, since a run spends much of its time waiting (for Wine, for the simulated line's pace, for
# the service's timers); on two cores that takes about 0.65 of the time of one run a core. A run
# takes about 600 MB of memory on average (a device, a page's browser; the station's line has four
# devices), so a machine short of memory runs fewer.
runs=$((jobs * 2))
memory_runs=$(awk '/^MemAvailable:/ { print int($2 / 600000) }' /proc/meminfo 2>/dev/null || echo "$runs")
if [ "${memory_runs:-0}" -lt "$runs" ]; then
    runs=$((memory_runs > 1 ? memory_runs : 1))
fi
tested integration --preset native -L integration --output-on-failure -j "$runs" \
    --timeout 600
if ! wait "$background"; then
    cat "$logs/builds.log"
    echo "test: the 32-bit Win32 build or the sanitizer build failed" >&2
    status=1
fi
# The sanitizer run's output, as ctest gave it.
cat "$logs/sanitizers.log" 2>/dev/null || true
# The imports of the device objects of both Win32 builds against the Windows CE 5.0 list.
tested device --preset native -L device --output-on-failure
/usr/bin/python3 tests/integration/runner.py summary "$results" "$logs/unit.log" \
    "$logs/device.log" "$logs/fuzz-corpora.log" "$logs/sanitizers.log" || status=1
exit $status
