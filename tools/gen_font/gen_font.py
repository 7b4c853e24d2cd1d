#!/usr/bin/env python3
"""Generates platform/runtime/font8x8.inc: the 256 glyphs of the IBM PC 8 x 8 ROM character set
(code page 437) as a constexpr table, from three PSF1 console fonts.

  codes   0..127  iso01a-8x8.psf.gz  (console-data, GPL-2): the ROM glyphs
  codes 176..223  gr8x8.psf.gz       (console-data, GPL-2): the ROM box-drawing glyphs
  the rest        Uni2-VGA8.psf.gz   (console-setup-linux, public domain), looked up through
                  its Unicode table by the code page 437 code point of each code; except
                  the Greek letters, which come from gr8x8.psf.gz through its code page 737
                  layout, because Uni2-VGA8's 8 x 8 Greek slots hold copies of other
                  characters (alpha drawn as sharp s, Gamma as a box-drawing tee, pi as
                  three bars...)

Usage: gen_font.py [--fonts DIR] [--out FILE]
Defaults: the fonts in /work/shared/fonts (or /usr/share/consolefonts), the output
platform/runtime/font8x8.inc beside this repository's root. Python 3 standard library only.
"""

import argparse
import gzip
import os
import struct
import sys

PSF1_MAGIC = b"\x36\x04"
PSF1_MODE512 = 0x01
PSF1_MODEHASTAB = 0x02
PSF1_SEPARATOR = 0xFFFF
PSF1_STARTSEQ = 0xFFFE

# Code points that Uni2-VGA8 lacks, with the glyphs it has that come nearest, best first.
# A name ending in "/mirror" takes that glyph mirrored left to right.
NEAREST = {
    0x20A7: [0x0050],  # PESETA SIGN -> P
    0x2310: ["0x00AC/mirror"],  # REVERSED NOT SIGN -> NOT SIGN mirrored
    0x221E: [0x221D, 0xA74F, 0x0038],  # INFINITY -> PROPORTIONAL TO, oo, 8
    0x2229: [0x22C2, 0x03A0, 0x006E],  # INTERSECTION -> N-ARY INTERSECTION, PI, n
    0x2261: [0x2263, 0x039E, 0x003D],  # IDENTICAL TO -> STRICTLY EQUIVALENT, XI, =
}

# Glyphs of the ROM that the result must reproduce exactly.
KNOWN = {
    ord("T"): bytes.fromhex("FC B4 30 30 30 30 78 00"),
    ord("0"): bytes.fromhex("7C C6 CE DE F6 E6 7C 00"),
    ord("S"): bytes.fromhex("78 CC E0 70 1C CC 78 00"),
    0xC4: bytes.fromhex("00 00 00 00 FF 00 00 00"),
}


class Psf1:
    def __init__(self, path):
        with gzip.open(path, "rb") as f:
            data = f.read()
        if data[:2] != PSF1_MAGIC:
            sys.exit(f"gen_font: {path}: not a PSF1 font")
        mode, self.height = data[2], data[3]
        if self.height != 8:
            sys.exit(f"gen_font: {path}: glyphs are {self.height} rows high, not 8")
        count = 512 if mode & PSF1_MODE512 else 256
        end = 4 + count * 8
        if len(data) < end:
            sys.exit(f"gen_font: {path}: truncated")
        self.glyphs = [data[4 + i * 8 : 12 + i * 8] for i in range(count)]
        self.unicode = {}
        if mode & PSF1_MODEHASTAB:
            pos = end
            for glyph in range(count):
                in_sequence = False
                while True:
                    if pos + 2 > len(data):
                        sys.exit(f"gen_font: {path}: Unicode table truncated")
                    (value,) = struct.unpack_from("<H", data, pos)
                    pos += 2
                    if value == PSF1_SEPARATOR:
                        break
                    if value == PSF1_STARTSEQ:
                        in_sequence = True
                    elif not in_sequence:
                        self.unicode.setdefault(value, glyph)


def mirror(glyph):
    return bytes(int(f"{row:08b}"[::-1], 2) for row in glyph)


def cp437_code_point(code):
    return ord(bytes([code]).decode("cp437"))


def is_greek(code_point):
    return 0x0370 <= code_point <= 0x03FF


def cp737_position(code_point):
    """Where code page 737 (the layout of gr8x8's upper half) holds code_point, or None."""
    try:
        (position,) = chr(code_point).encode("cp737")
    except UnicodeEncodeError:
        return None
    return position if position >= 0x80 else None


def lookup(uni, greek, code_point):
    """The glyph for exactly code_point and its source, or None."""
    if is_greek(code_point):
        position = cp737_position(code_point)
        if position is not None:
            return greek.glyphs[position], f"U+{code_point:04X} from gr8x8 at {position:02X}h"
    if code_point in uni.unicode:
        return uni.glyphs[uni.unicode[code_point]], f"U+{code_point:04X}"
    return None


def unicode_glyph(uni, greek, code_point):
    """The glyph for code_point and how it was found."""
    found = lookup(uni, greek, code_point)
    if found is not None:
        return found
    for candidate in NEAREST.get(code_point, []):
        flip = isinstance(candidate, str)
        cp = int(candidate.split("/")[0], 16) if flip else candidate
        near = lookup(uni, greek, cp)
        if near is not None:
            glyph, source = near
            how = f"U+{code_point:04X} missing, nearest {source}"
            return (mirror(glyph), how + " mirrored") if flip else (glyph, how)
    sys.exit(f"gen_font: no glyph for code point U+{code_point:04X} and no nearest one")


def build(fonts_dir):
    rom = Psf1(os.path.join(fonts_dir, "iso01a-8x8.psf.gz"))
    box = Psf1(os.path.join(fonts_dir, "gr8x8.psf.gz"))
    uni = Psf1(os.path.join(fonts_dir, "Uni2-VGA8.psf.gz"))
    # The reason for taking the Greek letters elsewhere: in Uni2-VGA8 alpha carries the
    # bitmap of sharp s. Should a later font mend that, the rule wants looking at again.
    if uni.glyphs[uni.unicode[0x03B1]] != uni.glyphs[uni.unicode[0x00DF]]:
        sys.exit("gen_font: Uni2-VGA8's alpha is no longer a copy of sharp s: review the Greek rule")
    table, notes = [], []
    for code in range(256):
        if code < 128:
            table.append(rom.glyphs[code])
        elif 176 <= code <= 223:
            table.append(box.glyphs[code])
        else:
            glyph, how = unicode_glyph(uni, box, cp437_code_point(code))
            table.append(glyph)
            if how != f"U+{cp437_code_point(code):04X}":
                notes.append(f"{code:02X}h: {how}")
    for code, want in KNOWN.items():
        if table[code] != want:
            sys.exit(
                f"gen_font: glyph {code:02X}h is {table[code].hex(' ').upper()}, "
                f"the ROM's is {want.hex(' ').upper()}: wrong font or wrong range"
            )
    return table, notes


def render(table, notes):
    lines = [
        "// Generated by tools/gen_font/gen_font.py; do not edit by hand.",
        "// The IBM PC 8 x 8 ROM character set (code page 437): 256 glyphs of 8 rows, top row",
        "// first, most significant bit leftmost.",
        "//   codes   0..127: iso01a-8x8.psf.gz (Debian console-data 2:1.12-9, GPL-2)",
        "//   codes 176..223: gr8x8.psf.gz (Debian console-data 2:1.12-9, GPL-2)",
        "//   codes 128..175, 224..255: Uni2-VGA8.psf.gz (Debian console-setup-linux 1.221,",
        "//     public domain) through its Unicode table at each code's CP437 code point,",
        "//     except the Greek letters: gr8x8.psf.gz (GPL-2) through code page 737, since",
        "//     Uni2-VGA8's 8 x 8 Greek slots hold copies of other characters",
    ]
    if notes:
        lines.append("//   codes not taken from Uni2-VGA8 at their own code point:")
        lines += [f"//     {n}" for n in notes]
    lines.append("constexpr unsigned char font8x8[256][8] = {")
    for code, glyph in enumerate(table):
        row = ", ".join(f"0x{b:02X}" for b in glyph)
        lines.append(f"    {{{row}}}, // {code:02X}h")
    lines.append("};")
    return "\n".join(lines) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    default_fonts = "/work/shared/fonts"
    if not os.path.isdir(default_fonts):
        default_fonts = "/usr/share/consolefonts"
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fonts", default=default_fonts, help="folder holding the three fonts")
    parser.add_argument("--out", default=os.path.join(root, "platform", "runtime", "font8x8.inc"))
    args = parser.parse_args()
    table, notes = build(args.fonts)
    with open(args.out, "w", encoding="ascii") as f:
        f.write(render(table, notes))
    print(f"gen_font: wrote {args.out}")


if __name__ == "__main__":
    main()
