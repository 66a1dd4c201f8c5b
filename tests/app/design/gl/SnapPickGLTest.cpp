// The pick with snapping on the OpenGL back end under Xvfb (llvmpipe): a drag in the real view
// window over a box of the scene, its points picked as the work modules pick a move's point. Near
// one of the box's front corners the point snaps to the corner and the box is marked as the
// object snapped to; in the middle of a face quarter, farther than the tolerance from every box
// point, the point is the hit on the face; the back corners are never offered.
#include "AppGLSupport.h"

#include "app/modules/ModuleGestures.h"
#include "app/shell/Processor.h"
#include "app/shell/ProcessorWindow.h"

#include "foundation/Commands.h"
#include "foundation/VectorMath.h"
#include "render/Materials.h"
#include "render/RenderContext.h"
#include "render/RenderServices.h"
#include "scene/GeometryObjects.h"
#include "scene/Registration.h"
#include "scene/SceneServices.h"

#include <QTest>

#include <cmath>
#include <vector>

using namespace apptest;

namespace {

// The module of the test: draws the scene and, while the left button is down, picks each mouse
// position as a move's point with snapping on (snap flag 1), as the design module's drags do.
class TSnapDragModule : public app::TTimerModule {
public:
    static constexpr int Tolerance = 8;
    app::TPickState Pick;
    bool Dragging = false;
    struct TStep {
        foundation::TVec3d Point;
        foundation::TObject* Picked = nullptr;
    };
    std::vector<TStep> Steps;

    app::TModuleResult MouseDown(app::TMouseButton button, std::uint8_t, render::TRenderContext*, float x,
                                 float y) override {
        if (button != app::mbLeft) return app::mrNotHandled;
        Dragging = true;
        app::StartMovePick(Pick, x, y);
        return app::mrHandled;
    }
    app::TModuleResult MouseMove(std::uint8_t, render::TRenderContext*, std::uint16_t&, float x,
                                 float y) override {
        if (!Dragging) return app::mrNotHandled;
        foundation::TMoveParams move;
        foundation::TObject* picked =
            app::PickMovePoint(app::ProjectController, Pick, move, x, y, 1, Tolerance);
        Steps.push_back({move.HitPoint, picked});
        return app::mrHandled;
    }
    app::TModuleResult MouseUp(app::TMouseButton, std::uint8_t, render::TRenderContext*, float,
                               float) override {
        Dragging = false;
        return app::mrHandled;
    }
};

class SnapPickGL : public appgltest::BoxProjectGLTest<TSnapDragModule> {
protected:
    void SetUp() override {
        ShellGLTest::SetUp();
        if (Stopped()) return;
        RegisterTestClasses();
        RegisterClassesOnce<TSnapDragModule>();
        render::ResetRenderServices();
        appgltest::StartGLRenderEngine();
        StartBoxProject(480, 360, "app-gl-snap");
        // A frame drawn, so that the context holds the camera's matrices.
        view->update();
        appgltest::Settle();
        (void)view->grabFramebuffer();
    }
    // Where a point of the world lies in the view, in pixels.
    QPoint OnScreen(const foundation::TVec3d& p) {
        foundation::TVec3d s{};
        EXPECT_TRUE(processor->Context->WorldToScreen(p, s));
        return {static_cast<int>(std::lround(s.x)), static_cast<int>(std::lround(s.y))};
    }
    // A drag from the press point through the points given, each step picked by the module.
    void Drag(QPoint press, const std::vector<QPoint>& through) {
        module->Steps.clear();
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, press);
        for (const QPoint& p : through) {
            QTest::mouseMove(view, p);
            appgltest::Settle();
        }
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, through.back());
        appgltest::Settle();
    }
};

bool Near(const foundation::TVec3d& a, const foundation::TVec3d& b, double eps) {
    return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps;
}

TEST_F(SnapPickGL, ADragNearAFrontCornerSnapsToItAndMarksTheBox) {
    if (Stopped()) return;
    ASSERT_EQ(processor->ActiveModule, module);
    const foundation::TVec3d corner{0.5, 0.5, 0.5}; // the front top right corner
    const QPoint c = OnScreen(corner);
    const QPoint centre = OnScreen({0, 0, 0.5});
    ASSERT_GT(c.x() - centre.x(), 4 * TSnapDragModule::Tolerance) << "the box is large enough on the screen";
    EXPECT_EQ(box->SnapHit, 0);
    // A quarter of the way from the face's centre to the corner: on the face, farther than the
    // tolerance from every point of the box, and then 3 pixels inside the corner.
    const QPoint quarter = centre + (c - centre) / 4;
    const QPoint nearCorner = c + QPoint(-3, 3);
    Drag(centre + QPoint(1, 1), {quarter, nearCorner});
    ASSERT_EQ(module->Steps.size(), 2u);
    // 1. No box point within the tolerance: the point is the hit on the front face.
    EXPECT_EQ(module->Steps[0].Picked, box);
    EXPECT_NEAR(module->Steps[0].Point.z, 0.5, 1e-3) << "on the front face";
    EXPECT_GT(std::fabs(module->Steps[0].Point.x - 0.25), 0.05) << "not moved to an edge middle";
    // 2. Three pixels from the corner: the corner itself, and the box marked.
    EXPECT_TRUE(Near(module->Steps[1].Point, corner, 1e-6))
        << module->Steps[1].Point.x << " " << module->Steps[1].Point.y << " " << module->Steps[1].Point.z;
    EXPECT_EQ(box->SnapHit, 1);
}

TEST_F(SnapPickGL, TheHiddenBackCornersAreNotOffered) {
    if (Stopped()) return;
    // The camera looks down the box's axis from the front: each back corner lies on the screen
    // inside the front face, nearer to the centre than the front corner. Near its screen point
    // the pick does not take it; a front point of the face takes its place, or none.
    const foundation::TVec3d back{0.5, 0.5, -0.5};
    const QPoint b = OnScreen(back);
    const QPoint centre = OnScreen({0, 0, 0.5});
    Drag(centre + QPoint(1, 1), {b + QPoint(-1, 1)});
    ASSERT_EQ(module->Steps.size(), 1u);
    EXPECT_EQ(module->Steps[0].Picked, box);
    EXPECT_FALSE(Near(module->Steps[0].Point, back, 1e-3)) << "a back corner is hidden by the box";
    EXPECT_NEAR(module->Steps[0].Point.z, 0.5, 1e-3) << "a point of the front face";
}

} // namespace
