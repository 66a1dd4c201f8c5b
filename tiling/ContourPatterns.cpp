/*
 * Lays out repeating cells of contour-cut sheets. The base class loads the contour, takes the
 * sub-tile's starting box from it and holds on to that box when a tile is put in. Each pattern
 * then works out two things from sub-tile 0's rotated box and the gap: the bounds of one cell, and
 * the two vectors that lead to the next cell along the row and to the next row. PrepareSubTile has
 * to run before InitialSubTileBox, or the contour has no say in the box.
 */
#include "tiling/ContourPatterns.h"

#include "foundation/BoundingBox.h"
#include "geometry/ContourText.h"
#include "tiling/RowArrow.h"

#include <cctype>

namespace tiling {

using namespace foundation;

namespace {

constexpr double Sqrt3Half = 0.8660254;

struct TSize2 {
    double w = 0, h = 0;
};

// An empty box counts as 0 by 0. CellSteps relies on this, as it does not test for a missing
// sub-tile 0: only the gap terms and fixed offsets are then left in the steps.
TSize2 SizeOf(const TBox3d& box) {
    if (IsEmptyBox(box)) return {};
    return {box.max.x - box.min.x, box.max.y - box.min.y};
}

// The resource of a code: the code in capitals.
std::string ResourceNameOf(std::string code) {
    for (char& c : code)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return code;
}

TBox3d Bounds(double x0, double y0, double x1, double y1) {
    return {{x0, y0, 0}, {x1, y1, 0}};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TPatternWithContours

void TPatternWithContours::PrepareSubTile(int index) {
    TPatternRowCell* sub = SubTile(index, false);
    if (!sub) return;
    // Enabling the cut has to leave a contour in place, since the next line dereferences it. An
    // existing contour object is reused, but the resource is loaded on every call.
    if (!sub->CutContour) sub->SetCutEnabled(true);
    geometry::LoadFromResource(*sub->CutContour, ResourceNameOf(GetCode()));
}

TBox3d TPatternWithContours::InitialSubTileBox(int index) {
    TPatternRowCell* sub = Sub(index);
    // Without a usable contour the base class chooses the box, so GetBounds is never asked about
    // an empty contour.
    if (!sub || !sub->CutContour || sub->CutContour->Count == 0)
        return TDynamicCell::InitialSubTileBox(index);
    TVec3d lo, hi;
    sub->CutContour->GetBounds(lo, hi);
    return {{lo.x, lo.y, 0}, {hi.x, hi.y, 0}};
}

void TPatternWithContours::ArrangeSubTiles(double gap) {
    SetBox(GetPatternBounds(gap));
}

void TPatternWithContours::PutTileInSlot(int slot, catalogue::TTilePattern* tile) {
    for (int i = 0; i < SubTileCount(); ++i) {
        if (SlotOfSubTile(i) != slot) continue;
        TPatternRowCell* sub = SubTile(i, false);
        if (!sub) continue;
        // The box is saved before SetTile and put back after it, so the new tile's size cannot
        // alter the steps made from it. A sub-tile with no contour keeps whatever box SetTile
        // leaves.
        const TBox3d sheet = sub->Box;
        sub->SetTile(tile);
        if (sub->CutContour && sub->CutContour->Count > 0) sub->SetBox(sheet);
    }
}

TBox3d TPatternWithContours::FirstBox() {
    TPatternRowCell* sub = Sub(0);
    return sub ? sub->RotatedBox() : EmptyBox3d;
}

// ---------------------------------------------------------------------------------------------
// a_pv

TBox3d TPelvaroPattern::GetPatternBounds(double g) {
    const TBox3d b = FirstBox();
    if (IsEmptyBox(b)) return b;
    // The cell is two sheets wide, w plus 0.8660254g to each side of x = -0.027. With w = 0.3 and
    // g = 0.002, half is 0.30173 and x runs from -0.32873 to 0.27473.
    const double half = SizeOf(b).w + Sqrt3Half * g;
    return Bounds(-half - 0.027, b.min.y + 0.024, half - 0.027, b.max.y - 0.024);
}

void TPelvaroPattern::CellSteps(std::int32_t, TVec3d& heightVector, double g, TVec3d& stepVector,
                                const TVec3d&, const TVec3d&) {
    const TSize2 s = SizeOf(FirstBox());
    // Twice the spacing of the two sheets in ArrangeSubTiles, so sheets follow each other evenly
    // across cell borders. Change 0.953 in both places or the rhythm breaks.
    stepVector = {(Sqrt3Half * g + 0.953 * s.w) * 2, 0, 0};
    heightVector = {0, g + 0.923 * s.h, 0};
}

void TPelvaroPattern::ArrangeSubTiles(double g) {
    TPatternWithContours::ArrangeSubTiles(g);
    // The two positions lie a + 2b apart. With w = 0.3 and g = 0.002 that is 0.2859 + 0.00173 =
    // 0.28763, half the row step of 0.57526. The shift of -0.027 matches the centre of the bounds.
    const double a = 0.953 * SizeOf(FirstBox()).w, b = Sqrt3Half * g / 2;
    PlaceSubTile(0, -a / 2 - b - 0.027, 0);
    PlaceSubTile(1, a / 2 + b - 0.027, 0);
}

// ---------------------------------------------------------------------------------------------
// a_mst

TBox3d TMosaicStonePattern::GetPatternBounds(double g) {
    const TBox3d b = FirstBox();
    if (IsEmptyBox(b)) return b;
    const double h = SizeOf(b).h;
    // The gap widens the box while h / 13 trims it at the top and at the bottom.
    return Bounds(b.min.x - g / 2, b.min.y - Sqrt3Half * g + h / 13, b.max.x + g / 2,
                  b.max.y + Sqrt3Half * g - h / 13);
}

void TMosaicStonePattern::CellSteps(std::int32_t, TVec3d& heightVector, double g, TVec3d& stepVector,
                                    const TVec3d&, const TVec3d&) {
    const TSize2 s = SizeOf(FirstBox());
    // The steps are shorter than the sheet, so neighbours interlock. With w = 0.28, h = 0.26 and g
    // = 0.002 the gap terms cancel and both steps are 0.24: 0.28 - 0.04 and 0.26 - 0.02.
    stepVector = {s.w - s.w / 7 + g - 0.002, 0, 0};
    heightVector = {0, s.h - s.h / 13 + Sqrt3Half * (g - 0.002), 0};
}

// ---------------------------------------------------------------------------------------------
// a_mot

TBox3d TMosaicOstranePattern::GetPatternBounds(double g) {
    const TBox3d b = FirstBox();
    if (IsEmptyBox(b)) return b;
    return Bounds(b.min.x - Sqrt3Half * g / 2, b.min.y - g / 2, b.max.x + Sqrt3Half * g / 2, b.max.y + g / 2);
}

void TMosaicOstranePattern::CellSteps(std::int32_t, TVec3d& heightVector, double g, TVec3d& stepVector,
                                      const TVec3d&, const TVec3d&) {
    const TSize2 s = SizeOf(FirstBox());
    // Sheets overlap along the row only, by a ninth of the width. With w = 0.27 and g = 0.002 the
    // step is 0.24 + 0.00346 = 0.24346, while rows are a full h + g apart, the height of the
    // bounds.
    stepVector = {s.w - s.w / 9 + Sqrt3Half * (g + 0.002), 0, 0};
    heightVector = {0, g + s.h, 0};
}

// ---------------------------------------------------------------------------------------------
// a_mz

TBox3d TMosaicPattern::GetPatternBounds(double g) {
    const TBox3d b = FirstBox();
    if (IsEmptyBox(b)) return b;
    // The trim of 0.055 at both ends is fixed and does not scale with the sheet, so the bounds
    // keep their order only while h + g exceeds 0.11.
    return Bounds(b.min.x - g / 2, b.min.y - g / 2 + 0.055, b.max.x + g / 2, b.max.y + g / 2 - 0.055);
}

void TMosaicPattern::CellSteps(std::int32_t, TVec3d& heightVector, double g, TVec3d& stepVector,
                               const TVec3d&, const TVec3d&) {
    const TSize2 s = SizeOf(FirstBox());
    stepVector = {0.707 * g + s.w - 0.013, 0, 0};
    heightVector = {0, 0.707 * g + s.h - 0.058, 0};
}

// ---------------------------------------------------------------------------------------------
// c_tm

TBox3d TTremselPattern::GetPatternBounds(double g) {
    const TBox3d b = FirstBox();
    if (IsEmptyBox(b)) return b;
    // The trim d is a fifth of the height less 0.004, plus 0.002. For h = 0.304 it is 0.062, which
    // leaves bounds 0.18 + g high.
    const double d = 0.2 * (SizeOf(b).h - 0.004) + 0.002;
    return Bounds(b.min.x - g / 2, b.min.y + d - g / 2, b.max.x + g / 2, b.max.y - d + g / 2);
}

void TTremselPattern::CellSteps(std::int32_t, TVec3d& heightVector, double g, TVec3d& stepVector,
                                const TVec3d&, const TVec3d&) {
    const TSize2 s = SizeOf(FirstBox());
    const double d = 0.2 * (s.h - 0.004) + 0.002;
    // The row step also goes down, so a row runs aslant. With w = h = 0.304 and g = 0.002 it is
    // 0.272 + 0.00173 = 0.27373 across and 0.06 + 0.001 = 0.061 down, and the next row lies 0.002
    // + 0.304 - 0.062 = 0.244 up.
    stepVector = {s.w - (0.1 * (s.w - 0.004) + 0.002) + Sqrt3Half * g, -(0.2 * (s.h - 0.004) + 0.5 * g), 0};
    heightVector = {0, g + s.h - d, 0};
}

} // namespace tiling
