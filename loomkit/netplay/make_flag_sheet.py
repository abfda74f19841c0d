#!/usr/bin/env python3
"""Cuts the region flags out of Debian's colour emoji font into one sheet for the launcher.

The sheet is 26 x 26 cells: the cell in row A..Z and column A..Z holds the flag of that two-letter region, the
other cells stay transparent. A flag is the GSUB ligature of its two regional indicator letters: the ligature
glyphs are looked up here and their bitmaps scaled down to one cell each.
usage: make_flag_sheet.py NotoColorEmoji.ttf out.png
"""
import struct
import sys
import zlib

from fontTools.ttLib import TTFont

SCALE = 4  # 136 x 128 bitmaps become 34 x 32 cells


def png_chunks(data):
    pos = 8
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        yield kind, data[pos + 8:pos + 8 + length]
        pos += 12 + length


def decode_png(data):
    """RGBA rows of an 8-bit, non-interlaced PNG (palette, RGB or RGBA)."""
    palette, alpha, idat = [], [], b""
    for kind, body in png_chunks(data):
        if kind == b"IHDR":
            width, height, depth, color, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or interlace or color not in (2, 3, 6):
                raise ValueError("unsupported PNG")
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"tRNS":
            alpha = list(body)
        elif kind == b"IDAT":
            idat += body
    bpp = {2: 3, 3: 1, 6: 4}[color]
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        if color == 3:
            rgba = bytearray()
            for v in line:
                r, g, bl = palette[v]
                rgba += bytes((r, g, bl, alpha[v] if v < len(alpha) else 255))
        elif color == 2:
            rgba = bytearray()
            for i in range(0, stride, 3):
                rgba += line[i:i + 3] + b"\xff"
        else:
            rgba = line
        rows.append(rgba)
    return width, height, rows


def encode_png(width, height, pixels):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\x00" + bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    font = TTFont(sys.argv[1], lazy=True)
    cmap = font.getBestCmap()
    letters = [cmap.get(0x1F1E6 + i) for i in range(26)]
    index = {name: i for i, name in enumerate(letters) if name}
    flags = {}
    for lookup in font["GSUB"].table.LookupList.Lookup:
        for sub in lookup.SubTable:
            if lookup.LookupType == 7:
                sub = sub.ExtSubTable
            if getattr(sub, "LookupType", lookup.LookupType) != 4:
                continue
            for first, ligatures in sub.ligatures.items():
                if first not in index:
                    continue
                for lig in ligatures:
                    if len(lig.Component) == 1 and lig.Component[0] in index:
                        flags.setdefault((index[first], index[lig.Component[0]]), lig.LigGlyph)
    strike = font["CBDT"].strikeData[0]
    cell_w = cell_h = None
    sheet = None
    for (row, col), glyph in sorted(flags.items()):
        if glyph not in strike:
            continue
        bitmap = strike[glyph]
        if hasattr(bitmap, "decompile") and not hasattr(bitmap, "imageData"):
            bitmap.decompile()
        data = bitmap.imageData
        w, h, rows = decode_png(data[data.find(b"\x89PNG"):])
        if cell_w is None:
            cell_w, cell_h = w // SCALE, h // SCALE
            sheet = bytearray(26 * cell_w * 26 * cell_h * 4)
        sheet_w = 26 * cell_w
        for cy in range(min(cell_h, h // SCALE)):
            for cx in range(min(cell_w, w // SCALE)):
                acc = [0, 0, 0, 0]
                for dy in range(SCALE):
                    src = rows[cy * SCALE + dy]
                    for dx in range(SCALE):
                        o = (cx * SCALE + dx) * 4
                        a = src[o + 3]
                        acc[0] += src[o] * a
                        acc[1] += src[o + 1] * a
                        acc[2] += src[o + 2] * a
                        acc[3] += a
                o = ((row * cell_h + cy) * sheet_w + col * cell_w + cx) * 4
                if acc[3]:
                    sheet[o:o + 4] = bytes((acc[0] // acc[3], acc[1] // acc[3], acc[2] // acc[3],
                                            acc[3] // (SCALE * SCALE)))
    if sheet is None:
        sys.exit("no flags in " + sys.argv[1])
    with open(sys.argv[2], "wb") as out:
        out.write(encode_png(26 * cell_w, 26 * cell_h, sheet))


if __name__ == "__main__":
    main()
