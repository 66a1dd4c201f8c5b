// The right-handed projection and view matrices back ends use, against what they must do to points.
#include "render/ContextMatrices.h"

#include <gtest/gtest.h>

namespace {

using namespace render;
using namespace foundation;

TVec4d Clip(const TVec3d& p, const TMat4d& m) {
    return Vec4dTransform({p.x, p.y, p.z, 1}, m);
}

TEST(ProjectionMatrices, PerspectiveOffCenterMapsTheFrustumToDepthZeroToOne) {
    const double l = -0.2, r = 0.1, b = -0.05, t = 0.15, n = 0.5, f = 40;
    TMat4d m = MakePerspectiveOffCenterRH(l, r, b, t, n, f);
    // The entries of the right-handed off-centre perspective.
    EXPECT_DOUBLE_EQ(m[0].x, 2 * n / (r - l));
    EXPECT_DOUBLE_EQ(m[1].y, 2 * n / (t - b));
    EXPECT_DOUBLE_EQ(m[2].x, (l + r) / (r - l));
    EXPECT_DOUBLE_EQ(m[2].y, (t + b) / (t - b));
    EXPECT_DOUBLE_EQ(m[2].z, f / (n - f));
    EXPECT_DOUBLE_EQ(m[2].w, -1);
    EXPECT_DOUBLE_EQ(m[3].z, n * f / (n - f));
    EXPECT_DOUBLE_EQ(m[3].w, 0);
    // Near corners to (-1,-1,0) and (1,1,0); the far plane to depth 1.
    TVec4d c1 = Clip({l, b, -n}, m), c2 = Clip({r, t, -n}, m), c3 = Clip({0, 0, -f}, m);
    EXPECT_NEAR(c1.x / c1.w, -1, 1e-12);
    EXPECT_NEAR(c1.y / c1.w, -1, 1e-12);
    EXPECT_NEAR(c1.z / c1.w, 0, 1e-12);
    EXPECT_NEAR(c2.x / c2.w, 1, 1e-12);
    EXPECT_NEAR(c2.y / c2.w, 1, 1e-12);
    EXPECT_NEAR(c3.z / c3.w, 1, 1e-12);
}

TEST(ProjectionMatrices, OrthoOffCenterAndFov) {
    TMat4d o = MakeOrthoOffCenterRH(-4, 2, -1, 3, 1, 11);
    TVec4d a = Clip({-4, -1, -1}, o), b = Clip({2, 3, -11}, o);
    EXPECT_NEAR(a.x, -1, 1e-12);
    EXPECT_NEAR(a.y, -1, 1e-12);
    EXPECT_NEAR(a.z, 0, 1e-12);
    EXPECT_NEAR(b.x, 1, 1e-12);
    EXPECT_NEAR(b.y, 1, 1e-12);
    EXPECT_NEAR(b.z, 1, 1e-12);
    EXPECT_EQ(o[0].w, 0);
    EXPECT_EQ(o[3].w, 1);
    // Field of view: the top edge of the near plane at tan(fov / 2) x near.
    const double fov = 1.0, aspect = 1.5, n = 0.1, f = 10;
    TMat4d p = MakePerspectiveFovRH(fov, aspect, n, f);
    double top = std::tan(fov / 2) * n;
    TVec4d e = Clip({top * aspect, top, -n}, p);
    EXPECT_NEAR(e.x / e.w, 1, 1e-12);
    EXPECT_NEAR(e.y / e.w, 1, 1e-12);
    EXPECT_NEAR(e.z / e.w, 0, 1e-12);
}

TEST(ProjectionMatrices, LookAtPutsTheEyeAtTheOriginLookingDownMinusZ) {
    TVec3d eye{3, 2, 5}, target{0, 1, -1};
    TMat4d v = MakeLookAtRH(eye, target, {0, 1, 0});
    TVec3d e = Vec3dTransformPoint(eye, v), t = Vec3dTransformPoint(target, v);
    EXPECT_NEAR(e.x, 0, 1e-12);
    EXPECT_NEAR(e.y, 0, 1e-12);
    EXPECT_NEAR(e.z, 0, 1e-12);
    EXPECT_NEAR(t.x, 0, 1e-12);
    EXPECT_NEAR(t.y, 0, 1e-12);
    EXPECT_NEAR(t.z, -Vec3dLength(Vec3dSub(target, eye)), 1e-12);
    // Upright: a point above the eye stays above.
    EXPECT_GT(Vec3dTransformPoint({3, 3, 5}, v).y, 0);
    EXPECT_TRUE(Mat4dIsIdentity(InverseOrIdentity(ZeroMat4d, 1e-300)));
}

} // namespace
