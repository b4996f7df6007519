#!/usr/bin/env bash
# Builds everything and runs every test: the unit tests of the portable logic first, then the
# integration tests that run the device programs under Wine against the simulated device.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
tools/build.sh
ctest --preset native -L unit --output-on-failure -j 2
ctest --preset native -L integration --output-on-failure -j 2 --timeout 600
