#!/usr/bin/env bash
# Set-up and the builds: the native one (portable logic, unit tests, microcontroller
# simulator), the Win32 one (the device programs, run under Wine by the tests) and the device
# programs again for a 32-bit processor, as the device's module is (built only, never run).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
tools/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs" >/dev/null
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs" >/dev/null
cmake --preset win32-i686 >/dev/null
cmake --build --preset win32-i686 -j "$jobs" >/dev/null
echo "build: native, Win32 and 32-bit Win32 builds are up to date"
