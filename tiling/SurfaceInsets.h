#pragma once
// Insets: pieces of tiling laid into a wall, floor or ceiling on top of its own tiling (a decor
// panel, a block of a pattern, a picture made of tiles). An inset is a tile surface of its own whose
// outline is an editable contour list in its own frame (metres, z = 0), placed on its host surface
// (turned only about the host's normal), drawn only inside its outline and cut out of the host's
// visible tiling. A host keeps its insets in a TSurfaceInsets list; an inset may hold insets too.
//
// Records of TSurfaceInset (before the tile surface's): child 0x101F91 the outline.
#include "tiling/TileSurface.h"

namespace tiling {

inline constexpr std::uint32_t roleInsetOutline = 0x101F91;
inline constexpr std::uint8_t cmReplacePatternTile = 132;

// {F08FBCF4-C63C-4C1D-AE45-174DC565F00B}
inline constexpr foundation::TGuid IID_ISurfaceInset{
    0xF08FBCF4, 0xC63C, 0x4C1D, {0xAE, 0x45, 0x17, 0x4D, 0xC5, 0x65, 0xF0, 0x0B}};
class ISurfaceInset {
public:
    virtual void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) = 0;
    // The outline becomes one width x height rectangle centred on the origin.
    virtual void SetSize(double width, double height) = 0;
    // The tile at (row, column) of the inset's areas becomes the given one (nothing without one).
    virtual void ReplaceTile(std::int32_t row, std::int32_t column, foundation::ITilePattern* tileSource) = 0;
    // Takes the rectangle between the two corners out of the outline.
    virtual void CutRectangle(double x1, double y1, double x2, double y2) = 0;

protected:
    ~ISurfaceInset() = default;
};

class TSurfaceInsets;

class TSurfaceInset : public TTileSurface, public ISurfaceInset {
public:
    geometry::TContours* InsetOutline = nullptr; // owned, included

    void AfterCreate() override;
    void Create(foundation::TObject* owner) override;
    void Destroy() override;
    void Assign(foundation::TBaseObject* source) override;
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override;
    void Render(render::TRenderPass& pass) override;
    void VectorChanged(scene::TVectorObject* vector) override;
    bool CanMove() override { return true; }
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    foundation::TChildAnswer SubObjectForTag(foundation::TClusterReadContext& context,
                                             std::uint32_t tag) override;
    bool GetBoundingBox(TBox3d& box, const TMat4d* matrix) override;
    bool HasGeometry() override { return true; }
    bool CanHost(scene::TBaseSceneObject*) override { return false; }
    void BuildMesh() override;
    geometry::TContours* WorkingContour(const foundation::TBaseClass* cls) override;
    bool IsGroupSelected(bool group) override;
    void RefineVisibleContour(geometry::TContours* contour) override;

    // Moves the inset onto another surface (nil: out of every list), as one journalled move.
    void SetHost(TTileSurface* host);
    // The turn about the host's normal (radians).
    double Turn();

    // --- ISurfaceInset
    void SetSize(double width, double height) override;
    void ReplaceTile(std::int32_t row, std::int32_t column, foundation::ITilePattern* tileSource) override;
    void CutRectangle(double x1, double y1, double x2, double y2) override;

private:
    static void OutlineChanged(void* self, foundation::TBaseObject* sender);
    void KeepInPlane();
};

class TSurfaceInsets : public scene::TChildList {
public:
    TSurfaceInset* Inset(int index) const { return dynamic_cast<TSurfaceInset*>(Items[index]); }

    TSurfaceInset* AddNew();
    // A new inset whose outline is the rectangle of the box's x and y range.
    TSurfaceInset* AddFromBox(const TBox3d& box);
    // A new inset made a copy of the source (tiling, offsets and outline).
    TSurfaceInset* Paste(TSurfaceInset* source);
    // contours := contours op the outline of each inset (through its absolute matrix, then the
    // matrix when given), in list order.
    void CutAll(geometry::TBooleanOperation operation, geometry::TContours* contours, const TMat4d* matrix);
    bool AnyGroupSelected(bool group);
    bool AnySelectedFor(bool group) { return AnyGroupSelected(group); }

    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override;
};

} // namespace tiling
