#!/usr/bin/env python3
"""Draws the small glyph strip NEWICONS (92 images of 20 x 20 pixels side by side) and the two link
bitmaps of the size block, LINKVERT (21 x 40) and LINKVERTLONG (21 x 62), as 24-bit BMP files.

Usage: make_icons.py [OUTPUT_DIR]   (default: the folder of this script)

Every picture has a fuchsia background, the transparent colour of the buttons (their corner
pixels). Image n + 46 of the strip is the hot glyph of image n. Images without a drawing of their
own are placeholders (a grey frame) that later glyphs replace in place.
"""
import os
import struct
import sys

BACK = (255, 0, 255)
INK = (40, 52, 70)
HOT = (200, 90, 0)
GREY = (150, 150, 150)
LIGHT = (235, 235, 235)

SIZE = 20
COUNT = 92
HOT_OFFSET = 46


class Picture:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = [[BACK] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def hline(self, x0, x1, y, colour):
        for x in range(min(x0, x1), max(x0, x1) + 1):
            self.put(x, y, colour)

    def vline(self, x, y0, y1, colour):
        for y in range(min(y0, y1), max(y0, y1) + 1):
            self.put(x, y, colour)

    def rect(self, x0, y0, x1, y1, colour):
        self.hline(x0, x1, y0, colour)
        self.hline(x0, x1, y1, colour)
        self.vline(x0, y0, y1, colour)
        self.vline(x1, y0, y1, colour)

    def fill(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            self.hline(x0, x1, y, colour)

    def blit(self, other, ox):
        for y in range(other.height):
            for x in range(other.width):
                self.put(ox + x, y, other.pixels[y][x])

    def bmp(self):
        row_size = (self.width * 3 + 3) & ~3
        data = bytearray()
        for y in range(self.height - 1, -1, -1):  # bottom-up rows
            row = bytearray()
            for (r, g, b) in self.pixels[y]:
                row += bytes((b, g, r))
            row += b"\0" * (row_size - len(row))
            data += row
        header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 14 + 40)
        info = struct.pack("<IiiHHIIiiII", 40, self.width, self.height, 1, 24, 0, len(data), 2835, 2835,
                           0, 0)
        return header + info + bytes(data)


def padlock(p, colour, open_shackle=False):
    # The shackle.
    top = 3
    left, right = 6, 13
    if open_shackle:
        p.hline(left + 5, right + 4, top, colour)
        p.vline(left + 5, top, 8, colour)
        p.vline(right + 4, top, 6, colour)
    else:
        p.hline(left + 1, right - 1, top, colour)
        p.vline(left, top + 1, 8, colour)
        p.vline(right, top + 1, 8, colour)
        p.vline(left + 1, top + 1, 8, colour)
        p.vline(right - 1, top + 1, 8, colour)
    # The body with a key hole.
    p.fill(4, 9, 15, 16, colour)
    p.vline(9, 11, 14, LIGHT)
    p.vline(10, 11, 14, LIGHT)


def arrow_to_bar(p, colour, direction):
    """An arrow that runs against a bar: direction 'left', 'right', 'down' or 'up'."""
    def put(x, y):
        # Drawn for 'right'; the others are rotations / mirrors of it.
        if direction == "right":
            p.put(x, y, colour)
        elif direction == "left":
            p.put(SIZE - 1 - x, y, colour)
        elif direction == "down":
            p.put(y, x, colour)
        else:  # up
            p.put(y, SIZE - 1 - x, colour)

    for y in range(3, 17):  # the bar
        put(16, y)
        put(17, y)
    for x in range(2, 14):  # the shaft
        put(x, 9)
        put(x, 10)
    for k in range(5):  # the head
        for y in range(9 - k, 11 + k):
            put(14 - k, y)


def placeholder(p, number):
    p.rect(2, 2, SIZE - 3, SIZE - 3, GREY)
    # A small mark of the image number's parity keeps neighbours apart when inspected.
    if number % 2:
        p.put(SIZE // 2, SIZE // 2, GREY)


def glyph(number):
    p = Picture(SIZE, SIZE)
    base = number % HOT_OFFSET
    colour = HOT if number >= HOT_OFFSET else INK
    if base == 25:
        padlock(p, colour)
    elif base == 26:
        padlock(p, colour)
        p.hline(3, 16, 18, colour)
    elif 27 <= base <= 32:
        # Start and end side of the three offsets: left/right, down/up (floor and top), and again
        # left/right for the side offset, which gets a second bar.
        direction = {27: "left", 28: "right", 29: "down", 30: "up", 31: "left", 32: "right"}[base]
        arrow_to_bar(p, colour, direction)
        if base in (31, 32):
            x = 1 if base == 31 else SIZE - 2
            p.vline(x, 5, 14, colour)
    else:
        placeholder(p, number)
    return p


def link(height):
    p = Picture(21, height)
    # Two chain links joined by a bar down the middle, brackets at both ends.
    p.hline(3, 10, 1, INK)
    p.vline(10, 1, 5, INK)
    p.hline(3, 10, height - 2, INK)
    p.vline(10, height - 6, height - 2, INK)
    mid = height // 2
    for x0, y0 in ((6, mid - 8), (6, mid + 1)):
        p.rect(x0, y0, x0 + 8, y0 + 7, INK)
        p.rect(x0 + 1, y0 + 1, x0 + 7, y0 + 6, INK)
    p.vline(10, 5, mid - 8, INK)
    p.vline(10, mid + 8, height - 6, INK)
    return p


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    strip = Picture(SIZE * COUNT, SIZE)
    for n in range(COUNT):
        strip.blit(glyph(n), n * SIZE)
    with open(os.path.join(out, "newicons.bmp"), "wb") as f:
        f.write(strip.bmp())
    with open(os.path.join(out, "linkvert.bmp"), "wb") as f:
        f.write(link(40).bmp())
    with open(os.path.join(out, "linkvertlong.bmp"), "wb") as f:
        f.write(link(62).bmp())


if __name__ == "__main__":
    main()
