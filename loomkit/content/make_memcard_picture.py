#!/usr/bin/env python3
"""Draws the save panel's memory card picture: a grey PS1-style card seen from the front (a bevelled top right
corner, the connector slot along the top, a recessed label with its coloured bands, grip lines at the bottom).
3x3 supersampled, written as a 32-bit top-left TGA with alpha.  Usage: make_memcard_picture.py OUT_DIR"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from picture_shapes import minus, rect, rounded, union, write_tga  # noqa: E402

W, H = 148, 164  # the card's width to height, 0.902439
SS = 3


def corner_cut(edge, top, inset):
    # Removes the top right corner above the diagonal that starts `inset` left of the right edge.
    return lambda x, y: (x - (edge - inset)) > (y - top)


body = minus(rounded(4, 4, 144, 160, 8), corner_cut(144, 4, 22))
body_inner = minus(rounded(8, 8, 140, 156, 6), corner_cut(140, 8, 20))
connector = rounded(22, 12, 106, 24, 3)
contacts = union(*[rect(x, 15, x + 4, 21) for x in range(28, 100, 9)])
recess = rounded(16, 36, 132, 126, 5)
label_area = rounded(20, 40, 128, 122, 4)
band_top = rect(20, 52, 128, 66)
band_low = rect(20, 96, 128, 102)
grips = union(*[rect(30, y, 118, y + 2) for y in (134, 140, 146)])

LAYERS = [
    (body, (96, 98, 110, 255)),
    (body_inner, (168, 170, 180, 255)),
    (connector, (70, 72, 82, 255)),
    (contacts, (196, 170, 90, 255)),
    (recess, (128, 130, 142, 255)),
    (label_area, (232, 232, 238, 255)),
    (band_top, (58, 108, 206, 255)),
    (band_low, (206, 64, 70, 255)),
    (grips, (138, 140, 150, 255)),
]


def main():
    write_tga(os.path.join(sys.argv[1], "memcard.tga"), LAYERS, W, H, SS, (0, 0, W - 1, H - 1))


if __name__ == "__main__":
    main()
