#pragma once
// A context of the OpenGL back end on which whole scenes are drawn and read back, and the pixel a
// world point falls on.
#include "render/gl/GLTestSupport.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace scenetest {

inline constexpr std::uint32_t SceneBackground = 0xFF99B3CCu;

class GLSceneTest : public gltest::GLTest {
protected:
    render::gl::TGLContext* c = nullptr;

    // One frame of the scene on the background, read back. The program's frames keep the
    // counter-clockwise fronts (the cube faces keep the same ones with mode 2: their cameras
    // mirror).
    render::TBitmap DrawFrame(scene::TScene* scene, std::uint32_t flags) {
        c->BeginScene();
        c->Clear(7, SceneBackground, 1.0, 0);
        c->SetCullMode(1);
        scene->Render(c, flags);
        c->EndScene(true);
        EXPECT_TRUE(c->CheckGL("after the frame"));
        EXPECT_TRUE(gltest::Boxes().empty()) << gltest::Boxes()[0].Caption << "\n" << gltest::Boxes()[0].Text;
        EXPECT_TRUE(scene->ErrorMessage.empty()) << scene->ErrorMessage;
        render::TBitmap b;
        c->ReadBuffer(0, b);
        return b;
    }
    // The pixel of the frame the world point is drawn on.
    std::uint32_t At(const render::TBitmap& b, const foundation::TVec3d& point) {
        const render::TPoint p = c->WorldToScreenPixel(point);
        EXPECT_TRUE(p.X >= 0 && p.Y >= 0 && p.X < b.Width && p.Y < b.Height) << p.X << ", " << p.Y;
        return b.At(std::clamp(p.X, 0, b.Width - 1), std::clamp(p.Y, 0, b.Height - 1));
    }
};

} // namespace scenetest
