#include "catalogue/TileTextures.h"
#include "foundation/BoundingBox.h"
#include "foundation/ClusteredIO.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/LoadFixups.h"
#include "foundation/Matrices.h"
#include "foundation/MatrixStack.h"
#include "foundation/VectorMath.h"
#include "geometry/Tesselator.h"
#include "render/Materials.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "scene/SnapCandidates.h"
#include "tiling/TileAreas.h"
#include "tiling/TileSurface.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tiling {

using namespace foundation;

namespace {

TMat4d Inverse(const TMat4d& m) {
    TMat4d out = m;
    Mat4dInvertInPlace(out);
    return out;
}

TVec3d Turn(const TVec3d& v, const TMat4d& m) {
    return {v.x * m[0].x + v.y * m[1].x + v.z * m[2].x, v.x * m[0].y + v.y * m[1].y + v.z * m[2].y,
            v.x * m[0].z + v.y * m[1].z + v.z * m[2].z};
}

bool FiniteBox(const TBox3d& b) {
    const double* v = &b.min.x;
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(v[i]) || std::fabs(v[i]) > 1e6) return false;
    return true;
}

constexpr std::uint32_t HintCyan = 0xFF00FFFFu;

TVec3s ToS(const TVec3d& v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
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
    return static_cast<TRowCell*>(Items[index]);
}

bool TCellList::AnySelectedFor(bool flag) {
    for (int i = 0; i < Count; ++i)
        if (auto* c = dynamic_cast<TRowCell*>(Items[i]))
            if (c->IsMarked(flag)) return true;
    return false;
}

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
        if (r.DataLength() >= static_cast<std::int32_t>(sizeof(TBox3d))) {
            TBox3d b;
            r.ReadBuffer(&b, sizeof b);
            if (FiniteBox(b)) Box = b;
        }
        return rrHandled;
    case tagCellStep:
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

bool TRowCell::HitTestLine(const TVec3d& pointIn, const TVec3d& directionIn, bool& onBorder) {
    const TMat4d& inv = InverseAbsoluteMatrix();
    const TVec3d p = Vec3dTransformPoint(pointIn, inv);
    const TVec3d d = Turn(directionIn, inv);
    const TBox3d& b = Box;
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
    auto xAt = [&](double y) { return p.x + (y - p.y) * d.x / d.y; };
    auto yAt = [&](double x) { return p.y + (x - p.x) * d.y / d.x; };
    const double x0 = xAt(b.min.y), x1 = xAt(b.max.y), y0 = yAt(b.min.x), y1 = yAt(b.max.x);
    return (x0 >= b.min.x && x0 <= b.max.x) || (x1 >= b.min.x && x1 <= b.max.x) ||
           (y0 >= b.min.y && y0 <= b.max.y) || (y1 >= b.min.y && y1 <= b.max.y);
}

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
    return BoxUnderMatrix(Box, Mat4dMultiply(LocalMatrix(), m));
}

TBox3d TRowCell::RotatedBox() {
    TMat4d m = LocalMatrix();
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
    auto* list = dynamic_cast<TCellList*>(owner);
    return list ? dynamic_cast<TGroupRowCell*>(list->Owner) : nullptr;
}

} // namespace

void TPatternRowCell::AfterCreate() {
    TRowCell::AfterCreate();
    Include(CutContour, CutMesh);
    if (TGroupRowCell* group = GroupOfSubCell(Owner); group && group->IsPattern()) PatternSubTile = 1;
}

void TPatternRowCell::Destroy() {
    JournalDeleted(this);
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
    if (other && static_cast<TObject*>(other) == static_cast<TObject*>(Tile)) {
        Tile = nullptr;
        TileSource = nullptr;
        if (TGroupRowCell* group = GroupOfSubCell(Owner)) group->SubTileChanged();
    }
    if (other && static_cast<TObject*>(other) == Source) Source = nullptr;
    TRowCell::Unlink(other);
}

void TPatternRowCell::DropLinks() {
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
    if (Tile) Link(this, Tile);
    if (source && source != Tile) Link(this, source);
    LinkedDirectly = 1;
}

void TPatternRowCell::LinkTile(catalogue::TTilePattern* tile) {
    DropLinks();
    Tile = tile;
    TileSource = tile;
    MakeLinks();
}

void TPatternRowCell::SetTile(TObject* source) {
    if (source == Source) return;
    JournalChanged(this);
    DropLinks();
    Source = source;
    auto* pattern = dynamic_cast<catalogue::TTilePattern*>(source);
    LinkTile(pattern ? pattern->PickCellPattern() : nullptr);
    if (Tile && Tile->Tile) {
        ImageIndex = Tile->RandomImageIndex();
        Box = Box3dMakeCentred2D(Tile->Tile->Width / 1000.0, Tile->Tile->Height / 1000.0);
    } else {
        ImageIndex = -1;
    }
    CutMeshValid = 0;
}

void TPatternRowCell::TakeTileOf(TPatternRowCell* other) {
    JournalChanged(this);
    DropLinks();
    Source = other->Source;
    LinkTile(other->Tile);
    ImageIndex = other->ImageIndex;
}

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
    Rotation->SetComponent(2, -(code / 2) * M_PI / 2);
}

void TPatternRowCell::SetOrientation45(std::int32_t code) {
    if (code == Orientation) return;
    JournalChanged(this);
    Orientation = code;
    Rotation->SetComponent(2, -code * M_PI / 4);
}

void TPatternRowCell::CutContourChanged(void* data, TBaseObject*) {
    static_cast<TPatternRowCell*>(data)->CutMeshValid = 0;
}

void TPatternRowCell::SetCutEnabled(bool on) {
    if (on) {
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
    return Selected && (!flag || Hint.Marked);
}

void TPatternRowCell::SetSelected(bool value) {
    TRowCell::SetSelected(value);
    if (!value) {
        Hint.Marked = 0;
        Hint.ShowHint = 0;
    }
}

bool TPatternRowCell::Replace(TInsertTileParams* params) {
    auto* pattern = params ? dynamic_cast<catalogue::TTilePattern*>(params->Source) : nullptr;
    if (!pattern || !pattern->Tile) return false;
    TBox3d target = BoxUnderMatrix(Box, Mat4dMakeRotationZ(-(Orientation / 2) * M_PI / 2));
    Box3dSnapToGrid(target, 0.001);
    const TBox3d tileBox = Box3dMakeCentred2D(pattern->Tile->Width / 1000.0, pattern->Tile->Height / 1000.0);
    for (int t = 0; t < 8; ++t) {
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

void TPatternRowCell::TakePiece(geometry::TContours* piece) {
    if (!CutContour)
        CutContour = TCellContours::CreateForCell(this, {&TPatternRowCell::CutContourChanged, this});
    JournalChanged(this);
    CutContour->Assign(piece);
    TVec3d lo, hi;
    CutContour->GetBounds(lo, hi);
    const TVec3d c{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, 0};
    CutContour->SetPieceOrigin(Vec3dAdd(CutContour->PieceOrigin, c));
    CutContour->TransformByMat4d(Mat4dMakeTranslation(Vec3dNegate(c)), false);
    Box = {{lo.x - c.x, lo.y - c.y, Box.min.z}, {hi.x - c.x, hi.y - c.y, Box.max.z}};
    MoveBy(Turn(c, LocalMatrix()));
    CutMeshValid = 0;
}

void TPatternRowCell::SplitByLine(TSliceTileParams* params) {
    if (!params) return;
    const TMat4d& inv = InverseAbsoluteMatrix();
    const TVec3d p = Vec3dTransformPoint(params->Point, inv);
    TVec3d d = Turn(params->Direction, inv);
    d.z = 0;
    if (Vec3dLength(d) < 1e-12) return;
    d = Vec3dNormalize(d);
    const TVec3d n = Vec3dScale(Vec3dPerpCW(d), params->Spacing / 2);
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
        auto sideOf = [&](geometry::TContours* c) {
            TVec3d lo, hi;
            c->GetBounds(lo, hi);
            return Vec3dDot(Vec3dSub({(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, 0}, at), nUnit);
        };
        geometry::TContours* wanted = (sideOf(r.get()) > 0) == (side > 0) ? r.get() : l.get();
        if (!(std::fabs(wanted->ContoursTotalArea()) > 1e-4)) return nullptr;
        return wanted == r.get() ? r.release() : l.release();
    };
    TOwned<geometry::TContours> plus(pieceOn(+1)), minus(pieceOn(-1));
    if (!plus && !minus) return;
    TTileAreaRows* rows = RowSystemOf();
    const TVec3d rowDir = rows ? rows->Direction : TVec3d{1, 0, 0};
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
    if (len > 0) {
        const TVec3d unit = Vec3dScale(oldStep, 1 / len);
        const TVec3d size{Box.max.x - Box.min.x + gap, Box.max.y - Box.min.y + gap, 0};
        const TVec3d turned = Turn(size, LocalMatrix());
        StepVector = Vec3dMulComponents({std::fabs(turned.x), std::fabs(turned.y), 0}, unit);
    }
    if (Tile && Tile->Tile && !Tile->Tile->ReliefMap && !Tile->Tile->NormalMaps && CutContour) {
        const double w = (Box.max.x - Box.min.x) * 1000, h = (Box.max.y - Box.min.y) * 1000;
        CutRelief =
            catalogue::GeneratedNormalMap(256, 256, w, h, Tile->Tile->Width, Tile->Tile->Height,
                                          CutContour->PieceOrigin.x * 1000, CutContour->PieceOrigin.y * 1000);
    }
    return true;
}

std::int32_t TPatternRowCell::ZoneOf(const TBox3d& outerIn, const TBox3d& innerIn, const TVec3d& pointIn) {
    const TVec3d c{(outerIn.min.x + outerIn.max.x) / 2, (outerIn.min.y + outerIn.max.y) / 2, 0};
    const TBox3d outer = Box3dTranslate(outerIn, Vec3dNegate(c));
    const TBox3d inner = Box3dTranslate(innerIn, Vec3dNegate(c));
    const TVec3d p = Vec3dSub(pointIn, c);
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
            const TVec3d corner = zone == 1 || zone == 3 ? TVec3d{outer.min.x, outer.min.y, 0}
                                                         : TVec3d{outer.max.x, outer.max.y, 0};
            const TVec3d axis = zone <= 2 ? TVec3d{0, 1, 0} : TVec3d{1, 0, 0};
            // The corner in the band's frame, the line clipped to the area by a slab test.
            const TMat4d rowToBand = Mat4dMultiply(row->AbsoluteMatrix(), band->InverseAbsoluteMatrix());
            const TVec3d c = Vec3dTransformPoint(corner, rowToBand);
            double t0 = -1e300, t1 = 1e300;
            bool ok = true;
            for (int i = 0; i < 2 && ok; ++i) {
                const double a = i == 0 ? axis.x : axis.y, o = i == 0 ? c.x : c.y;
                const double mn = i == 0 ? clip.min.x : clip.min.y, mx = i == 0 ? clip.max.x : clip.max.y;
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
    const TVec3d u = Vec3dLength(tip) > 0 ? Vec3dNormalize(tip) : TVec3d{0, 0, 0};
    shape.Points[4] = Vec3dAddScaled(shape.Points[2], u, 0.01);
    shape.Points[5] = Vec3dAddScaled(tip, u, 0.1);
    shape.Points[6] = Vec3dAddScaled(shape.Points[3], u, 0.01);
    shape.Points[7] = Vec3dAddScaled(tip, u, 0.03);
    Hint.Marked = Hint.ShowHint = params->Drop ? 0 : 1;
}

namespace {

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

void TPatternRowCell::InsertAtCell(TDragRowParams* params, bool vertical, bool side) {
    TInsertRowParams* inner = params->Inner;
    TTileArea* band = BandOf();
    TTileAreas* list = band ? band->List() : nullptr;
    if (!inner || !band || (!vertical && !list)) return;
    JournalChanged(this);
    const std::uint8_t wasSelected = Selected;
    const std::int32_t orientation = inner->Orientation;
    Selected = 1;
    Hint.Marked = 1;
    if (!vertical) Hint.ShowHint = 1;
    params->GroupWide = inner->GroupWide = true;
    inner->Side = side ? 1 : 0;
    // A single tile stands across the new row: a wide one in a vertical row, a tall one in a row;
    // the vertical-row option turns it once more the same way.
    const int quarter = side ? 2 : 6;
    if (inner->Source && dynamic_cast<catalogue::TTilePattern*>(inner->Source) && inner->TileSource &&
        inner->TileSource->IsWide() == vertical)
        inner->Orientation = (inner->Orientation + quarter) % 8;
    if (inner->Vertical) inner->Orientation = (inner->Orientation + quarter) % 8;
    // The tiles are cut along the cell's edge; the cut pieces are regrouped.
    TSliceRowParams slice(*inner);
    slice.Direction = vertical ? 1 : 0;
    slice.Side = side ? 1 : 0;
    band->ExecuteCommand(cmSliceRow, &slice);
    if (band->Rows && band->Rows->Count > 1) {
        const TVec3d other = band->OtherDirection();
        const TVec3d back = band->Rows->Direction;
        if (band->RebuildRows(other)) band->RebuildRows(back);
    }
    inner->Handled = slice.Handled;
    if (vertical) {
        inner->Side = side ? 0 : 1;
        band->ExecuteCommand(cmInsertVerticalRow, inner);
    } else {
        list->ExecuteCommand(cmInsertRow, inner);
    }
    // The cell itself may have been regrouped into a copy: the marked cells of the area take the
    // old selected flag back and lose their mark.
    RestoreMarked(band->List(), wasSelected);
    inner->Orientation = orientation;
}

void TPatternRowCell::InsertVerticalRowAtCell(TDragRowParams* params, bool right) {
    InsertAtCell(params, true, right);
}

void TPatternRowCell::InsertRowAtCell(TDragRowParams* params, bool above) {
    InsertAtCell(params, false, above);
}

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
            if (info && Tile->Tile->IsLike(info)) p->Handled = true;
        }
        break;
    case cmReplaceTile:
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
        if (auto* p = dynamic_cast<TPickCellsParams*>(params);
            p && p->Items && Selected && (!p->GroupWide || Hint.Marked))
            p->Items->Add(this);
        break;
    case cmPickRowEdgeCells:
        if (auto* p = dynamic_cast<TPickRowEdgeCells*>(params)) {
            const TBox3d b = BoxUnderMatrix(Box, Mat4dMultiply(AbsoluteMatrix(), p->Frame));
            if (Box3dOverlapsXY(b, p->Rect)) p->AddCell(this, &b, sizeof b);
        }
        break;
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

void TPatternRowCell::RebuildCutMesh() {
    if (!CutMesh) CutMesh = New<render::TVariableMeshData>(this);
    CutMesh->Clear();
    if (CutContour && Tile && Tile->Tile) {
        TOwned<geometry::TContours> shifted(New<geometry::TContours>(nullptr));
        shifted->Assign(CutContour);
        shifted->TransformByMat4d(Mat4dMakeTranslation(CutContour->PieceOrigin), false);
        const geometry::TTessellationTarget front = CutMesh->EditTarget();
        geometry::Tessellate(*shifted, &front, nullptr, true, 0, 0.0, nullptr);
        catalogue::MapTileTexCoords(CutMesh, Tile->Tile->Width, Tile->Tile->Height);
        CutMesh->Transform(Mat4dMakeTranslation(Vec3dNegate(CutContour->PieceOrigin)));
    }
    CutMesh->Kind = render::pkTriangleList;
    CutMesh->InvalidateBuffers(false);
    CutMeshValid = 1;
}

void TPatternRowCell::DrawTile(render::TRenderPass& pass) {
    if (!Tile) return;
    if (CutContour) {
        if (!CutMeshValid || !CutMesh) RebuildCutMesh();
        Tile->DrawWithMaterial(pass, ImageIndex, CutRelief, CutMesh, Selected != 0);
    } else {
        Tile->Draw(pass, ImageIndex, Selected != 0);
    }
}

void TPatternRowCell::FillHintTriangle(render::TRenderPass& pass, const TVec3d& a, const TVec3d& b,
                                       const TVec3d& c, std::uint32_t argb) {
    if (!HintMesh) {
        HintMesh = New<render::TVariableMeshData>(this);
        HintMesh->Kind = render::pkTriangleList;
        HintMesh->EditVertices()->AppendZeroed(3);
        HintMesh->EditTexCoords()->AppendZeroed(3);
        HintMesh->EditTangents()->AddCopies(TVec3s{1, 0, 0}, 3);
        HintMesh->EditBinormals()->AddCopies(TVec3s{0, 1, 0}, 3);
        HintMesh->EditNormals()->AddCopies(TVec3s{0, 0, 1}, 3);
    }
    if (!HintMaterial) HintMaterial = New<render::TInternalNoLightMaterial>(this);
    auto* vertices = HintMesh->EditVertices();
    // Both windings face the viewer: the triangle is drawn without culling.
    vertices->SetItem(0, ToS(a));
    vertices->SetItem(1, ToS(b));
    vertices->SetItem(2, ToS(c));
    HintMesh->InvalidateBuffers(false);
    auto channel = [argb](int shift) { return static_cast<float>((argb >> shift) & 0xFF) / 255.0f; };
    const TVec4s colour{channel(16), channel(8), channel(0), channel(24)};
    HintMaterial->DeviceMaterial.Diffuse = colour;
    HintMaterial->DeviceMaterial.Emissive = colour;
    render::TRenderContext* context = pass.Context;
    context->PushState();
    context->SetCullMode(0);
    context->SetDepthTest(false);
    HintMaterial->Apply(pass, false);
    HintMesh->Draw(pass);
    HintMaterial->Unapply(pass);
    context->PopState();
}

void TPatternRowCell::DrawHint(render::TRenderPass& pass) {
    render::TRenderContext* c = pass.Context;
    const TCellHintShape& shape = Hint.Shape();
    const TBox3d& o = shape.Outer;
    const TBox3d& i = shape.Inner;
    const TVec3s boxes[10] = {
        ToS(o.min), ToS({o.max.x, o.min.y, 0}), ToS(o.max), ToS({o.min.x, o.max.y, 0}), ToS(o.min),
        ToS(i.min), ToS({i.max.x, i.min.y, 0}), ToS(i.max), ToS({i.min.x, i.max.y, 0}), ToS(i.min)};
    c->DrawLines(boxes, 5, HintCyan, 1.0f, 2);
    c->DrawLines(boxes + 5, 5, HintCyan, 1.0f, 2);
    const TVec3s joins[8] = {ToS(o.min), ToS(i.min), ToS({o.max.x, o.min.y, 0}), ToS({i.max.x, i.min.y, 0}),
                             ToS(o.max), ToS(i.max), ToS({o.min.x, o.max.y, 0}), ToS({i.min.x, i.max.y, 0})};
    c->DrawLines(joins, 8, HintCyan, 1.0f, 1);
    if (Hint.Zone != 0) {
        const TVec3s line[2] = {ToS(shape.LineStart), ToS(shape.LineEnd)};
        c->DrawLines(line, 2, HintCyan, 2.0f, 1);
        // The arrow head, in the theme's accent colour, half transparent.
        const std::uint32_t accent =
            (ui::VclColorToGPColor(ui::ThemeHotDownColor) & 0x00FFFFFFu) | 0x7F000000u;
        FillHintTriangle(pass, shape.Points[4], shape.Points[5], shape.Points[6], accent);
    } else {
        const TVec3s own[5] = {ToS(Box.min), ToS({Box.max.x, Box.min.y, 0}), ToS(Box.max),
                               ToS({Box.min.x, Box.max.y, 0}), ToS(Box.min)};
        c->DrawLines(own, 5, HintCyan, 2.0f, 2);
    }
    const TVec3s poly[5] = {ToS(shape.Points[0]), ToS(shape.Points[1]), ToS(shape.Points[2]),
                            ToS(shape.Points[3]), ToS(shape.Points[0])};
    c->DrawLines(poly, 5, HintCyan, 2.0f, 2);
    FillHintTriangle(pass, shape.Points[0], shape.Points[1], shape.Points[2],
                     (HintCyan & 0x00FFFFFFu) | 0x7F000000u);
}

namespace {

// The model-view matrix multiplied by a local matrix for the guard's lifetime.
class TLocalFrame {
public:
    TLocalFrame(render::TRenderContext* context, const TMat4d& local) : context_(context) {
        context_->PushMatrix(render::mtModelView);
        context_->MultMatrix(render::mtModelView, local);
    }
    ~TLocalFrame() { context_->PopMatrix(render::mtModelView); }
    TLocalFrame(const TLocalFrame&) = delete;
    TLocalFrame& operator=(const TLocalFrame&) = delete;

private:
    render::TRenderContext* context_;
};

void DrawHintsIn(TCellList* list, render::TRenderPass& pass) {
    for (int i = 0; i < list->Count; ++i) {
        if (auto* cell = dynamic_cast<TPatternRowCell*>(list->Items[i])) {
            if (!cell->Hint.ShowHint) continue;
            TLocalFrame frame(pass.Context, cell->LocalMatrix());
            cell->DrawHint(pass);
        } else if (auto* group = dynamic_cast<TGroupRowCell*>(list->Items[i])) {
            TLocalFrame frame(pass.Context, group->LocalMatrix());
            DrawHintsIn(group->SubCells, pass);
        }
    }
}

} // namespace

void DrawCellHints(TTileAreaRows* rows, render::TRenderPass& pass) {
    if (!rows || !pass.Context || pass.InMirror) return;
    for (int r = 0; r < rows->Count; ++r) {
        TTileRow* row = rows->Row(r);
        TLocalFrame frame(pass.Context, row->LocalMatrix());
        DrawHintsIn(row->Cells, pass);
    }
}

void TPatternRowCell::DrawSelf(render::TRenderPass& pass) {
    render::TRenderContext* c = pass.Context;
    // Glossy tiles read the reflection layers while they are bound.
    if (c) c->ReflectionEnabled = pass.SurfaceBytes[0] && Tile && Tile->Tile && Tile->Tile->Glossy ? 1 : 0;
    DrawTile(pass);
    if (c) c->ReflectionEnabled = 0;
    if (c && Selected && !pass.InMirror)
        if (TTileAreaRows* rows = RowSystemOf()) {
            TRowArrow* arrow = RowArrow();
            c->PushMatrix(render::mtModelView);
            TMat4d turn = LocalInverseMatrix();
            turn[3] = {0, 0, 0, 1};
            c->MultMatrix(render::mtModelView, Mat4dMultiply(rows->Frame, turn));
            c->PushState();
            c->SetStencilEnabled(false);
            c->SetAlphaBlend(false);
            arrow->Render(pass);
            c->PopState();
            c->PopMatrix(render::mtModelView);
        }
}

void TPatternRowCell::DrawSelfPlain(render::TRenderPass& pass) {
    TTileRow* row = RowOf();
    if (row && row->IsMoving()) return;
    // The cell is what a pick at its pixels finds.
    if (pass.Context)
        pass.Context->RegisterPickObject(this, false, reinterpret_cast<void*>(pass.FlagBit3 ? 1 : 0));
    if (!Tile) return;
    if (CutContour) {
        if (!CutMeshValid || !CutMesh) RebuildCutMesh();
        CutMesh->Draw(pass);
    } else {
        Tile->DrawPlain(pass);
    }
}

namespace {

// A sheet of separate pieces (every ring counter-clockwise) against a band's rectangle: the rings
// inside stay as they are and those outside go, only the rings across its edges are cut. Nil when
// the outline is no such sheet or the band's outline no rectangle (the caller cuts it whole).
geometry::TContours* ClipSeparateRings(geometry::TContours* outline, TTileArea* band, const TMat4d& toBand) {
    if (!band->ClipIsRect || outline->Count < 2) return nullptr;
    for (int i = 0; i < outline->Count; ++i)
        if (!(outline->GetContour(i)->SignedArea() > 0)) return nullptr;
    const TBox3d& r = band->ClipRect;
    TOwned<geometry::TContours> kept(TBaseObject::New<geometry::TContours>(nullptr));
    TOwned<geometry::TContours> across(TBaseObject::New<geometry::TContours>(nullptr));
    for (int i = 0; i < outline->Count; ++i) {
        geometry::TContour* ring = outline->GetContour(i);
        TVec3d lo, hi;
        ring->GetBounds(lo, hi, &toBand);
        if (hi.x <= r.min.x || lo.x >= r.max.x || hi.y <= r.min.y || lo.y >= r.max.y) continue;
        const bool inside = lo.x >= r.min.x && hi.x <= r.max.x && lo.y >= r.min.y && hi.y <= r.max.y;
        (inside ? kept : across)->AddContour()->Assign(ring);
    }
    if (across->Count > 0) {
        const TMat4d toPiece = Inverse(toBand);
        TOwned<geometry::TContours> cut(
            across->BooleanOp(geometry::TBooleanOperation::AND, band->ClipContour(), nullptr, &toPiece));
        for (int i = 0; cut && i < cut->Count; ++i)
            kept->AddContour()->Assign(cut->GetContour(i));
    }
    return kept.release();
}

} // namespace

void TPatternRowCell::CollectBatchGeometry(scene::TBatchContext& batch) {
    CollectBatchGeometryIn(batch, nullptr);
}

void TPatternRowCell::CollectBatchGeometryIn(scene::TBatchContext& batch, TTileArea* bandOfCell) {
    if (!Tile || !Tile->Tile || !batch.Cache || batch.Filter.Refuses(this) || ImageIndex < 0) return;
    TTileArea* band = bandOfCell ? bandOfCell : BandOf();
    if (!band) return;
    geometry::TSimpleContours* clip = band->ClipContour();
    if (!clip) return;
    // The cell in the band's frame, and back.
    const TMat4d cellToBand = Mat4dMultiply(AbsoluteMatrix(), band->InverseAbsoluteMatrix());
    const TVec3d origin = CutContour ? CutContour->PieceOrigin : TVec3d{0, 0, 0};
    const TMat4d lift = Mat4dMultiply(Mat4dMakeTranslation({-origin.x, -origin.y, 0.0001}), LocalMatrix());
    const TMat4d m = Mat4dMultiply(Mat4dMultiply(lift, Parent ? Parent->ChildFrameMatrix() : IdentityMat4d),
                                   batch.InverseRoot);
    const TVec3s light = Vec3sTransformByMat4d(LightPosition, m);
    render::TMaterial* material = Tile->Materials->GetMaterial(ImageIndex);
    // A whole tile wholly inside the band's outline is its own piece: the tile's mesh.
    const TBox3d inBand = BoxUnderMatrix(Box, cellToBand);
    const TBox3d& r = band->ClipRect;
    const bool wholeInside = band->ClipIsRect
                                 ? inBand.min.x >= r.min.x && inBand.max.x <= r.max.x &&
                                       inBand.min.y >= r.min.y && inBand.max.y <= r.max.y
                                 : band->ClipRegion && band->ClipRegion->HoldsBox(inBand.min, inBand.max);
    if (!CutContour && wholeInside) {
        if (!Tile->Mesh) Tile->BuildTileMesh();
        if (Tile->Mesh && Tile->Mesh->Kind == render::pkTriangleList) {
            batch.Cache->AddMesh(material, Tile->Mesh, static_cast<std::int32_t>(ID), &m, light);
            return;
        }
    }
    // A cut cell wholly inside is its own piece too: the mesh it draws with (in the cell's frame),
    // kept until its outline changes.
    if (CutContour && wholeInside) {
        if (!CutMeshValid || !CutMesh) RebuildCutMesh();
        const TMat4d inCell =
            Mat4dMultiply(Mat4dMultiply(Mat4dMultiply(Mat4dMakeTranslation({0, 0, 0.0001}), LocalMatrix()),
                                        Parent ? Parent->ChildFrameMatrix() : IdentityMat4d),
                          batch.InverseRoot);
        batch.Cache->AddMesh(material, CutMesh, static_cast<std::int32_t>(ID), &inCell,
                             Vec3sTransformByMat4d(LightPosition, inCell));
        return;
    }
    TOwned<geometry::TContours> outline(OutlineCopy());
    if (CutContour) outline->TransformByMat4d(Mat4dMakeTranslation(origin), false);
    const TMat4d pieceToBand = Mat4dMultiply(Mat4dMakeTranslation(Vec3dNegate(origin)), cellToBand);
    const TMat4d bandToPiece = Inverse(pieceToBand);
    TOwned<geometry::TContours> piece(ClipSeparateRings(outline.get(), band, pieceToBand));
    if (!piece)
        piece.reset(outline->BooleanOp(geometry::TBooleanOperation::AND, clip, nullptr, &bandToPiece));
    if (!piece || piece->Count == 0) return;
    TOwned<catalogue::TTileMeshData> mesh(New<catalogue::TTileMeshData>(nullptr));
    const geometry::TTessellationTarget front = mesh->EditTarget();
    geometry::Tessellate(*piece, &front, nullptr, true, 0, 0.0, nullptr);
    catalogue::MapTileTexCoords(mesh.get(), Tile->Tile->Width, Tile->Tile->Height);
    mesh->Kind = render::pkTriangleList;
    batch.Cache->AddMesh(material, mesh.get(), static_cast<std::int32_t>(ID), &m, light);
}

void TPatternRowCell::EnumSnapPoints(scene::TSnapInfoList* list, scene::TSnapPointCallback callback,
                                     void* data) {
    // Only while the list still takes points.
    if (!Tile || !callback || !(scene::SnapModeOf(list) & scene::SnapKindBit(scene::snapBoxPoint))) return;
    TTileAreaRows* rows = RowSystemOf();
    const double g = rows ? rows->Gap / 2 : 0.0;
    const TBox3d b = Box3dInflate(Box, g);
    const TVec3d c{(Box.min.x + Box.max.x) / 2, (Box.min.y + Box.max.y) / 2, 0};
    const double xs[3] = {b.min.x, (b.min.x + b.max.x) / 2, b.max.x};
    const double ys[3] = {b.min.y, (b.min.y + b.max.y) / 2, b.max.y};
    const TMat4d& abs = AbsoluteMatrix();
    if (!callback(data, this, snapTileCellPoint, Vec3dTransformPoint(c, abs))) return;
    for (double y : ys)
        for (double x : xs) {
            if (x == xs[1] && y == ys[1]) continue;
            if (!callback(data, this, snapTileCellPoint, Vec3dTransformPoint({x, y, 0}, abs))) return;
        }
}

void TPatternRowCell::ReleaseRenderResources() {
    if (CutMesh) CutMesh->InvalidateBuffers(true);
    if (HintMesh) HintMesh->InvalidateBuffers(true);
    if (HintMaterial) HintMaterial->ResetDeviceState();
    TRowCell::ReleaseRenderResources();
}

void TPatternRowCell::WriteClusters(TClusterWriteContext& context) {
    TClusterWriter& w = *context.Writer;
    if (WritesOwnRecords(context, this)) {
        w.WriteInteger(tagCellImage, ImageIndex);
        w.WriteInteger(tagCellOrientation, Orientation);
        if (Tile) w.WriteCardinal(tagCellTile, Tile->ID);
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
            if (context.Assigner && id != 0)
                TAssigner::AddSetObjectByNameTask(
                    context.Assigner, this, std::to_string(id),
                    MakeSetObjectEvent<&TPatternRowCell::SetTileFromLoad>(this));
        }
        return rrHandled;
    case tagCellHint:
        if (r.DataLength() >= static_cast<std::int32_t>(sizeof(TCellHintBlock))) {
            TCellHintBlock h;
            r.ReadBuffer(&h, sizeof h);
            if (h.Zone >= 0 && h.Zone <= 4) Hint = h;
        }
        Hint.ShowHint = 0;
        return rrHandled;
    case tagDeleteObject:
    case tagDeleteObjectLater: {
        const std::uint32_t id = r.GetCardinal();
        if (CutContour && CutContour->ID == id) {
            if (context.Assigner) context.Assigner->RemoveTasksOf(CutContour);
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

bool TGroupRowCell::IsMarked(bool flag) {
    return SubCells->AnySelectedFor(flag);
}

bool TGroupRowCell::HitTestLine(const TVec3d& point, const TVec3d& direction, bool& onBorder) {
    const bool own = TRowCell::HitTestLine(point, direction, onBorder);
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
        if (auto* c = dynamic_cast<TRowCell*>(cell)) c->SetStepVector(step);
    };
    f.MoveBy = [](TObject* cell, const TVec3d& offset) {
        if (auto* c = dynamic_cast<TRowCell*>(cell)) c->MoveBy(offset);
    };
    catalogue::SetPatternCellFactory(f);
}

} // namespace tiling
