"""Shapes of the build-time launcher pictures: each is a test (x, y) -> inside, in picture pixels; and the
supersampled TGA writer that paints a list of (shape, RGBA) layers."""
import struct


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        qx = min(max(x, x0 + r), x1 - r)
        qy = min(max(y, y0 + r), y1 - r)
        return (x - qx) ** 2 + (y - qy) ** 2 <= r * r
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def pixel(layers_top_first, px, py, ss):
    acc = [0.0, 0.0, 0.0, 0.0]
    for sy in range(ss):
        for sx in range(ss):
            x = px + (sx + 0.5) / ss
            y = py + (sy + 0.5) / ss
            for shape, rgba in layers_top_first:
                if shape(x, y):
                    a = rgba[3] / 255.0
                    acc[0] += rgba[0] * a
                    acc[1] += rgba[1] * a
                    acc[2] += rgba[2] * a
                    acc[3] += a
                    break
    alpha = acc[3] / (ss * ss)
    if alpha <= 0:
        return (0, 0, 0, 0)
    return tuple(int(round(c / acc[3])) for c in acc[:3]) + (int(round(alpha * 255)),)


def write_tga(path, layers, w, h, ss, box):
    """Layers bottom first; pixels outside box (x0, y0, x1, y1, inclusive) stay transparent."""
    top_first = layers[::-1]
    x0, y0, x1, y1 = box
    out = bytearray(struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, w, h, 32, 0x28))
    for py in range(h):
        for px in range(w):
            if x0 <= px <= x1 and y0 <= py <= y1:
                r, g, b, a = pixel(top_first, px, py, ss)
            else:
                r = g = b = a = 0
            out += bytes((b, g, r, a))
    with open(path, "wb") as f:
        f.write(out)
