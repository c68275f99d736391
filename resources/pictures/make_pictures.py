#!/usr/bin/env python3
"""Draws the window's pictures and writes them as PNG files beside this script.

Only the standard library is used. Each picture is a list of shapes painted in order; every
pixel is sampled on a 6 x 6 grid and averaged, which smooths the edges.

    python3 resources/pictures/make_pictures.py [output folder]
"""

import math
import os
import struct
import sys
import zlib

SAMPLES = 6


def rgb(hex_colour, alpha=1.0):
    value = int(hex_colour.lstrip("#"), 16)
    return ((value >> 16) / 255.0, ((value >> 8) & 255) / 255.0, (value & 255) / 255.0, alpha)


WHITE = rgb("#ffffff")

# Shapes: predicates on a point (x, y) in pixel units, y downwards.


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def segment(ax, ay, bx, by, width):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        px, py = ax + t * dx - x, ay + t * dy - y
        return px * px + py * py <= (width / 2.0) ** 2
    return inside


def both(a, b):
    return lambda x, y: a(x, y) and b(x, y)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def render(size, shapes, samples=SAMPLES):
    """shapes: list of (predicate, (r, g, b, a)); returns rows of RGBA bytes."""
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for sy in range(samples):
                for sx in range(samples):
                    x = px + (sx + 0.5) / samples
                    y = py + (sy + 0.5) / samples
                    colour = [0.0, 0.0, 0.0, 0.0]
                    for inside, (r, g, b, a) in shapes:
                        if inside(x, y):
                            keep = 1.0 - a
                            colour = [r * a + colour[0] * keep, g * a + colour[1] * keep,
                                      b * a + colour[2] * keep, a + colour[3] * keep]
                    for i in range(4):
                        acc[i] += colour[i]
            n = samples * samples
            alpha = acc[3] / n
            if alpha > 0:
                pixel = [acc[i] / n / alpha for i in range(3)] + [alpha]
            else:
                pixel = [0.0, 0.0, 0.0, 0.0]
            row.extend(int(round(min(1.0, max(0.0, c)) * 255)) for c in pixel)
        rows.append(bytes(row))
    return rows


def png(rows, size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# Connection pictures, 48 x 48: a plug and a socket on their cables, pushed together (green)
# or pulled apart (red).

CABLE = rgb("#3b4450")
METAL = rgb("#c3c9d1")
METAL_EDGE = rgb("#6d7682")


def body(x0, y0, x1, y1, fill, edge, shine):
    return [(rounded(x0, y0, x1, y1, 3.0), edge),
            (rounded(x0 + 1.3, y0 + 1.3, x1 - 1.3, y1 - 1.3, 2.0), fill),
            (rounded(x0 + 2.3, y0 + 2.3, x1 - 2.3, y0 + 6.0, 1.2), shine)]


def prongs(x0, x1):
    shapes = []
    for top in (17.6, 27.0):
        shapes.append((rect(x0, top, x1, top + 3.4), METAL_EDGE))
        shapes.append((rect(x0, top + 0.9, x1 - 0.9, top + 2.5), METAL))
    return shapes


def neck(x0, x1, fill, edge):
    """The narrower grip between a body and its cable."""
    return [(rounded(x0, 18.5, x1, 29.5, 1.5), edge), (rect(x0 + 1.2, 19.7, x1 - 1.2, 28.3), fill)]


def connection(joined):
    if joined:
        fill, edge, shine = rgb("#3aa655"), rgb("#1f6b33"), rgb("#8fd6a0")
        plug_x, socket_x = 12.0, 22.0
    else:
        fill, edge, shine = rgb("#d9463f"), rgb("#8c2420"), rgb("#f0a29e")
        plug_x, socket_x = 7.0, 30.0
    shapes = [(segment(-2, 24, plug_x - 3, 24, 5.0), CABLE),
              (segment(socket_x + 15, 24, 50, 24, 5.0), CABLE)]
    shapes += neck(plug_x - 5.0, plug_x + 1.0, fill, edge)
    shapes += neck(socket_x + 11.0, socket_x + 17.0, fill, edge)
    shapes += prongs(plug_x + 10.0, plug_x + 17.0)
    shapes += body(plug_x, 14.0, plug_x + 11.0, 34.0, fill, edge, shine)
    shapes += body(socket_x, 12.0, socket_x + 12.0, 36.0, fill, edge, shine)
    if not joined:
        # The socket's two slots, waiting for the prongs.
        for top in (17.6, 27.0):
            shapes.append((rect(socket_x + 1.3, top, socket_x + 3.2, top + 3.4), edge))
    return shapes


# Flags, 24 x 24: a 21 x 15 flag in a thin dark frame, transparent around it. The sizes keep the
# stripes on whole pixels, so they stay sharp.

FLAG = (1.0, 4.0, 22.0, 19.0)


def flag(parts):
    x0, y0, x1, y1 = FLAG
    frame = (rect(x0 - 1, y0 - 1, x1 + 1, y1 + 1), rgb("#000000", 0.45))
    return [frame] + parts


def to_flag(u_size, v_size, predicate):
    """A predicate in flag units (u across, v down) placed on the flag area."""
    x0, y0, x1, y1 = FLAG
    box = rect(x0, y0, x1, y1)
    return lambda x, y: box(x, y) and predicate((x - x0) / (x1 - x0) * u_size,
                                                (y - y0) / (y1 - y0) * v_size)


def vertical_stripes(*colours):
    n = len(colours)
    return flag([(to_flag(n, 1, lambda u, v, i=i: i <= u < i + 1), c)
                 for i, c in enumerate(colours)])


def horizontal_stripes(*bands):
    """bands: (height, colour) from the top."""
    total = sum(h for h, _ in bands)
    parts, top = [], 0
    for h, c in bands:
        parts.append((to_flag(1, total, lambda u, v, t=top, h=h: t <= v < t + h), c))
        top += h
    return flag(parts)


def union_flag():
    # Drawn on a 60 x 30 grid; the red diagonals are counterchanged, as on the real flag.
    blue, red = rgb("#012169"), rgb("#c8102e")
    root5 = math.sqrt(5.0)

    def saltire(u, v, width):
        return abs(u - 2 * v) / root5 <= width or abs(u + 2 * v - 60) / root5 <= width

    def red_saltire(u, v):
        a = (u - 2 * v) / root5  # negative below the diagonal from the top hoist corner
        b = (u + 2 * v - 60) / root5  # positive below the diagonal from the bottom hoist corner
        if u < 30:
            return -2.0 <= a <= 0.0 or 0.0 <= b <= 2.0
        return 0.0 <= a <= 2.0 or -2.0 <= b <= 0.0

    return flag([(to_flag(60, 30, lambda u, v: True), blue),
                 (to_flag(60, 30, lambda u, v: saltire(u, v, 3.0)), WHITE),
                 (to_flag(60, 30, red_saltire), red),
                 (to_flag(60, 30, lambda u, v: abs(u - 30) <= 5 or abs(v - 15) <= 5), WHITE),
                 (to_flag(60, 30, lambda u, v: abs(u - 30) <= 3 or abs(v - 15) <= 3), red)])


# List state images, 16 x 16: a coloured square with a white sign.

def state_square(fill, edge):
    return [(rounded(0.0, 0.0, 16.0, 16.0, 2.5), edge), (rounded(1.0, 1.0, 15.0, 15.0, 1.8), fill)]


def state_device():
    figure = [(circle(8.0, 5.5, 2.7), WHITE),
              (both(circle(8.0, 15.5, 5.8), rect(0, 9.0, 16, 13.0)), WHITE)]
    return state_square(rgb("#35a04f"), rgb("#1f6b33")) + figure


def state_pin():
    amber, edge = rgb("#efa215"), rgb("#a86a00")
    key = [(minus(circle(5.5, 8.0, 3.5), circle(5.5, 8.0, 1.5)), WHITE),
           (rect(8.0, 7.0, 14.0, 9.0), WHITE),
           (rect(10.0, 9.0, 11.5, 12.0), WHITE),
           (rect(12.5, 9.0, 14.0, 11.0), WHITE)]
    return state_square(amber, edge) + key


# The program's icon (desktop menus): connected.png at 48 pixels, drawn again at the icon theme's
# larger sizes rather than scaled up, with the same number of samples per unit of the 48-pixel
# drawing (fewer per pixel).

def scaled(shapes, factor):
    return [(lambda x, y, inside=inside: inside(x / factor, y / factor), colour)
            for inside, colour in shapes]


ICON_SIZES = (64, 128, 256)

PICTURES = {
    "connected.png": (48, lambda: connection(True)),
    "disconnected.png": (48, lambda: connection(False)),
    "flag-it.png": (24, lambda: vertical_stripes(rgb("#009246"), WHITE, rgb("#ce2b37"))),
    "flag-en.png": (24, union_flag),
    "flag-fr.png": (24, lambda: vertical_stripes(rgb("#0055a4"), WHITE, rgb("#ef4135"))),
    "flag-de.png": (24, lambda: horizontal_stripes((1, rgb("#000000")), (1, rgb("#dd0000")),
                                                   (1, rgb("#ffce00")))),
    # 4 : 7 : 4 rather than 1 : 2 : 1, to fit 15 pixels.
    "flag-es.png": (24, lambda: horizontal_stripes((4, rgb("#aa151b")), (7, rgb("#f1bf00")),
                                                   (4, rgb("#aa151b")))),
    "flag-ru.png": (24, lambda: horizontal_stripes((1, WHITE), (1, rgb("#0039a6")),
                                                   (1, rgb("#d52b1e")))),
    "state-device.png": (16, state_device),
    "state-pin.png": (16, state_pin),
}
for _size in ICON_SIZES:
    PICTURES["icon-%d.png" % _size] = (_size, lambda s=_size: scaled(connection(True), s / 48.0),
                                       max(2, SAMPLES * 48 // _size))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, (size, shapes, *samples) in PICTURES.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(png(render(size, shapes(), *samples), size))


if __name__ == "__main__":
    main()
