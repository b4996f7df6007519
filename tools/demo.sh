#!/usr/bin/env bash
# Builds everything, brings up a simulated device and starts the device service on it as the
# device does at boot, with the microcontroller simulator on COM3 and the AAC application
# stand-in running. On a terminal the simulator's console stays in front (every frame that
# passes is shown; `help` lists its commands, `quit` ends the demo); without one a short
# scripted tour runs and the demo exits with 0 when everything answered as it should.
#
# The demo's device is its own, build/demo (or $VORLIN2_DEMO_DEVICE), made afresh at each run: the
# device a user drives by hand (build/device, $VORLIN2_DEVICE) is never touched.
# --no-build skips the build when it is known to be up to date.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
case "${1:-}" in
    --no-build) ;;
    "") tools/build.sh ;;
    *) echo "usage: tools/demo.sh [--no-build]" >&2; exit 2 ;;
esac

export VORLIN2_DEVICE="${VORLIN2_DEMO_DEVICE:-$repo/build/demo}"
sd() { tools/simdevice "$@"; }
say() { printf 'demo: %s\n' "$*"; }

sd down >/dev/null 2>&1 || true
# A folder there that simdevice did not make stops the demo here (init refuses to wipe it).
sd init --fresh >/dev/null
say "device root $VORLIN2_DEVICE"

boot() {
    sd start lumeno >/dev/null
    sd window "Lumeno 4 Class" --wait 30 >/dev/null
    sd start vorlin2tool >/dev/null
    sd window PlimsoInternal --wait 60 >/dev/null
}

if [ -t 0 ] && [ -t 1 ]; then
    # The service starts once the simulator holds COM3; the console then shows its frames.
    (
        for _ in $(seq 1 100); do
            [ -S "$VORLIN2_DEVICE/Sim/mcu.sock" ] && break
            sleep 0.1
        done
        boot
    ) >/dev/null 2>&1 &
    say "starting the microcontroller simulator console; the service comes up in a moment"
    say "try: press sw1 | battery 40 | charger 0C | text Suspend | log hello | help | quit"
    status=0
    sd mcu || status=$?
    sd down >/dev/null 2>&1 || true
    exit $status
fi

fail() { say "FAILED: $*"; sd down >/dev/null 2>&1 || true; exit 1; }
expect() { # expect REPLY COMMAND...
    local want=$1; shift
    local got
    got=$(sd mcuctl "$@") || true
    [ "$got" = "$want" ] || fail "mcuctl $* answered '$got', expected '$want'"
    say "mcu $* -> $got"
}

sd mcu --detach >/dev/null
say "microcontroller simulator on COM3"
boot
say "vorlin2tool running, window hidden: $(sd window PlimsoInternal | cut -d' ' -f1)"
expect ok wait rx Ready 20000
expect ok wait rx GetSerial 20000
expect ok press sw1
expect ok battery 40
expect ok ackdata Version 'PIC v2.4'
say "forwarded command: $(sd copydata PlimsoInternal 0 Version --wait 3000 | tr '\n' ' ')"
expect ok wait rx Version 5000
say "battery capacity seen by the service: $(sd msg PlimsoInternal WM_QUERY_BATTERY 13)"
say "the AAC application received: $(grep -c WM_SERIAL_BYTE "$VORLIN2_DEVICE/Sim/lumeno.txt") key letters"
sd msg PlimsoInternal WM_QUIT_SERVICE >/dev/null
code=0
sd wait vorlin2tool --timeout 30 || code=$?
[ $code -eq 2 ] || fail "vorlin2tool ended with $code, expected 2"
say "vorlin2tool ended with exit code 2"
say "frames on the line:"
sed 's/^/  /' "$VORLIN2_DEVICE/Sim/mcu.log"
sd down >/dev/null
say "tour complete"
