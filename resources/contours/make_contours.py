#!/usr/bin/env python3
"""Writes the five built-in contour texts of the contour patterns (A_MOT, A_MST, A_MZ, A_PV, C_TM).

Each text holds one sheet of mosaic pieces in metres, centred on the origin: counter-clockwise
convex rings of line segments, each closed by repeating its first point, with joints of 2 mm
between the pieces. The sheets are cut from one repeating layout, so that the cells a pattern lays
with its own steps at a joint of 2 mm nest into one another; the script prints, for every sheet,
the area by which the pieces of 3 x 3 cells overlap, as a share of one sheet's piece area.

    resources/contours/make_contours.py [folder]     (default: the folder of this script)

Run it again after changing it and commit what it wrote.
"""
import math
import os
import sys

JOINT = 0.002  # between the pieces of a sheet
HALF = JOINT / 2
S3 = math.sqrt(3.0)


def area(poly):
    s = 0.0
    for i in range(len(poly)):
        x0, y0 = poly[i]
        x1, y1 = poly[(i + 1) % len(poly)]
        s += x0 * y1 - x1 * y0
    return s / 2


def inset(poly, d):
    """A convex counter-clockwise polygon with every edge moved inwards by d."""
    n = len(poly)
    lines = []
    for i in range(n):
        (x0, y0), (x1, y1) = poly[i], poly[(i + 1) % n]
        ex, ey = x1 - x0, y1 - y0
        length = math.hypot(ex, ey)
        nx, ny = -ey / length, ex / length  # inwards for a counter-clockwise ring
        lines.append(((x0 + nx * d, y0 + ny * d), (ex, ey)))
    out = []
    for i in range(n):
        (p, e), (q, f) = lines[i - 1], lines[i]
        den = e[0] * f[1] - e[1] * f[0]
        s = ((q[0] - p[0]) * f[1] - (q[1] - p[1]) * f[0]) / den
        out.append((p[0] + e[0] * s, p[1] + e[1] * s))
    return out


def clip(subject, window):
    """The intersection of two convex counter-clockwise polygons (Sutherland-Hodgman)."""
    out = subject
    for i in range(len(window)):
        a, b = window[i], window[(i + 1) % len(window)]
        side = lambda p: (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0])
        src, out = out, []
        for j in range(len(src)):
            p, q = src[j], src[(j + 1) % len(src)]
            sp, sq = side(p), side(q)
            if sp >= 0:
                out.append(p)
            if (sp >= 0) != (sq >= 0):
                t = sp / (sp - sq)
                out.append((p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t))
        if not out:
            return []
    return out


def bounds(polys):
    xs = [p[0] for poly in polys for p in poly]
    ys = [p[1] for poly in polys for p in poly]
    return min(xs), min(ys), max(xs), max(ys)


def centred(polys):
    x0, y0, x1, y1 = bounds(polys)
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    return [[(x - cx, y - cy) for x, y in poly] for poly in polys]


def moved(polys, dx, dy, turned=False):
    if turned:
        return [[(dx - x, dy - y) for x, y in poly] for poly in polys]
    return [[(x + dx, y + dy) for x, y in poly] for poly in polys]


# --- the pattern steps at a joint g (w, h: the sheet's width and height)

def steps(code, w, h, g):
    if code == "A_PV":
        return ((0.8660254 * g + 0.953 * w) * 2, 0.0), (0.0, g + 0.923 * h)
    if code == "A_MST":
        return (w - w / 7 + g - 0.002, 0.0), (0.0, h - h / 13 + 0.8660254 * (g - 0.002))
    if code == "A_MOT":
        return (w - w / 9 + 0.8660254 * (g + 0.002), 0.0), (0.0, g + h)
    if code == "A_MZ":
        return (0.707 * g + w - 0.013, 0.0), (0.0, 0.707 * g + h - 0.058)
    if code == "C_TM":
        d = 0.2 * (h - 0.004) + 0.002
        return (w - (0.1 * (w - 0.004) + 0.002) + 0.8660254 * g, -(0.2 * (h - 0.004) + 0.5 * g)), (0.0, g + h - d)
    raise ValueError(code)


def cell_sheets(code, sheet, g):
    """The sheets of one cell at the origin: a_pv lays two, the second turned by a half."""
    x0, y0, x1, y1 = bounds(sheet)
    w = x1 - x0
    if code == "A_PV":
        a, b = 0.953 * w, 0.8660254 * g / 2
        return [moved(sheet, -a / 2 - b - 0.027, 0), moved(sheet, a / 2 + b - 0.027, 0, turned=True)]
    return [sheet]


def overlap_share(code, sheet, g=0.002):
    x0, y0, x1, y1 = bounds(sheet)
    (rx, ry), (ax, ay) = steps(code, x1 - x0, y1 - y0, g)
    pieces = []
    for i in range(3):
        for j in range(3):
            for k, s in enumerate(cell_sheets(code, sheet, g)):
                for poly in moved(s, i * rx + j * ax, i * ry + j * ay):
                    pieces.append(((i, j, k), poly))
    total = 0.0
    for m in range(len(pieces)):
        for n in range(m + 1, len(pieces)):
            if pieces[m][0] == pieces[n][0]:
                continue
            common = clip(pieces[m][1], pieces[n][1])
            if len(common) >= 3:
                total += area(common)
    return total / sum(area(p) for p in sheet)


# --- the layouts (lattice pieces before the joints are cut)

def lattice_quads(columns, rows, px, py, dx, dy):
    """Quads of a grid whose column lines are moved by dx[row] and whose row lines by dy[column]."""
    def vertex(c, r):
        return (c * px + dx[r % len(dx)], r * py + dy[c % len(dy)])
    return [[vertex(c, r), vertex(c + 1, r), vertex(c + 1, r + 1), vertex(c, r + 1)]
            for r in range(rows) for c in range(columns)]


def flat_hexagons(columns, rows, radius):
    """Flat-topped hexagons in columns, every odd column half a hexagon higher."""
    out = []
    for c in range(columns):
        for r in range(rows):
            cx = c * 1.5 * radius
            cy = (r + (0.5 if c % 2 else 0.0)) * S3 * radius
            out.append([(cx + radius * math.cos(math.radians(60 * k)),
                         cy + radius * math.sin(math.radians(60 * k))) for k in range(6)])
    return out


def triangles(per_row, rows, side):
    """Rows of triangles, up and down in turn; odd rows start with a downward one."""
    hh = side * S3 / 2
    out = []
    for r in range(rows):
        y0, y1 = r * hh, (r + 1) * hh
        for k in range(per_row):
            up = (k + r) % 2 == 0
            x = k * side / 2
            if up:
                out.append([(x, y0), (x + side, y0), (x + side / 2, y1)])
            else:
                out.append([(x + side / 2, y0), (x + side, y1), (x, y1)])
    return out


def solve(f, lo, hi):
    """The root of an increasing function on [lo, hi] by bisection."""
    for _ in range(80):
        mid = (lo + hi) / 2
        if f(mid) < 0:
            lo = mid
        else:
            hi = mid
    return (lo + hi) / 2


def sheet_of(lattice):
    return centred([inset(p, HALF) for p in lattice])


def make_mot():
    return sheet_of(triangles(8, 4, 0.3 / 4.5))


def make_mst():
    cx, cy = 0.3 / 7, 0.3 / 6.5
    wave = [0.0, 0.5, 1.0, 1.0, 0.5, 0.0]
    # The column lines swing by ex and the row lines by ey, chosen so that the sheet's own steps
    # are the layout's period (6 columns, 6 rows).
    def sheet(ex, ey):
        return sheet_of(lattice_quads(6, 6, cx, cy, [v * ex for v in wave], [v * ey for v in wave]))

    def period_x(ex):
        x0, y0, x1, y1 = bounds(sheet(ex, 0.5 * cy))
        return steps("A_MST", x1 - x0, y1 - y0, 0.002)[0][0] - 6 * cx

    ex = solve(period_x, 0.5 * cx, 1.5 * cx)

    def period_y(ey):
        x0, y0, x1, y1 = bounds(sheet(ex, ey))
        return steps("A_MST", x1 - x0, y1 - y0, 0.002)[1][1] - 6 * cy

    return sheet(ex, solve(period_y, 0.2 * cy, 0.8 * cy))


def make_mz():
    # Four columns of six lozenges whose tops and bottoms run at 45 degrees, up and down in turn.
    py = 0.04

    def sheet(px, ex):
        return sheet_of(lattice_quads(4, 6, px, py, [0.0, ex], [0.0, px]))

    px, ex = 0.058, 0.013
    for _ in range(20):
        def period_x(e):
            x0, y0, x1, y1 = bounds(sheet(px, e))
            return steps("A_MZ", x1 - x0, y1 - y0, 0.002)[0][0] - 4 * px

        ex = solve(period_x, 0.0, 0.05)

        def period_y(p):
            x0, y0, x1, y1 = bounds(sheet(p, ex))
            return steps("A_MZ", x1 - x0, y1 - y0, 0.002)[1][1] - 6 * py

        px = solve(period_y, 0.03, 0.09)
    return sheet(px, ex)


def make_pv():
    return sheet_of(flat_hexagons(7, 6, 0.3 / 11))


def make_tm():
    return sheet_of(flat_hexagons(3, 2, 0.06))


def real(value):
    return ("%.18f" % value).replace(".", ",")


def contour_text(code, title, sheet):
    lines = [str(len(sheet))]
    for poly in sheet:
        ring = poly + [poly[0]]
        lines += [str(len(ring)), "0"]
        for x, y in ring:
            lines += ["TGLExContourLineSegment", "0", real(x), real(y), real(0.0), "no mark"]
    x0, y0, x1, y1 = bounds(sheet)
    lines += ["", "%s: %s" % (code, title),
              "%d rings of %d points, sheet %.4f x %.4f m, centred, counter-clockwise, joints %.3f m" %
              (len(sheet), len(sheet[0]) + 1, x1 - x0, y1 - y0, JOINT)]
    for n, poly in enumerate(sheet):
        lines.append("%2d: " % (n + 1) + " ".join("(%.4f %.4f)" % p for p in poly))
    return "\r\n".join(lines) + "\r\n"


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    sheets = [
        ("A_MOT", "triangles, 4 rows of 8", make_mot()),
        ("A_MST", "stones, 6 x 6", make_mst()),
        ("A_MZ", "45-degree lozenges, 4 columns of 6", make_mz()),
        ("A_PV", "hexagons, 7 columns of 6", make_pv()),
        ("C_TM", "hexagons, 3 columns of 2", make_tm()),
    ]
    for code, title, sheet in sheets:
        assert all(area(p) > 0 for p in sheet)
        with open(os.path.join(folder, code.lower() + ".txt"), "w", newline="") as out:
            out.write(contour_text(code, title, sheet))
        x0, y0, x1, y1 = bounds(sheet)
        print("%s: %d rings, %.4f x %.4f m, overlap of 3 x 3 cells %.5f %% of a sheet" %
              (code, len(sheet), x1 - x0, y1 - y0, 100 * overlap_share(code, sheet)))


if __name__ == "__main__":
    main()
