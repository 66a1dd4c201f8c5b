#pragma once
// Mesh data: the one geometry type of the system. A mesh holds parallel per-vertex lists
// (positions, texture coordinates, normals, tangents, binormals, colours, a second position
// stream), an optional index list, a primitive kind and a vertex buffer resource that uploads the
// lists when they changed. TMaterialMeshes collects the meshes of many objects into one batch per
// material, drawn in the opaque and the transparent passes.
//
//   TMeshData   0x101201 ID; 0x101608 kind (1 byte); groups 0x101601 vertices, 0x101602 texture
//               coordinates, 0x101603 normals, 0x101604 tangents and 0x101605 binormals (with
//               StoreTangents), 0x101606 indexes and 0x101607 colours (when the list has an ID)
//
// Primitive kinds: 0 points, 1 line list, 2 line strip, 5 triangle list, 6 triangle strip,
// 7 triangle fan, 8 quads (geometry work only, never drawn). UI thread only.
#include "render/Resources.h"

#include "foundation/BaseLists.h"
#include "foundation/ClusteredIO.h"
#include "foundation/Matrices.h"
#include "foundation/VectorLists.h"

#include <array>
#include <cstdint>

namespace geometry {
class TContours;
struct TTessellationTarget;
} // namespace geometry

namespace render {

class TMaterial;
class TRenderContext;
struct TRenderPass;

inline constexpr std::uint32_t tagMeshVertices = 0x101601;
inline constexpr std::uint32_t tagMeshTexCoords = 0x101602;
inline constexpr std::uint32_t tagMeshNormals = 0x101603;
inline constexpr std::uint32_t tagMeshTangents = 0x101604;
inline constexpr std::uint32_t tagMeshBinormals = 0x101605;
inline constexpr std::uint32_t tagMeshIndexes = 0x101606;
inline constexpr std::uint32_t tagMeshColors = 0x101607;
inline constexpr std::uint32_t tagMeshKind = 0x101608;

inline constexpr std::uint8_t pkPoints = 0;
inline constexpr std::uint8_t pkLineList = 1;
inline constexpr std::uint8_t pkLineStrip = 2;
inline constexpr std::uint8_t pkTriangleList = 5;
inline constexpr std::uint8_t pkTriangleStrip = 6;
inline constexpr std::uint8_t pkTriangleFan = 7;
inline constexpr std::uint8_t pkQuads = 8;

// The list classes (each its own class so that files name it).
class TMeshAffineVectorList : public foundation::TAffineVectorList {};
class TVerticesList : public TMeshAffineVectorList {};
class TTexCoordList : public TMeshAffineVectorList {};
class TNormalsList : public TMeshAffineVectorList {};
class TTangentsList : public TMeshAffineVectorList {};
class TBinormalsList : public TTangentsList {};
class TMeshIntegerList : public foundation::TIntegerList {};
class TIndexesList : public TMeshIntegerList {};
class TColorsList : public TMeshIntegerList {};

// The number of primitives of a kind for n elements (0 for counts below 0 and unknown kinds).
std::int32_t PrimitiveCount(std::uint8_t kind, std::int32_t n);

// A number no mesh change had before (UI thread only).
std::uint64_t NextMeshStamp();

// The device copy of a mesh's lists (a back end derives it; the recording back end records binds
// and draws).
class TVertexBuffer : public TRes {
public:
    bool UpToDate = false;                          // the device copy matches the lists
    foundation::TBaseList* VectorStreams = nullptr; // extra vector streams (not owned items), made on demand
    foundation::TBaseList* FloatStreams = nullptr;  // extra float streams, made on demand
    foundation::TAffineVectorList* Vertices = nullptr;
    foundation::TAffineVectorList* TexCoords = nullptr;
    foundation::TAffineVectorList* Normals = nullptr;
    foundation::TAffineVectorList* Tangents = nullptr;
    foundation::TAffineVectorList* Binormals = nullptr;
    foundation::TIntegerList* Colors = nullptr;
    foundation::TIntegerList* Indexes = nullptr;

    void Destroy() override;

    // Uploads what changed and sets the streams; false when the buffer cannot be bound.
    virtual bool Bind(TRenderContext* context) = 0;
    virtual bool Unbind(TRenderContext* context) = 0;
    virtual void Draw(std::uint8_t kind, TRenderContext* context) = 0;

    void BindLists(foundation::TAffineVectorList* vertices, foundation::TAffineVectorList* texCoords,
                   foundation::TAffineVectorList* normals, foundation::TAffineVectorList* tangents,
                   foundation::TAffineVectorList* binormals, foundation::TIntegerList* colors,
                   foundation::TIntegerList* indexes);
    void AddVectorStream(foundation::TAffineVectorList* list);
    void AddFloatStream(foundation::TSingleList* list);
    void MarkChanged() { UpToDate = false; }
};

class TMeshData : public foundation::TBaseObject, public foundation::IClusteredIO {
public:
    // Fields, in order.
    std::uint8_t StoreTangents = 0;
    TVertexBuffer* Buffer = nullptr; // owned (nil without a buffers list; made when first drawn)
    TVerticesList* Vertices = nullptr;
    TTexCoordList* TexCoords = nullptr;
    TNormalsList* Normals = nullptr;
    TTangentsList* Tangents = nullptr;
    TBinormalsList* Binormals = nullptr;
    TIndexesList* Indexes = nullptr;
    foundation::TIntegerList* TriangleTags = nullptr; // one per triangle; not stored
    float PointSize = 1.0f;
    TMeshData* LinkedMesh = nullptr; // owned, drawn before this one
    TColorsList* Colors = nullptr;
    TVerticesList* Origins = nullptr; // per vertex: the offset of the object it came from
    std::uint8_t Kind = pkTriangleList;
    // Taken anew (NextMeshStamp) when the mesh is made and at every change through its edit
    // accessors, Clear and InvalidateBuffers: what is built from the mesh is up to date while the
    // stamp it was built at stays.
    std::uint64_t ChangeStamp = 0;

    void AfterCreate() override;
    void Create(foundation::TObject* owner) override;
    void Destroy() override;

    // --- virtual operations, in slot order
    virtual void FlipTriangle(std::int32_t firstVertex);
    virtual void GeometryChanged() {}
    virtual bool Draw(TRenderPass& pass);
    virtual void Clear();
    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;

    // Edit accessors: the list, with the buffer marked not up to date.
    TVerticesList* EditVertices();
    TTexCoordList* EditTexCoords();
    TNormalsList* EditNormals();
    TTangentsList* EditTangents();
    TBinormalsList* EditBinormals();
    TColorsList* EditColors();
    TVerticesList* GetVertices(bool readOnly);
    // The five lists a tessellation fills (through the edit accessors).
    geometry::TTessellationTarget EditTarget();

    // With release the buffer's device object is released, else it is only marked; the linked mesh
    // is only marked.
    void InvalidateBuffers(bool release);
    std::int32_t GetElementCount() const;
    std::int32_t GetTriangleCount() const;
    // The corners of triangle i (element indexes resolved through Indexes).
    std::array<std::int32_t, 3> GetTriangle(std::int32_t i) const;

    void ComputeFaceNormals();
    void ComputeTangents();
    std::int32_t EnsureTangents();
    void GenerateTexCoords();
    void ScaleTexCoords(const foundation::TVec3d& size);
    void ScaleBy(double factor);
    void Transform(const foundation::TMat4d& m);
    void FlipWinding();
    void MakeQuad();

    // The buffers list freed the buffer (the device went away): the mesh draws nothing until
    // it gets a new one.
    void BufferDestroyed(foundation::TBaseObject* sender);
    // Makes the buffer from the buffers list when the mesh has none (a mesh made before the list
    // existed gets it when first drawn); false without one.
    bool EnsureBuffer();

protected:
    // A change of the lists: a new stamp, and the buffer marked not up to date.
    void MarkChanged();
    // Binds the lists to a buffer just made.
    virtual void BindBufferLists();
    // The list object a child group names (nil for other roles).
    foundation::TCustomList* ListForRole(std::uint32_t role) const;
};

// Mesh data the undo journal does not follow (geometry that is rebuilt often).
class TVariableMeshData : public TMeshData {
public:
    void InitTracking(foundation::TObject* owner) override;
};

// Points with a float per point (an extra float stream, cleared with the mesh).
class TVariablePointsData : public TVariableMeshData {
public:
    foundation::TSingleList* PointValues = nullptr; // owned

    void AfterCreate() override;
    void Create(foundation::TObject* owner) override;
    void Destroy() override;
    void Clear() override;

protected:
    void BindBufferLists() override;
};

// One batch of a material.
class TMaterialMeshData : public TMeshData {
public:
    std::uint8_t Split = 0;        // made by splitting
    std::int32_t Order = 0;        // the material class's batch order
    TMaterial* Material = nullptr; // linked: a freed material leaves the batch without one

    void SetMaterial(TMaterial* material);
    void Unlink(foundation::TBaseObject* other) override;
};

// The batches of many meshes, one per material and kind.
class TMaterialMeshes : public foundation::TBaseOwnList {
public:
    TMaterialMeshData* Batch(int index) const { return static_cast<TMaterialMeshData*>(Items[index]); }

    TMaterialMeshData* FindOrAddBatch(TMaterial* material, std::uint8_t kind);
    void AddMesh(TMaterial* material, TMeshData* mesh, std::int32_t tag, const foundation::TMat4d* matrix,
                 const foundation::TVec3s& offset);
    void AddCache(TMaterialMeshes* cache, const foundation::TVec3s& offset, std::int32_t tag,
                  const foundation::TMat4d* matrix);
    static void AppendMesh(TMaterialMeshData* batch, TMeshData* mesh, const foundation::TVec3s& offset,
                           std::int32_t tag, const foundation::TMat4d* matrix);
    void Render(TRenderPass& pass, bool highlight);
    void DrawAll(TRenderPass& pass);
    bool GetBounds(const foundation::TMat4d* matrix, foundation::TBox3d& box) const;
    static bool HasVertices(const TMaterialMeshes* list);
    // Splits every triangle-list batch above the limit into batches of at most the limit; the
    // limit is taken down to a multiple of 3 (at least 3) so that no triangle is cut apart. A limit
    // of 0 or less splits nothing.
    void SplitBatches(std::int32_t limit);
    void SortBatches();
};

// A mesh made from a contour set (front faces only, through the tessellator).
TMeshData* ToMeshData(const geometry::TContours& contours, foundation::TObject* owner = nullptr);

} // namespace render
