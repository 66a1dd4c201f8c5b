/*
 * Lays out tiling cells made of several sub-tiles of differing size. A pattern reads the current
 * sizes through SubSize, derives column and row sizes from the largest sub-tile in them, and from
 * those figures gets three results: the cell's bounds, the two vectors that lead to the
 * neighbouring cells, and the centre of each sub-tile. Bounds, steps and placement repeat the same
 * arithmetic, so a change to one has to be carried into the others or cells overlap or drift
 * apart. ArrangeSubTiles places the sub-tiles first and then stores the cell's box.
 */
#include "tiling/BlockPatterns.h"

#include "catalogue/ComputeServices.h"
#include "catalogue/TileLib.h"
#include "foundation/BoundingBox.h"
#include "foundation/VectorMath.h"

#include <algorithm>
#include <cmath>

namespace tiling {

using namespace foundation;

namespace {

// Flat box centred on the origin, so turning a sub-tile leaves its centre in place.
TBox3d Square(double side) {
    return {{-side / 2, -side / 2, 0}, {side / 2, side / 2, 0}};
}
TBox3d Rect(double w, double h) {
    return {{-w / 2, -h / 2, 0}, {w / 2, h / 2, 0}};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// x2

void TX2Pattern::RestartRotation(int index) {
    if (TPatternRowCell* sub = SubTile(index, false)) sub->SetOrientation(index == 1 ? 2 : 0);
}

// PlaceSubTile takes centres. The lower sub-tile decides the alignment: with a.y >= b.y both stand
// on y 0, otherwise their upper edges meet at a.y. Sizes 0.4 x 0.1 and 0.1 x 0.4 with gap 0.01 put
// sub-tile 1 at (0.46, -0.1), reaching from y -0.3 to 0.1.
void TX2Pattern::ArrangeSubTiles(double gap) {
    const TVec3d a = SubSize(0), b = SubSize(1);
    PlaceSubTile(0, a.x / 2, a.y / 2);
    PlaceSubTile(1, a.x + gap + b.x / 2, a.y >= b.y ? b.y / 2 : a.y - b.y / 2);
    SetBox(GetPatternBounds(gap));
}

TBox3d TX2Pattern::GetPatternBounds(double gap) {
    const TVec3d a = SubSize(0), b = SubSize(1);
    TBox3d box{{0, 0, 0}, {a.x + gap + b.x, a.y, 0}};
    // A taller sub-tile 1 hangs below y 0 by the difference, as ArrangeSubTiles places it: heights
    // 0.1 and 0.4 give a lower edge of -0.3.
    if (b.y > a.y) box.min.y = a.y - b.y;
    return box;
}

// Returns false and leaves both vectors untouched when both sub-tiles carry tiles, so the caller
// must then work out its own steps.
bool TX2Pattern::SingleTileSteps(TVec3d& heightVector, double gap, TVec3d& stepVector,
                                 const TVec3d& direction, const TVec3d& perpendicular) {
    const bool t0 = SubHasTile(0), t1 = SubHasTile(1);
    if (t0 && t1) return false;
    // With no tile there is no size to step by, and the caller's two vectors are passed through.
    if (!t0 && !t1) {
        stepVector = direction;
        heightVector = perpendicular;
        return true;
    }
    // One tile repeats as a plain grid of its own size plus the gap; the empty sub-tile takes no
    // room.
    const TVec3d s = SubSize(t0 ? 0 : 1);
    stepVector = {gap + s.x, 0, 0};
    heightVector = {0, gap + s.y, 0};
    return true;
}

void TX2Pattern::CellSteps(std::int32_t, TVec3d& heightVector, double gap, TVec3d& stepVector,
                           const TVec3d& direction, const TVec3d& perpendicular) {
    if (SingleTileSteps(heightVector, gap, stepVector, direction, perpendicular)) return;
    const TVec3d a = SubSize(0), b = SubSize(1);
    // The branches swap the roles of the two tiles and must use the same height test as
    // ArrangeSubTiles, which aligns the pair the other way round when sub-tile 1 is taller.
    if (a.y >= b.y) {
        stepVector = {gap + a.x, gap + b.y, 0};
        heightVector = {-gap - b.x, gap + a.y, 0};
    } else {
        stepVector = {gap + b.x, gap + a.y, 0};
        heightVector = {-gap - a.x, gap + b.y, 0};
    }
}

// ---------------------------------------------------------------------------------------------
// x2a

void TX2PatternA::Place(double gap) {
    // The joint lies on x = 0: sub-tile 0 ends at -gap/2 and sub-tile 1 begins at gap/2 in both
    // branches. The branches differ only in y.
    const TVec3d a = SubSize(0), b = SubSize(1);
    if (gap / 2 + a.y > b.y) {
        PlaceSubTile(0, -a.x / 2 - gap / 2, gap / 2 + b.y - a.y / 2);
        PlaceSubTile(1, (gap + b.x) / 2, (gap + b.y) / 2);
    } else {
        PlaceSubTile(0, -a.x / 2 - gap / 2, gap / 2);
        PlaceSubTile(1, (gap + b.x) / 2, (a.y + gap - b.y) / 2);
    }
}

void TX2PatternA::ArrangeSubTiles(double gap) {
    Place(gap);
    SetBox(PlacedSubTileBounds());
}

// Works from sizes alone and moves no sub-tile, so bounds can be asked for without disturbing the
// placement. The test and the offsets mirror Place and have to change with it.
TBox3d TX2PatternA::GetPatternBounds(double gap) {
    // The boxes as the layout places them for this gap.
    const TVec3d a = SubSize(0), b = SubSize(1);
    TBox3d box0, box1;
    if (gap / 2 + a.y > b.y) {
        box0 = Box3dTranslate(Rect(a.x, a.y), {-a.x / 2 - gap / 2, gap / 2 + b.y - a.y / 2, 0});
        box1 = Box3dTranslate(Rect(b.x, b.y), {(gap + b.x) / 2, (gap + b.y) / 2, 0});
    } else {
        box0 = Box3dTranslate(Rect(a.x, a.y), {-a.x / 2 - gap / 2, gap / 2, 0});
        box1 = Box3dTranslate(Rect(b.x, b.y), {(gap + b.x) / 2, (a.y + gap - b.y) / 2, 0});
    }
    // The union is gathered in box0, which is then the result.
    Box3dUnionInPlace(box0, box1);
    return box0;
}

void TX2PatternA::CellSteps(std::int32_t, TVec3d& heightVector, double gap, TVec3d& stepVector,
                            const TVec3d& direction, const TVec3d& perpendicular) {
    if (SingleTileSteps(heightVector, gap, stepVector, direction, perpendicular)) return;
    const TVec3d a = SubSize(0), b = SubSize(1);
    // The row step passes both tiles and two gaps, and shifts in y by the height difference so
    // that the next sub-tile 0 meets this sub-tile 1. The spanned area is again that of both tiles
    // grown by the gap.
    stepVector = {a.x + b.x + 2 * gap, a.y - b.y, 0};
    heightVector = {gap + b.x, gap + a.y, 0};
}

// ---------------------------------------------------------------------------------------------
// x12

void TX12Pattern::InitSubTiles() {
    // The four codes repeat in each group of four: sub-tiles 0 to 3 are squares, 4 to 7 the long
    // pieces between them, 8 to 11 the inner squares.
    static constexpr std::int32_t codes[4] = {6, 4, 2, 0};
    for (int i = 0; i < 12; ++i)
        InitSubTile(i, i >= 4 && i < 8 ? Rect(0.4, 0.82) : Square(0.4), codes[i % 4]);
}

// Three columns and three rows, where the middle ones hold a block of two by two (cl, cr wide and
// rb, rt high). The middle column is the wider of that block and the long pieces 4 and 6: inner
// tiles of 0.4 with gap 0.02 need 0.82.
TX12Pattern::TSizes TX12Pattern::Sizes(double g) {
    TVec3d s[12];
    for (int i = 0; i < 12; ++i)
        s[i] = SubSize(i);
    TSizes z{};
    z.c0 = std::max({s[0].x, s[3].x, s[7].x});
    z.c2 = std::max({s[1].x, s[2].x, s[5].x});
    z.cl = std::max(s[8].x, s[11].x);
    z.cr = std::max(s[9].x, s[10].x);
    z.rb = std::max(s[8].y, s[9].y);
    z.rt = std::max(s[10].y, s[11].y);
    z.c1 = std::max({z.cl + z.cr + g, s[4].x, s[6].x});
    z.r0 = std::max({s[0].y, s[1].y, s[4].y});
    z.r2 = std::max({s[2].y, s[3].y, s[6].y});
    z.r1 = std::max({z.rb + z.rt + g, s[5].y, s[7].y});
    return z;
}

TBox3d TX12Pattern::GetPatternBounds(double g) {
    const TSizes z = Sizes(g);
    return {{0, 0, 0}, {z.c0 + z.c1 + z.c2 + 2 * g, z.r0 + z.r1 + z.r2 + 2 * g, 0}};
}

void TX12Pattern::CellSteps(std::int32_t, TVec3d& heightVector, double g, TVec3d& stepVector, const TVec3d&,
                            const TVec3d&) {
    const TSizes z = Sizes(g);
    // One gap more than the bounds have, for the joint to the next cell: three columns have two
    // joints inside and one outside.
    stepVector = {z.c0 + z.c1 + z.c2 + 3 * g, 0, 0};
    heightVector = {0, z.r0 + z.r1 + z.r2 + 3 * g, 0};
}

void TX12Pattern::ArrangeSubTiles(double g) {
    const TSizes z = Sizes(g);
    // Column and row centres, starting half a gap from the origin: X1 is g/2 + c0 + g + c1/2, and
    // X2 adds the rest of the middle column, another gap and half of c2.
    const double X0 = (g + z.c0) / 2, X1 = z.c0 + 1.5 * g + z.c1 / 2, X2 = z.c0 + z.c1 + 2.5 * g + z.c2 / 2;
    const double Y0 = (g + z.r0) / 2, Y1 = z.r0 + 1.5 * g + z.r1 / 2, Y2 = z.r0 + z.r1 + 2.5 * g + z.r2 / 2;
    PlaceSubTile(0, X0, Y0);
    PlaceSubTile(1, X2, Y0);
    PlaceSubTile(2, X2, Y2);
    PlaceSubTile(3, X0, Y2);
    PlaceSubTile(4, X1, Y0);
    PlaceSubTile(5, X2, Y1);
    PlaceSubTile(6, X1, Y2);
    PlaceSubTile(7, X0, Y1);
    // The inner four sit around the crossing at (X1, Y1), each half a gap away from it, so their
    // joints stay centred even if their sizes differ.
    PlaceSubTile(8, X1 - (g + z.cl) / 2, Y1 - (g + z.rb) / 2);
    PlaceSubTile(9, X1 + (g + z.cr) / 2, Y1 - (g + z.rb) / 2);
    PlaceSubTile(10, X1 + (g + z.cr) / 2, Y1 + (g + z.rt) / 2);
    PlaceSubTile(11, X1 - (g + z.cl) / 2, Y1 + (g + z.rt) / 2);
    SetBox(GetPatternBounds(g));
}

// Dividing the index by four turns a sub-tile into its group: 3 gives 0, 4 gives 1, 11 gives 2.
void TX12Pattern::PreviewClick(int button, double x, const QRectF& previewRect, double y) {
    TurnInPreview(
        button, x, previewRect, y, [](int i) { return i / 4; }, false);
}

bool TX12Pattern::PreviewDropTile(catalogue::TTilePattern* tile, double x, const QRectF& previewRect,
                                  bool put, bool mark, double y) {
    return DropInPreview(tile, x, previewRect, put, mark, y, [](int i) { return i / 4; });
}

// ---------------------------------------------------------------------------------------------
// x6a and x8a

TSquaresWithDiamonds::TSizes TSquaresWithDiamonds::Sizes(double g) {
    // Squares 0 and 3 share the left column, 1 and 2 the right one; 0 and 1 share the lower row, 2
    // and 3 the upper one.
    const TVec3d s0 = SubSize(0), s1 = SubSize(1), s2 = SubSize(2), s3 = SubSize(3);
    TSizes z{};
    z.c0 = std::max(s0.x, s3.x);
    z.c1 = std::max(s1.x, s2.x);
    z.r0 = std::max(s0.y, s1.y);
    z.r1 = std::max(s2.y, s3.y);
    // X and Y are the middle of the bounds. With equal squares this is the middle of the joint
    // crossing: columns of 0.4 and a gap of 0.02 give 0.41, between 0.40 and 0.42.
    z.X = (g + z.c0 + z.c1) / 2;
    z.Y = (g + z.r0 + z.r1) / 2;
    return z;
}

TBox3d TSquaresWithDiamonds::GetPatternBounds(double g) {
    const TSizes z = Sizes(g);
    return {{0, 0, 0}, {z.c0 + g + z.c1, g + z.r0 + z.r1, 0}};
}

void TSquaresWithDiamonds::CellSteps(std::int32_t, TVec3d& heightVector, double g, TVec3d& stepVector,
                                     const TVec3d&, const TVec3d&) {
    const TSizes z = Sizes(g);
    stepVector = {z.c0 + z.c1 + 2 * g, 0, 0};
    heightVector = {0, z.r0 + z.r1 + 2 * g, 0};
}

// Returns the sizes so that the derived patterns can place their diamonds without measuring again.
TSquaresWithDiamonds::TSizes TSquaresWithDiamonds::PlaceSquares(double g) {
    const TSizes z = Sizes(g);
    PlaceSubTile(0, z.c0 / 2, z.r0 / 2);
    PlaceSubTile(1, g + z.c0 + z.c1 / 2, z.r0 / 2);
    PlaceSubTile(2, g + z.c0 + z.c1 / 2, g + z.r0 + z.r1 / 2);
    PlaceSubTile(3, z.c0 / 2, g + z.r0 + z.r1 / 2);
    SetBox(GetPatternBounds(g));
    return z;
}

void TSquaresWithDiamonds::PreviewClick(int button, double x, const QRectF& previewRect, double y) {
    TurnInPreview(
        button, x, previewRect, y, [this](int i) { return SlotOfSubTile(i); }, true);
}

// Squares that face each other across the diagonal share a slot (0 with 2, 1 with 3) and both
// diamonds use slot 2. An index out of range falls back to slot 0.
int TX6aPattern::SlotOfSubTile(int index) {
    static constexpr int slotTable[6] = {0, 1, 0, 1, 2, 2};
    return index >= 0 && index < 6 ? slotTable[index] : 0;
}

void TX6aPattern::InitSubTiles() {
    static constexpr std::int32_t codes[4] = {6, 0, 2, 4};
    for (int i = 0; i < 4; ++i)
        InitSubTile(i, Square(0.4), codes[i]);
    for (int i = 4; i < 6; ++i)
        InitSubTile(i, Square(0.2), 1, true);
}

void TX6aPattern::ArrangeSubTiles(double g) {
    const TSizes z = PlaceSquares(g);
    // One diamond goes on the outer corner crossing and one on the inner. With squares of 0.4 and
    // gap 0.02 these are (-0.01, -0.01) and (0.41, 0.41).
    PlaceSubTile(4, z.c0 - z.X, z.r0 - z.Y);
    PlaceSubTile(5, z.X, z.Y);
}

// The squares pair up across the diagonal, and all four diamonds share slot 2.
int TX8aPattern::SlotOfSubTile(int index) {
    static constexpr int slotTable[8] = {0, 1, 0, 1, 2, 2, 2, 2};
    return index >= 0 && index < 8 ? slotTable[index] : 0;
}

void TX8aPattern::InitSubTiles() {
    for (int i = 0; i < 4; ++i)
        InitSubTile(i, Square(0.4), 0);
    for (int i = 4; i < 8; ++i)
        InitSubTile(i, Square(0.2), 1, true);
}

void TX8aPattern::ArrangeSubTiles(double g) {
    const TSizes z = PlaceSquares(g);
    // A cell owns four crossings, one for each combination of outer and inner x and y; the
    // remaining ones around its edge belong to its neighbours.
    PlaceSubTile(4, z.c0 - z.X, z.r0 - z.Y);
    PlaceSubTile(5, z.X, z.r0 - z.Y);
    PlaceSubTile(6, z.X, z.Y);
    PlaceSubTile(7, z.c0 - z.X, z.Y);
}

// ---------------------------------------------------------------------------------------------
// x8b

int TX8bPattern::SlotOfSubTile(int index) {
    // The planks of the lower and upper rows share slot 0 and the two side planks slot 1, while
    // the two tiles in the middle have slots of their own.
    static constexpr int slotTable[8] = {0, 0, 1, 2, 3, 1, 0, 0};
    return index >= 0 && index < 8 ? slotTable[index] : 0;
}

void TX8bPattern::InitSubTiles() {
    static constexpr std::int32_t codes[8] = {4, 0, 6, 0, 0, 2, 4, 0};
    for (int i = 0; i < 8; ++i)
        InitSubTile(i, i == 3 || i == 4 ? Rect(0.6, 0.8) : Rect(0.8, 0.2), codes[i]);
}

TX8bPattern::TSizes TX8bPattern::Sizes(double g) {
    TVec3d s[8];
    for (int i = 0; i < 8; ++i)
        s[i] = SubSize(i);
    TSizes z{};
    // A half is as wide as its side plank, gap and tile together, or as its widest long plank: 0.2
    // + 0.6 + 0.01 = 0.81 wins over a plank of 0.8.
    z.c0 = std::max({s[2].x + s[3].x + g, s[0].x, s[6].x});
    z.c1 = std::max({s[4].x + s[5].x + g, s[1].x, s[7].x});
    z.r0 = std::max(s[0].y, s[1].y);
    z.r1 = std::max({s[2].y, s[3].y, s[4].y, s[5].y});
    z.r2 = std::max(s[6].y, s[7].y);
    return z;
}

TBox3d TX8bPattern::GetPatternBounds(double g) {
    const TSizes z = Sizes(g);
    // The bounds are centred on the origin; ArrangeSubTiles therefore counts from their lower
    // corner.
    const double hx = (z.c0 + z.c1 + g) / 2, hy = (z.r0 + z.r1 + z.r2 + 2 * g) / 2;
    return {{-hx, -hy, 0}, {hx, hy, 0}};
}

void TX8bPattern::CellSteps(std::int32_t, TVec3d& heightVector, double g, TVec3d& stepVector, const TVec3d&,
                            const TVec3d&) {
    const TSizes z = Sizes(g);
    stepVector = {z.c0 + z.c1 + 2 * g, 0, 0};
    heightVector = {0, z.r0 + z.r1 + z.r2 + 3 * g, 0};
}

void TX8bPattern::ArrangeSubTiles(double g) {
    const TSizes z = Sizes(g);
    const TBox3d b = GetPatternBounds(g);
    const double mx = b.min.x, my = b.min.y;
    const double w2 = SubSize(2).x, w3 = SubSize(3).x, w4 = SubSize(4).x, w5 = SubSize(5).x;
    const double xL = mx + z.c0 / 2, xR = mx + z.c0 + g + z.c1 / 2;
    // The middle row is laid from the left edge by its own widths, not by column centres, so its
    // joints stay one gap wide even where a long plank sets the column width.
    const double m0 = mx + w2 / 2, m1 = mx + w2 + g + w3 / 2, m2 = mx + w2 + w3 + 2 * g + w4 / 2,
                 m3 = mx + w2 + w3 + w4 + 3 * g + w5 / 2;
    const double y0 = my + z.r0 / 2, y1 = my + z.r0 + g + z.r1 / 2, y2 = my + z.r0 + z.r1 + 2 * g + z.r2 / 2;
    PlaceSubTile(0, xL, y0);
    PlaceSubTile(1, xR, y0);
    PlaceSubTile(2, m0, y1);
    PlaceSubTile(3, m1, y1);
    PlaceSubTile(4, m2, y1);
    PlaceSubTile(5, m3, y1);
    PlaceSubTile(6, xL, y2);
    PlaceSubTile(7, xR, y2);
    SetBox(b);
}

// ---------------------------------------------------------------------------------------------
// dbg

int TDebugPattern::SubTileCount() {
    catalogue::TTileLib* tiles = catalogue::ProjectTileSet();
    return tiles ? tiles->Count : 0;
}

// A changed tile count triggers a rebuild, which itself fills the sub-tiles; with an unchanged
// count the usual check for missing tiles answers.
bool TDebugPattern::IsComplete() {
    if (SubCells->Count == SubTileCount()) return AllSubTilesHaveTiles();
    Rebuild();
    return true;
}

// Without a tile set the count is 0 and the loop never touches the null pointer.
void TDebugPattern::Rebuild() {
    const int n = SubTileCount();
    SubCells->Clear();
    catalogue::TTileLib* tiles = catalogue::ProjectTileSet();
    for (int i = 0; i < n; ++i)
        if (TPatternRowCell* sub = SubTile(i, false)) {
            sub->SetTile(tiles->Pattern(i));
            sub->SetBox(Square(0.1));
        }
    // The new sub-tiles have no positions yet and the cached preview shows the old ones, so both
    // are discarded.
    LayoutValid = false;
    FreePreviewCache();
}

TBox3d TDebugPattern::GetPatternBounds(double) {
    const int n = SubCells->Count;
    // A pitch of 0.25 by 0.33, eight to a row: ten sub-tiles give 2.0 by 0.66. The gap plays no
    // part.
    return {{0, 0, 0}, {std::min(n, 8) * 0.25, std::ceil(n / 8.0) * 0.33, 0}};
}

void TDebugPattern::CellSteps(std::int32_t, TVec3d& heightVector, double, TVec3d& stepVector, const TVec3d&,
                              const TVec3d&) {
    const int n = SubCells->Count;
    stepVector = {std::min(n, 8) * 0.25, 0, 0};
    heightVector = {0, std::ceil(n / 8.0) * 0.33, 0};
}

void TDebugPattern::ArrangeSubTiles(double gap) {
    // Centres of the pitch fields: sub-tile 9 is in column 1 of row 1, at (0.375, 0.495).
    for (int i = 0; i < SubCells->Count; ++i)
        PlaceSubTile(i, (i % 8) * 0.25 + 0.125, (i / 8) * 0.33 + 0.165);
    SetBox(GetPatternBounds(gap));
}

} // namespace tiling
