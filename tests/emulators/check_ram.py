#!/usr/bin/env python3
"""Compares 2 KiB of CPU RAM, as an emulator holds it, with what it must be.

  check_ram.py --set-args        the orlen2-state set options of the round trip
  check_ram.py plain DUMP        DUMP's first 2 KiB must be the test program's pattern
  check_ram.py edited DUMP       ... the pattern with the round trip's edits applied
  check_ram.py edited DUMP BASE  ... BASE's first 2 KiB with the edits applied (for a
                                 state of another program than the test program:
                                 BASE is the RAM the emulator held after loading
                                 the state unedited)

DUMP is a battery file (the test program copies CPU RAM to $6000-$67FF, the
first 2 KiB of work RAM) or any other dump of $0000-$07FF. Exit status 0
when it matches; otherwise every differing address is listed.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_test_rom import pattern  # noqa: E402

# orlen2-state set options and the RAM bytes they must change.
FIELDS = [
    ("--lives", 7, 0x0700),
    ("--magic", 100, 0x0773),
    ("--life", 200, 0x0774),
    ("--sword", 5, 0x0777),
    ("--magic-level", 4, 0x0778),
    ("--life-level", 6, 0x0779),
    ("--life-potions", 3, 0x0783),
    ("--magic-containers", 2, 0x0784),
]
FLAGS = ["--all-spells", "--all-items", "--thrust"]


def set_args():
    args = []
    for option, value, _ in FIELDS:
        args += [option, str(value)]
    return args + FLAGS


def edited(base):
    ram = bytearray(base)
    for _, value, address in FIELDS:
        ram[address] = value
    for address in list(range(0x077B, 0x0783)) + list(range(0x0785, 0x078D)):
        ram[address] = 1
    ram[0x0796] = 20
    return bytes(ram)


def read_ram(path):
    """The first 2 KiB of PATH; None (and a word why) when it is shorter."""
    with open(path, "rb") as f:
        ram = f.read(0x800)
    if len(ram) < 0x800:
        print(f"{path}: only {len(ram)} bytes, not 2 KiB of RAM")
        return None
    return ram


def main(argv):
    if argv[1:] == ["--set-args"]:
        print(" ".join(set_args()))
        return 0
    if len(argv) not in (3, 4) or argv[1] not in ("plain", "edited") or len(argv) == 4 and argv[1] == "plain":
        sys.exit(__doc__)
    dump = read_ram(argv[2])
    base = read_ram(argv[3]) if len(argv) == 4 else pattern()
    if dump is None or base is None:
        return 1
    expected = base if argv[1] == "plain" else edited(base)
    wrong = [a for a in range(0x800) if dump[a] != expected[a]]
    for a in wrong[:40]:
        print(f"${a:04X}: holds ${dump[a]:02X}, expected ${expected[a]:02X}")
    if wrong:
        print(f"{len(wrong)} of 2048 RAM bytes differ")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
