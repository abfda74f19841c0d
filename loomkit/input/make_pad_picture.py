#!/usr/bin/env python3
"""Draws a players card's pad picture, 3x3 supersampled, written as a 32-bit top-left TGA with alpha.
  genesis (default): a three-button pad seen from above (two lobes, the D-pad on the left, Start in the middle,
                     A, B and C on a slant on the right, the cable at the top);
  generic: the plain pad of consoles without a picture of their own (two grips, shoulder buttons, the D-pad on
           the left, four face buttons in a diamond on the right, Select and Start between them).
Usage: make_pad_picture.py OUT.tga [genesis|generic]"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from picture_shapes import minus, rect, rounded, union  # noqa: E402

W, H = 240, 156
SS = 3  # samples per axis


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r0, r1):
    return lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1


def genesis_layers():
    body = minus(union(circle(72, 84, 64), circle(168, 84, 64), rounded(72, 24, 168, 140, 24)), circle(120, 178, 46))
    body_inner = minus(union(circle(72, 84, 61), circle(168, 84, 61), rounded(72, 27, 168, 137, 22)),
                       circle(120, 178, 49))
    cable = rect(115, 0, 125, 26)
    dpad_plate = circle(70, 82, 31)
    dpad = union(rounded(62, 58, 78, 106, 3), rounded(46, 74, 94, 90, 3))
    dpad_dimple = circle(70, 82, 5)
    start = rounded(108, 60, 132, 69, 4)
    buttons = [(148, 100), (174, 86), (200, 72)]
    button_shapes = [circle(x, y, 12) for x, y in buttons]
    button_rims = [ring(x, y, 10, 12) for x, y in buttons]
    badge = rounded(100, 36, 140, 44, 3)
    # Later layers paint over earlier ones: (shape, RGBA).
    return [
        (cable, (40, 40, 46, 255)),
        (body, (86, 86, 96, 255)),
        (body_inner, (36, 36, 42, 255)),
        (badge, (120, 30, 36, 255)),
        (dpad_plate, (24, 24, 28, 255)),
        (dpad, (70, 70, 80, 255)),
        (dpad_dimple, (50, 50, 58, 255)),
        (start, (70, 70, 80, 255)),
    ] + [(s, (56, 56, 66, 255)) for s in button_shapes] + [(s, (104, 104, 118, 255)) for s in button_rims]


def generic_layers():
    grips = union(circle(58, 104, 42), circle(182, 104, 42))
    body = union(rounded(34, 34, 206, 112, 30), grips)
    body_inner = union(rounded(37, 37, 203, 109, 27), circle(58, 104, 39), circle(182, 104, 39))
    shoulders = union(rounded(40, 22, 96, 40, 8), rounded(144, 22, 200, 40, 8))
    dpad_plate = circle(70, 72, 27)
    dpad = union(rounded(63, 51, 77, 93, 3), rounded(49, 65, 91, 79, 3))
    faces = [(170, 52), (190, 72), (170, 92), (150, 72)]
    face_shapes = [circle(x, y, 10) for x, y in faces]
    face_rims = [ring(x, y, 8, 10) for x, y in faces]
    small = union(rounded(102, 66, 116, 74, 4), rounded(124, 66, 138, 74, 4))
    return [
        (shoulders, (64, 64, 74, 255)),
        (body, (86, 86, 96, 255)),
        (body_inner, (36, 36, 42, 255)),
        (dpad_plate, (24, 24, 28, 255)),
        (dpad, (70, 70, 80, 255)),
        (small, (70, 70, 80, 255)),
    ] + [(s, (56, 56, 66, 255)) for s in face_shapes] + [(s, (104, 104, 118, 255)) for s in face_rims]


LAYERS = generic_layers() if len(sys.argv) > 2 and sys.argv[2] == "generic" else genesis_layers()
TOP_FIRST = LAYERS[::-1]


def pixel(px, py):
    if px < 6 or px > 234 or py > 150:
        return (0, 0, 0, 0)
    acc = [0.0, 0.0, 0.0, 0.0]
    for sy in range(SS):
        for sx in range(SS):
            x = px + (sx + 0.5) / SS
            y = py + (sy + 0.5) / SS
            colour = None
            for shape, rgba in TOP_FIRST:
                if shape(x, y):
                    colour = rgba
                    break
            if colour:
                a = colour[3] / 255.0
                acc[0] += colour[0] * a
                acc[1] += colour[1] * a
                acc[2] += colour[2] * a
                acc[3] += a
    n = SS * SS
    alpha = acc[3] / n
    if alpha <= 0:
        return (0, 0, 0, 0)
    return tuple(int(round(c / acc[3])) for c in acc[:3]) + (int(round(alpha * 255)),)


def main():
    out = bytearray(struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, W, H, 32, 0x28))
    for py in range(H):
        for px in range(W):
            r, g, b, a = pixel(px, py)
            out += bytes((b, g, r, a))
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
