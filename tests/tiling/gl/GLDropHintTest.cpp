// The drop hint of a cell drawn by the OpenGL back end on llvmpipe: the two half-transparent
// triangles over the laid tiles, read back from the screen.
#include "RowsTestSupport.h"
#include "render/gl/GLTestSupport.h"

#include "foundation/Matrices.h"
#include "render/ContextMatrices.h"
#include "render/RenderPass.h"

#include <optional>

namespace {

using namespace foundation;
using namespace tiling;
using namespace tilingtest;
using gltest::GLTest;
using render::TBitmap;

constexpr int Size = 64;

struct TRgb {
    int R, G, B;
};
TRgb Rgb(std::uint32_t p) {
    return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
            static_cast<int>(p & 0xFF)};
}

class GLDropHint : public GLTest {
protected:
    render::gl::TGLContext* c = nullptr;
    std::optional<TRowsScene> project;
    render::TRenderPass pass;
    TTileSurface* wall = nullptr;
    TPatternRowCell* cell = nullptr;

    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        project.emplace();
        c = Make(Size, Size);
        // A row of 300 mm tiles with a picture on a 0.6 m square wall.
        wall = project->AddSurface(1.2, 1.2);
        catalogue::TTilePattern* tile = project->SceneTile(300, 300);
        tile->Tile->Images->Add()->SetFileName("tile.jpg");
        TInsertRowParams p;
        RowParams(p, tile, 0.002, PackAlignment(0, 0), false);
        wall->ExecuteCommand(cmAddRow, &p);
        cell = dynamic_cast<TPatternRowCell*>(Bands(wall)->Band(0)->Rows->Row(0)->Cell(0));
        ASSERT_TRUE(cell);
        // The eye 1 m in front of the cell's centre: 0.4 m across the 64 pixels.
        const TMat4d& m = cell->AbsoluteMatrix();
        const TVec3d at = Vec3dTransformPoint({0.05, 0, 0}, m);
        const TVec3d eye = Vec3dTransformPoint({0.05, 0, 1}, m);
        const TVec3d up = Vec3dSub(Vec3dTransformPoint({0, 1, 0}, m), Vec3dTransformPoint({0, 0, 0}, m));
        const TMat4d view = render::MakeLookAtRH(eye, at, up);
        c->SetCameraMatrix(render::InverseOrIdentity(view, 1e-300));
        c->SetMatrixOfType(render::mtModelView, view);
        c->SetPerspectiveOffCenter(-0.02, 0.02, -0.02, 0.02, 0.1, 100);
        render::InitRenderPass(pass, project->Scene.get(), c, 0);
        render::CurrentContext = c;
        // The room's frame culls what appears clockwise.
        c->SetCullMode(1);
        c->BeginScene();
    }
    void TearDown() override {
        if (c) {
            c->EndScene(false);
            render::FreeRenderPass(pass);
            project->Scene->ReleaseResources();
        }
        project.reset();
        GLTest::TearDown();
    }
    // The hint of a tile dragged over a point of the cell (its own frame).
    void Preview(const TVec3d& local) {
        TDragRowParams drag;
        drag.Inner->SetSource(project->SceneTile(300, 300, "Dragged"));
        drag.Inner->Gap = 0.002;
        drag.HitPoint = Vec3dTransformPoint(local, cell->AbsoluteMatrix());
        cell->ExecuteCommand(cmDragRowPreview, &drag);
        ASSERT_EQ(cell->Hint.ShowHint, 1);
    }
    TBitmap Frame() {
        c->Clear(7, 0xFF000000, 1.0, 0);
        wall->Render(pass);
        EXPECT_TRUE(c->CheckGL("after the wall"));
        TBitmap b;
        c->ReadBuffer(0, b);
        return b;
    }
    // The pixel of a point in the cell's frame.
    std::uint32_t At(const TBitmap& b, const TVec3d& local) {
        TVec3d s{};
        EXPECT_TRUE(c->WorldToScreen(Vec3dTransformPoint(local, cell->AbsoluteMatrix()), s));
        const int x = static_cast<int>(s.x), y = static_cast<int>(s.y);
        EXPECT_TRUE(x >= 0 && x < Size && y >= 0 && y < Size) << x << "," << y;
        return b.At(std::clamp(x, 0, Size - 1), std::clamp(y, 0, Size - 1));
    }
    // The frames without and with the hint of a drag over a point of the cell.
    TBitmap plain, hinted;
    void Shoot(const TVec3d& local, int zone) {
        Preview(local);
        ASSERT_EQ(cell->Hint.Zone, zone);
        const TCellHintBlock shown = cell->Hint;
        cell->Hint.ShowHint = 0;
        plain = Frame();
        cell->Hint = shown;
        hinted = Frame();
    }
    // The point (cell frame) shows `colour` at half alpha over what it showed without the hint.
    void ExpectFilled(const TVec3d& local, TRgb colour) {
        const std::uint32_t pixel = At(hinted, local), under = At(plain, local);
        const TRgb p = Rgb(pixel), u = Rgb(under);
        EXPECT_NEAR(p.R, (u.R + colour.R) / 2.0, 6) << std::hex << pixel << " over " << under;
        EXPECT_NEAR(p.G, (u.G + colour.G) / 2.0, 6) << std::hex << pixel << " over " << under;
        EXPECT_NEAR(p.B, (u.B + colour.B) / 2.0, 6) << std::hex << pixel << " over " << under;
    }
    void ExpectUnchanged(const TVec3d& local) { EXPECT_EQ(At(hinted, local), At(plain, local)); }
};

constexpr TRgb Cyan{0, 255, 255};

TEST_F(GLDropHint, TheCentreZoneFillsHalfTheInnerBoxInCyan) {
    Shoot({0.01, 0.02, 0}, 0);
    // The triangle of the hint polygon's first three corners: the inner box above its diagonal
    // from the lower right to the upper left corner; the other half keeps the tile.
    ExpectFilled({0.03, 0.045, 0}, Cyan);
    ExpectUnchanged({-0.045, -0.03, 0});
    // Between the inner and the outer box only the outlines are drawn.
    ExpectUnchanged({0.12, -0.02, 0});
}

TEST_F(GLDropHint, AnEdgeZoneFillsTheArrowHeadInTheAccentColourAndATriangleOfTheTrapezoid) {
    Shoot({0.13, 0.01, 0}, 2);
    // The arrow head points out of the right side, over the next cell (drawn after this one).
    ExpectFilled({0.19, 0, 0}, {136, 186, 213});
    ExpectUnchanged({0.19, 0.12, 0});
    // The trapezoid's first triangle in cyan, and the rest of it.
    ExpectFilled({0.1, -0.05, 0}, Cyan);
    ExpectUnchanged({0.1, 0.05, 0});
}

} // namespace
