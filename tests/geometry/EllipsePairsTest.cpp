// Crossings of two ellipses (or circles) against an independent reference: ellipse 1 sampled
// densely along its angle, the implicit function of ellipse 2 evaluated there, each sign change
// bisected. Centres on ellipse 1's axes, near them and off them; axes aligned, swapped and turned
// anyhow; sizes from 1e-3 to 1e3.
#include "geometry/Arcs.h"
#include "geometry/CurveIntersections.h"

#include "foundation/BaseClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace geometry;
using foundation::TBaseObject;
using foundation::TOwned;
using foundation::TVec3d;

using LD = long double;
constexpr LD pi = std::numbers::pi_v<LD>;

struct TEllipse {
    TVec3d centre;
    double rx, ry, rotation;

    // The point at the angle phi of its parametrisation.
    std::pair<LD, LD> At(LD phi) const {
        const LD lx = rx * std::cos(phi), ly = ry * std::sin(phi);
        const LD c = std::cos(static_cast<LD>(rotation)), s = std::sin(static_cast<LD>(rotation));
        return {centre.x + lx * c - ly * s, centre.y + lx * s + ly * c};
    }
    // (x/rx)^2 + (y/ry)^2 - 1 in its own frame.
    LD Implicit(LD x, LD y) const {
        const LD dx = x - centre.x, dy = y - centre.y;
        const LD c = std::cos(static_cast<LD>(rotation)), s = std::sin(static_cast<LD>(rotation));
        const LD lx = (c * dx + s * dy) / rx, ly = (c * dy - s * dx) / ry;
        return lx * lx + ly * ly - 1;
    }
    // Distance of a point from the curve, to first order (|g| / |grad g|).
    LD Distance(LD x, LD y) const {
        const LD dx = x - centre.x, dy = y - centre.y;
        const LD c = std::cos(static_cast<LD>(rotation)), s = std::sin(static_cast<LD>(rotation));
        const LD lx = c * dx + s * dy, ly = c * dy - s * dx;
        const LD g = lx * lx / (static_cast<LD>(rx) * rx) + ly * ly / (static_cast<LD>(ry) * ry) - 1;
        const LD gx = 2 * lx / (static_cast<LD>(rx) * rx), gy = 2 * ly / (static_cast<LD>(ry) * ry);
        return std::fabs(g) / std::hypot(gx, gy);
    }
    double Size() const { return std::max(std::fabs(rx), std::fabs(ry)); }
};

std::string Describe(const TEllipse& e) {
    char text[200];
    std::snprintf(text, sizeof text, "{{%.17g, %.17g}, %.17g, %.17g, %.17g}", e.centre.x, e.centre.y, e.rx,
                  e.ry, e.rotation);
    return text;
}

constexpr int samples = 8000;

// The reference crossings: ellipse 1's angle sampled, ellipse 2's implicit function bisected at
// each sign change. tangent is set when the pair comes so near touching that sampling cannot
// settle it (a sampled local extreme of the function near 0 without a crossing, or two crossings
// within a few samples); such pairs are left out.
std::vector<std::pair<LD, LD>> Reference(const TEllipse& e1, const TEllipse& e2, bool& tangent) {
    tangent = false;
    // (The rotations' sines and cosines once: the sampling is the test's main cost.)
    const LD c1 = std::cos(static_cast<LD>(e1.rotation)), s1 = std::sin(static_cast<LD>(e1.rotation));
    const LD c2 = std::cos(static_cast<LD>(e2.rotation)), s2 = std::sin(static_cast<LD>(e2.rotation));
    auto g = [&](LD phi) {
        const LD lx = e1.rx * std::cos(phi), ly = e1.ry * std::sin(phi);
        const LD dx = e1.centre.x + lx * c1 - ly * s1 - e2.centre.x,
                 dy = e1.centre.y + lx * s1 + ly * c1 - e2.centre.y;
        const LD u = (c2 * dx + s2 * dy) / e2.rx, v = (c2 * dy - s2 * dx) / e2.ry;
        return u * u + v * v - 1;
    };
    const LD start = 0.0123, step = 2 * pi / samples;
    std::vector<LD> values(samples + 3);
    for (int i = 0; i < samples + 3; ++i)
        values[i] = g(start + (i - 1) * step);
    std::vector<std::pair<LD, LD>> points;
    int lastCrossing = -1000;
    for (int i = 1; i <= samples; ++i) {
        const LD v0 = values[i], v1 = values[i + 1];
        // A local extreme of |g| close to 0: a touching pair or two crossings between samples.
        const bool extreme = std::fabs(v0) <= std::fabs(values[i - 1]) && std::fabs(v0) <= std::fabs(v1);
        if (extreme && std::fabs(v0) < 1e-3 && (values[i - 1] > 0) == (v1 > 0)) tangent = true;
        if ((v0 > 0) == (v1 > 0)) continue;
        if (i - lastCrossing < 4) tangent = true;
        lastCrossing = i;
        LD lo = start + (i - 1) * step, hi = lo + step, flo = v0;
        for (int k = 0; k < 100; ++k) {
            const LD mid = (lo + hi) / 2, fm = g(mid);
            if ((fm > 0) == (flo > 0)) {
                lo = mid;
                flo = fm;
            } else {
                hi = mid;
            }
        }
        points.push_back(e1.At((lo + hi) / 2));
    }
    return points;
}

// Checks the crossings found against the reference: every point found lies on both curves to
// 1e-9 of their size, each reference point is found, and nothing else.
void ExpectCrossings(const TEllipse& e1, const TEllipse& e2, const std::string& what) {
    bool tangent = false;
    const auto expected = Reference(e1, e2, tangent);
    ASSERT_FALSE(tangent) << what << ": the case is too near a tangency";
    auto found = IntersectArcArc(e1.centre, e2.centre, e1.rotation, e2.rotation, 2 * e1.rx, 2 * e1.ry,
                                 2 * e2.rx, 2 * e2.ry);
    const double size = std::max(e1.Size(), e2.Size());
    EXPECT_EQ(found->Count, static_cast<int>(expected.size())) << what;
    for (int i = 0; i < found->Count; ++i) {
        const TVec3d p = found->GetItem(i);
        EXPECT_LE(e1.Distance(p.x, p.y), 1e-9 * size) << what << ": point " << i << " off ellipse 1";
        EXPECT_LE(e2.Distance(p.x, p.y), 1e-9 * size) << what << ": point " << i << " off ellipse 2";
    }
    for (const auto& [x, y] : expected) {
        LD nearest = 1e300;
        for (int i = 0; i < found->Count; ++i)
            nearest = std::min(nearest, std::hypot(found->GetItem(i).x - x, found->GetItem(i).y - y));
        EXPECT_LE(nearest, 1e-8 * size)
            << what << ": missed " << static_cast<double>(x) << ", " << static_cast<double>(y);
    }
}

// The pairs the slope quartics turned even for (the second centre on an axis of the first, axes
// aligned), beside the same moved off the axis.
TEST(EllipsePairs, CentreOnAnAxisOfTheOther) {
    struct TCase {
        const char* what;
        TEllipse e1, e2;
        int count;
    };
    const TCase cases[] = {
        {"unit circles half a radius apart", {{0, 0, 0}, 1, 1, 0}, {{0.5, 0, 0}, 1, 1, 0}, 2},
        {"the same moved by 1e-6", {{0, 0, 0}, 1, 1, 0}, {{0.5, 1e-6, 0}, 1, 1, 0}, 2},
        {"unit circles on the y axis", {{0, 0, 0}, 1, 1, 0}, {{0, 0.5, 0}, 1, 1, 0}, 2},
        {"ellipse 2 x 1 and 1 x 0.5 on its x axis", {{0, 0, 0}, 2, 1, 0}, {{1.5, 0, 0}, 1, 0.5, 0}, 2},
        {"the same moved by 1e-6", {{0, 0, 0}, 2, 1, 0}, {{1.5, 1e-6, 0}, 1, 0.5, 0}, 2},
        {"ellipse on the y axis", {{0, 0, 0}, 2, 1, 0}, {{0, 0.7, 0}, 1, 0.5, 0}, 2},
        {"away from the origin", {{3, -2, 0}, 2, 1, 0}, {{4.5, -2, 0}, 1, 0.5, 0}, 2},
        {"concentric, axes swapped", {{1, 1, 0}, 2, 1, 0}, {{1, 1, 0}, 1, 2, 0}, 4},
        {"second one turned a quarter", {{0, 0, 0}, 2, 1, 0}, {{1.2, 0, 0}, 1, 0.5, std::numbers::pi / 2}, 4},
        {"both turned alike",
         {{0, 0, 0}, 2, 1, 0.7},
         {{1.5 * std::cos(0.7), 1.5 * std::sin(0.7), 0}, 1, 0.5, 0.7},
         2},
    };
    for (const TCase& c : cases) {
        bool tangent = false;
        EXPECT_EQ(static_cast<int>(Reference(c.e1, c.e2, tangent).size()), c.count) << c.what;
        ExpectCrossings(c.e1, c.e2, c.what);
    }
}

// The same pairs through the arc geometry (circles and ellipses alike): own parameters and the
// other's turn fractions of every crossing.
TEST(EllipsePairs, ArcsMeetCentreOnAxis) {
    struct TCase {
        const char* what;
        TEllipse e1, e2;
    };
    const TCase cases[] = {
        {"unit circles half a radius apart", {{0, 0, 0}, 1, 1, 0}, {{0.5, 0, 0}, 1, 1, 0}},
        {"circles on the y axis", {{0, 0, 0}, 1, 1, 0}, {{0, -0.8, 0}, 1.2, 1.2, 0}},
        {"ellipse 2 x 1 and 1 x 0.5 on its x axis", {{0, 0, 0}, 2, 1, 0}, {{1.5, 0, 0}, 1, 0.5, 0}},
        {"circle and ellipse on its axis", {{0, 0, 0}, 1, 1, 0}, {{0.8, 0, 0}, 1, 0.5, 0}},
    };
    for (const TCase& c : cases) {
        auto make = [](const TEllipse& e) {
            TOwned<TSuperArc> arc(TBaseObject::New<TSuperArc>(nullptr));
            arc->Centre = e.centre;
            arc->RadiusX = e.rx;
            arc->RadiusY = e.ry;
            arc->Elliptic = e.rx != e.ry;
            arc->Rotation = e.rotation;
            arc->FullTurn = true;
            arc->UpdatePoints();
            return arc;
        };
        auto a1 = make(c.e1), a2 = make(c.e2);
        bool tangent = false;
        const auto expected = Reference(c.e1, c.e2, tangent);
        double own[kArcArcHits], theirs[kArcArcHits];
        const int n = a1->IntersectArcRaw(*a2, own, theirs);
        ASSERT_EQ(n, static_cast<int>(expected.size())) << c.what;
        for (int i = 0; i < n; ++i) {
            const TVec3d p = a1->PointAtParam(own[i]);
            EXPECT_LE(c.e2.Distance(p.x, p.y), 1e-9) << c.what;
            const TVec3d q = a2->PointAtAngle(2 * std::numbers::pi * theirs[i]);
            EXPECT_LE(std::hypot(p.x - q.x, p.y - q.y), 1e-9) << c.what;
        }
    }
}

// Random pairs: ellipse 2's centre on ellipse 1's x or y axis, at both centres, 1e-9 or 1e-6 of
// the size off an axis, or anywhere; its axes along ellipse 1's, swapped or turned anyhow; ellipse
// 1 unturned or turned; sizes from 1e-3 to 1e3.
TEST(EllipsePairs, RandomPairsMatchTheSampledReference) {
    std::mt19937_64 rng(133);
    std::uniform_real_distribution<double> unit(-1, 1), axis(0.3, 2), angle(-3.2, 3.2), exponent(-3, 3);
    int crossings = 0, tangents = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const double size = std::pow(10.0, exponent(rng));
        const int where = trial % 6, turn = (trial / 6) % 4;
        const double rot1 = trial % 2 ? 0.0 : angle(rng);
        double dx = unit(rng) * 1.5 * size, dy = unit(rng) * 1.5 * size;
        if (where == 0) dy = 0;
        if (where == 1) dx = 0;
        if (where == 2) dx = dy = 0;
        if (where == 3) dy = 1e-9 * size * unit(rng);
        if (where == 4) dx = 1e-6 * size * unit(rng);
        const double rot2 = turn == 0 ? rot1 : turn == 1 ? rot1 + std::numbers::pi / 2 : angle(rng);
        const TVec3d c1{unit(rng) * 10 * size, unit(rng) * 10 * size, 0};
        const TEllipse e1{c1, axis(rng) * size, axis(rng) * size, rot1};
        const TVec3d c2{c1.x + dx * std::cos(rot1) - dy * std::sin(rot1),
                        c1.y + dx * std::sin(rot1) + dy * std::cos(rot1), 0};
        const TEllipse e2{c2, axis(rng) * size, axis(rng) * size, rot2};
        bool tangent = false;
        const auto expected = Reference(e1, e2, tangent);
        if (tangent) {
            ++tangents;
            continue;
        }
        crossings += static_cast<int>(expected.size());
        ExpectCrossings(e1, e2, "trial " + std::to_string(trial) + " " + Describe(e1) + " " + Describe(e2));
    }
    // The near-tangent pairs left out are few, and most pairs cross.
    EXPECT_LT(tangents, 40);
    EXPECT_GT(crossings, 550);
}

} // namespace
