#!/usr/bin/env bash
# Set-up and both builds: the native one (portable logic, unit tests, microcontroller
# simulator) and the Win32 one (the device programs).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
tools/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs" >/dev/null
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs" >/dev/null
echo "build: native and Win32 builds are up to date"
