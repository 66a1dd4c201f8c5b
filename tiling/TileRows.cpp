/*
 * Builds, edits, draws and stores one row of tile cells inside a band. Start makes a single cell
 * from the tile source; Fill then repeats it by its step vector until the band's width is covered,
 * or AlignToRow first lines it up with the joints of a reference row. Commands arrive at the row,
 * which handles its own moves and passes most others to its cell list, where tiles are inserted or
 * deleted before the row is filled again. Widths are judged in the rows' frame, where x runs along
 * the row, and this relies on the cells being kept in order along that axis.
 */
#include "tiling/TileRows.h"

#include "foundation/BoundingBox.h"
#include "foundation/ClusteredIO.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/Matrices.h"
#include "foundation/MatrixStack.h"
#include "foundation/VectorMath.h"
#include "render/RenderPass.h"
#include "tiling/RowTileBatches.h"
#include "tiling/TileAreas.h"
#include "tiling/TileSurface.h"

#include <algorithm>
#include <cmath>

namespace tiling {

using namespace foundation;

namespace {

// Solves for the ray parameter t at which the ray meets the plane. A ray nearly parallel to the
// plane gives false and leaves hit unchanged; a negative t, a plane behind the origin, still
// counts as a hit.
bool RayPlane(const TVec3d& origin, const TVec3d& direction, const TVec3d& point, const TVec3d& normal,
              TVec3d& hit) {
    const double d = Vec3dDot(direction, normal);
    if (std::fabs(d) < 1e-12) return false;
    const double t = Vec3dDot(Vec3dSub(point, origin), normal) / d;
    hit = Vec3dAddScaled(origin, direction, t);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TTileRow

void TTileRow::Create(TObject* owner) {
    TBaseSceneObject::Create(owner);
    Cells = New<TRowCellList>(this);
}

// The cell list made in Create is included only after the base class has finished its own step.
void TTileRow::AfterCreate() {
    TBaseSceneObject::AfterCreate();
    Include(Cells);
}

void TTileRow::Destroy() {
    JournalDeleted(this);
    FreeRowTileBatches(tileBatches_);
    FreeAndNil(Cells);
    TBaseSceneObject::Destroy();
}

// Calls the scene object's version and not TCellHolder's, which would draw each cell a second time
// after the merged draws.
void TTileRow::RenderChildren(render::TRenderPass& pass) {
    RenderRowCells(this, pass, tileBatches_);
    TBaseSceneObject::RenderChildren(pass);
}

// Goes through TCellHolder, unlike RenderChildren, so that the cells release their own resources
// as well as the row's merged meshes.
void TTileRow::ReleaseRenderResources() {
    FreeRowTileBatches(tileBatches_);
    TCellHolder<scene::TBaseSceneObject>::ReleaseRenderResources();
}

void TTileRow::Assign(TBaseObject* source) {
    if (auto* s = dynamic_cast<TTileRow*>(source)) {
        JournalChanged(this);
        Cells->Assign(s->Cells);
        // Fields are copied directly: SetShift would also move the row by the difference.
        HeightVector = s->HeightVector;
        Shift = s->Shift;
    }
    TBaseSceneObject::Assign(source);
}

TTileAreaRows* TTileRow::RowSystem() {
    return dynamic_cast<TTileAreaRows*>(Owner);
}

TTileArea* TTileRow::Band() {
    TTileAreaRows* rows = RowSystem();
    return rows ? rows->Band() : nullptr;
}

bool TTileRow::AnySelectedFor(bool flag) {
    return Cells->AnySelectedFor(flag);
}

// Inserts a new row of the same class at the index and copies this one into it. Gives nil when the
// row has no row system.
TTileRow* TTileRow::CloneAt(int index) {
    TTileAreaRows* rows = RowSystem();
    if (!rows) return nullptr;
    auto* row = static_cast<TTileRow*>(rows->InsertNew(*ClassOfObject(this), index));
    row->Assign(this);
    return row;
}

void TTileRow::SetHeightVector(const TVec3d& v) {
    JournalChanged(this);
    HeightVector = v;
}

void TTileRow::SetShift(double value) {
    if (value == Shift) return;
    JournalChanged(this);
    TTileAreaRows* rows = RowSystem();
    const TVec3d direction = rows ? rows->Direction : TVec3d{1, 0, 0};
    MoveSceneObject(this, Vec3dScale(direction, value - Shift));
    Shift = value;
}

void TTileRow::ApplyRunningOffset(bool up) {
    TTileAreaRows* rows = RowSystem();
    if (!rows || rows->Offset.Value == 0) return;
    const double d = rows->RowOffsetValue();
    SetShift(up ? Shift + d : Shift - d);
}

// Looks only at the two end cells, which is enough along x while the cells stay in order. A row
// without cells gives the empty box, which callers test with IsEmptyBox.
TBox3d TTileRow::BoxIn(const TMat4d& m) {
    if (Cells->Count == 0) return EmptyBox3d;
    const TMat4d rm = Mat4dMultiply(LocalMatrix(), m);
    TRowCell* first = Cells->Cell(0);
    TRowCell* last = Cells->Cell(Cells->Count - 1);
    TBox3d box = first->BoxUnder(rm);
    if (last != first) Box3dUnionInPlace(box, last->BoxUnder(rm));
    return box;
}

bool TTileRow::GetBoundingBox(TBox3d& box, const TMat4d* matrix) {
    // BoxIn applies the local matrix itself, so it is first taken out of the absolute matrix, or
    // it would count twice. Without a matrix the box is in the parent's frame.
    if (Cells->Count == 0) return false;
    box = BoxIn(matrix ? Mat4dMultiply(Mat4dMultiply(LocalInverseMatrix(), AbsoluteMatrix()), *matrix)
                       : IdentityMat4d);
    return true;
}

// Asks the cells through cmPickCells and takes the first item of the answer; nil when nothing was
// picked.
TRowCell* TTileRow::FirstMarkedCell(bool group) {
    TPickCellsParams p;
    p.GroupWide = group;
    Cells->ExecuteCommand(cmPickCells, &p);
    return p.Items && p.Items->Count > 0 ? dynamic_cast<TRowCell*>(p.Items->Items[0]) : nullptr;
}

// Replaces the row's cells with one seed cell and grows the row from it. The row must already be
// in a band's row system, since direction, gap and step come from there. If the source makes no
// cell, the row stays empty, as both Fill and AlignToRow return without one.
void TTileRow::Start(TAddRowParams* params, TTileRow* reference, bool cut) {
    TTileArea* band = Band();
    TTileAreaRows* rows = RowSystem();
    if (!band || !rows || !params || !params->TileSource) return;
    Cells->Clear();
    TObject* cell =
        params->TileSource->NewCell(Cells, params->Orientation, rows->Perpendicular, rows->Direction,
                                    HeightVector, rows->StepVector, rows->AxisAligned != 0, rows->Gap);
    // The source may have put the new cell into the list itself; it is added here only if it is
    // not there yet.
    if (cell && Cells->IndexOf(cell) < 0) {
        if (auto* b = cell->AsBaseObject()) Cells->AddChild(b);
    }
    if (reference)
        AlignToRow(reference, cut);
    else
        Fill();
}

// Grows the row to both band edges from the cells it has, then drops those lying wholly outside.
// It can be called again after each shift, insertion or deletion, but needs at least one cell to
// copy.
void TTileRow::Fill() {
    TTileArea* band = Band();
    TTileAreaRows* rows = RowSystem();
    if (!band || !rows || Cells->Count == 0) return;
    TMat4d frame, withChild;
    TBox3d bandBox;
    // The band box comes back relative to this row's position, so L and R compare directly with
    // cell boxes turned by the inverse frame.
    band->BandFrame(this, frame, bandBox, withChild);
    const double L = bandBox.min.x, R = bandBox.max.x;
    {
        const double along = Vec3dDot(Cells->Cell(0)->StepVector, rows->Direction);
        // Refuses a band that would need too many cells: a width of 5 with a step of 0.0004 asks
        // for 12500, above the limit of 10000. The negated tests also catch NaN.
        if (!(along > 0) || !((R - L) / along <= MaxCellsPerRow)) return;
    }
    const TMat4d& toRow = rows->InverseFrame;
    auto box = [&](TRowCell* c) { return c->BoxUnder(toRow); };
    // The box a copy of a cell moved by v would have: a copy that would go again at once is not made.
    auto boxMoved = [&](TRowCell* c, const TVec3d& v) {
        TMat4d m = c->LocalMatrix();
        const TVec3d p = Vec3dAdd(c->Position->GetValue(), v);
        m[3] = {p.x, p.y, p.z, 1};
        return BoxUnderMatrix(c->Box, Mat4dMultiply(m, toRow));
    };

    // Appends copies to the right, each one step on. With R at 1.0, a step of 0.3 and a first cell
    // starting at 0, cells start at 0, 0.3, 0.6 and 0.9; the next would start at 1.2 and is not
    // made.
    for (int guard = 0; guard < MaxPassSteps; ++guard) {
        TRowCell* last = Cells->Cell(Cells->Count - 1);
        const TBox3d b = box(last);
        if (IsEmptyBox(b) || !(b.min.x < R)) break;
        // A cell whose step does not lead forwards would be copied onto the same place or
        // backwards and never reach the edge.
        if (Vec3dDot(last->StepVector, rows->Direction) <= 1e-9) break;
        if (Cells->Count >= 1 && boxMoved(last, last->StepVector).min.x > R) break;
        if (Cells->Count >= MaxCellsPerRow) break;
        last->CopyMovedAt(Cells->Count, last->StepVector);
    }
    // One cell is kept even when it lies outside, because it is the seed for the pass to the left
    // and for later fills.
    while (Cells->Count > 1 && box(Cells->Cell(Cells->Count - 1)).min.x > R)
        Cells->Delete(Cells->Count - 1);

    // A lone cell, such as one past the right edge, jumps to the multiple of its step length
    // nearest to R, counted from the row's origin. With R at 2.0 and a step of 0.3, the quotient
    // 6.67 rounds to 7 and x becomes 2.1. The pass to the left then starts beside the edge. A
    // multiple of zero leaves the cell where it is.
    if (Cells->Count == 1) {
        TRowCell* c = Cells->Cell(0);
        const double p = Vec3dLength(c->StepVector);
        if (p > 0 && std::isfinite(R / p)) {
            TVec3d pos = Vec3dTransformPoint(c->Position->GetValue(), toRow);
            const double x = std::nearbyint(static_cast<float>(R / p)) * p;
            if (x != 0) {
                pos.x = x;
                c->Position->SetPoint(Vec3dTransformPoint(pos, rows->Frame));
            }
        }
    }

    // The mirror of the pass to the right: copies go in at index 0, one step back each, which
    // keeps the list in order along the row.
    for (int guard = 0; guard < MaxPassSteps; ++guard) {
        TRowCell* first = Cells->Cell(0);
        const TBox3d b = box(first);
        if (IsEmptyBox(b) || !(b.max.x > L)) break;
        if (Vec3dDot(first->StepVector, rows->Direction) <= 1e-9) break;
        if (boxMoved(first, Vec3dNegate(first->StepVector)).max.x < L) break;
        if (Cells->Count >= MaxCellsPerRow) break;
        first->CopyMovedAt(0, Vec3dNegate(first->StepVector));
    }
    while (Cells->Count > 1 && box(Cells->Cell(0)).max.x < L)
        Cells->Delete(0);
}

// Lines this row up with the cells of the reference row that face it. Without cut only the first
// joint is matched and the row is filled as usual; with cut the row is laid afresh against each
// facing cell. When either box is empty or no facing cell is found, it falls back to Fill.
void TTileRow::AlignToRow(TTileRow* reference, bool cut) {
    TTileArea* band = Band();
    TTileAreaRows* rows = RowSystem();
    if (!band || !rows || Cells->Count == 0 || !reference) return;
    while (Cells->Count > 1)
        Cells->Delete(Cells->Count - 1);
    // The frame in which the cells test their boxes: band child frame -> rows' frame.
    const TMat4d test = Mat4dMultiply(band->InverseChildFrameMatrix(), rows->InverseFrame);
    TBox3d mine = BoxIn(Mat4dMultiply(band->ChildFrameMatrix(), test));
    const TBox3d theirs = reference->BoxIn(Mat4dMultiply(band->ChildFrameMatrix(), test));
    if (IsEmptyBox(mine) || IsEmptyBox(theirs)) {
        Fill();
        return;
    }
    TPickRowEdgeCells pick;
    pick.Rect = mine;
    pick.Rect.min.x = theirs.min.x;
    pick.Rect.max.x = theirs.max.x;
    const bool aboveRef = mine.min.y >= theirs.min.y;
    // The search box is stretched to the reference row and moved one gap into it, so that it
    // overlaps the facing cells across the joint. With the reference from 0 to 0.30, a gap of 0.01
    // and this row from 0.31 to 0.61, it spans 0.29 to 0.60.
    if (aboveRef) {
        if (pick.Rect.min.y > theirs.max.y) pick.Rect.min.y = theirs.max.y;
        pick.Rect.min.y -= rows->Gap;
        pick.Rect.max.y -= rows->Gap;
    } else {
        if (pick.Rect.max.y < theirs.min.y) pick.Rect.max.y = theirs.min.y;
        pick.Rect.min.y += rows->Gap;
        pick.Rect.max.y += rows->Gap;
    }
    pick.Frame = test;
    // The reference row's cells answer with themselves as items and a box as each item's data; the
    // list may remain nil.
    reference->ExecuteCommand(cmPickRowEdgeCells, &pick);
    struct TEdge {
        TRowCell* Cell;
        TBox3d Box;
    };
    std::vector<TEdge> edges;
    for (int i = 0; pick.Items && i < pick.Items->Count; ++i)
        if (auto* c = dynamic_cast<TRowCell*>(pick.Items->Items[i]))
            edges.push_back({c, *static_cast<const TBox3d*>(pick.Items->GetData(i))});
    // The cutting pass below works from left to right, and the plain case takes the first entry as
    // the leftmost.
    std::sort(edges.begin(), edges.end(),
              [](const TEdge& a, const TEdge& b) { return a.Box.min.x < b.Box.min.x; });
    if (edges.empty()) {
        Fill();
        return;
    }
    const TMat4d cellToTest = Mat4dMultiply(AbsoluteMatrix(), test);
    auto boxOf = [&](TRowCell* c) {
        return BoxUnderMatrix(c->Box, Mat4dMultiply(c->LocalMatrix(), cellToTest));
    };
    auto shiftAlong = [&](TRowCell* c, double dx) { c->MoveBy(Vec3dScale(rows->Direction, dx)); };
    if (!cut) {
        TRowCell* c = Cells->Cell(0);
        shiftAlong(c, edges[0].Box.min.x - boxOf(c).min.x);
        Fill();
        return;
    }
    // Throughout this loop the last cell in the list is the uncut one, moved to the left side of
    // each facing cell in turn and copied onwards until it passes that cell's right side.
    for (const TEdge& e : edges) {
        TRowCell* current = Cells->Cell(Cells->Count - 1);
        shiftAlong(current, e.Box.min.x - boxOf(current).min.x);
        for (int guard = 0; guard < MaxPassSteps && e.Box.max.x + 1e-5 > boxOf(current).max.x; ++guard) {
            if (Vec3dLength(current->StepVector) <= 1e-9) break;
            TRowCell* copy = current->CopyMovedAt(Cells->Count, current->StepVector);
            if (!copy) break;
            current = copy;
        }
        // An overlap of 0.001 or less makes no cut piece. Otherwise a copy goes into the list just
        // before the current cell and is trimmed, while the whole cell stays last as the seed for
        // the next facing cell.
        if (e.Box.max.x > boxOf(current).min.x + 0.001) {
            TRowCell* copy = current->CloneAt(Cells->Count - 1);
            copy->Selected = 0;
            const TVec3d point = Vec3dTransformPoint({e.Box.max.x, 0, 0}, rows->Frame);
            const TVec3d local = Vec3dTransformPoint(point, copy->LocalInverseMatrix());
            const TVec3d dir = Vec3dTransformPoint(Vec3dAdd(point, Vec3dPerpCCW(rows->Direction)),
                                                   copy->LocalInverseMatrix());
            copy->TrimByLine(local, Vec3dSub(dir, local));
            // The step is read from the copy after its trim, so this line must follow TrimByLine.
            current->MoveBy(copy->StepVector);
        }
    }
}

// Drags the row along its direction with the pointer, if one of its cells is marked. The pointer's
// ray is cut with the band's plane and the hit is turned into the rows' frame, where only x
// matters.
void TTileRow::MoveCommand(std::uint8_t code, TMoveParams* params) {
    TTileArea* band = Band();
    TTileAreaRows* rows = RowSystem();
    if (!band || !rows || !params || !AnySelectedFor(params->GroupWide)) return;
    const TMat4d& cf = band->ChildFrameMatrix();
    TVec3d hit;
    const TVec3d origin{cf[3].x, cf[3].y, cf[3].z};
    if (!RayPlane(params->RayOrigin, params->RayDirection, origin,
                  Vec3dNormalize({cf[2].x, cf[2].y, cf[2].z}), hit))
        return;
    hit = Vec3dTransformPoint(Vec3dTransformPoint(hit, band->InverseChildFrameMatrix()), rows->InverseFrame);
    if (code == cmRowMoveStart) {
        JournalChanged(this);
        SetMoving(true);
        // The anchor keeps the grabbed point under the pointer: with a shift of 0.1 grabbed at x
        // 0.5 it is -0.4, so a pointer at 0.7 gives a shift of 0.3.
        MoveAnchor = {Shift - hit.x, 0, 0};
        return;
    }
    SetShift(hit.x + MoveAnchor.x);
    if (code == cmRowMoveEnd) {
        JournalChanged(this);
        SetMoving(false);
        // Cells are added and dropped only when the move ends; until then the existing ones slide
        // along with the row.
        Fill();
    }
}

// Pointer and keyboard moves stay with the row, code 132 goes to the one cell whose index the
// parameters give, if it is in range, and other codes go to the whole cell list. The base class
// sees each code afterwards.
void TTileRow::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    switch (code) {
    case cmRowMoveStart:
    case cmRowMove:
    case cmRowMoveEnd: MoveCommand(code, dynamic_cast<TMoveParams*>(params)); break;
    case cmKeyboardMove:
        if (auto* p = dynamic_cast<TKeyboardMoveParams*>(params))
            if ((p->MoveCode == cmRowMoveStart || p->MoveCode == cmRowMove || p->MoveCode == cmRowMoveEnd) &&
                AnySelectedFor(p->GroupWide)) {
                // Each keyboard step is relative to the present shift, so no anchor is needed.
                SetShift(Shift + p->Step);
                if (p->MoveCode == cmRowMoveEnd) Fill();
            }
        break;
    case 132:
        if (auto* p = dynamic_cast<TReplaceTileParams*>(params))
            if (p->Cell >= 0 && p->Cell < Cells->Count) Cells->Cell(p->Cell)->ExecuteCommand(code, params);
        break;
    default: Cells->ExecuteCommand(code, params); break;
    }
    TBaseSceneObject::ExecuteCommand(code, params);
}

void TakeSurfaceLight(scene::TBaseSceneObject* obj, TTileArea* band, const scene::TLightSource& light) {
    if (obj->LightPositionValid) return;
    TSurfaceArea* area = band ? band->OwnerSurfaceArea() : nullptr;
    TTileSurface* surface = area ? area->OwnerSurface() : nullptr;
    if (!surface) return;
    // The surface brings its own position up to date before it is copied. The flag set below makes
    // later calls return at once until it is cleared.
    surface->UpdateLightPosition(light);
    obj->LightPosition = surface->LightPosition;
    obj->LightPositionValid = 1;
}

void TTileRow::UpdateLightPosition(const scene::TLightSource& light) {
    TakeSurfaceLight(this, Band(), light);
    TBaseSceneObject::UpdateLightPosition(light);
}

void TTileRow::CollectChildBatches(scene::TBatchContext& batch) {
    CollectListBatches(Cells, batch);
    TBaseSceneObject::CollectChildBatches(batch);
}

void TTileRow::AccumulateBounds(TBox3d& box, TDMatrixStack& stack, bool recurse) {
    TBaseSceneObject::AccumulateBounds(box, stack, recurse);
    // The cells' bounds need the row's local matrix on the stack; the Pop must match this Push, or
    // what is accumulated next would be in the wrong frame.
    stack.Push();
    stack.MultMatrix(LocalMatrix());
    Cells->AccumulateItemBounds(box, stack, recurse);
    stack.Pop();
}

// Own records go out before the base class's, and the cells are written as a child under the role
// that SubObjectForTag recognises on reading.
void TTileRow::WriteClusters(TClusterWriteContext& context) {
    TClusterWriter& w = *context.Writer;
    if (WritesOwnRecords(context, this)) {
        w.WriteBuffer(tagRowHeight, &HeightVector, sizeof HeightVector);
        w.WriteDouble(tagRowShift, Shift);
    }
    if (WritesChildren(context, this)) w.WriteObject(context, Cells, roleRowCells);
    TBaseSceneObject::WriteClusters(context);
}

// A record that is too short or holds a value that is not finite is still reported as handled, and
// the field keeps its former value. Shift is set without moving the row.
int TTileRow::ReadCluster(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    case tagRowHeight:
        if (r.DataLength() >= 24) {
            TVec3d v;
            r.ReadBuffer(&v, sizeof v);
            if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) HeightVector = v;
        }
        return rrHandled;
    case tagRowShift:
        if (r.DataLength() >= 8) {
            const double v = r.GetDouble();
            if (std::isfinite(v)) Shift = v;
        }
        return rrHandled;
    }
    return TBaseSceneObject::ReadCluster(context);
}

// Gives the list made in Create, so stored cells are read into it and no second list is made.
TChildAnswer TTileRow::SubObjectForTag(TClusterReadContext& context, std::uint32_t tag) {
    if (tag == roleRowCells) return Cells;
    return TBaseSceneObject::SubObjectForTag(context, tag);
}

// ---------------------------------------------------------------------------------------------
// TRowCellList

TTileRow* TRowCellList::Row() {
    return dynamic_cast<TTileRow*>(Owner);
}

// Removes marked cells and closes each hole by moving the later cells back by the removed cell's
// step. With cells at 0, 0.3, 0.6 and 0.9, removing the second brings the last two to 0.3 and 0.6.
// Going from the end keeps the indices still to be visited valid.
bool TRowCellList::DeleteMarkedCells(bool flag) {
    bool any = false;
    for (int i = Count - 1; i >= 0; --i) {
        TRowCell* c = Cell(i);
        if (!c || !c->IsMarked(flag)) continue;
        const TVec3d back = Vec3dNegate(c->StepVector);
        for (int j = i + 1; j < Count; ++j)
            Cell(j)->MoveBy(back);
        Delete(i);
        any = true;
    }
    // One fill after all deletions makes up for the space left at the end. A row that lost all its
    // cells stays empty, as Fill has nothing to copy.
    if (any)
        if (TTileRow* row = Row()) row->Fill();
    return any;
}

bool TRowCellList::InsertTiles(TInsertTileParams* params) {
    if (!params) return false;
    bool any = false;
    if (params->Direction) {
        for (int i = 0; i < Count; ++i) {
            TRowCell* c = Cell(i);
            if (c && (c->Selected || c->IsMarked(params->GroupWide)) && InsertTileAt(params, i + 1, true)) {
                any = true;
                // Passes over the tile just inserted, which would otherwise be tested as a target
                // next.
                ++i;
            }
        }
    } else {
        for (int i = Count - 1; i >= 0; --i) {
            TRowCell* c = Cell(i);
            if (c && (c->Selected || c->IsMarked(params->GroupWide)) && InsertTileAt(params, i, false))
                any = true;
        }
    }
    return any;
}

// Inserts one tile if some orientation of the source fits this row, makes room for it and fills
// the row again. Returns false, with the row unchanged, when no orientation fits.
bool TRowCellList::InsertTileAt(TInsertTileParams* params, int index, bool after) {
    TTileRow* row = Row();
    TTileAreaRows* rows = row ? row->RowSystem() : nullptr;
    ITilePattern* source = params ? params->TileSource : nullptr;
    if (!rows || !source || Count == 0) return false;
    for (int t = 0; t < 8; ++t) {
        // Tries all eight codes from the requested one, wrapping round: 6 gives 6, 7, 0 and so on
        // to 5. The second remainder brings a negative code into range, so -1 becomes 7.
        const int k = (((params->Orientation + t) % 8) + 8) % 8;
        TVec3d h, s;
        source->GetRowVectors(k, h, rows->Perpendicular, rows->Direction, s, rows->Gap);
        // A fitting tile must step along the row and have the row's own height vector, or it would
        // leave the line or break the joint to the next row.
        if (Vec3dLength(Vec3dCross(s, rows->Direction)) > 1e-6) continue;
        const TVec3d& rh = row->HeightVector;
        if (std::fabs(h.x - rh.x) > 1e-14 || std::fabs(h.y - rh.y) > 1e-14 || std::fabs(h.z - rh.z) > 1e-14)
            continue;
        TObject* made = source->NewCell(this, k, rows->Perpendicular, rows->Direction, row->HeightVector,
                                        rows->StepVector, rows->AxisAligned != 0, rows->Gap);
        auto* cell = made ? dynamic_cast<TRowCell*>(made) : nullptr;
        if (!cell) return false;
        // The source may have put the cell elsewhere in this list, so it is taken out before being
        // inserted at the wanted index.
        const int at = IndexOf(cell);
        if (at >= 0) ExtractAt(at);
        index = std::clamp(index, 0, Count);
        InsertChild(cell, index);
        if (Count >= 2) {
            // The new tile lies half of both steps from its neighbour: after a cell at 0 with step
            // 0.3, a tile with step 0.5 goes to 0.4. Later cells then move on by 0.5, so one at
            // 0.3 lands at 0.8, again half of both steps away.
            if (after) {
                if (index > 0) {
                    TRowCell* prev = Cell(index - 1);
                    cell->Position->SetPoint(
                        Vec3dAdd(prev->Position->GetValue(),
                                 Vec3dScale(Vec3dAdd(prev->StepVector, cell->StepVector), 0.5)));
                } else {
                    cell->Position->SetPoint(Cell(index + 1)->Position->GetValue());
                }
                for (int j = index + 1; j < Count; ++j)
                    Cell(j)->MoveBy(cell->StepVector);
            } else {
                // The mirror case: the cells from the insertion point on stay where they are, and
                // those before it move back by the new tile's step.
                if (index < Count - 1) {
                    TRowCell* next = Cell(index + 1);
                    cell->Position->SetPoint(
                        Vec3dSub(next->Position->GetValue(),
                                 Vec3dScale(Vec3dAdd(next->StepVector, cell->StepVector), 0.5)));
                } else {
                    cell->Position->SetPoint(Cell(index - 1)->Position->GetValue());
                }
                for (int j = 0; j < index; ++j)
                    Cell(j)->MoveBy(Vec3dNegate(cell->StepVector));
            }
        }
        row->Fill();
        params->Handled = true;
        return true;
    }
    return false;
}

// Insertion and deletion change the list itself, so they end here and are not passed to the cells.
// Deletion also works without parameters, then as if GroupWide were false.
void TRowCellList::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    switch (code) {
    case cmInsertTile:
        if (InsertTiles(dynamic_cast<TInsertTileParams*>(params)) && params) params->Handled = true;
        return;
    case cmDeleteTileFromRow:
        if (DeleteMarkedCells(params && params->GroupWide) && params) params->Handled = true;
        return;
    }
    TCellList::ExecuteCommand(code, params);
}

} // namespace tiling
