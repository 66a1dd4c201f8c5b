#pragma once
// Surface schemes: one tiled surface of the room (a wall, the floor or the ceiling) drawn flat on
// the sheet, or a niche unfolded as a cross of its six faces. A scheme is a caption with the
// surface's name, a live image in its scheme mode that looks straight at the surface, and dimension
// lines with the surface's width and height in the user's unit and, when asked, the widths of the
// cut tiles at the four edges. The floor scheme can carry the dimensions of the room's plan outline
// instead, reported by the plan shape.
//
// The room model fills a scheme in command 91 (camera, scene, surface geometry, trimming widths,
// plan dimensions, name); the scheme only lays out what it was given, on every size change, on a
// refresh (92) and when the two switches below change (command 90 with operation 2).
#include "print/PrnDimension.h"
#include "print/PrnImages.h"
#include "tiling/PrintElements.h"
#include "tiling/TileRows.h"

#include <cstdint>
#include <string>

namespace render {
struct TBitmap;
}

namespace print {

inline constexpr std::uint32_t tagPrnSurfaceSize = 0x102320;
inline constexpr std::uint32_t tagPrnSurfaceCentre = 0x102321;

inline constexpr std::int32_t ekWallScheme = 1;
inline constexpr std::int32_t ekFloorScheme = tiling::ekSurfaceScheme;
inline constexpr std::int32_t ekNicheScheme = tiling::ekNicheScheme;

// The two switches of every scheme of the run (never saved): the width and height dimensions
// (initially on) and the trimming dimensions (initially off).
bool& ShowDimensions();
bool& ShowTrimming();

// The live image of a scheme: rendered in the scheme mode, and the depth cut of the zoom form
// (command 95) on the selected one.
class TPrnSchemeImage : public TPrnLiveImage {
public:
    void Create(foundation::TObject* owner) override;
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override;

    // The view from the side of the camera (across its depth range) into the bitmap, scaled to
    // its size; the image's camera is put back and its picture rendered again whatever happens.
    void RenderSideView(render::TBitmap& target);

private:
    render::TBitmap* sideTarget_ = nullptr;
    void RenderIntoSideTarget();
};

class TPrnSchemeItem : public TPrnRect,
                       public tiling::ILiveViewElement,
                       public tiling::ITrimReport,
                       public tiling::ISurfaceScheme {
public:
    double Trimming[4] = {0, 0, 0, 0}; // cut widths at left, right, bottom, top (m; not saved)
    TVec3d SurfaceSize{0, 0, 0};       // width, height, depth (m)
    TVec3d SurfaceCentre{0, 0, 0};     // in the coordinates of the image's camera (m)

    // Made keeping its aspect, so that the ribbon flows schemes side by side as pictures.
    void Create(foundation::TObject* owner) override;

    // --- virtual operations added, in slot order
    // Caption, image and dimensions in the box; the height dimension with showHeight.
    virtual void LayoutWithDimensions(double x0, double x1, double y0, double y1, bool showHeight);
    // No later sibling of the same class: of several schemes of one kind only the last one carries
    // the height dimension.
    virtual bool ShowsHeightDimension();

    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    void NameChanged() override;
    std::string ElementName(std::int32_t number) override;
    // The "Dimensions" and "Trimming" switch categories under the element's category of the
    // chooser's list (found again when they are there).
    void FillInfoCategory(foundation::TObject* category) override;
    void SizeChanged() override;

    // --- the live view, trimming and surface geometry interfaces
    std::int32_t ElementKind() override { return 0; }
    foundation::TElementLink Element() override { return ElementLink; }
    scene::TBaseSceneObject* Camera() override;
    void FitCamera(scene::TBaseSceneObject* object, scene::TBaseSceneObject* second) override;
    void SetScene(scene::TScene* scene) override;
    void MarkForUpdate() override;
    void ReportTrim(std::int32_t side, double distance) override;
    void SetSurfaceGeometry(double width, double height, double depth, double centreX, double centreY,
                            double centreZ) override;

    // The first scheme image among the attached items, made (with the item's element link) when
    // missing.
    TPrnSchemeImage* SchemeImage();
    void LayoutScheme();
    // The attached shape dimensions, visible or hidden.
    bool HasShapeDimensions();

protected:
    // Sheet mm per scene unit of the image on each axis (1.0 for an axis the fitted box does not
    // extend along: a surface seen edge-on).
    void ImageScales(double& sx, double& sy);
    // The trimming dimensions (offset 4, "%.2f " labels) from the first of the list on, with the
    // surface's edges on the sheet; bounds the item's box.
    void LayoutTrimming(foundation::TBaseList* dimensions, double xL, double xR, double yB, double yT);
    int TrimmingCount();
};

class TPrnSchemeWallItem : public TPrnSchemeItem {
public:
    std::int32_t ElementKind() override { return ekWallScheme; }
};

// The floor or the ceiling: the plan shape reports the outline's sides and corners through the
// plan dimension interface into the shape points; with those the scheme shows the plan's
// dimensions instead of the caption and the width and height.
class TPrnSchemeFloorItem : public TPrnSchemeItem, public tiling::IPlanDimensions {
public:
    TPrnShapePoints* ShapePoints = nullptr; // owned

    void Create(foundation::TObject* owner) override;
    void Destroy() override;
    std::int32_t ElementKind() override { return ekFloorScheme; }
    void LayoutWithDimensions(double x0, double x1, double y0, double y1, bool showHeight) override;

    void BeginUpdate(int dimensions, int texts) override { ShapePoints->BeginUpdate(dimensions, texts); }
    void SetDimension(int index, const TVec3d& p1, const TVec3d& p2, const std::string& text) override {
        ShapePoints->SetDimension(index, p1, p2, text);
    }
    void SetText(int index, const TVec3d& point, const std::string& text) override {
        ShapePoints->SetText(index, point, text);
    }
    void EndUpdate() override { ShapePoints->EndUpdate(); }
};

// One face of an unfolded niche: only the back carries the height dimension.
class TPrnNicheSubitem : public TPrnSchemeItem {
public:
    bool ShowsHeightDimension() override;
};

// An unfolded niche: six faces (left, back, right, front, top, bottom) as children, laid out as a
// cross around the back; the front is hidden.
class TPrnSchemeNiche : public TPrnRect, public tiling::INicheScheme, public tiling::ILiveViewElement {
public:
    void Create(foundation::TObject* owner) override;
    std::int32_t ElementKind() override { return ekNicheScheme; }
    foundation::TElementLink Element() override { return ElementLink; }
    std::string ElementName(std::int32_t number) override;
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override;
    void SizeChanged() override;

    // --- the niche interface: the faces are made here, the room model sets each one up
    void Clear(const TVec3d& size) override;
    foundation::TObject* AddFace(std::int32_t kind, bool tiled) override;
    // --- the niche's own live view interface: the room model finds the item by it; the views are
    // the faces'
    scene::TBaseSceneObject* Camera() override { return nullptr; }
    void FitCamera(scene::TBaseSceneObject*, scene::TBaseSceneObject*) override {}
    void SetScene(scene::TScene*) override {}
    void MarkForUpdate() override {}

    // The cross of the faces; nothing with fewer than six.
    void LayoutNiche();
    TPrnNicheSubitem* Face(int index);
    int FaceCount();
};

} // namespace print
