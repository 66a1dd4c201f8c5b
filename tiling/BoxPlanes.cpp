/*
 * Builds the walls and the floor and ceiling caps of a box from a closed ring of plan points. A
 * wall stores just its start point; its end is the start of the next plane, so width, direction
 * and edge band are asked of the list through Callbacks. When a wall changes, the list first tells
 * the box's shape, then refreshes the neighbours whose geometry depends on that point, then the
 * caps. Frames derived this way are stored without notification, since a notification would run
 * round the ring again. Drags, properties and files enter through ExecuteCommand and the cluster
 * methods, which pass on to the base what they do not take themselves.
 */
#include "tiling/BoxPlanes.h"

#include "foundation/BoundingBox.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/LoadFixups.h"
#include "foundation/MaterialTree.h"
#include "foundation/Matrices.h"
#include "foundation/MatrixStack.h"
#include "foundation/UIText.h"
#include "foundation/VectorGeometry.h"
#include "foundation/VectorMath.h"
#include "geometry/ContourSegment.h"
#include "geometry/Tesselator.h"
#include "render/Render2D.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "scene/Scene.h"
#include "tiling/ProxyCaps.h"
#include "tiling/SimpleBox.h"
#include "tiling/SimpleBoxShapeLink.h"
#include "ui/PropertyListContract.h"

#include <cmath>

namespace tiling {

using namespace foundation;
using render::TBinormalsList;
using render::TNormalsList;
using render::TTexCoordList;
using render::TVerticesList;

namespace {

// The corner letters of the plan view: the sans-serif face of the user interface.
constexpr const char* CornerLabelFont = "Sans Serif";

// Divisors below this leave a bound out (the value stays finite).
constexpr double TinyDivisor = 1e-9;

// Matrices hold the axes in rows 0 to 2 and the origin in row 3, for row vectors multiplied from
// the left.
TVec3d Row3(const TMat4d& m, int i) {
    return {m[i].x, m[i].y, m[i].z};
}

// w is 0 for an axis, which translation must not affect, and 1 for the origin.
void SetRow(TMat4d& m, int i, const TVec3d& v, double w) {
    m[i] = {v.x, v.y, v.z, w};
}

// The origin for a neighbour a damaged file left out (a list child that is no plane).
TVec3d PositionOf(scene::TBaseSceneObject* obj) {
    return obj && obj->Position ? obj->Position->GetValue() : TVec3d{0, 0, 0};
}

// off(U, V): the band offset of an edge from U to V, pointing away from the plane's direction.
TVec3d EdgeOffset(const TVec3d& u, const TVec3d& v) {
    const TVec3d d = Vec3dNormalize(Vec3dSub(v, u));
    return Vec3dScale(Vec3dPerpCW(d), -EdgeBandThickness);
}

// Exact comparison, to single out edges of no length, which have no direction to offset along.
bool SamePoint(const TVec3d& a, const TVec3d& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The plan intersection of the line through a along da with the line through b along db; z from
// the first line. False for parallel lines (squared sine at most 1e-20).
bool IntersectPlanLines(const TVec3d& a, const TVec3d& da, const TVec3d& b, const TVec3d& db, TVec3d& out) {
    // Solves a + t * da for the point on the second line. With a = (0, 0), da = (2, 0), b = (1,
    // 1), db = (0, 1) the cross product is 2 and t = 0.5, giving (1, 0). The parallel test is
    // scaled by both lengths, so long and short edges are judged alike; on failure out is left
    // untouched.
    const double cross = da.x * db.y - da.y * db.x;
    const double la = da.x * da.x + da.y * da.y, lb = db.x * db.x + db.y * db.y;
    if (la == 0 || lb == 0 || cross * cross <= 1e-20 * la * lb) return false;
    const double t = ((b.x - a.x) * db.y - (b.y - a.y) * db.x) / cross;
    out = {a.x + da.x * t, a.y + da.y * t, a.z};
    return true;
}

TVec3s ToSingle(const TVec3d& v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// A frame derived from the callbacks: stored with its vectors, without the change notification
// (a plane's change would ask its neighbours again).
void StoreFrame(scene::TBaseSceneObject* obj, const TMat4d& m) {
    // Journalled before the fields change, so that the earlier state is what gets recorded.
    JournalChanged(obj);
    obj->Local = m;
    obj->Position->StorePoint(Row3(m, 3));
    obj->YAxis->StorePoint(Row3(m, 1));
    obj->ZAxis->StorePoint(Row3(m, 2));
    // Position and axes were written past the normal path, so the cached values derived from Local
    // have to be dropped by hand.
    obj->CacheValid &= static_cast<std::uint16_t>(~scene::cvLocalMask);
    obj->ResetCaches();
}

// The material name a surface's link names.
std::string MaterialNameOf(scene::TGeometryObject* surface) {
    return surface->MaterialLink ? surface->MaterialLink->MaterialName : std::string();
}

} // namespace

// Returns a reference, so callers can switch the flag. In this code the batch path tests it, while
// the direct drawing of the band does not.
std::uint8_t& EdgeBandsEnabled() {
    static std::uint8_t flag = 1;
    return flag;
}

// ---------------------------------------------------------------------------------------------
// Wall height and ceiling offset

namespace {
// Null when the value belongs to something other than a plane; callers then apply no limits.
TSimpleBoxPlane* PlaneOfValue(scene::TDoubleObject* value) {
    return dynamic_cast<TSimpleBoxPlane*>(value->BaseOwner());
}
} // namespace

// A stored 0 means the wall has no height of its own and follows the box. Code that needs to know
// whether a height was set therefore tests Value, not GetValue.
double TPlaneHeight::GetValue() {
    if (Value != 0) return Value;
    TSimpleBoxPlane* plane = PlaneOfValue(this);
    if (plane && plane->Callbacks) return plane->Callbacks->BoxHeight(plane);
    return 0.0;
}

// Keeps the height between a lower bound and the box height h. Picture a straight line rising from
// height p at the wall (z 0) to h at the ceiling offset s: the lower bound is the p at which that
// line reaches 0 at bounds.min.z. With min.z = -1, s = 3 and h = 2.4 it is (3 / -4 + 1) * 2.4 =
// 0.6.
double TPlaneHeight::ConstrainValue(double p) {
    TSimpleBoxPlane* plane = PlaneOfValue(this);
    TBox3d bounds;
    if (!plane || !plane->Callbacks || !plane->BoxBoundsInPlane(bounds)) return p;
    const double h = plane->Callbacks->BoxHeight(plane);
    double s = bounds.max.z;
    // Reads the offset if there is one but does not call GetCeilingOffset, which would create it
    // as a side effect of checking a number.
    if (plane->CeilingOffset) s = plane->CeilingOffset->Value;
    p = std::min(p, h);
    const double divisor = bounds.min.z - s;
    // Applied after the upper limit, so the lower bound wins if the two conflict.
    if (std::fabs(divisor) >= TinyDivisor) p = std::max(p, (s / divisor + 1) * h);
    return p;
}

double TPlaneSlice::ConstrainValue(double p) {
    TSimpleBoxPlane* plane = PlaneOfValue(this);
    TBox3d bounds;
    if (!plane || !plane->Callbacks || !plane->BoxBoundsInPlane(bounds)) return p;
    const double boxHeight = plane->Callbacks->BoxHeight(plane);
    const double h = plane->WallHeightValue();
    p = std::min(p, bounds.max.z);
    // A wall height near 0 would make the quotient blow up, so just the upper limit applies then.
    if (std::fabs(h) >= TinyDivisor) p = std::max(p, (1 - boxHeight / h) * bounds.min.z);
    return p;
}

// ---------------------------------------------------------------------------------------------
// The planes list

TSimpleBox* TSimpleBoxPlanes::Box() const {
    return dynamic_cast<TSimpleBox*>(Owner);
}

// Null for a child that is no plane, which a damaged file can leave in the list. The index itself
// is not checked.
TSimpleBoxPlane* TSimpleBoxPlanes::Plane(int index) const {
    return dynamic_cast<TSimpleBoxPlane*>(static_cast<TObject*>(Items[index]));
}

// Follows the ring through the plane's Index. The wide type prevents overflow and the second
// modulo brings negative results back into range, as Index may come from a file: with four planes,
// 3 leads to 0 and -6 leads to 3. A lone plane is its own neighbour.
TSimpleBoxPlane* TSimpleBoxPlanes::Next(TSimpleBoxPlane* plane) const {
    if (Count == 0) return nullptr;
    const long long n = Count;
    const int i = static_cast<int>(((static_cast<long long>(plane->Index) + 1) % n + n) % n);
    return Plane(i);
}

// Adding n - 1 steps back without going below zero: in a ring of four, index 0 leads to 3.
TSimpleBoxPlane* TSimpleBoxPlanes::Previous(TSimpleBoxPlane* plane) const {
    if (Count == 0) return nullptr;
    const long long n = Count;
    const int i = static_cast<int>(((static_cast<long long>(plane->Index) + n - 1) % n + n) % n);
    return Plane(i);
}

void TSimpleBoxPlanes::Reverse() {
    TChildList::Reverse();
    Changed();
}

// Connects the plane to the list whatever the base answers. Until Callbacks is set a plane has no
// width, direction or geometry.
bool TSimpleBoxPlanes::AdoptChild(TBaseObject* item) {
    const bool adopted = TChildList::AdoptChild(item);
    if (auto* plane = dynamic_cast<TSimpleBoxPlane*>(item)) plane->Callbacks = this;
    return adopted;
}

void TSimpleBoxPlanes::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) context.Writer->WriteString(tagPlanesMaterialName, MaterialName);
    TChildList::WriteClusters(context);
}

// Takes the one record that WriteClusters adds ahead of the base's and leaves other tags to the
// base.
int TSimpleBoxPlanes::ReadCluster(TClusterReadContext& context) {
    if (context.Reader->Tag() == tagPlanesMaterialName) {
        MaterialName = context.Reader->ReadString();
        return rrHandled;
    }
    return TChildList::ReadCluster(context);
}

// Distance from this plane's point to the next one's. A ring of one plane gives 0, because next is
// the plane itself.
double TSimpleBoxPlanes::PlaneWidth(TSimpleBoxPlane* plane) {
    TSimpleBoxPlane* next = Next(plane);
    if (!next) return 0.0;
    return Vec3dLength(Vec3dSub(PositionOf(next), PositionOf(plane)));
}

double TSimpleBoxPlanes::BoxHeight(TSimpleBoxPlane*) {
    TSimpleBox* box = Box();
    return box && box->Height ? box->Height->GetValue() : 0.0;
}

// The edge to the next point turned a quarter clockwise: an edge along (4, 0) faces (0, -1). A
// ring that runs counter-clockwise in plan therefore faces outwards, and reversing the ring turns
// the walls round.
TVec4d TSimpleBoxPlanes::PlaneDirection(TSimpleBoxPlane* plane) {
    TSimpleBoxPlane* next = Next(plane);
    if (!next) return {0, 0, 0, 0};
    const TVec3d d = Vec3dSub(PositionOf(next), PositionOf(plane));
    const TVec3d turned = Vec3dNormalize({d.y, -d.x, 0});
    return {turned.x, turned.y, turned.z, 0};
}

bool TSimpleBoxPlanes::IsPlanView(TSimpleBoxPlane*) {
    TSimpleBox* box = Box();
    return box && box->PlanView;
}

// Gives the band's plan outline in the wall's frame: wall end, offset end, offset start, wall
// start. The offset corners are mitred by intersecting this edge's offset line with those of its
// neighbours. For a thickness T, points (0, 0) and (4, 0) with neighbours at (0, 3) and (4, 3)
// give offset corners (T, T) and (4 - T, T).
void TSimpleBoxPlanes::BandSegment(TSimpleBoxPlane* plane, TVec3s out[4]) {
    const double w = PlaneWidth(plane);
    // Defaults: an offset corner that cannot be computed stays on the wall's own end, where the
    // band then has no thickness.
    TVec3d o1{w, 0, 0}, o2{0, 0, 0};
    TSimpleBoxPlane* next = Next(plane);
    TSimpleBoxPlane* previous = Previous(plane);
    if (next && previous) {
        const TVec3d p = PositionOf(plane), q = PositionOf(next), r = PositionOf(previous);
        const TVec3d s = PositionOf(Next(next));
        const TMat4d& toPlane = plane->LocalInverseMatrix();
        // The start point.
        TVec3d start = p;
        bool startSet = true;
        // A corner shared with the previous point has no incoming edge, so this edge's offset is
        // used alone; if this edge itself has no length, the incoming one serves. Both cases come
        // before the intersection, which needs two real directions.
        if (SamePoint(r, p))
            start = Vec3dAdd(p, EdgeOffset(p, q));
        else if (SamePoint(q, p))
            start = Vec3dAdd(p, EdgeOffset(r, p));
        else
            startSet = IntersectPlanLines(Vec3dAdd(p, EdgeOffset(p, q)), Vec3dSub(q, p),
                                          Vec3dAdd(p, EdgeOffset(r, p)), Vec3dSub(p, r), start);
        // The corner was found in plan coordinates and has to go into the wall's frame, where x
        // runs along the wall. Parallel edges have no crossing and keep the default.
        if (startSet) o2 = Vec3dTransformPoint(start, toPlane);
        // The end point.
        TVec3d end = q;
        bool endSet = true;
        // Same rule at the far end, with the edge after next as partner; this is why a band
        // depends on the position of the plane two places on.
        if (SamePoint(s, q))
            end = Vec3dAdd(q, EdgeOffset(p, q));
        else
            endSet = IntersectPlanLines(Vec3dAdd(q, EdgeOffset(p, q)), Vec3dSub(q, p),
                                        Vec3dAdd(q, EdgeOffset(q, s)), Vec3dSub(s, q), end);
        if (endSet) o1 = Vec3dTransformPoint(end, toPlane);
    }
    out[0] = ToSingle({w, 0, 0});
    out[1] = ToSingle(o1);
    out[2] = ToSingle(o2);
    out[3] = ToSingle({0, 0, 0});
}

void TSimpleBoxPlanes::Reindex() {
    for (int i = 0; i < Count; ++i)
        if (TSimpleBoxPlane* plane = Plane(i)) {
            // Index has to be written before TransformTarget, which asks for the direction and
            // finds the next plane through it.
            plane->Index = i;
            plane->TransformTarget();
            plane->GeometryChanged();
        }
}

// Passes a moved point on to whatever was derived from it. The shape comes first, as it may place
// the planes again; neighbours and caps then follow the final positions.
void TSimpleBoxPlanes::PlaneChanged(TSimpleBoxPlane* plane) {
    TSimpleBox* box = Box();
    if (box && box->Shape) ShapePlaneMoved(box->Shape, plane);
    if (Count > 1) {
        TSimpleBoxPlane* previous = Previous(plane);
        // That wall does not touch the moved point, but the mitre at the end of its edge band does
        // depend on it.
        if (TSimpleBoxPlane* beforePrevious = Previous(previous)) beforePrevious->GeometryChanged();
        // The previous wall ends at the moved point, so its direction and width change and its
        // frame is derived again before its geometry.
        previous->TransformTarget();
        previous->GeometryChanged();
        previous->ResetCaches();
        // The next wall keeps its own frame; its band's start corner depends on the moved point.
        if (TSimpleBoxPlane* next = Next(plane)) next->GeometryChanged();
    }
    if (box) {
        // Both cap outlines run through the wall points.
        if (box->CeilingCap) box->CeilingCap->GeometryChanged();
        if (box->FloorCap) box->FloorCap->GeometryChanged();
    }
}

void TSimpleBoxPlanes::SelectAll() {
    for (int i = 0; i < Count; ++i)
        if (TSimpleBoxPlane* plane = Plane(i)) {
            JournalChanged(plane);
            plane->Selected = 1;
        }
}

// Makes the plane the single selected wall, but just in plan view and if it is selected already;
// otherwise the selection stays as it is.
void TSimpleBoxPlanes::SelectOnly(TSimpleBoxPlane* plane) {
    if (!IsPlanView(plane) || !plane->Selected) return;
    for (int i = 0; i < Count; ++i)
        if (TSimpleBoxPlane* other = Plane(i)) other->Selected = 0;
    plane->Selected = 1;
}

// Returns a name if every wall has the same one. An empty list, a child that is no plane or a
// single differing wall gives an empty string.
std::string TSimpleBoxPlanes::CommonMaterialName() {
    if (Count == 0 || !Plane(0)) return std::string();
    const std::string first = MaterialNameOf(Plane(0));
    for (int i = 1; i < Count; ++i)
        if (!Plane(i) || MaterialNameOf(Plane(i)) != first) return std::string();
    return first;
}

void TSimpleBoxPlanes::InvalidateMeshes() {
    for (int i = 0; i < Count; ++i)
        if (TSimpleBoxPlane* plane = Plane(i)) plane->InvalidateMesh();
}

// ---------------------------------------------------------------------------------------------
// A plane

void TSimpleBoxPlane::Create(TObject* owner) {
    // The initial wall height is 0, so a new wall follows the height of its box.
    TBoxSurface::Create(owner);
    WallHeight = scene::TDoubleObject::CreateNamed<TPlaneHeight>(
        this, std::string(UIText(uitext::WallHeight)),
        std::string(UIText(uitext::ChangeWallHeightSpecify0To)), 0.0,
        MakeNotifyEvent<&TSimpleBoxPlane::WallHeightChanged>(this), {});
    Alignment = 0x0001;
    BandMesh = New<render::TVariableMeshData>(this);
    BandMesh->Kind = render::pkTriangleList;
    const TVec3s zero{0, 0, 0};
    // Three quads of two triangles make 18 vertices: the offset face, the lower strip and the
    // upper strip. Tangents and binormals are set here once; BuildBandMesh refills positions,
    // texture coordinates and normals and relies on this grouping by six.
    BandMesh->EditVertices()->AddCopies(zero, 18);
    BandMesh->EditTexCoords()->AddCopies(zero, 18);
    BandMesh->EditTangents()->AddCopies({1, 0, 0}, 18);
    TBinormalsList* binormals = BandMesh->EditBinormals();
    binormals->AddCopies({0, 1, 0}, 6);
    binormals->AddCopies({0, 0, -1}, 6);
    binormals->AddCopies({0, 0, 1}, 6);
    TNormalsList* normals = BandMesh->EditNormals();
    normals->AddCopies({0, 0, 1}, 6);
    normals->AddCopies({0, 1, 0}, 6);
    normals->AddCopies({0, -1, 0}, 6);
}

void TSimpleBoxPlane::AfterCreate() {
    TBoxSurface::AfterCreate();
    Include(BandMesh, CeilingOffset, WallHeight);
}

// The list that refers to CeilingOffset is freed before the offset itself, and the base goes last.
void TSimpleBoxPlane::Destroy() {
    JournalDeleted(this);
    FreeAndNil(OffsetValues);
    FreeAndNil(WallHeight);
    FreeAndNil(CeilingOffset);
    FreeAndNil(BandMesh);
    TBoxSurface::Destroy();
}

void TSimpleBoxPlane::Assign(TBaseObject* source) {
    if (auto* s = dynamic_cast<TSimpleBoxPlane*>(source)) {
        Letter = s->Letter;
        Index = s->Index;
        WallHeight->Assign(s->WallHeight);
        // An offset is made here if the source has one, so a wall without one does not gain it by
        // being copied.
        if (s->CeilingOffset) GetCeilingOffset(false)->Assign(s->CeilingOffset);
    }
    TBoxSurface::Assign(source);
}

TSimpleBox* TSimpleBoxPlane::OwnerBox() {
    TSimpleBoxPlanes* list = List();
    return list ? list->Box() : nullptr;
}

TSimpleBoxPlanes* TSimpleBoxPlane::List() const {
    return dynamic_cast<TSimpleBoxPlanes*>(Owner);
}

double TSimpleBoxPlane::WallHeightValue() {
    return WallHeight ? WallHeight->GetValue() : 0.0;
}

// In the wall's frame y is up and z is the signed distance from the wall along its direction. The
// callers use max.z and min.z in that sense, as limits and defaults for the ceiling offset.
bool TSimpleBoxPlane::BoxBoundsInPlane(TBox3d& box) {
    TSimpleBox* owner = OwnerBox();
    if (!owner) return false;
    // Points of the box's own frame, taken into the plan frame and then into the plane's frame.
    TMat4d toPlan = IdentityMat4d;
    owner->OwnFrameMatrix(toPlan);
    // With row vectors the left factor acts first: the box's own frame to plan, then plan to wall.
    const TMat4d m = Mat4dMultiply(toPlan, LocalInverseMatrix());
    return owner->GetBoundingBox(box, &m);
}

// Created on first use, with the box's greatest extent along the wall's direction as its value, or
// 0 without bounds. With refresh an existing offset is reset to that default; without it the
// stored value is kept.
TPlaneSlice* TSimpleBoxPlane::GetCeilingOffset(bool refresh) {
    if (CeilingOffset && !refresh) return CeilingOffset;
    TBox3d bounds;
    const double offset = BoxBoundsInPlane(bounds) ? bounds.max.z : 0.0;
    if (CeilingOffset) {
        CeilingOffset->StoreValue(offset);
    } else {
        CeilingOffset = scene::TDoubleObject::CreateNamed<TPlaneSlice>(
            this, std::string(UIText(uitext::Offset)), std::string(UIText(uitext::OffsetOffTheWallOnThe)),
            offset, MakeNotifyEvent<&TSimpleBoxPlane::CeilingOffsetChanged>(this), {});
        // A value added to a plane that the step did not make: the undo takes it away again.
        if (!(Flags & cfCreated)) {
            CeilingOffset->MaskFlags(0);
            JournalAdded(CeilingOffset);
        }
    }
    return CeilingOffset;
}

// The height shapes both the proxy caps and the wall's own mesh.
void TSimpleBoxPlane::WallHeightChanged(TBaseObject*) {
    if (TSimpleBox* box = OwnerBox()) box->InvalidateProxyCaps();
    GeometryChanged();
}

// The wall's mesh does not use the offset, so it is enough to invalidate the proxy caps.
void TSimpleBoxPlane::CeilingOffsetChanged(TBaseObject*) {
    if (TSimpleBox* box = OwnerBox()) box->InvalidateProxyCaps();
}

// Derives the frame from the ring: y points up, z is the direction the list gives, and x is their
// cross product, which runs along the edge. For an edge along +x the direction is (0, -1, 0) and
// (0, 0, 1) x (0, -1, 0) = (1, 0, 0), so the wall reaches from x 0 to its width.
void TSimpleBoxPlane::TransformTarget() {
    JournalChanged(this);
    const TVec3d y{0, 0, 1};
    TVec3d z{1, 0, 0};
    if (Callbacks) {
        const TVec4d d = Callbacks->PlaneDirection(this);
        z = {d.x, d.y, d.z};
    }
    TMat4d m = Local;
    SetRow(m, 3, Position->GetValue(), 1);
    SetRow(m, 1, y, 0);
    SetRow(m, 2, z, 0);
    SetRow(m, 0, Vec3dCross(y, z), 0);
    StoreFrame(this, m);
}

// The axes are not free: y is put back to vertical after any edit and z follows from the ring. The
// base hears about changes of Position alone, and after the new direction is stored.
void TSimpleBoxPlane::VectorChanged(scene::TVectorObject* vector) {
    YAxis->StorePoint({0, 0, 1});
    if (vector == Position && Callbacks) {
        const TVec4d d = Callbacks->PlaneDirection(this);
        ZAxis->StorePoint({d.x, d.y, d.z});
        TBoxSurface::VectorChanged(vector);
    }
}

void TSimpleBoxPlane::Changed() {
    TBoxSurface::Changed();
    GeometryChanged();
    // Told last, once this plane's own state is up to date, as the list makes the neighbours read
    // it.
    if (TSimpleBoxPlanes* list = List(); list && Callbacks) list->PlaneChanged(this);
}

bool TSimpleBoxPlane::CanMove() {
    return Selected && Callbacks && Callbacks->IsPlanView(this);
}

// Ends both kinds of drag, that of the wall and that of its ceiling offset.
void TSimpleBoxPlane::EndMove() {
    TBoxSurface::EndMove();
    Dragging = 0;
    DragPlaneSet = 0;
}

// Answers the plane on which the pointer is tracked. While WallDrag hands a step to the base the
// answer is false, because the wall has already been placed for that step. Otherwise the level
// recorded at the start of the drag comes before the base's choice.
bool TSimpleBoxPlane::GetParentFrame(TMoveParams* params, TVec3d& point, TVec3d& normal) {
    // The pick's own hit plane follows whatever lies under the pointer at each step (the wall, the
    // floor, nothing), so a wall would go further the more steps a drag had. A drag keeps the
    // level through the grabbed point instead: the grabbed point stays under the pointer.
    if (placingWall_) return false;
    if (DragPlaneSet)
        if (TSimpleBox* box = OwnerBox()) {
            point = DragPlanePoint;
            normal = Vec3dNormalize(Row3(box->ChildFrameMatrix(), 2));
            return true;
        }
    return TBoxSurface::GetParentFrame(params, point, normal);
}

// In plan view a wall that is still selected here becomes the only selected one of its ring.
void TSimpleBoxPlane::InvalidateScene() {
    TBoxSurface::InvalidateScene();
    if (TSimpleBoxPlanes* list = List()) list->SelectOnly(this);
}

bool TSimpleBoxPlane::HasGeometry() {
    return Callbacks != nullptr;
}

void TSimpleBoxPlane::GetSize(TVec3d& out) {
    out = {Callbacks ? Callbacks->PlaneWidth(this) : 0.0, WallHeightValue(), 0};
}

// A flat box with z 0 in the wall's frame, or its transformed extent if a matrix is given. False,
// with box untouched, until the plane belongs to a list.
bool TSimpleBoxPlane::GetBoundingBox(TBox3d& box, const TMat4d* matrix) {
    if (!Callbacks) return false;
    box = {{0, 0, 0}, {Callbacks->PlaneWidth(this), WallHeightValue(), 0}};
    if (matrix) Box3dTransform(box, *matrix);
    return true;
}

// The caller owns the result. It is null if the class makes no contours, and an empty list if the
// plane has no list to ask.
geometry::TContours* TSimpleBoxPlane::WorkingContour(const TBaseClass* cls) {
    const TBaseClass& made = cls ? *cls : ClassOf<geometry::TSimpleContours>();
    auto* list = dynamic_cast<geometry::TContours*>(made.Create(nullptr));
    if (!list || !Callbacks) return list;
    // Takes the box height, whereas BuildMesh takes the wall's own: a wall lowered to 1.8 in a box
    // of 2.4 still has a contour 2.4 high.
    const double w = Callbacks->PlaneWidth(this), h = Callbacks->BoxHeight(this);
    geometry::TContour* ring = list->AddContour();
    for (const TVec3d& p : {TVec3d{0, 0, 0}, TVec3d{w, 0, 0}, TVec3d{w, h, 0}, TVec3d{0, h, 0}})
        ring->AddPoint<geometry::TContourLineSegment>()->Position = p;
    return WithEdgeOffsets(list, Offsets, made);
}

// Asked for the group, one selected wall in the ring is enough.
bool TSimpleBoxPlane::IsGroupSelected(bool group) {
    if (group) {
        TSimpleBoxPlanes* list = List();
        if (!list) return Selected != 0;
        for (int i = 0; i < list->Count; ++i)
            if (TSimpleBoxPlane* plane = list->Plane(i); plane && plane->Selected) return true;
        return false;
    }
    return TBoxSurface::IsGroupSelected(group);
}

void TSimpleBoxPlane::ExecuteForGroup(std::uint8_t code, TCommandParamsBase* params) {
    if (TSimpleBoxPlanes* list = List())
        list->ExecuteCommand(code, params);
    else
        ExecuteCommand(code, params);
}

void TSimpleBoxPlane::BuildMesh() {
    // The flag is cleared even if nothing can be built, so an unattached plane is not tried again
    // until its geometry changes.
    StateBits &= static_cast<std::uint8_t>(~scene::sbRebuildGeometry);
    if (!Callbacks) return;
    const double w = Callbacks->PlaneWidth(this), h = WallHeightValue();
    if (!Mesh) Mesh = New<render::TVariableMeshData>(this);
    Mesh->Clear();
    Mesh->Kind = render::pkTriangleList;
    TVerticesList* vertices = Mesh->EditVertices();
    // Two triangles, both counter-clockwise as seen from +z, which matches the normals below.
    for (const TVec3d& p : {TVec3d{0, 0, 0}, TVec3d{w, 0, 0}, TVec3d{0, h, 0}, TVec3d{w, h, 0},
                            TVec3d{0, h, 0}, TVec3d{w, 0, 0}})
        vertices->AddVec3d(p);
    // Positions double as texture coordinates, so a wall 4 wide and 2.4 high spans 0 to 4 and 0 to
    // 2.4, and a texture keeps its scale when the wall is resized.
    Mesh->EditTexCoords()->AppendList(vertices);
    Mesh->EditTangents()->AddCopies({1, 0, 0}, 6);
    Mesh->EditBinormals()->AddCopies({0, 1, 0}, 6);
    Mesh->EditNormals()->AddCopies({0, 0, 1}, 6);
    Mesh->InvalidateBuffers(false);
    TSimpleBox* box = OwnerBox();
    // The band is filled along with the wall mesh, so drawing code has to call EnsureMesh before
    // it uses BandMesh.
    if (box && box->SeenFromInside && box->EdgeBand) BuildBandMesh();
}

void TSimpleBoxPlane::BuildBandMesh() {
    if (!Callbacks || !BandMesh) return;
    TVec3s out[4];
    Callbacks->BandSegment(this, out);
    const float h = static_cast<float>(WallHeightValue());
    // The outline lies at y 0; lifting a point to the wall's height gives its upper counterpart.
    auto up = [h](TVec3s v) {
        v.y = h;
        return v;
    };
    const TVec3s o0 = out[0], o1 = out[1], o2 = out[2], o3 = out[3];
    // Six points for each quad: the face between the offset corners, the strip at the bottom, then
    // the strip at the top. In each group the first and the last point are the same, which the
    // normal calculation below relies on.
    const TVec3s points[18] = {o2, o1, up(o1), up(o1), up(o2), o2,     o0,     o1,     o2,
                               o2, o3, o0,     up(o2), up(o1), up(o0), up(o0), up(o3), up(o2)};
    TVerticesList* vertices = BandMesh->EditVertices();
    vertices->SetCount(18);
    TTexCoordList* tex = BandMesh->EditTexCoords();
    tex->SetCount(18);
    TNormalsList* normals = BandMesh->EditNormals();
    normals->SetCount(18);
    for (int i = 0; i < 18; ++i) {
        vertices->SetItem(i, points[i]);
        tex->SetItem(i, points[i]);
    }
    // One normal for each group of six (its first triangle's face).
    for (int g = 0; g < 3; ++g) {
        const TVec3d a = Vec3sToVec3d(points[g * 6]), b = Vec3sToVec3d(points[g * 6 + 1]),
                     c = Vec3sToVec3d(points[g * 6 + 2]);
        TVec3d n = Vec3dCross(Vec3dSub(b, a), Vec3dSub(c, a));
        // The first triangle collapses if an offset corner fell back onto the wall's end, as o0
        // and o1 are then equal. The second triangle supplies the normal instead; point a stands
        // in for its third corner, being equal to the sixth point.
        if (Vec3dLength(n) == 0) {
            const TVec3d d = Vec3sToVec3d(points[g * 6 + 3]), e = Vec3sToVec3d(points[g * 6 + 4]);
            n = Vec3dCross(Vec3dSub(e, d), Vec3dSub(a, d));
        }
        n = Vec3dNormalize(n);
        for (int i = 0; i < 6; ++i)
            normals->SetItem(g * 6 + i, ToSingle(n));
    }
    BandMesh->InvalidateBuffers(false);
}

// Band and decorations are left out of mirror passes and of passes without a context.
void TSimpleBoxPlane::DrawSelf(render::TRenderPass& pass) {
    TBoxSurface::DrawSelf(pass);
    if (pass.InMirror || !pass.Context) return;
    TSimpleBox* box = OwnerBox();
    if (box && box->SeenFromInside && box->EdgeBand && BandMesh) {
        // BuildMesh fills the band, so the mesh has to be current before the band is drawn.
        EnsureMesh();
        // Unapply is paired with a successful Apply. If the material is missing or declines, the
        // band is still drawn, with the state that is already set.
        if (box->EdgeMaterial && box->EdgeMaterial->Apply(pass, Selected != 0)) {
            BandMesh->Draw(pass);
            box->EdgeMaterial->Unapply(pass);
        } else {
            BandMesh->Draw(pass);
        }
    }
    DrawDecorations(pass);
}

void TSimpleBoxPlane::DrawSelfPlain(render::TRenderPass& pass) {
    TBoxSurface::DrawSelfPlain(pass);
    if (!pass.Context) return;
    TSimpleBox* box = OwnerBox();
    if (box && box->SeenFromInside && box->EdgeBand && BandMesh) BandMesh->Draw(pass);
    // The offset line can be picked and dragged.
    if (Selected && WallHeight->Value != 0 && CeilingOffset && Callbacks && Callbacks->IsPlanView(this) &&
        pass.Context->OverlayRender) {
        TBox3d bounds;
        // The line matters just where the wall differs from the box by more than 0.001; max.y -
        // min.y is the height of the box in the wall's frame.
        if (BoxBoundsInPlane(bounds) &&
            std::fabs(WallHeightValue() - (bounds.max.y - bounds.min.y)) > 0.001) {
            // The pick colour stands for the offset value rather than the wall, so a hit on the
            // line grabs the offset. It is reset afterwards, or later drawing would be picked as
            // the offset too.
            const int index = pass.Context->RegisterPickObject(CeilingOffset, false, nullptr);
            pass.Context->SetPickColor(index);
            const double s = CeilingOffset->Value;
            pass.Context->OverlayRender->DrawSegment({bounds.min.x, 0, s}, {bounds.max.x, 0, s}, 0xFFFF0000u,
                                                     4.0, 0, 0);
            pass.Context->ResetPickColor();
        }
    }
}

// Adds the band to the batch beside the wall's own mesh. It is left out if bands are switched off
// or the batch has a filter routine.
void TSimpleBoxPlane::CollectBatchGeometry(scene::TBatchContext& batch) {
    TBoxSurface::CollectBatchGeometry(batch);
    TSimpleBox* box = OwnerBox();
    if (!box || !box->SeenFromInside || !box->EdgeBand || !BandMesh || !batch.Cache || !EdgeBandsEnabled() ||
        batch.Filter.Routine)
        return;
    EnsureMesh();
    // Takes the band from wall to world and then into the space of the batch root; the light
    // position is brought into the same space.
    const TMat4d m = Mat4dMultiply(GeometryMatrix(), batch.InverseRoot);
    batch.Cache->AddMesh(box->EdgeMaterial, BandMesh, static_cast<std::int32_t>(ID), &m,
                         Vec3sTransformByMat4d(LightPosition, m));
}

// Puts the letter 0.08 away from the corner, against the mean direction of the two edges that meet
// there. The alignment word is packed into horizontal: the low two bits for left, centre and
// right, plus 4 or 8 for the vertical part, while vertical stays 0. A mean direction of (1, 0, 0)
// gives 2 + 4 = 6, right-aligned and centred vertically.
void TSimpleBoxPlane::CornerLabel(TVec3d& point, int& horizontal, int& vertical) {
    point = {0, 0, 0};
    horizontal = 1;
    vertical = 0;
    TSimpleBoxPlanes* list = List();
    if (!list || !Callbacks) return;
    const TVec3d p = PositionOf(this), q = PositionOf(list->Next(this)), r = PositionOf(list->Previous(this));
    TVec3d d = Vec3dMeanDirection(Vec3dSub(p, r), Vec3dSub(q, p));
    // The wall lettered A has its label on the opposite side of the corner.
    if (Letter == "A") d = Vec3dScale(d, -1);
    // The offset is worked out in plan, then taken into the wall's frame, in which the decorations
    // are drawn.
    point = Vec3dTransformPoint(Vec3dAdd(p, Vec3dScale(d, -0.08)), LocalInverseMatrix());
    horizontal = d.x < 0 ? 0 : (d.x == 0 ? 1 : 2);
    vertical = 0;
    if (d.y < 0)
        horizontal += 8;
    else if (d.y == 0)
        horizontal += 4;
}

void TSimpleBoxPlane::DrawDecorations(render::TRenderPass& pass) {
    if (!Callbacks || !Callbacks->IsPlanView(this) || pass.ShadowCubePass) return;
    render::T2DRender* overlay = pass.Context ? pass.Context->OverlayRender : nullptr;
    if (!overlay) return;
    if (Selected && WallHeight->Value != 0) {
        TBox3d bounds;
        if (BoxBoundsInPlane(bounds) &&
            std::fabs(WallHeightValue() - (bounds.max.y - bounds.min.y)) > 0.001) {
            // Drawing can create the offset here, so that a wall with its own height has a line to
            // show. DrawSelfPlain, by contrast, uses one that exists already.
            const double s = GetCeilingOffset(false)->Value;
            overlay->DrawSegment({bounds.min.x, 0, s}, {bounds.max.x, 0, s}, 0xFFFF0000u, 4.0, 0, 0);
        }
    }
    TVec3d point;
    int horizontal = 0, vertical = 0;
    CornerLabel(point, horizontal, vertical);
    // The label's alignment word (0 left, 1 centre, 2 right; plus 4 centred vertically, 8 bottom,
    // else top) in the 2D renderer's terms (-1, 0, 1 for left / top, centre, right / bottom).
    const int across = (horizontal & 3) == 0 ? -1 : ((horizontal & 3) == 1 ? 0 : 1);
    const int down = (horizontal & 8) ? 1 : ((horizontal & 4) ? 0 : -1);
    overlay->DrawTextAt(Letter, point, across, down, CornerLabelFont, 20, 0, 0xFF0000FFu);
}

void TSimpleBoxPlane::RenderChildren(render::TRenderPass& pass) {
    TBoxSurface::RenderChildren(pass);
    // Objects placed on this wall's proxy cap come with the proxy caps.
}

// The ceiling offset counts as selected together with its wall, provided the wall has its own
// height and is seen in plan.
void TSimpleBoxPlane::CollectSelected(TBaseList* list) {
    TBoxSurface::CollectSelected(list);
    if (list && Selected && WallHeight->Value != 0 && Callbacks && Callbacks->IsPlanView(this))
        list->Add(GetCeilingOffset(false));
}

void TSimpleBoxPlane::ReleaseRenderResources() {
    TBoxSurface::ReleaseRenderResources();
    // BandMesh is separate from the surface's Mesh and needs its buffers released here.
    if (BandMesh) BandMesh->InvalidateBuffers(true);
}

// The proxy caps take over the new material, and the box remembers the name from the wall that
// changed last.
void TSimpleBoxPlane::MaterialChanged(render::TMaterial* material) {
    TBoxSurface::MaterialChanged(material);
    if (TSimpleBox* box = OwnerBox()) {
        proxycaps::RefreshMaterials(box->ProxyCaps);
        box->WallsMaterialName = MaterialNameOf(this);
    }
}

// In a plan view of a box seen from inside, the walls are listed one by one; in other cases the
// base decides. The caption uses the shape's parameter for this wall if there is one, else the
// wall's number counted from 1.
void TSimpleBoxPlane::CollectMaterials(TCommandParamsBase* panelParams) {
    TSimpleBox* box = OwnerBox();
    auto* params = dynamic_cast<TGetMaterialsParams*>(panelParams);
    if (!box || !box->PlanView || !box->SeenFromInside || !params || !params->Tree) {
        TBoxSurface::CollectMaterials(panelParams);
        return;
    }
    std::string caption;
    if (scene::TDoubleObject* parameter = box->Shape ? ShapePlaneParameter(box->Shape, Index) : nullptr)
        caption = std::string(UIText(217)) + parameter->Caption;
    else
        caption = std::string(UIText(218)) + std::to_string(Index + 1);
    IMaterialTree* node =
        params->Tree->AddOrUpdateMaterialNode(caption, this, params->OnMaterialChanged, MaterialNameOf(this));
    (void)node;
}

void TSimpleBoxPlane::GeometryChanged() {
    TBoxSurface::GeometryChanged();
    // Children are aligned to the wall's extent, so they are realigned whenever it changes.
    if (ChildList) ChildList->ExecuteCommand(scene::cmRealign, nullptr);
}

void TSimpleBoxPlane::ChildAdded(scene::TBaseSceneObject* child) {
    TSimpleBox* box = OwnerBox();
    // Tile surfaces are left out, and keep the frame they came with.
    if (box && child && dynamic_cast<scene::TAlignedSceneObject*>(child) &&
        !dynamic_cast<TTileSurface*>(child)) {
        // Upright on the wall: y the box's vertical, z the plane's direction.
        const TMat4d& frame = box->ChildFrameMatrix();
        // The box's vertical is a direction, so w is 0 and the wall's position has no effect on
        // it. The product expresses it in the wall's frame.
        const TVec4d vertical =
            Vec4dTransform({frame[2].x, frame[2].y, frame[2].z, 0}, InverseAbsoluteMatrix());
        TVec3d y{vertical.x, vertical.y, vertical.z};
        TVec3d z{0, 0, 1};
        if (Callbacks) {
            const TVec4d d = Callbacks->PlaneDirection(this);
            z = Vec3dTransformByMat3d({d.x, d.y, d.z}, Mat4dToMat3d(LocalInverseMatrix()));
        }
        // The child's world origin is expressed in the wall's frame, so it stays at the same spot
        // while its axes are turned to the wall.
        const TVec3d at = Vec3dTransformPoint(Row3(child->AbsoluteMatrix(), 3), InverseAbsoluteMatrix());
        TMat4d m = IdentityMat4d;
        SetRow(m, 1, Vec3dNormalize(y), 0);
        SetRow(m, 2, Vec3dNormalize(z), 0);
        SetRow(m, 0, Vec3dCross(Vec3dNormalize(y), Vec3dNormalize(z)), 0);
        SetRow(m, 3, at, 1);
        // y and z were normalised separately and need not be exactly square to each other; this
        // makes the frame a proper rotation before it is set.
        Mat4dOrthogonalize(m);
        child->SetLocalMatrix(m);
    }
    TBoxSurface::ChildAdded(child);
}

// A step of a wall drag in plan view: the plane goes where it was at the start plus the pointer's
// travel on the drag's level, so a step never builds on the one before (the shape snaps and
// re-places the plane after each). The base then sees the step without moving the plane again.
bool TSimpleBoxPlane::WallDrag(std::uint8_t code, TMoveParams* params) {
    // Declines the start, which the base has to see as usual, and any drag in which the ceiling
    // offset is held. True means that the step is finished, including the base's part.
    if (code == cmMoveStart || !DragPlaneSet || Dragging || !params || !CanMove()) return false;
    TVec3d hit;
    if (params->PickY > 0 && MoveHit(params, hit)) {
        // Measured from the grabbed point, not from the last step: a wall that began at x 2 and
        // was grabbed at 2.5 is at 2.6 with the pointer at 3.1, whatever came in between.
        TVec3d travel = Vec3dSub(hit, DragPlanePoint);
        // Position is given in the parent's child frame. The travel is a vector, so the rotation
        // part alone is applied.
        if (Parent) travel = Vec3dTransformByMat3d(travel, Mat4dToMat3d(Parent->InverseChildFrameMatrix()));
        Position->SetPoint(Vec3dAdd(DragStartPosition, travel));
    }
    if (code == cmMoveEnd) {
        DropSnapPoints();
        // Clears the recorded level, so the next drag has to set its own.
        EndMove();
    }
    // Makes GetParentFrame answer false during the base call. It has to be reset on an exception
    // too, or later drags would find no plane to move on.
    placingWall_ = 1;
    try {
        TBoxSurface::ExecuteCommand(code, params);
    } catch (...) {
        placingWall_ = 0;
        throw;
    }
    placingWall_ = 0;
    return true;
}

// Drags the ceiling offset if the offset itself is among the grabbed objects. True keeps the step
// from moving the wall as well, even if the pointer hits nothing.
bool TSimpleBoxPlane::OffsetDrag(std::uint8_t code, TMoveParams* params) {
    if (code == cmMoveStart && params && params->Objects && CeilingOffset &&
        params->Objects->IndexOf(CeilingOffset) >= 0)
        Dragging = 1;
    if (!Dragging || !params) return false;
    TVec3d hit;
    if (!MoveHit(params, hit)) return true;
    const TVec3d point = Vec3dTransformPoint(hit, InverseAbsoluteMatrix());
    TPlaneSlice* offset = GetCeilingOffset(false);
    if (code == cmMoveStart) {
        JournalChanged(this);
        SetMoving(true);
        // Remembers the distance between pointer and offset so that the line does not jump:
        // grabbed at z 1.2 with offset 1.0 the difference is 0.2, and a pointer at 1.7 later gives
        // 1.5.
        GrabOffset = Vec3dSub(point, {0, 0, offset->Value});
    } else {
        offset->SetValue(Vec3dSub(point, GrabOffset).z);
        if (code == cmMoveEnd) EndMove();
    }
    return true;
}

void TSimpleBoxPlane::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    const bool planView = Callbacks && Callbacks->IsPlanView(this);
    switch (code) {
    case cmMoveStart:
    case cmMove:
    case cmMoveEnd:
        // Recorded before either drag method runs, since both drags track the pointer on this
        // level. Each start sets the flag anew, to 0 if this wall cannot move.
        if (code == cmMoveStart) {
            auto* move = dynamic_cast<TMoveParams*>(params);
            DragPlaneSet = move && CanMove() && OwnerBox() ? 1 : 0;
            if (DragPlaneSet) {
                // The drag keeps the level of the grabbed point. A wall seen straight from above
                // stands edge-on to the pointer's ray, and the pick then finds no point of it
                // (nothing between the floor and the top): the level is the floor's.
                DragPlanePoint = move->HitPoint;
                TSimpleBox* box = OwnerBox();
                const TVec3d floor = Row3(AbsoluteMatrix(), 3);
                const TVec3d up = Vec3dNormalize(Row3(box->ChildFrameMatrix(), 2));
                // Height of the grabbed point above the wall's base, along the box's vertical. In
                // a box 2.4 high a level of 3.1 lies outside, and the point where the ray meets
                // the floor replaces it; a ray that misses the floor leaves the hit point as it
                // was.
                const double level = Vec3dDot(Vec3dSub(DragPlanePoint, floor), up);
                TVec3d onFloor;
                if ((level < 0 || level > box->Height->GetValue()) &&
                    render::IntersectRayWithPlane(move->RayOrigin, move->RayDirection, floor, up, onFloor))
                    DragPlanePoint = onFloor;
                DragStartPosition = Position->GetValue();
                // The box stays where it is while one of its walls moves: offsets that hold its
                // sides in its parent would shift it back under the dragged wall (a move of the
                // box itself lets go of its side offset in the same way).
                for (scene::TAlignedOffset* offset : {box->SideOffsetValue, box->WallOffsetValue})
                    if (offset) offset->SetUserDefined(false);
            }
        }
        // The offset is offered the step first. Once it holds the drag, WallDrag declines because
        // Dragging is set.
        if (planView && Selected && WallHeight->Value != 0 &&
            OffsetDrag(code, dynamic_cast<TMoveParams*>(params)))
            return;
        if (WallDrag(code, dynamic_cast<TMoveParams*>(params))) return;
        break;
    case cmGetProperties:
        if (Selected)
            if (auto* p = dynamic_cast<TGetPropertiesParams*>(params)) {
                if (p->PropertyList) {
                    p->PropertyList->AddObjectProperty(cmWallHeight, WallHeight, 0, 0);
                    // As long as the wall has no height of its own, the offset is refreshed from
                    // the box, so the panel shows a default that fits the present size.
                    TPlaneSlice* offset = GetCeilingOffset(WallHeight->Value == 0);
                    // Created without an owner, so Destroy frees it. It is cleared before each use
                    // and holds just this wall's offset.
                    if (!OffsetValues) OffsetValues = New<TObjectsList>(nullptr);
                    OffsetValues->Clear();
                    OffsetValues->Add(offset);
                    p->PropertyList->AddPropertyOfObjects(std::string(UIText(uitext::WallSettings)),
                                                          cmCeilingOffset, OffsetValues, cmWallHeight);
                }
                p->Handled = true;
            }
        break;
    case cmGetAABB:
        if (auto* p = dynamic_cast<TGetAABBParams*>(params)) {
            const TMat4d m = p->MatrixStack ? p->MatrixStack->Top() : IdentityMat4d;
            // The start point is enough: the wall's end is the start of the next plane, which adds
            // it in turn.
            Box3dIncludePoint(p->Box, Vec3dTransformPoint(Position->GetValue(), m));
            p->Handled = true;
        }
        break;
    case cmSelectAllPlanes:
        if (SelectedOrAreaSelected(params && params->GroupWide))
            if (TSimpleBoxPlanes* list = List()) list->SelectAll();
        break;
    case cmWallHeight:
        if (Selected)
            if (auto* p = dynamic_cast<TSetPropertyParams*>(params)) WallHeight->ApplyEdit(p);
        break;
    case cmCeilingOffset:
        // Without its own height a wall has no offset to edit.
        if (Selected && WallHeight->Value != 0)
            if (auto* p = dynamic_cast<TSetPropertyParams*>(params)) GetCeilingOffset(false)->ApplyEdit(p);
        break;
    }
    // The base gets the command as well, except for drag steps that were fully handled above.
    TBoxSurface::ExecuteCommand(code, params);
}

void TSimpleBoxPlane::WriteClusters(TClusterWriteContext& context) {
    TClusterWriter& w = *context.Writer;
    if (WritesOwnRecords(context, this)) {
        w.WriteInteger(tagPlaneIndex, Index);
        w.WriteString(tagPlaneLetter, Letter);
    }
    if (WritesChildren(context, this)) {
        // The band is stored only if the wall's mesh is built and current, as it would otherwise
        // hold old positions.
        if (!(StateBits & scene::sbRebuildGeometry) && Mesh)
            w.WriteObject(context, BandMesh, rolePlaneBandMesh);
        if (CeilingOffset && WallHeightValue() != 0)
            w.WriteObject(context, CeilingOffset, rolePlaneCeilingOffset);
        w.WriteObject(context, WallHeight, rolePlaneWallHeight);
    }
    TBoxSurface::WriteClusters(context);
}

// Reads the records WriteClusters makes, and catches a delete record that names the ceiling
// offset.
int TSimpleBoxPlane::ReadCluster(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    case tagPlaneIndex: Index = r.GetInteger(); return rrHandled;
    case tagPlaneLetter: Letter = r.ReadString(); return rrHandled;
    case tagDeleteObject:
    case tagDeleteObjectLater: {
        const std::uint32_t id = r.GetCardinal();
        if (CeilingOffset && CeilingOffset->ID == id) {
            // Pending link tasks go before the object they refer to is freed, and the property
            // list drops its pointer afterwards. The offset can be created again on demand.
            if (context.Assigner) context.Assigner->RemoveTasksOf(CeilingOffset);
            FreeAndNil(CeilingOffset);
            if (OffsetValues) OffsetValues->Clear();
            return rrSkip;
        }
        return TBoxSurface::ReadCluster(context);
    }
    }
    return TBoxSurface::ReadCluster(context);
}

TChildAnswer TSimpleBoxPlane::SubObjectForTag(TClusterReadContext& context, std::uint32_t tag) {
    switch (tag) {
    // Emptied first, so that loaded vertices do not add to the 18 set up by Create.
    case rolePlaneBandMesh: BandMesh->Clear(); return BandMesh;
    case rolePlaneWallHeight: return WallHeight;
    // Creates the offset if needed, so the file's record has an object to load into.
    case rolePlaneCeilingOffset: return GetCeilingOffset(false);
    }
    return TBoxSurface::SubObjectForTag(context, tag);
}

// ---------------------------------------------------------------------------------------------
// A cap

void TSimpleBoxCap::Create(TObject* owner) {
    TBoxSurface::Create(owner);
    Alignment = 0x0101;
}

void TSimpleBoxCap::Assign(TBaseObject* source) {
    if (auto* s = dynamic_cast<TSimpleBoxCap*>(source)) Kind = s->Kind;
    TBoxSurface::Assign(source);
}

TSimpleBox* TSimpleBoxCap::OwnerBox() {
    return dynamic_cast<TSimpleBox*>(Owner);
}

// The wall points as a flat ring in the cap's frame, z always 0. Order and mirroring depend on
// which side is seen. For (0, 0), (4, 0), (4, 3), (0, 3) seen from inside, the floor is the same
// points in reverse, and the ceiling keeps the order with y negated: (0, 0), (4, 0), (4, -3), (0,
// -3).
std::vector<TVec3d> TSimpleBoxCap::OutlinePoints() {
    std::vector<TVec3d> points;
    TSimpleBox* box = dynamic_cast<TSimpleBox*>(Parent);
    if (!box || !box->Planes) return points;
    const int n = box->Planes->Count;
    const bool inside = box->SeenFromInside != 0;
    const bool ceiling = Kind == ckCeiling;
    // Ceiling of an inside box and floor of an outside box mirror y.
    const bool mirror = inside == ceiling;
    auto corner = [&](int i) {
        TSimpleBoxPlane* plane = box->Planes->Plane(i);
        const TVec3d p = plane ? plane->Position->GetValue() : TVec3d{0, 0, 0};
        return TVec3d{p.x, mirror ? -p.y : p.y, 0};
    };
    if (ceiling)
        for (int i = 0; i < n; ++i)
            points.push_back(corner(i));
    else
        for (int i = n - 1; i >= 0; --i)
            points.push_back(corner(i));
    return points;
}

// Takes the whole frame from the box's callbacks, with x as the cross product of up and direction.
// Nothing happens before the callbacks are set.
void TSimpleBoxCap::TransformTarget() {
    if (!Callbacks) return;
    JournalChanged(this);
    const TVec3d up = Callbacks->CapUp(this), direction = Callbacks->CapDirection(this);
    TMat4d m = Local;
    SetRow(m, 1, up, 0);
    SetRow(m, 2, direction, 0);
    SetRow(m, 0, Vec3dCross(up, direction), 0);
    const TVec4d at = Callbacks->CapPosition(this);
    SetRow(m, 3, {at.x, at.y, at.z}, 1);
    StoreFrame(this, m);
}

void TSimpleBoxCap::VectorChanged(scene::TVectorObject* vector) {
    if (Callbacks) {
        // Both axes are put back before the base hears of the change, so an edit of an axis does
        // not last.
        YAxis->StorePoint(Callbacks->CapUp(this));
        ZAxis->StorePoint(Callbacks->CapDirection(this));
    }
    TBoxSurface::VectorChanged(vector);
}

bool TSimpleBoxCap::CanMove() {
    TSimpleBox* box = OwnerBox();
    return Selected && box && box->PlanView;
}

// In plan view a selected cap gives up its selection here and the base is not called.
void TSimpleBoxCap::InvalidateScene() {
    TSimpleBox* box = OwnerBox();
    if (box && box->PlanView && Selected) {
        Selected = 0;
        return;
    }
    TBoxSurface::InvalidateScene();
}

bool TSimpleBoxCap::HasGeometry() {
    return dynamic_cast<TSimpleBox*>(Parent) != nullptr;
}

void TSimpleBoxCap::GetSize(TVec3d& out) {
    TBox3d box;
    if (GetBoundingBox(box, nullptr))
        out = Vec3dSub(box.max, box.min);
    else
        out = {0, 0, 0};
}

// Starts from the empty box so that the first point sets both corners. Without points it returns
// false and leaves box alone.
bool TSimpleBoxCap::GetBoundingBox(TBox3d& box, const TMat4d* matrix) {
    const std::vector<TVec3d> points = OutlinePoints();
    if (points.empty()) return false;
    box = EmptyBox3d;
    for (const TVec3d& p : points)
        Box3dIncludePoint(box, p);
    if (matrix) Box3dTransform(box, *matrix);
    return true;
}

// The outline as one closed ring with the edge offsets applied, owned by the caller. Null if the
// class makes no contours, an empty list if there are no points.
geometry::TContours* TSimpleBoxCap::WorkingContour(const TBaseClass* cls) {
    const TBaseClass& made = cls ? *cls : ClassOf<geometry::TSimpleContours>();
    auto* list = dynamic_cast<geometry::TContours*>(made.Create(nullptr));
    if (!list) return nullptr;
    const std::vector<TVec3d> points = OutlinePoints();
    if (points.empty()) return list;
    geometry::TContour* ring = list->AddContour();
    for (const TVec3d& p : points)
        ring->AddPoint<geometry::TContourLineSegment>()->Position = p;
    return WithEdgeOffsets(list, Offsets, made);
}

void TSimpleBoxCap::BuildMesh() {
    StateBits &= static_cast<std::uint8_t>(~scene::sbRebuildGeometry);
    if (!Mesh) Mesh = New<render::TVariableMeshData>(this);
    TOwned<geometry::TContours> outline;
    {
        // The mesh is the whole cap; the offsets only keep tiles off its edges.
        TSuspendedOffsets whole(Offsets);
        outline.reset(WorkingContour(&ClassOf<geometry::TSimpleContours>()));
    }
    bool finite = true;
    // A coordinate that is infinite or not a number would spoil the triangulation, so the mesh is
    // then filled from no outline at all.
    for (const TVec3d& p : OutlinePoints())
        finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
    FillFlatMesh(*Mesh, finite ? outline.get() : nullptr);
    Mesh->InvalidateBuffers(false);
}

void TSimpleBoxCap::RenderChildren(render::TRenderPass& pass) {
    TBoxSurface::RenderChildren(pass);
}

void TSimpleBoxCap::MaterialChanged(render::TMaterial* material) {
    TBoxSurface::MaterialChanged(material);
    TSimpleBox* box = OwnerBox();
    if (!box) return;
    // The proxy caps are refreshed for the ceiling alone; either way the box remembers the
    // material name under the matching part.
    if (Kind == ckCeiling) {
        proxycaps::RefreshMaterials(box->ProxyCaps);
        box->CeilingMaterialName = MaterialNameOf(this);
    } else {
        box->FloorMaterialName = MaterialNameOf(this);
    }
}

void TSimpleBoxCap::ChildAdded(scene::TBaseSceneObject* child) {
    TSimpleBox* box = OwnerBox();
    if (box && child && dynamic_cast<scene::TAlignedSceneObject*>(child) &&
        !dynamic_cast<TTileSurface*>(child)) {
        const TMat4d& frame = box->ChildFrameMatrix();
        const TVec4d vertical =
            Vec4dTransform({frame[2].x, frame[2].y, frame[2].z, 0}, InverseAbsoluteMatrix());
        // Unlike on a wall, the child keeps its local position and as much of its heading as
        // possible: y alone is replaced by the box's vertical, and the other axes are then squared
        // to it.
        TMat4d m = child->Local;
        SetRow(m, 1, Vec3dNormalize({vertical.x, vertical.y, vertical.z}), 0);
        Mat4dOrthogonalize(m);
        child->SetLocalMatrix(m);
    }
    TBoxSurface::ChildAdded(child);
}

void TSimpleBoxCap::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    if (code == cmGetAABB)
        if (auto* p = dynamic_cast<TGetAABBParams*>(params)) {
            // The extents come from the mesh vertices, so the mesh has to be current first. A cap
            // without vertices adds nothing and leaves Handled as it was.
            EnsureMesh();
            if (Mesh && Mesh->Vertices && Mesh->Vertices->Count > 0) {
                const TMat4d m = p->MatrixStack ? p->MatrixStack->Top() : IdentityMat4d;
                TVec3d lo, hi;
                Mesh->Vertices->GetTransformedExtents(&m, lo, hi);
                Box3dIncludePoint(p->Box, lo);
                Box3dIncludePoint(p->Box, hi);
                p->Handled = true;
            }
        }
    TBoxSurface::ExecuteCommand(code, params);
}

void TSimpleBoxCap::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) context.Writer->WriteByte(tagCapKind, Kind);
    TBoxSurface::WriteClusters(context);
}

int TSimpleBoxCap::ReadCluster(TClusterReadContext& context) {
    if (context.Reader->Tag() == tagCapKind) {
        // Any byte other than 0 reads as the ceiling, so Kind holds one of the two known values
        // after loading.
        Kind = context.Reader->GetByte() ? ckCeiling : ckFloor;
        return rrHandled;
    }
    return TBoxSurface::ReadCluster(context);
}

} // namespace tiling
