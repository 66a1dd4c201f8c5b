#pragma once
// Stored views and the tiled rendering of the current view.
//
// TSnapshots is a scene's list of stored views (each a TCommonCamera), written and read with the
// scene. It offers each view to the print module's sheets as an element of kind 10 (command 88)
// and sets up the print snapshots that show them (command 91, through IPrnSnapshot).
//
// TMultiSnapshot renders the scene's current view at a higher resolution than the screen's, tile
// by tile: each tile is drawn 512 pixels square but only its middle 256 pixels go into the
// picture, so no tile border shows at the seams. Everything it changes on the scene and the render
// context is restored when it returns, also after an error.
#include "foundation/PropertySource.h"
#include "render/RenderTypes.h"
#include "render/Resources.h"
#include "scene/ChildList.h"

#include <QImage>

#include <cstdint>

namespace render {
class TRenderContext;
class TDepthStencilSurface;
class TRenderTarget;
} // namespace render

namespace scene {

class TCommonCamera;
class TCommonAnimateCamera;
class TScene;

// The print element kind of a stored view.
inline constexpr std::int32_t ekSnapshot = 10;

// What a print snapshot (an element of a printed sheet showing a stored view) offers the scene.
// {58906AFE-51E7-4F44-A4B7-C14C35C43309}
inline constexpr foundation::TGuid IID_IPrnSnapshot{
    0x58906AFE, 0x51E7, 0x4F44, {0xA4, 0xB7, 0xC1, 0x4C, 0x35, 0xC4, 0x33, 0x09}};
class IPrnSnapshot {
public:
    virtual std::int32_t ElementKind() = 0;
    // The index of the stored view the element shows.
    virtual std::int32_t SnapshotIndex() = 0;
    virtual void SetScene(TScene* scene) = 0;
    // The element's own camera, assigned from the stored view.
    virtual TCommonCamera* SnapshotCamera() = 0;
    // The element's height becomes ratio x its width.
    virtual void SetHeightRatio(double ratio) = 0;
    virtual void Refresh() = 0;

protected:
    ~IPrnSnapshot() = default;
};

class TScreenImages;

// What an off-screen render of a scene's view changes on the scene and the render context: the
// active camera, the screen images' visibility and the hide-behind-walls switch are kept when it
// is made; Save pushes the context's state and both matrices and keeps the viewport and targets.
// Restore puts back all of it (also after an error) and may be called once per Save.
struct TOffscreenViewState {
    render::TRenderContext* Context;
    TScene* Scene;
    TBaseSceneObject* SavedCamera;
    bool ImagesEnabled = true;
    TScreenImages* Images = nullptr;
    bool HideBehindWalls;
    render::TRect Viewport;
    float MinZ, MaxZ;
    render::TRenderTarget Colour, Depth;
    bool Pushed = false, TargetsSaved = false;

    TOffscreenViewState(render::TRenderContext* context, TScene* scene);
    void Save();
    void Restore();
};

class TSnapshots : public TChildList {
public:
    // A new stored view owned by the list, assigned from the camera.
    TCommonCamera* AddSnapshot(TBaseObject* camera);
    TCommonCamera* Snapshot(int index) const;
    // 88: each view offered as kind 10 with its index and its camera's name; 91: the print
    // snapshots in the parameters (walked from the end) showing a view get the project scene, the
    // view's camera and three quarters of their width as their height, are refreshed and taken out
    // of the parameters; 100: the parameters' camera stored as a new view (its kind and number
    // answered). Everything else as a child list.
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override;
};

// The scene's stored views (nil for a scene without them).
TSnapshots* SnapshotsOf(TScene* scene);

class TMultiSnapshot {
public:
    static constexpr int TileWidth = 512, TileHeight = 512;
    // The part of a tile's border that is drawn but left out of the picture.
    static constexpr int TileMargin = TileWidth / 4;

    // Makes its camera, a colour target and a depth-stencil of tile size on the context
    // (the current context when none is given).
    explicit TMultiSnapshot(render::TRenderContext* context = nullptr);
    ~TMultiSnapshot();
    TMultiSnapshot(const TMultiSnapshot&) = delete;
    TMultiSnapshot& operator=(const TMultiSnapshot&) = delete;

    // Renders the scene's active view into the bitmap at dpi (the output is the viewport's size
    // times dpi / the screen's dpi), the camera's snapshot zoom factor set to the factor. The
    // bitmap keeps its pixel format (32-bit RGB when it has none).
    void Render(QImage& bitmap, TScene* scene, double dpi, double zoomFactor);

    // The output size of a viewport at dpi on a screen of screenDpi.
    static int OutputExtent(int viewportExtent, double dpi, double screenDpi);

    TCommonAnimateCamera* Camera() const { return camera_; }

private:
    void RenderTiles(QImage& bitmap, TScene* scene, double dpi, const render::TRect& viewport);
    render::TRenderContext* context_;
    TCommonAnimateCamera* camera_ = nullptr;  // owned, not journalled
    render::TRenderTarget* target_ = nullptr; // owned
    render::TDepthStencilSurface* depth_ = nullptr;
};

} // namespace scene
