#pragma once
// The Qt application and a GL render engine for the OpenGL back end's tests. GL needs an X server:
// without a display the tests skip with a message, or fail when VALTIRO_REQUIRE_GL is set.
#include "render/ContextMatrices.h"
#include "render/DeviceConfigs.h"
#include "render/MeshData.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "render/RenderServices.h"
#include "render/gl/GLContext.h"

#include "foundation/LogSink.h"
#include "foundation/UserMessages.h"
#include "foundation/VirtualFS.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace gltest {

// Adds a shader source to the resources' SHADERS folder under the name, unless one is there.
inline void AddSource(const std::string& name, const std::string& text) {
    using namespace foundation;
    TVirtualDirectory* dir = nullptr;
    auto* subs = ResourcesDirectory()->GetSubdirectories();
    if (!subs->FindDirectory("SHADERS", dir)) dir = subs->AddDirectory<TResourcesDirectory>("SHADERS");
    if (TVirtualFile* old = nullptr; !dir->FindFile(name, old))
        dir->AddFile<TMemoryFile>(name)->GetStream()->Assign(
            std::vector<std::uint8_t>(text.begin(), text.end()));
}

inline QGuiApplication*& App() {
    static QGuiApplication* app = nullptr;
    return app;
}

// Whether GL can run here; *why says why not.
inline bool HaveDisplay(std::string* why) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        *why = "no X display (run the GL tests under xvfb-run with QT_QPA_PLATFORM=xcb)";
        return false;
    }
    if (!App()) {
        // The platform and the rasteriser the tests are written for, however they are started.
        setenv("QT_QPA_PLATFORM", "xcb", 0);
        setenv("LP_NUM_THREADS", "0", 0);
        static int argc = 1;
        static char name[] = "render_gl_tests";
        static char* argv[] = {name, nullptr};
        App() = new QGuiApplication(argc, argv);
    }
    return true;
}

inline std::vector<std::string>& Logged() {
    static std::vector<std::string> lines;
    return lines;
}
inline void RememberLine(int, const std::string& text, bool) {
    Logged().push_back(text);
}

// The message boxes shown (text, caption), answered with OK.
struct TShownBox {
    std::string Text, Caption;
    unsigned Flags = 0;
};
inline std::vector<TShownBox>& Boxes() {
    static std::vector<TShownBox> boxes;
    return boxes;
}
inline int RememberBox(const std::string& text, const std::string& caption, unsigned flags) {
    Boxes().push_back({text, caption, flags});
    return 1;
}

// The engine with one manager on the GL factory; Make() gives a context for one configuration.
class GLTest : public ::testing::Test {
protected:
    render::TContextManager* manager = nullptr;
    render::gl::TGLContext* context = nullptr;

    void SetUp() override {
        std::string why;
        if (!HaveDisplay(&why)) {
            if (std::getenv("VALTIRO_REQUIRE_GL")) FAIL() << why;
            GTEST_SKIP() << why;
        }
        Logged().clear();
        Boxes().clear();
        foundation::SetFoundationLogRoutine(&RememberLine);
        foundation::SetLoggedMessageBoxRoutine(&RememberBox);
        render::gl::InstallGLBackEnd();
        render::FreeRenderEngine();
        render::CreateRenderEngine(0, &render::Make2DRender<render::T2DRender>,
                                   &render::Make2DRender<render::T2DRender>);
        manager = render::RenderEngine->Managers->AddManager();
    }
    void TearDown() override {
        render::CurrentContext = nullptr;
        render::FreeRenderEngine();
        render::SetDeviceResetHandler({});
        foundation::SetFoundationLogRoutine(nullptr);
        foundation::SetLoggedMessageBoxRoutine(nullptr);
    }
    // A context of the given size (software device, no multisampling unless asked), made current.
    render::gl::TGLContext* Make(int width = 64, int height = 48, bool multisampling = false) {
        render::TDeviceConfig config;
        config.Width = width;
        config.Height = height;
        config.NoMultisampling = !multisampling;
        config.DeviceType = 2;
        context = static_cast<render::gl::TGLContext*>(manager->Factory->CreateContext(config));
        render::CurrentContext = context;
        return context;
    }
};

// A GLTest drawing meshes through a pass on one context: the meshes made with NewMesh are freed
// after the test.
class GLMeshTest : public GLTest {
protected:
    render::gl::TGLContext* c = nullptr;
    render::TRenderPass pass;
    std::vector<render::TMeshData*> meshes;

    void TearDown() override {
        for (render::TMeshData* m : meshes)
            foundation::FreeObject(m);
        meshes.clear();
        GLTest::TearDown();
    }
    render::TMeshData* NewMesh() {
        auto* m = foundation::TBaseObject::New<render::TMeshData>(nullptr);
        meshes.push_back(m);
        return m;
    }
};

// A 64 x 48 target looked at orthographically: 16 pixels per unit, the origin at pixel (32, 24),
// z from 1 (depth 0) to 10 (depth 1) away; culling off, the scene begun and cleared to black.
class GLQuadsTest : public GLMeshTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        c = Make(64, 48);
        c->SetMatrixOfType(render::mtModelView, render::MakeLookAtRH({0, 0, 5}, {0, 0, 0}, {0, 1, 0}));
        c->SetOrthoOffCenter(-2, 2, -1.5, 1.5, 1, 10);
        c->SetCullMode(0);
        pass.Context = c;
        c->BeginScene();
        c->Clear(7, 0xFF000000, 1.0, 0);
    }
    // A 2 x 2 quad centred at (x, y, z).
    render::TMeshData* Quad(float x, float y, float z) {
        render::TMeshData* m = NewMesh();
        m->MakeQuad();
        for (int i = 0; i < m->Vertices->Count; ++i) {
            foundation::TVec3s& v = m->Vertices->List()[i];
            v.x += x, v.y += y, v.z += z;
        }
        return m;
    }
};

} // namespace gltest
