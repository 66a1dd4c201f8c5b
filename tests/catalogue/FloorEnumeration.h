#pragma once
// The tiles of a laid floor enumerated from the layout rules, without the model: a grid of tile
// rectangles (each column and row by its centre) over a floor from (0, 0) to (fw, fh). Each
// rectangle reaching into the floor is handed to the caller, and the piece area sum that the
// calculation's rules give is worked out from plain rectangle overlaps.
#include <algorithm>
#include <cmath>
#include <vector>

namespace floortest {

struct TLaid {
    int Cells = 0;          // rectangles that reach into the floor
    double OracleSum = 0.0; // the piece area sum by the rules
};

struct TFloorGrid {
    double TileW = 0, TileH = 0; // m
    std::vector<double> Columns; // x of each column's centre
    std::vector<double> Rows;    // y of each row's centre
};

// Rows of tiles (w x h mm) with a joint (m): the first tile's corner at the floor's corner, or a
// tile centred on the floor's middle; columns and rows as far as the naive quotient in doubles
// reaches, so that exact fits try one column too many.
inline TFloorGrid CornerOrCentreGrid(double wmm, double hmm, double fw, double fh, double joint,
                                     bool centred) {
    TFloorGrid g;
    g.TileW = wmm / 1000;
    g.TileH = hmm / 1000;
    const double px = g.TileW + joint, py = g.TileH + joint;
    double x0 = 0, y0 = 0;
    if (centred) {
        x0 = fw / 2 - g.TileW / 2 - std::ceil((fw / 2 - g.TileW / 2) / px) * px;
        y0 = fh / 2 - g.TileH / 2 - std::ceil((fh / 2 - g.TileH / 2) / py) * py;
    }
    const int columns = static_cast<int>(std::ceil((fw - x0) / px)) + 1;
    const int rows = static_cast<int>(std::ceil((fh - y0) / py)) + 1;
    for (int i = 0; i < columns; ++i)
        g.Columns.push_back(x0 + i * px + g.TileW / 2);
    for (int j = 0; j < rows; ++j)
        g.Rows.push_back(y0 + j * py + g.TileH / 2);
    return g;
}

// eachTile(x0, y0, x1, y1) for every rectangle of the grid (also those outside the floor).
template <class F>
TLaid EnumerateFloor(const TFloorGrid& g, double fw, double fh, bool byPieces, F&& eachTile) {
    const double area = std::round(g.TileW * g.TileH * 1000) / 1000;
    TLaid laid;
    for (double cy : g.Rows)
        for (double cx : g.Columns) {
            const double ax = cx - g.TileW / 2, ay = cy - g.TileH / 2;
            const double ox = std::min(ax + g.TileW, fw) - std::max(ax, 0.0);
            const double oy = std::min(ay + g.TileH, fh) - std::max(ay, 0.0);
            if (ox > 0 && oy > 0) {
                ++laid.Cells;
                const double a = ox * oy;
                laid.OracleSum += byPieces && a <= 0.5 * area ? a : area;
            }
            eachTile(ax, ay, ax + g.TileW, ay + g.TileH);
        }
    return laid;
}

} // namespace floortest
