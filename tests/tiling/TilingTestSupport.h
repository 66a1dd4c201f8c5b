#pragma once
// The kit of the tiling tests: a project-like scene with the real undo journal, catalogue tiles of
// a given size in millimetres through real tile patterns of the project's tile set, the debug
// surface, a recording render back end that also logs the stencil state, and save, load and dump
// helpers.
#include "catalogue/TileLib.h"
#include "catalogue/TilePatterns.h"
#include "foundation/BoundingBox.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/Streams.h"
#include "render/FakeRender.h"
#include "render/RenderPass.h"
#include "scene/ChildList.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "tiling/Registration.h"
#include "tiling/TileSurface.h"
#include "tiling/TilingServices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace tilingtest {

using namespace foundation;
using namespace tiling;

// A project scene with the real journal, installed as the process-wide project scene.
struct TProjectScene {
    TOwned<scene::TScene> Scene;
    TOwned<TChangeMonitor> Journal;
    std::unique_ptr<ScopedJournal> Scoped;
    TOwned<catalogue::TProjectTileLib> Tiles;

    TProjectScene() {
        RegisterTilingClasses();
        // The room model registers the debug surface with its classes; the tests need it alone.
        if (!BaseClassRegistry().TryFind("TDebugSurface")) RegisterBaseClasses<TDebugSurface>();
        scene::SetCommitStepRoutine(nullptr);
        Scene.reset(TBaseObject::CreateWithID<scene::TScene>(nullptr, 900));
        scene::SetProjectScene(Scene.get());
        Journal.reset(TBaseObject::New<TChangeMonitor>(nullptr));
        Journal->Root = Scene.get();
        Scoped = std::make_unique<ScopedJournal>(Journal.get());
        Tiles.reset(TBaseObject::CreateWithID<catalogue::TProjectTileLib>(nullptr, 40));
    }
    ~TProjectScene() {
        Scoped.reset();
        scene::SetProjectScene(nullptr);
        Scene.reset();
        Journal.reset();
        Tiles.reset();
    }

    scene::TChildList* Root() { return Scene->Root->Children(); }
    // The first debug surface under the root (objects may be remade by undo and loads).
    TDebugSurface* Surface(int index = 0) {
        int n = 0;
        for (int i = 0; i < Root()->Count; ++i)
            if (auto* s = dynamic_cast<TDebugSurface*>(Root()->Items[i]))
                if (n++ == index) return s;
        return nullptr;
    }
    template <class T = TDebugSurface>
    T* AddSurface(double width = 2.0, double height = 2.0) {
        auto* s = Root()->AddNew<T>();
        s->SetSize(width, height);
        return s;
    }
    // A catalogue tile of w x h millimetres as the project's tile set lays it.
    catalogue::TTilePattern* Tile(double w, double h, const std::string& name = "Tile") {
        TOwned<catalogue::TTileInfo> tile(TBaseObject::New<catalogue::TTileInfo>(nullptr));
        tile->TileName = name;
        tile->Width = w;
        tile->Height = h;
        catalogue::TTilePattern* pattern = nullptr;
        Tiles->AddTile(tile.get(), pattern);
        return pattern;
    }
    void Commit(std::uint8_t code) { Journal->CommitStep(code); }
};

// The whole scene written as a project (every object) and read into a fresh scene.
// Compression 0 stores the body as it is (a test may then change records in the bytes).
inline TMemoryStream SaveScene(scene::TScene* scene, std::int32_t compression = 1) {
    TMemoryStream s;
    SaveClusterFile(s, scene, 99, ctProject, compression, true);
    s.Seek(0, TSeekOrigin::Beginning);
    return s;
}
inline TOwned<scene::TScene> LoadScene(TMemoryStream& s, int* result = nullptr) {
    TOwned<scene::TScene> back{TBaseObject::CreateWithID<scene::TScene>(nullptr, 901)};
    const int r = LoadClusterFile(s, back.get(), 99, ctProject);
    if (result) *result = r;
    return back;
}

inline std::string Num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", std::fabs(v) < 1e-12 ? 0.0 : v);
    return buf;
}
inline std::string Vec(const TVec3d& v) {
    return "(" + Num(v.x) + "," + Num(v.y) + "," + Num(v.z) + ")";
}

// A text of everything the tiling of a surface keeps (IDs left out: loads give new ones).
inline std::string Dump(TTileSurface* s) {
    if (!s) return "NULL";
    std::ostringstream out;
    out << s->ClassName() << " align=" << s->Alignment << " hidden=" << int(s->Hidden)
        << " stencil=" << int(s->StencilClip) << " operands=" << (s->Operands ? 1 : 0)
        << " pos=" << Vec(s->Position->GetValue()) << "\n";
    if (auto* d = dynamic_cast<TDebugSurface*>(s))
        out << " size=" << Num(d->Width) << "x" << Num(d->Height) << "\n";
    out << " insets=" << s->Insets->Count << " areas=" << s->Areas->Count << "\n";
    for (int i = 0; i < s->Areas->Count; ++i) {
        auto* a = s->Areas->Area(i);
        out << "  area " << a->ClassName() << " sel=" << int(a->Selected) << " explicit=" << int(a->Explicit)
            << " clip=" << int(a->ClipChildren) << " pos=" << Vec(a->Position->GetValue())
            << " angle=" << Num(a->Angle) << " childpos=" << Vec(a->ChildPosition->GetValue())
            << " xaxis=" << Vec(a->ChildXAxis->GetValue()) << " frame=" << (a->ChildFrame ? 1 : 0);
        if (a->Contour) {
            TVec3d lo, hi;
            a->Contour->GetBounds(lo, hi);
            out << " rings=" << a->Contour->Count << " bounds=" << Vec(lo) << Vec(hi)
                << " area=" << Num(a->Contour->ContoursTotalArea());
        }
        out << " tileareas=" << a->TileAreas->Count << "\n";
    }
    return out.str();
}

// --- the recording back end with the stencil state

class TStencilContext : public render::fake::TFakeContext {
public:
    using TFakeContext::TFakeContext;
    void SetStencilOps(int fail, int depthFail, int pass) override {
        render::fake::Note("StencilOps(" + std::to_string(fail) + "," + std::to_string(depthFail) + "," +
                           std::to_string(pass) + ")");
    }
    void SetStencilFunc(int comparison) override {
        render::fake::Note("StencilFunc(" + std::to_string(comparison) + ")");
    }
    void SetStencilRef(int value) override {
        StencilRef = value;
        render::fake::Note("StencilRef(" + std::to_string(value) + ")");
    }
};

struct TRecordingRender {
    render::fake::TFakeRenderSetup Setup;
    TStencilContext* Context = nullptr;
    render::TRenderPass Pass;

    explicit TRecordingRender(scene::TScene* scene) {
        auto* factory = Setup.Manager->Factory;
        Context =
            new TStencilContext(Setup.Manager, factory->ImmediateRenderClass, factory->OverlayRenderClass);
        Context->BackBufferWidth = 640;
        Context->BackBufferHeight = 480;
        Setup.Manager->Add(Context);
        Context->SetViewportRect({0, 0, 640, 480}, false, 0, 1);
        render::CurrentContext = Context;
        render::InitRenderPass(Pass, scene, Context, 0);
        render::fake::FakeLog().clear();
    }
    ~TRecordingRender() { render::FreeRenderPass(Pass); }
    std::vector<std::string> Log() const { return render::fake::FakeLog(); }
    // The log lines that start with one of the prefixes.
    std::vector<std::string> Filtered(const std::vector<std::string>& prefixes) const {
        std::vector<std::string> out;
        for (const auto& line : render::fake::FakeLog())
            for (const auto& p : prefixes)
                if (line.rfind(p, 0) == 0) {
                    out.push_back(line);
                    break;
                }
        return out;
    }
};

// Every scene object held by the owning child lists and sub-objects of obj that is a child of the
// one holding it, depth first. With expectChildren, an owning list's item of another parent fails
// the test.
inline void CollectBranch(scene::TBaseSceneObject* obj, std::vector<scene::TBaseSceneObject*>& out,
                          bool expectChildren = false) {
    out.push_back(obj);
    if (!obj->Included) return;
    for (int i = 0; i < obj->Included->Count; ++i) {
        foundation::TObject* sub = obj->Included->ObjectAt(i);
        if (auto* list = dynamic_cast<scene::TChildList*>(sub)) {
            if (!list->OwnsItems) continue;
            for (int k = 0; k < list->Count; ++k)
                if (scene::TBaseSceneObject* item = list->SceneItem(k)) {
                    if (expectChildren) {
                        EXPECT_EQ(item->Parent, obj) << item->Name << " in a list of " << obj->Name;
                    }
                    if (item->Parent == obj) CollectBranch(item, out, expectChildren);
                }
        } else if (auto* child = dynamic_cast<scene::TBaseSceneObject*>(sub); child && child->Parent == obj) {
            CollectBranch(child, out, expectChildren);
        }
    }
}

} // namespace tilingtest
