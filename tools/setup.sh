#!/usr/bin/env bash
# Installs what the project needs on a fresh Debian 12 machine and fetches the XML library's
# source for the Win32 build. Quiet when everything is already there.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
deps="$repo/build/deps"

packages=(
    cmake make g++ pkg-config
    libgtest-dev libgmock-dev libpugixml-dev
    g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
    g++-mingw-w64-i686 binutils-mingw-w64-i686
    wine wine64 fonts-wine xvfb x11-utils imagemagick
    dpkg-dev python3
    binutils srecord libxml2-utils time
    clang-14 libclang-rt-14-dev
    libreadline-dev
    x11vnc novnc python3-websockify chromium chromium-driver python3-selenium
    # the device's sandbox (bwrap), and the way into it (nsenter, setpriv, setsid)
    bubblewrap util-linux
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

need_source=0
[ -f "$deps/pugixml/src/pugixml.cpp" ] || need_source=1

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# A deb-src entry for every Debian entry of the machine, so that apt can fetch source packages.
# The entries are derived from the machine's own configuration: no mirror is named here.
srcfile=/etc/apt/sources.list.d/vorlin2-deb-src.sources
srclist=/etc/apt/sources.list.d/vorlin2-deb-src.list
add_deb_src() {
    [ -f "$srcfile" ] || [ -f "$srclist" ] && return 0
    local stanzas="" lines="" f
    # deb822 files: every stanza of a Debian archive, with its type changed.
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        grep -q '^URIs:.*debian' "$f" || continue
        stanzas+=$(sed -e 's/^Types:.*\bdeb\b.*$/Types: deb-src/' "$f")$'\n\n'
    done
    # One-line entries.
    if [ -f /etc/apt/sources.list ]; then
        lines=$(sed -n -e 's/^[[:space:]]*deb\([[:space:]].*debian.*\)$/deb-src\1/p' \
            /etc/apt/sources.list)
    fi
    if [ -z "${stanzas//[[:space:]]/}${lines//[[:space:]]/}" ]; then
        echo "setup: no Debian entry found to derive a deb-src entry from" >&2
        exit 1
    fi
    [ -n "${stanzas//[[:space:]]/}" ] && printf '%s\n' "$stanzas" | as_root tee "$srcfile" >/dev/null
    [ -n "${lines//[[:space:]]/}" ] && printf '%s\n' "$lines" | as_root tee "$srclist" >/dev/null
    return 0
}

if [ ${#missing[@]} -gt 0 ] || [ $need_source -eq 1 ]; then
    if [ $need_source -eq 1 ]; then
        add_deb_src
    fi
    echo "setup: installing ${missing[*]:-source packages}" >&2
    as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
    if [ ${#missing[@]} -gt 0 ]; then
        as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
            install -y -qq --no-install-recommends \
            "${missing[@]}" >/dev/null
    fi
fi

if [ $need_source -eq 1 ]; then
    mkdir -p "$deps/src"
    rm -rf "$deps/pugixml"
    (cd "$deps/src" && apt-get -o DPkg::Lock::Timeout=600 source --download-only -qq pugixml >/dev/null 2>&1) || {
        echo "setup: could not fetch the pugixml source package" >&2; exit 1; }
    dsc=$(ls "$deps/src"/pugixml_*.dsc | head -n 1)
    dpkg-source -q --no-check -x "$dsc" "$deps/pugixml" >/dev/null
fi
