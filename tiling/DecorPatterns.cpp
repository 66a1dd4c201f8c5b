/*
 * Works out how shaped decor pieces repeat and draws their empty previews. For a pattern, the
 * bounds give the box of one repeat and the cell steps give the vectors to the next repeat along
 * the row and to the next row; arranging stores that box and, for vcd and vbe, places the sub-tile
 * centres in it. Sizes are read from sub-tile 0 at the time of the call, so the results follow the
 * piece as it lies then. Pieces interlock where a step is shorter than the piece, with the joint
 * gap added on top. The outline functions depend on their arguments alone, and the drawing methods
 * hand the points to one shared helper.
 */
#include "tiling/DecorPatterns.h"

#include "foundation/BoundingBox.h"

#include <QPainter>
#include <QPolygonF>

#include <cmath>

namespace tiling {

using namespace foundation;

namespace {

// Whole pixels, a half to the even neighbour.
double Px(double v) {
    // In the default floating-point rounding mode, which nearbyint follows, 2.5 gives 2 and 3.5
    // gives 4.
    return std::nearbyint(v);
}

// Points k about a centre, scaled by (fx, fy) per unit of k, y up in k and down on the screen.
std::vector<QPointF> AboutCentre(const QRectF& screenBox, double fx, double fy,
                                 std::initializer_list<std::pair<double, double>> ks) {
    // The products of k and factor are fractions of this shrunken box: a k of 0.1 with a factor of
    // 2 lies a fifth of the width from the centre. Nothing is clipped, so a product above 0.5
    // falls outside the box.
    const QRectF box = screenBox.adjusted(2, 2, -2, -2);
    const double cx = box.center().x(), cy = box.center().y();
    std::vector<QPointF> points;
    points.reserve(ks.size());
    for (const auto& [kx, ky] : ks)
        points.emplace_back(Px(cx + kx * fx * box.width()), Px(cy - ky * fy * box.height()));
    return points;
}

// Qt joins the last point to the first, so an outline may leave out its closing point. Pen and
// brush are whatever the canvas holds at the call.
void DrawOutline(QPainter& canvas, const std::vector<QPointF>& points) {
    canvas.drawPolygon(QPolygonF(QList<QPointF>(points.begin(), points.end())));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Outlines

std::vector<QPointF> CuttedDecorOutline(const QRectF& screenBox, std::int32_t code) {
    const QRectF box = screenBox.adjusted(2, 2, -2, -2);
    const double x0 = box.left(), y0 = box.top(), x1 = box.right(), y1 = box.bottom();
    const double W = x1 - x0, H = y1 - y0;
    // xb and xa split the piece into three upright bands, 47, 28 and 38 wide for W = 113. For H =
    // 284 the left band runs from 23 to 254, the middle one from 54 to 284 and the right one from
    // 0 to 231, which makes the notches.
    const double xa = x1 - 38 * W / 113, xb = x0 + 47 * W / 113;
    std::vector<QPointF> p = {{x1, y0},
                              {xa, y0},
                              {xa, y0 + 54 * H / 284},
                              {xb, y0 + 54 * H / 284},
                              {xb, y0 + 23 * H / 284},
                              {x0, y0 + 23 * H / 284},
                              {x0, y1 - 30 * H / 284},
                              {xb, y1 - 30 * H / 284},
                              {xb, y1},
                              {xa, y1},
                              {xa, y1 - 53 * H / 284},
                              {x1, y1 - 53 * H / 284},
                              {x1, y0}};
    // Rounding comes before the turn, so the centroid is taken from whole-pixel corners; the
    // turned and scaled points are not rounded again.
    for (QPointF& q : p)
        q = {Px(q.x()), Px(q.y())};
    // The centroid of the twelve corners (the last point closes the outline).
    QPointF c(0, 0);
    // Stopping one short keeps the repeated first corner from counting twice and pulling the
    // centre towards the top right.
    for (std::size_t i = 0; i + 1 < p.size(); ++i)
        c += p[i];
    c /= static_cast<double>(p.size() - 1);
    // With y down, a positive angle turns clockwise on the screen: code 2 takes an offset of (10,
    // 20) to (-20, 10).
    const double a = code * M_PI / 4;
    const double ca = std::cos(a), sa = std::sin(a);
    const bool turnedQuarter = code == 2 || code == 6;
    // The factors apply after the turn and so act along the screen's axes: for code 2 the turned
    // offset (-20, 10) becomes (-26, 3).
    const double sx = turnedQuarter ? 1.3 : 0.9, sy = turnedQuarter ? 0.3 : 0.9;
    for (QPointF& q : p) {
        const double dx = q.x() - c.x(), dy = q.y() - c.y();
        q = {c.x() + sx * (dx * ca - dy * sa), c.y() + sy * (dx * sa + dy * ca)};
    }
    return p;
}

// In a box 120 wide the teeth are 10 deep: the left side alternates between 4 and 14 pixels from
// the box's left edge, the right side between 105 and 115. Both sides shift to the right at the
// same steps, so the shape is 101 wide at every height.
std::vector<QPointF> BrickEffectOutline(const QRectF& screenBox, bool mirrored) {
    const double W = screenBox.width();
    const double left = screenBox.left() + 4, right = screenBox.right() - 5;
    const double top = screenBox.top() + 2, bottom = screenBox.bottom() - 2;
    const double step = (bottom - top) / 12, depth = W / 12;
    std::vector<QPointF> p;
    p.reserve(26);
    // Down the left side, then up the right one; a tooth at every odd step.
    for (int k = 0; k <= 12; ++k)
        p.emplace_back(left + (k % 2 ? depth : 0), top + k * step);
    // Counting back from 12 carries on from the bottom left corner to the bottom right one;
    // counting up again would make the outline cross itself.
    for (int k = 12; k >= 0; --k)
        p.emplace_back(right - depth + (k % 2 ? depth : 0), top + k * step);
    if (mirrored) {
        // Reflects about the box's middle height: in a box from 0 to 100, a y of 2 becomes 98.
        const double sum = screenBox.top() + screenBox.bottom();
        for (QPointF& q : p)
            q.setY(sum - q.y());
    }
    return p;
}

// The points reach 0.1598 x 400 / 113 = 0.566 of the shrunken width to either side of the centre,
// so they pass its left and right edges; upwards and downwards they reach 0.492 of the height and
// stay inside.
std::vector<QPointF> ShevronOutline(const QRectF& screenBox) {
    return AboutCentre(screenBox, 400.0 / 113, 1000.0 / 284,
                       {{-0.1598, 0.0775},  {-0.1242, 0.046},   {-0.1598, 0.01542}, {-0.1242, -0.016},
                        {-0.1598, -0.0467}, {-0.1254, -0.0781}, {-0.1598, -0.1085}, {-0.1254, -0.1396},
                        {-0.0548, -0.0769}, {0.0187, -0.1396},  {0.0896, -0.0769},  {0.1244, -0.1085},
                        {0.1598, -0.0781},  {0.1244, -0.0467},  {0.1598, -0.0146},  {0.1244, 0.0154},
                        {0.1598, 0.0469},   {0.0525, 0.1396},   {-0.0182, 0.0775},  {-0.09, 0.1396},
                        {-0.1598, 0.0775}});
}

// A flat bar with pointed ends. It reaches 0.432 of the shrunken width to either side, but 0.019 x
// 4000 / 113 = 0.673 of the height up and down, so it stands out above and below the box.
std::vector<QPointF> PlinthOutline(const QRectF& screenBox) {
    return AboutCentre(screenBox, 200.0 / 113, 4000.0 / 113,
                       {{-0.244, 0},
                        {-0.225, -0.019},
                        {0.225, -0.019},
                        {0.244, 0},
                        {0.225, 0.019},
                        {-0.225, 0.019},
                        {-0.244, 0}});
}

// Four courses of equal width, 0.2386 in k, set off by turns to the right and left by 0.059: the
// top one spans -0.0898 to 0.1488, the next -0.1488 to 0.0898. The steps on one side match those
// on the other, so neighbours can mesh.
std::vector<QPointF> BricksOutline(const QRectF& screenBox) {
    return AboutCentre(screenBox, 350.0 / 113, 350.0 / 113,
                       {{0.1488, 0.1485},
                        {-0.0898, 0.1485},
                        {-0.0898, 0.0755},
                        {-0.1488, 0.0755},
                        {-0.1488, -0.0025},
                        {-0.0898, -0.0025},
                        {-0.0898, -0.0755},
                        {-0.1488, -0.0755},
                        {-0.1488, -0.1485},
                        {0.0898, -0.1485},
                        {0.0898, -0.0755},
                        {0.1488, -0.0755},
                        {0.1488, -0.0025},
                        {0.0898, -0.0025},
                        {0.0898, 0.0755},
                        {0.1488, 0.0755},
                        {0.1488, 0.1488}});
}

std::vector<QPointF> MixOutline(const QRectF& screenBox) {
    const QRectF box = screenBox.adjusted(6, 6, -6, -6);
    const double l = box.left(), t = box.top(), r = box.right(), b = box.bottom();
    const double w = box.width(), h = box.height();
    std::vector<QPointF> p;
    p.reserve(49);
    // Teeth point inwards on all four sides, so the outline stays in the shrunken box. The corners
    // fall on k = 0 or 12, where the depth is 0, and so the sides meet exactly.
    auto tooth = [](int k, double depth) { return k % 2 ? depth : 0.0; };
    for (int k = 0; k <= 12; ++k)
        p.emplace_back(l + tooth(k, w / 12), t + k * h / 12);
    // This side and the next two start at k = 1 because the side before has already added the
    // shared corner. That gives 13 + 3 x 12 = 49 points, the last equal to the first.
    for (int k = 1; k <= 12; ++k)
        p.emplace_back(l + k * w / 12, b - tooth(k, h / 12));
    for (int k = 1; k <= 12; ++k)
        p.emplace_back(r - tooth(k, w / 12), b - k * h / 12);
    for (int k = 1; k <= 12; ++k)
        p.emplace_back(r - k * w / 12, t + tooth(k, h / 12));
    return p;
}

// ---------------------------------------------------------------------------------------------
// vcd and vcd90

void TXCuttedDecorPattern::InitSubTiles() {
    // The first piece is 0.4 wide and 0.8 high, centred on the origin.
    InitSubTile(0, {{-0.2, -0.4, 0}, {0.2, 0.4, 0}}, 0);
    DecorHorizontal = true;
}

void TXCuttedDecorPattern90::InitSubTiles() {
    // The base version must run first: it sets up the sub-tile that is turned here and sets
    // DecorHorizontal to true, which is then overridden. Code 2 is a quarter turn.
    TXCuttedDecorPattern::InitSubTiles();
    if (TPatternRowCell* sub = SubTile(0, false)) sub->SetOrientation(2);
    DecorHorizontal = false;
}

// Codes 0 and 4 count as horizontal and any other code as standing; without a sub-tile the code is
// taken as 0. DecorCut is set back to 0.114 too, so a value assigned from outside does not last.
void TXCuttedDecorPattern::RefreshDecor() {
    DecorCut = 0.114;
    DecorSize = SubSize(0);
    TPatternRowCell* sub = Sub(0);
    const std::int32_t code = sub ? sub->Orientation : 0;
    DecorHorizontal = code == 0 || code == 4;
}

// The box keeps the full piece size and is moved by the cut, down for a horizontal piece and left
// for a standing one. A horizontal 0.4 x 0.8 piece gets y from -0.514 to 0.286. The gap plays no
// part.
TBox3d TXCuttedDecorPattern::GetPatternBounds(double) {
    RefreshDecor();
    const double w = DecorSize.x, h = DecorSize.y;
    TBox3d b{{-w / 2, -h / 2, 0}, {w / 2, h / 2, 0}};
    return Box3dTranslate(b, DecorHorizontal ? TVec3d{0, -DecorCut, 0} : TVec3d{-DecorCut, 0, 0});
}

// The cut shortens one direction: the row distance when horizontal, the step along the row when
// standing. A horizontal 0.4 x 0.8 piece steps by 0.4 + gap, with rows 0.686 + gap apart.
void TXCuttedDecorPattern::CellSteps(std::int32_t, TVec3d& heightVector, double gap, TVec3d& stepVector,
                                     const TVec3d&, const TVec3d&) {
    RefreshDecor();
    stepVector = {DecorSize.x + gap, 0, 0};
    heightVector = {0, DecorSize.y + gap, 0};
    if (DecorHorizontal)
        heightVector.y -= DecorCut;
    else
        stepVector.x -= DecorCut;
}

void TXCuttedDecorPattern::ArrangeSubTiles(double gap) {
    // Has to come before the placing, as it also refreshes DecorSize. The piece's centre lands on
    // the centre of the shifted box.
    const TBox3d b = GetPatternBounds(gap);
    SetBox(b);
    PlaceSubTile(0, b.min.x + DecorSize.x / 2, b.min.y + DecorSize.y / 2);
}

void TXCuttedDecorPattern::PreviewClick(int button, double x, const QRectF& previewRect, double y) {
    TurnInPreview(
        button, x, previewRect, y, [this](int i) { return SlotOfSubTile(i); }, true);
    // The turn may have changed the code, and DecorHorizontal would stay stale until the next call
    // for bounds or steps.
    RefreshDecor();
}

void TXCuttedDecorPattern::DrawEmptySubTile(QPainter& canvas, int index, const QRectF& screenBox) {
    TPatternRowCell* sub = Sub(index);
    DrawOutline(canvas, CuttedDecorOutline(screenBox, sub ? sub->Orientation : 0));
}

// ---------------------------------------------------------------------------------------------
// vbe

TBox3d TBrickEffectPattern::GetPatternBounds(double gap) {
    // Two pieces overlapping by a twelfth are 23/12 of a width long, plus the joint between them:
    // 0.7667 + gap for pieces 0.4 wide. Sub-tile 0 stands for both sizes.
    const TVec3d s = SubSize(0);
    const double hx = (23.0 / 12 * s.x + gap) / 2, hy = s.y / 2;
    return {{-hx, -hy, 0}, {hx, hy, 0}};
}

void TBrickEffectPattern::CellSteps(std::int32_t, TVec3d& heightVector, double gap, TVec3d& stepVector,
                                    const TVec3d&, const TVec3d&) {
    const TVec3d s = SubSize(0);
    // Each of the two pieces moves the row on by 11/12 of its width and one joint, so the next
    // pair overlaps this one by a twelfth as well.
    stepVector = {22.0 / 12 * s.x + 2 * gap, 0, 0};
    heightVector = {0, s.y + gap, 0};
}

void TBrickEffectPattern::ArrangeSubTiles(double gap) {
    const TBox3d b = GetPatternBounds(gap);
    const TVec3d s = SubSize(0);
    // The centres end up a + gap apart: with pieces 0.4 wide and no gap that is 0.3667, an overlap
    // of 0.0333.
    const double a = s.x * 11 / 12;
    PlaceSubTile(0, b.min.x + a / 2, b.min.y + s.y / 2);
    PlaceSubTile(1, b.min.x + 1.5 * a + gap, b.min.y + s.y / 2);
    SetBox(b);
}

bool TBrickEffectPattern::PreviewDropTile(catalogue::TTilePattern* tile, double x, const QRectF& previewRect,
                                          bool put, bool mark, double y) {
    FreePreviewCache();
    // The hit test needs current placements, so the layout is brought up to date before it.
    EnsureLayout();
    for (int i = 0; i < SubCells->Count; ++i)
        if (TPatternRowCell* sub = Sub(i)) sub->Selected = 0;
    // The old marks are already cleared by now, so a point outside the sub-tiles removes the
    // highlight and returns false without touching a tile.
    const int hit = SubTileAt(x, y, previewRect);
    if (hit < 0) return false;
    if (put) {
        PutTile(hit, tile);
        RestartRotation(hit);
    } else {
        // The slot is filled whether or not the mark is wanted; mark decides the highlight alone.
        Sub(hit)->Selected = mark ? 1 : 0;
        PutTileInSlot(SlotOfSubTile(hit), tile);
    }
    // Forces a new layout that takes in the tile just put.
    LayoutValid = false;
    EnsureLayout();
    return true;
}

void TBrickEffectPattern::DrawEmptySubTile(QPainter& canvas, int index, const QRectF& screenBox) {
    DrawOutline(canvas, BrickEffectOutline(screenBox, index == 1));
}

// ---------------------------------------------------------------------------------------------
// The single pieces

void TSinglePieceDecor::ArrangeSubTiles(double gap) {
    // Does not place the piece: it keeps its own placement, which the bounds of the derived
    // patterns read through PieceBox.
    SetBox(GetPatternBounds(gap));
}

// Without a sub-tile the box is a point at the origin, which the callers still adjust by their
// overlaps and gaps.
TBox3d TSinglePieceDecor::PieceBox() {
    TPatternRowCell* sub = Sub(0);
    return sub ? sub->BoxUnder(IdentityMat4d) : TBox3d{{0, 0, 0}, {0, 0, 0}};
}

// Trims the overlap from both sides and gives back 0.35 of the gap on each. A 0.315 wide piece
// with a gap of 0.002 loses 0.0343 per side and leaves 0.2464.
TBox3d TVShevronPattern::GetPatternBounds(double gap) {
    TBox3d b = PieceBox();
    const double dx = ChevronOverlapX - 0.35 * gap, dy = ChevronOverlapY - 0.35 * gap;
    b.min.x += dx;
    b.max.x -= dx;
    b.min.y += dy;
    b.max.y -= dy;
    return b;
}

// A 0.315 x 0.28 piece steps by 0.28 + 0.7 gap, and each row lies 0.214 + 0.7 gap higher and
// 0.0355 further left. The shift to the left does not depend on the gap.
void TVShevronPattern::CellSteps(std::int32_t, TVec3d& heightVector, double gap, TVec3d& stepVector,
                                 const TVec3d&, const TVec3d&) {
    const TVec3d s = SubSize(0);
    stepVector = {s.x - ChevronOverlapX + 0.7 * gap, 0, 0};
    heightVector = {-ChevronShiftX, s.y - ChevronOverlapY + 0.7 * gap, 0};
}

void TVShevronPattern::DrawEmptySubTile(QPainter& canvas, int, const QRectF& screenBox) {
    DrawOutline(canvas, ShevronOutline(screenBox));
}

// The sides take 0.35 of the gap, matching the 0.7 gap in the step along the row; top and bottom
// take half a gap each, matching the full gap between rows.
TBox3d TVPlinthPattern::GetPatternBounds(double gap) {
    TBox3d b = PieceBox();
    b.min.x -= 0.35 * gap;
    b.max.x += 0.35 * gap;
    b.min.y -= gap / 2;
    b.max.y += gap / 2;
    return b;
}

// Two steps along the row rise by s.y + gap, exactly one row, so every second piece is level with
// the row above. A 0.49 x 0.04 piece with a gap of 0.002 steps by 0.4718 and rises by 0.021.
void TVPlinthPattern::CellSteps(std::int32_t, TVec3d& heightVector, double gap, TVec3d& stepVector,
                                const TVec3d&, const TVec3d&) {
    const TVec3d s = SubSize(0);
    stepVector = {0.96 * s.x + 0.7 * gap, 0.5 * s.y + 0.5 * gap, 0};
    heightVector = {0, s.y + gap, 0};
}

void TVPlinthPattern::DrawEmptySubTile(QPainter& canvas, int, const QRectF& screenBox) {
    DrawOutline(canvas, PlinthOutline(screenBox));
}

TBox3d TVBrickPattern::GetPatternBounds(double gap) {
    TBox3d b = PieceBox();
    b.min.x -= gap / 2;
    b.min.y -= gap / 2;
    b.max.x += gap / 2;
    b.max.y += gap / 2;
    return b;
}

// Along the row a piece overlaps the next by a fifth of its width: a 0.3 piece steps by 0.24 +
// gap. Rows sit 0.002 closer than size plus gap, so with a gap of 0.002 they are exactly one piece
// height apart.
void TVBrickPattern::CellSteps(std::int32_t, TVec3d& heightVector, double gap, TVec3d& stepVector,
                               const TVec3d&, const TVec3d&) {
    const TVec3d s = SubSize(0);
    stepVector = {0.8 * s.x + gap, 0, 0};
    heightVector = {0, s.y + gap - 0.002, 0};
}

void TVBrickPattern::DrawEmptySubTile(QPainter& canvas, int, const QRectF& screenBox) {
    DrawOutline(canvas, BricksOutline(screenBox));
}

// The 0.01 comes off the lower x and y sides alone, so a 0.3 piece gets a box of 0.29 + gap whose
// centre lies 0.005 up and to the right of the piece's.
TBox3d TVMixPattern::GetPatternBounds(double gap) {
    TBox3d b = PieceBox();
    b.min.x += 0.01 - gap / 2;
    b.min.y += 0.01 - gap / 2;
    b.max.x += gap / 2;
    b.max.y += gap / 2;
    return b;
}

// The overlap is 6 percent of the size both ways: a 0.3 piece steps by 0.282 + gap.
void TVMixPattern::CellSteps(std::int32_t, TVec3d& heightVector, double gap, TVec3d& stepVector,
                             const TVec3d&, const TVec3d&) {
    const TVec3d s = SubSize(0);
    stepVector = {0.94 * s.x + gap, 0, 0};
    heightVector = {0, 0.94 * s.y + gap, 0};
}

void TVMixPattern::DrawEmptySubTile(QPainter& canvas, int, const QRectF& screenBox) {
    DrawOutline(canvas, MixOutline(screenBox));
}

} // namespace tiling
