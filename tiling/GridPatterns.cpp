/*
 * Lays out sub-tiles in columns and rows, restarts rotation rings after a drop and keeps the
 * counts and factors of user grids. Bounds and cell steps first measure the columns and rows from
 * the sub-tiles, and arranging relies on the sizes that the bounds call has just left behind. User
 * grids take their counts as given or derive them from the sub-cells on first use, so their counts
 * are read through the accessors rather than from the fields.
 */
#include "tiling/GridPatterns.h"

#include "foundation/BoundingBox.h"

#include <algorithm>
#include <cmath>

namespace tiling {

using namespace foundation;

// ---------------------------------------------------------------------------------------------
// TXGridPattern

std::string TXGridPattern::GetCode() {
    return "t" + std::to_string(RowCount()) + std::to_string(ColumnCount());
}

void TXGridPattern::ComputeSizes() {
    const int columns = std::max(0, ColumnCount()), rows = std::max(0, RowCount());
    ColumnWidths.assign(static_cast<std::size_t>(columns), 0.0);
    RowHeights.assign(static_cast<std::size_t>(rows), 0.0);
    // Sub-cells and grid places may differ in number; the smaller count keeps both the sub-tile
    // and the column and row indices in range. A column with no sub-tile keeps width 0 but still
    // takes a joint.
    const int n = std::min(SubCells->Count, columns * rows);
    for (int i = 0; i < n; ++i) {
        const TVec3d size = SubSize(i);
        double& w = ColumnWidths[static_cast<std::size_t>(ColumnOf(i))];
        double& h = RowHeights[static_cast<std::size_t>(RowOf(i))];
        w = std::max(w, size.x);
        h = std::max(h, size.y);
    }
}

TBox3d TXGridPattern::GetPatternBounds(double gap) {
    ComputeSizes();
    if (ColumnWidths.empty() || RowHeights.empty()) return {{0, 0, 0}, {0, 0, 0}};
    // Starting at -gap leaves joints between columns only: two 0.4 columns with a gap of 0.002
    // give 0.802. The test above keeps an empty grid from getting a negative size.
    double w = -gap, h = -gap;
    for (double c : ColumnWidths)
        w += c + gap;
    for (double r : RowHeights)
        h += r + gap;
    return {{-w / 2, -h / 2, 0}, {w / 2, h / 2, 0}};
}

void TXGridPattern::CellSteps(std::int32_t, TVec3d& heightVector, double gap, TVec3d& stepVector,
                              const TVec3d&, const TVec3d&) {
    ComputeSizes();
    // Starting at 0 counts one joint per column, the last being the joint to the next repeat: the
    // same two columns step by 0.804.
    double w = 0, h = 0;
    for (double c : ColumnWidths)
        w += c + gap;
    for (double r : RowHeights)
        h += r + gap;
    stepVector = {w, 0, 0};
    heightVector = {0, h, 0};
}

void TXGridPattern::ArrangeSubTiles(double gap) {
    const TBox3d bounds = GetPatternBounds(gap);
    SetBox(bounds);
    std::vector<double> xs(ColumnWidths.size()), ys(RowHeights.size());
    double x = bounds.min.x, y = bounds.min.y;
    for (std::size_t c = 0; c < xs.size(); ++c) {
        // Sub-tiles are placed by their centres, so one narrower than its column sits in the
        // middle of it. Two 0.4 columns with a gap of 0.002 get centres at -0.201 and 0.201.
        xs[c] = x + ColumnWidths[c] / 2;
        x += ColumnWidths[c] + gap;
    }
    for (std::size_t r = 0; r < ys.size(); ++r) {
        ys[r] = y + RowHeights[r] / 2;
        y += RowHeights[r] + gap;
    }
    const int n = std::min(SubCells->Count, static_cast<int>(xs.size() * ys.size()));
    for (int i = 0; i < n; ++i)
        PlaceSubTile(i, xs[static_cast<std::size_t>(ColumnOf(i))], ys[static_cast<std::size_t>(RowOf(i))]);
}

void TXGridPattern::RestartRings(int hit, const std::vector<std::vector<TRing>>& groups) {
    for (const std::vector<TRing>& group : groups) {
        // The position is looked up in the whole group before any code is set, since it applies to
        // all its rings. With p = 1 the positions 0 to 3 get the codes 2, 0, -2 and -4. A hit in
        // no ring changes nothing.
        int p = -1;
        for (const TRing& ring : group)
            for (int k = 0; k < 4; ++k)
                if (ring[static_cast<std::size_t>(k)] == hit) p = k;
        if (p < 0) continue;
        for (const TRing& ring : group)
            for (int k = 0; k < 4; ++k)
                if (TPatternRowCell* sub = SubTile(ring[static_cast<std::size_t>(k)], false))
                    sub->SetOrientation(2 * ((p - k) % 4));
        return;
    }
}

void TX4Pattern::RestartRotation(int index) {
    // Counter-clockwise from the bottom left: index 3 is the top right sub-tile and so comes
    // before 2.
    RestartRings(index, {{{0, 1, 3, 2}}});
}

void TX16Pattern::RestartRotation(int index) {
    // Corners, edge strips and the inner four turn separately. The eight strips form two rings in
    // one group, so a drop on any strip restarts all eight.
    RestartRings(index, {{{0, 3, 15, 12}}, {{1, 7, 14, 8}, {2, 11, 13, 4}}, {{5, 6, 10, 9}}});
}

// ---------------------------------------------------------------------------------------------
// TXUserGridPattern

TXUserGridPattern* TXUserGridPattern::CreateSized(TObject* library, int rows, int columns) {
    auto* grid = TBaseObject::New<TXUserGridPattern>(library);
    grid->Rows = std::max(0, rows);
    grid->Columns = std::max(0, columns);
    grid->RowFactors.assign(static_cast<std::size_t>(grid->Rows), 1.0f);
    grid->ColumnFactors.assign(static_cast<std::size_t>(grid->Columns), 1.0f);
    // Must be set before the sub-tiles are made; otherwise the first count query would derive the
    // counts from the sub-cells and overwrite those given.
    grid->countsGiven_ = true;
    grid->InitSubTiles();
    return grid;
}

void TXUserGridPattern::Assign(TBaseObject* source) {
    if (auto* s = dynamic_cast<TXUserGridPattern*>(source)) {
        // The source may not have derived its counts yet. Marking them as given here then stops
        // this grid from deriving its own, also during the base class copy.
        s->EnsureCounts();
        Rows = s->Rows;
        Columns = s->Columns;
        RowFactors = s->RowFactors;
        ColumnFactors = s->ColumnFactors;
        countsGiven_ = true;
    }
    TXGridPattern::Assign(source);
}

void TXUserGridPattern::EnsureCounts() {
    // Derived counts hold until the number of sub-cells changes; moving sub-cells alone does not
    // renew them.
    if (countsGiven_ || derivedFor_ == SubCells->Count) return;
    derivedFor_ = SubCells->Count;
    std::vector<double> xs;
    for (int i = 0; i < SubCells->Count; ++i)
        if (TPatternRowCell* sub = Sub(i)) xs.push_back(sub->Position->GetValue().x);
    std::sort(xs.begin(), xs.end());
    int distinct = 0;
    // Sorted, each centre is compared with the one before it. Six sub-cells at three distinct x
    // give 3 columns and 2 rows; five at three distinct x give 5 columns in one row.
    for (std::size_t i = 0; i < xs.size(); ++i)
        if (i == 0 || xs[i] - xs[i - 1] > 1e-6) ++distinct;
    const int n = SubCells->Count;
    if (distinct > 0 && n % distinct == 0) {
        Columns = distinct;
        Rows = n / distinct;
    } else {
        Columns = n;
        Rows = n > 0 ? 1 : 0;
    }
    RowFactors.assign(static_cast<std::size_t>(Rows), 1.0f);
    ColumnFactors.assign(static_cast<std::size_t>(Columns), 1.0f);
}

int TXUserGridPattern::ColumnCount() {
    EnsureCounts();
    return Columns;
}

int TXUserGridPattern::RowCount() {
    EnsureCounts();
    return Rows;
}

// A row outside the grid gets 1.0, so callers need no range check.
double TXUserGridPattern::RowFactor(int row) {
    EnsureCounts();
    return row >= 0 && row < static_cast<int>(RowFactors.size()) ? RowFactors[static_cast<std::size_t>(row)]
                                                                 : 1.0;
}

double TXUserGridPattern::ColumnFactor(int column) {
    EnsureCounts();
    return column >= 0 && column < static_cast<int>(ColumnFactors.size())
               ? ColumnFactors[static_cast<std::size_t>(column)]
               : 1.0;
}

TBox3d TXUserGridPattern::InitialSubTileBox(int index) {
    // Factors serve directly as sizes: 1.0 gives a side from -0.5 to 0.5.
    const double w = ColumnFactor(ColumnOf(index)) / 2, h = RowFactor(RowOf(index)) / 2;
    return {{-w, -h, 0}, {w, h, 0}};
}

bool TXUserGridPattern::IsSamePattern(ITilePattern* other) {
    // The counts are compared only if the other pattern is a user grid too; null and other kinds
    // go straight to the base class test.
    if (auto* o = other ? dynamic_cast<TXUserGridPattern*>(other->GetSourceObject()) : nullptr)
        if (o->RowCount() != RowCount() || o->ColumnCount() != ColumnCount()) return false;
    return TXGridPattern::IsSamePattern(other);
}

} // namespace tiling
