#!/usr/bin/env python3
# Draws the program's logo (logo.png, the "LOGO" resource shown in the view's corner): a blue
# rounded plate with a 3 x 3 grid of tiles, the middle one orange; and the second logo of printed
# sheets (logo2.png, "LOGO2"): a taller green plate with a 4 x 3 grid of tiles alone. Run it after
# changing it:
#   python3 resources/pictures/make_logo.py
import os
import struct
import zlib

BLUE, GREEN = (31, 78, 121, 255), (46, 125, 50, 255)
WHITE, ORANGE = (245, 245, 245, 255), (232, 176, 74, 255)


def plate(w, h, r, colour, grid, origin, orange, extra=None):
    """The pixel routine of a rounded plate with a grid of 6 px tiles and 2 px joints."""
    cols, rows = grid

    def pixel(x, y):
        cx = min(max(x, r), w - 1 - r)
        cy = min(max(y, r), h - 1 - r)
        if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
            return (0, 0, 0, 0)
        for row in range(rows):
            for col in range(cols):
                x0, y0 = origin[0] + col * 8, origin[1] + row * 8
                if x0 <= x < x0 + 6 and y0 <= y < y0 + 6:
                    return ORANGE if (row, col) == orange else WHITE
        if extra and extra(x, y):
            return WHITE
        return colour

    return pixel


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(name, w, h, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(w)) for y in range(h))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), name), "wb") as f:
        f.write(png)


# The first logo: three rows of tiles from (6, 3), a bar beside them.
def bar(x, y):
    return 34 <= x < 66 and (5 <= y < 9 or 12 <= y < 16 or 19 <= y < 23) and x < 66 - (y // 7) * 8


write_png("logo.png", 72, 28, plate(72, 28, 6, BLUE, (3, 3), (6, 3), (1, 1), bar))
write_png("logo2.png", 40, 30, plate(40, 30, 5, GREEN, (4, 3), (5, 4), (1, 2)))
