#!/usr/bin/env python3
"""Draws the Transfer Pak card's Game Boy cartridge pictures: a grey cartridge seen from the front (the cut top
right corner, grip ridges, a label in its recess, the arrow at the bottom) with a red, blue, yellow or green label,
and an empty slot (the outline alone) for no cartridge.  3x3 supersampled, written as 32-bit top-left TGAs with
alpha.  Usage: make_cartridge_pictures.py OUT_DIR"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from picture_shapes import minus, rect, rounded, union, write_tga  # noqa: E402

W, H = 240, 156
SS = 3  # samples per axis

LABELS = {
    "red": (200, 54, 60),
    "blue": (52, 96, 200),
    "yellow": (226, 186, 40),
    "green": (60, 160, 80),
}


def corner_cut(edge, top, inset):
    # Removes the top right corner above the diagonal that starts `inset` left of the right edge.
    return lambda x, y: (x - (edge - inset)) > (y - top)


def down_arrow(cx, y0, y1, half):
    return lambda x, y: y0 <= y <= y1 and abs(x - cx) <= half * (y1 - y) / (y1 - y0)


body = minus(rounded(58, 4, 182, 152, 7), corner_cut(182, 4, 16))
body_inner = minus(rounded(61, 7, 179, 149, 5), corner_cut(179, 7, 15))
ridges = union(*[rect(70, y, 150, y + 2) for y in (14, 20, 26)])
recess = rounded(68, 38, 172, 132, 4)
label_area = rounded(72, 42, 168, 128, 3)
stripe = rect(72, 50, 168, 60)
art = rounded(86, 68, 154, 120, 3)
arrow = down_arrow(120, 137, 147, 8)

SHELL = [
    (body, (104, 104, 114, 255)),
    (body_inner, (158, 158, 168, 255)),
    (ridges, (126, 126, 136, 255)),
    (recess, (120, 120, 130, 255)),
]


def cartridge_layers(colour):
    lighter = tuple(min(255, c + 70) for c in colour)
    darker = tuple(c * 3 // 5 for c in colour)
    return SHELL + [
        (label_area, colour + (255,)),
        (stripe, (236, 236, 240, 255)),
        (art, lighter + (255,)),
        (minus(art, rounded(90, 72, 150, 116, 2)), darker + (255,)),
        (arrow, (120, 120, 130, 255)),
    ]


def empty_layers():
    dashes = lambda x, y: int((x + y) // 8) % 2 == 0
    outline = minus(body, body_inner)
    return [
        (body, (150, 150, 160, 48)),
        (minus(outline, dashes), (150, 150, 160, 200)),
        (minus(recess, label_area), (150, 150, 160, 120)),
    ]


def write_picture(path, layers):
    write_tga(path, layers, W, H, SS, (56, 2, 184, 154))


def main():
    out_dir = sys.argv[1]
    write_picture(os.path.join(out_dir, "cart_empty.tga"), empty_layers())
    for name, colour in LABELS.items():
        write_picture(os.path.join(out_dir, "cart_%s.tga" % name), cartridge_layers(colour))


if __name__ == "__main__":
    main()
