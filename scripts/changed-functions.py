#!/usr/bin/env python3
"""Names the code that differs between two builds of a shared library: each
exported function whose instructions differ, one a line, and for internal
code that differs, "between A B", the exported functions around it.
Instructions are compared with addresses, offsets and padding left out, so
code that only moved does not count.

    changed-functions.py OLD.so NEW.so
"""
import re
import subprocess
import sys


def pieces(path):
    """The library's code cut into exported functions and the stretches
    between them, each by name, as lists of instructions."""
    symbols = []
    table = subprocess.run(["nm", "-D", "-S", "--defined-only", path], capture_output=True, text=True, check=True)
    for line in table.stdout.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[2] in "Tt":
            symbols.append((int(fields[0], 16), int(fields[1], 16), fields[3].split("@")[0]))
    symbols.sort()
    listing = subprocess.run(["objdump", "-d", "--no-show-raw-insn", path], capture_output=True, text=True, check=True)
    code = {}
    at_symbol = 0
    for line in listing.stdout.splitlines():
        match = re.match(r"\s+([0-9a-f]+):\s+(.*)", line)
        if not match or re.match(r"(data16 |cs )*(nop|xchg\s+%ax,%ax)", match.group(2)):  # padding
            continue
        address = int(match.group(1), 16)
        while at_symbol < len(symbols) and address >= symbols[at_symbol][0] + symbols[at_symbol][1]:
            at_symbol += 1
        if at_symbol < len(symbols) and address >= symbols[at_symbol][0]:
            name = symbols[at_symbol][2]
        else:
            before = symbols[at_symbol - 1][2] if at_symbol > 0 else "-"
            after = symbols[at_symbol][2] if at_symbol < len(symbols) else "-"
            name = f"between {before} {after}"
        text = re.sub(r"<[^>]*>", "", match.group(2))
        code.setdefault(name, []).append(re.sub(r"(0x)?[0-9a-f]{3,}", "N", text))
    return code


old, new = pieces(sys.argv[1]), pieces(sys.argv[2])
for name in sorted(set(old) | set(new)):
    if old.get(name) != new.get(name):
        print(name)
