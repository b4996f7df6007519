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
    wine wine64 xvfb x11-apps imagemagick
    dpkg-dev python3
    binutils srecord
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
add_deb_src() {
    [ -f "$srcfile" ] && return 1
    local out
    out=$(python3 - <<'PY'
import glob, re
stanzas = []
for path in sorted(glob.glob('/etc/apt/sources.list.d/*.sources')):
    if path.endswith('vorlin2-deb-src.sources'):
        continue
    for block in re.split(r'\n\s*\n', open(path).read()):
        fields = {}
        for line in block.splitlines():
            if line.startswith('#') or ':' not in line or line[0].isspace():
                continue
            k, v = line.split(':', 1)
            fields[k.strip()] = v.strip()
        if 'deb' in fields.get('Types', '').split() and 'debian' in fields.get('URIs', ''):
            fields['Types'] = 'deb-src'
            stanzas.append('\n'.join(f'{k}: {v}' for k, v in fields.items()))
try:
    for line in open('/etc/apt/sources.list'):
        m = re.match(r'\s*deb\s+(\[[^\]]*\]\s+)?(\S+)\s+(\S+)\s+(.*)', line)
        if m and 'debian' in m.group(2):
            opts = m.group(1) or ''
            signed = re.search(r'signed-by=(\S+?)[\] ]', opts)
            s = f'Types: deb-src\nURIs: {m.group(2)}\nSuites: {m.group(3)}\nComponents: {m.group(4).strip()}'
            if signed:
                s += f'\nSigned-By: {signed.group(1)}'
            stanzas.append(s)
except FileNotFoundError:
    pass
print('\n\n'.join(stanzas))
PY
)
    [ -n "$out" ] || { echo "setup: no Debian entry found to derive a deb-src entry from" >&2; exit 1; }
    printf '%s\n' "$out" | as_root tee "$srcfile" >/dev/null
    return 0
}

if [ ${#missing[@]} -gt 0 ] || [ $need_source -eq 1 ]; then
    if [ $need_source -eq 1 ]; then
        # python3 is needed to derive the entry; Debian 12 images carry it.
        add_deb_src || true
    fi
    echo "setup: installing ${missing[*]:-source packages}" >&2
    as_root apt-get update -qq
    if [ ${#missing[@]} -gt 0 ]; then
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
            "${missing[@]}" >/dev/null
    fi
fi

if [ $need_source -eq 1 ]; then
    mkdir -p "$deps/src"
    rm -rf "$deps/pugixml"
    (cd "$deps/src" && apt-get source --download-only -qq pugixml >/dev/null 2>&1) || {
        echo "setup: could not fetch the pugixml source package" >&2; exit 1; }
    dsc=$(ls "$deps/src"/pugixml_*.dsc | head -n 1)
    dpkg-source -q --no-check -x "$dsc" "$deps/pugixml" >/dev/null
fi
