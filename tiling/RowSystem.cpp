/*
 * Keeps a band's stack of tile rows: adds, places, deletes and regroups them, and extends the
 * stack until it covers the band's box. Index 0 is the lowest row across the row direction and the
 * last index the highest. The first row fixes Direction, StepVector, Gap and Offset for the whole
 * set, and later rows must agree with them. AddRow positions the new row, starts it, then lets
 * FillArea clone or drop rows at both ends and refill their cells. Frame and InverseFrame derive
 * from Direction, so UpdateMatrices has to follow a change of it before boxes are compared.
 */
#include "foundation/BoundingBox.h"
#include "foundation/ClusteredIO.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/Matrices.h"
#include "foundation/VectorMath.h"
#include "tiling/PatternCells.h"
#include "tiling/TileAreas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tiling {

using namespace foundation;

namespace {

double Round6(double v) {
    return std::round(v * 1e6) / 1e6;
}

// Rejects infinities and NaN before a vector is normalised or used as a step in a loop.
bool Finite(const TVec3d& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// helpers

void MoveSceneObject(scene::TBaseSceneObject* obj, const TVec3d& v) {
    // A zero move returns before SetPoint, so Position is not written at all.
    if (v.x == 0 && v.y == 0 && v.z == 0) return;
    obj->Position->SetPoint(Vec3dAdd(obj->Position->GetValue(), v));
}

// An empty box is handed back as it is, so that it still tests as empty afterwards instead of
// having its extents transformed.
TBox3d BoxUnderMatrix(const TBox3d& box, const TMat4d& m) {
    if (IsEmptyBox(box)) return box;
    return Box3dTransformCopy(box, m);
}

// Valid only for a rotation plus translation: the rotation part is transposed, not truly inverted,
// so scale or shear would give a wrong result. Points are row vectors, with the translation in
// m[3].
TMat4d RigidInverse(const TMat4d& m) {
    TMat4d r = IdentityMat4d;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = m[j][i];
    // The translation is turned back by the transposed rotation and negated. With axes {0,1,0} and
    // {-1,0,0} and translation {5,0,0}, the last row becomes {0,5,0}, which brings the moved
    // origin back to zero.
    for (int j = 0; j < 3; ++j)
        r[3][j] = -(m[3].x * r[0][j] + m[3].y * r[1][j] + m[3].z * r[2][j]);
    return r;
}

// Builds axes with x along d and y a quarter turn to the left of it; d = {0,1,0} gives a y axis of
// {-1,0,0}. It needs a unit vector in the xy plane, since nothing is normalised here and
// RigidInverse relies on the axes being orthonormal.
TMat4d DirectionFrame(const TVec3d& d) {
    TMat4d m = IdentityMat4d;
    m[0] = {d.x, d.y, d.z, 0};
    m[1] = {-d.y, d.x, 0, 0};
    return m;
}

// Turns the parameter form of an offset into the plain record that WriteClusters stores byte for
// byte.
TRowOffsetRecord OffsetRecordOf(const TOffsetValue& value) {
    TRowOffsetRecord r;
    r.Value = value.Value;
    r.Kind = value.Kind;
    return r;
}

// ---------------------------------------------------------------------------------------------
// TTileAreaRows

TTileArea* TTileAreaRows::Band() {
    // Null when the owner is not a TTileArea; the methods here test for that before they use the
    // band.
    return dynamic_cast<TTileArea*>(Owner);
}

// Copies the row geometry only from another TTileAreaRows, matrices and flag included, so
// UpdateMatrices need not run again. Any other source goes straight to the base class.
void TTileAreaRows::Assign(TBaseObject* source) {
    if (auto* s = dynamic_cast<TTileAreaRows*>(source)) {
        JournalChanged(this);
        Gap = s->Gap;
        CellPitch = s->CellPitch;
        Offset = s->Offset;
        Direction = s->Direction;
        Perpendicular = s->Perpendicular;
        StepVector = s->StepVector;
        Frame = s->Frame;
        InverseFrame = s->InverseFrame;
        AxisAligned = s->AxisAligned;
    }
    scene::TChildList::Assign(source);
}

void TTileAreaRows::LinkTile(TBaseObject* tile) {
    if (tile) Link(this, tile);
}

namespace {

// Clears each reference to the tile in pattern cells, going down into group cells. Source is
// tested apart from Tile because a cell may have the object as its source while showing another
// tile.
void ClearTileIn(TCellList* list, TObject* tile) {
    for (int i = 0; i < list->Count; ++i) {
        if (auto* c = dynamic_cast<TPatternRowCell*>(list->Items[i])) {
            if (static_cast<TObject*>(c->Tile) == tile) {
                c->Tile = nullptr;
                c->TileSource = nullptr;
            }
            if (c->Source == tile) c->Source = nullptr;
        } else if (auto* g = dynamic_cast<TGroupRowCell*>(list->Items[i])) {
            ClearTileIn(g->SubCells, tile);
        }
    }
}

} // namespace

// The cells hold bare pointers to tiles, so these are cleared in every row before the base class
// drops the link.
void TTileAreaRows::Unlink(TBaseObject* other) {
    for (int i = 0; i < Count; ++i)
        ClearTileIn(Row(i)->Cells, other);
    scene::TChildList::Unlink(other);
}

bool TTileAreaRows::AnySelectedFor(bool flag) {
    for (int i = 0; i < Count; ++i)
        if (Row(i)->AnySelectedFor(flag)) return true;
    return false;
}

// Recomputes what depends on Direction and returns whether the rows are axis-aligned. Only +x and
// +y count: a direction of {-1,0,0} leaves AxisAligned at 0, which also turns percentage offsets
// off.
bool TTileAreaRows::UpdateMatrices() {
    JournalChanged(this);
    Frame = DirectionFrame(Direction);
    InverseFrame = RigidInverse(Frame);
    AxisAligned = Vec3dEquals(Direction, {1, 0, 0}) || Vec3dEquals(Direction, {0, 1, 0}) ? 1 : 0;
    return AxisAligned != 0;
}

// Kind 0 is a plain length; any other kind is a percentage of the cell step. With a step of 600
// and a value of 50 the offset is 300. Off the axes a percentage gives 0.
double TTileAreaRows::RowOffsetValue(const TRowOffsetRecord& offset) const {
    if (offset.Kind == 0) return offset.Value;
    return AxisAligned ? Vec3dLength(StepVector) * offset.Value / 100 : 0.0;
}

bool TTileAreaRows::IsVertical() const {
    return AxisAligned && Vec3dEquals(Direction, {0, 1, 0});
}

// Judges by the first cell of the first row alone. With no cells, or a first cell that yields no
// pattern, any source fits, even null; otherwise a null source is refused.
bool TTileAreaRows::IsCompatibleSource(ITilePattern* source) {
    if (Count == 0 || Row(0)->CellCount() == 0) return true;
    TRowCell* first = Row(0)->Cell(0);
    ITilePattern* own = nullptr;
    if (auto* cell = dynamic_cast<TPatternRowCell*>(first))
        own = cell->Tile;
    else
        own = QueryTilePattern(first);
    if (!own) return true;
    return source && source->IsSamePattern(own);
}

// The row's box in the rows' own frame, x along the rows and y across them, which is what makes
// its y comparable with the band box from BandFrame.
TBox3d TTileAreaRows::RowBox(TTileRow* row) {
    return row->BoxIn(InverseFrame);
}

// Finds the outermost row that still reaches into the band, skipping empty rows and rows lying
// wholly beyond the chosen edge. When it returns false, box is left unchanged.
bool TTileAreaRows::EdgeRowBox(const TBox3d& bandBox, TBox3d& box, bool fromTop) {
    if (fromTop) {
        for (int i = Count - 1; i >= 0; --i) {
            const TBox3d b = RowBox(Row(i));
            if (!IsEmptyBox(b) && b.min.y < bandBox.max.y) {
                box = b;
                return true;
            }
        }
    } else {
        for (int i = 0; i < Count; ++i) {
            const TBox3d b = RowBox(Row(i));
            if (!IsEmptyBox(b) && b.max.y > bandBox.min.y) {
                box = b;
                return true;
            }
        }
    }
    return false;
}

void TTileAreaRows::RefillRows() {
    TTileArea* band = Band();
    if (!band || Count == 0) return;
    // The rows refill only when the band stays within the cells any surface holds.
    TMat4d frame, withChild;
    TBox3d box;
    band->BandFrame(nullptr, frame, box, withChild);
    double cells = 0;
    // Estimates the cells before making any: a band 6000 long with steps of 300 adds 20 for that
    // row. Rows with no cells or no forward step add nothing.
    for (int i = 0; i < Count; ++i) {
        TTileRow* row = Row(i);
        const double along = row->CellCount() ? Vec3dDot(row->Cell(0)->StepVector, Direction) : 0.0;
        cells += along > 0 ? (box.max.x - box.min.x) / along : 0.0;
    }
    // Written as a negated comparison so that a NaN estimate stops here too.
    if (!(cells <= MaxCellsPerBand)) return;
    // The real counts are summed as well, as Fill may make more than the estimate. Once the total
    // passes the limit, the remaining rows keep the cells they have.
    double total = 0;
    for (int i = 0; i < Count && total <= MaxCellsPerBand; ++i) {
        Row(i)->Fill();
        total += Row(i)->CellCount();
    }
}

// Adds up to n rows and stops early, still returning true, when a filling command finds the list
// full. A failed AddRow returns false, but rows added before it stay. A RowCount of 0 is clamped
// to 1.
bool TTileAreaRows::AddRows(TAddRowParams* params, int index, bool cut, TTileRow* reference, bool filling,
                            bool arrange, bool upwards) {
    if (!params) return false;
    int n = params->RowCount;
    if (filling && params->ShiftDown) n = MaxRowsPerCommand;
    n = std::clamp(n, 1, MaxRowsPerCommand);
    // When advancing, each new row goes in after the one before it. Otherwise every row goes in at
    // the same index and pushes its predecessors along.
    const bool advance = filling && (params->RowCount > 0 || params->ShiftDown);
    TTileArea* band = Band();
    TTileAreas* list = band ? band->List() : nullptr;
    for (;;) {
        if (n <= 0 || (filling && list && list->IsFull(params))) return true;
        if (!AddRow(params, index, cut, reference, arrange, upwards)) return false;
        --n;
        if (advance) ++index;
    }
}

// Inserts one row and brings the band up to date with it. False means the row was refused because
// the band or pattern is missing or its geometry does not fit the set.
bool TTileAreaRows::AddRow(TAddRowParams* params, int index, bool cut, TTileRow* reference, bool arrange,
                           bool upwards) {
    TTileArea* band = Band();
    ITilePattern* source = params ? params->TileSource : nullptr;
    if (!band || !source) return false;
    // An empty set takes over the gap and offset of the command; a set with rows refuses a command
    // that differs in either, because all rows share one Gap and one Offset.
    if (Count == 0) {
        JournalChanged(this);
        Gap = params->Gap;
        Offset = OffsetRecordOf(params->Offset);
    }
    if (params->Gap != Gap || params->Offset.Value != Offset.Value || params->Offset.Kind != Offset.Kind)
        return false;
    TVec3d h, s;
    source->GetRowVectors(params->Orientation, h, Perpendicular, Direction, s, Gap);
    // h leads from row to row and s from cell to cell. Both are divisors or loop steps later on,
    // so a vector of practically no length is refused.
    if (!Finite(h) || !Finite(s) || Vec3dLength(s) < 1e-9 || Vec3dLength(h) < 1e-9) return false;
    if (Count > 0) {
        // Direction has unit length, so the cross product measures how far s strays sideways. A
        // step of {300, 0.3, 0} against {1, 0, 0} gives 0.3 and is refused; an opposite direction
        // passes.
        if (Vec3dLength(Vec3dCross(Direction, s)) > 1e-6) return false;
        // Rows running at an angle must also share the exact cell pitch.
        if (!AxisAligned && source->GetCellPitch(params->Orientation) != CellPitch) return false;
    } else {
        // The first row sets the direction for the whole set and for the band's child axis.
        // Direction has to be stored before UpdateMatrices, which reads it.
        JournalChanged(this);
        StepVector = s;
        Direction = Vec3dNormalize(s);
        Perpendicular = Vec3dNormalize(h);
        UpdateMatrices();
        CellPitch = source->GetCellPitch(params->Orientation);
        band->ChildXAxis->SetPoint(Direction);
        band->CentreBand();
        band->SetTop(band->ChildY(h));
        band->InvalidateBand();
    }
    index = std::clamp(index, 0, Count);
    // The order matters: PositionNewRow needs the row in the list and its height vector set, and
    // FillArea needs the cells that Start makes, since it clones whole rows.
    auto* row = static_cast<TTileRow*>(InsertNew(ClassOf<TTileRow>(), index));
    row->SetHeightVector(h);
    PositionNewRow(index, upwards);
    row->Start(params, reference, cut);
    FillArea();
    params->Handled = true;
    if (TTileAreas* list = band->List()) {
        if (arrange) {
            list->Arrange(params->Alignment, nullptr);
            // Shrinking changes the band's size, so the arrangement just made is out of date and
            // is done again. The other branch does the same for this band, keeping the list's own
            // horizontal alignment.
            if (band->ShrinkToRows()) list->Arrange(params->Alignment, nullptr);
        } else {
            const std::uint16_t word = PackAlignment(AlignmentX(list->Alignment), 3);
            list->Arrange(word, band);
            if (band->ShrinkToRows()) list->Arrange(word, band);
        }
    }
    return true;
}

// Expects the row to be in the list already, with its height vector set. It makes room among the
// neighbours, then enlarges the band by the height of the row.
void TTileAreaRows::PositionNewRow(int index, bool upwards) {
    TTileArea* band = Band();
    if (!band || index < 0 || index >= Count) return;
    TTileRow* r = Row(index);
    if (Count > 1) {
        // The new row sits on top of the one below, and all rows above move up by its height. With
        // rows at 0, 10 and 20, a row of height 10 put in at index 1 lands at 10 and the old ones
        // go to 20 and 30. At index 0 it takes the old first row's place.
        if (upwards) {
            TTileRow* from = index > 0 ? Row(index - 1) : Row(index + 1);
            const TVec3d pos = index > 0 ? Vec3dAdd(from->Position->GetValue(), from->HeightVector)
                                         : from->Position->GetValue();
            r->Position->SetPoint(pos);
            JournalChanged(r);
            r->Shift = from->Shift;
            for (int i = index + 1; i < Count; ++i)
                MoveSceneObject(Row(i), r->HeightVector);
            // Only a new topmost row carries the running offset on; a row put in between others
            // keeps the shift copied from its neighbour.
            if (index == Count - 1) r->ApplyRunningOffset(true);
        } else {
            // Downwards the new row goes below the one above it and the lower rows make way. With
            // rows at 0, 10 and 20, height 10 at index 1 lands at 0 and the old first row moves to
            // -10. The position is read before that move, since a row added at the end takes its
            // neighbour's old place.
            const TVec3d pos = index < Count - 1
                                   ? Vec3dSub(Row(index + 1)->Position->GetValue(), r->HeightVector)
                                   : Row(index - 1)->Position->GetValue();
            r->Position->SetPoint(pos);
            for (int i = 0; i < index; ++i)
                MoveSceneObject(Row(i), Vec3dNegate(r->HeightVector));
        }
        // A negative y means the height runs against the band's y axis, so the opposite edge
        // moves. In each case the band grows by the absolute value of y.
        const double y = band->ChildY(r->HeightVector);
        JournalChanged(band);
        if (upwards) {
            if (y >= 0)
                band->Bounds.max.y += y;
            else
                band->Bounds.min.y += y;
        } else {
            if (y >= 0)
                band->Bounds.min.y -= y;
            else
                band->Bounds.max.y -= y;
        }
        band->InvalidateBand();
        return;
    }
    // A lone row has no neighbour to take a shift from. It gets the offset only when it is
    // axis-aligned and follows a band that has rows and a whole-number angle.
    if (Offset.Value == 0 || !AxisAligned) return;
    TTileAreas* list = band->List();
    TTileArea* previous = list ? list->PreviousBand(band) : nullptr;
    if (!previous || !previous->Rows || previous->Rows->Count == 0) return;
    if (previous->Angle != std::floor(previous->Angle)) return;
    r->SetShift(RowOffsetValue(Offset));
}

// Adds rows upwards, then downwards, trims those that lie outside, and finally refills the cells.
// The band must already have its final box, as this is what the rows are measured against.
void TTileAreaRows::FillArea() {
    TTileArea* band = Band();
    if (!band || Count == 0) return;
    TMat4d frame, withChild;
    TBox3d box;
    band->BandFrame(nullptr, frame, box, withChild);
    {
        // No fill that would make more rows or cells than any surface holds.
        TTileRow* first = Row(0);
        // Estimates rows and cells from the steps of the first row: a band of 3000 by 2400 with
        // steps of 300 and 200 gives 10 cells in each of 12 rows, 120 in all. Too large or NaN
        // results end the fill before anything is cloned.
        const double across = Vec3dDot(first->HeightVector, Perpendicular);
        const double along = first->CellCount() ? Vec3dDot(first->Cell(0)->StepVector, Direction) : 0.0;
        const double rows = across > 0 ? (box.max.y - box.min.y) / across : 0.0;
        const double cells = along > 0 ? (box.max.x - box.min.x) / along : 0.0;
        if (!(rows <= MaxRowsPerBand) || !(cells <= MaxCellsPerRow) || !(rows * cells <= MaxCellsPerBand))
            return;
    }

    // The box a copy of a row moved by v would have: a copy that would go again is not made.
    auto rowBoxMoved = [&](TTileRow* row, const TVec3d& v) {
        TMat4d m = row->LocalMatrix();
        const TVec3d p = Vec3dAdd(row->Position->GetValue(), v);
        m[3] = {p.x, p.y, p.z, 1};
        TBox3d b = EmptyBox3d;
        if (row->CellCount() == 0) return b;
        // The first and last cells stand for the whole row, which keeps the test cheap for long
        // rows.
        for (TRowCell* c : {row->Cell(0), row->Cell(row->CellCount() - 1)})
            Box3dUnionInPlace(b, c->BoxUnder(Mat4dMultiply(m, InverseFrame)));
        return b;
    };
    // Upwards: whole rows until the band top is covered.
    for (int guard = 0; guard < MaxPassSteps; ++guard) {
        TTileRow* last = Row(Count - 1);
        const TBox3d b = RowBox(last);
        if (IsEmptyBox(b) || !(Round6(b.max.y) < Round6(box.max.y))) break;
        // A height vector that does not lead upwards would never reach the band top, so the loop
        // ends instead of piling up copies.
        if (Vec3dDot(last->HeightVector, Perpendicular) <= 1e-9) break;
        // The same test as in the trimming loop below; without it a row would be cloned here and
        // deleted again there.
        if (rowBoxMoved(last, last->HeightVector).min.y > box.max.y) break;
        if (Count >= MaxRowsPerBand || Count * static_cast<double>(last->CellCount()) > MaxCellsPerBand)
            break;
        // The clone starts at the position of its original, so it is moved by one row height, then
        // given the next running offset.
        TTileRow* copy = last->CloneAt(Count);
        MoveSceneObject(copy, last->HeightVector);
        copy->ApplyRunningOffset(true);
    }
    // Drops rows wholly above the band, for instance after it has become lower. One row always
    // stays, as it is the pattern for later fills.
    while (Count > 1 && RowBox(Row(Count - 1)).min.y > box.max.y)
        Delete(Count - 1);

    if (Count == 1) {
        // The one row of a band is re-placed along the row direction.
        TTileRow* row = Row(0);
        const TVec3d x = band->ChildXAxis->GetValue();
        const double d = Vec3dDot(row->HeightVector, {-x.y, x.x, 0});
        if (d != 0 && std::isfinite(d)) {
            const double n = std::nearbyint(static_cast<float>(box.max.y / 2 / d));
            const double along = n * d;
            if (along != 0 && std::isfinite(along)) row->Position->SetPoint(Vec3dScale(Direction, along));
        }
    }

    // The mirror of the upward pass: clones go in at index 0, move down by the row height and take
    // the running offset in the other direction.
    for (int guard = 0; guard < MaxPassSteps; ++guard) {
        TTileRow* first = Row(0);
        const TBox3d b = RowBox(first);
        if (IsEmptyBox(b) || !(b.min.y > box.min.y)) break;
        if (Vec3dDot(first->HeightVector, Perpendicular) <= 1e-9) break;
        if (rowBoxMoved(first, Vec3dNegate(first->HeightVector)).max.y < box.min.y) break;
        if (Count >= MaxRowsPerBand || Count * static_cast<double>(first->CellCount()) > MaxCellsPerBand)
            break;
        TTileRow* copy = first->CloneAt(0);
        MoveSceneObject(copy, Vec3dNegate(first->HeightVector));
        copy->ApplyRunningOffset(false);
    }
    while (Count > 1 && RowBox(Row(0)).max.y < box.min.y)
        Delete(0);

    // Comes last because only now do all rows have their final places.
    RefillRows();
}

// Runs from the top down so that Delete(i) does not disturb the indices still to be visited. The
// rows above close the gap before the row goes, because its height vector is needed for that.
void TTileAreaRows::DeleteRows(TCommandParamsBase* params) {
    TTileArea* band = Band();
    const bool group = params && params->GroupWide;
    double total = 0;
    for (int i = Count - 1; i >= 0; --i) {
        TTileRow* row = Row(i);
        if (!row->AnySelectedFor(group)) continue;
        const TVec3d back = Vec3dNegate(row->HeightVector);
        for (int j = i + 1; j < Count; ++j)
            MoveSceneObject(Row(j), back);
        if (band) total += band->ChildY(back);
        Delete(i);
        if (params) params->Handled = true;
    }
    // total is the sum of the removed heights along the band's y axis: two rows of 200 give -400,
    // and the band top comes down by that much.
    if (band && total < 0) {
        band->SetTop(band->Bounds.max.y + total);
        band->InvalidateBand();
    }
}

// Puts new rows above or below every selected row, depending on Side. Success is judged by Count,
// not by the result of AddRows, which can fail after some rows have gone in.
void TTileAreaRows::InsertRows(std::uint8_t, TInsertRowParams* params) {
    if (!params) return;
    const bool group = params->GroupWide;
    const bool cut = params->NoCutting == 0;
    bool added = false;
    if (params->Side) {
        for (int i = 0; i < Count; ++i) {
            TTileRow* row = Row(i);
            if (!row->AnySelectedFor(group)) continue;
            const int before = Count;
            AddRows(params, i + 1, cut, row, false, false, true);
            if (Count > before) {
                added = true;
                // Skips the rows just added, so that the loop goes on with the next old row.
                i += Count - before;
            }
        }
    } else {
        // Going downwards, rows inserted at i push only visited rows to higher indices, so the
        // rows still to come keep theirs.
        for (int i = Count - 1; i >= 0; --i) {
            TTileRow* row = Row(i);
            if (!row->AnySelectedFor(group)) continue;
            const int before = Count;
            AddRows(params, i, cut, row, false, false, false);
            if (Count > before) added = true;
        }
    }
    if (added) params->Handled = true;
}

// Turns the edge of the first marked cell into one cutting line and sends it to all rows. Later
// marked cells are not looked at.
void TTileAreaRows::Slice(TSliceRowParams* params) {
    if (!params) return;
    for (int i = 0; i < Count; ++i) {
        TRowCell* cell = Row(i)->FirstMarkedCell(params->GroupWide);
        if (!cell) continue;
        TBox3d b = cell->Box;
        // The corner moves out by half the gap, so the line runs along the middle of the joint: a
        // maximum of {300, 300} with a gap of 4 gives {302, 302}. The scalar is added to z as
        // well, hence the reset below.
        TVec3d corner = params->Side ? Vec3dAddScalar(b.max, Gap / 2) : Vec3dAddScalar(b.min, -Gap / 2);
        corner.z = 0;
        corner = Vec3dTransformPoint(corner, cell->AbsoluteMatrix());
        TSliceTileParams slice;
        slice.GroupWide = params->GroupWide;
        slice.Point = corner;
        slice.SetDirectionFrom(*params);
        // The direction of the line, in absolute terms.
        if (TTileArea* band = Band()) {
            const TMat4d& m = band->ChildFrameMatrix();
            // A direction is only turned, so the translation in m[3] is left out.
            slice.Direction = Vec3dNormalize({slice.Direction.x * m[0].x + slice.Direction.y * m[1].x,
                                              slice.Direction.x * m[0].y + slice.Direction.y * m[1].y,
                                              slice.Direction.x * m[0].z + slice.Direction.y * m[1].z});
        }
        slice.Spacing = Gap;
        for (int j = 0; j < Count; ++j)
            Row(j)->ExecuteCommand(cmSliceTile, &slice);
        if (slice.Handled) params->Handled = true;
        return;
    }
}

// Sorts the cells into rows, and each row into columns, by where their boxes overlap in the frame
// of the given direction. The rows of the list play no part in the result. Without a band only the
// Frame is filled in.
TRowGroups TTileAreaRows::GroupRowsByBounds(const TVec3d& direction) {
    TRowGroups result;
    result.Frame = DirectionFrame(direction);
    TTileArea* band = Band();
    if (!band) return result;
    TMat4d inverseF = result.Frame;
    Mat4dInvertInPlace(inverseF);

    struct TItem {
        TRowCell* Cell;
        TBox3d Exact, Test, Grown;
    };
    std::vector<TItem> items;
    TBox3d unionExact = EmptyBox3d, unionGrown = EmptyBox3d;
    auto addItem = [&](TRowCell* c, const TMat4d& placement) {
        // The cell's placement in the band's child frame, then the group frame.
        TItem it{c, BoxUnderMatrix(c->Box, Mat4dMultiply(placement, inverseF)), {}, {}};
        // Test is slightly smaller so that cells that merely touch stay apart: boxes of 0 to 10
        // and 10 to 20 are tested up to 9.999 and from 10.001. Grown takes in half the joint on
        // each side.
        it.Test = Box3dInflate(it.Exact, -0.001);
        it.Grown = Box3dInflate(it.Exact, Gap / 2);
        Box3dUnionInPlace(unionExact, it.Exact);
        Box3dUnionInPlace(unionGrown, it.Grown);
        items.push_back(it);
    };
    for (int i = 0; i < Count; ++i) {
        TTileRow* row = Row(i);
        for (int j = 0; j < row->CellCount(); ++j) {
            TRowCell* c = row->Cell(j);
            const TMat4d m = Mat4dMultiply(c->LocalMatrix(), row->LocalMatrix());
            // A pattern an insertion line cuts counts as its single tiles.
            if (auto* pattern = dynamic_cast<TDynamicCell*>(c); pattern && pattern->CutMark) {
                for (int k = 0; k < pattern->SubCells->Count; ++k)
                    if (TPatternRowCell* sub = pattern->Sub(k))
                        addItem(sub, Mat4dMultiply(sub->LocalMatrix(), m));
                continue;
            }
            addItem(c, m);
        }
    }
    auto overlaps = [](const TBox3d& a, const TBox3d& b) {
        return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
    };
    auto inside = [](const TBox3d& a, const TBox3d& outer) {
        return a.min.x >= outer.min.x && a.max.x <= outer.max.x && a.min.y >= outer.min.y &&
               a.max.y <= outer.max.y;
    };
    std::vector<TItem> remaining = items;
    while (!remaining.empty()) {
        TRowGroup g;
        const TItem seed = remaining.back();
        g.Box = seed.Exact;
        // Stretched over the full width, so that a cell joins by its height alone, however far
        // along the row it lies.
        g.Box.min.x = unionExact.min.x;
        g.Box.max.x = unionExact.max.x;
        g.Grown = seed.Grown;
        g.Grown.min.x = unionGrown.min.x;
        g.Grown.max.x = unionGrown.max.x;
        std::vector<TItem> members;
        for (bool again = true; again;) {
            again = false;
            // Runs backwards so that erasing an item does not skip another.
            for (int k = static_cast<int>(remaining.size()) - 1; k >= 0; --k) {
                if (!overlaps(remaining[k].Test, g.Box)) continue;
                // A cell that sticks out enlarges the group, and cells passed over before may now
                // overlap it, so the scan is repeated until nothing grows. A tall tile of 0 to 20
                // thus joins the tiles of 0 to 10 and 10 to 20 beside it into one row.
                if (!inside(remaining[k].Test, g.Box)) {
                    Box3dUnionInPlace(g.Box, remaining[k].Exact);
                    Box3dUnionInPlace(g.Grown, remaining[k].Grown);
                    again = true;
                }
                members.push_back(remaining[k]);
                remaining.erase(remaining.begin() + k);
            }
        }
        // The same gathering with the axes exchanged: the box spans the row's height and collects
        // by x. In the row with the tall tile, that tile is one column and the two stacked tiles
        // beside it are another.
        while (!members.empty()) {
            TCellColumn col;
            const TItem first = members.back();
            col.Box = first.Test;
            col.Box.min.y = g.Box.min.y;
            col.Box.max.y = g.Box.max.y;
            col.Grown = first.Grown;
            col.Grown.min.y = g.Grown.min.y;
            col.Grown.max.y = g.Grown.max.y;
            for (bool again = true; again;) {
                again = false;
                for (int k = static_cast<int>(members.size()) - 1; k >= 0; --k) {
                    if (!overlaps(members[k].Test, col.Box)) continue;
                    if (!inside(members[k].Test, col.Box)) {
                        Box3dUnionInPlace(col.Box, members[k].Exact);
                        Box3dUnionInPlace(col.Grown, members[k].Grown);
                        again = true;
                    }
                    col.Cells.push_back(members[k].Cell);
                    members.erase(members.begin() + k);
                }
            }
            g.Columns.push_back(std::move(col));
        }
        // Cells are gathered from the end of the list, so the columns need sorting from left to
        // right, as the groups do below from bottom to top.
        std::sort(g.Columns.begin(), g.Columns.end(),
                  [](const TCellColumn& a, const TCellColumn& b) { return a.Box.min.x < b.Box.min.x; });
        result.Rows.push_back(std::move(g));
    }
    std::sort(result.Rows.begin(), result.Rows.end(),
              [](const TRowGroup& a, const TRowGroup& b) { return a.Box.min.y < b.Box.min.y; });
    return result;
}

// Commands handled here do not go on to the base class. Parameters of the wrong type become null
// in the casts, and such a command then does nothing.
void TTileAreaRows::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    switch (code) {
    case cmAddRow:
        if (auto* p = dynamic_cast<TAddRowParams*>(params))
            AddRows(p, Count, false, nullptr, true, true, true);
        return;
    case cmDelete: DeleteRows(params); return;
    case cmInsertRow:
    case cmInsertVerticalRow: InsertRows(code, dynamic_cast<TInsertRowParams*>(params)); return;
    case cmSliceRow: Slice(dynamic_cast<TSliceRowParams*>(params)); return;
    }
    scene::TChildList::ExecuteCommand(code, params);
}

// Offset and the vectors are stored as raw memory, and ReadCluster compares their length with
// sizeof, so a changed layout of these types would no longer match stored data.
void TTileAreaRows::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        TClusterWriter& w = *context.Writer;
        w.WriteDouble(tagRowsGap, Gap);
        w.WriteDouble(tagRowsCellPitch, CellPitch);
        w.WriteBuffer(tagRowsOffset, &Offset, sizeof Offset);
        w.WriteBuffer(tagRowsDirection, &Direction, sizeof Direction);
        w.WriteBuffer(tagRowsPerpendicular, &Perpendicular, sizeof Perpendicular);
        w.WriteBuffer(tagRowsStep, &StepVector, sizeof StepVector);
        w.WriteDMatrix(tagRowsFrame, Frame);
        w.WriteDMatrix(tagRowsInverseFrame, InverseFrame);
        w.WriteByte(tagRowsAxisAligned, AxisAligned);
    }
    scene::TChildList::WriteClusters(context);
}

int TTileAreaRows::ReadCluster(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    // A value is taken only when the record holds the whole of it, and only finite numbers.
    auto read = [&](auto& field) {
        using T = std::remove_reference_t<decltype(field)>;
        // A record that is too short leaves the field as it was, yet still counts as handled, so
        // the base class is not asked about it.
        if (r.DataLength() < static_cast<std::int32_t>(sizeof(T))) return;
        T value;
        r.ReadBuffer(&value, sizeof value);
        const auto* d = reinterpret_cast<const double*>(&value);
        // The other types consist of doubles throughout and can be checked as an array. The offset
        // record also holds Kind, so just its Value is tested.
        for (std::size_t i = 0; i < sizeof(T) / sizeof(double); ++i)
            if constexpr (!std::is_same_v<T, TRowOffsetRecord>)
                if (!std::isfinite(d[i])) return;
        if constexpr (std::is_same_v<T, TRowOffsetRecord>)
            if (!std::isfinite(value.Value)) return;
        field = value;
    };
    switch (r.Tag()) {
    case tagRowsGap: read(Gap); return rrHandled;
    case tagRowsCellPitch: read(CellPitch); return rrHandled;
    case tagRowsOffset: read(Offset); return rrHandled;
    case tagRowsDirection: read(Direction); return rrHandled;
    case tagRowsPerpendicular: read(Perpendicular); return rrHandled;
    case tagRowsStep: read(StepVector); return rrHandled;
    case tagRowsFrame: read(Frame); return rrHandled;
    case tagRowsInverseFrame: read(InverseFrame); return rrHandled;
    case tagRowsAxisAligned:
        // Any nonzero byte becomes 1, the same two values that UpdateMatrices produces.
        if (r.DataLength() >= 1) AxisAligned = r.GetByte() ? 1 : 0;
        return rrHandled;
    }
    return scene::TChildList::ReadCluster(context);
}

} // namespace tiling
