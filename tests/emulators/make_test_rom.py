#!/usr/bin/env python3
"""Builds the project's own NES test program: orlen2-test.nes (NROM, battery).

At power-on it fills CPU RAM with a known pattern, then loops for ever
copying CPU RAM $0000-$07FF to battery-backed work RAM $6000-$67FF. It uses
no RAM of its own (no stack, no zero page, NMI and IRQ off), so the RAM an
emulator holds after loading a state is exactly the RAM of that state, and
the battery file the emulator writes on exit shows it.

The pattern: byte $0p00+i holds i XOR KEYS[p]; page 7 uses $5A, so $0700
holds $5A, $0774 holds $2E and $07FF holds $A5.

Usage: make_test_rom.py OUT.nes
"""
import sys

KEYS = [0x13, 0x38, 0x5D, 0x82, 0xA7, 0xCC, 0xF1, 0x5A]
ORIGIN = 0xC000


def pattern():
    """The 2 KiB of CPU RAM the program leaves at power-on."""
    return bytes((i & 0xFF) ^ KEYS[i >> 8] for i in range(0x800))


def program():
    code = bytearray([0x78, 0xD8, 0xA2, 0xFF, 0x9A])  # SEI; CLD; LDX #$FF; TXS
    for page, key in enumerate(KEYS):
        # LDX #0; loop: TXA; EOR #key; STA $0p00,X; INX; BNE loop
        code += bytes([0xA2, 0x00, 0x8A, 0x49, key, 0x9D, 0x00, page, 0xE8, 0xD0, 0xF7])
    copy = ORIGIN + len(code)
    for page in range(8):
        # LDX #0; loop: LDA $0p00,X; STA $6p00,X; INX; BNE loop
        code += bytes([0xA2, 0x00, 0xBD, 0x00, page, 0x9D, 0x00, 0x60 + page, 0xE8, 0xD0, 0xF7])
    code += bytes([0x4C, copy & 0xFF, copy >> 8])  # JMP copy
    rti = ORIGIN + len(code)
    code.append(0x40)  # RTI, for the NMI and IRQ vectors (both stay off)
    return bytes(code), rti


def image():
    code, rti = program()
    prg = bytearray([0xFF] * 0x4000)
    prg[: len(code)] = code
    vectors = [rti, ORIGIN, rti]  # NMI, RESET, IRQ at $FFFA
    for k, address in enumerate(vectors):
        prg[0x3FFA + 2 * k] = address & 0xFF
        prg[0x3FFB + 2 * k] = address >> 8
    # iNES: one 16 KiB PRG bank, one 8 KiB CHR bank, mapper 0, battery.
    header = b"NES\x1a" + bytes([1, 1, 0x02, 0]) + bytes(8)
    return header + bytes(prg) + bytes(0x2000)


if __name__ == "__main__":
    if len(sys.argv) == 2 and sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        sys.exit(0)
    # An option is no file name: never write a ROM called "--help" or "-x".
    if len(sys.argv) != 2 or sys.argv[1].startswith("-"):
        sys.exit("usage: make_test_rom.py OUT.nes (--help: what it builds)")
    with open(sys.argv[1], "wb") as out:
        out.write(image())
