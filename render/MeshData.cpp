/*
 * Keeps triangle, line and point geometry as parallel vertex lists, derives normals, tangents and
 * texture coordinates from it, and draws it through a vertex buffer made on demand. The buffer
 * borrows pointers to the mesh's lists, so edits go through the Edit accessors, which mark the
 * buffer changed and take a fresh stamp from one counter shared by the meshes. The material
 * batches gather many small meshes into one mesh per material and primitive kind, so that a
 * material is applied once for the lot. Meshes are appended first, then batches may be split and
 * sorted, and Render draws the opaque ones at pass level 0 and the transparent ones at level 1.
 */
#include "render/MeshData.h"

#include "render/Materials.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"

#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/LoadFixups.h"
#include "geometry/Contours.h"
#include "geometry/Tesselator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <system_error>
#include <thread>
#include <vector>

namespace render {

using foundation::TAffineVectorList;
using foundation::TBaseObject;
using foundation::TMat4d;
using foundation::TVec3d;
using foundation::TVec3s;

namespace {

// Lists store single precision; the geometry below is worked out in double and narrowed again by S
// when a result is stored.
TVec3d D(const TVec3s& v) {
    return TVec3d{v.x, v.y, v.z};
}
TVec3s S(const TVec3d& v) {
    return TVec3s{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}
TVec3d Sub(const TVec3d& a, const TVec3d& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
TVec3d Add(const TVec3d& a, const TVec3d& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
TVec3d Scale(const TVec3d& a, double k) {
    return {a.x * k, a.y * k, a.z * k};
}
double Dot(const TVec3d& a, const TVec3d& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
TVec3d Cross(const TVec3d& a, const TVec3d& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector stays zero instead of dividing by zero, so a degenerate triangle yields a zero
// normal rather than NaN.
TVec3d Unit(const TVec3d& v) {
    const double l = std::sqrt(Dot(v, v));
    return l > 0 ? Scale(v, 1.0 / l) : TVec3d{0, 0, 0};
}

// Whether a triangle's corners name vertices (indexes from a file may name anything).
bool CornersInside(const std::array<std::int32_t, 3>& t, std::int32_t n) {
    return t[0] >= 0 && t[0] < n && t[1] >= 0 && t[1] < n && t[2] >= 0 && t[2] < n;
}

// Quads are left out on purpose of the callers: ComputeFaceNormals and ComputeTangents return
// without touching a pkQuads mesh, although GetTriangle can split one.
bool IsTriangleKind(std::uint8_t kind) {
    return kind == pkTriangleList || kind == pkTriangleStrip || kind == pkTriangleFan;
}

// Moves the last n items of a list that runs parallel to the vertices into dest.
template <class L>
void MoveTail(L* from, L* to, std::int32_t n, std::int32_t parallelCount) {
    // A list that does not hold parallelCount items is not parallel to the vertices, for example
    // tangents that were not computed. It is left alone, since its tail would belong to other
    // vertices.
    if (!from || !to || from->Count != parallelCount || n <= 0) return;
    from->MoveRangeTo(to, from->Count - n, n);
}

// Room for n more items, doubling: a batch grows by many small meshes, and the lists' own appends
// reserve exactly what they need.
void Reserve(foundation::TCustomList* list, std::int32_t n) {
    // With Capacity 100 and Count 100, room for 5 more gives 200, while room for 150 more gives
    // 250, because the need then exceeds the doubled capacity.
    if (!list || n <= 0) return;
    const std::int32_t need = list->Count + n;
    if (list->Capacity < need) list->SetCapacity(std::max(need, list->Capacity * 2));
}

// Has the plain function signature the second-pass queue wants, with the batch as self. Render
// also calls it directly, so a batch is drawn the same way whether at once or later. The material
// is read here and not when queued, so one that was unlinked in between is seen as null and the
// batch is drawn without Apply.
void DrawQueuedBatch(void* self, TRenderPass& pass, std::uint8_t highlight) {
    auto* batch = static_cast<TMaterialMeshData*>(self);
    if (!batch->Material) {
        batch->Draw(pass);
        return;
    }
    batch->Material->Apply(pass, highlight != 0);
    batch->Draw(pass);
    batch->Material->Unapply(pass);
}

} // namespace

// Counts primitives from n elements, with quads counted as two triangles each. Leftover elements
// are dropped: 10 quad elements give 10 / 4 * 2 = 4 triangles and the last two are ignored. A
// strip of one element would give -1, which the final max turns into 0.
std::int32_t PrimitiveCount(std::uint8_t kind, std::int32_t n) {
    std::int32_t c = 0;
    switch (kind) {
    case pkPoints: c = n; break;
    case pkLineList: c = n / 2; break;
    case pkLineStrip: c = n - 1; break;
    case pkTriangleList: c = n / 3; break;
    case pkTriangleStrip:
    case pkTriangleFan: c = n - 2; break;
    case pkQuads: c = n / 4 * 2; break;
    default: c = 0; break;
    }
    return std::max(c, 0);
}

// ---------------------------------------------------------------------------------------------
// TVertexBuffer

void TVertexBuffer::Destroy() {
    // These are just the containers of the extra streams. The streams themselves belong to the
    // mesh that added them, which frees them on its own.
    foundation::FreeAndNil(VectorStreams);
    foundation::FreeAndNil(FloatStreams);
    TRes::Destroy();
}

// Stores borrowed pointers and clears UpToDate, because whatever was uploaded before came from
// other lists. The lists must outlive the buffer or be bound anew.
void TVertexBuffer::BindLists(TAffineVectorList* vertices, TAffineVectorList* texCoords,
                              TAffineVectorList* normals, TAffineVectorList* tangents,
                              TAffineVectorList* binormals, foundation::TIntegerList* colors,
                              foundation::TIntegerList* indexes) {
    Vertices = vertices;
    TexCoords = texCoords;
    Normals = normals;
    Tangents = tangents;
    Binormals = binormals;
    Colors = colors;
    Indexes = indexes;
    UpToDate = false;
}

// Adds without looking for duplicates, so binding the same mesh twice to one buffer would list its
// stream twice.
void TVertexBuffer::AddVectorStream(TAffineVectorList* list) {
    if (!VectorStreams) VectorStreams = TBaseObject::New<foundation::TBaseList>(nullptr);
    VectorStreams->Add(list);
    UpToDate = false;
}

void TVertexBuffer::AddFloatStream(foundation::TSingleList* list) {
    if (!FloatStreams) FloatStreams = TBaseObject::New<foundation::TBaseList>(nullptr);
    FloatStreams->Add(list);
    UpToDate = false;
}

// ---------------------------------------------------------------------------------------------
// TMeshData

namespace {
std::uint64_t meshStamps = 0;
} // namespace

// The counter is shared by the meshes, so two meshes do not get the same stamp. The first stamp is
// 1, which leaves 0 free as a value no change produces.
std::uint64_t NextMeshStamp() {
    return ++meshStamps;
}

// Both parts are needed: the stamp serves whoever remembers an earlier value to compare with, and
// the buffer has to learn that its contents are stale.
void TMeshData::MarkChanged() {
    ChangeStamp = NextMeshStamp();
    if (Buffer) Buffer->MarkChanged();
}

void TMeshData::AfterCreate() {
    TBaseObject::AfterCreate();
    ChangeStamp = NextMeshStamp();
    Vertices = TBaseObject::New<TVerticesList>(this);
    TexCoords = TBaseObject::New<TTexCoordList>(this);
    Normals = TBaseObject::New<TNormalsList>(this);
    Tangents = TBaseObject::New<TTangentsList>(this);
    Binormals = TBaseObject::New<TBinormalsList>(this);
    Indexes = TBaseObject::New<TIndexesList>(this);
    TriangleTags = TBaseObject::New<foundation::TIntegerList>(this);
    Colors = TBaseObject::New<TColorsList>(this);
    Origins = TBaseObject::New<TVerticesList>(this);
}

// The lists made in AfterCreate must exist by now, because EnsureBuffer hands their pointers to
// the buffer.
void TMeshData::Create(foundation::TObject* owner) {
    TBaseObject::Create(owner);
    EnsureBuffer();
}

// Called at creation and again before each draw, so a mesh made before BufferResources was there,
// or one whose buffer has been destroyed, gets its buffer when it is next drawn. Returns false
// while there is none, and the mesh data stays usable without it.
bool TMeshData::EnsureBuffer() {
    if (!Buffer && BufferResources) {
        Buffer = BufferResources->CreateBuffer();
        if (Buffer) {
            BindBufferLists();
            // The buffer can be freed by someone other than the mesh; this notification is what
            // keeps Buffer from dangling then.
            Buffer->AddNotification(foundation::MakeNotifyEvent<&TMeshData::BufferDestroyed>(this));
        }
    }
    return Buffer != nullptr;
}

// To be run once per new buffer: the lists are replaced on a second call, but Origins would be
// added a second time as a stream.
void TMeshData::BindBufferLists() {
    Buffer->BindLists(Vertices, TexCoords, Normals, Tangents, Binormals, Colors, Indexes);
    Buffer->AddVectorStream(Origins);
}

void TMeshData::Destroy() {
    if (Buffer) {
        // The buffer is listed by the buffers list as well: it leaves it as it goes.
        Buffer->RemoveNotification(foundation::MakeNotifyEvent<&TMeshData::BufferDestroyed>(this));
        foundation::FreeAndNil(Buffer);
    }
    // Freed after the buffer, as are the lists below, since the buffer still points at the lists
    // until it is gone.
    foundation::FreeAndNil(LinkedMesh);
    for (foundation::TCustomList** l : {reinterpret_cast<foundation::TCustomList**>(&Vertices),
                                        reinterpret_cast<foundation::TCustomList**>(&TexCoords),
                                        reinterpret_cast<foundation::TCustomList**>(&Normals),
                                        reinterpret_cast<foundation::TCustomList**>(&Tangents),
                                        reinterpret_cast<foundation::TCustomList**>(&Binormals),
                                        reinterpret_cast<foundation::TCustomList**>(&Indexes),
                                        reinterpret_cast<foundation::TCustomList**>(&TriangleTags),
                                        reinterpret_cast<foundation::TCustomList**>(&Colors),
                                        reinterpret_cast<foundation::TCustomList**>(&Origins)})
        foundation::FreeAndNil(*l);
    TBaseObject::Destroy();
}

// The sender is compared so that a late notice from an earlier buffer cannot clear the pointer to
// the present one.
void TMeshData::BufferDestroyed(TBaseObject* sender) {
    if (sender == Buffer) Buffer = nullptr;
}

// k is the index of the triangle's first vertex, not a triangle number: FlipWinding passes 0, 3, 6
// and so on. Exchanging the first and third corner reverses the winding. The bounds test is made
// per list, so an empty optional list such as the tangents is passed over.
void TMeshData::FlipTriangle(std::int32_t k) {
    for (TAffineVectorList* l :
         {static_cast<TAffineVectorList*>(Vertices), static_cast<TAffineVectorList*>(TexCoords),
          static_cast<TAffineVectorList*>(Normals), static_cast<TAffineVectorList*>(Tangents),
          static_cast<TAffineVectorList*>(Binormals)})
        if (k + 2 < l->Count) l->Exchange(k, k + 2);
    MarkChanged();
}

// The linked mesh is drawn first, with its own buffer, and its result is ignored. The returned
// value tells whether this mesh was bound, drawn and unbound; it is false without a context or a
// buffer.
bool TMeshData::Draw(TRenderPass& pass) {
    if (LinkedMesh) LinkedMesh->Draw(pass);
    TRenderContext* context = pass.Context;
    if (!context) return false;
    if (Kind == pkPoints) context->SetPointSize(PointSize);
    if (EnsureBuffer() && Buffer->Bind(context)) {
        Buffer->Draw(Kind, context);
        return Buffer->Unbind(context);
    }
    return false;
}

void TMeshData::Clear() {
    for (foundation::TCustomList* l :
         {static_cast<foundation::TCustomList*>(Vertices), static_cast<foundation::TCustomList*>(TexCoords),
          static_cast<foundation::TCustomList*>(Normals), static_cast<foundation::TCustomList*>(Tangents),
          static_cast<foundation::TCustomList*>(Binormals), static_cast<foundation::TCustomList*>(Indexes),
          static_cast<foundation::TCustomList*>(TriangleTags), static_cast<foundation::TCustomList*>(Colors),
          static_cast<foundation::TCustomList*>(Origins)})
        l->Clear();
    MarkChanged();
}

// Maps a stored role to the list it fills. Origins and TriangleTags have no role here, so they are
// not part of a saved mesh, and an unknown role gives null.
foundation::TCustomList* TMeshData::ListForRole(std::uint32_t role) const {
    switch (role) {
    case tagMeshVertices: return Vertices;
    case tagMeshTexCoords: return TexCoords;
    case tagMeshNormals: return Normals;
    case tagMeshTangents: return Tangents;
    case tagMeshBinormals: return Binormals;
    case tagMeshIndexes: return Indexes;
    case tagMeshColors: return Colors;
    default: return nullptr;
    }
}

void TMeshData::Write(foundation::TClusterWriteContext& context) {
    if (foundation::WritesOwnRecords(context, this)) {
        foundation::WriteObjectIDRecord(context, this);
        context.Writer->WriteByte(tagMeshKind, Kind);
    }
    // With OmitBulk the kind is still written above, but the vertex lists are left out.
    if (foundation::WritesChildren(context, this) && !context.OmitBulk) {
        context.Writer->WriteObject(context, Vertices, tagMeshVertices);
        context.Writer->WriteObject(context, TexCoords, tagMeshTexCoords);
        context.Writer->WriteObject(context, Normals, tagMeshNormals);
        // Tangents left out here can be rebuilt on loading, because CreateChild schedules
        // EnsureTangents when it meets the texture coordinates.
        if (StoreTangents) {
            context.Writer->WriteObject(context, Tangents, tagMeshTangents);
            context.Writer->WriteObject(context, Binormals, tagMeshBinormals);
        }
        // Indexes and colours are optional: a list whose ID is still 0 is not written.
        if (Indexes->ID != 0) context.Writer->WriteObject(context, Indexes, tagMeshIndexes);
        if (Colors->ID != 0) context.Writer->WriteObject(context, Colors, tagMeshColors);
    }
    foundation::EndObjectWrite(context, this);
}

namespace {
void EnsureTangentsAfterLoad(void* self) {
    static_cast<TMeshData*>(self)->EnsureTangents();
}
} // namespace

int TMeshData::ReadRecord(foundation::TClusterReadContext& context) {
    if (foundation::ReadObjectIDRecord(context, this)) return foundation::rrHandled;
    if (context.Reader->Tag() == tagMeshKind) {
        Kind = context.Reader->GetByte();
        return foundation::rrHandled;
    }
    return foundation::rrNotMine;
}

// Answers with the mesh's existing list instead of making a new object, so the file's data lands
// in the list that the buffer already points to.
foundation::TChildAnswer TMeshData::CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                                const std::string&, const std::string&, std::uint32_t) {
    foundation::TCustomList* list = ListForRole(role);
    if (!list) return nullptr;
    // The tangents cannot be worked out at this point: Write puts the normals and the stored
    // tangents after the texture coordinates, so they are still to come. The work is therefore
    // left to a post task, and EnsureTangents then does nothing if the file supplied complete
    // lists.
    if (role == tagMeshTexCoords && context.Assigner)
        context.Assigner->AddPostTask(this, foundation::TExecEvent{&EnsureTangentsAfterLoad, this});
    MarkChanged();
    return list;
}

// Like the other Edit accessors, marks the mesh changed when the list is handed out, before the
// caller has written to it. Code that only reads should use the field or GetVertices(true), which
// leave the stamp and the buffer alone.
TVerticesList* TMeshData::EditVertices() {
    MarkChanged();
    return Vertices;
}
TTexCoordList* TMeshData::EditTexCoords() {
    MarkChanged();
    return TexCoords;
}
TNormalsList* TMeshData::EditNormals() {
    MarkChanged();
    return Normals;
}
TTangentsList* TMeshData::EditTangents() {
    MarkChanged();
    return Tangents;
}
TBinormalsList* TMeshData::EditBinormals() {
    MarkChanged();
    return Binormals;
}
TColorsList* TMeshData::EditColors() {
    MarkChanged();
    return Colors;
}
TVerticesList* TMeshData::GetVertices(bool readOnly) {
    if (!readOnly) MarkChanged();
    return Vertices;
}

// Takes five lists through their Edit accessors, so one call advances the stamp five times; the
// stamp's value tells that something changed, not how often.
geometry::TTessellationTarget TMeshData::EditTarget() {
    return geometry::TTessellationTarget{EditVertices(), EditTexCoords(), EditNormals(), EditTangents(),
                                         EditBinormals()};
}

// Meant for callers that know the uploaded data no longer holds though no list was edited through
// the accessors. With release the device object is given up too, while the lists stay, so the mesh
// can be drawn again later.
void TMeshData::InvalidateBuffers(bool release) {
    ChangeStamp = NextMeshStamp();
    if (Buffer) {
        if (release) Buffer->ReleaseDeviceObject();
        Buffer->MarkChanged();
    }
    if (LinkedMesh && LinkedMesh->Buffer) LinkedMesh->Buffer->MarkChanged();
}

// A mesh with no indexes is drawn straight from its vertices in order, so the vertex count then
// stands in for the index count.
std::int32_t TMeshData::GetElementCount() const {
    return Indexes->Count > 0 ? Indexes->Count : Vertices->Count;
}

std::int32_t TMeshData::GetTriangleCount() const {
    if (Kind != pkTriangleList && Kind != pkTriangleStrip && Kind != pkTriangleFan && Kind != pkQuads)
        return 0;
    return PrimitiveCount(Kind, GetElementCount());
}

// Gives the vertex numbers of triangle i, through the indexes when there are any. i must lie below
// GetTriangleCount, which is not checked here. For quads, i = 3 gives q = 1 and the second half of
// that quad, elements 4, 6 and 7. The numbers may still lie outside the vertices when the indexes
// are bad, so callers test them with CornersInside.
std::array<std::int32_t, 3> TMeshData::GetTriangle(std::int32_t i) const {
    auto e = [this](std::int32_t k) { return Indexes->Count > 0 ? Indexes->GetItem(k) : k; };
    switch (Kind) {
    case pkTriangleStrip: return {e(i), e(i + 1), e(i + 2)};
    case pkTriangleFan: return {e(0), e(i + 1), e(i + 2)};
    case pkQuads: {
        const std::int32_t q = i / 2;
        if (i % 2 == 0) return {e(4 * q), e(4 * q + 1), e(4 * q + 2)};
        return {e(4 * q), e(4 * q + 2), e(4 * q + 3)};
    }
    default: return {e(3 * i), e(3 * i + 1), e(3 * i + 2)};
    }
}

// Gives each corner the flat normal of its triangle, with counter-clockwise corners facing the
// viewer. Nothing is averaged: a vertex shared by several triangles ends up with the normal of the
// last one that uses it.
void TMeshData::ComputeFaceNormals() {
    if (!IsTriangleKind(Kind)) return;
    TNormalsList* normals = EditNormals();
    normals->SetCount(Vertices->Count);
    const std::int32_t n = GetTriangleCount();
    for (std::int32_t i = 0; i < n; ++i) {
        const auto t = GetTriangle(i);
        if (!CornersInside(t, Vertices->Count)) continue;
        const TVec3d a = D(Vertices->GetItem(t[0])), b = D(Vertices->GetItem(t[1])),
                     c = D(Vertices->GetItem(t[2]));
        const TVec3s nn = S(Unit(Cross(Sub(b, a), Sub(c, a))));
        for (std::int32_t k : t)
            normals->SetItem(k, nn);
    }
}

// Derives the directions in which the texture coordinates u and v grow over the surface, per
// vertex. It needs a texture coordinate for every vertex and returns without changing anything
// otherwise. Missing normals are replaced by (0, 0, 1), so callers that want real ones compute
// them first, as EnsureTangents does.
void TMeshData::ComputeTangents() {
    if (!IsTriangleKind(Kind) || TexCoords->Count < Vertices->Count) return;
    const std::int32_t nv = Vertices->Count;
    TTangentsList* tangents = EditTangents();
    TBinormalsList* binormals = EditBinormals();
    // Both lists get their full size before the work starts. The worker threads then just set
    // items in place; a list that grew while they ran could move its storage under them.
    tangents->SetCount(nv);
    binormals->SetCount(nv);
    const bool haveNormals = Normals->Count >= nv;
    const std::int32_t nt = GetTriangleCount();
    struct TPair {
        TVec3d p;
        double u, v;
    };
    // A corner shared by several triangles keeps what the last of them gives it: only that one is
    // worked out for it (a plain list of triangles shares none).
    std::vector<std::int32_t> last;
    // With the indexes 0, 1, 2, 2, 1, 3 the table becomes 0, 1, 1, 1: triangle 0 writes vertex 0
    // alone, and triangle 1 writes the other three. Triangles with bad corners are not entered, so
    // they cannot own a vertex that they will not write.
    if (Indexes->Count > 0 || Kind != pkTriangleList) {
        last.assign(static_cast<std::size_t>(nv), -1);
        for (std::int32_t i = 0; i < nt; ++i) {
            const auto t = GetTriangle(i);
            if (CornersInside(t, nv))
                for (std::int32_t k : t)
                    last[static_cast<std::size_t>(k)] = i;
        }
    }
    auto owns = [&](std::int32_t k, std::int32_t i) {
        return last.empty() || last[static_cast<std::size_t>(k)] == i;
    };
    // The directions along u and v in the triangle's plane depend on the triangle alone; each
    // corner takes them at right angles to its own normal.
    auto work = [&](std::int32_t from, std::int32_t to) {
        for (std::int32_t i = from; i < to; ++i) {
            const auto t = GetTriangle(i);
            if (!CornersInside(t, nv)) continue;
            // Skips the geometry of a triangle whose corners will all be written by later ones.
            if (!owns(t[0], i) && !owns(t[1], i) && !owns(t[2], i)) continue;
            TPair pr[3];
            for (int j = 0; j < 3; ++j) {
                const TVec3s tc = TexCoords->GetItem(t[j]);
                pr[j] = TPair{D(Vertices->GetItem(t[j])), tc.x, tc.y};
            }
            // The corners sorted so that key descends (A, B, C): the way from B to the point of the
            // edge A-C at B's key, turned so that it points where the other coordinate grows.
            auto along = [&](double TPair::*key, double TPair::*other) {
                if (pr[0].*key < pr[1].*key) std::swap(pr[0], pr[1]);
                if (pr[0].*key < pr[2].*key) std::swap(pr[0], pr[2]);
                if (pr[1].*key < pr[2].*key) std::swap(pr[1], pr[2]);
                const TPair &A = pr[0], &B = pr[1], &C = pr[2];
                // s is the place of B's key between A and C, from 0 to 1. When A and C have the
                // same key, so does B, and s is set to 1 to avoid dividing by zero; q is then C
                // itself.
                const double s = C.*key == A.*key ? 1.0 : (B.*key - A.*key) / (C.*key - A.*key);
                const TVec3d q = Add(A.p, Scale(Sub(C.p, A.p), s));
                const double o2 = A.*other + s * (C.*other - A.*other);
                const TVec3d r = Sub(q, B.p);
                // The result points where the other coordinate falls: if it is larger at q than at
                // B, the way from B to q is reversed. The subtraction that makes the tangent and
                // binormal turns it round again.
                return B.*other < o2 ? Scale(r, -1.0) : r;
            };
            // The first call leaves pr in its own order, which does no harm, since the second
            // sorts it again by u.
            const TVec3d tt = along(&TPair::v, &TPair::u);
            const TVec3d bn = along(&TPair::u, &TPair::v);
            // Corners of one normal (a flat triangle) share the result.
            TVec3s done{}, tangent{}, binormal{};
            bool any = false;
            for (std::int32_t k : t) {
                if (!owns(k, i)) continue;
                const TVec3s n = haveNormals ? Normals->GetItem(k) : TVec3s{0, 0, 1};
                if (!any || n.x != done.x || n.y != done.y || n.z != done.z) {
                    const TVec3d normal = D(n);
                    // Removes the part along the normal and reverses the direction in one step.
                    // For corners (0,0,0), (1,0,0), (0,1,0) whose u and v equal x and y, tt is
                    // (-1,0,0); with the normal (0,0,1) the dot product is 0, and the tangent
                    // becomes (1,0,0), the way u grows.
                    tangent = S(Unit(Sub(Scale(normal, Dot(tt, normal)), tt)));
                    binormal = S(Unit(Sub(Scale(normal, Dot(bn, normal)), bn)));
                    done = n;
                    any = true;
                }
                tangents->SetItem(k, tangent);
                binormals->SetItem(k, binormal);
            }
        }
    };
    // Every corner is written by the one triangle that owns it, so a large mesh is worked out in
    // ranges of triangles side by side (each corner gets exactly what one pass would give it).
    constexpr std::int32_t trianglesPerWorker = 16384;
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    // One worker per started block of 16384 triangles, at most four and no more than the cores;
    // the core count may be reported as 0, hence the max. For 40000 triangles on 8 cores that is 3
    // workers with a step of 13334, and the last range is cut off at 40000.
    const int workers = std::min({4, std::max(cores, 1), static_cast<int>(nt / trianglesPerWorker) + 1});
    std::vector<std::thread> threads;
    const std::int32_t step = nt / workers + 1;
    for (int w = 1; w < workers; ++w) {
        const std::int32_t from = std::min(nt, w * step), to = std::min(nt, from + step);
        try {
            threads.emplace_back(work, from, to);
        } catch (const std::system_error&) {
            work(from, to); // no thread to be had: this thread does the range itself
        }
    }
    // The calling thread takes the first range itself, so a small mesh starts no thread at all.
    work(0, std::min(nt, step));
    // The threads use this function's locals by reference, so they must have finished before it
    // returns.
    for (std::thread& t : threads)
        t.join();
}

// Brings tangents and binormals to one per vertex and returns how many tangents there are.
// Complete lists are kept as they are, even after the vertices have moved, so clear them to force
// new ones. Without enough texture coordinates ComputeTangents declines and the result is 0; the
// next call then tries again.
std::int32_t TMeshData::EnsureTangents() {
    const std::int32_t nv = Vertices->Count;
    if (Tangents->Count == nv && Binormals->Count == nv) return nv;
    EditTangents()->Clear();
    EditBinormals()->Clear();
    if (Normals->Count != nv) ComputeFaceNormals();
    ComputeTangents();
    GeometryChanged();
    return Tangents->Count;
}

// Wraps the mesh as if it were an upright cylinder around its bounding box: points facing up or
// down are projected onto the top or bottom plane, the others are unrolled around the y axis. The
// results are lengths in model units, not 0 to 1; ScaleTexCoords can bring them to a texture size.
// A mesh with no height or no footprint is left unchanged.
void TMeshData::GenerateTexCoords() {
    const std::int32_t nv = Vertices->Count;
    if (nv == 0) return;
    TVec3d mn, mx;
    Vertices->GetTransformedExtents(nullptr, mn, mx);
    const double a = (mx.y - mn.y) / 2;
    const double b = std::sqrt((mx.x - mn.x) * (mx.x - mn.x) + (mx.z - mn.z) * (mx.z - mn.z)) / 2;
    if (a == 0 || b == 0) return;
    TTexCoordList* tex = EditTexCoords();
    tex->SetCount(nv);
    const TVec3d c = Scale(Add(mn, mx), 0.5);
    // The sine of the slope from the box centre to its upper corner, used as the limit between cap
    // and side. A box 6 high with a footprint of 6.4 by 4.8 has a = 3 and b = 4, so t = 0.6, and a
    // normal with y above 0.6 counts as facing up.
    const double t = a / std::sqrt(a * a + b * b);
    auto coordOf = [&](const TVec3d& p, const TVec3d& n) -> TVec3s {
        if (n.y > t || n.y < -t) {
            const bool top = n.y > t;
            const double planeY = top ? mx.y : mn.y;
            const TVec3d d = Unit(Sub(p, c));
            if (d.y == 0) return TVec3s{0, 0, 0};
            // Follows the ray from the centre through the point until it meets the cap plane. A
            // negative s means the point lies on the far side of the centre from that plane, so
            // the ray never reaches it and the coordinate falls back to zero.
            const double s = (planeY - c.y) / d.y;
            if (s < 0) return TVec3s{0, 0, 0};
            const TVec3d hit = Add(c, Scale(d, s));
            // The second coordinate is mirrored on the bottom, which is seen from below.
            return top ? S({hit.x - c.x, hit.z - c.z, 0}) : S({hit.x - c.x, c.z - hit.z, 0});
        }
        double angle = std::atan2(p.z - c.z, p.x - c.x);
        // atan2 gives -pi to pi; shifting the negative half makes the angle run from 0 to 2 pi.
        // With b = 4, a point at -pi/2 becomes 3 pi/2 and lies about 18.85 along the unrolled
        // side.
        if (angle < 0) angle += 2 * std::numbers::pi;
        return S({angle * b, p.y - mn.y, 0});
    };
    // With one normal per vertex the cap or side choice is made per vertex. Otherwise it is made
    // per triangle below from the face normal, and a shared vertex keeps the choice of its last
    // triangle.
    if (Normals->Count == nv) {
        for (std::int32_t i = 0; i < nv; ++i)
            tex->SetItem(i, coordOf(D(Vertices->GetItem(i)), D(Normals->GetItem(i))));
        return;
    }
    const std::int32_t nt = GetTriangleCount();
    for (std::int32_t i = 0; i < nt; ++i) {
        const auto tr = GetTriangle(i);
        if (!CornersInside(tr, nv)) continue;
        const TVec3d pa = D(Vertices->GetItem(tr[0])), pb = D(Vertices->GetItem(tr[1])),
                     pc = D(Vertices->GetItem(tr[2]));
        const TVec3d n = Unit(Cross(Sub(pb, pa), Sub(pc, pa)));
        for (std::int32_t k : tr)
            tex->SetItem(k, coordOf(D(Vertices->GetItem(k)), n));
    }
}

void TMeshData::ScaleTexCoords(const TVec3d& size) {
    TTexCoordList* tex = EditTexCoords();
    // A size of 4 gives the factor 0.25; a size of 0 leaves that axis unscaled instead of dividing
    // by zero.
    const TVec3d k{size.x != 0 ? 1 / size.x : 1, size.y != 0 ? 1 / size.y : 1, size.z != 0 ? 1 / size.z : 1};
    tex->ScaleAndOffset(k, TVec3d{0.5, 0.5, 0});
}

void TMeshData::ScaleBy(double factor) {
    // The journal hears of the vertices before they are altered. Normals and tangents need no
    // change, as a positive uniform factor keeps directions.
    foundation::JournalChanged(Vertices);
    EditVertices()->ScaleComponents(
        TVec3s{static_cast<float>(factor), static_cast<float>(factor), static_cast<float>(factor)});
}

void TMeshData::Transform(const TMat4d& m) {
    EditVertices()->TransformPoints(m);
    EditNormals()->TransformDirections(m);
    EditTangents()->TransformDirections(m);
    EditBinormals()->TransformDirections(m);
    GeometryChanged();
}

void TMeshData::FlipWinding() {
    for (TBaseObject* l : {static_cast<TBaseObject*>(Vertices), static_cast<TBaseObject*>(TexCoords),
                           static_cast<TBaseObject*>(Normals), static_cast<TBaseObject*>(Tangents),
                           static_cast<TBaseObject*>(Binormals)})
        foundation::JournalChanged(l);
    // Only separate triangles can be reversed corner by corner; in a strip or fan, neighbours
    // share corners, and an exchange would disturb them too.
    if (Kind != pkTriangleList) return;
    for (std::int32_t k = 0; k < Vertices->Count; k += 3)
        FlipTriangle(k);
}

// Fills an empty mesh with a strip over -1 to 1 in x and y, giving the triangles 0, 1, 2 and 1, 2,
// 3. The v coordinate runs downwards: 1 at the bottom edge and 0 at the top. It appends, so a
// second call would add four more vertices.
void TMeshData::MakeQuad() {
    Kind = pkTriangleStrip;
    const TVec3s pos[4] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};
    const TVec3s tex[4] = {{0, 1, 0}, {1, 1, 0}, {0, 0, 0}, {1, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        EditVertices()->Add(pos[i]);
        EditTexCoords()->Add(tex[i]);
        EditTangents()->Add(TVec3s{1, 0, 0});
        EditBinormals()->Add(TVec3s{0, 1, 0});
        EditNormals()->Add(TVec3s{0, 0, 1});
    }
}

TBaseObject* MakeQuadMesh(foundation::TObject* owner) {
    auto* quad = TBaseObject::New<TMeshData>(owner);
    quad->MakeQuad();
    return quad;
}

// Callers hold the quad as a plain base object; null or an object of another class fails the cast
// and nothing is drawn.
void DrawQuadMesh(TBaseObject* quad, TRenderPass& pass) {
    if (auto* mesh = dynamic_cast<TMeshData*>(quad)) mesh->Draw(pass);
}

void ReleaseQuadMesh(TBaseObject* quad) {
    if (auto* mesh = dynamic_cast<TMeshData*>(quad)) mesh->InvalidateBuffers(true);
}

// ---------------------------------------------------------------------------------------------

void TVariableMeshData::InitTracking(foundation::TObject* owner) {
    TMeshData::InitTracking(owner);
    // Set after the inherited call, so that it holds whatever that call decided about tracking.
    Tracked = false;
}

void TVariablePointsData::AfterCreate() {
    TVariableMeshData::AfterCreate();
    PointValues = TBaseObject::New<foundation::TSingleList>(this);
}

void TVariablePointsData::Create(foundation::TObject* owner) {
    TVariableMeshData::Create(owner);
    Kind = pkPoints;
}

// Adds the per-point values to the streams the base class binds; PointValues must exist by then,
// which is why AfterCreate makes it.
void TVariablePointsData::BindBufferLists() {
    TVariableMeshData::BindBufferLists();
    Buffer->AddFloatStream(PointValues);
}

void TVariablePointsData::Destroy() {
    foundation::FreeAndNil(PointValues);
    TVariableMeshData::Destroy();
}

void TVariablePointsData::Clear() {
    TVariableMeshData::Clear();
    if (PointValues) PointValues->Clear();
}

// ---------------------------------------------------------------------------------------------
// TMaterialMeshes

void TMaterialMeshData::SetMaterial(TMaterial* material) {
    // Keeps the link in step with the pointer: the old one is broken before the new one is made,
    // and Unlink clears the pointer when the material goes away. Order is not updated here, so
    // whoever sets a material sets the order as well.
    if (material == Material) return;
    if (Material) TBaseObject::BreakLink(this, Material);
    Material = material;
    if (Material) TBaseObject::Link(this, Material);
}

void TMaterialMeshData::Unlink(TBaseObject* other) {
    if (other == Material) Material = nullptr;
    TMeshData::Unlink(other);
}

// Batches produced by SplitBatches are passed over, because adding to one would push it past its
// limit again. A null material is a key like any other and gets its own batch.
TMaterialMeshData* TMaterialMeshes::FindOrAddBatch(TMaterial* material, std::uint8_t kind) {
    for (int i = 0; i < Count; ++i) {
        TMaterialMeshData* b = Batch(i);
        if (!b->Split && b->Material == material && b->Kind == kind) return b;
    }
    auto* b = TBaseObject::New<TMaterialMeshData>(this);
    b->Kind = kind;
    b->SetMaterial(material);
    b->Order = material ? material->BatchOrder() : 0;
    Add(b);
    return b;
}

void TMaterialMeshes::AddMesh(TMaterial* material, TMeshData* mesh, std::int32_t tag, const TMat4d* matrix,
                              const TVec3s& offset) {
    AppendMesh(FindOrAddBatch(material, pkTriangleList), mesh, offset, tag, matrix);
}

// Merges the batches of another list into this one by material. The cached tags and origins are
// not carried over: the triangles get the given tag and the vertices the given offset.
void TMaterialMeshes::AddCache(TMaterialMeshes* cache, const TVec3s& offset, std::int32_t tag,
                               const TMat4d* matrix) {
    if (!cache) return;
    for (int i = 0; i < cache->Count; ++i) {
        TMaterialMeshData* b = cache->Batch(i);
        AppendMesh(FindOrAddBatch(b->Material, pkTriangleList), b, offset, tag, matrix);
    }
}

// Appends a mesh to a batch of the same kind and does nothing when the kinds differ. Adding many
// small meshes stays cheap because Reserve doubles the capacity first.
void TMaterialMeshes::AppendMesh(TMaterialMeshData* batch, TMeshData* mesh, const TVec3s& offset,
                                 std::int32_t tag, const TMat4d* matrix) {
    if (!batch || !mesh || batch->Kind != mesh->Kind) return;
    const std::int32_t n = mesh->Vertices->Count;
    Reserve(batch->Vertices, n);
    Reserve(batch->Normals, mesh->Normals->Count);
    Reserve(batch->Tangents, mesh->Tangents->Count);
    Reserve(batch->Binormals, mesh->Binormals->Count);
    Reserve(batch->TexCoords, mesh->TexCoords->Count);
    Reserve(batch->Origins, n);
    Reserve(batch->Indexes, mesh->Indexes->Count);
    Reserve(batch->TriangleTags, mesh->GetTriangleCount());
    Reserve(batch->Colors, mesh->Colors->Count);
    if (matrix) {
        // Directions take the 3 x 3 part alone, so that the translation in the matrix moves the
        // points but not the normals.
        const foundation::TMat3d m3 = foundation::Mat4dToMat3d(*matrix);
        batch->EditVertices()->AppendTransformed(mesh->Vertices, *matrix);
        batch->EditNormals()->AppendTransformedDirections(mesh->Normals, m3);
        batch->EditTangents()->AppendTransformedDirections(mesh->Tangents, m3);
        batch->EditBinormals()->AppendTransformedDirections(mesh->Binormals, m3);
    } else {
        batch->EditVertices()->AppendList(mesh->Vertices);
        batch->EditNormals()->AppendList(mesh->Normals);
        batch->EditTangents()->AppendList(mesh->Tangents);
        batch->EditBinormals()->AppendList(mesh->Binormals);
    }
    batch->EditTexCoords()->AppendList(mesh->TexCoords);
    // The offset is not added to the positions; it is stored once per vertex and reaches the
    // buffer as the extra vector stream bound in BindBufferLists.
    batch->Origins->AddCopies(offset, n);
    batch->Indexes->AppendList(mesh->Indexes);
    // One entry per triangle, all with the same tag (the step is 0), so a triangle of the batch
    // can be traced back to the mesh it came from.
    batch->TriangleTags->AddSeries(tag, 0, mesh->GetTriangleCount());
    batch->EditColors()->AppendList(mesh->Colors);
    if (mesh->LinkedMesh) {
        if (!batch->LinkedMesh) {
            batch->LinkedMesh = TBaseObject::New<TMeshData>(batch);
            batch->LinkedMesh->Kind = mesh->LinkedMesh->Kind;
        }
        batch->LinkedMesh->EditVertices()->AppendList(mesh->LinkedMesh->Vertices);
        batch->LinkedMesh->EditNormals()->AppendList(mesh->LinkedMesh->Normals);
    }
}

void TMaterialMeshes::Render(TRenderPass& pass, bool highlight) {
    TRenderContext* context = pass.Context;
    if (!context) return;
    context->LightTransform = foundation::Mat4dToMat4s(pass.PassMatrix);
    for (int i = 0; i < Count; ++i) {
        TMaterialMeshData* b = Batch(i);
        // The flags are saved and put back around each batch, so rfMaterialBatch does not leak
        // into whatever is drawn next.
        const std::uint32_t flags = context->RenderFlags;
        context->SetRenderFlags(flags | rfMaterialBatch);
        // The highlight flag takes part in the decision: the base material's IsTransparent returns
        // it unchanged, so a highlighted batch of such a material counts as transparent. A batch
        // without a material counts as opaque.
        const bool transparent = b->Material && b->Material->IsTransparent(highlight);
        if (transparent) {
            // At level 0 a transparent batch is put off until the opaque ones are drawn, and the
            // queue is given the batch's raw pointer, so the batch must live until the queue has
            // run. At level 1 it is drawn at once, as it would otherwise be queued again.
            if (pass.PassLevel == 0)
                QueueSecondPass(pass.SecondPass, pass, highlight ? 1 : 0,
                                TSecondPassRoutine{&DrawQueuedBatch, b});
            else if (pass.PassLevel == 1)
                DrawQueuedBatch(b, pass, highlight ? 1 : 0);
        } else if (pass.PassLevel == 0) {
            DrawQueuedBatch(b, pass, highlight ? 1 : 0);
        }
        context->SetRenderFlags(flags);
    }
}

void TMaterialMeshes::DrawAll(TRenderPass& pass) {
    for (int i = 0; i < Count; ++i)
        Batch(i)->Draw(pass);
}

// Merges the extents of the batches, with the matrix applied when given. When no batch has
// vertices it returns false and leaves box as it was.
bool TMaterialMeshes::GetBounds(const TMat4d* matrix, foundation::TBox3d& box) const {
    bool any = false;
    TVec3d mn{1e300, 1e300, 1e300}, mx{-1e300, -1e300, -1e300};
    for (int i = 0; i < Count; ++i) {
        const TMaterialMeshData* b = Batch(i);
        // An empty batch has no extents, and including it could pull the box towards a meaningless
        // point.
        if (b->Vertices->Count == 0) continue;
        TVec3d lo, hi;
        b->Vertices->GetTransformedExtents(matrix, lo, hi);
        mn = {std::min(mn.x, lo.x), std::min(mn.y, lo.y), std::min(mn.z, lo.z)};
        mx = {std::max(mx.x, hi.x), std::max(mx.y, hi.y), std::max(mx.z, hi.z)};
        any = true;
    }
    if (any) {
        box.min = mn;
        box.max = mx;
    }
    return any;
}

bool TMaterialMeshes::HasVertices(const TMaterialMeshes* list) {
    if (!list) return false;
    for (int i = 0; i < list->Count; ++i)
        if (list->Batch(i)->Vertices->Count > 0) return true;
    return false;
}

// Cuts large triangle-list batches into parts of at most limit vertices. Parts are taken from the
// tail and inserted right after the batch, which keeps the order: 18 vertices with a limit of 7,
// lowered to 6, first give 12 to 17, then 6 to 11 in front of them, and 0 to 5 stay in the batch.
void TMaterialMeshes::SplitBatches(std::int32_t limit) {
    if (limit <= 0) return;
    // Whole triangles only: the limit down to a multiple of 3, at least one triangle.
    limit = std::max<std::int32_t>(3, limit - limit % 3);
    // Runs backwards because parts are inserted at i + 1: the batches still to be visited keep
    // their positions.
    for (int i = Count - 1; i >= 0; --i) {
        TMaterialMeshData* b = Batch(i);
        if (b->Split || b->Kind != pkTriangleList) continue;
        while (b->Vertices->Count > limit) {
            auto* part = TBaseObject::New<TMaterialMeshData>(this);
            part->Split = 1;
            part->Kind = b->Kind;
            part->Order = b->Order;
            part->SetMaterial(b->Material);
            part->StoreTangents = b->StoreTangents;
            Insert(i + 1, part);
            // Read before anything is moved, since MoveTail compares each list with the vertex
            // count as it was.
            const std::int32_t nv = b->Vertices->Count;
            MoveTail<TAffineVectorList>(b->TexCoords, part->EditTexCoords(), limit, nv);
            MoveTail<TAffineVectorList>(b->Normals, part->EditNormals(), limit, nv);
            MoveTail<TAffineVectorList>(b->Tangents, part->EditTangents(), limit, nv);
            MoveTail<TAffineVectorList>(b->Binormals, part->EditBinormals(), limit, nv);
            MoveTail<TAffineVectorList>(b->Origins, part->Origins, limit, nv);
            // Tags run parallel to triangles, not vertices, hence a third of both counts.
            MoveTail<foundation::TIntegerList>(b->TriangleTags, part->TriangleTags, limit / 3, nv / 3);
            MoveTail<foundation::TIntegerList>(b->Colors, part->EditColors(), limit, nv);
            b->EditVertices()->MoveRangeTo(part->EditVertices(), nv - limit, limit);
        }
    }
}

// Ascending by Order, the sort key FindOrAddBatch took from the material, so batches whose
// materials share a key are drawn next to each other.
void TMaterialMeshes::SortBatches() {
    Sort([](foundation::TBaseList* list, int a, int b) {
        const int oa = static_cast<TMaterialMeshData*>(list->Items[a])->Order;
        const int ob = static_cast<TMaterialMeshData*>(list->Items[b])->Order;
        return oa < ob ? -1 : (oa > ob ? 1 : 0);
    });
}

// The tessellator writes straight into the lists of the new mesh through the target, so no copy is
// made. The mesh is returned even when the contours yield no triangles.
TMeshData* ToMeshData(const geometry::TContours& contours, foundation::TObject* owner) {
    TMeshData* mesh = TBaseObject::New<TMeshData>(owner);
    const geometry::TTessellationTarget front = mesh->EditTarget();
    geometry::Tessellate(contours, &front, nullptr, true, 0, 0.0, nullptr);
    return mesh;
}

} // namespace render
