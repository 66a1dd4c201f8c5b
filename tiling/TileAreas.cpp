/*
 * Lays tiles in bands: a band is a rectangle with one row system, and a list stacks the bands of a
 * surface area from bottom to top. The list decides which band takes a command, and adds, splits,
 * aligns and refits bands; the band passes row work on to its rows. A change of a band's bounds or
 * rows has to be followed by InvalidateBand, which drops the clip and compute outlines derived
 * from them, and usually by a refill of the rows. JournalChanged comes before the write it covers.
 * Outline bounds are compared in the band's own frame, through SurfaceAreaBounds.
 */
#include "tiling/TileAreas.h"

#include "tiling/PatternCells.h"

#include "foundation/BoundingBox.h"
#include "foundation/ClusterFormat.h"
#include "foundation/ClusteredIO.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/LoadFixups.h"
#include "foundation/Matrices.h"
#include "foundation/MatrixStack.h"
#include "foundation/VectorMath.h"
#include "geometry/Tesselator.h"
#include "render/RenderPass.h"
#include "scene/SceneServices.h"
#include "tiling/TileSurface.h"

#include <algorithm>
#include <cmath>

namespace tiling {

using namespace foundation;

namespace {

// A copy's tiles and pictures made equal to its source's, all the way down.
void KeepTiles(TRowCell* copy, TRowCell* source) {
    // Cells are paired by index, and the walk stops at the shorter of two sub-cell lists. Assign
    // alone does not fix the tile of a random mix, hence this second pass.
    if (auto* c = dynamic_cast<TPatternRowCell*>(copy))
        if (auto* s = dynamic_cast<TPatternRowCell*>(source)) c->TakeTileOf(s);
    auto* cg = dynamic_cast<TGroupRowCell*>(copy);
    auto* sg = dynamic_cast<TGroupRowCell*>(source);
    if (cg && sg)
        for (int i = 0; i < cg->SubCells->Count && i < sg->SubCells->Count; ++i)
            KeepTiles(cg->SubCells->Cell(i), sg->SubCells->Cell(i));
}

// The selected single tiles of an object (command 28).
std::vector<TRowCell*> SelectedTiles(TBaseObject* obj) {
    TOwned<TBaseList> list(TBaseObject::New<TBaseList>(nullptr));
    TGetTilesParams p;
    p.Tiles = list.get();
    p.SelectedOnly = 1;
    p.SingleTiles = 1;
    obj->ExecuteCommand(cmGetTiles, &p);
    std::vector<TRowCell*> out;
    for (int i = 0; i < list->Count; ++i)
        if (auto* c = dynamic_cast<TRowCell*>(list->Items[i])) out.push_back(c);
    return out;
}

} // namespace

// Each corner must lie exactly on the bounds, so a rectangle turned against the axes is refused.
// The area test catches rings that visit the corners in a crossing order: (0,0), (2,1), (2,0),
// (0,1) passes the corner test but has area 0 instead of 2. When the answer is false, lo and hi
// may not have been set.
bool IsSingleRectangle(const geometry::TContours* set, TVec3d& lo, TVec3d& hi) {
    if (!set || set->Count != 1) return false;
    const geometry::TContour* ring = set->GetContour(0);
    if (!ring || ring->Count != 4) return false;
    set->GetBounds(lo, hi);
    for (int i = 0; i < 4; ++i) {
        const TVec3d& p = ring->GetPoint(i)->GetPosition();
        if ((p.x != lo.x && p.x != hi.x) || (p.y != lo.y && p.y != hi.y)) return false;
    }
    return std::fabs(std::fabs(set->ContoursTotalArea()) - (hi.x - lo.x) * (hi.y - lo.y)) < 1e-12;
}

void TTileAreaComputeInfo::Destroy() {
    JournalDeleted(this);
    // The session is made from Contour, so it goes first.
    Session.reset();
    FreeAndNil(Contour);
    TSimpleObject::Destroy();
}

// ---------------------------------------------------------------------------------------------
// TTileArea

void TTileArea::Create(TObject* owner) {
    TCommonSurfaceArea::Create(owner);
    Rows = New<TTileAreaRows>(this);
}

void TTileArea::AfterCreate() {
    TCommonSurfaceArea::AfterCreate();
    Include(Rows);
}

void TTileArea::Destroy() {
    JournalDeleted(this);
    FreeAndNil(Rows);
    FreeAndNil(ComputeInfo);
    FreeAndNil(ClipContourCache);
    ClipRegion.reset();
    TCommonSurfaceArea::Destroy();
}

void TTileArea::Assign(TBaseObject* source) {
    if (auto* s = dynamic_cast<TTileArea*>(source)) {
        JournalChanged(this);
        Bounds = s->Bounds;
        if (s->Rows) {
            if (!Rows) Rows = New<TTileAreaRows>(this);
            Rows->Assign(s->Rows);
        } else if (Rows) {
            // FreeSubObject takes a reference to a TBaseObject pointer, to which Rows itself
            // cannot bind; it clears Rows on its own. Going through it also keeps the ID of the
            // rows.
            TBaseObject* r = Rows;
            FreeSubObject(r);
        }
        InvalidateBand();
    }
    TCommonSurfaceArea::Assign(source);
}

void TTileArea::FreeSubObject(TBaseObject*& ref) {
    if (ref && ref == Rows) {
        // Remembered so that SubObjectForTag and CreateChild can bring the row system back under
        // the same ID.
        RowsID = Rows->ID;
        FreeAndNil(Rows);
        ref = nullptr;
        return;
    }
    TCommonSurfaceArea::FreeSubObject(ref);
}

void TTileArea::SetSelected(bool value) {
    // Compared before the base call overwrites the state; a repeated selection leaves the caches
    // of the area and the surface alone.
    const bool changed = (Selected != 0) != value;
    TCommonSurfaceArea::SetSelected(value);
    if (!changed) return;
    // The surface area and the surface learn that their selection state changed.
    if (TSurfaceArea* area = OwnerSurfaceArea()) {
        area->ResetCaches();
        if (TTileSurface* s = area->OwnerSurface()) s->UncachedValid = 0;
    }
}

TTileAreas* TTileArea::List() {
    return dynamic_cast<TTileAreas*>(Owner);
}

TSurfaceArea* TTileArea::OwnerSurfaceArea() {
    TTileAreas* list = List();
    return list ? list->OwnerArea() : nullptr;
}

// Drops what is derived from the bounds and frames but lays no tiles: a caller whose rows must
// follow calls FillArea or RefillRows as well. The clip rectangle and region are not cleared here,
// as ClipContour renews them together with the cache; use them only after calling it.
void TTileArea::InvalidateBand() {
    FreeAndNil(ComputeInfo);
    FreeAndNil(ClipContourCache);
    InvalidateAreaMesh();
}

// Bounds of the area's outline as the band sees them, comparable with Bounds. With unturned frames
// and the band moved up by 1, an outline of y 0..2.5 is answered as -1..1.5. False, with min and
// max untouched, when there is no outline.
bool TTileArea::SurfaceAreaBounds(TVec3d& min, TVec3d& max) {
    TSurfaceArea* area = OwnerSurfaceArea();
    if (!area || !area->Contour || area->Contour->Count == 0) return false;
    const TMat4d m = Mat4dMultiply(area->OwnFrame(), LocalInverseMatrix());
    area->Contour->GetBounds(min, max, &m);
    return true;
}

// Gives the frame of the rows, or of one row when given (same axes, origin at its position), and
// the band's bounds seen from it. Matrices act on row vectors: row 3 is the translation, and in a
// product the left factor applies first.
void TTileArea::BandFrame(TTileRow* row, TMat4d& frame, TBox3d& box, TMat4d& withChildFrame) {
    frame = Rows ? Rows->Frame : IdentityMat4d;
    if (row) {
        const TVec3d p = row->Position->GetValue();
        frame[3] = {p.x, p.y, p.z, 1};
    }
    withChildFrame = ChildFrame ? Mat4dMultiply(frame, *ChildFrame) : frame;
    box = BoxUnderMatrix(Bounds, RigidInverse(withChildFrame));
}

// The band's rectangle cut to the clip outline of the surface area, or the rectangle alone without
// one. The result is the band's cache: callers must not free it or keep it past an InvalidateBand.
geometry::TSimpleContours* TTileArea::ClipContour() {
    if (ClipContourCache) return ClipContourCache;
    TOwned<geometry::TContours> rect(geometry::TContours::CreateRectangleFromBox(nullptr, Bounds));
    TSurfaceArea* area = OwnerSurfaceArea();
    geometry::TSimpleContours* clip = area ? area->ClipContour() : nullptr;
    if (clip) {
        const TMat4d m = Mat4dMultiply(area->OwnFrame(), LocalInverseMatrix());
        ClipContourCache = static_cast<geometry::TSimpleContours*>(
            rect->BooleanOp(geometry::TBooleanOperation::AND, clip, nullptr, &m));
    } else {
        ClipContourCache = New<geometry::TSimpleContours>(nullptr);
        ClipContourCache->Assign(rect.get());
    }
    TVec3d lo, hi;
    ClipIsRect = IsSingleRectangle(ClipContourCache, lo, hi) ? 1 : 0;
    ClipRect = {lo, hi};
    // A plain rectangle is tested by ClipRect alone; the region is built just for other shapes.
    // ClipRect has a meaning only while ClipIsRect is 1.
    ClipRegion = ClipIsRect ? nullptr : std::make_unique<geometry::TPolylineRegion>(*ClipContourCache);
    return ClipContourCache;
}

// Horizontal rows answer vertical; vertical or turned rows, and a band without rows, answer
// horizontal.
TVec3d TTileArea::OtherDirection() {
    if (Rows && Rows->AxisAligned && Vec3dEquals(Rows->Direction, {1, 0, 0})) return {0, 1, 0};
    return {1, 0, 0};
}

void TTileArea::SetBounds(const TBox3d& box) {
    JournalChanged(this);
    Bounds = box;
    InvalidateBand();
    if (Rows) Rows->RefillRows();
}

// Unlike SetBounds, this and SetBottom leave the rows as laid, so that several edges can be moved
// before one refill. ShrinkToRows and SplitBand call FillArea afterwards.
void TTileArea::SetTop(double top) {
    JournalChanged(this);
    Bounds.max.y = top;
    InvalidateBand();
}

void TTileArea::SetBottom(double bottom) {
    JournalChanged(this);
    Bounds.min.y = bottom;
    InvalidateBand();
}

// How far a vector in row coordinates climbs in the band's frame. FillEmptySpace reads from its
// sign whether the rows stack upwards or downwards.
double TTileArea::ChildY(const TVec3d& v) {
    return DirectionToChildFrame(v).y;
}

bool TTileArea::BuildAreaMesh() {
    // Two triangles over the band rectangle at its lower z.
    AreaMesh->Clear();
    TBox3d flat = Bounds;
    flat.max.z = flat.min.z;
    TOwned<geometry::TContours> rect(geometry::TContours::CreateRectangleFromBox(nullptr, flat));
    const geometry::TTessellationTarget front = AreaMesh->EditTarget();
    geometry::Tessellate(*rect, &front, nullptr, true, 0, 0.0, nullptr);
    AreaMesh->Kind = render::pkTriangleList;
    AreaMesh->InvalidateBuffers(false);
    return true;
}

void TTileArea::RenderContents(render::TRenderPass& pass) {
    if (!Rows) return;
    Rows->RenderItems(pass);
    DrawCellHints(Rows, pass);
}

void TTileArea::RenderContentsPlain(render::TRenderPass& pass) {
    if (Rows) Rows->RenderItemsPlain(pass);
}

void TTileArea::AccumulateContentBounds(TBox3d& box, TDMatrixStack& stack, bool recurse) {
    if (Rows) Rows->AccumulateItemBounds(box, stack, recurse);
}

void TTileArea::CollectChildBatches(scene::TBatchContext& batch) {
    // The clip also depends on the surface area's clip outline, so it is built anew from the
    // current one on the next request.
    FreeAndNil(ClipContourCache);
    if (Rows) CollectListBatches(Rows, batch);
    TCommonSurfaceArea::CollectChildBatches(batch);
}

void TTileArea::ResetChildCaches() {
    if (Rows) Rows->ResetItemCaches();
    TCommonSurfaceArea::ResetChildCaches();
}

void TTileArea::InvalidateChildLightPositions() {
    if (Rows) Rows->InvalidateItemLightPositions();
    TCommonSurfaceArea::InvalidateChildLightPositions();
}

void TTileArea::CollectSelected(TBaseList* list) {
    TCommonSurfaceArea::CollectSelected(list);
    if (Rows) Rows->CollectSelectedItems(list);
}

void TTileArea::ReleaseRenderResources() {
    if (Rows) Rows->ReleaseItemResources();
    TCommonSurfaceArea::ReleaseRenderResources();
}

void TTileArea::WriteClusters(TClusterWriteContext& context) {
    TClusterWriter& w = *context.Writer;
    // The box is written as raw memory, which makes the layout of TBox3d part of the file format.
    if (WritesOwnRecords(context, this)) w.WriteBuffer(tagBandBounds, &Bounds, sizeof Bounds);
    if (WritesChildren(context, this) && Rows) w.WriteObject(context, Rows, roleBandRows);
    TCommonSurfaceArea::WriteClusters(context);
}

int TTileArea::ReadCluster(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    case tagBandBounds: {
        TBox3d box = Bounds;
        // A record that is too short, or has one coordinate that is not finite or reaches 1e6 in
        // size, leaves the old bounds whole; no part of it is taken over. The record still counts
        // as handled.
        if (r.DataLength() >= static_cast<std::int32_t>(sizeof box)) {
            r.ReadBuffer(&box, sizeof box);
            const double* v = &box.min.x;
            bool finite = true;
            for (int i = 0; i < 6; ++i)
                finite = finite && std::isfinite(v[i]) && std::fabs(v[i]) < 1e6;
            if (finite) Bounds = box;
        }
        InvalidateBand();
        return rrHandled;
    }
    case tagDeleteObject:
    case tagDeleteObjectLater: {
        const std::uint32_t id = r.GetCardinal();
        if (Rows && Rows->ID == id) {
            // Pending assignments to the rows must go before the rows do, or they would later run
            // on a freed object.
            if (context.Assigner) context.Assigner->RemoveTasksOf(Rows);
            TBaseObject* rows = Rows;
            FreeSubObject(rows);
            return rrSkip;
        }
        return DeleteChildListRecord(context, id);
    }
    }
    return TCommonSurfaceArea::ReadCluster(context);
}

TChildAnswer TTileArea::SubObjectForTag(TClusterReadContext& context, std::uint32_t tag) {
    if (tag == roleBandRows) {
        if (!Rows) Rows = RowsID ? CreateWithID<TTileAreaRows>(this, RowsID) : New<TTileAreaRows>(this);
        return Rows;
    }
    return TCommonSurfaceArea::SubObjectForTag(context, tag);
}

TChildAnswer TTileArea::CreateChild(TClusterReadContext& context, std::uint32_t role,
                                    const std::string& className, const std::string& objectName,
                                    std::uint32_t id) {
    if (role == roleBandRows || (role == tagRestoreObject && className == "TTileAreaRows")) {
        if (!Rows) {
            // The ID of rows freed earlier wins over the one in the record. While IDs are being
            // mapped neither is used and the rows get a fresh one, since the record's ID may
            // belong to another object here.
            const std::uint32_t useID = RowsID ? RowsID : id;
            Rows = useID && !context.UseIDMap ? CreateWithID<TTileAreaRows>(this, useID)
                                              : New<TTileAreaRows>(this);
        }
        return Rows;
    }
    return TCommonSurfaceArea::CreateChild(context, role, className, objectName, id);
}

// Makes the band a whole number of steps wide, with one step centred on the middle c of the
// outline. An outline 2.5 wide with step 0.5 gives n = 5 and c - 1.25 .. c + 1.25. With an even n
// the middle would fall between two steps, so the band moves half a step to the right: n = 4 gives
// c - 0.75 .. c + 1.25.
void TTileArea::CentreBand() {
    if (!Rows) return;
    TVec3d lo, hi;
    if (!SurfaceAreaBounds(lo, hi)) return;
    const double p = Vec3dLength(Rows->StepVector);
    if (!(p > 0)) return;
    const double c = (lo.x + hi.x) / 2;
    // Rounding to float first keeps a quotient such as 4.0000000001 at 4 steps; as a double it
    // would become 5.
    const double n = std::ceil(static_cast<float>((hi.x - lo.x) / p));
    JournalChanged(this);
    if (std::fmod(n, 2.0) != 0) {
        Bounds.min.x = c - n * p / 2;
        Bounds.max.x = c + n * p / 2;
    } else {
        Bounds.min.x = c + (1 - n) * p / 2;
        Bounds.max.x = c + (1 + n) * p / 2;
    }
    Rows->RefillRows();
    InvalidateBand();
}

// Pulls the bounds in to the outermost rows that still touch the outline; it never widens them.
// With rows 0.3 high laid from 0 and an outline ending at 2.5, the row at 2.4..2.7 is the last to
// start below the top, so an upper bound of 3.0 becomes 2.7. Answers whether an edge moved.
bool TTileArea::ShrinkToRows() {
    if (!Rows || Rows->Count == 0) return false;
    if (!Vec3dEquals(ChildXAxis->GetValue(), Rows->Direction)) return false;
    TVec3d lo, hi;
    if (!SurfaceAreaBounds(lo, hi)) return false;
    const TMat4d toBand = ChildFrame ? *ChildFrame : IdentityMat4d;
    bool changed = false;
    for (int i = Rows->Count - 1; i >= 0; --i) {
        const TBox3d b = Rows->Row(i)->BoxIn(toBand);
        if (b.min.y < hi.y) {
            if (Bounds.max.y > b.max.y) {
                SetTop(b.max.y);
                changed = true;
            }
            break;
        }
    }
    for (int i = 0; i < Rows->Count; ++i) {
        const TBox3d b = Rows->Row(i)->BoxIn(toBand);
        if (b.max.y > lo.y) {
            if (Bounds.min.y < b.min.y) {
                SetBottom(b.min.y);
                changed = true;
            }
            break;
        }
    }
    if (changed) {
        InvalidateBand();
        Rows->FillArea();
    }
    return changed;
}

// Despite its name this adds the rows when it can and answers whether that worked; a caller must
// not add them again after true. With filling set, the tile source must first suit the rows
// already laid.
bool TTileArea::CanAddRows(TAddRowParams* params, int index, bool filling) {
    if (!Rows || !params) return false;
    if (filling) {
        ITilePattern* source = params->TileSource;
        if (!source || !Rows->IsCompatibleSource(source)) return false;
        TVec3d h, s;
        source->GetRowVectors(params->Orientation, h, Rows->Perpendicular, Rows->Direction, s, params->Gap);
        // The new rows do not fit when their step is not parallel to the present direction, or,
        // for turned rows, when the cell pitch differs.
        const bool across =
            Vec3dLength(Vec3dCross(Rows->Direction, s)) > 1e-6 ||
            (!Rows->AxisAligned && source->GetCellPitch(params->Orientation) != Rows->CellPitch);
        if (across) {
            const TVec3d unit = Vec3dNormalize(s);
            // A horizontal step in an unturned band may still join after the laid rows are
            // regrouped into horizontal ones. That changes the row count, so the index moves to
            // the new end. If it fails, false lets the caller open a new band. Without laid rows
            // there is nothing to clash with.
            if (Rows->Count > 0 && Vec3dSameWithin(unit, {1, 0, 0}, 1e-6) && Angle == 0 &&
                RebuildRows({1, 0, 0}))
                index = Rows->Count;
            else if (Rows->Count > 0)
                return false;
        }
    }
    return Rows->AddRows(params, index, false, nullptr, filling, true, true);
}

void TTileArea::TileQuery(std::uint8_t code, TCommandParamsBase* params) {
    const bool group = params && params->GroupWide;
    // A selected row counts as a selected band, and the mark stays set after the query. It is
    // written directly, without the cache resets of SetSelected.
    if (!Selected && Rows && Rows->AnySelectedFor(group)) Selected = 1;
    if (!Selected) return;
    if (code == cmSetTileAngle) {
        auto* p = dynamic_cast<TSetTileAngleParams*>(params);
        if (!p) return;
        if (Angle != p->Angle) {
            TVec3d centre{(Bounds.min.x + Bounds.max.x) / 2, (Bounds.min.y + Bounds.max.y) / 2, 0};
            // The requested angle is absolute while the frame turns by a difference: from 0.2 to
            // 0.5 it turns by 0.3, about the middle of the band.
            RotateChildFrame(centre, p->Angle - Angle);
        }
        p->Handled = p->Value == 2;
        return;
    }
    auto* q = dynamic_cast<TTileQuery*>(params);
    if (!q) return;
    if (q->Angle) q->Angle->AddValue(Angle);
    if (q->Offset && Rows) q->Offset->AddValue({Rows->Offset.Value, Rows->Offset.Kind});
    // The Gap collector receives the row direction here, 1 for vertical and 0 otherwise, not a
    // joint width.
    if (q->Gap && Rows) q->Gap->AddValue(Rows->IsVertical() ? 1 : 0);
}

void TTileArea::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    switch (code) {
    case cmSetTileAngle:
    case cmTileQuery: TileQuery(code, params); return;
    case cmSwitchRowDirection:
        // A band of one row (or none) keeps its rows.
        if (Rows && Rows->Count > 1 && RebuildRows(OtherDirection()) && params) params->Handled = true;
        return;
    case cmInsertRow:
    case cmInsertVerticalRow: {
        auto* p = dynamic_cast<TInsertRowParams*>(params);
        // When PrepareInsert refuses, the rows never see the command, so this branch leaves
        // Handled as it was; InsertRowsIntoBands takes that as the signal to split the band.
        if (Rows && p && PrepareInsert(code, p->Side != 0)) Rows->ExecuteCommand(code, params);
        return;
    }
    case cmCentreBand: CentreBand(); return;
    case cmCompute:
        // Needs the surface's compute outline to be built already; without it the band is measured
        // against the area's whole outline. The outline must stand before the rows get the
        // command, because their cells read it.
        BuildComputeInfo();
        // For an outline that is no rectangle, the session lets a cell tell whether its tile lies
        // wholly inside or outside without a boolean operation. It lives only while the rows
        // compute; the outline itself stays.
        if (ComputeInfo && ComputeInfo->Contour && !ComputeInfo->IsRect && ComputeInfo->Contour->Count > 0)
            ComputeInfo->Session = std::make_unique<geometry::TBooleanSession>(*ComputeInfo->Contour, true);
        if (Rows) Rows->ExecuteCommand(code, params);
        if (ComputeInfo) ComputeInfo->Session.reset();
        TCommonSurfaceArea::ExecuteCommand(code, params);
        return;
    case cmGetPrintItems:
        // The quantity table of the project: one offer, however many bands answer.
        if (auto* p = dynamic_cast<TPrintItemsParams*>(params))
            p->AddItem(20, TElementLink::Object(dynamic_cast<TObject*>(scene::ProjectScene())), 0, "", "");
        return;
    // The value that SurfaceInsets.h names cmReplacePatternTile. The row is an index into this
    // band, and one outside its rows is ignored.
    case 132: {
        auto* p = dynamic_cast<TReplaceTileParams*>(params);
        if (Rows && p && p->Row >= 0 && p->Row < Rows->Count) Rows->Row(p->Row)->ExecuteCommand(code, params);
        return;
    }
    }
    if (Rows) Rows->ExecuteCommand(code, params);
    TCommonSurfaceArea::ExecuteCommand(code, params);
}

// Gets the rows ready to take a row in the wanted direction beside the selected tiles, and answers
// whether they can. Rows that already run that way with no pattern cell across the line stay as
// they are; otherwise they are regrouped by RebuildRows. A band without rows is ready at once.
bool TTileArea::PrepareInsert(std::uint8_t code, bool above) {
    if (!Rows || Rows->Count == 0) return true;
    TVec3d direction;
    if (code == cmInsertRow)
        direction = {1, 0, 0};
    else if (code == cmInsertVerticalRow)
        direction = {0, 1, 0};
    else
        return false;
    const bool alongRows = Rows->AxisAligned && Vec3dEquals(Rows->Direction, direction);
    // Called even when the direction alone forces a rebuild, because it also sets the CutMark of
    // the cells.
    const bool cut = FindPatternCellsOnLine(direction, above);
    if (alongRows && !cut) return true;
    const bool rebuilt = RebuildRows(direction);
    // A rebuild frees the cut cells with their rows; without one they stay whole.
    if (!rebuilt) ClearCutMarks();
    return rebuilt;
}

// Looks at the direct cells of the rows only; pattern cells inside a group cell are not found.
std::vector<TDynamicCell*> TTileArea::PatternCells() {
    std::vector<TDynamicCell*> patterns;
    for (int r = 0; Rows && r < Rows->Count; ++r)
        for (int c = 0; c < Rows->Row(r)->CellCount(); ++c)
            if (auto* pattern = dynamic_cast<TDynamicCell*>(Rows->Row(r)->Cell(c)))
                patterns.push_back(pattern);
    return patterns;
}

void TTileArea::ClearCutMarks() {
    for (TDynamicCell* pattern : PatternCells())
        pattern->CutMark = false;
}

// Draws a line along the direction through the upper or lower edge of each selected tile and marks
// the pattern cells it crosses. True when at least one was marked; the marks stay set for the
// caller to use or clear.
bool TTileArea::FindPatternCellsOnLine(const TVec3d& direction, bool above) {
    const std::vector<TDynamicCell*> patterns = PatternCells();
    if (patterns.empty() || !Rows) return false;
    // The line's frame: the band's child frame turned so that x runs along the direction.
    const TMat4d frame = DirectionFrame(Vec3dNormalize(direction));
    const TMat4d fromLine = Mat4dMultiply(frame, ChildFrameMatrix());
    const TMat4d toLine = Mat4dMultiply(InverseChildFrameMatrix(), RigidInverse(frame));
    // The difference of two transformed points leaves the translation out, so this is a pure
    // direction.
    TVec3d along =
        Vec3dSub(Vec3dTransformPoint({1, 0, 0}, fromLine), Vec3dTransformPoint({0, 0, 0}, fromLine));
    bool cut = false;
    for (TRowCell* tile : SelectedTiles(Rows)) {
        const TBox3d box = BoxUnderMatrix(tile->Box, Mat4dMultiply(tile->AbsoluteMatrix(), toLine));
        const TVec3d point =
            Vec3dTransformPoint({(box.min.x + box.max.x) / 2, above ? box.max.y : box.min.y, 0}, fromLine);
        std::vector<TDynamicCell*> found;
        for (TDynamicCell* pattern : patterns) {
            bool onBorder = false;
            if (!pattern->HitTestLine(point, along, onBorder)) continue;
            if (onBorder) {
                // The line runs along the cell's edge: nothing of this tile's search is cut.
                for (TDynamicCell* f : found)
                    f->CutMark = false;
                found.clear();
                break;
            }
            // A cell marked for an earlier tile is not entered in found, so a border hit in this
            // tile's search cannot take that earlier mark back.
            if (!pattern->CutMark) {
                pattern->CutMark = true;
                found.push_back(pattern);
            }
        }
        if (!found.empty()) cut = true;
    }
    return cut;
}

// Regroups the laid cells into rows along another direction, keeping every tile where it is. When
// the cells would form one row or none, it answers false before anything has changed.
bool TTileArea::RebuildRows(const TVec3d& directionIn) {
    if (!Rows) return false;
    const TVec3d direction = Vec3dNormalize(directionIn);
    TRowGroups groups = Rows->GroupRowsByBounds(direction);
    if (groups.Rows.size() <= 1) return false;

    // The row system stays the same object, so it keeps its ID; new rows come and the old ones go.
    TTileAreaRows* rows = Rows;
    JournalChanged(this);
    JournalChanged(rows);
    const bool wasAligned = rows->AxisAligned != 0;
    // The new rows are appended behind the old ones, whose cells are still being read, so the
    // first oldCount entries are the ones to delete at the end.
    const int oldCount = rows->Count;
    rows->Direction = direction;
    rows->Perpendicular = Vec3dPerpCCW(direction);
    rows->UpdateMatrices();

    // Each cell is copied into its new row with its exact tile and picture (a random mix does not
    // pick again); the old rows then go with their cells, so that an undo brings them back whole.
    auto copyInto = [](TRowCell* cell, scene::TChildList* list, scene::TBaseSceneObject* parent) {
        // The absolute matrix is taken before the copy is placed; multiplied by the inverse of the
        // new parent's, it keeps the tile at the same spot.
        const TMat4d abs = cell->AbsoluteMatrix();
        auto* copy = static_cast<TRowCell*>(list->AddNew(*ClassOfObject(cell)));
        copy->Assign(cell);
        KeepTiles(copy, cell);
        copy->Selected = cell->Selected;
        copy->SetLocalMatrix(Mat4dMultiply(abs, parent->InverseAbsoluteMatrix()));
        return copy;
    };
    for (TRowGroup& g : groups.Rows) {
        auto* row = rows->AddNew<TTileRow>();
        // The row stands at the middle of its lower edge: a group of x 0..3 and y 0.3..0.6 gives
        // the base (1.5, 0.3) and a height of 0.3. Position has to be set before the cells are
        // copied in, since their local matrices are worked out against it.
        const TVec3d base =
            Vec3dTransformPoint({(g.Grown.min.x + g.Grown.max.x) / 2, g.Grown.min.y, 0}, groups.Frame);
        row->Position->SetPoint(base);
        row->SetHeightVector(Vec3dScale(rows->Perpendicular, g.Grown.max.y - g.Grown.min.y));
        for (TCellColumn& col : g.Columns) {
            const TVec3d step = Vec3dScale(direction, col.Grown.max.x - col.Grown.min.x);
            if (col.Cells.size() == 1) {
                // The shift comes from the height of the row the cell leaves: rows of one band
                // may differ in height.
                if (row->Shift == 0 && wasAligned)
                    if (TTileRow* old = col.Cells[0]->RowOf())
                        row->SetShift(-Vec3dLength(old->HeightVector) / 2);
                copyInto(col.Cells[0], row->Cells, row)->SetStepVector(step);
                continue;
            }
            // Several cells in one column become a group cell. It is moved to the column's centre
            // first, so that the sub-cells get their local places relative to it.
            auto* group = row->Cells->AddNew<TGroupRowCell>();
            group->SetStepVector(step);
            const TVec3d centre = Vec3dTransformPoint(
                {(col.Grown.min.x + col.Grown.max.x) / 2, (col.Grown.min.y + col.Grown.max.y) / 2, 0},
                groups.Frame);
            group->Position->SetPoint(Vec3dTransformPoint(centre, row->LocalInverseMatrix()));
            // The box is gathered from the copies as they now stand in the group's frame; it can
            // be set only after the last one is in.
            TBox3d box = EmptyBox3d;
            for (TRowCell* cell : col.Cells)
                Box3dUnionInPlace(box, copyInto(cell, group->SubCells, group)->BoxUnder(IdentityMat4d));
            group->SetBox(box);
        }
    }
    for (int i = oldCount - 1; i >= 0; --i)
        rows->Delete(i);
    if (rows->Count > 0 && rows->Row(0)->CellCount() > 0) {
        // The band's step and pitch now follow the first new cell; CanAddRows compares later tile
        // sources with this pitch.
        rows->StepVector = rows->Row(0)->Cell(0)->StepVector;
        rows->CellPitch = Vec3dLength(rows->StepVector);
    }
    InvalidateBand();
    return true;
}

// ---------------------------------------------------------------------------------------------
// TTileAreas

TSurfaceArea* TTileAreas::OwnerArea() {
    return dynamic_cast<TSurfaceArea*>(Owner);
}

bool TTileAreas::AnySelectedFor(bool flag) {
    for (int i = 0; i < Count; ++i) {
        TTileArea* b = Band(i);
        if (b->Selected || (b->Rows && b->Rows->AnySelectedFor(flag))) return true;
    }
    return false;
}

void TTileAreas::Assign(TBaseObject* source) {
    if (auto* s = dynamic_cast<TTileAreas*>(source)) {
        JournalChanged(this);
        Alignment = s->Alignment;
    }
    TCommonSurfaceAreaList::Assign(source);
}

TTileArea* TTileAreas::AddBand(int index) {
    // An index outside the list, such as -1, appends the band at the top of the stack.
    if (index < 0 || index >= Count) return AddNew<TTileArea>();
    return static_cast<TTileArea*>(InsertNew(ClassOf<TTileArea>(), index));
}

TTileArea* TTileAreas::PreviousBand(TTileArea* band) {
    const int i = IndexOf(band);
    return i > 0 ? Band(i - 1) : nullptr;
}

void TTileAreas::SetAlignment(std::uint16_t value) {
    if (value == Alignment) return;
    JournalChanged(this);
    Alignment = value;
}

// Stacks the bands and aligns the stack. Horizontal codes 0, 1 and 2 mean left, centre and right,
// vertical ones bottom, middle and top; 255 keeps the current code, and others leave that axis
// where it is. The alignment is stored even when there is no band or outline to arrange.
void TTileAreas::Arrange(std::uint16_t word, TTileArea* start) {
    JournalChanged(this);
    std::uint8_t h = AlignmentX(word), v = AlignmentY(word);
    if (h == 255) h = AlignmentX(Alignment);
    if (v == 255) v = AlignmentY(Alignment);
    Alignment = PackAlignment(h, v);
    if (Count == 0) return;
    TSurfaceArea* area = OwnerArea();
    if (!area || !area->Contour || area->Contour->Count == 0) return;
    TVec3d lo, hi;
    const TMat4d toChild = area->OwnFrame();
    area->Contour->GetBounds(lo, hi, &toChild);
    const double left = lo.x, bottom = lo.y, right = hi.x, top = hi.y;

    TBox3d total = EmptyBox3d;
    auto place = [&](TTileArea* b, double s) {
        const double gap = b->Gap();
        TVec3d pos = b->Position->GetValue();
        switch (h) {
        case 0: pos.x = left - b->Bounds.min.x; break;
        case 1: pos.x = (left + right - b->Bounds.min.x - b->Bounds.max.x) / 2; break;
        case 2: pos.x = right - b->Bounds.max.x; break;
        default: break;
        }
        // Half a joint is left below and above each band. With bounds y 0..1 and a gap of 0.002,
        // the first band laid from 0 stands at 0.001 and the next starts from 1.002 at 1.003,
        // which leaves one joint of 0.002 between them.
        pos.y = s - b->Bounds.min.y + gap / 2;
        b->Position->SetPoint(pos);
        TBox3d grown = b->Bounds;
        grown.min.y -= gap / 2;
        grown.max.y += gap / 2;
        Box3dUnionInPlace(total, BoxUnderMatrix(grown, b->LocalMatrix()));
    };
    const int startIndex = start ? IndexOf(start) : -1;
    double s = 0;
    // A start band keeps its height: the bands after it are stacked upwards from its upper edge.
    // It and the bands before it are then placed downwards from the same edge, which brings it
    // back to its old y.
    if (start) {
        s = start->Position->GetValue().y + start->Bounds.max.y + start->Gap() / 2;
    } else if (v > 2) {
        // A free vertical alignment moves no stack: the bands stack on from where the first one
        // stands (from the area's origin the stack would leave the outline, as after a refit).
        TTileArea* first = Band(0);
        s = first->Position->GetValue().y + first->Bounds.min.y - first->Gap() / 2;
    }
    const double startTop = s;
    for (int i = startIndex + 1; i < Count; ++i) {
        TTileArea* b = Band(i);
        place(b, s);
        s += b->Bounds.max.y - b->Bounds.min.y + b->Gap();
    }
    if (start) {
        s = startTop;
        for (int i = startIndex; i >= 0; --i) {
            TTileArea* b = Band(i);
            s -= b->Bounds.max.y - b->Bounds.min.y + b->Gap();
            place(b, s);
        }
    }
    double d;
    switch (v) {
    // The whole stack is shifted by one distance d. In an outline of 0..2.5, a stack of 0..2 needs
    // 0.25 for the middle and 0.5 for the top.
    case 0: d = bottom - total.min.y; break;
    case 1: d = (bottom + top - total.min.y - total.max.y) / 2; break;
    case 2: d = top - total.max.y; break;
    default: return;
    }
    // The shift goes into the area's child frame, so the bands keep their positions relative to
    // each other.
    const TVec3d step = area->DirectionToChildFrame({0, d, 0});
    area->ChildPosition->SetPoint(Vec3dAdd(area->ChildPosition->GetValue(), step));
}

bool TTileAreas::IsFull(TAddRowParams* request) {
    if (Count == 0) return false;
    TTileArea* last = Band(Count - 1);
    TVec3d lo, hi;
    if (!last->SurfaceAreaBounds(lo, hi)) return false;
    const double gap = last->Gap();
    // Half a joint counts as laid, and 1e-6 absorbs rounding: a band ending at 2.499 with a gap of
    // 0.002 fills an outline up to 2.5.
    if (request && AlignmentY(request->Alignment) == 2) return last->Bounds.min.y - gap / 2 - 1e-6 < lo.y;
    return last->Bounds.max.y + gap / 2 + 1e-6 >= hi.y;
}

// Tells whether the stack reaches the bottom (first) and the top (second) of the outline, with the
// same half joint and tolerance as IsFull. An empty list reaches neither.
std::pair<bool, bool> TTileAreas::StackReach() {
    std::pair<bool, bool> reach{false, false};
    if (Count == 0) return reach;
    TVec3d lo, hi;
    TTileArea* first = Band(0);
    if (first->SurfaceAreaBounds(lo, hi)) reach.first = first->Bounds.min.y - first->Gap() / 2 - 1e-6 <= lo.y;
    TTileArea* last = Band(Count - 1);
    if (last->SurfaceAreaBounds(lo, hi)) reach.second = last->Bounds.max.y + last->Gap() / 2 + 1e-6 >= hi.y;
    return reach;
}

// A caller that has already changed the outline must pass the reach measured before the change;
// StackReach would compare the old bands with the new outline.
void TTileAreas::RefitBands(const std::pair<bool, bool>* given) {
    const std::pair<bool, bool> reach = given ? *given : StackReach();
    TSurfaceArea* area = OwnerArea();
    if (area)
        if (TTileSurface* s = area->OwnerSurface())
            if (s->Alignment != PackAlignment(3, 3)) {
                JournalChanged(s);
                s->Alignment = PackAlignment(3, 3);
            }
    SetAlignment(PackAlignment(3, 3));
    for (int i = 0; i < Count; ++i) {
        TTileArea* b = Band(i);
        if (!b->Rows) continue;
        TVec3d lo, hi;
        if (!b->SurfaceAreaBounds(lo, hi)) continue;
        // Every band spans the outline's width. The stack's bottom and top follow the outline's
        // where they reached it; elsewhere they stay, within the outline, so that a partly laid
        // surface keeps its rows and a band never stands over bare space its rows do not cover.
        TBox3d box{{lo.x, b->Bounds.min.y, b->Bounds.min.z}, {hi.x, b->Bounds.max.y, b->Bounds.max.z}};
        // When the outline's top moves from 2.5 to 3.0, a last band that reached it now ends at
        // 3.0, while one ending at 1.2 stays there. If the outline shrinks to 1.0, the latter ends
        // at 1.0. A single band is both first and last.
        if (i == 0) box.min.y = reach.first ? lo.y : std::max(b->Bounds.min.y, lo.y);
        if (i == Count - 1) box.max.y = reach.second ? hi.y : std::min(b->Bounds.max.y, hi.y);
        // An outline that has moved clear of the band would turn the range over; the band then
        // keeps its old height.
        if (!(box.min.y < box.max.y)) {
            box.min.y = b->Bounds.min.y;
            box.max.y = b->Bounds.max.y;
        }
        b->SetBounds(box);
        // The rows cover the band as it now is.
        b->Rows->FillArea();
    }
}

void TTileAreas::FillAllBands() {
    for (int i = 0; i < Count; ++i)
        if (Band(i)->Rows) Band(i)->Rows->FillArea();
}

void TTileAreas::RemoveEmptyBands() {
    // Runs backwards so that a deletion does not shift the bands still to be checked. A band less
    // than 0.001 high is removed even if it holds rows.
    for (int i = Count - 1; i >= 0; --i) {
        TTileArea* b = Band(i);
        if (!b->Rows || b->Rows->Count == 0 || std::fabs(b->Bounds.min.y - b->Bounds.max.y) < 0.001)
            Delete(i);
    }
}

// Cuts the band in two at the upper or lower edge of its first selected tile; further selected
// tiles play no part. The given band keeps the lower part, and the new one, inserted right after
// it, is returned with the upper part. Nil, with nothing changed, when no tile is selected.
TTileArea* TTileAreas::SplitBand(TTileArea* band, bool above) {
    if (!band) return nullptr;
    std::vector<TRowCell*> tiles = SelectedTiles(band);
    if (tiles.empty()) return nullptr;
    const TMat4d m = Mat4dMultiply(tiles[0]->AbsoluteMatrix(), band->InverseAbsoluteMatrix());
    const TBox3d box = BoxUnderMatrix(tiles[0]->Box, m);
    const double height = above ? box.max.y : box.min.y;
    TTileArea* fresh = AddBand(IndexOf(band) + 1);
    // Copied while the band still has its full height, so both parts share one frame and the same
    // cut height is right for each.
    fresh->Assign(band);
    band->SetTop(height);
    fresh->SetBottom(height);
    for (TTileArea* b : {band, fresh}) {
        b->InvalidateBand();
        if (b->Rows) b->Rows->FillArea();
    }
    return fresh;
}

// Extends the last band upwards and the first one downwards until the outline is covered, by whole
// rows where the rows stack vertically. The command counts as handled even when no space was left.
void TTileAreas::FillEmptySpace(TCommandParamsBase* params) {
    if (Count == 0) return;
    bool tested = false;
    auto grow = [&](TTileArea* b, bool up) {
        TVec3d lo, hi;
        if (!b->SurfaceAreaBounds(lo, hi)) return;
        if (up ? !(b->Bounds.max.y < hi.y) : !(b->Bounds.min.y > lo.y)) return;
        tested = true;
        JournalChanged(b);
        // Zero means that the rows stack sideways: the edge then goes straight to the outline.
        // Otherwise the sign tells which end of the row list faces the growing edge; its row gives
        // the height to add.
        double r = b->Rows ? b->ChildY(b->Rows->Perpendicular) : 0.0;
        if (r == 0) {
            if (up)
                b->Bounds.max.y = hi.y;
            else
                b->Bounds.min.y = lo.y;
        } else if (b->Rows && b->Rows->Count > 0) {
            TTileAreaRows* rows = b->Rows;
            if (up)
                r = r > 0 ? b->ChildY(rows->Row(rows->Count - 1)->HeightVector)
                          : b->ChildY(Vec3dNegate(rows->Row(0)->HeightVector));
            else
                r = r > 0 ? b->ChildY(Vec3dNegate(rows->Row(0)->HeightVector))
                          : b->ChildY(rows->Row(rows->Count - 1)->HeightVector);
            const double a = std::fabs(r);
            if (a > 0) {
                const double missing = up ? hi.y - b->Bounds.max.y : b->Bounds.min.y - lo.y;
                // With 0.7 missing and rows 0.3 high, k is 3 and the band grows by 0.9, past the
                // outline, so that the last row is not cut short by the bounds.
                const double k = std::ceil(static_cast<float>(missing / a));
                if (up)
                    b->Bounds.max.y += k * a;
                else
                    b->Bounds.min.y -= k * a;
            }
        }
        b->InvalidateBand();
        if (b->Rows) b->Rows->FillArea();
    };
    grow(Band(Count - 1), true);
    grow(Band(0), false);
    (void)tested;
    if (params) params->Handled = true;
}

// Staggers the rows around the first selected one, which keeps its shift. With a shift of 0 and an
// offset of 0.1, the next rows get 0.1 and 0.2, the ones before it -0.1 and -0.2. With no row
// selected, counting starts at the first row of the first band, which gets one offset.
void TTileAreas::ApplyRowOffset(TApplyRowOffsetParams* params) {
    if (!params) return;
    params->Handled = true;
    const bool group = params->GroupWide;
    auto aligned = [](TTileArea* b) {
        return b->Rows && b->Rows->AxisAligned &&
               (Vec3dEquals(b->Rows->Direction, {1, 0, 0}) || Vec3dEquals(b->Rows->Direction, {0, 1, 0}));
    };
    int anchorBand = 0, anchorRow = -1;
    double s0 = 0;
    bool found = false;
    for (int i = 0; i < Count && !found; ++i) {
        TTileArea* b = Band(i);
        if (!aligned(b)) continue;
        for (int j = 0; j < b->Rows->Count; ++j)
            if (b->Rows->Row(j)->AnySelectedFor(group)) {
                anchorBand = i;
                anchorRow = j;
                s0 = b->Rows->Row(j)->Shift;
                found = true;
                break;
            }
    }
    const TRowOffsetRecord offset = OffsetRecordOf(params->Offset);
    // The count runs on from band to band, so the stagger does not start again at a band's edge. A
    // band whose rows are not aligned to an axis ends the run in that direction.
    int k = 0;
    for (int i = anchorBand; i < Count; ++i) {
        TTileArea* b = Band(i);
        if (!aligned(b)) break;
        JournalChanged(b->Rows);
        b->Rows->Offset = offset;
        // Asked for after the new offset is stored, and per band, since the offset may yield
        // another length there.
        const double d = b->Rows->RowOffsetValue();
        for (int j = i == anchorBand ? anchorRow + 1 : 0; j < b->Rows->Count; ++j) {
            ++k;
            b->Rows->Row(j)->SetShift(s0 + k * d);
            b->Rows->Row(j)->Fill();
        }
    }
    k = 0;
    for (int i = anchorBand; i >= 0; --i) {
        TTileArea* b = Band(i);
        if (!aligned(b)) break;
        JournalChanged(b->Rows);
        b->Rows->Offset = offset;
        const double d = b->Rows->RowOffsetValue();
        for (int j = i == anchorBand ? anchorRow - 1 : b->Rows->Count - 1; j >= 0; --j) {
            ++k;
            b->Rows->Row(j)->SetShift(s0 - k * d);
            b->Rows->Row(j)->Fill();
        }
    }
}

void TTileAreas::InsertRowsIntoBands(TInsertRowParams* params) {
    if (!params) return;
    const bool group = params->GroupWide;
    bool any = false;
    // Runs from the top down, because a split inserts bands behind i; the ones still to come keep
    // their indices.
    for (int i = Count - 1; i >= 0; --i) {
        TTileArea* b = Band(i);
        if (!b->Rows || !b->Rows->AnySelectedFor(group)) continue;
        // Cleared for each band so that the test below sees this band's answer alone; any gathers
        // the results for the caller.
        params->Handled = false;
        b->ExecuteCommand(cmInsertRow, params);
        if (!params->Handled) {
            TTileArea* fresh = SplitBand(b, params->Side != 0);
            if (fresh && fresh->Rows) {
                const bool cut = params->NoCutting == 0;
                // The upper part keeps the band's rows: a row of another joint, offset or
                // direction cannot join it either, and gets a band of its own between the parts.
                if (!fresh->Rows->AddRow(params, 0, cut, nullptr, false, true)) {
                    // Inserting at the index of the upper part puts the new band between the two:
                    // with the lower part at 1 and the upper at 2, the new one takes 2 and the
                    // upper moves to 3.
                    TTileArea* own = AddBand(IndexOf(fresh));
                    if (own->Rows) own->Rows->AddRow(params, 0, cut, nullptr, false, true);
                }
                // Restacks the bands, as the inserted row needs room between the two parts.
                Arrange(Alignment, nullptr);
            }
        }
        any = any || params->Handled;
    }
    params->Handled = any;
}

void TTileAreas::AlignmentQuery(TAlignParams* params) {
    if (!params) return;
    // Handled already set means that another list has answered before: a code that differs becomes
    // 255, for mixed. Arrange reads 255 as keeping the present code, so a mixed value sent back
    // changes nothing on that axis.
    if (params->Handled) {
        std::uint8_t h = AlignmentX(params->Alignment), v = AlignmentY(params->Alignment);
        if (h != AlignmentX(Alignment)) h = 255;
        if (v != AlignmentY(Alignment)) v = 255;
        params->Alignment = PackAlignment(h, v);
    } else {
        params->Alignment = Alignment;
    }
    params->Handled = true;
}

void TTileAreas::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    switch (code) {
    case cmAddRow: {
        auto* p = dynamic_cast<TAddRowParams*>(params);
        if (!p) return;
        if (Count > 0 && !p->NewArea) {
            TTileArea* last = Band(Count - 1);
            // CanAddRows has already laid the rows when it answers true. Otherwise a new band is
            // opened, unless the stack already fills the outline; then the command ends without
            // effect.
            if (last->CanAddRows(p, last->Rows ? last->Rows->Count : 0, true)) return;
        }
        if (Count > 0 && IsFull(p)) return;
        AddBand(-1)->ExecuteCommand(cmAddRow, params);
        return;
    }
    case cmAlign: AlignmentQuery(dynamic_cast<TAlignParams*>(params)); return;
    case cmAlignTiles:
        if (auto* p = dynamic_cast<TAlignParams*>(params)) {
            Arrange(p->Alignment, nullptr);
            if (Count > 0) p->Handled = true;
        }
        return;
    case cmSetTileAngle:
    case cmDelete: {
        // The bands act first. Emptied bands go before the restacking, so that they take up no
        // height in it, and rows are refilled only once the positions are final.
        TCommonSurfaceAreaList::ExecuteCommand(code, params);
        if (code == cmDelete) RemoveEmptyBands();
        if (params && params->Handled) {
            Arrange(Alignment, nullptr);
            FillAllBands();
        }
        return;
    }
    case cmFillEmptySpace: FillEmptySpace(params); return;
    case cmInsertRow: InsertRowsIntoBands(dynamic_cast<TInsertRowParams*>(params)); return;
    case cmApplyRowOffset: ApplyRowOffset(dynamic_cast<TApplyRowOffsetParams*>(params)); return;
    }
    TCommonSurfaceAreaList::ExecuteCommand(code, params);
}

void TTileAreas::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) context.Writer->WriteCardinal(tagBandsAlignment, Alignment);
    TCommonSurfaceAreaList::WriteClusters(context);
}

int TTileAreas::ReadCluster(TClusterReadContext& context) {
    if (context.Reader->Tag() == tagBandsAlignment) {
        // A shorter record is passed over and the alignment stays as it was. Only the low 16 bits
        // of the stored number count.
        if (context.Reader->DataLength() >= 4)
            Alignment = static_cast<std::uint16_t>(context.Reader->GetCardinal());
        return rrHandled;
    }
    return TCommonSurfaceAreaList::ReadCluster(context);
}

} // namespace tiling
