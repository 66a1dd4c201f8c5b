#pragma once
// Pictures on a sheet. TPrnImage shows a texture (a logo, a picture) in its rectangle. TPrnLiveImage
// shows a live view of a 3D scene (the room) through a camera of its own: on screen it keeps a
// square render texture of the view, rendered at 200 dots per inch of its longer side whenever it
// was marked for update; on paper it renders the view again at print resolution, tile by tile
// through the same texture (PlanLivePrint), so that a view prints sharply whatever its size.
//
// Every render of a live image runs on the thread that owns the render context (the UI thread).
#include "print/PrintContext.h"
#include "print/PrnBase.h"
#include "render/RenderTypes.h"
#include "tiling/PrintElements.h"

#include <vector>

namespace render {
class TTexture;
class TMeshData;
class TRenderContext;
} // namespace render
namespace scene {
class TCommonCamera;
class TScene;
} // namespace scene

namespace print {

inline constexpr std::uint32_t tagPrnCropToAspect = 0x102290;
inline constexpr std::uint32_t tagPrnOutline = 0x102291;
inline constexpr std::uint32_t tagPrnLiveScreenRect = 0x1022A0;
inline constexpr std::uint32_t tagPrnLiveScene = 0x1022A1;
inline constexpr std::uint32_t tagPrnLiveFitCentre = 0x1022A2;
inline constexpr std::uint32_t tagPrnLiveCamera = 0x1022A3;
inline constexpr std::uint32_t tagPrnLiveFittedBox = 0x1022A4;
inline constexpr std::uint32_t tagPrnLiveFittedBefore = 0x1022A5;

// Render flags of a live image's renders: an off-screen pass of the scene's main passes.
inline constexpr std::uint32_t LiveRenderFlags = 0x204;

class TPrnImage : public TPrnRect {
public:
    std::uint8_t CropToAspect = 0;            // on screen only the central part with the rectangle's aspect
    std::uint8_t Outline = 0;                 // on screen the rectangle's outline too
    render::TMeshData* OutlineMesh = nullptr; // owned, built with the geometry

    void Create(foundation::TObject* owner) override;
    void Destroy() override;
    void BuildMesh() override;
    void DrawSelf(render::TRenderPass& pass) override;
    void DrawSelf2D(TPrintContext& context) override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;

    // The texture bound to "baseMap" of the material, or nil.
    render::TTexture* Texture();
    // Binds the texture to "baseMap" (the material made when missing) and lets the material
    // choose its shader again.
    void SetTexture(render::TTexture* texture);
};

// One tile of a printed live image: its column and row, the part of the picture it gives (pixels
// from the picture's left and bottom), the frustum window it is rendered with, the part of the
// rendered square that is kept (x, y, width, height in its rows, top row first) and where that part
// goes in the item's own millimetres.
struct TLiveTile {
    int Column = 0, Row = 0;
    int X0 = 0, Y0 = 0, Width = 0, Height = 0;
    double Left = 0, Right = 0, Bottom = 0, Top = 0;
    int Source[4] = {0, 0, 0, 0};
    foundation::TVec3d DestMin{0, 0, 0}, DestMax{0, 0, 0};
};

// What a live image of sx x sy mm is printed with.
struct TLivePrintInput {
    double SizeX = 0, SizeY = 0;
    std::int32_t Cap = 0;                    // the context's live image resolution cap
    double ResolutionX = 0, ResolutionY = 0; // the context's resolutions (dpi)
    double DeviceResX = 0, DeviceResY = 0;   // the page renderer's own resolutions
    int TextureSide = 0;                     // the side the texture has now
    double Frustum[6] = {0, 0, 0, 0, 0, 0};  // the camera's frustum
};

struct TLivePrintPlan {
    int TextureSide = 0;        // the square texture: grown to 200 dpi of the longer side
    bool ThroughBitmap = false; // a cap of 1 or more: tiles go into a bitmap, drawn once
    int BitmapX = 0, BitmapY = 0;
    double BitmapResX = 0, BitmapResY = 0;
    double PictureResX = 0, PictureResY = 0; // the tiles' resolution (twice the bitmap's)
    int PictureX = 0, PictureY = 0;          // picture pixels in all
    int Margin = 0, StepX = 0, StepY = 0, CountX = 0, CountY = 0;
    double FX = 1, FY = 1, UX = 0, UY = 0; // the picture's part of the frustum, units per pixel
    std::vector<TLiveTile> Tiles;          // columns in order, the rows of each from the bottom
};

// The side of a live image's texture for an item of sx x sy mm: 200 dots per inch of its longer
// side, never below the side it has.
int LiveTextureSide(double sx, double sy, int current);
// The whole plan of printing a live image.
TLivePrintPlan PlanLivePrint(const TLivePrintInput& input);

class TPrnLiveImage : public TPrnImage, public tiling::ILiveViewElement {
public:
    using TRenderRoutine = void (TPrnLiveImage::*)();

    TBox3d FittedBox{{0, 0, 0}, {0, 0, 0}};
    foundation::TVec3d ScreenRect[2]{{0, 0, 0}, {0, 0, 0}};
    scene::TScene* Scene = nullptr; // not owned
    std::uint8_t NeedsUpdate = 1;
    scene::TCommonCamera* Camera_ = nullptr; // owned
    TPrintContext* SavedContext = nullptr;   // the drawing context while the view is printed
    std::uint8_t FittedBefore = 0;
    foundation::TVec3d FitCentre{0, 0, 0};
    std::uint8_t RenderMode = 0;               // 0 render flags 0, 1 0x400 (scheme images)
    render::TTexture* RenderTexture = nullptr; // the named render target (in the textures list)

    void Create(foundation::TObject* owner) override;
    void AfterCreate() override;
    void Destroy() override;
    void SizeChanged() override;
    void DrawSelf(render::TRenderPass& pass) override;
    void DrawSelf2D(TPrintContext& context) override;
    void ReleaseRenderResources() override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer SubObjectForTag(foundation::TClusterReadContext& context,
                                             std::uint32_t tag) override;

    // --- ILiveViewElement
    std::int32_t ElementKind() override { return 0; }
    foundation::TElementLink Element() override { return ElementLink; }
    scene::TBaseSceneObject* Camera() override;
    void FitCamera(scene::TBaseSceneObject* object, scene::TBaseSceneObject* second) override;
    void SetScene(scene::TScene* scene) override { Scene = scene; }
    void MarkForUpdate() override;

    scene::TCommonCamera* ViewCamera() { return Camera_; }
    // Renders the view into the texture with the routine; everything it changed on the scene and
    // the render context is put back, also when the routine fails.
    void UpdateTexture(TRenderRoutine routine);
    // The view once into the texture as it is on screen.
    virtual void RenderSingle();
    // The tiles of the print into the saved context's renderer, then the view once more.
    void PrintUpdate();

private:
    void SetSceneFromLoad(foundation::TObject*& obj);
    // The item's own render target as the material's "baseMap" again.
    void BindRenderTexture();
    void PrintThroughBitmap(TPrintContext& context);
};

// Frees the depth-stencil surface all live images share (made again by the next render).
void ReleaseSharedLiveDepthStencil();

} // namespace print
