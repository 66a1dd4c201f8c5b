// The snap candidate collector on the recording render back end: ranking by kind and by screen
// distance, the kinds that drop out once a better candidate exists, alignments, and points the
// camera cannot see.
#include "render/FakeRender.h"

#include "foundation/Matrices.h"
#include "foundation/VectorMath.h"
#include "render/ContextMatrices.h"
#include "scene/ChildList.h"
#include "scene/GeometryObjects.h"
#include "scene/Registration.h"
#include "scene/SnapCandidates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace foundation;
using namespace render;
using namespace render::fake;
using scene::SnapKindBit;
using scene::TSnapInfoList;

// A source object for the candidates.
class TSource : public TBaseObject {};

// A source that offers one point of a kind while the kind 0 is allowed (as tile cells do).
class TPointSource : public TBaseObject, public scene::ISnapPointSource {
public:
    std::uint8_t Kind = 3;
    TVec3d Point{0, 0, 0};
    void EnumSnapPoints(TSnapInfoList* list, scene::TSnapPointCallback callback, void* data) override {
        if (callback && (scene::SnapModeOf(list) & SnapKindBit(scene::snapBoxPoint)))
            callback(data, this, Kind, Point);
    }
};

// Records what a source offers.
struct TOffers {
    std::vector<std::pair<std::uint8_t, TVec3d>> Points;
    static bool Callback(void* self, TObject*, std::uint8_t kind, const TVec3d& p) {
        static_cast<TOffers*>(self)->Points.emplace_back(kind, p);
        return true;
    }
};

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
        TVec3d unit{};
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

// The box points of a real cube of 1 m at the origin (its front face at z = 0.5 towards the eye)
// among the other candidates: every rule of the candidates and of the box points in one table.
TEST_F(SnapCandidates, EveryRuleOfTheCandidatesAndTheBoxPoints) {
    scene::RegisterSceneClasses();
    TOwned<scene::TCube> cube(TBaseObject::New<scene::TCube>(nullptr));
    for (int i = 0; i < 3; ++i)
        cube->SetEdge(i, 1.0);
    const TVec3d frontCorner{0.5, 0.5, 0.5};
    TVec3d corner;
    ASSERT_TRUE(c.WorldToScreen(frontCorner, corner));
    // A world point on the plane of the front face, dx, dy pixels from the front corner.
    auto nearCorner = [&](double dx, double dy) {
        TVec3d a{}, b{};
        c.WorldToScreen({0, 0, 0.5}, a);
        c.WorldToScreen({1, 0, 0.5}, b);
        const double perMetre = b.x - a.x;
        return TVec3d{frontCorner.x + dx / perMetre, frontCorner.y - dy / perMetre, 0.5};
    };
    auto listAt = [&](const TVec3d& cursor, std::uint16_t kinds = 0xFFFF) {
        return TSnapInfoList(&c, IdentityMat4d, IdentityMat4d, 10, kinds, cursor);
    };
    struct TRow {
        const char* Rule;
        std::function<void()> Check;
    };
    const TRow rows[] = {
        {"a box corner 3 pixels away beats a tile-cell point 1 pixel away (kinds 0 and 1 rank 10, cells 8)",
         [&] {
             TOwned<TPointSource> cell(TBaseObject::New<TPointSource>(nullptr));
             TVec3d cursor;
             c.WorldToScreen(nearCorner(3, 0), cursor);
             cell->Point = nearCorner(2, 0);
             TSnapInfoList list = listAt(cursor);
             cell->EnumSnapPoints(&list, &TSnapInfoList::PointCallback, &list);
             cube->EnumSnapPoints(&list, &TSnapInfoList::PointCallback, &list);
             ASSERT_TRUE(list.PointCandidate);
             EXPECT_EQ(list.PointCandidate->Source, cube.get());
             TVec3d p{0, 0, 0};
             TObject* source = nullptr;
             ASSERT_TRUE(list.SnapPoint(p, source));
             EXPECT_TRUE(Vec3dSameWithin(p, frontCorner, 1e-9));
             EXPECT_EQ(source, cube.get());
         }},
        {"once a rank-10 candidate took over from a lower one, a source asking the snap mode sees no lower "
         "kind",
         [&] {
             TSnapInfoList list = listAt(corner);
             TOwned<TPointSource> cell(TBaseObject::New<TPointSource>(nullptr));
             cell->Point = frontCorner;
             cell->EnumSnapPoints(&list, &TSnapInfoList::PointCallback, &list);
             EXPECT_TRUE(scene::SnapModeOf(&list) & SnapKindBit(3));
             cube->EnumSnapPoints(&list, &TSnapInfoList::PointCallback, &list);
             const std::uint16_t mode = scene::SnapModeOf(&list);
             EXPECT_TRUE(mode & SnapKindBit(0));
             EXPECT_FALSE(mode & SnapKindBit(3));
             EXPECT_FALSE(mode & SnapKindBit(8));
         }},
        {"of two kind-0 points 2 and 5 pixels away the nearer wins, of equal ones the first",
         [&] {
             TVec3d cursor;
             c.WorldToScreen(nearCorner(-2, 0), cursor);
             TSnapInfoList list = listAt(cursor);
             TOwned<TPointSource> far(TBaseObject::New<TPointSource>(nullptr));
             far->Kind = 0;
             far->Point = nearCorner(-7, 0);
             far->EnumSnapPoints(&list, &TSnapInfoList::PointCallback, &list);
             cube->EnumSnapPoints(&list, &TSnapInfoList::PointCallback, &list);
             EXPECT_EQ(list.PointCandidate->Source, cube.get());
             TSnapInfoList tie = listAt(corner);
             far->Point = frontCorner;
             far->EnumSnapPoints(&tie, &TSnapInfoList::PointCallback, &tie);
             cube->EnumSnapPoints(&tie, &TSnapInfoList::PointCallback, &tie);
             EXPECT_EQ(tie.PointCandidate->Source, far.get());
         }},
        {"with no point candidate but an x candidate only the x of the point changes",
         [&] {
             TVec3d cursor;
             c.WorldToScreen(nearCorner(2, -60), cursor);
             TSnapInfoList list = listAt(cursor);
             cube->EnumSnapPoints(&list, &TSnapInfoList::PointCallback, &list);
             EXPECT_FALSE(list.PointCandidate);
             cube->EnumSnapPoints(&list, &TSnapInfoList::XCallback, &list);
             TVec3d p{9, 8, 7};
             TObject* source = nullptr;
             ASSERT_TRUE(list.SnapPoint(p, source));
             EXPECT_NEAR(p.x, 0.5, 1e-9);
             EXPECT_EQ(p.y, 8);
             EXPECT_EQ(p.z, 7);
             EXPECT_EQ(source, nullptr);
         }},
        {"points behind the eye or beyond the far plane are never candidates",
         [&] {
             TSnapInfoList list = listAt(centre);
             TOwned<TPointSource> behind(TBaseObject::New<TPointSource>(nullptr));
             behind->Kind = 0;
             for (const TVec3d& p : {TVec3d{0, 0, 20}, TVec3d{0, 0, -200}}) {
                 behind->Point = p;
                 behind->EnumSnapPoints(&list, &TSnapInfoList::PointCallback, &list);
             }
             EXPECT_FALSE(list.PointCandidate);
         }},
        {"the hidden back corners, edge middles and centre are not offered; the nine front points are",
         [&] {
             TSnapInfoList list = listAt(centre);
             TOffers offers;
             cube->EnumSnapPoints(&list, &TOffers::Callback, &offers);
             ASSERT_EQ(offers.Points.size(), 9u);
             for (const auto& [kind, p] : offers.Points) {
                 EXPECT_EQ(kind, scene::snapBoxPoint);
                 EXPECT_NEAR(p.z, 0.5, 1e-12) << p.x << " " << p.y;
             }
         }},
        {"nothing while kind 0 is not allowed",
         [&] {
             TSnapInfoList list = listAt(corner, static_cast<std::uint16_t>(~SnapKindBit(0)));
             TOffers offers;
             cube->EnumSnapPoints(&list, &TOffers::Callback, &offers);
             EXPECT_TRUE(offers.Points.empty());
         }},
        {"the 27 points are cached in the object's frame until the move ends",
         [&] {
             TSnapInfoList list = listAt(corner);
             TOffers before;
             cube->EnumSnapPoints(&list, &TOffers::Callback, &before);
             ASSERT_NE(cube->SnapPoints, nullptr);
             ASSERT_EQ(cube->SnapPoints->Count, 27);
             EXPECT_TRUE(Vec3dEquals(cube->SnapPoints->GetItem(0), {-0.5, -0.5, -0.5}));
             EXPECT_TRUE(Vec3dEquals(cube->SnapPoints->GetItem(26), {0.5, 0.5, 0.5}));
             cube->SetEdge(2, 3.0); // resized: the cache keeps the old box
             TOffers during;
             cube->EnumSnapPoints(&list, &TOffers::Callback, &during);
             EXPECT_TRUE(Vec3dEquals(cube->SnapPoints->GetItem(26), {0.5, 0.5, 0.5}));
             TMoveParams end;
             cube->ExecuteCommand(cmMoveEnd, &end);
             EXPECT_EQ(cube->SnapPoints, nullptr);
             TOffers after;
             cube->EnumSnapPoints(&list, &TOffers::Callback, &after);
             ASSERT_FALSE(after.Points.empty());
             EXPECT_NEAR(after.Points[0].second.z, 1.5, 1e-12) << "the front face of the box 3 m deep";
             cube->SetEdge(2, 1.0);
             cube->DropSnapPoints();
         }},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Rule);
        row.Check();
    }
}

} // namespace
