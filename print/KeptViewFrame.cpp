/*
 * Serialises the state behind a print view frame into a byte string and uses it to decide whether
 * a kept picture can stand for a new drawing. ViewFrameKey writes the context, settings and camera
 * first, then walks the scene from its root through AddObject, which calls itself for children and
 * attached objects. A false from any depth abandons the whole key. BeginDraw takes the key into a
 * buffer of its own, and EndDraw makes it the kept one only once the frame has been kept. Show
 * compares nothing, so Matches has to be asked before it.
 */
#include "print/KeptViewFrame.h"

#include "print/ModPrint.h"
#include "print/PrnDimension.h"
#include "print/PrnImages.h"
#include "print/PrnSheets.h"
#include "print/PrnText.h"
#include "render/Materials.h"
#include "render/MeshData.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "render/Shaders.h"
#include "scene/Cameras.h"
#include "scene/ChildList.h"
#include "scene/GeometryObjects.h"
#include "scene/Scene.h"

#include <typeinfo>

namespace print {

using foundation::TMat4d;

namespace {

// The key's bytes: values as they are in memory, texts with their length before them.
class TKeyWriter {
public:
    explicit TKeyWriter(std::string& out) : out_(out) {}
    // Pointers pass through here as addresses: the key then follows which object it is, and its
    // contents count only where they are added separately.
    template <class T>
    void Add(const T& value) {
        out_.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void Add(const TMat4d& m) {
        for (int r = 0; r < 4; ++r) {
            Add(m[r].x), Add(m[r].y), Add(m[r].z), Add(m[r].w);
        }
    }
    void Add(const foundation::TVec3d& v) { Add(v.x), Add(v.y), Add(v.z); }
    void Add(const foundation::TVec4s& v) { Add(v.x), Add(v.y), Add(v.z), Add(v.w); }
    void Add(const std::string& text) {
        // Without the length, neighbouring texts could run together: "ab" then "c" would give the
        // same bytes as "a" then "bc".
        Add(text.size());
        out_ += text;
    }

private:
    std::string& out_;
};

// A null texture adds just its null pointer. The content stamp catches a texture that was refilled
// at the same address.
void AddTexture(TKeyWriter& key, render::TTexture* texture) {
    key.Add(texture);
    if (!texture) return;
    key.Add(texture->Created), key.Add(texture->ContentStamp), key.Add(texture->MipLevels);
    key.Add(texture->MipFilter), key.Add(texture->MinFilter), key.Add(texture->MagFilter),
        key.Add(texture->Format);
}

// False for a lit material: its colours follow the lights, which the key does not.
bool AddMaterial(TKeyWriter& key, render::TMaterial* material, bool selected) {
    key.Add(material);
    if (!material) return true;
    if (!material->Unlit) return false;
    key.Add(material->Unlit), key.Add(material->Shader), key.Add(material->IsTransparent(selected));
    if (auto* colour = dynamic_cast<render::TColorMaterial*>(material)) {
        // The effective values are written out because a colour can change while the material's
        // address stays the same.
        const render::TDeviceMaterial m = colour->EffectiveDeviceMaterial();
        key.Add(m.Diffuse), key.Add(m.Ambient), key.Add(m.Specular), key.Add(m.Emissive), key.Add(m.Power);
    }
    if (render::TMaterialTextures* textures = material->Textures) {
        key.Add(textures->Count);
        for (int i = 0; i < textures->Count; ++i) {
            render::TMaterialTextureInfo* info = textures->Info(i);
            key.Add(info->UniformName), key.Add(info->HasMatrix), key.Add(info->Matrix);
            AddTexture(key, info->Texture);
        }
    }
    if (render::TTexModuleState* stages = material->TexState) {
        key.Add(stages->Count);
        for (int i = 0; i < stages->Count && i < static_cast<int>(stages->Stages.size()); ++i)
            AddTexture(key, stages->Stages[static_cast<std::size_t>(i)].Texture);
    }
    return true;
}

// Follows the chain of linked meshes. The closing null marks its end, so a shorter chain followed
// by other fields can't read like a longer one.
void AddMesh(TKeyWriter& key, render::TMeshData* mesh) {
    for (; mesh; mesh = mesh->LinkedMesh) {
        key.Add(mesh), key.Add(mesh->ChangeStamp), key.Add(mesh->Kind), key.Add(mesh->PointSize);
    }
    key.Add(nullptr);
}

// Declared ahead because AddItemDrawing and AddObject call each other through an item's attached
// objects.
bool AddObject(TKeyWriter& key, scene::TBaseSceneObject* obj);

// What DrawSelf of a visible print item draws from.
bool AddItemDrawing(TKeyWriter& key, TPrnBase* item) {
    if (auto* live = dynamic_cast<TPrnLiveImage*>(item)) {
        // A picture to be rendered again changes in the frame that draws it.
        if (live->NeedsUpdate) return false;
        key.Add(live->Scene), key.Add(live->RenderTexture);
    }
    if (auto* image = dynamic_cast<TPrnImage*>(item)) {
        key.Add(image->Outline);
        AddMesh(key, image->OutlineMesh);
    }
    if (auto* dimension = dynamic_cast<TPrnDimension*>(item)) {
        key.Add(dimension->Degenerate());
        // The flag is already written, so becoming degenerate or ceasing to be changes the key.
        // While it is set, the mesh, material and attached objects below don't count.
        if (dimension->Degenerate()) return true;
    }
    if (auto* text = dynamic_cast<TPrnText*>(item)) {
        key.Add(text->Text), key.Add(text->FontName), key.Add(text->FontSize), key.Add(text->FontStyle);
        key.Add(text->Colour), key.Add(text->LayoutFlags());
    }
    if (auto* rect = dynamic_cast<TPrnRect*>(item)) key.Add(rect->RectSize);
    key.Add(item->StateBits);
    AddMesh(key, item->Mesh);
    // The flag goes before the optional matrix so that an item without one can't be confused with
    // an item whose matrix bytes follow.
    key.Add(item->ScaleMatrix != nullptr);
    if (item->ScaleMatrix) key.Add(*item->ScaleMatrix);
    key.Add(item->DefersTransparency);
    if (!AddMaterial(key, item->LinkedMaterial(), item->Selected != 0)) return false;
    if (TAttachedList* attached = item->Attached) {
        key.Add(attached->Count);
        for (int i = 0; i < attached->Count; ++i)
            if (!AddObject(key, attached->SceneItem(i))) return false;
    }
    return true;
}

// The object as its Render walks it: its matrix, what it draws itself when visible, its children.
bool AddObject(TKeyWriter& key, scene::TBaseSceneObject* obj) {
    key.Add(obj);
    if (!obj) return true;
    if (obj->BranchCache) return false;
    // The class is part of the key, so a new object of another class at a reused address is told
    // apart.
    key.Add(&typeid(*obj)), key.Add(obj->LocalMatrix()), key.Add(obj->Visible), key.Add(obj->Selected);
    if (obj->Visible) {
        if (auto* item = dynamic_cast<TPrnBase*>(obj)) {
            if (!AddItemDrawing(key, item)) return false;
        } else if (!dynamic_cast<scene::TSceneRootObject*>(obj) && !dynamic_cast<scene::TCamera*>(obj)) {
            // Roots and cameras draw nothing themselves; of other classes the key knows nothing.
            return false;
        }
    }
    // The sheet manager draws its current sheet only.
    if (auto* manager = dynamic_cast<TPrnSheetManager*>(obj)) {
        key.Add(manager->CurrentIndex);
        // Returns before the child list is walked, so a change on a sheet that isn't current
        // leaves the key the same.
        return AddObject(key, manager->CurrentSheet());
    }
    // The list as it is: Children() would make one where there is none.
    scene::TChildList* children = obj->ChildList;
    // The count fixes the shape of the tree in the bytes. A missing list and an empty one both
    // write 0. Children are walked even when the object itself is hidden.
    key.Add(children ? children->Count : 0);
    for (int i = 0; children && i < children->Count; ++i)
        if (!AddObject(key, children->SceneItem(i))) return false;
    return true;
}

} // namespace

bool ViewFrameKey(render::TRenderContext* context, scene::TScene* scene, std::uint32_t flags,
                  std::string& key) {
    key.clear();
    if (!context || !scene || !scene->ErrorMessage.empty() || scene->ScreenImages) return false;
    TKeyWriter k(key);
    k.Add(context), k.Add(flags), k.Add(context->Width), k.Add(context->Height);
    k.Add(render::ScreenDpiX), k.Add(render::UnlitShading), k.Add(render::ShadersEnabled);
    k.Add(render::FontResources), k.Add(render::TextureResources);
    // The camera's projection and view as the pass sets them.
    render::TRenderPass pass;
    render::InitRenderPass(pass, scene, context, flags);
    // Has to come before the matrices are read from the context below, or they would not be the
    // ones this camera draws with.
    if (auto* camera = dynamic_cast<scene::TCamera*>(scene->ActiveCamera)) camera->ApplyProjection(pass);
    k.Add(pass.Camera);
    render::FreeRenderPass(pass);
    TMat4d m;
    context->GetMatrixOfType(render::mtModelView, m);
    k.Add(m);
    context->GetMatrixOfType(render::mtProjection, m);
    k.Add(m);
    return AddObject(k, scene->Root);
}

bool TKeptViewFrame::Matches(render::TRenderContext* context, scene::TScene* scene, std::uint32_t flags) {
    if (!Enabled || !keptValid_) return false;
    std::string key;
    // The result is tested before the bytes, since a key given up halfway means nothing. The flags
    // are in the key: a frame drawn with flags 2 doesn't match a question with flags 0.
    return ViewFrameKey(context, scene, flags, key) && key == kept_;
}

bool TKeptViewFrame::Show(render::TRenderContext* context) {
    if (!Enabled || !keptValid_ || !context || !context->ShowKeptFrame(frame_)) return false;
    ++FramesShown;
    return true;
}

void TKeptViewFrame::BeginDraw(render::TRenderContext* context, scene::TScene* scene, std::uint32_t flags) {
    // Taken before drawing so that a change made by the drawing itself isn't missed: if a mesh's
    // stamp goes from 4 to 5 meanwhile, the kept key holds 4 and the next comparison draws again.
    drawingValid_ = Enabled && ViewFrameKey(context, scene, flags, drawing_);
}

void TKeptViewFrame::EndDraw(render::TRenderContext* context) {
    // Without a valid key KeepFrame isn't called, and the earlier picture stops counting as kept
    // too.
    keptValid_ = drawingValid_ && context && context->KeepFrame(frame_);
    // The swap hands the old key's buffer to the next BeginDraw, where ViewFrameKey clears it
    // before writing.
    if (keptValid_) kept_.swap(drawing_);
    drawingValid_ = false;
}

void TKeptViewFrame::Forget() {
    frame_.Release();
    // Clearing both flags means that an EndDraw following a Forget in the middle of a drawing
    // keeps nothing.
    keptValid_ = drawingValid_ = false;
    kept_.clear();
}

} // namespace print
