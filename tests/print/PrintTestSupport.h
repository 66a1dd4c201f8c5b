#pragma once
// What the print tests share: the classes registered, the screen pinned to 96 dpi, the fonts list
// of the OpenGL back end (fonts need only the Qt application) and the page renderer as the
// renderer of pages; a recording renderer; sheets made the program's way.
#include "foundation/ClassRegistry.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Commands.h"
#include "foundation/Matrices.h"
#include "foundation/Streams.h"
#include "print/PrnDimension.h"
#include "print/PrnSheets.h"
#include "print/PrnText.h"
#include "print/Registration.h"
#include "render/Render2D.h"
#include "render/RenderContext.h"
#include "render/gl/GLResources.h"
#include "render/page/QPainter2DImmediateRender.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace printtest {

using namespace foundation;
using namespace print;

inline void SetUpPrinting() {
    RegisterPrintClasses();
    render::ScreenDpiX = 96;
    render::Render2DClass = &render::Make2DRender<render::TQPainter2DImmediateRender>;
    static TOwned<render::gl::TGLFontsList> fonts(
        TBaseObject::CreateWithID<render::gl::TGLFontsList>(nullptr, 0));
    if (!render::FontResources) render::FontResources = fonts.get();
}

// A plain sheet (no frame, logo or ribbon of a style) added to the manager and made current, for
// what concerns sheets themselves.
inline TPrnSheet* AddPlainSheet(TPrnSheetManager* manager) {
    auto* sheet = manager->Children()->AddNew<TPrnSheet>();
    sheet->ApplyPaper();
    manager->CurrentIndex = manager->ChildList->IndexOf(sheet);
    return sheet;
}

// The room scene of a project that the sheets' commands to the active work module reach, as the
// print module passes them on; it is the project scene while it lives.
class TModelScene {
public:
    TModelScene() : scene_(TBaseObject::CreateWithID<scene::TScene>(nullptr, 800)) {
        scene::SetProjectScene(scene_);
        SetModuleCommandRoute(
            [this](std::uint8_t code, TCommandParamsBase* params) { scene_->ExecuteCommand(code, params); });
    }
    ~TModelScene() {
        SetModuleCommandRoute(nullptr);
        scene::SetProjectScene(nullptr);
        FreeObject(scene_);
    }
    TModelScene(const TModelScene&) = delete;
    TModelScene& operator=(const TModelScene&) = delete;
    scene::TScene* operator->() const { return scene_; }
    scene::TScene* get() const { return scene_; }

private:
    scene::TScene* scene_;
};

// Every call the draw pass makes, with the transform current at the time.
class TRecordingRender : public render::T2DRender {
public:
    struct TCall {
        std::string What;
        TMat4d Matrix;
        std::vector<TVec3d> Points;
        std::string Text;
    };
    std::vector<TCall> Calls;
    std::vector<TMat4d> Stack{IdentityMat4d};

    TRecordingRender() : T2DRender(nullptr) {}
    void PushMatrix() override { Stack.push_back(Stack.back()); }
    void PopMatrix() override { Stack.pop_back(); }
    void MultMatrix(const TMat4d& m) override { Stack.back() = Mat4dMultiply(m, Stack.back()); }
    void DrawSegment(const TVec3d& a, const TVec3d& b, std::uint32_t, double, int, int) override {
        Calls.push_back({"segment", Stack.back(), {a, b}, {}});
    }
    void DrawSegments(const std::vector<TVec3d>& p, std::uint32_t, double, int, int, int, int) override {
        Calls.push_back({"segments", Stack.back(), p, {}});
    }
    void FillPolygon(const std::vector<TVec3d>& p, std::uint32_t) override {
        Calls.push_back({"polygon", Stack.back(), p, {}});
    }
    void DrawTextInRect(const std::string& text, const TVec3d& a, const TVec3d& b, int h, int v,
                        const std::string&, int size, std::uint32_t, std::uint32_t, bool, bool) override {
        Calls.push_back({"text", Stack.back(), {a, b, TVec3d{double(h), double(v), double(size)}}, text});
    }
    int Count(const std::string& what) const {
        int n = 0;
        for (const TCall& c : Calls)
            n += c.What == what;
        return n;
    }
};

// A pass over the recording renderer (owned by the context).
inline TRecordingRender* RecordingPass(TPrintContext& context) {
    auto* r = new TRecordingRender();
    InitPrintContext(context, r, 0, {}, {}, 96, 96);
    return r;
}

inline TVec3d Apply(const TMat4d& m, const TVec3d& p) {
    return Vec3dTransformPoint(p, m);
}

// The visible attached items of exactly the class, in their order.
template <class T>
std::vector<T*> VisibleAttached(TPrnBase* item) {
    std::vector<T*> out;
    for (int i = 0; item->Attached && i < item->Attached->Count; ++i)
        if (TObject* o = item->Attached->Items[i];
            o && typeid(*o) == typeid(T) && static_cast<T*>(o)->Visible)
            out.push_back(static_cast<T*>(o));
    return out;
}

// The objects under the root saved as a project part and loaded into a new root; nil when the
// load fails.
inline TOwned<scene::TBaseSceneObject> SavedAndLoaded(scene::TBaseSceneObject* root) {
    TMemoryStream stream;
    SaveClusterFile(stream, root, ckProgramData, ctProject, 1, true);
    stream.SetPosition(0);
    TOwned<scene::TBaseSceneObject> loaded(TBaseObject::New<scene::TBaseSceneObject>(nullptr));
    if (LoadClusterFile(stream, loaded.get(), ckProgramData, ctProject) != clrOK) loaded.reset();
    return loaded;
}

// Rows of the tile with 2 mm joints laid on the surface from its corner until it is full, as a
// drop with Shift does; answers whether the surface took them.
inline bool LayRows(scene::TBaseSceneObject* surface, TObject* tile) {
    surface->Selected = 1;
    TInsertRowParams p;
    p.SetSource(tile);
    p.Gap = 0.002;
    p.Alignment = PackAlignment(255, 255);
    p.ShiftDown = 1;
    p.RowCount = 1;
    surface->ExecuteCommand(cmAddRow, &p);
    surface->Selected = 0;
    return p.Handled;
}

} // namespace printtest
