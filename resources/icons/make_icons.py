#!/usr/bin/env python3
"""Draws the small glyph strip NEWICONS (92 images of 20 x 20 pixels side by side), the two link
bitmaps of the size block, LINKVERT (21 x 40) and LINKVERTLONG (21 x 62), the action icons
icons.bmp (92 images of 16 x 16), the large toolbar glyphs LARGEICONS (22 images of 24 x 24) and
the program's icon VALTIROICON (32 x 32: a corner of a tiled room), as 24-bit BMP files.

Usage: make_icons.py [OUTPUT_DIR]   (default: the folder of this script)

Every picture has a fuchsia background, the transparent colour of the buttons (their corner
pixels). Image n + 46 of the strip is the hot glyph of image n; the view
buttons' glyphs 33 to 42 come in pairs instead (an even glyph, the odd one before it its second
glyph), and 43 is the mark of checked menu items. In LARGEICONS every odd image is the hot glyph of
the even one before it. Images without a drawing of their
own are placeholders (a grey frame) that later glyphs replace in place. Images 0 to 8 are the
alignment buttons, 9 to 24 the orientation buttons (2n + 9 selected, 2n + 10 not) and 45 the
sample-design button.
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
    if 0 <= base <= 8:
        align_glyph(p, base, colour)
    elif 9 <= base <= 24:
        orientation_glyph(p, (base - 9) // 2, (base - 9) % 2 == 0)
    elif base == 45:
        design_glyph(p, colour)
    elif base == 25:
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
    elif 33 <= base <= 42:
        view_glyph(p, base)
    elif base == 43:
        check_mark(p, colour)
    else:
        placeholder(p, number)
    return p


def align_glyph(p, n, colour):
    """The alignment of button n: a frame of 3 x 3 cells, the cell of column n mod 3 and row
    n div 3 (row 0 at the bottom) filled."""
    p.rect(2, 2, 17, 17, colour)
    column, row = n % 3, 2 - n // 3
    for c in range(3):
        for r in range(3):
            x0, y0 = 4 + 4 * c, 4 + 4 * r
            if (c, r) == (column, row):
                p.fill(x0 - 1, y0 - 1, x0 + 4, y0 + 4, colour)
            else:
                p.put(x0 + 1, y0 + 1, GREY)


def orientation_glyph(p, k, selected):
    """An arrow for orientation k: k div 2 quarter turns clockwise from up, odd k diagonal. The
    selected glyph is drawn light on a filled square."""
    ink = INK
    if selected:
        p.fill(1, 1, 18, 18, INK)
        ink = LIGHT
    dx, dy = [(0, -1), (1, -1), (1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1)][k]
    cx, cy = 10, 10
    for i in range(-6, 7):
        p.put(int(round(cx + dx * i * (0.7 if dx and dy else 1))), int(round(cy + dy * i * (0.7 if dx and dy else 1))), ink)
    # The head: two strokes back from the tip, each turned 45 degrees off the shaft.
    tipx = cx + dx * 6 * (0.7 if dx and dy else 1)
    tipy = cy + dy * 6 * (0.7 if dx and dy else 1)
    for sx, sy in ((-dy - dx, dx - dy), (dy - dx, -dx - dy)):
        length = max(abs(sx), abs(sy))
        for i in range(1, 4):
            p.put(int(round(tipx + sx / length * i)), int(round(tipy + sy / length * i)), ink)


def design_glyph(p, colour):
    """A framed picture (a sample design): a frame with a hill and a sun."""
    p.rect(2, 4, 17, 15, colour)
    for i in range(5):
        p.hline(5 + i, 13 - i, 13 - i, colour)
    p.fill(12, 6, 14, 8, colour)


def view_glyph(p, base):
    """A box seen from one side: the side looked at is filled. Even images are the normal glyph,
    the odd image before each its second (hot) glyph."""
    colour = HOT if base % 2 else INK
    side = {41: "top", 42: "top", 33: "front", 34: "front", 39: "right", 40: "right", 37: "rear",
            38: "rear", 35: "left", 36: "left"}[base]
    p.rect(3, 3, 16, 16, colour)
    if side == "top":
        p.fill(3, 3, 16, 6, colour)
        p.fill(3, 13, 16, 16, LIGHT)
        p.rect(3, 13, 16, 16, colour)
    elif side == "front":
        p.fill(6, 6, 13, 13, colour)
    elif side == "right":
        p.fill(13, 3, 16, 16, colour)
    elif side == "left":
        p.fill(3, 3, 6, 16, colour)
    else:  # rear: the far side, drawn as a frame inside the box
        p.rect(6, 6, 13, 13, colour)
        p.rect(7, 7, 12, 12, colour)


def check_mark(p, colour):
    for i in range(5):
        p.put(4 + i, 9 + i, colour)
        p.put(4 + i, 10 + i, colour)
    for i in range(8):
        p.put(9 + i, 13 - i, colour)
        p.put(9 + i, 12 - i, colour)


# --- action icons (16 x 16) and large toolbar glyphs (24 x 24), drawn on a 24-unit grid and scaled

def shape(p, kind, colour, scale):
    def s(v):
        return int(round(v * scale))

    def R(x0, y0, x1, y1):
        p.rect(s(x0), s(y0), s(x1), s(y1), colour)

    def F(x0, y0, x1, y1, c=colour):
        p.fill(s(x0), s(y0), s(x1), s(y1), c)

    def H(x0, x1, y):
        p.hline(s(x0), s(x1), s(y), colour)

    def V(x, y0, y1):
        p.vline(s(x), s(y0), s(y1), colour)

    def arrow(x0, x1, y, left):
        H(x0, x1, y)
        H(x0, x1, y + 1)
        tip = x0 if left else x1
        for k in range(1, 4):
            d = k if left else -k
            V(tip + d, y - k + 1, y + k)

    if kind == "menu":
        for y in (6, 11, 16):
            F(4, y, 19, y + 1)
    elif kind == "new":
        R(6, 3, 17, 20)
        H(13, 17, 7)
        V(13, 3, 7)
    elif kind == "open":
        R(3, 7, 20, 19)
        F(3, 5, 9, 7)
        F(6, 11, 21, 12)
    elif kind == "save":
        R(4, 4, 19, 19)
        F(7, 4, 16, 9)
        F(8, 13, 15, 19, LIGHT)
        R(8, 13, 15, 19)
    elif kind == "undo":
        arrow(5, 17, 9, True)
        V(17, 9, 17)
        V(18, 9, 17)
        H(10, 18, 17)
    elif kind == "redo":
        arrow(6, 18, 9, False)
        V(5, 9, 17)
        V(6, 9, 17)
        H(5, 13, 17)
    elif kind == "compute":
        R(5, 3, 18, 20)
        F(7, 5, 16, 8)
        for y in (11, 15):
            for x in (7, 11, 15):
                F(x, y, x + 1, y + 2)
    elif kind == "snapshot":
        R(3, 7, 20, 18)
        F(8, 4, 14, 6)
        R(8, 9, 15, 16)
        F(10, 11, 13, 14)
    elif kind in ("update-off", "update-manual", "update-auto"):
        # Two half-circle arrows.
        R(5, 5, 18, 18)
        F(4, 4, 6, 6, BACK)
        F(17, 17, 19, 19, BACK)
        F(15, 3, 19, 6)
        F(4, 17, 8, 20)
        if kind == "update-off":
            for k in range(18):
                p.put(s(3 + k), s(3 + k), colour)
                p.put(s(3 + k) + 1, s(3 + k), colour)
        elif kind == "update-manual":
            F(11, 9, 12, 14)
            F(11, 15, 12, 16)
        else:
            F(9, 10, 14, 13)
    else:
        p.rect(1, 1, p.width - 2, p.height - 2, GREY)


ACTION_ICONS = {0: "new", 1: "open", 2: "save", 4: "undo", 5: "redo", 7: "compute", 9: "snapshot"}
LARGE_ICONS = ["menu", "new", "open", "save", "undo", "redo", "compute", "snapshot", "update-off",
               "update-manual", "update-auto"]


def action_icon(number):
    p = Picture(16, 16)
    shape(p, ACTION_ICONS.get(number, ""), INK, 16 / 24)
    return p


def large_icon(number):
    p = Picture(24, 24)
    shape(p, LARGE_ICONS[number // 2], HOT if number % 2 else INK, 1.0)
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


def program_icon():
    p = Picture(32, 32)
    wall, floor, grout = (70, 130, 190), (200, 160, 110), (245, 245, 245)
    p.fill(0, 0, 31, 31, grout)
    for row in range(4):  # the wall: four rows of tiles
        for col in range(4):
            p.fill(col * 8 + 1, row * 5 + 1, col * 8 + 7, row * 5 + 4, wall)
    for row in range(2):  # the floor, offset by half a tile
        for col in range(-1, 4):
            x = col * 8 + 1 + (4 if row else 0)
            p.fill(max(x, 0), 22 + row * 5, min(x + 6, 31), 25 + row * 5, floor)
    p.hline(0, 31, 21, INK)
    p.rect(0, 0, 31, 31, INK)
    return p


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    strip = Picture(SIZE * COUNT, SIZE)
    for n in range(COUNT):
        strip.blit(glyph(n), n * SIZE)
    with open(os.path.join(out, "newicons.bmp"), "wb") as f:
        f.write(strip.bmp())
    icons = Picture(16 * 92, 16)
    for n in range(92):
        icons.blit(action_icon(n), n * 16)
    with open(os.path.join(out, "icons.bmp"), "wb") as f:
        f.write(icons.bmp())
    large = Picture(24 * 22, 24)
    for n in range(22):
        large.blit(large_icon(n), n * 24)
    with open(os.path.join(out, "largeicons.bmp"), "wb") as f:
        f.write(large.bmp())
    with open(os.path.join(out, "linkvert.bmp"), "wb") as f:
        f.write(link(40).bmp())
    with open(os.path.join(out, "linkvertlong.bmp"), "wb") as f:
        f.write(link(62).bmp())
    with open(os.path.join(out, "valtiro32.bmp"), "wb") as f:
        f.write(program_icon().bmp())


if __name__ == "__main__":
    main()
