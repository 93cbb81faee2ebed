#!/usr/bin/env python3
"""Write one XPM drawing from resources/ as a PNG, pixel for pixel.

    python3 packaging/xpm2png.py [--size N] INPUT.xpm OUTPUT.png

The build runs this to put the program's 16 and 32 px drawings into the
icon theme. It reads the XPM and writes the PNG with the same code that
scripts/make-icons.py uses for the Windows icons and the 128 px PNG, so the
installed icons are the very pixels of the drawings. With --size, the
drawing must be N x N pixels. Only the Python standard library is used, and
the output is byte-for-byte reproducible.
"""

import argparse
import runpy
import sys
import types
from pathlib import Path

MAKE_ICONS = Path(__file__).resolve().parent.parent / "scripts" / "make-icons.py"


def load_make_icons():
    sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
    return types.SimpleNamespace(**runpy.run_path(str(MAKE_ICONS), run_name="make_icons"))


def main(argv=None):
    parser = argparse.ArgumentParser(description="Convert an XPM drawing to a PNG of the same size.")
    parser.add_argument("--size", type=int, help="the width and height the drawing must have")
    parser.add_argument("input", type=Path, help="the XPM file")
    parser.add_argument("output", type=Path, help="the PNG file to write")
    args = parser.parse_args(argv)

    try:
        icons = load_make_icons()
    except (OSError, SyntaxError) as e:
        print("xpm2png: cannot load %s: %s" % (MAKE_ICONS, e), file=sys.stderr)
        return 2
    try:
        picture = icons.read_xpm(args.input)
        if args.size is not None and (picture.width, picture.height) != (args.size, args.size):
            raise icons.IconError("%s: is %d x %d, expected %d x %d"
                                  % (args.input, picture.width, picture.height, args.size, args.size))
        data = icons.make_png(picture, 1)
        # Write next to the target and rename, so an interrupted build never
        # leaves half a PNG that looks up to date.
        args.output.parent.mkdir(parents=True, exist_ok=True)
        partial = args.output.with_name(args.output.name + ".part")
        partial.write_bytes(data)
        partial.replace(args.output)
    except (icons.IconError, OSError) as e:
        print("xpm2png: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
