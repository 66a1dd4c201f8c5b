/*
 * Changes single tile cells in answer to commands: a new tile, a cut by a line, a tile or row
 * dropped on them. Cuts take a copy of the outline, split it and give a part to TakePiece, which
 * recentres the cell on it and clears CutMeshValid so that the mesh is remade. A drag first runs
 * DropOnCell as a preview, which stores the zone and the hint shape in Hint; the drop then
 * replaces the tile, adds an inset or inserts a row beside the cell. Inserting slices and regroups
 * the band's cells, so the cell is tracked by its mark rather than its pointer.
 */
#include "catalogue/TileTextures.h"
#include "foundation/BoundingBox.h"
#include "foundation/JournalHooks.h"
#include "foundation/Matrices.h"
#include "foundation/MatrixStack.h"
#include "foundation/VectorMath.h"
#include "geometry/Tesselator.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "tiling/RowCellsInternal.h"
#include "tiling/TileAreas.h"
#include "tiling/TileSurface.h"

#include <algorithm>
#include <cmath>

namespace tiling {

using namespace foundation;
using rowcells::Inverse;
using rowcells::Turn;

// ---------------------------------------------------------------------------------------------
// TPatternRowCell: its commands (replacing, cutting by a line, dropping and inserting rows)

bool TPatternRowCell::Replace(TInsertTileParams* params) {
    // Puts in the source tile only if it fits the cell's present box in some quarter turn; a
    // smaller tile fits too. On failure the cell and the Handled flag stay as they were.
    auto* pattern = params ? dynamic_cast<catalogue::TTilePattern*>(params->Source) : nullptr;
    if (!pattern || !pattern->Tile) return false;
    // Two orientation codes share each quarter turn, hence the division by 2. Both boxes are
    // snapped to whole millimetres, so that rounding in the rotation does not refuse a tile of
    // exactly the same size.
    TBox3d target = BoxUnderMatrix(Box, Mat4dMakeRotationZ(-(Orientation / 2) * M_PI / 2));
    Box3dSnapToGrid(target, 0.001);
    const TBox3d tileBox = Box3dMakeCentred2D(pattern->Tile->Width / 1000.0, pattern->Tile->Height / 1000.0);
    // Tries the wanted code first, then the next ones around the circle. For a 0.3 x 0.6 target
    // and a 600 x 300 tile wanted at 0, codes 0 and 1 give 0.6 x 0.3 and fail; code 2 gives 0.3 x
    // 0.6 and is taken.
    for (int t = 0; t < 8; ++t) {
        // The second modulo keeps a negative orientation in range: -1 becomes 7.
        const int k = (((params->Orientation + t) % 8) + 8) % 8;
        TBox3d b = BoxUnderMatrix(tileBox, Mat4dMakeRotationZ(-(k / 2) * M_PI / 2));
        Box3dSnapToGrid(b, 0.001);
        if (b.min.x >= target.min.x && b.max.x <= target.max.x && b.min.y >= target.min.y &&
            b.max.y <= target.max.y) {
            params->Handled = true;
            SetTile(pattern);
            SetOrientation(k);
            return true;
        }
    }
    return false;
}

// A new outline in the cell's own frame, owned by the caller: the cut outline if there is one,
// else the tile's rectangle, else a rectangle of the box's size for a cell without a tile.
// Changing it leaves the cell untouched.
geometry::TContours* TPatternRowCell::OutlineCopy() {
    auto* out = New<geometry::TContours>(nullptr);
    if (CutContour)
        out->Assign(CutContour);
    else if (Tile && Tile->Tile)
        catalogue::MakeTileRectContour(Tile->Tile, out);
    else
        out->AddContour()->SetCentredRectangle(Box.max.x - Box.min.x, Box.max.y - Box.min.y);
    return out;
}

// Makes the piece, given in the cell's present frame, the cell's outline without moving it on the
// surface. The outline and box are recentred on the piece, and the cell moves by the same offset.
// A piece from x -0.3 to 0.1 has its centre at -0.1: the outline becomes -0.2 to 0.2 and an
// unturned cell moves by -0.1.
void TPatternRowCell::TakePiece(geometry::TContours* piece) {
    if (!CutContour)
        CutContour = TCellContours::CreateForCell(this, {&TPatternRowCell::CutContourChanged, this});
    JournalChanged(this);
    CutContour->Assign(piece);
    TVec3d lo, hi;
    CutContour->GetBounds(lo, hi);
    const TVec3d c{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, 0};
    // The offsets add up over repeated cuts, so PieceOrigin stays the piece's place on the whole
    // tile, which the texture mapping relies on.
    CutContour->SetPieceOrigin(Vec3dAdd(CutContour->PieceOrigin, c));
    CutContour->TransformByMat4d(Mat4dMakeTranslation(Vec3dNegate(c)), false);
    Box = {{lo.x - c.x, lo.y - c.y, Box.min.z}, {hi.x - c.x, hi.y - c.y, Box.max.z}};
    // The offset is in the cell's frame and has to be turned with the cell before it moves it.
    MoveBy(Turn(c, LocalMatrix()));
    CutMeshValid = 0;
}

// Cuts the cell along a line given in world coordinates and leaves a joint of the given spacing
// open. With both parts left, the cell keeps one and a copy placed after it takes the other; with
// one part left, the cell shrinks to it; with none, nothing changes.
void TPatternRowCell::SplitByLine(TSliceTileParams* params) {
    if (!params) return;
    const TMat4d& inv = InverseAbsoluteMatrix();
    const TVec3d p = Vec3dTransformPoint(params->Point, inv);
    TVec3d d = Turn(params->Direction, inv);
    // The cut is made in the tile's plane; a direction standing upright on it leaves no line to
    // cut along.
    d.z = 0;
    if (Vec3dLength(d) < 1e-12) return;
    d = Vec3dNormalize(d);
    // Each part is cut half a joint away from the line, so the strip between them drops out: a 0.6
    // m tile cut in the middle with 4 mm spacing leaves two parts of 0.298 m.
    const TVec3d n = Vec3dScale(Vec3dPerpCW(d), params->Spacing / 2);
    // With no spacing n has no length, so the unit normal needed to tell the sides apart comes
    // from the direction itself.
    const TVec3d nUnit = Vec3dLength(n) > 0 ? Vec3dNormalize(n) : Vec3dPerpCW(d);
    TOwned<geometry::TContours> outline(OutlineCopy());
    // The piece beyond the line through point + side x n, on that side; nil when the line does not
    // cut the outline or the piece is a sliver. Both pieces are decided before anything changes, so
    // that a cut never leaves the whole tile beside a copy of one of its parts.
    auto pieceOn = [&](double side) -> geometry::TContours* {
        const TVec3d at = Vec3dAddScaled(p, n, side);
        geometry::TContours *left = nullptr, *right = nullptr;
        outline->SplitByLine(at, d, left, right);
        TOwned<geometry::TContours> l(left), r(right);
        if (!l || !r || l->Count == 0 || r->Count == 0) return nullptr;
        // Judges a part by the centre of its bounds: its signed distance from the cutting line
        // tells which side it lies on, whatever order the split returned.
        auto sideOf = [&](geometry::TContours* c) {
            TVec3d lo, hi;
            c->GetBounds(lo, hi);
            return Vec3dDot(Vec3dSub({(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, 0}, at), nUnit);
        };
        geometry::TContours* wanted = (sideOf(r.get()) > 0) == (side > 0) ? r.get() : l.get();
        // The limit is one square centimetre.
        if (!(std::fabs(wanted->ContoursTotalArea()) > 1e-4)) return nullptr;
        // Only the wanted part is released to the caller; the other is freed on return.
        return wanted == r.get() ? r.release() : l.release();
    };
    TOwned<geometry::TContours> plus(pieceOn(+1)), minus(pieceOn(-1));
    if (!plus && !minus) return;
    TTileAreaRows* rows = RowSystemOf();
    const TVec3d rowDir = rows ? rows->Direction : TVec3d{1, 0, 0};
    // The step becomes the part's size plus the joint, kept only along the row: a part 0.298 wide
    // with 4 mm spacing steps 0.302. The absolute values are needed because turning the size can
    // make its components negative.
    auto stepFor = [&](TPatternRowCell* c) {
        const TVec3d size{c->Box.max.x - c->Box.min.x + params->Spacing,
                          c->Box.max.y - c->Box.min.y + params->Spacing, 0};
        const TVec3d turned = Turn(size, c->LocalMatrix());
        c->StepVector = Vec3dMulComponents({std::fabs(turned.x), std::fabs(turned.y), 0}, rowDir);
    };
    if (plus && minus) {
        // The piece farther along the row goes to the copy after this cell.
        const TVec3d along = Turn(rowDir, LocalInverseMatrix());
        const bool plusAhead = Vec3dDot(nUnit, along) >= 0;
        geometry::TContours* ahead = plusAhead ? plus.get() : minus.get();
        geometry::TContours* behind = plusAhead ? minus.get() : plus.get();
        // The copy has to be made while this cell is still unchanged, since both parts are given
        // in its present frame. TakePiece moves that frame, so this cell takes its own part last.
        if (auto* copy = dynamic_cast<TPatternRowCell*>(CloneAt(IndexInList() + 1))) {
            copy->TakePiece(ahead);
            stepFor(copy);
        }
        TakePiece(behind);
    } else {
        TakePiece(plus ? plus.get() : minus.get());
    }
    stepFor(this);
    params->Handled = true;
}

// Unlike SplitByLine, takes the line in the cell's own frame, leaves no joint and makes no copy:
// the left part stays and the rest is lost. False, with nothing changed, when the line does not
// divide the outline.
bool TPatternRowCell::TrimByLine(const TVec3d& point, const TVec3d& direction) {
    TOwned<geometry::TContours> outline(OutlineCopy());
    geometry::TContours *left = nullptr, *right = nullptr;
    outline->SplitByLine(point, direction, left, right);
    TOwned<geometry::TContours> l(left), r(right);
    if (!l || !r || l->Count == 0 || r->Count == 0) return false;
    const TVec3d oldStep = StepVector;
    TTileAreaRows* rows = RowSystemOf();
    const double gap = rows ? rows->Gap : 0.0;
    TakePiece(l.get());
    const double len = Vec3dLength(oldStep);
    // The new step keeps the direction of the old one and takes the part's size plus the joint as
    // its length; a cell without a step keeps none.
    if (len > 0) {
        const TVec3d unit = Vec3dScale(oldStep, 1 / len);
        const TVec3d size{Box.max.x - Box.min.x + gap, Box.max.y - Box.min.y + gap, 0};
        const TVec3d turned = Turn(size, LocalMatrix());
        StepVector = Vec3dMulComponents({std::fabs(turned.x), std::fabs(turned.y), 0}, unit);
    }
    // A tile with neither a relief nor normal maps gets a generated map for the cut part. It takes
    // millimetres, hence the factor 1000 on the part's size and on its place in the tile.
    if (Tile && Tile->Tile && !Tile->Tile->ReliefMap && !Tile->Tile->NormalMaps && CutContour) {
        const double w = (Box.max.x - Box.min.x) * 1000, h = (Box.max.y - Box.min.y) * 1000;
        CutRelief =
            catalogue::GeneratedNormalMap(256, 256, w, h, Tile->Tile->Width, Tile->Tile->Height,
                                          CutContour->PieceOrigin.x * 1000, CutContour->PieceOrigin.y * 1000);
    }
    return true;
}

// Tells where the point lies: 0 in the inner box, edges included, 1 left, 2 right, 3 below, 4
// above. Points beyond the outer box get a side as well.
std::int32_t TPatternRowCell::ZoneOf(const TBox3d& outerIn, const TBox3d& innerIn, const TVec3d& pointIn) {
    const TVec3d c{(outerIn.min.x + outerIn.max.x) / 2, (outerIn.min.y + outerIn.max.y) / 2, 0};
    const TBox3d outer = Box3dTranslate(outerIn, Vec3dNegate(c));
    const TBox3d inner = Box3dTranslate(innerIn, Vec3dNegate(c));
    const TVec3d p = Vec3dSub(pointIn, c);
    // The height of the outer box's diagonal at the point's x; it divides the corner areas between
    // two sides. With half sizes 0.3 x 0.15 and a point at (-0.2, -0.08), k is -0.1; the point
    // lies above it, so it is left (1), not below (3).
    const double k = outer.max.x != 0 ? outer.max.y / outer.max.x * p.x : 0.0;
    if (p.x >= inner.min.x && p.x <= inner.max.x && p.y >= inner.min.y && p.y <= inner.max.y) return 0;
    if (p.x < inner.min.x) {
        if (p.y < inner.min.y) return p.y > k ? 1 : 3;
        if (p.y > inner.max.y) return p.y >= -k ? 4 : 1;
        return 1;
    }
    if (p.x > inner.max.x) {
        if (p.y < inner.min.y) return p.y <= -k ? 3 : 2;
        if (p.y > inner.max.y) return p.y >= k ? 4 : 2;
        return 2;
    }
    return p.y > 0 ? 4 : 3;
}

// Serves both the preview and the drop. Boxes and polygon are worked out in the row's frame and
// turned into the cell's at the end, because that is where DrawHint draws them. Without Reapply
// the zone is found anew from the hit point; with it, the stored zone and boxes are used again.
void TPatternRowCell::DropOnCell(TDragRowParams* params) {
    if (!params || !params->Inner) return;
    TTileRow* row = RowOf();
    TTileArea* band = BandOf();
    if (!row || !band) return;
    const TMat4d local = LocalMatrix();
    TCellHintShape& shape = Hint.EditShape();
    TBox3d outer = shape.Outer, inner = shape.Inner;
    if (!params->Reapply) {
        TVec3d p = Vec3dTransformPoint(params->HitPoint, row->InverseAbsoluteMatrix());
        p.z = 0;
        outer = BoxUnderMatrix(Box, local);
        // The middle zone is half the cell's size each way, a quarter of its area.
        inner = BoxUnderMatrix(Box3dScale(Box, 0.5), local);
        Hint.Zone = ZoneOf(outer, inner, p);
        shape.LineStart = shape.LineEnd = {0, 0, 0};
        for (TVec3d& q : shape.Points)
            q = {0, 0, 0};
    } else {
        outer = BoxUnderMatrix(shape.Outer, local);
        inner = BoxUnderMatrix(shape.Inner, local);
    }
    TVec3d poly[4] = {};
    TVec3d tip{0, 0, 0};
    const int zone = Hint.Zone;
    if (!params->Drop) {
        params->Inner->Handled = true;
        params->Handled = true;
        TVec3d lo, hi;
        TBox3d clip = band->Bounds;
        if (band->SurfaceAreaBounds(lo, hi)) clip = {lo, hi};
        if (zone == 0) {
            poly[0] = {inner.max.x, inner.min.y, 0};
            poly[1] = {inner.max.x, inner.max.y, 0};
            poly[2] = {inner.min.x, inner.max.y, 0};
            poly[3] = {inner.min.x, inner.min.y, 0};
        } else {
            // The insertion line runs along the edge the zone names. The lower left corner lies on
            // both the left and the lower edge, the upper right one on both others, so two corners
            // serve four zones.
            const TVec3d corner = zone == 1 || zone == 3 ? TVec3d{outer.min.x, outer.min.y, 0}
                                                         : TVec3d{outer.max.x, outer.max.y, 0};
            const TVec3d axis = zone <= 2 ? TVec3d{0, 1, 0} : TVec3d{1, 0, 0};
            // The corner in the band's frame, the line clipped to the area by a slab test.
            const TMat4d rowToBand = Mat4dMultiply(row->AbsoluteMatrix(), band->InverseAbsoluteMatrix());
            const TVec3d c = Vec3dTransformPoint(corner, rowToBand);
            // t is the distance from the corner along the axis. With the corner at (1, 0.5), a
            // vertical axis and an area from y 0 to 2.4, t runs from -0.5 to 1.9 and the line from
            // (1, 0) to (1, 2.4).
            double t0 = -1e300, t1 = 1e300;
            bool ok = true;
            for (int i = 0; i < 2 && ok; ++i) {
                const double a = i == 0 ? axis.x : axis.y, o = i == 0 ? c.x : c.y;
                const double mn = i == 0 ? clip.min.x : clip.min.y, mx = i == 0 ? clip.max.x : clip.max.y;
                // The line is parallel to these two edges: it either lies between them or misses
                // the area altogether.
                if (a == 0) {
                    ok = o >= mn && o <= mx;
                } else {
                    double u0 = (mn - o) / a, u1 = (mx - o) / a;
                    if (u0 > u1) std::swap(u0, u1);
                    t0 = std::max(t0, u0);
                    t1 = std::min(t1, u1);
                }
            }
            if (ok && t0 <= t1 && t1 >= -1e-10) {
                const TMat4d bandToCell =
                    Inverse(Mat4dMultiply(AbsoluteMatrix(), band->InverseAbsoluteMatrix()));
                shape.LineStart = Vec3dTransformPoint(Vec3dAddScaled(c, axis, t0), bandToCell);
                shape.LineEnd = Vec3dTransformPoint(Vec3dAddScaled(c, axis, t1), bandToCell);
            }
            const double mx = (outer.min.x + outer.max.x) / 2, my = (outer.min.y + outer.max.y) / 2;
            // In each zone points 0 and 1 lie on the inner box and 2 and 3 on the outer edge; the
            // arrow's base is built from the last two, so their places matter.
            switch (zone) {
            case 1:
                tip = {outer.min.x, my, 0};
                poly[0] = {inner.min.x, inner.min.y, 0};
                poly[1] = {inner.min.x, inner.max.y, 0};
                poly[2] = {outer.min.x, outer.max.y, 0};
                poly[3] = {outer.min.x, outer.min.y, 0};
                break;
            case 2:
                tip = {outer.max.x, my, 0};
                poly[0] = {inner.max.x, inner.max.y, 0};
                poly[1] = {inner.max.x, inner.min.y, 0};
                poly[2] = {outer.max.x, outer.min.y, 0};
                poly[3] = {outer.max.x, outer.max.y, 0};
                break;
            case 3:
                tip = {mx, outer.min.y, 0};
                poly[0] = {inner.max.x, inner.min.y, 0};
                poly[1] = {inner.min.x, inner.min.y, 0};
                poly[2] = {outer.min.x, outer.min.y, 0};
                poly[3] = {outer.max.x, outer.min.y, 0};
                break;
            default:
                tip = {mx, outer.max.y, 0};
                poly[0] = {inner.min.x, inner.max.y, 0};
                poly[1] = {inner.max.x, inner.max.y, 0};
                poly[2] = {outer.max.x, outer.max.y, 0};
                poly[3] = {outer.min.x, outer.max.y, 0};
                break;
            }
        }
    } else {
        TInsertRowParams* inner2 = params->Inner;
        if (zone == 0) {
            const bool asInset = dynamic_cast<TGroupRowCell*>(inner2->Source) != nullptr ||
                                 (!inner2->FromOrientationPanel && QueryPannoPattern(inner2->Source));
            if (asInset) {
                // The command goes to the scene, so the cell is marked as the selected one while
                // it runs. It is left unselected whatever it was before.
                Selected = 1;
                if (auto* s = dynamic_cast<TBaseObject*>(scene::ProjectScene()))
                    s->ExecuteCommand(cmAddInset, inner2);
                Selected = 0;
            } else {
                TInsertTileParams rp;
                rp.SetSource(inner2->Source);
                rp.Orientation = inner2->Orientation;
                if (Replace(&rp)) inner2->Handled = true;
            }
        } else if (zone == 1 || zone == 2) {
            // The rows are cut and regrouped: this cell may be gone afterwards.
            InsertVerticalRowAtCell(params, zone == 2);
            return;
        } else {
            InsertRowAtCell(params, zone == 4);
            return;
        }
    }
    // Into the cell's own frame.
    const TMat4d toCell = LocalInverseMatrix();
    for (int i = 0; i < 4; ++i)
        shape.Points[i] = Vec3dTransformPoint(poly[i], toCell);
    tip = Vec3dTransformPoint(tip, toCell);
    shape.Tip = tip;
    shape.Outer = BoxUnderMatrix(outer, toCell);
    shape.Inner = BoxUnderMatrix(inner, toCell);
    // The cell's origin is its centre, so the tip's direction points outwards through the edge.
    // For a tip at (0.3, 0) the arrow's base stands 1 cm outside the edge, at x 0.31, and its head
    // at 0.4.
    const TVec3d u = Vec3dLength(tip) > 0 ? Vec3dNormalize(tip) : TVec3d{0, 0, 0};
    shape.Points[4] = Vec3dAddScaled(shape.Points[2], u, 0.01);
    shape.Points[5] = Vec3dAddScaled(tip, u, 0.1);
    shape.Points[6] = Vec3dAddScaled(shape.Points[3], u, 0.01);
    shape.Points[7] = Vec3dAddScaled(tip, u, 0.03);
    // A preview marks the cell and shows the hint; a finished drop clears both.
    Hint.Marked = Hint.ShowHint = params->Drop ? 0 : 1;
}

namespace {

// Finds cells by their mark, in groups as well, and gives them the flag. Unmarked cells keep their
// selection.
void RestoreMarkedIn(TCellList* list, std::uint8_t selected) {
    for (int i = 0; i < list->Count; ++i) {
        if (auto* c = dynamic_cast<TPatternRowCell*>(list->Items[i])) {
            if (c->Hint.Marked) {
                c->Selected = selected;
                c->Hint.Marked = 0;
                c->Hint.ShowHint = 0;
            }
        } else if (auto* g = dynamic_cast<TGroupRowCell*>(list->Items[i])) {
            RestoreMarkedIn(g->SubCells, selected);
        }
    }
}

} // namespace

void TPatternRowCell::RestoreMarked(TTileAreas* list, std::uint8_t selected) {
    if (!list) return;
    for (int b = 0; b < list->Count; ++b)
        if (TTileAreaRows* rows = list->Band(b)->Rows)
            for (int r = 0; r < rows->Count; ++r)
                RestoreMarkedIn(rows->Row(r)->Cells, selected);
}

// Inserts a row or a vertical row beside the cell: slices the band along the cell's edge, regroups
// the parts and sends the insert command. Side means right for a vertical row and above for a row.
// A row needs the band's list, since that command goes to it.
void TPatternRowCell::InsertAtCell(TDragRowParams* params, bool vertical, bool side) {
    TInsertRowParams* inner = params->Inner;
    TTileArea* band = BandOf();
    TTileAreas* list = band ? band->List() : nullptr;
    if (!inner || !band || (!vertical && !list)) return;
    JournalChanged(this);
    const std::uint8_t wasSelected = Selected;
    const std::int32_t orientation = inner->Orientation;
    // Selection and mark single out this cell for the commands below: with GroupWide set,
    // cmPickCells gives only cells having both.
    Selected = 1;
    Hint.Marked = 1;
    if (!vertical) Hint.ShowHint = 1;
    params->GroupWide = inner->GroupWide = true;
    inner->Side = side ? 1 : 0;
    // A single tile stands across the new row: a wide one in a vertical row, a tall one in a row;
    // the vertical-row option turns it once more the same way.
    const int quarter = side ? 2 : 6;
    // Codes count modulo 8, so 6 is a quarter turn the other way round from 2; a tile at 6 turned
    // by 2 comes to 0.
    if (inner->Source && dynamic_cast<catalogue::TTilePattern*>(inner->Source) && inner->TileSource &&
        inner->TileSource->IsWide() == vertical)
        inner->Orientation = (inner->Orientation + quarter) % 8;
    if (inner->Vertical) inner->Orientation = (inner->Orientation + quarter) % 8;
    // The tiles are cut along the cell's edge; the cut pieces are regrouped.
    TSliceRowParams slice(*inner);
    slice.Direction = vertical ? 1 : 0;
    slice.Side = side ? 1 : 0;
    // From here on the cell may be replaced. What follows works through the band, the list and
    // local values, not the cell's own fields.
    band->ExecuteCommand(cmSliceRow, &slice);
    if (band->Rows && band->Rows->Count > 1) {
        const TVec3d other = band->OtherDirection();
        // Read before the first rebuild, which changes the direction. Rebuilding across and then
        // back regroups the cut parts into rows of the old direction; a single row needs no
        // regrouping.
        const TVec3d back = band->Rows->Direction;
        if (band->RebuildRows(other)) band->RebuildRows(back);
    }
    inner->Handled = slice.Handled;
    if (vertical) {
        // The vertical insert takes the side the opposite way from the slice.
        inner->Side = side ? 0 : 1;
        band->ExecuteCommand(cmInsertVerticalRow, inner);
    } else {
        list->ExecuteCommand(cmInsertRow, inner);
    }
    // The cell itself may have been regrouped into a copy: the marked cells of the area take the
    // old selected flag back and lose their mark.
    RestoreMarked(band->List(), wasSelected);
    // The caller's parameters get their orientation back; otherwise a second use of them would add
    // the quarter turn again.
    inner->Orientation = orientation;
}

void TPatternRowCell::InsertVerticalRowAtCell(TDragRowParams* params, bool right) {
    InsertAtCell(params, true, right);
}

void TPatternRowCell::InsertRowAtCell(TDragRowParams* params, bool above) {
    InsertAtCell(params, false, above);
}

// Answers the commands meant for a single tile; the rest goes to TRowCell. Parameters of the wrong
// type are ignored.
void TPatternRowCell::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    switch (code) {
    case cmGetTiles:
        if (auto* p = dynamic_cast<TGetTilesParams*>(params); p && p->Tiles && (!p->SelectedOnly || Selected))
            p->Tiles->Add(this);
        break;
    case cmGetPatterns:
        if (auto* p = dynamic_cast<TGetPatternsParams*>(params); p && p->Patterns && Selected && TileSource)
            if (std::find(p->Patterns->begin(), p->Patterns->end(), TileSource) == p->Patterns->end())
                p->Patterns->push_back(TileSource);
        break;
    case cmEnumTileTextures:
        if (auto* p = dynamic_cast<TEnumTexturesParams*>(params); p && p->Items && Tile) {
            if (p->Items->IndexOf(Tile) < 0) p->Items->Add(Tile);
            p->Handled = true;
        }
        break;
    case cmIsTileUsed:
        if (auto* p = dynamic_cast<TIsTileUsedParams*>(params); p && Tile && Tile->Tile) {
            auto* other = dynamic_cast<catalogue::TTilePattern*>(p->Tile);
            auto* info = other ? other->Tile : dynamic_cast<catalogue::TTileInfo*>(p->Tile);
            // Only ever sets the flag, so one matching cell is enough when the command passes
            // through many.
            if (info && Tile->Tile->IsLike(info)) p->Handled = true;
        }
        break;
    case cmReplaceTile:
        // A replaced cell loses its selection; one the tile does not fit stays selected.
        if (Selected)
            if (auto* p = dynamic_cast<TInsertTileParams*>(params); p && Replace(p)) Selected = 0;
        break;
    case cmReplaceAllTiles:
        if (auto* p = dynamic_cast<TChangeAllTilesParams*>(params);
            p && p->Patterns && TileSource &&
            std::find(p->Patterns->begin(), p->Patterns->end(), TileSource) != p->Patterns->end())
            if (Replace(p)) Selected = 0;
        break;
    case cmDragRowPreview: DropOnCell(dynamic_cast<TDragRowParams*>(params)); break;
    case cmDragRowCancel:
        Hint.Marked = 0;
        Hint.ShowHint = 0;
        break;
    case cmSliceTile: SplitByLine(dynamic_cast<TSliceTileParams*>(params)); break;
    case cmCompute: CollectVisiblePieces(params); break;
    case cmPickCells:
        // For a group-wide pick being selected is not enough: the cell must also carry the mark
        // set by DropOnCell or InsertAtCell.
        if (auto* p = dynamic_cast<TPickCellsParams*>(params);
            p && p->Items && Selected && (!p->GroupWide || Hint.Marked))
            p->Items->Add(this);
        break;
    case cmPickRowEdgeCells:
        if (auto* p = dynamic_cast<TPickRowEdgeCells*>(params)) {
            // The box is compared in the frame the caller supplies, and that same box is handed
            // over with the cell.
            const TBox3d b = BoxUnderMatrix(Box, Mat4dMultiply(AbsoluteMatrix(), p->Frame));
            if (Box3dOverlapsXY(b, p->Rect)) p->AddCell(this, &b, sizeof b);
        }
        break;
    // Sets the tile directly, without the fit test of Replace and without setting an orientation.
    case 132:
        if (auto* p = dynamic_cast<TReplaceTileParams*>(params); p && p->Tile)
            if (auto* pattern = dynamic_cast<catalogue::TTilePattern*>(p->Tile->GetSourceObject())) {
                SetTile(pattern);
                p->Handled = true;
            }
        break;
    default: TRowCell::ExecuteCommand(code, params); return;
    }
}

} // namespace tiling
