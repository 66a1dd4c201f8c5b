/*
 * Draws pictures flat on the screen: a unit quad with an unlit material is scaled to its texture's
 * pixel size and placed under an orthographic projection of one unit per pixel. A scene's image
 * list is made when first asked for, and DrawAll puts its first two images beside two given
 * points. InstallScreenImages hands over the routines that reach the list through a plain
 * TBaseObject, so it has to run before they are called.
 */
#include "scene/ScreenImages.h"

#include "render/Materials.h"
#include "render/MeshData.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "render/Resources.h"

#include <atomic>
#include <cstdio>

namespace scene {

using namespace foundation;

namespace {

// Each image's material has a name of its own: a process-wide count in eight hex digits.
std::string NextImageMaterialName() {
    static std::atomic<unsigned> counter{0};
    char text[16];
    // Counting up before printing makes the first name 00000001; eight digits and the terminator
    // fit the 16 characters.
    std::snprintf(text, sizeof(text), "%08X", ++counter);
    return text;
}

render::T2DTexture* BaseMap(render::TMaterial* material) {
    return material ? dynamic_cast<render::T2DTexture*>(material->Textures->GetTexture("baseMap")) : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TScreenImage

void TScreenImage::InitTracking(TObject* owner) {
    TBaseObject::InitTracking(owner);
    // Cleared after the base call, so the image ends up untracked whatever the base made of the
    // owner.
    Tracked = false;
}

void TScreenImage::Create(TObject* owner) {
    TBaseObject::Create(owner);
    Mesh = New<render::TVariableMeshData>(this);
    Mesh->Kind = render::pkTriangleList;
    // The quad in the z = 0 plane; the picture's top row at the top.
    const TVec3s corners[6] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0},
                               {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0},  {-0.5f, 0.5f, 0}};
    // Matched to the corners by index: the corner at (-0.5, -0.5) gets v = 1, the one at (-0.5,
    // 0.5) gets v = 0.
    const TVec3s uv[6] = {{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}};
    for (int i = 0; i < 6; ++i) {
        Mesh->EditVertices()->Add(corners[i]);
        Mesh->EditTexCoords()->Add(uv[i]);
    }
    // The quad is flat, so one tangent frame serves all six vertices.
    Mesh->EditTangents()->AddCopies(TVec3s{1, 0, 0}, 6);
    Mesh->EditBinormals()->AddCopies(TVec3s{0, 1, 0}, 6);
    Mesh->EditNormals()->AddCopies(TVec3s{0, 0, 1}, 6);
    Material = New<render::TInternalNoLightMaterial>(this);
    Material->Name = NextImageMaterialName();
    Material->DeviceMaterial.Diffuse.w = 0.5f;
}

void TScreenImage::Destroy() {
    FreeAndNil(Material);
    FreeAndNil(Mesh);
    TBaseObject::Destroy();
}

void TScreenImage::UpdateSize() {
    // The size is read from the texture only while one side is 0, so after a change of picture a
    // side must be zeroed to have it read again.
    if (Width != 0 && Height != 0) return;
    render::T2DTexture* texture = BaseMap(Material);
    if (!texture || texture->CreateFailed) return;
    // Creation can itself set CreateFailed, hence the second test before the size is taken.
    texture->EnsureCreated();
    if (texture->CreateFailed) return;
    Width = texture->Width;
    Height = texture->Height;
}

void TScreenImage::Draw(render::TRenderPass& pass, int x, int y, double anchor) {
    render::TRenderContext* c = pass.Context;
    if (!c) return;
    UpdateSize();
    // State and both matrices are saved before the try, and both ways out, normal or thrown, pop
    // them in reverse order. An early return added inside the try would have to pop them too.
    c->PushState();
    c->PushMatrix(render::mtModelView);
    c->PushMatrix(render::mtProjection);
    try {
        const double viewWidth = c->Width, viewHeight = c->Height;
        // The anchor shifts the centre by a share of the width. With Width 99 and x 200, anchor
        // -0.5 gives 150, so the picture spans 100 to 200 and ends at x; anchor 0.5 makes it start
        // there.
        const double cx = (Width + 1) * anchor + x;
        // y counts down from the top while the projection counts up from the bottom. With a view
        // 600 high, y 100 and Height 49, the centre is 525 and the picture spans 500 to 550: it
        // stands on the point.
        const double cy = viewHeight - y + (Height + 1) * 0.5;
        TMat4s m = IdentityMat4s;
        m[0][0] = static_cast<float>(Width + 1);
        m[1][1] = static_cast<float>(Height + 1);
        m[3][0] = static_cast<float>(cx);
        m[3][1] = static_cast<float>(cy);
        c->SetMatrixOfTypeSingle(render::mtModelView, m);
        c->SetOrthoOffCenter(0, viewWidth, 0, viewHeight, 0, 1);
        // Without stencil and depth tests the picture covers what was drawn before it, whatever
        // its depth.
        c->SetStencilEnabled(false);
        c->SetDepthTest(false);
        // Both windings: the quad is a picture, not a face of the room.
        c->SetCullMode(0);
        c->SetAlphaBlend(true);
        c->SetBlendFactors(5, 6);
        if (!Material->Shader) Material->UpdateShader();
        // Unapply belongs to a successful Apply only; when Apply refuses, nothing is drawn.
        if (Material->Apply(pass, false)) {
            Mesh->Draw(pass);
            Material->Unapply(pass);
        }
    } catch (...) {
        c->PopMatrix(render::mtProjection);
        c->PopMatrix(render::mtModelView);
        c->PopState();
        throw;
    }
    c->PopMatrix(render::mtProjection);
    c->PopMatrix(render::mtModelView);
    c->PopState();
}

void TScreenImage::ResetDeviceState() {
    if (Material) Material->ResetDeviceState();
    if (Mesh) Mesh->InvalidateBuffers(true);
}

// ---------------------------------------------------------------------------------------------
// TScreenImages

void TScreenImages::DrawAll(int x1, int y1, int x2, int y2, render::TRenderPass& pass) {
    if (!Enabled) return;
    // Opposite anchors: the first image ends at x1, the second starts at x2. Further images in the
    // list are not drawn.
    if (TScreenImage* first = Count > 0 ? Image(0) : nullptr) first->Draw(pass, x1, y1, -0.5);
    if (TScreenImage* second = Count > 1 ? Image(1) : nullptr) second->Draw(pass, x2, y2, 0.5);
}

void TScreenImages::ResetDeviceStates() {
    for (int i = 0; i < Count; ++i)
        if (TScreenImage* image = Image(i)) image->ResetDeviceState();
}

TScreenImages* ScreenImagesOf(TScene* scene) {
    if (!scene) return nullptr;
    // Even a mere query creates the list. It gets no owner; the scene's field is what holds it.
    if (!scene->ScreenImages) scene->ScreenImages = TBaseObject::New<TScreenImages>(nullptr);
    return dynamic_cast<TScreenImages*>(scene->ScreenImages);
}

TScreenImage* AddScreenImage(TScene* scene) {
    TScreenImages* list = ScreenImagesOf(scene);
    if (!list) return nullptr;
    auto* image = TBaseObject::New<TScreenImage>(list);
    // The order of adding decides the place: DrawAll uses the first image for the first point and
    // the second for the other.
    list->Add(image);
    return image;
}

void InstallScreenImages() {
    TScreenImagesRoutines routines;
    // The casts turn null or an object of another class into no action, or false for GetVisible,
    // so a scene without images needs no check.
    routines.Draw = [](TBaseObject* images, render::TRenderPass& pass, int x1, int y1, int x2, int y2) {
        if (auto* list = dynamic_cast<TScreenImages*>(images)) list->DrawAll(x1, y1, x2, y2, pass);
    };
    routines.GetVisible = [](TBaseObject* images) {
        auto* list = dynamic_cast<TScreenImages*>(images);
        return list && list->Enabled;
    };
    routines.SetVisible = [](TBaseObject* images, bool visible) {
        if (auto* list = dynamic_cast<TScreenImages*>(images)) list->Enabled = visible;
    };
    // Release resets device state only; the list and its images stay.
    routines.Release = [](TBaseObject* images) {
        if (auto* list = dynamic_cast<TScreenImages*>(images)) list->ResetDeviceStates();
    };
    SetScreenImagesRoutines(routines);
}

} // namespace scene
