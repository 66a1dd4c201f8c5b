// Camera and view matrices, screen projections and rays, the pick pass and the deferred layers of
// the base render context, on the recording back end.
#include "FakeRender.h"

#include "render/ContextMatrices.h"
#include "render/RenderContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using namespace render;
using namespace render::fake;
using namespace foundation;

// Sets up a 640x480 fake context and checks the numbers it computes for cameras, screen points,
// rays, and pick and deferred targets. A test places the camera, which also gives the view and
// model-view matrices, then sets a projection and asks for screen or world points. The context
// keeps derived matrices that its setters must invalidate, so many checks change one input and ask
// again. The target tests follow one rule: textures are made on first use, grow when more room is
// needed and do not shrink.
class Transforms : public ::testing::Test {
protected:
    TFakeRenderSetup setup;
    // A reference into setup, so setup has to be declared before it and constructed first.
    TFakeContext& c = *setup.Context;

    // A camera at `eye` looking at `target`; the model-view matrix starts with its view matrix.
    void Camera(const TVec3d& eye, const TVec3d& target) {
        // The up vector is y, so eye and target must not lie on one vertical line, or the view has
        // no defined x axis.
        TMat4d view = MakeLookAtRH(eye, target, {0, 1, 0});
        // The context takes the camera matrix, the inverse of the view, and derives ViewMatrix
        // from it. The next line reads that result, so the two calls cannot change places.
        c.SetCameraMatrix(InverseOrIdentity(view, 1e-300));
        c.SetMatrixOfType(mtModelView, c.ViewMatrix);
    }
};

TEST_F(Transforms, MatrixTypeRefusals) {
    // The texture kinds run from 16 to 23, one for each of eight stages, so 15 and 24 test both
    // edges of that range.
    for (int type : {0, 1, 4, 15, 24}) {
        SCOPED_TRACE(type);
        try {
            c.SetMatrixOfType(type, IdentityMat4d);
            // Reached only if nothing was thrown. Setting and getting have separate try blocks,
            // because an exception from the first would otherwise skip the second.
            ADD_FAILURE();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(),
                      "PushMatrix for this matrix type (" + std::to_string(type) + ") is not supported");
        }
        try {
            TMat4d m;
            c.GetMatrixOfType(type, m);
            ADD_FAILURE();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(),
                      "GetMatrix for this matrix type (" + std::to_string(type) + ") is not supported");
        }
    }
    TMat4d m;
    EXPECT_THROW(c.GetMatrixOfType(16, m), Exception); // texture kinds are set only
    // 23 is 16 + 7, the last texture stage, and must still be accepted.
    EXPECT_NO_THROW(c.SetMatrixOfType(23, IdentityMat4d));
    EXPECT_NO_THROW(c.SetMatrixOfType(mtProjection, IdentityMat4d));
}

TEST_F(Transforms, CameraMatrixGivesTheViewMatrixAndInvalidates) {
    TMat4d cam = Mat4dMultiply(Mat4dMakeRotationY(0.7), Mat4dMakeTranslation({1, 2, 3}));
    // Both flags are raised by hand, so that the checks below prove SetCameraMatrix lowered them.
    c.TransformsValid = c.WorldViewProjectionValid = true;
    c.SetCameraMatrix(cam);
    EXPECT_FALSE(c.TransformsValid);
    EXPECT_FALSE(c.WorldViewProjectionValid);
    // Camera times view must give the identity, which shows that the view is the true inverse,
    // rotation included.
    TMat4d product = Mat4dMultiply(cam, c.ViewMatrix);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(product[i][j], i == j ? 1 : 0, 1e-12);
    // A single-precision copy is kept beside the double one and must change with it.
    EXPECT_FLOAT_EQ(c.CameraMatrixS[3].z, 3.0f);
    c.SetCameraMatrix(ZeroMat4d); // singular: the view is the identity
    EXPECT_TRUE(Mat4dIsIdentity(c.ViewMatrix));
}

TEST_F(Transforms, UnprojectOfTheCentreWithIdentities) {
    c.SetIdentityMatrix(mtModelView);
    c.SetIdentityMatrix(mtProjection);
    // With identity matrices the result is the clip-space point itself: the centre of 640x480
    // gives (0, 0), and z is 1 because a screen point is taken on the far plane.
    TVec3d p = c.UnprojectScreenPoint(320, 240);
    EXPECT_DOUBLE_EQ(p.x, 0);
    EXPECT_DOUBLE_EQ(p.y, 0);
    EXPECT_DOUBLE_EQ(p.z, 1);
    // The call has rebuilt the derived matrices and marked them valid for the next one.
    EXPECT_TRUE(c.TransformsValid);
    TVec3d corner = c.UnprojectScreenPoint(0, 0);
    // Screen y runs downwards, so pixel (0, 0) is x = 0 / 640 * 2 - 1 = -1 and y = 1 - 0 / 480 * 2
    // = 1.
    EXPECT_DOUBLE_EQ(corner.x, -1);
    EXPECT_DOUBLE_EQ(corner.y, 1);
}

TEST_F(Transforms, WorldToScreenRefusesPointsOutsideTheDepthRange) {
    Camera({0, 0, 5}, {0, 0, 0});
    // With the eye at z = 5, near 0.1 and far 100 let through z from 4.9 down to -95. So 4.95 is
    // too close, -200 too far, 6 behind the eye, and 0 and -50 are visible.
    c.SetPerspectiveOffCenter(-0.1, 0.1, -0.075, 0.075, 0.1, 100);
    struct Case {
        TVec3d p;
        bool visible;
    };
    for (Case k : {Case{{0, 0, 0}, true}, Case{{0, 0, 4.95}, false}, Case{{0, 0, -200}, false},
                   Case{{0, 0, 6}, false}, Case{{0.5, 0.2, -50}, true}}) {
        SCOPED_TRACE(k.p.z);
        TVec3d s{-7, -7, -7};
        EXPECT_EQ(c.WorldToScreen(k.p, s), k.visible);
        if (!k.visible) {
            EXPECT_EQ(s.x, -7); // left unset
        }
        // ProjectToScreen does not refuse points; for one outside the range it still has to return
        // a finite x.
        TVec3d projected = c.ProjectToScreen(k.p);
        EXPECT_TRUE(std::isfinite(projected.x));
        if (k.visible) {
            EXPECT_NEAR(s.x, projected.x, 1e-9);
        }
    }
    TVec3d centre;
    ASSERT_TRUE(c.WorldToScreen({0, 0, 0}, centre));
    EXPECT_NEAR(centre.x, 320, 1e-3);
    EXPECT_NEAR(centre.y, 240, 1e-3);
    TPoint pixel = c.WorldToScreenPixel({0, 0, 0});
    EXPECT_EQ(pixel.X, 320);
    EXPECT_EQ(pixel.Y, 240);
    TVec3s ss;
    EXPECT_TRUE(c.WorldToScreenS({0, 0, 0}, ss));
    EXPECT_FALSE(c.WorldToScreenS({0, 0, 10}, ss));
}

TEST_F(Transforms, ProjectionsFollowViewportAndMatrixChanges) {
    Camera({0, 0, 5}, {0, 0, 0});
    // Eight units across 640 pixels are 80 pixels a unit, so x = 2 lands at 320 + 160 = 480.
    c.SetOrthoOffCenter(-4, 4, -3, 3, 0.1, 100);
    TVec3d s = c.ProjectToScreen({2, 0, 0});
    EXPECT_NEAR(s.x, 480, 1e-9);
    // Half the width gives 40 pixels a unit: 160 + 80 = 240. A result of 480 would mean the
    // derived matrices were not rebuilt.
    c.SetViewportRect({0, 0, 320, 240}, false, 0, 1);
    s = c.ProjectToScreen({2, 0, 0});
    EXPECT_NEAR(s.x, 240, 1e-9);
    EXPECT_NEAR(s.y, 120, 1e-9);
    // Sixteen units across 320 pixels are 20 pixels a unit: 160 + 40 = 200.
    c.SetOrthoOffCenter(-8, 8, -6, 6, 0.1, 100);
    s = c.ProjectToScreen({2, 0, 0});
    EXPECT_NEAR(s.x, 200, 1e-9);
    // The model now moves the point from 2 to 4, so it lands at 160 + 4 * 20 = 240.
    c.SetMatrixOfType(mtModelView, Mat4dMultiply(c.ViewMatrix, Mat4dMakeTranslation({2, 0, 0})));
    s = c.ProjectToScreen({2, 0, 0});
    EXPECT_NEAR(s.x, 240, 1e-9);
}

TEST_F(Transforms, ScreenDeltaToWorld) {
    Camera({0, 0, 5}, {0, 0, 0});
    c.SetOrthoOffCenter(-4, 4, -3, 3, 0.1, 100);
    TVec3d zero = c.ScreenDeltaToWorld(0, 0);
    EXPECT_DOUBLE_EQ(zero.x, 0);
    EXPECT_DOUBLE_EQ(zero.y, 0);
    EXPECT_DOUBLE_EQ(zero.z, 0);
    TVec3d right = c.ScreenDeltaToWorld(640, 0);
    EXPECT_NEAR(right.x, 8, 1e-9); // the full width of the parallel view
    // Perspective: a full-width drag moves 3 units along the camera's x axis.
    Camera({0, 0, 5}, {5, 0, 5}); // looking along +x: the camera's x axis is -z
    c.SetPerspectiveOffCenter(-0.1, 0.1, -0.075, 0.075, 0.1, 100);
    TVec3d drag = c.ScreenDeltaToWorld(640, 0);
    EXPECT_NEAR(drag.x, 0, 1e-12);
    // Right is forward cross up, (1, 0, 0) x (0, 1, 0) = (0, 0, 1), so a drag to the right comes
    // out along +z.
    EXPECT_NEAR(drag.z, 3, 1e-12);
    // Negative screen y is upwards, so a full-height drag up gives +3 along y.
    TVec3d up = c.ScreenDeltaToWorld(0, -480);
    EXPECT_NEAR(up.y, 3, 1e-12);
}

TEST_F(Transforms, RaysThroughProjectedPointsPassThroughThem) {
    // The fixed seed makes all 200 trials repeatable, so a trial number in a failure message can
    // be run again.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int trial = 0; trial < 200; ++trial) {
        bool parallel = trial % 2 == 1;
        TVec3d eye{u(rng) * 10, u(rng) * 10, u(rng) * 10};
        TVec3d target{u(rng), u(rng), u(rng)};
        // An eye too close to its target would leave the view direction badly defined; the shift
        // keeps them at least 4 apart.
        if (Vec3dLength(Vec3dSub(eye, target)) < 1) eye.z += 5;
        Camera(eye, target);
        // Near lies between 0.1 and 2.1, and far 20 to 40 beyond it.
        double n = 0.1 + (u(rng) + 1), f = n + 20 + 10 * (u(rng) + 1);
        // The factor 0.75 is 480 / 640, so the frustum has the shape of the viewport.
        double hw = 0.05 + 0.05 * (u(rng) + 1), hh = hw * 0.75;
        if (parallel)
            c.SetOrthoOffCenter(-hw * 50, hw * 50, -hh * 50, hh * 50, n, f);
        else
            c.SetPerspectiveOffCenter(-hw, hw, -hh, hh, n, f);
        // A point inside the frustum, built in camera space.
        double depth = n + (f - n) * (0.05 + 0.9 * (u(rng) + 1) / 2);
        double sx = u(rng) * 0.9, sy = u(rng) * 0.9;
        // In perspective the half width grows with the distance as depth / n, while in a parallel
        // view it is the same at every depth. The camera looks along -z, hence the minus sign.
        TVec3d local = parallel ? TVec3d{sx * hw * 50, sy * hh * 50, -depth}
                                : TVec3d{sx * hw * depth / n, sy * hh * depth / n, -depth};
        TVec3d world = Vec3dTransformPoint(local, c.CameraMatrix);
        SCOPED_TRACE(trial);
        TVec3d s;
        ASSERT_TRUE(c.WorldToScreen(world, s));
        TVec3d origin, direction;
        c.ScreenPointToRay(s.x, s.y, origin, direction);
        // Distance from the point to the ray's line, relative to the scene size.
        TVec3d w = Vec3dSub(world, origin);
        // In perspective the direction is used as it comes, so the checks below also depend on
        // ScreenPointToRay returning unit length there; the parallel direction may have another
        // length.
        TVec3d dn = parallel ? Vec3dNormalize(direction) : direction;
        double along = Vec3dDot(w, dn);
        // Taking away the part along the ray leaves the perpendicular offset, whose length is the
        // distance to the line.
        TVec3d off = Vec3dSub(w, Vec3dScale(dn, along));
        EXPECT_LT(Vec3dLength(off), 1e-3 * (1 + Vec3dLength(w)));
        // Ahead of the ray's origin: the eye, or in a parallel view the far plane (the ray runs
        // along the camera's z axis, towards the eye).
        EXPECT_GT(along, 0);
        // The view ray of the point agrees.
        TVec3d o2, d2;
        EXPECT_TRUE(c.GetViewRayForPoint(world, o2, d2));
        TVec3d w2 = Vec3dSub(world, o2);
        // This ray is made from the world point without a detour through screen coordinates, and
        // it is held to a much tighter bound, 1e-9 instead of 1e-3.
        TVec3d off2 = Vec3dSub(w2, Vec3dScale(Vec3dNormalize(d2), Vec3dDot(w2, Vec3dNormalize(d2))));
        EXPECT_LT(Vec3dLength(off2), 1e-9 * (1 + Vec3dLength(w2)));
    }
}

TEST_F(Transforms, AFarPlanePointComesBackFromUnproject) {
    Camera({1, 2, 3}, {0, 0, 0});
    c.SetPerspectiveOffCenter(-0.1, 0.1, -0.075, 0.075, 0.1, 50);
    // At depth 50 the near-plane half sizes grow by 50 / 0.1 = 500, to 50 and 37.5, so the point
    // is (15, -7.5, -50).
    TVec3d local{0.3 * 0.1 * 500, -0.2 * 0.075 * 500, -50}; // on the far plane
    TVec3d world = Vec3dTransformPoint(local, c.CameraMatrix);
    TVec3d s = c.ProjectToScreen(world);
    EXPECT_NEAR(s.z, 1, 1e-5);
    // Unprojecting returns a far-plane point, so the way there and back gives the same point only
    // for one that started on that plane.
    TVec3d back = c.UnprojectScreenPoint(s.x, s.y);
    EXPECT_LT(Vec3dLength(Vec3dSub(back, world)), 1e-3 * Vec3dLength(world));
}

TEST_F(Transforms, WorldMatrixAndInverseViewport) {
    c.SetIdentityMatrix(mtModelView);
    c.SetCameraMatrix(Mat4dMakeTranslation({1, 0, 0}));
    c.LightTransform = Mat4dToMat4s(Mat4dMakeTranslation({0, 2, 0}));
    TMat4s w = c.GetWorldMatrix();
    EXPECT_FLOAT_EQ(w[3].x, 1);
    // The light transform enters as its inverse, which turns its +2 into -2, while the camera's
    // translation is kept as it is.
    EXPECT_FLOAT_EQ(w[3].y, -2);
    TVec2s inv = c.GetInvViewport();
    // Until a deferred layer exists the answer is 1 for both; once one has been made it is one
    // over the width and height.
    EXPECT_EQ(inv.x, 1);
    EXPECT_EQ(inv.y, 1);
    c.GetDeferredLayer(0, 0);
    inv = c.GetInvViewport();
    EXPECT_FLOAT_EQ(inv.x, 1.0f / 640);
    EXPECT_FLOAT_EQ(inv.y, 1.0f / 480);
}

TEST(RayPlane, IntersectRayWithPlane) {
    TVec3d p;
    // From y = 5 straight down to the plane through the origin with normal y; the hit point comes
    // back in p.
    EXPECT_TRUE(IntersectRayWithPlane({0, 5, 0}, {0, -1, 0}, {0, 0, 0}, {0, 1, 0}, p));
    EXPECT_DOUBLE_EQ(p.y, 0);
    EXPECT_FALSE(IntersectRayWithPlane({0, 5, 0}, {0, 1, 0}, {0, 0, 0}, {0, 1, 0}, p)); // behind
    EXPECT_FALSE(IntersectRayWithPlane({0, 5, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}, p)); // parallel
}

// --- the pick pass

TEST_F(Transforms, PickPassesNestAndSwitchTargetsOnce) {
    FakeLog().clear();
    // A surplus EndPick must leave the count at 0, or the next BeginPick would not be taken for
    // the outermost one.
    c.EndPick(); // a lone EndPick does nothing
    EXPECT_TRUE(FakeLog().empty());
    EXPECT_EQ(c.PickNesting, 0);
    c.BeginPick();
    // The inner call only raises the nesting count. Targets change at the outermost BeginPick and
    // return at the matching last EndPick.
    c.BeginPick();
    EXPECT_EQ(c.CurrentTarget, "ObjectPickTexture");
    EXPECT_EQ(c.CurrentDepth, "ObjectPickDepthTexture");
    c.EndPick();
    EXPECT_EQ(c.CurrentTarget, "ObjectPickTexture");
    c.EndPick();
    EXPECT_EQ(c.CurrentTarget, "backbuffer");
    EXPECT_EQ(c.CurrentDepth, "backbuffer-depth");
    auto count = [](const std::string& prefix) {
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix.
        return std::count_if(FakeLog().begin(), FakeLog().end(),
                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(count("SetRenderTargetTexture(0,ObjectPickTexture)"), 1);
    EXPECT_EQ(count("SetRenderTargetSurface(0,backbuffer)"), 1);
    EXPECT_EQ(count("CreateRenderTarget(ObjectPickTexture,640x480)"), 1);
    EXPECT_EQ(c.PickTexture->MipLevels, 1);
    EXPECT_EQ(c.PickTexture->Format, 21);
    c.EndPick();
    EXPECT_EQ(c.PickNesting, 0);
    EXPECT_EQ(c.Width, 640u);
}

TEST_F(Transforms, ThePickTextureOnlyGrows) {
    c.BeginPick();
    c.EndPick();
    c.SetViewportRect({0, 0, 800, 300}, false, 0, 1);
    c.BeginPick();
    c.EndPick();
    EXPECT_EQ(c.PickTexture->Width, 800);
    // Each dimension grows by itself to the larger of old and needed: 640x480 with a viewport of
    // 800x300 gives 800x480.
    EXPECT_EQ(c.PickTexture->Height, 480);
    EXPECT_EQ(c.PickDepth->Width, 800);
    c.SetViewportRect({0, 0, 100, 100}, false, 0, 1);
    c.BeginPick();
    EXPECT_EQ(c.PickTexture->Width, 800);
    EXPECT_EQ(c.Width, 100u); // the viewport keeps its own size
    c.EndPick();
    EXPECT_EQ(TextureResources->IndexOfName("ObjectPickTexture"), TextureResources->Count - 1);
}

TEST_F(Transforms, NoPickPassWithoutPicking) {
    c.Picking = false;
    // With picking off the pass is refused before anything is counted or created, so no EndPick is
    // needed.
    EXPECT_FALSE(c.BeginPick());
    EXPECT_EQ(c.PickNesting, 0);
    EXPECT_EQ(c.PickTexture, nullptr);
}

TEST_F(Transforms, PickObjectsRegisterWithTheirIndex) {
    int a = 0, b = 0;
    // The addresses of two integers serve as distinct object pointers. The result is the object's
    // index in the list.
    EXPECT_EQ(c.RegisterPickObject(reinterpret_cast<TObject*>(&a), false, &b), 0);
    EXPECT_EQ(c.RegisterPickObject(reinterpret_cast<TObject*>(&b), false, nullptr), 1);
    // Despite its name this is the last index: 1 with two objects, and -1 when the list is empty.
    EXPECT_EQ(c.GetPickCount(), 1);
    EXPECT_EQ(c.PickObjects->GetData(0), &b);
    // A null object resets the pick colour to 0 and adds no entry, so the count stays at 2.
    c.RegisterPickObject(reinterpret_cast<TObject*>(std::intptr_t{0}), true, nullptr);
    EXPECT_EQ(c.PickColour, 0);
    EXPECT_EQ(c.PickObjects->Count, 2);
    c.ClearPickObjects();
    EXPECT_EQ(c.GetPickCount(), -1);
}

TEST_F(Transforms, DeferredLayersGrowAndKeepTheirFormats) {
    struct Case {
        int layer;
        const char* name;
        int format, mipLevels;
    };
    auto get = [this](int layer, int w, int h) {
        return layer == 1   ? c.GetDeferredLayer(w, h)
               : layer == 2 ? c.GetDeferredLayer2(w, h)
                            : c.GetDeferredLayer3(w, h);
    };
    const Case cases[] = {
        {1, "DeferedLayer", 21, 0}, {2, "DeferedLayer2", 114, 1}, {3, "DeferedLayer3", 114, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A size of 0 stands for the size of the viewport, here 640x480.
        TRenderTarget2DTexture* t = get(k.layer, 0, 0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->Name, k.name);
        EXPECT_EQ(t->Format, k.format);
        EXPECT_EQ(t->MipLevels, k.mipLevels);
        EXPECT_EQ(t->Width, 640);
        // The texture must exist on the device first, or the later check that growth released it
        // would prove nothing.
        t->EnsureCreated();
        // The same object is returned, and only the height is too small for 100x1000, so 640x480
        // becomes 640x1000.
        EXPECT_EQ(get(k.layer, 100, 1000), t);
        EXPECT_EQ(t->Width, 640);
        EXPECT_EQ(t->Height, 1000);
        EXPECT_FALSE(t->Created); // the growth released it
    }
    TDepthStencilSurface* d = c.GetDeferredDepth(0, 0);
    EXPECT_EQ(d->Name, "DeferedDepth");
    // Changed by hand to show that the next request sets it back to 0 even when the size is
    // sufficient.
    d->Option = 1;
    EXPECT_EQ(c.GetDeferredDepth(10, 10), d);
    EXPECT_EQ(d->Option, 0);
    EXPECT_EQ(d->Width, 640);
}

} // namespace
