#!/usr/bin/env bash
# Builds everything and runs every test: the unit tests of the portable logic first, the fuzz
# corpora, both again under the sanitizers, then the integration tests that run the device
# programs under Wine against the simulated device.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
tools/build.sh
ctest --preset native -L unit --output-on-failure -j 2
# Every committed fuzz corpus, replayed through its target.
ctest --preset native -L fuzz --output-on-failure -j 2
# The unit tests, the simulators' tests and the corpus replays again under the address and
# undefined-behaviour sanitizers.
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
ctest --preset asan -L 'unit|fuzz' --output-on-failure -j 2
ctest --preset native -L integration --output-on-failure -j 2 --timeout 600
