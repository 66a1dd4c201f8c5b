#include "geometry/Arcs.h"

#include "CurveTestSupport.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Clusters.h"
#include "foundation/Streams.h"
#include "foundation/TestObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

using namespace geometry;
using foundation::TBaseObject;
using foundation::TOwned;

namespace {

constexpr double kPi = std::numbers::pi;

TOwned<TSuperArc> CircleArc(double start, double middle, double end, double radius = 1.0) {
    TOwned<TSuperArc> arc(TBaseObject::New<TSuperArc>(nullptr));
    arc->RadiusX = arc->RadiusY = radius;
    arc->StartAngle = start;
    arc->MiddleAngle = middle;
    arc->EndAngle = end;
    arc->UpdatePoints();
    return arc;
}

void ExpectNear(const TVec3d& a, const TVec3d& b, double tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
}

TEST(Arcs, NewArcDefaults) {
    TOwned<TSuperArc> arc(TBaseObject::New<TSuperArc>(nullptr));
    EXPECT_EQ(arc->RadiusX, 1.0);
    EXPECT_EQ(arc->RadiusY, 1.0);
    EXPECT_EQ(arc->Extra1, 0.0);
    EXPECT_EQ(arc->Extra2, 1.0);
    EXPECT_FALSE(arc->FullTurn || arc->Elliptic || arc->KeepCentre || arc->KeepRadius);
}

TEST(Arcs, QuarterArcsBothWaysRound) {
    auto ccw = CircleArc(0, kPi / 4, kPi / 2);
    EXPECT_TRUE(ccw->IsCounterClockwise());
    ExpectNear(ccw->PointAtParam(0.5), {std::cos(kPi / 4), std::sin(kPi / 4), 0}, 1e-15);
    const double t = ccw->AngleToParam(kPi);
    EXPECT_FALSE(t >= 0 && t <= 1) << t;
    EXPECT_NEAR(ccw->AngleToParam(kPi / 4), 0.5, 1e-15);

    auto cw = CircleArc(kPi / 2, kPi / 4, 0);
    EXPECT_FALSE(cw->IsCounterClockwise());
    EXPECT_NEAR(cw->ParamToAngle(0.25), 3 * kPi / 8, 1e-15);
    EXPECT_NEAR(cw->AngleToParam(3 * kPi / 8), 0.25, 1e-15);
}

TEST(Arcs, NearestParamClampsBeyondEitherEnd) {
    auto arc = CircleArc(0, kPi / 4, kPi / 2);
    struct Case {
        TVec3d p;
        double t;
    } cases[] = {
        {{2 * std::cos(3 * kPi / 4), 2 * std::sin(3 * kPi / 4), 0}, 1.0}, // beyond the end
        {{2 * std::cos(-kPi / 4), 2 * std::sin(-kPi / 4), 0}, 0.0},       // beyond the start
        {{3 * std::cos(kPi / 8), 3 * std::sin(kPi / 8), 0}, 0.25},        // outside, over the arc
    };
    for (const Case& c : cases)
        EXPECT_NEAR(arc->NearestParam(c.p), c.t, 1e-15);
    ExpectNear(arc->NearestPoint({5, 5, 0}), {std::cos(kPi / 4), std::sin(kPi / 4), 0}, 1e-15);
}

TEST(Arcs, UnchangedSettersCallNothing) {
    auto arc = CircleArc(0, kPi / 4, kPi / 2);
    int calls = 0;
    arc->OnChange = {[](void* data, TSuperArc*, int) { ++*static_cast<int*>(data); }, &calls};
    testobjects::TRecordingJournal journal;
    foundation::ScopedJournal scope(&journal);
    arc->SetStartPoint(arc->StartPoint);
    arc->SetMiddlePoint(arc->MiddlePoint);
    arc->SetEndPoint(arc->EndPoint);
    arc->SetStartAngle(arc->StartAngle);
    arc->SetEndAngle(arc->EndAngle);
    arc->SetCentre(arc->Centre);
    arc->SetRadiusX(arc->RadiusX);
    arc->SetRadiusY(arc->RadiusY);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(journal.calls.empty());
    // A real change reports its code once.
    int code = -1;
    arc->OnChange = {[](void* data, TSuperArc*, int c) { *static_cast<int*>(data) = c; }, &code};
    arc->SetRadiusX(2);
    EXPECT_EQ(code, acRadius);
    EXPECT_NEAR(arc->EndPoint.y, 2.0, 1e-15);
}

TEST(Arcs, FitToPoints) {
    TOwned<TSuperArc> arc(TBaseObject::New<TSuperArc>(nullptr));
    // Start = end: the circle on the diameter from start to middle.
    arc->StartPoint = arc->EndPoint = {2, 0, 0};
    arc->MiddlePoint = {0, 0, 0};
    ASSERT_TRUE(arc->FitToPoints());
    ExpectNear(arc->Centre, {1, 0, 0}, 1e-15);
    EXPECT_NEAR(arc->RadiusX, 1.0, 1e-15);
    // Three points of a circle of radius 5 about (1, 2).
    arc->StartPoint = {6, 2, 0};
    arc->MiddlePoint = {1, 7, 0};
    arc->EndPoint = {-4, 2, 0};
    ASSERT_TRUE(arc->FitToPoints());
    ExpectNear(arc->Centre, {1, 2, 0}, 1e-12);
    EXPECT_NEAR(arc->RadiusX, 5.0, 1e-12);
    // Collinear points: no circle, RadiusX -1 and the centre kept.
    arc->StartPoint = {0, 0, 0};
    arc->MiddlePoint = {1, 1, 0};
    arc->EndPoint = {3, 3, 0};
    EXPECT_FALSE(arc->FitToPoints());
    EXPECT_EQ(arc->RadiusX, -1.0);
    ExpectNear(arc->Centre, {1, 2, 0}, 1e-12);
}

TEST(Arcs, HalfCircleBoundsHoldTheTopNotTheBottom) {
    auto arc = CircleArc(0, kPi / 2, kPi);
    TVec3d lo, hi;
    arc->GetBounds(lo, hi);
    EXPECT_NEAR(lo.x, -1, 1e-15);
    EXPECT_NEAR(hi.x, 1, 1e-15);
    EXPECT_NEAR(lo.y, 0, 1e-15);
    EXPECT_NEAR(hi.y, 1, 1e-15);
    // A turned ellipse's whole turn: its box from the extreme points.
    TOwned<TSuperArc> e(TBaseObject::New<TSuperArc>(nullptr));
    e->Elliptic = e->FullTurn = true;
    e->RadiusX = 3;
    e->RadiusY = 1;
    e->Rotation = kPi / 4;
    e->GetBounds(lo, hi);
    const double half = std::sqrt((9 + 1) / 2.0);
    EXPECT_NEAR(hi.x, half, 1e-12);
    EXPECT_NEAR(lo.y, -half, 1e-12);
}

TEST(Arcs, FootAngleEndsOnFlatEllipsesAndAtTheCentre) {
    for (double ratio : {1.0, 2.0, 10.0, 100.0, 1000.0}) {
        TOwned<TSuperArc> e(TBaseObject::New<TSuperArc>(nullptr));
        e->Elliptic = ratio != 1.0;
        e->RadiusX = ratio;
        e->RadiusY = 1;
        e->Rotation = 0.3;
        e->Centre = {1, -2, 0};
        for (TVec3d p :
             {TVec3d{1, -2, 0}, TVec3d{1 + ratio, -2, 0}, TVec3d{5, 7, 0}, TVec3d{-3 * ratio, 0.5, 0},
              TVec3d{1.001, -2.002, 0}, TVec3d{1 + 0.5 * ratio, -1.5, 0}}) {
            const double a = e->FootAngle(p);
            ASSERT_TRUE(std::isfinite(a));
            EXPECT_GE(a, 0.0);
            EXPECT_LT(a, 2 * kPi);
            // The tangent there is perpendicular to the way to p (relative to the sizes).
            const TVec3d t = e->TangentAtAngle(a), q = e->PointAtAngle(a);
            const double dot = t.x * (p.x - q.x) + t.y * (p.y - q.y);
            const double scale = std::hypot(t.x, t.y) * (std::hypot(p.x - q.x, p.y - q.y) + ratio);
            EXPECT_LE(std::fabs(dot), 1e-9 * scale) << "ratio " << ratio << " p " << p.x << "," << p.y;
        }
    }
}

TEST(Arcs, IntersectionsWithLinesRaysCubicsAndArcs) {
    auto arc = CircleArc(0, kPi / 2, kPi); // the upper half of the unit circle
    TVec3d pts[kArcLineHits];
    double ts[kArcLineHits];
    EXPECT_EQ(arc->IntersectLine({-2, 0.5, 0}, {1, 0, 0}, false, pts, ts), 2);
    EXPECT_EQ(arc->IntersectLine({-2, -0.5, 0}, {1, 0, 0}, false, pts, ts), 0);
    EXPECT_EQ(arc->IntersectLine({-2, -0.5, 0}, {1, 0, 0}, true, pts, ts), 2);
    ASSERT_EQ(arc->IntersectRay({0, 0.5, 0}, {1, 0, 0}, pts, ts), 1);
    EXPECT_NEAR(pts[0].x, std::sqrt(0.75), 1e-14);
    ASSERT_EQ(arc->IntersectSegment({0, 0, 0}, {0, 2, 0}, pts, ts), 1);
    EXPECT_NEAR(ts[0], 0.5, 1e-14);
    // The cubic x = t, y = 0.5 (a straight cubic piece) from x = 0 to 1.
    const TCubicCoefficients x{0, 0, 1, 0}, y{0, 0, 0, 0.5};
    double arcParams[kArcCubicHits], cubicParams[kArcCubicHits];
    ASSERT_EQ(arc->IntersectCubic(x, y, false, 0, 1, arcParams, cubicParams), 1);
    EXPECT_NEAR(cubicParams[0], std::sqrt(0.75), 1e-12);
    EXPECT_NEAR(arcParams[0], 1.0 / 6, 1e-12);
    // The unit circle moved right by 1 meets the half circle at (0.5, sqrt(3)/2) only.
    auto other = CircleArc(kPi / 2, kPi, 3 * kPi / 2);
    other->Centre = {1, 0, 0};
    other->UpdatePoints();
    double own[kArcArcHits], theirs[kArcArcHits];
    EXPECT_EQ(arc->IntersectArcRaw(*other, own, theirs), 2);
    ASSERT_EQ(arc->IntersectArcParams(*other, own, theirs), 1);
    EXPECT_NEAR(own[0], 1.0 / 3, 1e-9);
}

TEST(Arcs, RecordsRoundTrip) {
    RegisterContourClasses();
    auto arc = CircleArc(0.5, 1.0, 2.5, 3.0);
    arc->Elliptic = arc->KeepCentre = true;
    arc->KeepRadius = arc->FullTurn = true;
    arc->RadiusY = 2;
    arc->Rotation = 0.25;
    arc->Centre = {1, 2, 3};
    arc->Extra1 = 7;
    arc->Extra2 = 9;
    arc->UpdatePoints();
    foundation::TMemoryStream stream;
    foundation::SaveClusterFile(stream, arc.get(), 99, 5, 1, true);
    stream.Seek(0, foundation::TSeekOrigin::Beginning);
    TOwned<TSuperArc> back(TBaseObject::New<TSuperArc>(nullptr));
    ASSERT_EQ(foundation::LoadClusterFile(stream, back.get(), 99, 5), 0);
    EXPECT_EQ(back->FullTurn, arc->FullTurn);
    EXPECT_EQ(back->Elliptic, arc->Elliptic);
    EXPECT_EQ(back->KeepCentre, arc->KeepCentre);
    EXPECT_EQ(back->KeepRadius, arc->KeepRadius);
    for (auto field : {&TSuperArc::Rotation, &TSuperArc::RadiusX, &TSuperArc::RadiusY, &TSuperArc::StartAngle,
                       &TSuperArc::MiddleAngle, &TSuperArc::EndAngle, &TSuperArc::Extra1, &TSuperArc::Extra2})
        EXPECT_EQ((*back).*field, (*arc).*field);
    for (auto field :
         {&TSuperArc::Centre, &TSuperArc::StartPoint, &TSuperArc::MiddlePoint, &TSuperArc::EndPoint})
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(((*back).*field)[k], ((*arc).*field)[k]);
}

// Every setter is one undo step of the real journal: undo gives the arc back as it was, redo as
// the setter left it.
TEST(Arcs, UndoAndRedoOfEverySetterThroughTheJournal) {
    RegisterContourClasses();
    TOwned<TContours> set(TBaseObject::CreateWithID<TContours>(nullptr, 40));
    TOwned<foundation::TChangeMonitor> journal(TBaseObject::New<foundation::TChangeMonitor>(nullptr));
    journal->Root = set.get();
    foundation::ScopedJournal scope(journal.get());
    TContour* ring = set->AddContour();
    TContourArcSegment* seg = curvetest::AddArc(ring, {0, 0, 0}, 2, 0, kPi / 2);
    ring->AddPoint<TContourLineSegment>()->Position = {0, 2, 0};
    ring->AddPoint<TContourLineSegment>()->Position = {0, 0, 0};
    TSuperArc* arc = seg->Arc;
    arc->OnChange = {}; // the arc alone: its segment does not follow it here
    journal->CommitStep(1);
    auto state = [&] {
        std::vector<double> v{arc->Rotation,   arc->RadiusX,     arc->RadiusY,
                              arc->StartAngle, arc->MiddleAngle, arc->EndAngle};
        for (const TVec3d& p : {arc->Centre, arc->StartPoint, arc->MiddlePoint, arc->EndPoint})
            v.insert(v.end(), {p.x, p.y});
        return v;
    };
    const std::vector<std::function<void()>> setters = {
        [&] {
            arc->SetStartPoint({2, 0.5, 0});
        },
        [&] {
            arc->SetMiddlePoint({1.5, 1.5, 0});
        },
        [&] {
            arc->SetEndPoint({-0.5, 2, 0});
        },
        [&] { arc->SetStartAngle(0.1); },
        [&] { arc->SetEndAngle(1.2); },
        [&] {
            arc->SetCentre({0.5, 0.5, 0});
        },
        [&] { arc->SetRadiusX(3); },
        [&] { arc->SetRadiusY(4); },
    };
    std::uint8_t step = 2;
    for (std::size_t i = 0; i < setters.size(); ++i) {
        const auto before = state();
        setters[i]();
        const auto after = state();
        ASSERT_NE(before, after) << "setter " << i;
        journal->CommitStep(step++);
        ASSERT_TRUE(journal->Undo()) << "setter " << i;
        EXPECT_EQ(state(), before) << "setter " << i;
        ASSERT_TRUE(journal->Redo()) << "setter " << i;
        EXPECT_EQ(state(), after) << "setter " << i;
    }
}

} // namespace
