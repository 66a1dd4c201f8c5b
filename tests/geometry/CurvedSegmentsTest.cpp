// Spline and arc segments in rings: splitting, reversing, following their vertices, records and
// undo; their boolean operations against GEOS on dense polylines of the same curves, the cut by a
// line and the tessellation.
#include "geometry/CurvedSegments.h"

#include "CurveTestSupport.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Clusters.h"
#include "foundation/Matrices.h"
#include "foundation/Streams.h"
#include "foundation/VectorLists.h"
#include "geometry/MeshSections.h"
#include "geometry/Tesselator.h"

#include <geos_c.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace geometry;
using namespace curvetest;
using foundation::TBaseObject;
using foundation::TOwned;

namespace {

void ExpectNear(const TVec3d& a, const TVec3d& b, double tol, const char* what = "") {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
}

TOwned<TContours> NewSet() {
    return TOwned<TContours>(TBaseObject::New<TSimpleContours>(nullptr));
}

// A ring of one spline from (0,0) to (3,1) and a line back.
TContourSplineSegment* SplineRing(TContours* set) {
    TContour* ring = set->AddContour();
    auto* s = ring->AddPoint<TContourSplineSegment>();
    s->StartSlope->Position = {1, 2, 0};
    s->ExitSlope->Position = {2, -1, 0};
    ring->AddPoint<TContourLineSegment>()->Position = {3, 1, 0};
    s->RecomputeCoefficients();
    return s;
}

TEST(CurvedSegments, RegisteredByNameInTheirPlaces) {
    RegisterContourClasses();
    for (const char* name : {"TContourSegmentEnd", "TContourSegmentJoin", "TContourSplineSegment",
                             "TContourSplineJoin", "TContourArcSegment", "TSuperArc"})
        EXPECT_EQ(foundation::FindBaseClass(name).ClassName(), name);
}

TEST(CurvedSegments, ZeroSlopeSplineRunsAlongItsChord) {
    auto set = NewSet();
    TContour* ring = set->AddContour();
    auto* s = ring->AddPoint<TContourSplineSegment>();
    ring->AddPoint<TContourLineSegment>()->Position = {1, 0, 0};
    s->RecomputeCoefficients();
    EXPECT_EQ(s->X.a, -2.0);
    EXPECT_EQ(s->X.b, 3.0);
    EXPECT_EQ(s->X.c, 0.0);
    EXPECT_EQ(s->X.d, 0.0);
    for (double v : {s->Y.a, s->Y.b, s->Y.c, s->Y.d})
        EXPECT_EQ(v, 0.0);
}

TEST(CurvedSegments, SplitAtHalfKeepsTheCurve) {
    auto set = NewSet();
    TContourSplineSegment* s = SplineRing(set.get());
    std::vector<TVec3d> before;
    for (int k = 0; k <= 10; ++k)
        before.push_back(s->PointAt(k / 10.0));
    auto* half = dynamic_cast<TContourSplineSegment*>(s->SplitAtParam(0.5));
    ASSERT_NE(half, nullptr);
    ASSERT_EQ(set->GetContour(0)->Count, 3);
    for (int k = 0; k <= 10; ++k) {
        ExpectNear(s->PointAt(k / 5.0 <= 1 ? k / 5.0 : 1), before[std::min(k, 5)], 1e-13, "first half");
        if (k >= 5)
            ExpectNear(half->PointAt((k - 5) / 5.0), before[static_cast<std::size_t>(k)], 1e-13,
                       "second half");
    }
    // The arc the same way: both halves lie on the uncut arc.
    TContour* ring = set->AddContour();
    TContourArcSegment* a = AddArc(ring, {1, 1, 0}, 2, 0.2, 2.5);
    ring->AddPoint<TContourLineSegment>()->Position = {1 + 2 * std::cos(2.5), 1 + 2 * std::sin(2.5), 0};
    std::vector<TVec3d> arcBefore;
    for (int k = 0; k <= 10; ++k)
        arcBefore.push_back(a->Arc->PointAtParam(k / 10.0));
    auto* second = dynamic_cast<TContourArcSegment*>(a->SplitAtParam(0.5));
    ASSERT_NE(second, nullptr);
    for (int k = 0; k <= 5; ++k) {
        ExpectNear(a->Arc->PointAtParam(k / 5.0), arcBefore[static_cast<std::size_t>(k)], 1e-13, "arc first");
        ExpectNear(second->Arc->PointAtParam(k / 5.0), arcBefore[static_cast<std::size_t>(k + 5)], 1e-13,
                   "arc second");
    }
    ExpectNear(second->Position, arcBefore[5], 1e-15);
}

TEST(CurvedSegments, ReversingTwiceRestoresTheSlopes) {
    auto set = NewSet();
    TContourSplineSegment* s = SplineRing(set.get());
    const TVec3d s0 = s->StartSlope->Position, s1 = s->ExitSlope->Position;
    const TVec3d mid = s->PointAt(0.3);
    TContour* ring = set->GetContour(0);
    ring->Reverse();
    // The spline now runs from (3,1) back to (0,0): its slopes negated and swapped, the same curve.
    auto* r = dynamic_cast<TContourSplineSegment*>(ring->GetPoint(ring->Count - 1));
    ASSERT_NE(r, nullptr);
    ExpectNear(r->StartSlope->Position, {-s1.x, -s1.y, 0}, 0);
    ExpectNear(r->ExitSlope->Position, {-s0.x, -s0.y, 0}, 0);
    ExpectNear(r->PointAt(0.7), mid, 1e-14);
    ring->Reverse();
    ExpectNear(s->StartSlope->Position, s0, 0);
    ExpectNear(s->ExitSlope->Position, s1, 0);
    ExpectNear(s->PointAt(0.3), mid, 1e-14);
}

// Moving a ring moves its arcs with it: each still starts at its vertex and ends at the next.
TEST(CurvedSegments, RingMovedWithItsArcsKeepsThemAttached) {
    for (bool turn : {false, true}) {
        auto set = NewSet();
        AddArcCircle(set.get(), {0, 0, 0}, 2);
        TContour* ring = set->GetContour(0);
        if (turn) set->TransformByMat4d(foundation::Mat4dMakeRotationZ(0.7), true);
        set->TransformByMat4d(foundation::Mat4dMakeTranslation({5, -3, 0}), true);
        for (int k = 0; k < ring->Count; ++k) {
            auto* a = static_cast<TContourArcSegment*>(ring->GetPoint(k));
            ExpectNear(a->Arc->StartPoint, a->Position, 1e-12, "start");
            ExpectNear(a->Arc->EndPoint, a->Next->Position, 1e-12, "end");
            ExpectNear(a->Arc->Centre, {5, -3, 0}, 1e-12, "centre");
            EXPECT_NEAR(a->Arc->RadiusX, 2, 1e-12);
            EXPECT_TRUE(a->Arc->IsCounterClockwise());
        }
        // A vertex moved alone drags the arcs on both sides.
        auto* first = static_cast<TContourArcSegment*>(ring->GetPoint(0));
        first->MoveTo({first->Position.x + 0.1, first->Position.y, 0});
        auto* last = static_cast<TContourArcSegment*>(ring->GetPoint(3));
        ExpectNear(first->Arc->StartPoint, first->Position, 1e-12, "moved start");
        ExpectNear(last->Arc->EndPoint, first->Position, 1e-12, "previous end");
        // Changing the arc moves the vertex to its start (ArcChanged).
        first->Arc->SetStartPoint({first->Position.x, first->Position.y + 0.2, 0});
        ExpectNear(first->Position, first->Arc->StartPoint, 1e-12, "follows the arc");
        ExpectNear(last->Arc->EndPoint, first->Position, 1e-12, "previous follows");
    }
}

std::vector<double> Describe(const TContours& set) {
    std::vector<double> v;
    for (int i = 0; i < set.Count; ++i)
        for (int k = 0; k < set.GetContour(i)->Count; ++k) {
            TContourPoint* p = set.GetContour(i)->GetPoint(k);
            v.insert(v.end(), {p->Position.x, p->Position.y, p->Carried});
            if (auto* s = dynamic_cast<TContourSplineSegment*>(p)) {
                v.insert(v.end(),
                         {s->StartSlope->Position.x, s->StartSlope->Position.y, s->ExitSlope->Position.x,
                          s->ExitSlope->Position.y, s->X.a, s->Y.b, double(s->Subdivisions)});
            }
            if (auto* a = dynamic_cast<TContourArcSegment*>(p)) {
                v.insert(v.end(), {a->Arc->Centre.x, a->Arc->Centre.y, a->Arc->RadiusX, a->Arc->StartAngle,
                                   a->Arc->MiddleAngle, a->Arc->EndAngle, double(a->Subdivisions)});
            }
        }
    return v;
}

// The index of the first value that differs (-1: none; the shorter's length when one is longer).
int FirstDifference(const std::vector<double>& a, const std::vector<double>& b) {
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) return static_cast<int>(i);
    return a.size() == b.size() ? -1 : static_cast<int>(std::min(a.size(), b.size()));
}

TEST(CurvedSegments, RingsWithCurvesRoundTripThroughTheirRecords) {
    RegisterContourClasses();
    TOwned<TContours> set(TBaseObject::New<TContours>(nullptr));
    AddArcCircle(set.get(), {1, 2, 0}, 3);
    AddSplineCircle(set.get(), {10, 0, 0}, 2);
    static_cast<TContourArcSegment*>(set->GetContour(0)->GetPoint(1))->Subdivisions = 17;
    static_cast<TContourSplineSegment*>(set->GetContour(1)->GetPoint(2))->Subdivisions = 5;
    set->GetContour(1)->GetPoint(3)->Carried = 1.5;
    foundation::TMemoryStream stream;
    foundation::SaveClusterFile(stream, set.get(), 99, 5, 1, true);
    stream.Seek(0, foundation::TSeekOrigin::Beginning);
    TOwned<TContours> back(TBaseObject::New<TContours>(nullptr));
    ASSERT_EQ(foundation::LoadClusterFile(stream, back.get(), 99, 5), 0);
    EXPECT_EQ(Describe(*back), Describe(*set));
    EXPECT_EQ(back->GetContour(0)->Polyline().size(), set->GetContour(0)->Polyline().size());
    EXPECT_NEAR(PolylineArea(*back), PolylineArea(*set), 1e-12);
}

TEST(CurvedSegments, UndoAndRedoOfCurvedRingsThroughTheJournal) {
    RegisterContourClasses();
    TOwned<TContours> set(TBaseObject::CreateWithID<TContours>(nullptr, 40));
    TOwned<foundation::TChangeMonitor> journal(TBaseObject::New<foundation::TChangeMonitor>(nullptr));
    journal->Root = set.get();
    foundation::ScopedJournal scope(journal.get());
    AddArcCircle(set.get(), {0, 0, 0}, 2);
    AddSplineCircle(set.get(), {10, 0, 0}, 2);
    journal->CommitStep(1);
    const auto base = Describe(*set);
    const std::vector<std::function<void()>> edits = {
        [&] {
            set->GetContour(0)->GetPoint(1)->MoveTo({0.5, 2.5, 0});
        },
        [&] {
            static_cast<TContourArcSegment*>(set->GetContour(0)->GetPoint(2))
                ->Arc->SetMiddlePoint({-2, 1, 0});
        },
        [&] {
            static_cast<TContourSplineSegment*>(set->GetContour(1)->GetPoint(0))
                ->StartSlope->MoveTo({0, 5, 0});
        },
        [&] { static_cast<TContourSplineSegment*>(set->GetContour(1)->GetPoint(1))->SplitAtParam(0.25); },
        [&] { set->GetContour(1)->Reverse(); },
    };
    std::vector<std::vector<double>> states{base};
    std::uint8_t step = 2;
    for (const auto& edit : edits) {
        edit();
        journal->CommitStep(step++);
        states.push_back(Describe(*set));
        ASSERT_NE(states.back(), states[states.size() - 2]);
    }
    for (std::size_t i = edits.size(); i > 0; --i) {
        ASSERT_TRUE(journal->Undo());
        EXPECT_EQ(FirstDifference(Describe(*set), states[i - 1]), -1) << "undo of edit " << i - 1;
    }
    for (std::size_t i = 1; i <= edits.size(); ++i) {
        ASSERT_TRUE(journal->Redo());
        EXPECT_EQ(FirstDifference(Describe(*set), states[i]), -1) << "redo of edit " << i - 1;
    }
}

// ---- booleans

class GeosContext {
public:
    GeosContext() : h_(GEOS_init_r()) {}
    ~GeosContext() { GEOS_finish_r(h_); }
    GeosContext(const GeosContext&) = delete;
    GeosContext& operator=(const GeosContext&) = delete;
    // The polygon of the set's first ring's polyline.
    GEOSGeometry* Polygon(const TContours& set) const {
        const std::vector<TVec3d> p = set.GetContour(0)->Polyline();
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h_, static_cast<unsigned>(p.size() + 1), 2);
        for (std::size_t i = 0; i <= p.size(); ++i)
            GEOSCoordSeq_setXY_r(h_, seq, static_cast<unsigned>(i), p[i % p.size()].x, p[i % p.size()].y);
        return GEOSGeom_createPolygon_r(h_, GEOSGeom_createLinearRing_r(h_, seq), nullptr, 0);
    }
    double Area(const GEOSGeometry* g) const {
        double a = 0;
        GEOSArea_r(h_, g, &a);
        return a;
    }
    GEOSContextHandle_t H() const { return h_; }

private:
    GEOSContextHandle_t h_;
};

struct CurvedOperand {
    const char* name;
    std::function<void(TContours*)> make;
};

// ADD and AND of a circle of four curved pieces with a square: the areas agree with GEOS on
// polylines of 100,000 points of the same curves, every crossing lies on both boundaries, and the
// result keeps its curves.
TEST(CurvedBooleans, CircleOfCurvesWithASquareAgreesWithGeos) {
    const CurvedOperand operands[] = {
        {"arcs",
         [](TContours* s) {
             AddArcCircle(s, {0, 0, 0}, 1, 0.1);
         }},
        {"splines",
         [](TContours* s) {
             AddSplineCircle(s, {0, 0, 0}, 1, 0.1);
         }},
    };
    GeosContext geos;
    for (const CurvedOperand& operand : operands)
        for (TBooleanOperation op :
             {TBooleanOperation::ADD, TBooleanOperation::AND, TBooleanOperation::SUB}) {
            const std::string what = std::string(operand.name) + " " + BooleanOperationName(op);
            auto circle = NewSet();
            operand.make(circle.get());
            auto square = NewSet();
            TContour* ring = square->AddContour();
            for (auto [x, y] : {std::pair{0.3, -0.4}, {1.6, -0.4}, {1.6, 1.2}, {0.3, 1.2}})
                ring->AddPoint<TContourLineSegment>()->Position = {x, y, 0};
            TOwned<TContours> result(circle->BooleanOp(op, square.get()));
            ASSERT_GT(result->Count, 0) << what;
            EXPECT_GT(CurvedPieces(*result), 0) << what << ": the result keeps its curves";
            // Dense polylines on both sides.
            auto denseCircle = NewSet();
            denseCircle->Assign(circle.get());
            Subdivide(*denseCircle, 25000);
            GEOSGeometry* gc = geos.Polygon(*denseCircle);
            GEOSGeometry* gs = geos.Polygon(*square);
            GEOSGeometry* expected = op == TBooleanOperation::ADD   ? GEOSUnion_r(geos.H(), gc, gs)
                                     : op == TBooleanOperation::AND ? GEOSIntersection_r(geos.H(), gc, gs)
                                                                    : GEOSDifference_r(geos.H(), gc, gs);
            Subdivide(*result, 25000);
            const double reference = geos.Area(expected);
            EXPECT_NEAR(PolylineArea(*result), reference, 1e-6 * reference) << what;
            for (GEOSGeometry* g : {gc, gs, expected})
                GEOSGeom_destroy_r(geos.H(), g);
            // The crossings: result vertices on both boundaries lie on both within 1e-9.
            int crossings = 0;
            for (int i = 0; i < result->Count; ++i)
                for (int k = 0; k < result->GetContour(i)->Count; ++k) {
                    const TVec3d p = result->GetContour(i)->GetPoint(k)->Position;
                    const double dc = DistanceToRings(*circle, p), ds = DistanceToRings(*square, p);
                    if (dc > 1e-6 || ds > 1e-6) continue;
                    ++crossings;
                    EXPECT_LE(dc, 1e-9) << what;
                    EXPECT_LE(ds, 1e-9) << what;
                }
            EXPECT_GE(crossings, 2) << what;
        }
}

// The distance from p to the nearest straight piece of the set's rings.
double DistanceToLines(const TContours& set, const TVec3d& p) {
    double best = 1e300;
    for (int i = 0; i < set.Count; ++i)
        for (int k = 0; k < set.GetContour(i)->Count; ++k)
            if (const TContourSegment* s = set.GetContour(i)->GetPoint(k)->AsSegment();
                s && s->IsStraight()) {
                const TVec3d q = s->ClosestPoint(p);
                best = std::min(best, std::hypot(q.x - p.x, q.y - p.y));
            }
    return best;
}

void AddPolygon(TContours* set, std::initializer_list<std::pair<double, double>> points) {
    TContour* ring = set->AddContour();
    for (auto [x, y] : points)
        ring->AddPoint<TContourLineSegment>()->Position = {x, y, 0};
}

// A rectangle of height h below the centre under a half circle of radius r (its arc one piece).
void AddArch(TContours* set, TVec3d c, double r, double h) {
    TContour* ring = set->AddContour();
    ring->AddPoint<TContourLineSegment>()->Position = {c.x - r, c.y - h, 0};
    ring->AddPoint<TContourLineSegment>()->Position = {c.x + r, c.y - h, 0};
    AddArc(ring, c, r, 0, kPi);
    ring->AddPoint<TContourLineSegment>()->Position = {c.x - r, c.y, 0};
}

// The two circles of the shallow crossings: the second nearly inside the first.
void AddOuterCircle(TContours* set, bool splines, double phase) {
    (splines ? AddSplineCircle : AddArcCircle)(set, {4.9843137254901961, 2.223529411764706, 0},
                                               1.8294117647058823, phase);
}
void AddInnerCircle(TContours* set, bool splines, double phase) {
    (splines ? AddSplineCircle : AddArcCircle)(set, {4.9958235294117657, 2.463962156862745, 0},
                                               1.5984882352941179, phase);
}

// Operands the fuzz target found where result rings lost their curves or took wrong ones: two
// curved rings crossing at a shallow angle, one nearly inside the other (their polylines cross
// again near the crossings, where the curves run closer than the polylines stray from them, so
// that a ring may pass a short piece, the next piece's start or the crossing itself without
// touching them); a circle inside an arch, closer to it than the arch's polyline strays (the
// polylines cross where the curves do not), and one whose polyline would cut the corner of a
// hole the curve passes close by; a circle with a star whose vertex lies a few
// hundred-thousandths from an arc's vertex (a piece that short); an arched outline with a star
// whose vertices lie on the arch (met by two segments each). ADD and AND keep the area identity
// on dense polylines, every straight edge of their results runs along an operand's line (no
// chords of a curve's polyline), and the crossings lie on both operands.
TEST(CurvedBooleans, CrossingsCloseToOtherVerticesKeepTheCurves) {
    struct Case {
        const char* name;
        std::function<void(TContours*)> a, c;
        bool crosses = true; // the operands' boundaries meet
    };
    const double p1 = 1.2812770038170136, p2 = 0.28483965428657854, p3 = 2.4777945262041596;
    const Case cases[] = {
        {"arcs with arcs, shallow", [&](TContours* s) { AddOuterCircle(s, false, p1); },
         [&](TContours* s) { AddInnerCircle(s, false, p2); }},
        {"splines with splines, shallow", [&](TContours* s) { AddOuterCircle(s, true, p1); },
         [&](TContours* s) { AddInnerCircle(s, true, p2); }},
        {"arcs with splines, shallow", [&](TContours* s) { AddOuterCircle(s, false, p1); },
         [&](TContours* s) { AddInnerCircle(s, true, p2); }},
        {"splines with arcs, shallow", [&](TContours* s) { AddOuterCircle(s, true, p1); },
         [&](TContours* s) { AddInnerCircle(s, false, p2); }},
        {"arcs with arcs, shallow, other vertices", [&](TContours* s) { AddOuterCircle(s, false, p1); },
         [&](TContours* s) { AddInnerCircle(s, false, p3); }},
        {"arcs with a star near an arc's vertex",
         [](TContours* s) {
             AddArcCircle(s, {4.0588235294117645, 1.8156862745098039, 0}, 1.6411764705882352,
                          3.7699111843077517);
         },
         [](TContours* s) {
             AddPolygon(s, {{3.2718153825224894, 3.0099125105642939},
                            {2.9353312001381724, 3.2626501507174104},
                            {2.7321812315126888, 3.3909992824133126},
                            {2.2693472154238878, 3.7585031196973628},
                            {1.8406594422986726, 3.3815538570214847},
                            {1.635573533519219, 2.8977661316321619},
                            {1.8155133582929306, 2.4147145076801739},
                            {2.2288107422767163, 2.1903244901535706},
                            {2.5969566079337749, 2.1877137558051043},
                            {3.0191612376826837, 2.251270845423603},
                            {3.2208022343016252, 2.6229337393191723}});
         }},
        {"a circle of arcs nearly touching an arch from inside",
         [](TContours* s) {
             AddArcCircle(s, {3.1333333333333333, 3.1333333333333333, 0}, 0.84117647058823519,
                          0.78847815619508532);
         },
         [](TContours* s) {
             AddArch(s, {2.8938627450980392, 2.7776876470588237, 0}, 1.2774529411764706, 0.85098039215686283);
         },
         false},
        {"a circle of splines nearly touching a hole's corner",
         [](TContours* s) {
             AddSplineCircle(s, {2.7411764705882353, 2.8352941176470585, 0}, 1.1627450980392158,
                             2.4639942381096418);
         },
         [](TContours* s) {
             AddPolygon(s, {{0, 2}, {4, 2}, {4, 4}, {0, 4}});
             AddPolygon(s, {{2.2974793908638498, 2.5442609657110831},
                            {1.6802956127003059, 2.6452839955095442},
                            {1.6134080092415783, 3.0589375613819247},
                            {1.9212967456435146, 3.5460039150613749},
                            {2.4772821902724012, 3.2052133537013625}});
         }},
        {"an arch with a star touching it",
         [](TContours* s) {
             AddArch(s, {4.8901960784313729, 4.8901960784313729, 0}, 2.2450980392156863, 2.1450980392156862);
         },
         [](TContours* s) {
             AddPolygon(s, {{6.9119490006753388, 5.7626234309488051},
                            {5.6161325685693004, 5.8655767271263199},
                            {5.5629717549155142, 6.2782607806064998},
                            {3.9770324385847236, 6.9411951941191727},
                            {3.0738736106680107, 6.2098315958331023},
                            {2.6573969211829946, 5.1248727263558109},
                            {2.8391969627435731, 3.9770324385847236},
                            {3.0048024872774759, 3.7767444478403434},
                            {4.1553680152252239, 3.0714327996684756},
                            {5.1337653632617002, 4.1639790792830444},
                            {6.6566167897898527, 3.575520363851389},
                            {7.0772991455287881, 4.6348638675458878}});
         }},
    };
    for (const Case& test : cases) {
        auto a = NewSet();
        auto c = NewSet();
        test.a(a.get());
        test.c(c.get());
        TOwned<TContours> sum(a->BooleanOp(TBooleanOperation::ADD, c.get()));
        TOwned<TContours> common(a->BooleanOp(TBooleanOperation::AND, c.get()));
        for (const TContours* result : {sum.get(), common.get()}) {
            const std::string what = std::string(test.name) + (result == sum.get() ? " ADD" : " AND");
            ASSERT_GT(result->Count, 0) << what;
            int crossings = 0;
            for (int i = 0; i < result->Count; ++i)
                for (int k = 0; k < result->GetContour(i)->Count; ++k) {
                    TContourPoint* v = result->GetContour(i)->GetPoint(k);
                    const TContourSegment* s = v->AsSegment();
                    ASSERT_NE(s, nullptr) << what;
                    if (s->IsStraight()) {
                        const TVec3d e = s->EndPoint();
                        const TVec3d middle{(v->Position.x + e.x) / 2, (v->Position.y + e.y) / 2, 0};
                        EXPECT_LE(std::min(DistanceToLines(*a, middle), DistanceToLines(*c, middle)), 1e-9)
                            << what << ": the edge from vertex " << k << " is a chord";
                    }
                    const double da = DistanceToRings(*a, v->Position), dc = DistanceToRings(*c, v->Position);
                    if (da > 1e-6 || dc > 1e-6) continue;
                    ++crossings;
                    EXPECT_LE(da, 1e-9) << what;
                    EXPECT_LE(dc, 1e-9) << what;
                }
            if (test.crosses) {
                EXPECT_GE(crossings, 2) << what;
            }
        }
        EXPECT_GT(CurvedPieces(*sum), 0) << test.name;
        for (TContours* set : {a.get(), c.get(), sum.get(), common.get()})
            Subdivide(*set, 20000);
        const double areaA = PolylineArea(*a), areaC = PolylineArea(*c);
        EXPECT_NEAR(PolylineArea(*sum) + PolylineArea(*common), areaA + areaC, 1e-7 * (areaA + areaC))
            << test.name;
    }
}

TEST(CurvedBooleans, SessionsAndMatricesTakeCurvesToo) {
    auto circle = NewSet();
    AddArcCircle(circle.get(), {0, 0, 0}, 1);
    auto square = NewSet();
    TContour* ring = square->AddContour();
    for (auto [x, y] : {std::pair{0.0, 0.0}, {2.0, 0.0}, {2.0, 2.0}, {0.0, 2.0}})
        ring->AddPoint<TContourLineSegment>()->Position = {x, y, 0};
    TOwned<TContours> plain(square->BooleanOp(TBooleanOperation::AND, circle.get()));
    ASSERT_EQ(plain->Count, 1);
    EXPECT_EQ(CurvedPieces(*plain), 1);
    Subdivide(*plain, 20000);
    EXPECT_NEAR(PolylineArea(*plain), kPi / 4, 1e-8);
    // The same through a session keeping the circle, and with the circle moved by a matrix.
    TBooleanSession session(*circle);
    TOwned<TContours> kept(session.Apply(*square, TBooleanOperation::AND));
    Subdivide(*kept, 20000);
    EXPECT_NEAR(PolylineArea(*kept), kPi / 4, 1e-8);
    const TMat4d m = foundation::Mat4dMakeTranslation({1, 1, 0});
    TOwned<TContours> moved(square->BooleanOp(TBooleanOperation::AND, circle.get(), nullptr, &m));
    Subdivide(*moved, 20000);
    EXPECT_NEAR(PolylineArea(*moved), kPi, 1e-8);
    // In place, on a set the journal does not follow.
    auto inPlace = NewSet();
    inPlace->Assign(square.get());
    inPlace->ApplyBooleanOp(TBooleanOperation::SUB, circle.get());
    Subdivide(*inPlace, 20000);
    EXPECT_NEAR(PolylineArea(*inPlace), 4 - kPi / 4, 1e-8);
    EXPECT_EQ(CurvedPieces(*inPlace), 1);
}

// A curved ring cut by a line keeps what SUB of the half-plane keeps.
TEST(CurvedBooleans, SliceByLineAgreesWithSubtractingTheHalfPlane) {
    for (bool splines : {false, true}) {
        auto circle = NewSet();
        if (splines)
            AddSplineCircle(circle.get(), {0, 0, 0}, 1, 0.3);
        else
            AddArcCircle(circle.get(), {0, 0, 0}, 1, 0.3);
        const TVec3d point{0.2, 0, 0}, direction{0.3, 1, 0};
        TOwned<TContours> left, right;
        TContours* l = nullptr;
        TContours* r = nullptr;
        circle->SplitByLine(point, direction, l, r);
        left.reset(l);
        right.reset(r);
        TSegmentPoints cut;
        SliceContoursByLine(*circle, point, direction, nullptr, cut);
        EXPECT_GT(CurvedPieces(*circle), 0);
        Subdivide(*circle, 20000);
        Subdivide(*right, 20000);
        EXPECT_NEAR(PolylineArea(*circle), PolylineArea(*right), 1e-9);
        EXPECT_LT(PolylineArea(*circle), kPi * 0.75);
    }
}

// The tessellation of a curved ring covers the area of its polyline: within the polyline's error
// of the curve's area.
TEST(CurvedTessellation, CoversTheCurvedAreaWithinThePolylineError) {
    auto set = NewSet();
    AddArcCircle(set.get(), {0, 0, 0}, 1);
    Subdivide(*set, 16);
    TOwned<foundation::TAffineVectorList> vertices(TBaseObject::New<foundation::TAffineVectorList>(nullptr));
    TOwned<foundation::TAffineVectorList> tex(TBaseObject::New<foundation::TAffineVectorList>(nullptr));
    TOwned<foundation::TAffineVectorList> normals(TBaseObject::New<foundation::TAffineVectorList>(nullptr));
    TTessellationTarget front{vertices.get(), tex.get(), normals.get(), nullptr, nullptr};
    Tessellate(*set, &front, nullptr, false, 0, 0.0);
    ASSERT_GT(vertices->Count, 0);
    double area = 0;
    for (int k = 0; k + 2 < vertices->Count; k += 3) {
        const auto a = vertices->GetItem(k), b = vertices->GetItem(k + 1), c = vertices->GetItem(k + 2);
        area += 0.5 * ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x));
    }
    const int n = 64; // chords of the circle
    const double polyline = n / 2.0 * std::sin(2 * kPi / n);
    EXPECT_NEAR(area, polyline, 1e-5); // single-precision vertices
    EXPECT_LT(std::fabs(area - kPi), (kPi - polyline) * 1.01);
}

// Boxes against a circle of arcs (coarse chords) with a square hole: inside only clear of both
// rings; a box between a chord and its arc is inside the circle but too near its boundary to say.
TEST(CurvedRegion, HoldsBoxesClearOfTheCurvedBoundaryOnly) {
    for (bool splines : {false, true}) {
        SCOPED_TRACE(splines ? "splines" : "arcs");
        auto set = NewSet();
        if (splines)
            AddSplineCircle(set.get(), {0, 0, 0}, 1);
        else
            AddArcCircle(set.get(), {0, 0, 0}, 1);
        Subdivide(*set, 4);
        TContour* hole = set->AddContour();
        for (auto [x, y] : {std::pair{-0.2, -0.2}, {-0.2, 0.2}, {0.2, 0.2}, {0.2, -0.2}})
            hole->AddPoint<TContourLineSegment>()->Position = {x, y, 0};
        const TPolylineRegion region(*set);
        const double a = kPi / 16, r = 0.985; // between the chord (0.981 there) and the circle
        const struct {
            TVec3d Min, Max;
            bool Holds;
        } boxes[] = {
            {{0.3, -0.5, 0}, {0.6, 0.5, 0}, true},
            {{-0.6, 0.25, 0}, {0.6, 0.6, 0}, true},
            {{r * std::cos(a) - 0.002, r * std::sin(a) - 0.002, 0},
             {r * std::cos(a) + 0.002, r * std::sin(a) + 0.002, 0},
             false},
            {{0.5, 0.5, 0}, {0.9, 0.9, 0}, false},   // across the circle
            {{-0.1, -0.1, 0}, {0.1, 0.1, 0}, false}, // in the hole
            {{-0.3, -0.3, 0}, {0.3, 0.3, 0}, false}, // around the hole
            {{2, 2, 0}, {3, 3, 0}, false},
        };
        for (const auto& b : boxes)
            EXPECT_EQ(region.HoldsBox(b.Min, b.Max), b.Holds) << b.Min.x << " " << b.Min.y;
    }
}

TEST(CurvedSegments, OffsetsOfLinesAndArcs) {
    auto set = NewSet();
    AddArcCircle(set.get(), {0, 0, 0}, 2);
    TOwned<TContours> out(TBaseObject::New<TSimpleContours>(nullptr));
    TContour* target = out->AddContour();
    for (int k = 0; k < 4; ++k)
        set->GetContour(0)->GetPoint(k)->AsSegment()->AppendOffset(*target, 0.5);
    ASSERT_EQ(target->Count, 8); // a piece and a join for each
    auto* a = dynamic_cast<TContourArcSegment*>(target->GetPoint(0));
    ASSERT_NE(a, nullptr);
    EXPECT_NEAR(a->Arc->RadiusX, 2.5, 1e-15);
    ExpectNear(a->Position, {2.5, 0, 0}, 1e-15);
    auto line = NewSet();
    TContour* r = line->AddContour();
    r->AddPoint<TContourLineSegment>()->Position = {0, 0, 0};
    r->AddPoint<TContourLineSegment>()->Position = {4, 0, 0};
    TContour* t2 = out->AddContour();
    r->GetPoint(0)->AsSegment()->AppendOffset(*t2, 1);
    ASSERT_EQ(t2->Count, 2);
    ExpectNear(t2->GetPoint(0)->Position, {0, -1, 0}, 0);
    ExpectNear(t2->GetPoint(1)->Position, {4, -1, 0}, 0);
    // A spline's offset pieces lie at the distance from the curve.
    auto spline = NewSet();
    TContourSplineSegment* s = SplineRing(spline.get());
    TContour* t3 = out->AddContour();
    s->AppendOffset(*t3, 0.1);
    ASSERT_GE(t3->Count, 2);
    for (int k = 0; k < t3->Count; ++k)
        if (auto* p = dynamic_cast<TContourSplineSegment*>(t3->GetPoint(k))) {
            const TVec3d q = s->ClosestPoint(p->Position);
            EXPECT_NEAR(std::hypot(q.x - p->Position.x, q.y - p->Position.y), 0.1, 1e-9);
        }
}

} // namespace
