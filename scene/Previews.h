#pragma once
// The off-screen previews of the catalogues: a material on the preview sphere, a wall or other
// scene object seen from above at an angle, and a mesh object's catalogue picture. Each is drawn
// into a render target of the picture's size on the current render context, read back and the
// context left as it was, also after an error.
#include "render/ItemInfo.h"

#include <QImage>

#include <cstdint>

namespace render {
class TMaterial;
}

namespace scene {

class TBaseSceneObject;
class TMeshObject;
class TSphere;

// The preview sphere of radius 1 of the calling thread (made on first use) and its release.
TSphere* PreviewSphere();
void FreePreviewSphere();

// The material's catalogue picture drawn on the sphere, image.Width x image.Height (256 x 256
// when the image has no size yet).
void RenderMaterialPreview(TSphere* sphere, render::TMaterial* material, render::TPreviewImage& image);
// A 24-bit size x size picture of the object on the background colour (0xRRGGBB); an object
// without bounds leaves the picture blank.
void RenderWallPreview(TBaseSceneObject* object, QImage& bitmap, int size, std::uint32_t colour);
// The mesh object's catalogue picture, 256 x 256; raises "Wrong AABB" when it has nothing to
// frame.
void RenderMeshPreview(TMeshObject* object, render::TPreviewImage& image);

// Installs the material and mesh preview renderers.
void InstallPreviewRenderers();

} // namespace scene
