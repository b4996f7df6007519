#!/usr/bin/env bash
# Makes the picture of the device's screen that the README shows, tools/readme_screenshot.png:
# a device of its own (build/readme-device) with the service running and its production
# checklist open, as at a production station. Run it again after a change to what the screen
# shows, and commit the new picture. --no-build skips the build when it is up to date.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
case "${1:-}" in
    --no-build) ;;
    "") tools/build.sh ;;
    *) echo "usage: tools/readme_screenshot.sh [--no-build]" >&2; exit 2 ;;
esac

export VORLIN2_DEVICE="$repo/build/readme-device"
sd() { tools/simdevice "$@"; }
trap 'sd down >/dev/null 2>&1 || true' EXIT

sd down >/dev/null
sd init --fresh >/dev/null
sd mcu --detach >/dev/null
sd mcuctl mark >/dev/null
sd start lumeno >/dev/null
sd window "Lumeno 4 Class" --wait 30 >/dev/null
sd start vorlin2tool >/dev/null
sd mcuctl wait rx Ready 30000 --after-mark >/dev/null
sd mcuctl battery 40 >/dev/null
sd msg PlimsoInternal WM_SHOW_CHECKLIST >/dev/null
sd window PlimsoInternal --wait 10 >/dev/null
# The checklist is filled when the message returns; its painting takes a moment more.
sleep 1
sd screenshot tools/readme_screenshot.png
echo "tools/readme_screenshot.png: the device's screen with the production checklist"
