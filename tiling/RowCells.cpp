/*
 * Implements the cells that make up a row of tiles: the plain cell with its box and step, the cell
 * that shows a catalogue tile and may be cut, and the group cell that passes its work on to a list
 * of sub-cells. A tile cell goes from a chosen source to a picked tile, then to an image and a
 * box, and links to both objects either through its row system or by itself. Anything that alters
 * the cut outline only clears CutMeshValid, which marks the cut mesh as stale. Loading writes
 * fields directly and resolves tiles later by their ID.
 */
#include "catalogue/TileTextures.h"
#include "foundation/BoundingBox.h"
#include "foundation/ClusteredIO.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/LoadFixups.h"
#include "foundation/Matrices.h"
#include "foundation/MatrixStack.h"
#include "foundation/VectorMath.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "tiling/RowCellsInternal.h"
#include "tiling/TileAreas.h"
#include "tiling/TileSurface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace tiling {

using namespace foundation;
using rowcells::Turn;

namespace {

// Walks min and max as six doubles in a row, so the box must keep them adjacent and in that order.
// Values up to 1e6 in either direction pass; whether min lies below max is not checked.
bool FiniteBox(const TBox3d& b) {
    const double* v = &b.min.x;
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(v[i]) || std::fabs(v[i]) > 1e6) return false;
    return true;
}

} // namespace

void CollectListBatches(scene::TChildList* list, scene::TBatchContext& batch) {
    for (int i = 0; i < list->Count; ++i)
        if (scene::TBaseSceneObject* item = list->SceneItem(i)) scene::CollectBatches(item, batch);
}

ITrimReport* QueryTrimReport(TObject* target) {
    if (!target) return nullptr;
    return dynamic_cast<ITrimReport*>(target);
}

// ---------------------------------------------------------------------------------------------
// TCellList

TRowCell* TCellList::Cell(int index) const {
    // Neither the index nor the class is checked: the index must be in range and the item must be
    // a row cell. The searches below use a checked cast instead and pass over other items.
    return static_cast<TRowCell*>(Items[index]);
}

bool TCellList::AnySelectedFor(bool flag) {
    for (int i = 0; i < Count; ++i)
        if (auto* c = dynamic_cast<TRowCell*>(Items[i]))
            if (c->IsMarked(flag)) return true;
    return false;
}

// A hit inside a cell does not end the search, because a later cell may be hit on its border,
// which is the stronger answer. onBorder is only ever raised here, so the caller must start it at
// false.
bool TCellList::HitTestLine(const TVec3d& point, const TVec3d& direction, bool& onBorder) {
    bool any = false;
    for (int i = 0; i < Count; ++i) {
        auto* c = dynamic_cast<TRowCell*>(Items[i]);
        bool border = false;
        if (c && c->HitTestLine(point, direction, border)) {
            any = true;
            if (border) {
                onBorder = true;
                return true;
            }
        }
    }
    return any;
}

// ---------------------------------------------------------------------------------------------
// TRowCell

void TRowCell::Assign(TBaseObject* source) {
    if (auto* s = dynamic_cast<TRowCell*>(source)) {
        JournalChanged(this);
        Box = s->Box;
        StepVector = s->StepVector;
    }
    TBaseSceneObject::Assign(source);
}

void TRowCell::UpdateLightPosition(const scene::TLightSource& light) {
    // The band is looked up only while the light position is to be taken.
    if (!LightPositionValid) TakeSurfaceLight(this, BandOf(), light);
    TBaseSceneObject::UpdateLightPosition(light);
}

void TRowCell::WriteClusters(TClusterWriteContext& context) {
    // The box and the vector are stored as raw memory, so the layout of these types is part of the
    // file format.
    if (WritesOwnRecords(context, this)) {
        context.Writer->WriteBuffer(tagCellBox, &Box, sizeof Box);
        context.Writer->WriteBuffer(tagCellStep, &StepVector, sizeof StepVector);
    }
    TBaseSceneObject::WriteClusters(context);
}

int TRowCell::ReadCluster(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    case tagCellBox:
        // A longer record is accepted and its leading part read. A short record or an unusable box
        // leaves the present box alone, yet still counts as handled.
        if (r.DataLength() >= static_cast<std::int32_t>(sizeof(TBox3d))) {
            TBox3d b;
            r.ReadBuffer(&b, sizeof b);
            if (FiniteBox(b)) Box = b;
        }
        return rrHandled;
    case tagCellStep:
        // 24 bytes are the three doubles of the vector.
        if (r.DataLength() >= 24) {
            TVec3d v;
            r.ReadBuffer(&v, sizeof v);
            if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) StepVector = v;
        }
        return rrHandled;
    }
    return TBaseSceneObject::ReadCluster(context);
}

bool TRowCell::GetBoundingBox(TBox3d& box, const TMat4d* matrix) {
    box = matrix ? BoxUnderMatrix(Box, *matrix) : Box;
    return true;
}

// Brings the line into the cell's own axes and tests it in x and y only; z plays no part. It is an
// endless line, so a crossing behind the point counts too.
bool TRowCell::HitTestLine(const TVec3d& pointIn, const TVec3d& directionIn, bool& onBorder) {
    const TMat4d& inv = InverseAbsoluteMatrix();
    const TVec3d p = Vec3dTransformPoint(pointIn, inv);
    const TVec3d d = Turn(directionIn, inv);
    const TBox3d& b = Box;
    // A line along x has no single crossing with the edges of constant y, and xAt would divide by
    // zero. Only its height matters: with y from -0.05 to 0.05, a line at 0.04995 is a border hit,
    // while one at 0.05005 misses, as the range is tested before the tolerance.
    if (std::fabs(d.y) < 1e-12) {
        if (p.y < b.min.y || p.y > b.max.y) return false;
        onBorder = std::fabs(p.y - b.min.y) < 1e-4 || std::fabs(p.y - b.max.y) < 1e-4;
        return true;
    }
    if (std::fabs(d.x) < 1e-12) {
        if (p.x < b.min.x || p.x > b.max.x) return false;
        onBorder = std::fabs(p.x - b.min.x) < 1e-4 || std::fabs(p.x - b.max.x) < 1e-4;
        return true;
    }
    // An oblique line hits when it crosses any of the four edges. For a box of ±0.1 by ±0.05 and a
    // line through (0, 0) along (1, 1), xAt(-0.05) gives -0.05, which lies within ±0.1. This
    // branch leaves onBorder as it was.
    auto xAt = [&](double y) { return p.x + (y - p.y) * d.x / d.y; };
    auto yAt = [&](double x) { return p.y + (x - p.x) * d.y / d.x; };
    const double x0 = xAt(b.min.y), x1 = xAt(b.max.y), y0 = yAt(b.min.x), y1 = yAt(b.max.x);
    return (x0 >= b.min.x && x0 <= b.max.x) || (x1 >= b.min.x && x1 <= b.max.x) ||
           (y0 >= b.min.y && y0 <= b.max.y) || (y1 >= b.min.y && y1 <= b.max.y);
}

// The new cell has the run-time class of this one, so Assign runs in its most derived form.
// Returns null when the cell does not lie in a child list.
TRowCell* TRowCell::CloneAt(int index) {
    auto* list = dynamic_cast<scene::TChildList*>(Owner);
    if (!list) return nullptr;
    auto* cell = static_cast<TRowCell*>(list->InsertNew(*ClassOfObject(this), index));
    cell->Assign(this);
    return cell;
}

TRowCell* TRowCell::CopyMovedAt(int index, const TVec3d& by) {
    TRowCell* copy = CloneAt(index);
    if (!copy) return nullptr;
    copy->MoveBy(by);
    copy->Selected = 0;
    return copy;
}

// Climbs the owners until it meets a row, so a sub-cell is found through its list and its group
// cell as well. RowSystemOf and BandOf build on this and hand a null on.
TTileRow* TRowCell::RowOf() {
    TBaseObject* o = BaseOwner();
    while (o) {
        if (auto* row = dynamic_cast<TTileRow*>(o)) return row;
        o = o->BaseOwner();
    }
    return nullptr;
}

TTileAreaRows* TRowCell::RowSystemOf() {
    TTileRow* row = RowOf();
    return row ? row->RowSystem() : nullptr;
}

TTileArea* TRowCell::BandOf() {
    TTileAreaRows* rows = RowSystemOf();
    return rows ? rows->Band() : nullptr;
}

void TRowCell::SetBox(const TBox3d& box) {
    JournalChanged(this);
    Box = box;
}

void TRowCell::SetStepVector(const TVec3d& v) {
    JournalChanged(this);
    StepVector = v;
}

TBox3d TRowCell::BoxUnder(const TMat4d& m) {
    // The cell's own placement applies first, then the given matrix.
    return BoxUnderMatrix(Box, Mat4dMultiply(LocalMatrix(), m));
}

TBox3d TRowCell::RotatedBox() {
    TMat4d m = LocalMatrix();
    // Row 3 holds the translation; clearing it leaves the turned box around the cell's origin. A
    // box of 0.3 by 0.2 under a quarter turn comes out as 0.2 by 0.3.
    m[3] = {0, 0, 0, 1};
    return BoxUnderMatrix(Box, m);
}

int TRowCell::IndexInList() {
    auto* list = dynamic_cast<TBaseList*>(Owner);
    return list ? list->IndexOf(this) : -1;
}

// ---------------------------------------------------------------------------------------------
// TCellHint

namespace {

// The flags and zone, and the points and boxes, from one form of a hint to another (the cell's, the
// stored block).
template <class From, class To>
void CopyHintFlags(const From& from, To& to) {
    to.Marked = from.Marked;
    to.ShowHint = from.ShowHint;
    std::memcpy(to.Reserved, from.Reserved, sizeof to.Reserved);
    to.Zone = from.Zone;
}
template <class From, class To>
void CopyHintShape(const From& from, To& to) {
    to.LineStart = from.LineStart;
    to.LineEnd = from.LineEnd;
    to.Tip = from.Tip;
    std::copy(std::begin(from.Points), std::end(from.Points), std::begin(to.Points));
    to.Outer = from.Outer;
    to.Inner = from.Inner;
}

} // namespace

TCellHint& TCellHint::operator=(const TCellHint& other) {
    if (this == &other) return *this;
    CopyHintFlags(other, *this);
    // A block once made stays (a caller may hold it while a copy lands on the cell).
    if (other.shape_)
        EditShape() = *other.shape_;
    else if (shape_)
        *shape_ = TCellHintShape{};
    return *this;
}

TCellHint& TCellHint::operator=(const TCellHintBlock& block) {
    CopyHintFlags(block, *this);
    // The block's points and boxes, kept only when any of their bytes is set.
    const auto* from = reinterpret_cast<const std::uint8_t*>(&block.LineStart);
    const auto* end = reinterpret_cast<const std::uint8_t*>(&block) + sizeof block;
    if (std::any_of(from, end, [](std::uint8_t b) { return b != 0; }))
        CopyHintShape(block, EditShape());
    else if (shape_)
        *shape_ = TCellHintShape{};
    return *this;
}

TCellHint::operator TCellHintBlock() const {
    TCellHintBlock block;
    CopyHintFlags(*this, block);
    CopyHintShape(Shape(), block);
    return block;
}

// Reading never allocates: a hint without a shape answers with one shared default. A reference to
// that default does not follow the hint once EditShape has made a block of its own.
const TCellHintShape& TCellHint::Shape() const {
    static const TCellHintShape none;
    return shape_ ? *shape_ : none;
}

TCellHintShape& TCellHint::EditShape() {
    if (!shape_) shape_ = std::make_unique<TCellHintShape>();
    return *shape_;
}

// ---------------------------------------------------------------------------------------------
// TPatternRowCell

namespace {

// The group cell whose sub-cell list holds the object, nil for none.
TGroupRowCell* GroupOfSubCell(TObject* owner) {
    if (!owner) return nullptr;
    // Nearly every cell lies in a row's list, whose owner is the row: told by the exact classes,
    // without the casts' walk through the class tree (a load asks once per cell).
    const std::type_info& type = typeid(*owner);
    TCellList* list = type == typeid(TRowCellList) ? static_cast<TRowCellList*>(owner)
                      : type == typeid(TCellList)  ? static_cast<TCellList*>(owner)
                                                   : dynamic_cast<TCellList*>(owner);
    // The null test must precede typeid, which throws on a dereferenced null pointer. An owner
    // that is exactly a row ends the search without a cast.
    if (!list || !list->Owner || typeid(*list->Owner) == typeid(TTileRow)) return nullptr;
    return dynamic_cast<TGroupRowCell*>(list->Owner);
}

} // namespace

void TPatternRowCell::AfterCreate() {
    TRowCell::AfterCreate();
    Include(CutContour, CutMesh);
    // Decided once, from the owner and the state of its group at this moment.
    if (TGroupRowCell* group = GroupOfSubCell(Owner); group && group->IsPattern()) PatternSubTile = 1;
}

void TPatternRowCell::Destroy() {
    JournalDeleted(this);
    // Must run while Tile and Source are still set, since it reads them to know which links to
    // break.
    DropLinks();
    Tile = nullptr;
    Source = nullptr;
    TileSource = nullptr;
    FreeAndNil(CutContour);
    FreeAndNil(CutMesh);
    FreeAndNil(HintMesh);
    FreeAndNil(HintMaterial);
    TRowCell::Destroy();
}

void TPatternRowCell::Unlink(TBaseObject* other) {
    // Tile and Source may be the same object, so both tests run. Losing the tile also tells the
    // enclosing group, if there is one, that its sub-tile changed.
    if (other && static_cast<TObject*>(other) == static_cast<TObject*>(Tile)) {
        Tile = nullptr;
        TileSource = nullptr;
        if (TGroupRowCell* group = GroupOfSubCell(Owner)) group->SubTileChanged();
    }
    if (other && static_cast<TObject*>(other) == Source) Source = nullptr;
    TRowCell::Unlink(other);
}

void TPatternRowCell::DropLinks() {
    // Links held by the row system are not undone here, only those the cell made itself. A second
    // call does nothing, because the flag is cleared at the end.
    if (!LinkedDirectly) return;
    if (Tile) BreakLink(this, Tile);
    if (auto* s = dynamic_cast<TBaseObject*>(Source); s && s != Tile) BreakLink(this, s);
    LinkedDirectly = 0;
}

void TPatternRowCell::MakeLinks() {
    // A tile shows in thousands of cells: the cells' row system keeps one link per tile, so that
    // linking and unlinking never walks a list of every cell.
    auto* source = dynamic_cast<TBaseObject*>(Source);
    if (TTileAreaRows* rows = RowSystemOf()) {
        if (Tile) rows->LinkTile(Tile);
        if (source && source != Tile) rows->LinkTile(source);
        return;
    }
    // Outside a row system the cell links itself and records that for DropLinks. When Source and
    // Tile are one object it is linked once, and DropLinks skips the repeat in the same way.
    if (Tile) Link(this, Tile);
    if (source && source != Tile) Link(this, source);
    LinkedDirectly = 1;
}

// Source must already hold its new value, because MakeLinks links it along with the tile. Callers
// therefore drop the old links first, then set Source, then call this; the DropLinks here then
// finds nothing left to do.
void TPatternRowCell::LinkTile(catalogue::TTilePattern* tile) {
    DropLinks();
    Tile = tile;
    TileSource = tile;
    MakeLinks();
}

void TPatternRowCell::SetTile(TObject* source) {
    // The same source again changes nothing, so neither the tile nor the image is picked anew.
    if (source == Source) return;
    JournalChanged(this);
    DropLinks();
    Source = source;
    auto* pattern = dynamic_cast<catalogue::TTilePattern*>(source);
    LinkTile(pattern ? pattern->PickCellPattern() : nullptr);
    // Tile sizes are divided by 1000, so a tile of 300 by 200 gives a centred box of 0.3 by 0.2.
    // Without a tile the image index becomes -1 and the box keeps its former size.
    if (Tile && Tile->Tile) {
        ImageIndex = Tile->RandomImageIndex();
        Box = Box3dMakeCentred2D(Tile->Tile->Width / 1000.0, Tile->Tile->Height / 1000.0);
    } else {
        ImageIndex = -1;
    }
    CutMeshValid = 0;
}

// Takes over the tile and image the other cell already picked, where SetTile would pick afresh.
// The box is not copied.
void TPatternRowCell::TakeTileOf(TPatternRowCell* other) {
    JournalChanged(this);
    DropLinks();
    Source = other->Source;
    LinkTile(other->Tile);
    ImageIndex = other->ImageIndex;
}

// Takes the stored tile as it is, without a new pick, since the image index and the box come from
// records of their own. An object that is not a tile pattern leaves the cell unchanged.
void TPatternRowCell::SetTileFromLoad(TObject*& obj) {
    auto* pattern = dynamic_cast<catalogue::TTilePattern*>(obj);
    if (!pattern) return;
    DropLinks();
    Source = pattern;
    LinkTile(pattern);
}

void TPatternRowCell::SetOrientation(std::int32_t code) {
    if (code == Orientation) return;
    JournalChanged(this);
    Orientation = code;
    // The integer division drops the lowest bit: codes 2 and 3 both turn by -90 degrees, 6 and 7
    // by -270. It rounds towards zero, so -1 gives no turn and -6 gives +270, the same position as
    // code 2.
    Rotation->SetComponent(2, -(code / 2) * M_PI / 2);
}

void TPatternRowCell::SetOrientation45(std::int32_t code) {
    if (code == Orientation) return;
    JournalChanged(this);
    Orientation = code;
    // Here each step is 45 degrees, so code 3 turns by -135 where SetOrientation gives -90. Both
    // setters share one field, which does not tell which of them wrote it.
    Rotation->SetComponent(2, -code * M_PI / 4);
}

void TPatternRowCell::CutContourChanged(void* data, TBaseObject*) {
    static_cast<TPatternRowCell*>(data)->CutMeshValid = 0;
}

void TPatternRowCell::SetCutEnabled(bool on) {
    if (on) {
        // Switching on a cell that is already cut keeps the outline object but resets it to the
        // full tile rectangle, so the earlier cut is lost. Without a tile the outline is left
        // empty.
        if (!CutContour)
            CutContour = TCellContours::CreateForCell(this, {&TPatternRowCell::CutContourChanged, this});
        if (Tile && Tile->Tile)
            catalogue::MakeTileRectContour(Tile->Tile, CutContour);
        else
            CutContour->Clear();
        CutMeshValid = 0;
    } else {
        FreeAndNil(CutContour);
        FreeAndNil(CutMesh);
        CutMeshValid = 0;
    }
}

void TPatternRowCell::FreeSubObject(TBaseObject*& ref) {
    // The mesh goes with the outline, and the caller's reference is cleared so that it does not
    // point at a freed object.
    if (ref && ref == CutContour) {
        FreeAndNil(CutContour);
        FreeAndNil(CutMesh);
        CutMeshValid = 0;
        ref = nullptr;
        return;
    }
    TRowCell::FreeSubObject(ref);
}

void TPatternRowCell::Assign(TBaseObject* source) {
    if (auto* s = dynamic_cast<TPatternRowCell*>(source)) {
        JournalChanged(this);
        // Every copy of a random mix picks its tile anew.
        SetTile(s->Source ? s->Source : s->Tile);
        Orientation = s->Orientation;
        Hint = s->Hint;
        if (s->CutContour) {
            if (!CutContour)
                CutContour = TCellContours::CreateForCell(this, {&TPatternRowCell::CutContourChanged, this});
            CutContour->Assign(s->CutContour);
        } else if (CutContour) {
            FreeAndNil(CutContour);
            FreeAndNil(CutMesh);
        }
        CutRelief = s->CutRelief;
        CutMeshValid = 0;
    }
    TRowCell::Assign(source);
}

bool TPatternRowCell::IsMarked(bool flag) {
    // Being selected is always required; the flag narrows this to cells whose hint is marked as
    // well.
    return Selected && (!flag || Hint.Marked);
}

void TPatternRowCell::SetSelected(bool value) {
    TRowCell::SetSelected(value);
    if (!value) {
        Hint.Marked = 0;
        Hint.ShowHint = 0;
    }
}

void TPatternRowCell::WriteClusters(TClusterWriteContext& context) {
    TClusterWriter& w = *context.Writer;
    if (WritesOwnRecords(context, this)) {
        w.WriteInteger(tagCellImage, ImageIndex);
        w.WriteInteger(tagCellOrientation, Orientation);
        // Only the ID of the picked tile is stored, not Source, so after loading both refer to
        // that tile.
        if (Tile) w.WriteCardinal(tagCellTile, Tile->ID);
        // Converted to the block form so that the record has the same size whether or not the hint
        // holds a shape.
        const TCellHintBlock hint = Hint;
        w.WriteBuffer(tagCellHint, &hint, sizeof hint);
    }
    if (WritesChildren(context, this) && CutContour) w.WriteObject(context, CutContour, roleCellCutContour);
    TRowCell::WriteClusters(context);
}

int TPatternRowCell::ReadCluster(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    case tagCellImage:
        if (r.DataLength() >= 4) ImageIndex = r.GetInteger();
        return rrHandled;
    case tagCellOrientation:
        if (r.DataLength() >= 4) {
            // Pattern sub-tiles keep the negative codes of their rotation rings (-6 turns as 2).
            const std::int32_t v = r.GetInteger();
            if (v >= -7 && v <= 7) Orientation = v;
        }
        return rrHandled;
    case tagCellTile:
        if (r.DataLength() >= 4) {
            const std::uint32_t id = r.GetCardinal();
            // The tile is asked for by ID and set later through SetTileFromLoad, as it need not
            // exist yet at this point. An ID of 0 means no tile.
            if (context.Assigner && id != 0)
                TAssigner::AddSetObjectByIDTask(context.Assigner, this, id,
                                                MakeSetObjectEvent<&TPatternRowCell::SetTileFromLoad>(this));
        }
        return rrHandled;
    case tagCellHint:
        if (r.DataLength() >= static_cast<std::int32_t>(sizeof(TCellHintBlock))) {
            TCellHintBlock h;
            r.ReadBuffer(&h, sizeof h);
            // A zone outside 0 to 4 rejects the whole stored hint. ShowHint is cleared either way,
            // so no loaded cell starts with its hint showing.
            if (h.Zone >= 0 && h.Zone <= 4) Hint = h;
        }
        Hint.ShowHint = 0;
        return rrHandled;
    case tagDeleteObject:
    case tagDeleteObjectLater: {
        const std::uint32_t id = r.GetCardinal();
        if (CutContour && CutContour->ID == id) {
            // Pending tasks for the outline are dropped before it is freed, or they would later
            // run on a dead object.
            if (context.Assigner) context.Assigner->RemoveTasksOf(CutContour);
            // FreeSubObject takes a reference to a base pointer, which the member's own type
            // cannot bind to.
            TBaseObject* c = CutContour;
            FreeSubObject(c);
            return rrSkip;
        }
        return DeleteChildListRecord(context, id);
    }
    }
    return TRowCell::ReadCluster(context);
}

TChildAnswer TPatternRowCell::SubObjectForTag(TClusterReadContext& context, std::uint32_t tag) {
    if (tag == roleCellCutContour) {
        if (!CutContour)
            CutContour = TCellContours::CreateForCell(this, {&TPatternRowCell::CutContourChanged, this});
        else if (context.UseIDMap)
            CutContour->Clear();
        CutMeshValid = 0;
        return CutContour;
    }
    return TRowCell::SubObjectForTag(context, tag);
}

// ---------------------------------------------------------------------------------------------
// TGroupRowCell

void TGroupRowCell::Create(TObject* owner) {
    TRowCell::Create(owner);
    // The other methods use SubCells without a null test, so it has to exist from here until
    // Destroy.
    SubCells = New<TCellList>(this);
}

void TGroupRowCell::AfterCreate() {
    TRowCell::AfterCreate();
    Include(SubCells);
}

void TGroupRowCell::Destroy() {
    JournalDeleted(this);
    FreeAndNil(SubCells);
    TRowCell::Destroy();
}

void TGroupRowCell::Assign(TBaseObject* source) {
    if (auto* s = dynamic_cast<TGroupRowCell*>(source)) SubCells->Assign(s->SubCells);
    TRowCell::Assign(source);
}

void TGroupRowCell::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    SubCells->ExecuteCommand(code, params);
    TRowCell::ExecuteCommand(code, params);
}

void TGroupRowCell::CollectBatchGeometry(scene::TBatchContext& batch) {
    CollectListBatches(SubCells, batch);
    TRowCell::CollectBatchGeometry(batch);
}

void TGroupRowCell::AccumulateBounds(TBox3d& box, TDMatrixStack& stack, bool recurse) {
    SubCells->AccumulateItemBounds(box, stack, recurse);
    TRowCell::AccumulateBounds(box, stack, recurse);
}

// A group is marked through its sub-cells alone; its own Selected is not consulted.
bool TGroupRowCell::IsMarked(bool flag) {
    return SubCells->AnySelectedFor(flag);
}

bool TGroupRowCell::HitTestLine(const TVec3d& point, const TVec3d& direction, bool& onBorder) {
    const bool own = TRowCell::HitTestLine(point, direction, onBorder);
    // The sub-cells are tested even when the group's own box is hit, since one of them may be hit
    // on its border. Their answer goes into a separate variable, so it can raise onBorder but not
    // lower it.
    bool border = false;
    const bool sub = SubCells->HitTestLine(point, direction, border);
    if (border) onBorder = true;
    return own || sub;
}

void TGroupRowCell::WriteClusters(TClusterWriteContext& context) {
    if (WritesChildren(context, this)) context.Writer->WriteObject(context, SubCells, roleGroupSubCells);
    TRowCell::WriteClusters(context);
}

int TGroupRowCell::ReadCluster(TClusterReadContext& context) {
    return TRowCell::ReadCluster(context);
}

TChildAnswer TGroupRowCell::SubObjectForTag(TClusterReadContext& context, std::uint32_t tag) {
    if (tag == roleGroupSubCells) {
        // Under an ID map the stored list replaces the present sub-cells instead of joining them.
        if (context.UseIDMap) SubCells->Clear();
        return SubCells;
    }
    return TRowCell::SubObjectForTag(context, tag);
}

// ---------------------------------------------------------------------------------------------
// The cell factory of the catalogue's tile patterns

void InstallCellFactory() {
    catalogue::TPatternCellFactory f;
    f.MakeCell = [](TObject* owner) -> TObject* {
        // Inside a child list the cell must be added through the list to become one of its items;
        // under another owner it is simply created.
        auto* list = dynamic_cast<scene::TChildList*>(owner);
        if (list) return list->AddNew<TPatternRowCell>();
        return TBaseObject::New<TPatternRowCell>(owner);
    };
    f.SetTile = [](TObject* cell, catalogue::TTilePattern* pattern) {
        if (auto* c = dynamic_cast<TPatternRowCell*>(cell)) c->SetTile(pattern);
    };
    f.SetOrientation = [](TObject* cell, std::int32_t orientation) {
        if (auto* c = dynamic_cast<TPatternRowCell*>(cell)) c->SetOrientation(orientation);
    };
    f.SetStepVector = [](TObject* cell, const TVec3d& step) {
        // Step and movement accept any row cell, group cells included, whereas tile and
        // orientation need a tile cell.
        if (auto* c = dynamic_cast<TRowCell*>(cell)) c->SetStepVector(step);
    };
    f.MoveBy = [](TObject* cell, const TVec3d& offset) {
        if (auto* c = dynamic_cast<TRowCell*>(cell)) c->MoveBy(offset);
    };
    catalogue::SetPatternCellFactory(f);
}

} // namespace tiling
