// The snap candidate collector on the recording render back end: ranking by kind and by screen
// distance, the kinds that drop out once a better candidate exists, alignments, and points the
// camera cannot see.
#include "render/FakeRender.h"

#include "foundation/Matrices.h"
#include "foundation/VectorMath.h"
#include "render/ContextMatrices.h"
#include "scene/SnapCandidates.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace foundation;
using namespace render;
using namespace render::fake;
using scene::SnapKindBit;
using scene::TSnapInfoList;

// A source object for the candidates.
class TSource : public TBaseObject {};

class SnapCandidates : public ::testing::Test {
protected:
    TFakeRenderSetup setup;
    TFakeContext& c = *setup.Context;
    TOwned<TSource> a{TBaseObject::New<TSource>(nullptr)}, b{TBaseObject::New<TSource>(nullptr)};
    TVec3d centre{0, 0, 0}; // the screen position of the world origin

    void SetUp() override {
        // The eye 10 m in front of the origin, looking down -z; a metre at the origin is some
        // 80 pixels.
        const TMat4d view = MakeLookAtRH({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
        c.SetCameraMatrix(InverseOrIdentity(view, 1e-300));
        c.SetMatrixOfType(mtModelView, c.ViewMatrix);
        c.SetPerspectiveOffCenter(-0.1, 0.1, -0.075, 0.075, 0.1, 100);
        ASSERT_TRUE(c.WorldToScreen({0, 0, 0}, centre));
    }
    // The world point on z = 0 that lies dx, dy pixels from the screen centre.
    TVec3d At(double dx, double dy) {
        TVec3d unit;
        c.WorldToScreen({1, 0, 0}, unit);
        const double perMetre = unit.x - centre.x;
        return {dx / perMetre, -dy / perMetre, 0};
    }
    TSnapInfoList List(std::uint16_t kinds = 0xFFFF, double radius = 10) {
        return TSnapInfoList(&c, IdentityMat4d, IdentityMat4d, radius, kinds, centre);
    }
};

TEST_F(SnapCandidates, AHigherKindWinsOverANearerPointAndEqualKindsByDistance) {
    TSnapInfoList list = List();
    // A tile-cell point (kind 3, priority 8) 1 pixel away, then a box corner (kind 0, 10) 3 away.
    list.AddPointCandidate(a.get(), 3, At(1, 0));
    EXPECT_EQ(scene::SnapModeOf(&list), 0xFFFF);
    list.AddPointCandidate(b.get(), 0, At(3, 0));
    ASSERT_TRUE(list.PointCandidate);
    EXPECT_EQ(list.PointCandidate->Source, b.get());
    // Kinds of lower priority than 10 are no longer offered.
    const std::uint16_t mode = scene::SnapModeOf(&list);
    for (std::uint8_t k = 0; k < 16; ++k)
        EXPECT_EQ((mode & SnapKindBit(k)) != 0, scene::SnapKindPriority(k) >= 10) << int(k);
    // A nearer kind-3 point changes nothing now; a nearer kind-1 point (also 10) wins.
    list.AddPointCandidate(a.get(), 3, At(0.5, 0));
    EXPECT_EQ(list.PointCandidate->Source, b.get());
    list.AddPointCandidate(a.get(), 1, At(2, 0));
    EXPECT_EQ(list.PointCandidate->Source, a.get());
    EXPECT_EQ(list.PointCandidate->Kind, 1);

    // Two kind-0 points at 2 and 5 pixels: the nearer; at equal distances the first.
    for (bool nearFirst : {true, false}) {
        TSnapInfoList two = List();
        two.AddPointCandidate(nearFirst ? a.get() : b.get(), 0, At(nearFirst ? 2 : 5, 0));
        two.AddPointCandidate(nearFirst ? b.get() : a.get(), 0, At(nearFirst ? 5 : 2, 0));
        EXPECT_EQ(two.PointCandidate->Source, a.get());
    }
    TSnapInfoList tie = List();
    tie.AddPointCandidate(a.get(), 0, At(4, 0));
    tie.AddPointCandidate(b.get(), 0, At(4, 0));
    EXPECT_EQ(tie.PointCandidate->Source, a.get());

    // The point snaps to the candidate and hands out its source.
    TVec3d p{7, 7, 7};
    TObject* source = nullptr;
    ASSERT_TRUE(list.SnapPoint(p, source));
    EXPECT_EQ(source, a.get());
    EXPECT_TRUE(Vec3dSameWithin(p, At(2, 0), 1e-9));
}

TEST_F(SnapCandidates, PointsOutsideTheRadiusOrTheDepthRangeAreNoCandidates) {
    TSnapInfoList list = List(0xFFFF, 10);
    list.AddPointCandidate(a.get(), 0, At(11, 0));
    list.AddPointCandidate(a.get(), 0, {0, 0, 20});   // behind the eye
    list.AddPointCandidate(a.get(), 0, {0, 0, -200}); // beyond the far plane
    EXPECT_FALSE(list.PointCandidate);
    TVec3d p{1, 2, 3};
    TObject* source = nullptr;
    EXPECT_FALSE(list.SnapPoint(p, source));
    EXPECT_TRUE(Vec3dEquals(p, {1, 2, 3}));
    EXPECT_EQ(scene::SnapModeOf(nullptr), 0);
}

TEST_F(SnapCandidates, AlignmentsMoveOneCoordinateAndMatricesFrameTheResult) {
    // An x alignment 40 pixels up (its x distance is 1 pixel), nothing for y.
    TSnapInfoList list = List();
    const TVec3d x = At(1, -40);
    TSnapInfoList::XCallback(&list, a.get(), 0, x);
    EXPECT_FALSE(list.PointCandidate);
    TVec3d p{5, 6, 7};
    TObject* source = nullptr;
    ASSERT_TRUE(list.SnapPoint(p, source));
    EXPECT_NEAR(p.x, x.x, 1e-12);
    EXPECT_EQ(p.y, 6);
    EXPECT_EQ(p.z, 7);
    EXPECT_EQ(source, nullptr);
    // y alignments measure only the y distance.
    TSnapInfoList::YCallback(&list, b.get(), 0, At(-50, 2));
    ASSERT_TRUE(list.YCandidate);
    EXPECT_NEAR(list.YCandidate->Distance, 2, 1e-6);

    // The working frame takes the candidates and the picked point in; the result frame back out.
    const TMat4d working = Mat4dMakeTranslation({0, 0, -1});
    const TMat4d result = Mat4dMakeTranslation({0, 0, 1});
    TSnapInfoList framed(&c, result, working, 10, 0xFFFF, centre);
    TSnapInfoList::PointCallback(&framed, a.get(), 0, At(1, 1));
    TVec3d q{0, 0, 0};
    ASSERT_TRUE(framed.SnapPoint(q, source));
    EXPECT_TRUE(Vec3dSameWithin(q, At(1, 1), 1e-12));
    EXPECT_NEAR(framed.PointCandidate->Point.z, -1, 1e-12);
}

} // namespace
