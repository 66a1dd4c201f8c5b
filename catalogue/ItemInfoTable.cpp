/*
 * Builds a table of tiles from a text of positions, computes its measures and paints it. PlaceTile
 * makes the rows and cells it needs, Relayout turns tile sizes into column widths, row heights and
 * cell edges, and Draw scales those edges to pixels. PlaceTile does not lay out: call Relayout
 * after the last tile and before Draw, which otherwise works with old edges or, in a table never
 * laid out, gives a plain white picture.
 */
#include "catalogue/ItemInfoTable.h"

#include "catalogue/TileLib.h"
#include "foundation/StrUtils.h"

#include <QImage>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace catalogue {

using foundation::TBaseObject;

namespace {

// A decimal integer with optional blanks around it (as the positions are typed by hand).
bool ReadIndex(std::string_view text, int& value) {
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are taken off first.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The whole text must be used up: "3x" is refused, and so is a number too large for int.
    return ec == std::errc() && ptr == end;
}

// Rows and columns far beyond any panel are refused: a damaged record must not make millions
// of cells (the layout fills every row up to the longest).
constexpr int MaxTableIndex = 255;

} // namespace

// Tile sizes are divided by 1000 to get metres. A tile of 600 x 300 needs 0.6 x 0.3 at 0 or 180
// degrees, 0.3 x 0.6 at 90 or 270, and about 0.636 x 0.636 at 45. Quarter turns have their own
// branches so that no rounding of sine and cosine gets into the size.
void TItemInfoTableCell::NeededSize(double& width, double& height) const {
    width = height = 0.0;
    if (!Tile) return;
    const double w = Tile->Width / 1000.0, h = Tile->Height / 1000.0;
    if (std::fmod(Angle, 180.0) == 0.0) {
        width = w;
        height = h;
    } else if (std::fmod(Angle, 90.0) == 0.0) {
        width = h;
        height = w;
    } else {
        const double a = Angle * std::numbers::pi / 180.0;
        const double c = std::abs(std::cos(a)), s = std::abs(std::sin(a));
        width = w * c + h * s;
        height = w * s + h * c;
    }
}

// The index must not be negative: nothing would be added and CellAt would read before the first
// item. The same holds for Row.
TItemInfoTableCell* TItemInfoTableRow::Cell(int index) {
    while (Count <= index)
        Add(TBaseObject::New<TItemInfoTableCell>(this));
    return CellAt(index);
}

TItemInfoTableRow* TItemInfoTable::Row(int index) {
    while (Count <= index)
        Add(TBaseObject::New<TItemInfoTableRow>(this));
    return RowAt(index);
}

// Rows and columns count from 0: "1,2;1,3,90" puts the tile into cells 2 and 3 of row 1, the
// second at 90 degrees, and leaves empty cells before them. A cell named again takes the later
// tile and angle; cells not named keep theirs.
void TItemInfoTable::PlaceTile(TTileInfo* tile, std::string_view positions) {
    for (const std::string& piece : foundation::SplitString(";", positions)) {
        const foundation::TStringList parts = foundation::SplitByChars(",", piece);
        if (parts.size() < 2) continue;
        int row = 0, column = 0;
        if (!ReadIndex(parts[0], row) || !ReadIndex(parts[1], column)) continue;
        if (row < 0 || column < 0 || row > MaxTableIndex || column > MaxTableIndex) continue;
        double angle = 0.0;
        // An infinite angle or NaN would make NeededSize answer NaN.
        if (parts.size() >= 3 && (!foundation::TryTextToFloat(parts[2], angle) || !std::isfinite(angle)))
            continue;
        TItemInfoTableCell* cell = Row(row)->Cell(column);
        cell->Tile = tile;
        cell->Angle = angle;
    }
}

void TItemInfoTable::Relayout() {
    int columns = 0;
    for (int r = 0; r < Count; ++r)
        columns = std::max(columns, RowAt(r)->Count);
    ColumnWidths.assign(static_cast<std::size_t>(columns), 0.0);
    std::vector<double> rowHeights(static_cast<std::size_t>(Count), 0.0);
    for (int r = 0; r < Count; ++r) {
        TItemInfoTableRow* row = RowAt(r);
        // Fills short rows with empty cells, because the loop over the columns below reads cell c
        // of every row. Without columns the call would ask for cell -1.
        if (columns > 0) row->Cell(columns - 1);
        for (int c = 0; c < row->Count; ++c) {
            double w = 0, h = 0;
            row->CellAt(c)->NeededSize(w, h);
            ColumnWidths[static_cast<std::size_t>(c)] =
                std::max(ColumnWidths[static_cast<std::size_t>(c)], w);
            rowHeights[static_cast<std::size_t>(r)] = std::max(rowHeights[static_cast<std::size_t>(r)], h);
        }
    }
    double s = 0.0;
    for (int c = 0; c < columns; ++c) {
        // With widths 0.6 and 0.3 and a gap of 0.01, the cells span 0.005 to 0.605 and 0.615 to
        // 0.915, and Width becomes 0.92. An empty column has no width but still takes its gap.
        const double x0 = s + Gap / 2, x1 = x0 + ColumnWidths[static_cast<std::size_t>(c)];
        for (int r = 0; r < Count; ++r) {
            TItemInfoTableCell* cell = RowAt(r)->CellAt(c);
            cell->X0 = x0;
            cell->X1 = x1;
        }
        s += ColumnWidths[static_cast<std::size_t>(c)] + Gap;
    }
    Width = s;
    s = 0.0;
    for (int r = 0; r < Count; ++r) {
        const double y0 = s + Gap / 2, y1 = y0 + rowHeights[static_cast<std::size_t>(r)];
        TItemInfoTableRow* row = RowAt(r);
        for (int c = 0; c < row->Count; ++c) {
            row->CellAt(c)->Y0 = y0;
            row->CellAt(c)->Y1 = y1;
        }
        s += rowHeights[static_cast<std::size_t>(r)] + Gap;
    }
    Height = s;
}

void TItemInfoTable::SetGap(double gap) {
    // An unchanged gap lays nothing out, so this call cannot stand in for Relayout after
    // PlaceTile.
    if (gap == Gap) return;
    Gap = gap;
    Relayout();
}

void TItemInfoTable::Draw(int width, int height, QImage& bitmap) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    bitmap = QImage(width, height, QImage::Format_RGB32);
    bitmap.fill(Qt::white);
    DrawScale = DrawOffsetX = DrawOffsetY = 0.0;
    // Written as a negation so that NaN ends here too, before the divisions.
    if (!(Width > 0) || !(Height > 0)) return;
    // The tighter direction decides: a table of 2 x 1 metres in 400 x 300 pixels gets 200 pixels
    // per metre, with offsets 0 and 50.
    const double k = std::min(width / Width, height / Height);
    DrawScale = k;
    DrawOffsetX = (width - k * Width) / 2;
    DrawOffsetY = (height - k * Height) / 2;
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int r = 0; r < Count; ++r) {
        TItemInfoTableRow* row = RowAt(r);
        for (int c = 0; c < row->Count; ++c) {
            TItemInfoTableCell* cell = row->CellAt(c);
            if (!cell->Tile) continue;
            const double cx = (cell->X0 + cell->X1) / 2, cy = (cell->Y0 + cell->Y1) / 2;
            // The factors apply from left to right. The scale flips y, so the centre goes in as
            // -cy and comes out at k * cy plus the offset, while the tile's own y axis points up
            // in the picture. In the example above, a centre at (0.5, 0.25) lands on pixel (100,
            // 100).
            const QTransform matrix = QTransform::fromTranslate(cx, -cy) * QTransform::fromScale(k, -k) *
                                      QTransform::fromTranslate(DrawOffsetX, DrawOffsetY);
            cell->Tile->DrawTileImage(painter, matrix);
        }
    }
}

} // namespace catalogue
