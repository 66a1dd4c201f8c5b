#pragma once
// The proxy caps of a box and the plane slicer.
//
// Outside the room builder's plan view a box shows, picks and tiles proxy caps instead of its
// planes and caps: one per plane, one for the ceiling, one for the floor, and one sloped plane for
// every wall lower than the ceiling. A proxy cap copies the outline, placement, name and material of
// its source; the plane slicer then cuts the outlines where a lowered wall makes the ceiling slope
// and adds the sloped planes. A rebuild reuses every proxy cap whose source still exists (and every
// sloped plane whose wall still slopes), so the tiles laid on them survive.
//
// Records (before the tile surface's): 0x102331 kind (4 bytes), 0x102332 source ID (4 bytes, 0
// without source); sub-object 0x102330 the outline.
#include "foundation/ElementLink.h"
#include "geometry/Contours.h"
#include "tiling/BoxSurface.h"
#include "tiling/SimpleBox.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tiling {

class TSimpleBoxPlane;

inline constexpr std::uint32_t roleProxyOutline = 0x102330;
inline constexpr std::uint32_t tagProxyKind = 0x102331;
inline constexpr std::uint32_t tagProxySource = 0x102332;

// Proxy cap kinds.
inline constexpr std::uint8_t pkWall = 0;
inline constexpr std::uint8_t pkFloor = 1;
inline constexpr std::uint8_t pkCeiling = 2;
inline constexpr std::uint8_t pkSlope = 3;

class TSimpleBoxProxyCap : public TBoxSurface {
public:
    std::uint8_t Kind = pkWall;
    // For sloped planes the index of the slope that made it (not stored: restored after a load
    // from the list order).
    std::int32_t SlopeIndex = 0;
    geometry::TExContours* Outline = nullptr;  // owned
    foundation::TBaseObject* Source = nullptr; // linked; nil for sloped planes
    // For sloped planes the wall plane whose slope made it (in memory only).
    TSimpleBoxPlane* SlopeWall = nullptr;

    void Create(TObject* owner) override;
    void AfterCreate() override;
    void Destroy() override;
    void Unlink(TBaseObject* other) override;
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override;

    void SetSource(foundation::TBaseObject* source);
    TSimpleBox* OwnerBox() override;
    std::string DisplayName();

    bool CanMove() override { return false; }
    bool HasGeometry() override { return true; }
    bool GetBoundingBox(TBox3d& box, const TMat4d* matrix) override;
    geometry::TContours* WorkingContour(const foundation::TBaseClass* cls) override;
    void BuildMesh() override;
    bool IsGroupSelected(bool group) override;
    void ExecuteForGroup(std::uint8_t code, TCommandParamsBase* params) override;
    std::int32_t GroupKind() override { return Kind == pkWall ? 1 : 3; }
    void ChildAdded(scene::TBaseSceneObject* child) override;
    foundation::TObject* CreateBoxFromExtent(const TBox3d& extent,
                                             foundation::TCreateBoxFromTilesParams* params) override;

    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer SubObjectForTag(foundation::TClusterReadContext& context,
                                             std::uint32_t tag) override;

    // Whether tiles or areas of the user lie on the surface.
    bool HasAreas();

private:
    void SetSourceFromLoad(TObject*& obj);
    static void SlopeLoaded(void* self);
    void OfferPrintItems(foundation::TPrintItemsParams* params);
    void InitPrintItem(foundation::TPrintItemsParams* params);
    foundation::TElementLink PrintKey();
};

// Operations of a box's proxy cap list.
namespace proxycaps {
TSimpleBoxProxyCap* Item(TSimpleBoxCaps* list, int index);
// Every proxy cap with a source takes its material name; one without takes the ceiling's.
void RefreshMaterials(TSimpleBoxCaps* list);
// The command to every proxy cap of a kind in the mask (bit per kind) that is not hidden.
void ExecuteForKind(TSimpleBoxCaps* list, std::uint8_t code, TCommandParamsBase* params, std::uint32_t kinds);
void SelectKind(TSimpleBoxCaps* list, std::uint8_t kind);
void InvalidateMeshes(TSimpleBoxCaps* list);
} // namespace proxycaps

// Rebuilds the proxy caps of a box from its planes and caps (a no-op but for the materials while
// they are valid), then lets the slicer cut them.
void RebuildBoxProxyCaps(TSimpleBox* box);
// After a load: every sloped plane takes its slope index and wall from the list order.
void RestoreSlopeLinks(TSimpleBox* box);

// A box modifier has no state of its own: it stays outside the journal and the files.
class TBoxModifier : public foundation::TBaseObject {
public:
    void InitTracking(TObject* owner) override {
        foundation::TBaseObject::InitTracking(owner);
        Tracked = false;
    }
    virtual void Apply(TSimpleBox* box) = 0;
};

class TPlaneSlicer : public TBoxModifier {
public:
    // The sloped planes kept aside by the rebuild: slope k of a wall takes the one of that wall
    // (its entry is cleared); those left over are freed by the rebuild.
    std::vector<TSimpleBoxProxyCap*>* Kept = nullptr;

    void Apply(TSimpleBox* box) override;
};

// A new free-standing wall box, child of the surface, of the size of the extent (x wide, y high,
// z long) centred on it.
TSimpleBox* CreateWallFromExtent(scene::TBaseSceneObject* surface, const TBox3d& extent);

} // namespace tiling
