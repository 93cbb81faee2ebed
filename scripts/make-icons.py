#!/usr/bin/env python3
"""Regenerate the icon files that are built from the XPM drawings in resources/.

The XPM files are the sources: edit them (any text editor, or an image editor
that keeps the palette), then run

    python3 scripts/make-icons.py

which writes

    resources/orlen2-editor.ico      16, 24, 32, 48 and 256 px, 32 bits per pixel with alpha
                                     (the 256 px image PNG-compressed, as Windows Vista and
                                     later read it): 16 and 32 are the drawings' own pixels,
                                     256 the 32 px drawing scaled 8x pixel for pixel, 24 and 48
                                     the 32 px drawing scaled by 3/4 and 3/2, each output pixel
                                     the average of the area it covers (edges in part-alpha)
    resources/installer-side.bmp     the installer's finish-page picture, 164 x 314, 24 bits:
                                     the 32 px drawing at 4x on the icon's own background colours
    resources/about.ico              32 and 16 px, 4 bits per pixel (16-colour palette)
    resources/orlen2-editor-128.png  the 32 px drawing scaled 4x, nearest neighbour
    resources/web-icon-192.png       the browser page's app icons: the 32 px drawing scaled
    resources/web-icon-512.png       6x and 16x, nearest neighbour
    resources/web-icon-maskable.png  512 px for launchers that cut icons to a circle or a
                                     squircle: the drawing at 10x inside the middle 320 px,
                                     on the icon's bottom background colour to the edges

`python3 scripts/make-icons.py --check` writes nothing and fails if any of those
files differs from what the sources give. The output is byte-for-byte
reproducible. Only the Python standard library is used.
"""

import argparse
import re
import struct
import sys
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
RESOURCES = ROOT / "resources"


class IconError(Exception):
    pass


class Picture:
    """A palette picture: palette[i] is (r, g, b) or None for transparent."""

    def __init__(self, width, height, palette, pixels):
        self.width = width
        self.height = height
        self.palette = palette
        self.pixels = pixels  # rows of palette indices, top row first

    def transparent_index(self):
        for i, colour in enumerate(self.palette):
            if colour is None:
                return i
        return None


# --- XPM -------------------------------------------------------------------

_NAMED_COLOURS = {"black": (0, 0, 0), "white": (255, 255, 255)}


def _parse_colour(text, where):
    value = text.strip()
    lowered = value.lower()
    if lowered in ("none", "transparent"):
        return None
    if lowered in _NAMED_COLOURS:
        return _NAMED_COLOURS[lowered]
    m = re.fullmatch(r"#([0-9a-fA-F]+)", value)
    if m and len(m.group(1)) in (3, 6, 9, 12):
        digits = m.group(1)
        n = len(digits) // 3
        channels = [int(digits[i * n:(i + 1) * n], 16) for i in range(3)]
        if n == 1:
            return tuple(c * 17 for c in channels)
        return tuple(c >> (4 * n - 8) for c in channels)
    raise IconError("%s: colour %r is not #rgb, #rrggbb or None" % (where, value))


def _strip_comments(text):
    out = []
    i = 0
    in_string = False
    while i < len(text):
        ch = text[i]
        if in_string:
            out.append(ch)
            if ch == "\\" and i + 1 < len(text):
                out.append(text[i + 1])
                i += 1
            elif ch == '"':
                in_string = False
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            if end < 0:
                raise IconError("unterminated comment")
            i = end + 2
            continue
        else:
            out.append(ch)
            if ch == '"':
                in_string = True
        i += 1
    return "".join(out)


def read_xpm(path):
    text = path.read_text(encoding="ascii")
    if not text.startswith("/* XPM */"):
        raise IconError("%s: does not start with /* XPM */" % path)
    strings = re.findall(r'"((?:[^"\\]|\\.)*)"', _strip_comments(text))
    if not strings:
        raise IconError("%s: no XPM strings" % path)
    try:
        width, height, ncolours, cpp = (int(v) for v in strings[0].split()[:4])
    except ValueError:
        raise IconError("%s: bad XPM header %r" % (path, strings[0])) from None
    if len(strings) < 1 + ncolours + height:
        raise IconError("%s: expected %d colours and %d rows" % (path, ncolours, height))

    keys = {}
    palette = []
    for n, line in enumerate(strings[1:1 + ncolours], start=1):
        where = "%s: colour %d" % (path, n)
        key, rest = line[:cpp], line[cpp:].split()
        # Pairs of <context> <value>; the "c" (colour) context is the one that counts.
        colour = None
        found = False
        for j in range(0, len(rest) - 1, 2):
            if rest[j] == "c":
                colour = _parse_colour(rest[j + 1], where)
                found = True
        if not found:
            raise IconError("%s: no 'c' colour" % where)
        if key in keys:
            raise IconError("%s: key %r used twice" % (where, key))
        keys[key] = len(palette)
        palette.append(colour)

    pixels = []
    for y, row in enumerate(strings[1 + ncolours:1 + ncolours + height]):
        if len(row) != width * cpp:
            raise IconError("%s: row %d has %d characters, expected %d" % (path, y, len(row), width * cpp))
        try:
            pixels.append([keys[row[x:x + cpp]] for x in range(0, len(row), cpp)])
        except KeyError as e:
            raise IconError("%s: row %d uses undefined key %s" % (path, y, e)) from None
    return Picture(width, height, palette, pixels)


def compact(picture):
    """Drop unused palette entries; the transparent entry, if used, becomes index 0."""
    used = sorted({i for row in picture.pixels for i in row})
    transparent = [i for i in used if picture.palette[i] is None]
    opaque = [i for i in used if picture.palette[i] is not None]
    order = transparent + opaque
    remap = {old: new for new, old in enumerate(order)}
    return Picture(picture.width, picture.height, [picture.palette[i] for i in order],
                   [[remap[i] for i in row] for row in picture.pixels])


# --- ICO (palette BMP with an AND mask) -------------------------------------

def _pack_bits(indices, bpp):
    """Pack palette indices MSB first and pad the row to a multiple of 4 bytes."""
    per_byte = 8 // bpp
    out = bytearray()
    for start in range(0, len(indices), per_byte):
        byte = 0
        chunk = indices[start:start + per_byte]
        for k in range(per_byte):
            byte <<= bpp
            if k < len(chunk):
                byte |= chunk[k]
        out.append(byte)
    while len(out) % 4:
        out.append(0)
    return bytes(out)


def ico_image(picture, bpp):
    """One icon image: BITMAPINFOHEADER, palette, XOR bitmap, AND mask."""
    pic = compact(picture)
    limit = 1 << bpp
    if len(pic.palette) > limit:
        raise IconError("%d x %d picture has %d colours, more than %d-bit allows"
                        % (pic.width, pic.height, len(pic.palette), bpp))
    transparent = pic.transparent_index()

    palette = bytearray()
    for colour in pic.palette + [(0, 0, 0)] * (limit - len(pic.palette)):
        r, g, b = colour if colour is not None else (0, 0, 0)  # transparent shows black in XOR
        palette += bytes((b, g, r, 0))

    xor = b"".join(_pack_bits(row, bpp) for row in reversed(pic.pixels))
    mask = b"".join(_pack_bits([1 if i == transparent else 0 for i in row], 1)
                    for row in reversed(pic.pixels))

    header = struct.pack("<IiiHHIIiiII",
                         40,                  # biSize
                         pic.width,
                         pic.height * 2,      # XOR and AND bitmaps stacked
                         1,                   # biPlanes
                         bpp,                 # biBitCount
                         0,                   # BI_RGB
                         len(xor) + len(mask),
                         0, 0,                # pixels per metre: not given
                         0,                   # biClrUsed: 0 means all 2^bpp
                         0)                   # biClrImportant
    return header + bytes(palette) + xor + mask, pic


def make_ico(pictures, bpp):
    images = [ico_image(p, bpp) for p in pictures]
    out = struct.pack("<HHH", 0, 1, len(images))  # ICONDIR: reserved, type 1 = icon, count
    offset = 6 + 16 * len(images)
    for data, pic in images:
        if not (1 <= pic.width <= 256 and 1 <= pic.height <= 256):
            raise IconError("icon images must be 1..256 pixels a side")
        out += struct.pack("<BBBBHHII",
                           pic.width % 256, pic.height % 256,
                           (1 << bpp) if bpp < 8 else 0,  # bColorCount
                           0, 1, bpp, len(data), offset)
        offset += len(data)
    return out + b"".join(data for data, _ in images)


# --- 32-bit pictures with alpha ---------------------------------------------

def rgba(picture):
    """Rows of (r, g, b, a): the palette's colours, its transparent entry as (0, 0, 0, 0)."""
    return [[picture.palette[i] + (255,) if picture.palette[i] is not None else (0, 0, 0, 0) for i in row]
            for row in picture.pixels]


def enlarge(rows, factor):
    """Each pixel repeated `factor` times across and down."""
    return [[p for p in row for _ in range(factor)] for row in rows for _ in range(factor)]


def shrink(rows, factor):
    """Each `factor` x `factor` block averaged into one pixel, colours weighted
    by their alpha so that transparent pixels lend no colour to an edge."""
    out = []
    for y in range(0, len(rows), factor):
        line = []
        for x in range(0, len(rows[0]), factor):
            block = [rows[y + j][x + i] for j in range(factor) for i in range(factor)]
            alpha = sum(p[3] for p in block)
            if alpha == 0:
                line.append((0, 0, 0, 0))
                continue
            colour = tuple((sum(p[c] * p[3] for p in block) + alpha // 2) // alpha for c in range(3))
            n = len(block)
            line.append(colour + ((alpha + n // 2) // n,))
        out.append(line)
    return out


def ico_image_rgba(rows):
    """One icon image: BITMAPINFOHEADER, 32-bit BGRA bitmap, AND mask."""
    height, width = len(rows), len(rows[0])
    xor = b"".join(bytes(c for r, g, b, a in row for c in (b, g, r, a)) for row in reversed(rows))
    mask = b"".join(_pack_bits([1 if a == 0 else 0 for *_, a in row], 1) for row in reversed(rows))
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + xor + mask


def make_ico_rgba(images):
    """An icon of 32-bit images with alpha; those of 256 px kept as PNG."""
    blobs = [make_png_rgba(rows) if len(rows) >= 256 else ico_image_rgba(rows) for rows in images]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for rows, blob in zip(images, blobs):
        height, width = len(rows), len(rows[0])
        if not (1 <= width <= 256 and 1 <= height <= 256):
            raise IconError("icon images must be 1..256 pixels a side")
        out += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    return out + b"".join(blobs)


def make_png_rgba(rows):
    """A PNG of 8-bit RGBA (colour type 6)."""
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in rows)
    out = b"\x89PNG\r\n\x1a\n"
    out += _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    out += _chunk(b"IDAT", zlib.compress(raw, 9))
    out += _chunk(b"IEND", b"")
    return out


def make_maskable_png(picture, size, scale, background):
    """The drawing scaled `scale` x in the middle of a `size` px square of
    `background`, which also shows through its transparent pixels: a
    launcher may cut away anything outside the middle circle of 80 %."""
    drawing = enlarge(rgba(picture), scale)
    at = (size - len(drawing)) // 2
    rows = [[background + (255,)] * size for _ in range(size)]
    for y, line in enumerate(drawing):
        for x, pixel in enumerate(line):
            if pixel[3]:
                rows[at + y][at + x] = pixel
    return make_png_rgba(rows)


def make_side_bmp(picture):
    """The installer's 164 x 314 finish-page picture: the drawing at 4x,
    centred near the top, on a fall from the icon's top background colour
    to its bottom one (the palette's "c" and "a")."""
    width, height, scale = 164, 314, 4
    top, bottom = (0x2e, 0x38, 0x58), (0x1d, 0x23, 0x3a)
    rows = [[tuple(t + (b - t) * y // (height - 1) for t, b in zip(top, bottom))] * width for y in range(height)]
    icon = enlarge(rgba(picture), scale)
    left, upper = (width - len(icon[0])) // 2, 48
    for y, line in enumerate(icon):
        row = list(rows[upper + y])
        for x, (r, g, b, a) in enumerate(line):
            under = row[left + x]
            row[left + x] = tuple((c * a + u * (255 - a) + 127) // 255 for c, u in zip((r, g, b), under))
        rows[upper + y] = row
    pixels = b"".join(bytes(c for r, g, b in row for c in (b, g, r)) + bytes(-3 * width % 4)
                      for row in reversed(rows))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(info) + len(pixels), 0, 0, 14 + len(info)) + info + pixels


# --- PNG --------------------------------------------------------------------

def _chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def make_png(picture, scale):
    """An indexed PNG (colour type 3) with tRNS, scaled by an integer factor."""
    pic = compact(picture)
    if len(pic.palette) > 256:
        raise IconError("PNG palette holds at most 256 colours")
    width, height = pic.width * scale, pic.height * scale
    raw = bytearray()
    for row in pic.pixels:
        line = bytes(i for i in row for _ in range(scale))
        for _ in range(scale):
            raw.append(0)  # filter: none
            raw += line
    plte = b"".join(bytes(c if c is not None else (0, 0, 0)) for c in pic.palette)
    out = b"\x89PNG\r\n\x1a\n"
    out += _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
    out += _chunk(b"PLTE", plte)
    if pic.transparent_index() is not None:
        out += _chunk(b"tRNS", b"\x00")  # compact() put the transparent entry first
    out += _chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    out += _chunk(b"IEND", b"")
    return out


# --- main -------------------------------------------------------------------

def outputs():
    def xpm(name, size):
        pic = read_xpm(RESOURCES / name)
        if (pic.width, pic.height) != (size, size):
            raise IconError("%s: is %d x %d, expected %d x %d" % (name, pic.width, pic.height, size, size))
        return pic

    program32 = xpm("orlen2-editor.xpm", 32)
    program16 = xpm("orlen2-editor-16.xpm", 16)
    about32 = xpm("about-32.xpm", 32)
    about16 = xpm("about-16.xpm", 16)
    return {
        # Largest first, as Windows' own icons are laid out.
        "orlen2-editor.ico": make_ico_rgba([enlarge(rgba(program32), 8), shrink(enlarge(rgba(program32), 3), 2),
                                            rgba(program32), shrink(enlarge(rgba(program32), 3), 4),
                                            rgba(program16)]),
        "installer-side.bmp": make_side_bmp(program32),
        "about.ico": make_ico([about32, about16], 4),
        "orlen2-editor-128.png": make_png(program32, 4),
        "web-icon-192.png": make_png(program32, 6),
        "web-icon-512.png": make_png(program32, 16),
        "web-icon-maskable.png": make_maskable_png(program32, 512, 10, (0x1d, 0x23, 0x3a)),
    }


def main(argv=None):
    parser = argparse.ArgumentParser(description="Build the .ico files and the PNGs from resources/*.xpm.")
    parser.add_argument("--check", action="store_true",
                        help="write nothing; exit 1 if a generated file is missing or out of date")
    args = parser.parse_args(argv)
    try:
        files = outputs()
    except (IconError, OSError) as e:
        print("make-icons: %s" % e, file=sys.stderr)
        return 2

    stale = []
    for name, data in files.items():
        path = RESOURCES / name
        current = path.read_bytes() if path.exists() else None
        if current == data:
            print("up to date  resources/%s" % name)
        elif args.check:
            stale.append(name)
            print("out of date resources/%s" % name)
        else:
            path.write_bytes(data)
            print("wrote       resources/%s (%d bytes)" % (name, len(data)))
    if stale:
        print("make-icons: run python3 scripts/make-icons.py", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
