/*
 * Draws measured dimensions on a printed sheet: two extension lines, a dimension line, two arrows
 * and a text label, plus the shape texts and outline points an item keeps. Build does the layout;
 * it turns two points, the offset and the label's fitted size into six line vertices and the
 * placements of the attached label and arrows. The 3D mesh and the 2D pass both draw those stored
 * vertices, so they stay the same until Build runs again. Shape dimensions and texts are filled
 * through the update bracket at the end, which stores points and wording but lays nothing out.
 */
#include "print/PrnDimension.h"

#include "foundation/ClusteredIO.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/Matrices.h"
#include "foundation/VectorMath.h"
#include "print/PrintContext.h"
#include "render/MeshData.h"
#include "render/Render2D.h"

#include <cmath>

namespace print {

using namespace foundation;

namespace {

constexpr double Pi = 3.14159265358979323846;

// Rotation about z first, then the fourth vector is overwritten with the position, so the angle
// never moves the anchor point.
TMat4d Placement(double angle, const TVec3d& at) {
    TMat4d m = Mat4dMakeRotationZ(angle);
    m[3] = TVec4d{at.x, at.y, at.z, 1};
    return m;
}

// Reuses the object's mesh only if its vertices can be edited; a mesh of another class is freed
// and replaced. The buffers are invalidated last, once the new points are in.
void SetMeshPoints(scene::TGeometryObject* obj, std::uint8_t kind, const std::vector<TVec3d>& points) {
    if (!obj->Mesh || !dynamic_cast<render::TVariableMeshData*>(obj->Mesh)) {
        FreeAndNil(obj->Mesh);
        obj->Mesh = TBaseObject::New<render::TVariableMeshData>(obj);
    }
    obj->Mesh->Kind = kind;
    auto* v = obj->Mesh->EditVertices();
    v->Clear();
    for (const TVec3d& p : points)
        v->Add(Vec3dToVec3s(p));
    obj->Mesh->InvalidateBuffers(true);
}

void WritePoint(TClusterWriteContext& context, std::uint32_t tag, const TVec3d& p) {
    const double d[3] = {p.x, p.y, p.z};
    context.Writer->WriteBuffer(tag, d, sizeof d);
}

// The buffer starts with the current point, so coordinates the read does not fill keep their
// values. NaN and infinities become 0, which keeps damaged records out of the geometry.
TVec3d ReadPoint(TClusterReadContext& context, const TVec3d& current) {
    double d[3] = {current.x, current.y, current.z};
    context.Reader->ReadBuffer(d, sizeof d);
    return {FiniteOr0(d[0]), FiniteOr0(d[1]), FiniteOr0(d[2])};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TPrnDimension

void TPrnDimension::Create(TObject* owner) {
    TPrnBase::Create(owner);
    // Six vertices make three line segments; zeros give the drawing code a full set before Build
    // has run.
    vertices_.assign(6, TVec3d{0, 0, 0});
    GetMaterial()->SetColour(TVec4s{0, 0, 0, 1});
}

// Passes the new name to the first attached text only, and does nothing while no attached items
// exist. Fitting and placing the label remain Build's work.
void TPrnDimension::NameChanged() {
    TPrnBase::NameChanged();
    if (!Attached) return;
    for (int i = 0; i < Attached->Count; ++i)
        if (auto* label = dynamic_cast<TPrnText*>(static_cast<TObject*>(Attached->Items[i]))) {
            label->SetText(Name);
            return;
        }
}

void TPrnDimension::BuildMesh() {
    SetMeshPoints(this, render::pkLineList, vertices_);
    StateBits &= static_cast<std::uint8_t>(~scene::sbRebuildGeometry);
}

// The vertices are read in pairs, as in the line-list mesh. A degenerate dimension draws nothing
// here, whatever its visibility says.
void TPrnDimension::DrawSelf2D(TPrintContext& context) {
    if (degenerate_) return;
    if (render::T2DRender* r = context.Renderer.get())
        r->DrawSegments(vertices_, 0xFF000000, 0.25, 0xFFFF, 0, 0, 1);
    TPrnBase::DrawSelf2D(context);
}

void TPrnDimension::DrawSelf(render::TRenderPass& pass) {
    if (degenerate_) return;
    TPrnBase::DrawSelf(pass);
}

// Lays out the dimension from a to b in the xy plane; z is ignored. The bounds are optional and
// only influence where the label goes.
void TPrnDimension::Build(TPrnDimension* d, const TVec3d& a, const TVec3d& b,
                          const TDimensionBounds* bounds) {
    if (!d) return;
    // The returned lists do not own their items, so releasing them here leaves the label and
    // arrows attached.
    TOwned<TBaseList> labels(d->EnsureAttachedItems(ClassOf<TPrnText>(), 1));
    TOwned<TBaseList> arrows(d->EnsureAttachedItems(ClassOf<TPrnDimensionArrow>(), 2));
    auto* label = static_cast<TPrnText*>(labels->GetItem(0));
    auto* q = static_cast<TPrnDimensionArrow*>(arrows->GetItem(1));
    auto* p = static_cast<TPrnDimensionArrow*>(arrows->GetItem(0));
    const TVec3d ab = Vec3dSub(b, a);
    const double length = std::sqrt(ab.x * ab.x + ab.y * ab.y);
    JournalChanged(d);
    // The comparison is negated so that a NaN length also lands here; infinity needs the separate
    // test.
    if (!(length >= MinDimensionLength) || !std::isfinite(length)) {
        // No direction: nothing is measured, nothing is drawn.
        d->degenerate_ = true;
        // All six points collapse onto a, or onto the origin if a is not finite, so no bad
        // coordinate reaches the mesh.
        d->vertices_.assign(6,
                            std::isfinite(a.x) && std::isfinite(a.y) ? TVec3d{a.x, a.y, 0} : TVec3d{0, 0, 0});
        d->SetVisible(false);
        label->SetVisible(false);
        p->SetVisible(false);
        q->SetVisible(false);
        d->GeometryChanged();
        return;
    }
    d->degenerate_ = false;
    const double o = d->Offset;
    // The label: one line, untrimmed, its own size.
    label->SetText(d->Name);
    label->SingleLine = 1;
    label->NoTrimming = 1;
    // The label's width and height are read back only after the fit, since the mode and every
    // offset below depend on them.
    label->SetSize(length, label->TextHeightMM(), 0);
    label->FitToText(0);
    const double tw = label->RectSize.x, th = label->RectSize.y;

    const TVec3d n{ab.x / length, ab.y / length, 0};
    // The unit direction turned a quarter clockwise: for a line running right, (1, 0) gives (0,
    // -1), so a positive offset lies below it.
    const TVec3d side{n.y, -n.x, 0};
    auto at = [](const TVec3d& base, const TVec3d& dir, double k) { return Vec3dAddScaled(base, dir, k); };
    const TVec3d a0{a.x, a.y, 0}, b0{b.x, b.y, 0};
    // The dimension line sits 1 mm short of the extension lines' ends. With offset 10 they reach
    // 10 mm and the line runs at 9 mm.
    const TVec3d a1 = at(a0, side, o - 1), b1 = at(b0, side, o - 1);
    TVec3d q4, q5;
    double outward = 0; // +1 beyond B, -1 beyond A
    const double lP = p->Length, lQ = q->Length;
    // With a 12 mm label and 3 mm arrows, a length of 20 holds everything (mode 0), 15 holds only
    // the label (mode 1, since 15 < 18), and 10 puts the label outside (mode 2).
    if (length >= tw) {
        q4 = a1, q5 = b1;
        d->Mode = length < lQ + lP + tw ? 1 : 0;
    } else {
        d->Mode = 2;
        q4 = b1, q5 = at(b1, n, tw + lP);
        outward = 1;
        // Beyond B is tried first; if that line's far end leaves the bounds, the line goes beyond
        // A instead, without a second test.
        if (bounds && (q5.x < bounds->X0 || q5.x > bounds->X1 || q5.y < bounds->Y0 || q5.y > bounds->Y1)) {
            q5 = a1, q4 = at(a1, n, -(tw + lQ));
            outward = -1;
        }
    }
    d->vertices_ = {a0, at(a0, side, o), b0, at(b0, side, o), q4, q5};

    TVec3d centre = Vec3dScale(Vec3dAdd(q4, q5), 0.5);
    if (d->Mode == 2) centre = at(centre, n, outward * tw / 2);
    const double alpha = std::atan2(n.y, n.x);
    // Text running leftwards, or straight down, is turned by half a turn to stay readable. For
    // direction (-1, 0) alpha is Pi, so the turn is 2 Pi and the text is upright.
    const bool reversed = n.x < 0 || (n.x == 0 && n.y < 0);
    const double turn = reversed ? alpha + Pi : alpha;
    // Half the text height plus a 0.25 mm gap. The sign follows the reversal because side flips
    // with the direction, so horizontal labels stand above the line either way.
    double s = reversed ? th / 2 + 0.25 : -(th / 2 + 0.25);
    if (bounds) {
        const TVec3d c = at(centre, side, s);
        // A label that would pass the top or left bound moves to the other side of the line.
        if (c.y + th / 2 > bounds->Y1 || c.x - tw / 2 < bounds->X0) s = -s;
    }
    centre = at(centre, side, s);
    label->SetLocalMatrix(Placement(turn, centre));

    // The arrow's tip is its origin and its body runs along negative x. In mode 0 the bodies lie
    // between the points with tips pointing outwards; otherwise the extra half turn puts them
    // outside, pointing inwards.
    const double k = d->Mode == 0 ? 0 : 1;
    q->SetLocalMatrix(Placement(alpha + Pi + k * Pi, a1));
    p->SetLocalMatrix(Placement(alpha + k * Pi, b1));
    d->GeometryChanged();
}

// ---------------------------------------------------------------------------------------------
// Shape dimensions and texts

void TPrnShapeDimension::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        WritePoint(context, tagPrnShapeFirst, FirstPoint);
        WritePoint(context, tagPrnShapeSecond, SecondPoint);
    }
    TPrnDimension::WriteClusters(context);
}

int TPrnShapeDimension::ReadCluster(TClusterReadContext& context) {
    switch (context.Reader->Tag()) {
    case tagPrnShapeFirst: FirstPoint = ReadPoint(context, FirstPoint); return rrHandled;
    case tagPrnShapeSecond: SecondPoint = ReadPoint(context, SecondPoint); return rrHandled;
    }
    return TPrnDimension::ReadCluster(context);
}

void TPrnShapeText::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) WritePoint(context, tagPrnShapeAnchor, Anchor);
    TPrnText::WriteClusters(context);
}

int TPrnShapeText::ReadCluster(TClusterReadContext& context) {
    if (context.Reader->Tag() == tagPrnShapeAnchor) {
        Anchor = ReadPoint(context, Anchor);
        return rrHandled;
    }
    return TPrnText::ReadCluster(context);
}

// ---------------------------------------------------------------------------------------------
// TPrnDimensionArrow

void TPrnDimensionArrow::Create(TObject* owner) {
    TPrnBase::Create(owner);
    GetMaterial()->SetColour(TVec4s{0, 0, 0, 1});
}

// A four-point arrowhead with its tip at the origin and a notched back: length 3, width 1 and
// notch 0.5 give (0, 0), (-3, 0.5), (-2.5, 0), (-3, -0.5).
std::vector<TVec3d> TPrnDimensionArrow::Outline() const {
    return {{0, 0, 0}, {-Length, Width / 2, 0}, {Notch - Length, 0, 0}, {-Length, -Width / 2, 0}};
}

void TPrnDimensionArrow::BuildMesh() {
    const std::vector<TVec3d> o = Outline();
    // Split along the line from tip to notch, the one diagonal that stays inside the notched
    // shape; both triangles wind the same way.
    SetMeshPoints(this, render::pkTriangleList, {o[0], o[1], o[2], o[2], o[3], o[0]});
    StateBits &= static_cast<std::uint8_t>(~scene::sbRebuildGeometry);
}

void TPrnDimensionArrow::DrawSelf2D(TPrintContext& context) {
    TPrnBase::DrawSelf2D(context);
    if (render::T2DRender* r = context.Renderer.get()) r->FillPolygon(Outline(), 0xFF000000);
}

void TPrnDimensionArrow::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        context.Writer->WriteDouble(tagPrnArrowWidth, Width);
        context.Writer->WriteDouble(tagPrnArrowLength, Length);
        context.Writer->WriteDouble(tagPrnArrowNotch, Notch);
    }
    TPrnBase::WriteClusters(context);
}

int TPrnDimensionArrow::ReadCluster(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    case tagPrnArrowWidth: Width = FiniteOr0(r.GetDouble()); break;
    case tagPrnArrowLength: Length = FiniteOr0(r.GetDouble()); break;
    case tagPrnArrowNotch: Notch = FiniteOr0(r.GetDouble()); break;
    default: return TPrnBase::ReadCluster(context);
    }
    // A changed measure makes the existing mesh stale, so it is marked for rebuilding.
    StateBits |= scene::sbRebuildGeometry;
    return rrHandled;
}

// ---------------------------------------------------------------------------------------------
// TPrnShapePoints

void TPrnShapePoints::Destroy() {
    FreeAndNil(DimensionList);
    FreeAndNil(TextList);
    delete OutlinePoints;
    OutlinePoints = nullptr;
    TSimpleObject::Destroy();
}

// Only the outermost call prepares the lists; nested calls just count, and their sizes are
// ignored. Caption items are reduced to none first, then exactly the requested shape items are
// made available. Each call needs its EndUpdate, even without an owner item, because the depth is
// raised regardless.
void TPrnShapePoints::BeginUpdate(int dimensions, int texts) {
    if (UpdateDepth++ > 0 || !OwnerItem) return;
    FreeObject(OwnerItem->EnsureAttachedItems(ClassOf<TPrnCaptionText>(), 0));
    FreeObject(OwnerItem->EnsureAttachedItems(ClassOf<TPrnCaptionDimension>(), 0));
    FreeAndNil(DimensionList);
    FreeAndNil(TextList);
    DimensionList = OwnerItem->EnsureAttachedItems(ClassOf<TPrnShapeDimension>(), std::max(0, dimensions));
    TextList = OwnerItem->EnsureAttachedItems(ClassOf<TPrnShapeText>(), std::max(0, texts));
}

void TPrnShapePoints::EndUpdate() {
    if (UpdateDepth == 0) return;
    if (--UpdateDepth == 0) {
        // Frees the lists only; the items stay attached to the owner item.
        FreeAndNil(DimensionList);
        FreeAndNil(TextList);
    }
}

// Works only inside an update and within the count given to BeginUpdate; other calls are ignored.
// Each point is journalled before it is overwritten, and an unchanged point makes no journal entry
// here.
void TPrnShapePoints::SetDimension(int index, const TVec3d& p1, const TVec3d& p2, const std::string& text) {
    if (UpdateDepth == 0 || !DimensionList || index < 0 || index >= DimensionList->Count) return;
    auto* d = static_cast<TPrnShapeDimension*>(DimensionList->GetItem(index));
    if (!Vec3dEquals(p1, d->FirstPoint)) {
        JournalChanged(d);
        d->FirstPoint = p1;
    }
    if (!Vec3dEquals(p2, d->SecondPoint)) {
        JournalChanged(d);
        d->SecondPoint = p2;
    }
    d->SetName(text);
}

void TPrnShapePoints::SetText(int index, const TVec3d& point, const std::string& text) {
    if (UpdateDepth == 0 || !TextList || index < 0 || index >= TextList->Count) return;
    auto* t = static_cast<TPrnShapeText*>(TextList->GetItem(index));
    if (!Vec3dEquals(point, t->Anchor)) {
        JournalChanged(t);
        t->Anchor = point;
    }
    t->SetText(text);
}

void TPrnShapePoints::SetOutline(const std::vector<TVec3d>& points) {
    if (!OutlinePoints) OutlinePoints = new std::vector<TVec3d>();
    *OutlinePoints = points;
}

} // namespace print
