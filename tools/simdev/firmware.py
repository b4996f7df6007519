"""Firmware files: `firmware make` writes an Intel HEX file that the simulated microcontroller
takes, for trying an update without borrowing the tests' helpers.
"""

import os
import random

from .core import EXIT_USAGE, Failure, Verb, count, write_atomic

# The microcontroller's program memory in the image layout of the firmware files: four image
# bytes per 24-bit program word (low, middle, high, then a pad byte that is always 0), rows of
# 256 image bytes, 344 rows.
ROW_SIZE = 256
ROW_COUNT = 344
WORD_SIZE = 4
# The bootloader keeps its own three pages, the row of device data at the start of page 37 and
# the configuration words of the last two pages: a file's bytes there never reach the memory.
KEPT = ((0x0, 0x1800), (0x12800, 0x12900), (0x14800, ROW_COUNT * ROW_SIZE))
# The row whose text the firmware reports as its version ("Firmware=").
VERSION_ROW = 0x14700
# Bytes of data per record, as the usual tools write them.
RECORD_BYTES = 16


def programmable_rows():
    """The addresses of the rows an update programs, ascending (303 of them)."""
    return [address for address in range(0, ROW_COUNT * ROW_SIZE, ROW_SIZE)
            if not any(start <= address < end for start, end in KEPT)]


def image(rows, seed, version):
    """{image byte address: value}: random program words in the first `rows` programmable rows,
    and the version text (NUL-ended, in the words' low, middle and high bytes) at the start of
    the version row, which is then part of the image whatever `rows` is."""
    rnd = random.Random(seed)
    chosen = programmable_rows()[:rows]
    if version and VERSION_ROW not in chosen:
        chosen.append(VERSION_ROW)
    data = {}
    for row in sorted(chosen):
        for address in range(row, row + ROW_SIZE):
            data[address] = 0 if address % WORD_SIZE == WORD_SIZE - 1 else rnd.randrange(256)
    address = VERSION_ROW
    for byte in version.encode("ascii") + b"\0" if version else b"":
        if address % WORD_SIZE == WORD_SIZE - 1:
            address += 1  # the pad byte holds no text
        data[address] = byte
        address += 1
    return data


def hex_records(data):
    """The lines of an Intel HEX file of the image: extended linear address records where the
    upper 16 bits change, data records of up to 16 bytes that never cross a 64 KiB boundary or
    a gap, and the end-of-file record."""
    lines = []

    def record(address, kind, payload):
        body = bytes([len(payload), (address >> 8) & 0xFF, address & 0xFF, kind]) + bytes(payload)
        lines.append(":" + body.hex().upper() + f"{-sum(body) & 0xFF:02X}")

    upper = None
    addresses = sorted(data)
    i = 0
    while i < len(addresses):
        start = addresses[i]
        if start >> 16 != upper:
            upper = start >> 16
            record(0, 4, [upper >> 8, upper & 0xFF])
        payload = []
        while (i < len(addresses) and len(payload) < RECORD_BYTES
               and addresses[i] == start + len(payload) and addresses[i] >> 16 == upper):
            payload.append(data[addresses[i]])
            i += 1
        record(start & 0xFFFF, 0, payload)
    record(0, 1, [])
    return lines


def firmware_arguments(v):
    v.add_argument("action", choices=["make"], metavar="make")
    v.add_argument("file", metavar="FILE")
    v.add_argument("--rows", type=count, metavar="N",
                   help=f"fill the first N of the {len(programmable_rows())} rows an update "
                        "programs (default all)")
    v.add_argument("--seed", type=count, default=1, metavar="S",
                   help="seed of the random program words (default 1): the same seed, the same "
                        "file")
    v.add_argument("--version", default="", metavar="TEXT",
                   help="the version text the firmware reports after its restart (printable "
                        "ASCII, at most 32 characters)")


def verb_firmware(dev, a):
    most = len(programmable_rows())
    rows = most if a.rows is None else a.rows
    if not 1 <= rows <= most:
        raise Failure(f"firmware make: --rows is 1 to {most}, not {rows}", EXIT_USAGE)
    if len(a.version) > 32 or not all(" " <= c <= "~" for c in a.version):
        raise Failure("firmware make: --version is at most 32 printable ASCII characters",
                      EXIT_USAGE)
    data = image(rows, a.seed, a.version)
    path = os.path.abspath(a.file)
    if os.path.isdir(path):
        raise Failure(f"firmware make: {a.file} is a folder")
    try:
        write_atomic(path, "".join(line + "\r\n" for line in hex_records(data)))
    except OSError as error:
        raise Failure(f"firmware make: cannot write {a.file}: {error.strerror}")
    print(f"{a.file}: {len(data) // ROW_SIZE} rows, {len(data)} bytes from "
          f"0x{min(data):05X} to 0x{max(data):05X}", flush=True)
    return 0


VERBS = [
    Verb("firmware", verb_firmware, "make a firmware file (Intel HEX) for the simulated "
                                    "microcontroller", firmware_arguments, needs_device=False),
]
