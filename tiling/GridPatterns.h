#pragma once
// Grid patterns: sub-tiles in a grid of columns and rows, every column as wide as its widest
// sub-tile and every row as high as its tallest, joints of the gap between them. Sub-tile index =
// column + columns x row, column 0 at the smallest x, row 0 at the smallest y.
//
// The built-in grids x4, x12a, x16, x16b and x36 fix the grid's size and per sub-tile its slot,
// first turn and first box; x4 and x16 restart rotation rings when a tile is dropped. The user grid
// (code "t" + rows + columns) gives every sub-tile a slot of its own.
#include "tiling/PatternCells.h"

#include <array>
#include <vector>

namespace tiling {

class TXGridPattern : public TDynamicCell {
public:
    // Recomputed at the start of GetPatternBounds and CellSteps.
    std::vector<double> ColumnWidths;
    std::vector<double> RowHeights;

    // --- slots added
    virtual int ColumnCount() = 0;
    virtual int RowCount() = 0;

    int SubTileCount() override { return ColumnCount() * RowCount(); }
    // "t" + rows + columns.
    std::string GetCode() override;
    TBox3d GetPatternBounds(double gap) override;
    // The grid repeats along its own x and y with one joint between repeats.
    void CellSteps(std::int32_t orientation, TVec3d& heightVector, double gap, TVec3d& stepVector,
                   const TVec3d& direction, const TVec3d& perpendicular) override;
    void ArrangeSubTiles(double gap) override;

    // Column and row sizes from the rotated sizes of the sub-tiles.
    void ComputeSizes();
    int ColumnOf(int index) { return ColumnCount() > 0 ? index % ColumnCount() : 0; }
    int RowOf(int index) { return ColumnCount() > 0 ? index / ColumnCount() : 0; }
    int IndexOf(int column, int row) { return column + ColumnCount() * row; }

protected:
    // Rings of four sub-tiles that map onto one another by quarter turns counter-clockwise; the
    // rings of a group are set together. The ring group holding the hit sub-tile restarts at it:
    // the sub-tile at ring position k gets the code 2 x ((p - k) mod 4), p the hit's position and
    // mod the truncated remainder (negative codes are stored as they are).
    using TRing = std::array<int, 4>;
    void RestartRings(int hit, const std::vector<std::vector<TRing>>& groups);
};

// The table of a built-in grid (lists by sub-tile index).
struct TGridSpec {
    const char* Code;
    int Columns, Rows;
    std::array<int, 36> Slots;
    std::array<int, 36> Codes;
    std::array<double, 36> Widths;
    std::array<double, 36> Heights;
};

template <const TGridSpec& Spec>
class TBuiltInGrid : public TXGridPattern {
public:
    int ColumnCount() override { return Spec.Columns; }
    int RowCount() override { return Spec.Rows; }
    std::string GetCode() override { return Spec.Code; }
    int SlotOfSubTile(int index) override { return InTable(index) ? Spec.Slots[index] : 0; }
    std::int32_t InitialOrientation(int index) override { return InTable(index) ? Spec.Codes[index] : 0; }
    TBox3d InitialSubTileBox(int index) override {
        if (!InTable(index)) return TDynamicCell::InitialSubTileBox(index);
        const double w = Spec.Widths[index] / 2, h = Spec.Heights[index] / 2;
        return {{-w, -h, 0}, {w, h, 0}};
    }

private:
    static bool InTable(int index) { return index >= 0 && index < Spec.Columns * Spec.Rows; }
};

// Sizes of the tables: a corner square, a strip, a large square.
namespace gridspec {
inline constexpr double S = 0.2, L = 0.4;
inline constexpr TGridSpec X4{"x4", 2, 2, {0, 1, 1, 0}, {0, 6, 2, 4}, {L, L, L, L}, {L, L, L, L}};
inline constexpr TGridSpec X12a{"x12a",
                                4,
                                3,
                                {0, 1, 1, 0, 2, 3, 4, 2, 0, 1, 1, 0},
                                {0, 0, 0, 0, 2, 0, 0, 2, 0, 0, 0, 0},
                                {S, L, L, S, 0.8, L, L, 0.8, S, L, L, S},
                                {S, S, S, S, S, 0.8, 0.8, S, S, S, S, S}};
inline constexpr TGridSpec X16{"x16",
                               4,
                               4,
                               {0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1, 0, 1, 1, 0},
                               {6, 6, 6, 4, 0, 6, 4, 4, 0, 0, 2, 4, 0, 2, 2, 2},
                               {S, S, S, S, S, L, L, S, S, L, L, S, S, S, S, S},
                               {S, L, L, S, L, L, L, L, L, L, L, L, S, L, L, S}};
inline constexpr TGridSpec X16b{"x16b",
                                4,
                                4,
                                {0, 1, 0, 1, 1, 2, 1, 3, 0, 1, 0, 1, 1, 3, 1, 2},
                                {0, 0, 0, 0, 2, 0, 2, 0, 0, 0, 0, 0, 2, 0, 2, 0},
                                {L, S, L, S, S, S, S, S, L, S, L, S, S, S, S, S},
                                {L, L, L, L, L, S, L, S, L, L, L, L, L, S, L, S}};
// x36: corners 0.2 squares, the inner 4 x 4 block 0.4 squares, the rest 0.2 x 0.4 strips.
inline constexpr TGridSpec X36{"x36",
                               6,
                               6,
                               {0, 1, 1, 1, 1, 0, 1, 2, 2, 2, 2, 1, 1, 2, 3, 3, 2, 1,
                                1, 2, 3, 3, 2, 1, 1, 2, 2, 2, 2, 1, 0, 1, 1, 1, 1, 0},
                               {2, 2, 2, 2, 2, 0, 4, 2, 2, 2, 0, 0, 4, 4, 2, 0, 0, 0,
                                4, 4, 4, 6, 0, 0, 4, 4, 6, 6, 6, 0, 4, 6, 6, 6, 6, 6},
                               {S, S, S, S, S, S, S, L, L, L, L, S, S, L, L, L, L, S,
                                S, L, L, L, L, S, S, L, L, L, L, S, S, S, S, S, S, S},
                               {S, L, L, L, L, S, L, L, L, L, L, L, L, L, L, L, L, L,
                                L, L, L, L, L, L, L, L, L, L, L, L, S, L, L, L, L, S}};
} // namespace gridspec

class TX4Pattern : public TBuiltInGrid<gridspec::X4> {
public:
    void RestartRotation(int index) override;
};
class TX12aPattern : public TBuiltInGrid<gridspec::X12a> {};
class TX16Pattern : public TBuiltInGrid<gridspec::X16> {
public:
    void RestartRotation(int index) override;
};
class TX16bPattern : public TBuiltInGrid<gridspec::X16b> {};
class TX36Pattern : public TBuiltInGrid<gridspec::X36> {};

// A grid of any size; every sub-tile is a slot of its own.
class TXUserGridPattern : public TXGridPattern {
public:
    std::int32_t Rows = 0;
    std::int32_t Columns = 0;
    std::vector<float> RowFactors;
    std::vector<float> ColumnFactors;

    // A user grid under the library with its first sub-tiles (1 m squares by the factors 1.0).
    static TXUserGridPattern* CreateSized(foundation::TObject* library, int rows, int columns);

    void Assign(foundation::TBaseObject* source) override;
    int ColumnCount() override;
    int RowCount() override;
    int SlotOfSubTile(int index) override { return index; }
    TBox3d InitialSubTileBox(int index) override;
    // Grids of other row or column counts are other patterns.
    bool IsSamePattern(foundation::ITilePattern* other) override;

    double RowFactor(int row);
    double ColumnFactor(int column);

private:
    // A grid read from a file carries no counts: its columns are the distinct x centres of its
    // sub-cells (within 1e-6 m), its rows their count divided by the columns (one row when that
    // leaves a remainder), its factors 1.0.
    void EnsureCounts();
    bool countsGiven_ = false;
    int derivedFor_ = -1;
};

} // namespace tiling
