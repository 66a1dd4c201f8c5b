#pragma once
// Screen images: small pictures fixed in the corners of the 3D view (the program's logo), drawn
// by the scene after its transparent pass in pixel units, half transparent. A scene holds them in
// its screen-image list (TScene::ScreenImages, made on first use by AddScreenImage); only the first
// two are drawn: the first in the bottom-right corner, the second in the bottom-left one.
//
// Neither the images nor the list are followed by the undo journal.
#include "foundation/BaseLists.h"
#include "scene/Scene.h"

#include <cstdint>

namespace render {
class TMeshData;
class TNoLightMaterial;
struct TRenderPass;
} // namespace render

namespace scene {

class TScreenImage : public TBaseObject {
public:
    render::TMeshData* Mesh = nullptr;            // owned: one quad of two triangles
    render::TNoLightMaterial* Material = nullptr; // owned; the caller binds "baseMap"
    std::int32_t Width = 0, Height = 0;           // in pixels; 0 until known

    void InitTracking(TObject* owner) override;
    void Create(TObject* owner) override;
    void Destroy() override;

    // Takes the size of the "baseMap" texture when it is not known yet and the texture loads.
    void UpdateSize();
    // Draws the picture at its pixel size with its corner at (x, y) pixels from the view's top-left;
    // anchor -0.5 puts the picture left of x, 0.5 right of it.
    void Draw(render::TRenderPass& pass, int x, int y, double anchor);
    void ResetDeviceState();
};

class TScreenImages : public foundation::TSimpleOwnList {
public:
    bool Enabled = true;

    TScreenImage* Image(int index) const { return dynamic_cast<TScreenImage*>(GetItem(index)); }
    // The first image with anchor -0.5 at (x1, y1), the second with 0.5 at (x2, y2); no more.
    void DrawAll(int x1, int y1, int x2, int y2, render::TRenderPass& pass);
    void ResetDeviceStates();
};

// The scene's screen-image list, made on first use.
TScreenImages* ScreenImagesOf(TScene* scene);
// A new screen image appended to the scene's list.
TScreenImage* AddScreenImage(TScene* scene);

// Installs the scene's drawing, visibility and release routines of the screen images.
void InstallScreenImages();

} // namespace scene
