#pragma once
// The node of the scene graph. Every visible thing of a project (rooms and walls, tile surfaces
// with their areas, rows and cells, mirrors, imported objects, cameras, print items) is a
// TBaseSceneObject or derives from one.
//
// Placement. A node keeps a local 4x4 matrix (row vectors: a point is multiplied on the left, the
// translation is row 3, A x B applies A first) in step with five observable vectors: position,
// Y axis, Z axis, rotation (angles about X, Y, Z) and pivot. Row 0 of the local matrix is
// Y x Z, row 1 the Y axis, row 2 the Z axis, row 3 the position. The absolute matrix is
// local x parent's ChildFrameMatrix; its inverse is parent's InverseChildFrameMatrix x
// inverse(local), never the inverse of the product.
//
// Caches. The local and absolute matrices live in the node's placement block (scene/SceneFrames.h);
// the inverse local and inverse absolute matrices are heap blocks made on first use. Each is valid
// while its bit of the validity set is on. Any change of the local matrix clears bits 0 to 2 at
// once and ends with Changed, whose ResetCaches clears the whole set and the light position of the
// node and of every descendant (by a stamp on the node that the descendants check, not by a walk);
// so does a change of parent. Code that changes what a parent's ChildFrameMatrix answers calls
// Changed or ResetCaches on the parent. The descendants a reset reaches are those whose chain of
// parents leads to the node: every child list makes the list's owner its items' parent.
//
// Children live in the owned child list (scene/ChildList.h), made on first use by Children().
// Drawing goes through the rendering passes: the drawing operations are declared here and run by
// them.
#include "foundation/BaseClass.h"
#include "foundation/ClusteredIO.h"
#include "foundation/Commands.h"
#include "foundation/VectorTypes.h"
#include "scene/SceneFrames.h"
#include "scene/ValueObjects.h"

#include <cstdint>
#include <string>

namespace foundation {
class TDAffineVectorList;
class TDMatrixStack;
class TBaseList;
} // namespace foundation

namespace render {
struct TRenderPass;
} // namespace render

namespace scene {

using foundation::TBox3d;
using foundation::TCommandParamsBase;
using foundation::TMat4d;
using foundation::TVec3s;

class TChildList;
class TBaseObjectsList;
class TBatchContext;
class TSnapInfoList;
class IScene;

// Record and role tags of scene objects.
inline constexpr std::uint32_t tagSceneName = 0x26025;
inline constexpr std::uint32_t tagSceneOwner = 0x10120F;
inline constexpr std::uint32_t tagSceneParent = 0x101202;
inline constexpr std::uint32_t tagSceneSelected = 0x2601C;
inline constexpr std::uint32_t tagSceneVisible = 0x26022;
inline constexpr std::uint32_t tagSceneSnapHit = 0x101206;
inline constexpr std::uint32_t tagSceneMoving = 0x101207;
inline constexpr std::uint32_t tagSceneMatrix = 0x101203;
inline constexpr std::uint32_t tagSceneLight = 0x101208;
inline constexpr std::uint32_t tagSceneCutsTiles = 0x101403;
inline constexpr std::uint32_t tagSceneSkipped = 0x101204;
inline constexpr std::uint32_t rolePosition = 0x101209;
inline constexpr std::uint32_t roleYAxis = 0x10120A;
inline constexpr std::uint32_t roleZAxis = 0x10120B;
inline constexpr std::uint32_t roleRotation = 0x10120C;
inline constexpr std::uint32_t rolePivot = 0x25003;
inline constexpr std::uint32_t roleChildList = 0x101205;
inline constexpr std::uint32_t roleBranchCache = 0x10120D;
inline constexpr std::uint32_t roleDrawnAfter = 0x101210;

// Property IDs (= command codes) the node offers, and their sort keys.
inline constexpr std::uint8_t cmSetPosition = 35;
inline constexpr std::uint8_t cmSetRotation = 38;
inline constexpr std::uint8_t cmSetPivot = 11;
inline constexpr std::uint8_t cmTurnStart = 13;
inline constexpr std::uint8_t cmTurn = 14;
inline constexpr std::uint8_t cmTurnEnd = 15;
inline constexpr std::uint8_t cmDeleteSelected = 60;
inline constexpr std::uint8_t cmRealign = 71;
inline constexpr std::uint8_t cmDeselect = 79;
inline constexpr std::int32_t skPosition = 10;
inline constexpr std::int32_t skRotation = 20;

// Bits of the cache validity set.
inline constexpr int cvInverseLocal = 0;
inline constexpr int cvPlacement = 1;
inline constexpr int cvInversePlacement = 2;
inline constexpr int cvAbsolute = 3;
inline constexpr int cvInverseAbsolute = 4;
inline constexpr int cvAlignedAbsolute = 6;
inline constexpr int cvAlignedInverseAbsolute = 7;
inline constexpr int cvGeometry = 9;
inline constexpr int cvInverseGeometry = 10;
// Bits 0 to 2: what a new local matrix makes stale at once.
inline constexpr std::uint16_t cvLocalMask = 0x7;

// State bits.
inline constexpr std::uint8_t sbRebuildGeometry = 1;
inline constexpr std::uint8_t sbPlacing = 2;
inline constexpr std::uint8_t sbReadingOffsets = 4;

// The light source an object computes its light position from: the light position, then the
// matrix the chosen point is taken through (the pass matrix or the branch matrix), then the floor
// height the grazing correction folds the light over.
struct TLightSource {
    TVec3d Position{0, 0, 0};
    TMat4d Matrix = foundation::IdentityMat4d;
    double FloorHeight = 0.0;
};

// X turned about the line where the planes through P with unit normals a and b meet, so that its
// angle from plane b becomes its angle from plane a (X itself when the planes are parallel, X
// mirrored at plane (P, a) when they face each other).
TVec3d Fold(const TVec3d& x, const TVec3d& p, const TVec3d& a, const TVec3d& b);

// Selection.
class ISelectable {
public:
    virtual bool IsSelected() = 0;
    virtual void SetSelected(bool value) = 0;

protected:
    ~ISelectable() = default;
};

// A snap candidate callback (scene/SnapCandidates.h): the object that offers the point, the point's
// snap kind and the point in world coordinates; answers whether the source should go on offering.
using TSnapPointCallback = bool (*)(void* data, foundation::TObject* source, std::uint8_t kind,
                                    const TVec3d& point);

// The source of snap points.
class ISnapPointSource {
public:
    virtual void EnumSnapPoints(TSnapInfoList* list, TSnapPointCallback callback, void* data) = 0;

protected:
    ~ISnapPointSource() = default;
};

class TBaseSceneObject;
// The object as a scene object, or nil: dynamic_cast, with the dynamic types met before answered
// from a small table (the child lists ask this for every item of every walk).
TBaseSceneObject* AsSceneObject(TObject* obj);

// The parent and the placement block, in a base laid out right after the object model's fields: the
// walks over the matrices read nothing of an object but these and its class (the first two cache
// lines of the object).
struct TSceneObjectLinks {
    TBaseSceneObject* Parent = nullptr;
    TSceneFrame* const FrameBlock = AllocateSceneFrame();
};

class TBaseSceneObject : public TBaseObject,
                         public TSceneObjectLinks,
                         public foundation::INamedObject,
                         public ISnapPointSource,
                         public foundation::IClusteredIO,
                         public ISelectable {
public:
    // Fields, in their documented order.
    std::uint8_t SnapHit = 0;
    std::uint8_t FreedByList = 0;
    std::string Name;
    TVectorObject* Position = nullptr;
    TVectorObject* YAxis = nullptr;
    TVectorObject* ZAxis = nullptr;
    TRotationVector* Rotation = nullptr;
    // Parent: in TSceneObjectLinks, with the placement block (local and absolute matrices, cache
    // validity).
    TVec3s LightPosition{0, 0, 0};
    TLightValidity LightPositionValid{FrameBlock};
    TCacheValidity CacheValid{FrameBlock};
    std::uint8_t StateBits = 0;
    TChildList* ChildList = nullptr;
    // The absolute matrix at the start of a turn: a heap block made by the first turn (nil until
    // then, which a turn without its start reads as the identity).
    TMat4d* TurnStartMatrix = nullptr;
    TVec3d MoveAnchor{0, 0, 0};
    TVec3d TurnPivotPoint{0, 0, 0};
    TVectorObject* Pivot = nullptr;
    TBaseObject* BranchCache = nullptr;      // the rendering passes' branch cache
    TBaseObjectsList* DrawnAfter = nullptr;  // drawn after the branch cache
    TBaseObjectsList* DrawnBefore = nullptr; // drawn before the branch cache
    std::uint8_t Visible = 1;
    std::uint8_t Selected = 0;
    std::uint8_t Moving = 0;
    TMat4d& Local = FrameBlock->Local;
    foundation::TDAffineVectorList* SnapPoints = nullptr;
    TMat4d* InverseLocalCache = nullptr;
    TMat4d* InverseAbsoluteCache = nullptr; // (the absolute matrix itself lives in the frame)
    std::uint8_t CutsTiles = 0;
    std::uint8_t Template = 0;

    TBaseSceneObject() { FrameBlock->Owner = this; }
    // Scene objects come from pools by size class (scene/SceneFrames.h).
    static void* operator new(std::size_t size) { return AllocateSceneObject(size); }
    static void operator delete(void* p, std::size_t size) { ReleaseSceneObject(p, size); }
    ~TBaseSceneObject() override;
    void Create(TObject* owner) override;
    void AfterCreate() override;
    void Destroy() override;
    void Assign(TBaseObject* source) override;
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override;

    // A delete record (its ID already read) that names this object's child list: frees the list
    // and answers rrSkip; otherwise rrNotMine. Derived classes that read the record for sub-objects
    // of their own pass the ID on here.
    int DeleteChildListRecord(TClusterReadContext& context, std::uint32_t id);

    // --- virtual operations, in slot order

    // 1. Frees the object a reference points to and clears the reference.
    virtual void FreeSubObject(TBaseObject*& ref);
    // 2. Unless the light position is valid, ComputeLightPosition.
    virtual void UpdateLightPosition(const TLightSource& light);
    // 3.
    void SetSelected(bool value) override;
    // 4, 5. The moving flag (not journalled).
    virtual bool IsMoving() { return Moving != 0; }
    virtual void SetMoving(bool value) { Moving = value ? 1 : 0; }
    // 6, 7. Branch cache building (the rendering passes).
    virtual void CollectBatchGeometry(TBatchContext& batch);
    virtual void CollectChildBatches(TBatchContext& batch);
    // 8 to 11. Drawing of the main and the plain pass (the rendering passes).
    virtual void DrawSelf(render::TRenderPass& pass);
    virtual void Render(render::TRenderPass& pass);
    virtual void DrawSelfPlain(render::TRenderPass& pass);
    virtual void RenderPlain(render::TRenderPass& pass);
    // 12. Invalidates the project scene's shadow (when in a scene), then ResetCaches.
    virtual void Changed();
    // 13. Runs right after a new local matrix is stored.
    virtual TBaseSceneObject* ConstrainPlacement() { return this; }
    // 14. A placement vector was edited.
    virtual void VectorChanged(TVectorObject* vector);
    // 15. Re-places the object inside its parent; whether it moved.
    virtual bool ApplyAlignment() { return false; }
    // 16. After ApplyAlignment moved the object.
    virtual void Realigned() {}
    // 17. Lets the object push another one out of itself.
    virtual bool PushOutObject(TBaseSceneObject*) { return false; }
    // 18, 19.
    virtual void ChildAdded(TBaseSceneObject*) {}
    virtual void ChildRemoved(TBaseSceneObject*) {}
    // 20. Changed.
    virtual void ParentChanged() { Changed(); }
    // 21. The local matrix.
    virtual void GetPlacementMatrix(TMat4d& out) { out = FrameBlock->Local; }
    // 22, 23. Invalidate the project scene's shadow (when in a scene).
    virtual void InvalidateScene();
    virtual void VisibilityChanged() { InvalidateScene(); }
    // 24.
    bool IsSelected() override { return Selected != 0; }
    // 25 to 30.
    virtual bool CanMove() { return false; }
    virtual bool CanPlace() { return false; }
    virtual bool CanResize() { return false; }
    virtual bool CanDelete() { return false; }
    virtual bool CanEdit() { return false; }
    virtual bool IsLocked() { return false; }
    // 31. Journals the object and clears the moving flag.
    virtual void EndMove();
    // 32. While kind 0 is allowed: the 27 points of the bounding box (corners, edge middles, face
    // centres, centre; cached in the object's frame until the move, turn or resize ends) that the
    // object itself does not hide from the eye, as kind 0 with the object as source.
    void EnumSnapPoints(TSnapInfoList* list, TSnapPointCallback callback, void* data) override;
    // 33, 34. Render / RenderPlain of every child in list order.
    virtual void RenderChildren(render::TRenderPass& pass);
    virtual void RenderChildrenPlain(render::TRenderPass& pass);
    // 35, 36.
    virtual void ResetChildCaches();
    virtual void InvalidateChildLightPositions();
    // 37. Appends itself when selected, then asks every child.
    virtual void CollectSelected(foundation::TBaseList* list);
    // 38. Asks every child to free its device resources.
    virtual void ReleaseRenderResources();
    // 39 to 41. Persistence.
    virtual void WriteClusters(TClusterWriteContext& context);
    virtual int ReadCluster(TClusterReadContext& context);
    virtual TChildAnswer SubObjectForTag(TClusterReadContext& context, std::uint32_t tag);
    // Asked by its child lists before a record makes a child of the class: raises
    // EDamagedRecords for a class the object cannot hold. Any class here.
    virtual void CheckChildClass(const foundation::TBaseClass& cls) { (void)cls; }
    // 42. Grows the box by every child's box.
    virtual void AccumulateBounds(TBox3d& box, foundation::TDMatrixStack& stack, bool recurse);
    // 43. The plane in which a drag moves the object.
    virtual bool GetParentFrame(foundation::TMoveParams* params, TVec3d& point, TVec3d& normal);
    // 44.
    virtual void NameChanged() {}
    // 45.
    virtual bool IsInScene() { return true; }
    // 46 to 53. Matrices.
    virtual TMat4d LocalMatrix() { return FrameBlock->Local; }
    virtual const TMat4d& LocalInverseMatrix() { return CachedLocalInverse(); }
    virtual const TMat4d& AbsoluteMatrix() { return CachedAbsoluteMatrix(); }
    virtual const TMat4d& InverseAbsoluteMatrix() { return CachedInverseAbsoluteMatrix(); }
    virtual const TMat4d& GeometryMatrix() { return AbsoluteMatrix(); }
    virtual const TMat4d& InverseGeometryMatrix() { return InverseAbsoluteMatrix(); }
    virtual const TMat4d& ChildFrameMatrix() { return AbsoluteMatrix(); }
    virtual const TMat4d& InverseChildFrameMatrix() { return InverseAbsoluteMatrix(); }
    // 54. The frame in which the object's box is measured for its children; none here.
    virtual bool OwnFrameMatrix(TMat4d&) { return false; }
    // 55.
    virtual void SetParent(TBaseSceneObject* newParent);
    // 56. The object's own box, under the matrix when one is given; false without geometry.
    virtual bool GetBoundingBox(TBox3d& box, const TMat4d* matrix);
    // 57.
    virtual bool CanHost(TBaseSceneObject*) { return false; }
    // 58. The ray against the plane through the absolute position with the absolute Z axis.
    virtual bool IntersectSegment(const TVec3d& origin, const TVec3d& direction, TVec3d& point,
                                  TVec3d& normal);
    // 59. Walks up the parents from this object until one hosts the object.
    virtual bool FindHost(TBaseSceneObject* obj, TBaseSceneObject*& host);
    // 60. Builds the branch cache (flag 8: a new cache the caller owns) and answers it.
    virtual TBaseObject* BuildBranchCache(std::uint32_t flags);
    // 61. Clears the light position and the validity set, then ResetChildCaches.
    virtual void ResetCaches();

    // --- placement and frames
    void SetLocalMatrix(const TMat4d& m);
    void MatrixFromVectors();
    void UpdateVectorsFromMatrix();
    TVec3d GetSideVector();
    // A valid cache answers at once; otherwise it is computed out of line.
    const TMat4d& CachedAbsoluteMatrix() {
        const TSceneFrame& f = *FrameBlock;
        if (f.SeenGeneration == CurrentResetGeneration() && (f.Bits & (1u << cvAbsolute))) return f.Absolute;
        return ComputeAbsoluteMatrix();
    }
    const TMat4d& CachedInverseAbsoluteMatrix();
    const TMat4d& CachedLocalInverse();
    // Allocates the block when missing (clearing the bit), computes into it when the bit is clear.
    template <class F>
    const TMat4d& GetCachedMatrix(TMat4d*& block, int bit, F&& compute) {
        const auto mask = static_cast<std::uint16_t>(1u << bit);
        if (!block) {
            block = new TMat4d(foundation::IdentityMat4d);
            CacheValid &= static_cast<std::uint16_t>(~mask);
        }
        if (!(CacheValid & mask)) {
            compute(*block);
            CacheValid |= mask;
        }
        return *block;
    }
    TMat4d MatrixRelativeTo(TBaseSceneObject* other);
    TMat4d MatrixInGeometryFrame(TBaseSceneObject* other);
    TMat4d MatrixInChildFrame(TBaseSceneObject* other);
    TMat4d ChildFrameInGeometryFrame(TBaseSceneObject* other);
    static TMat4d GeometryMatrixRelativeTo(TBaseSceneObject* obj, TBaseSceneObject* other);
    static TMat4d GeometryToChildFrame(TBaseSceneObject* obj, TBaseSceneObject* other);
    void OrbitAround(const TVec3d& pivot, double arcSide, double arcUp);
    void CenterInParent();
    // Moves the object under another parent; false when refused.
    bool ReparentTo(TBaseSceneObject* newParent);
    TVec3d MoveAnchorWorld();
    TVec3d PivotPointWorld();

    // --- tree and state
    TChildList* Children();
    void SetName(const std::string& text);
    std::string GetName() override { return Name; }
    void SetVisible(bool value);
    static void SetAllVisible(foundation::TBaseList* list, bool value);
    void SetSnapHit(bool value) { SnapHit = value ? 1 : 0; }
    static void InvalidateLightPosition(TBaseSceneObject* obj);
    void DropCaches();
    IScene* OwningScene();
    void RequestBoxShapeUpdate();
    bool GetTotalBounds(TBox3d& box, const TMat4d* matrix);
    void AccumulateChildBounds(TBaseSceneObject* child, TBox3d& box, foundation::TDMatrixStack& stack,
                               bool recurse);
    // Whether the Z axis points away from the eye of the pass's render context.
    bool IsFacingAway(render::TRenderPass& pass);
    bool IsFacingAway(const TVec3d& eye, const TMat4d& passMatrix);
    bool FacesPoint(const TMat4d& frame);
    void AddFootprint(foundation::TGetAffectingObjectsParams* params);

    // --- light
    void ComputeLightPosition(const TLightSource& light);
    // Brings the light position up to date for the pass and hands the render context the light
    // (the pass's own in a shadow-cube pass) and the pass matrix.
    void ApplyObjectLight(render::TRenderPass& pass);
    // Drops the snap point cache.
    void DropSnapPoints();

    // --- IClusteredIO
    void Write(TClusterWriteContext& context) override { WriteClusters(context); }
    int ReadRecord(TClusterReadContext& context) override { return ReadCluster(context); }
    TChildAnswer CreateChild(TClusterReadContext& context, std::uint32_t role, const std::string&,
                             const std::string&, std::uint32_t) override {
        return SubObjectForTag(context, role);
    }

private:
    const TMat4d& ComputeAbsoluteMatrix();
    void MakeVectors();
    void OnVectorChanged(TBaseObject* sender);
    // Deferred assignments of a load.
    void SetParentFromRef(TObject*& obj);
    void SetOwnerFromLoad(TObject*& obj);
    bool HitOfMove(foundation::TMoveParams* params, TVec3d& hit, TVec3d& normal);
    void TurnCommand(std::uint8_t code, foundation::TMoveParams* params);
};

} // namespace scene
