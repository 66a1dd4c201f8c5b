#!/usr/bin/env python3
# Draws the program's logo (logo.png, the "LOGO" resource shown in the view's corner): a blue
# rounded plate with a 3 x 3 grid of tiles, the middle one orange; and the second logo of printed
# sheets (logo2.png, "LOGO2"): a taller green plate with the tiles alone. Run it after changing it:
#   python3 resources/pictures/make_logo.py
import os
import struct
import zlib

W, H = 72, 28
BLUE, WHITE, ORANGE = (31, 78, 121, 255), (245, 245, 245, 255), (232, 176, 74, 255)


def pixel(x, y):
    r = 6
    cx = min(max(x, r), W - 1 - r)
    cy = min(max(y, r), H - 1 - r)
    if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
        return (0, 0, 0, 0)
    # Three rows of tiles, 6 px with a 2 px joint, from (6, 3); a bar beside them.
    for row in range(3):
        for col in range(3):
            x0, y0 = 6 + col * 8, 3 + row * 8
            if x0 <= x < x0 + 6 and y0 <= y < y0 + 6:
                return ORANGE if (row, col) == (1, 1) else WHITE
    if 34 <= x < 66 and (5 <= y < 9 or 12 <= y < 16 or 19 <= y < 23) and x < 66 - (y // 7) * 8:
        return WHITE
    return BLUE


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(W)) for y in range(H))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "logo.png"), "wb") as f:
    f.write(png)

W2, H2 = 40, 30
GREEN = (46, 125, 50, 255)


def pixel2(x, y):
    r = 5
    cx = min(max(x, r), W2 - 1 - r)
    cy = min(max(y, r), H2 - 1 - r)
    if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
        return (0, 0, 0, 0)
    for row in range(3):
        for col in range(4):
            x0, y0 = 5 + col * 8, 4 + row * 8
            if x0 <= x < x0 + 6 and y0 <= y < y0 + 6:
                return ORANGE if (row, col) == (1, 2) else WHITE
    return GREEN


rows2 = b"".join(b"\0" + b"".join(bytes(pixel2(x, y)) for x in range(W2)) for y in range(H2))
png2 = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W2, H2, 8, 6, 0, 0, 0)) +
        chunk(b"IDAT", zlib.compress(rows2, 9)) + chunk(b"IEND", b""))
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "logo2.png"), "wb") as f:
    f.write(png2)
