#include "geometry/MeshSections.h"

#include "foundation/Matrices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace geometry;

using Mesh = std::vector<TVec3s>;

// Triangles wound so that (B - A) x (C - A) points into the solid (the render convention).
void AddQuad(Mesh& m, const TVec3s& a, const TVec3s& b, const TVec3s& c, const TVec3s& d) {
    m.insert(m.end(), {a, b, c, a, c, d});
}

// A box [x0, x1] x [y0, y1] x [z0, z1], turned by `angle` about the vertical axis through the
// origin; `inward` false turns the mesh inside out.
Mesh BoxMesh(double x0, double y0, double z0, double x1, double y1, double z1, double angle = 0.0,
             bool inward = true) {
    const double c = std::cos(angle), s = std::sin(angle);
    auto p = [&](double x, double y, double z) {
        return TVec3s{static_cast<float>(c * x - s * y), static_cast<float>(s * x + c * y),
                      static_cast<float>(z)};
    };
    const TVec3s v000 = p(x0, y0, z0), v100 = p(x1, y0, z0), v110 = p(x1, y1, z0), v010 = p(x0, y1, z0);
    const TVec3s v001 = p(x0, y0, z1), v101 = p(x1, y0, z1), v111 = p(x1, y1, z1), v011 = p(x0, y1, z1);
    Mesh m;
    // Each face listed counter-clockwise seen from outside, then turned round for inward normals.
    AddQuad(m, v000, v010, v110, v100); // bottom (seen from below)
    AddQuad(m, v001, v101, v111, v011); // top
    AddQuad(m, v000, v100, v101, v001); // front (y = y0)
    AddQuad(m, v100, v110, v111, v101); // right (x = x1)
    AddQuad(m, v110, v010, v011, v111); // back (y = y1)
    AddQuad(m, v010, v000, v001, v011); // left (x = x0)
    if (inward)
        for (std::size_t i = 0; i < m.size(); i += 3)
            std::swap(m[i + 1], m[i + 2]);
    return m;
}

// The normal convention the fixture relies on.
TEST(MeshSectionFixture, BoxNormalsPointInwards) {
    const Mesh m = BoxMesh(0, 0, 0, 1, 1, 1);
    for (std::size_t i = 0; i < m.size(); i += 3) {
        const TVec3s &a = m[i], &b = m[i + 1], &c = m[i + 2];
        const double e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, e2[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
        const double centre[3] = {(a.x + b.x + c.x) / 3 - 0.5, (a.y + b.y + c.y) / 3 - 0.5,
                                  (a.z + b.z + c.z) / 3 - 0.5};
        EXPECT_LT(n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2], 0.0) << "triangle " << i / 3;
    }
}

using Region = foundation::TOwned<TSimpleContours>;

double Area(const Region& r) {
    return r->ContoursTotalArea();
}

std::size_t Rings(const Region& r) {
    return static_cast<std::size_t>(r->Count);
}

std::vector<TPoint2d> Ring(const Region& r, int i) {
    std::vector<TPoint2d> out;
    const TContour* ring = r->GetContour(i);
    for (int k = 0; k < ring->Count; ++k)
        out.push_back({ring->GetPoint(k)->Position.x, ring->GetPoint(k)->Position.y});
    return out;
}

TEST(MeshSection, CasesByBand) {
    struct Case {
        const char* name;
        Mesh mesh;
        bool skipHoles;
        double bottom, height;
        std::size_t rings;
        double area;
    };
    Mesh twoBoxes = BoxMesh(0, 0, -1, 1, 1, 1);
    const Mesh second = BoxMesh(3, 0, -1, 5, 1, 1);
    twoBoxes.insert(twoBoxes.end(), second.begin(), second.end());
    Mesh hollow = BoxMesh(0, 0, -1, 4, 4, 1);
    const Mesh cavity = BoxMesh(1, 1, -0.5, 3, 2, 0.5, 0.0, false);
    hollow.insert(hollow.end(), cavity.begin(), cavity.end());
    // Ten separate solids, five of them overlapping a second solid, and a chain of three
    // overlapping solids: the rings are united where they overlap and kept apart elsewhere.
    Mesh many;
    auto add = [&many](const Mesh& m) { many.insert(many.end(), m.begin(), m.end()); };
    for (int i = 0; i < 10; ++i) {
        add(BoxMesh(2 * i, 0, -1, 2 * i + 1, 1, 1));
        if (i % 2 == 0) add(BoxMesh(2 * i + 0.5, 0.5, -1, 2 * i + 1.5, 1.5, 1));
    }
    add(BoxMesh(40, 0, -1, 41, 1, 1));
    add(BoxMesh(40.5, 0.5, -1, 41.5, 1.5, 1));
    add(BoxMesh(41, 1, -1, 42, 2, 1));
    // Five overlapping solids whose edges bound an inner face [2, 2.5] x [2, 3] that the last one
    // covers: the face is traced as a clockwise ring but is no hole.
    Mesh covered;
    for (const auto& [x0, y0, x1, y1] : {std::array{2.0, 0.0, 2.5, 2.0},
                                         {2.5, 1.5, 3.0, 3.5},
                                         {2.0, 3.0, 2.5, 4.0},
                                         {0.0, 1.5, 2.0, 3.0},
                                         {1.5, 1.5, 3.5, 3.5}}) {
        const Mesh b = BoxMesh(x0, y0, -1, x1, y1, 1);
        covered.insert(covered.end(), b.begin(), b.end());
    }
    // A frame of four overlapping solids around an empty middle [1, 3] x [1, 3]: a real hole.
    Mesh frame;
    for (const auto& [x0, y0, x1, y1] :
         {std::array{0.0, 0.0, 4.0, 1.0}, {0.0, 3.0, 4.0, 4.0}, {0.0, 0.0, 1.0, 4.0}, {3.0, 0.0, 4.0, 4.0}}) {
        const Mesh b = BoxMesh(x0, y0, -1, x1, y1, 1);
        frame.insert(frame.end(), b.begin(), b.end());
    }
    // The frame with two more solids filling [2, 3] x [1, 2] and [1, 2] x [2, 3]: two holes that
    // touch at a corner, (2, 2), and nothing between them.
    Mesh twoHoles = frame;
    for (const auto& [x0, y0, x1, y1] : {std::array{2.0, 1.0, 3.0, 2.0}, {1.0, 2.0, 2.0, 3.0}}) {
        const Mesh b = BoxMesh(x0, y0, -1, x1, y1, 1);
        twoHoles.insert(twoHoles.end(), b.begin(), b.end());
    }
    // Two solids whose footprints touch at one corner: a figure eight (one ring through the corner
    // twice, as the union gives it).
    Mesh eight = BoxMesh(0, 0, -1, 1, 1, 1);
    const Mesh eightTop = BoxMesh(1, 1, -1, 2, 2, 1);
    eight.insert(eight.end(), eightTop.begin(), eightTop.end());
    // The cavity [1, 3] x [1, 2] of the hollow solid, partly filled by a second solid and with a
    // third standing alone in it: only the part of the cavity no solid fills stays a hole.
    Mesh filled = hollow;
    const Mesh into = BoxMesh(2, 0.5, -1, 2.5, 1.5, 1), island = BoxMesh(1.25, 1.25, -1, 1.75, 1.75, 1);
    filled.insert(filled.end(), into.begin(), into.end());
    filled.insert(filled.end(), island.begin(), island.end());
    const Case cases[] = {
        {"inner face covered by a fifth solid", covered, false, 0.0, 0.01, 1, 7.25},
        {"inner face covered, skip-holes", covered, true, 0.0, 0.01, 1, 7.25},
        {"frame keeps its hole", frame, false, 0.0, 0.01, 2, 12.0},
        {"frame with skip-holes", frame, true, 0.0, 0.01, 1, 16.0},
        {"two holes touching at a corner", twoHoles, false, 0.0, 0.01, 3, 14.0},
        {"two holes touching at a corner, skip-holes", twoHoles, true, 0.0, 0.01, 1, 16.0},
        {"figure eight", eight, false, 0.0, 0.01, 1, 2.0},
        {"figure eight, skip-holes", eight, true, 0.0, 0.01, 1, 2.0},
        {"cavity partly filled by other solids", filled, false, -0.001, 0.002, 3, 14.0 + 0.25 + 0.25},
        {"many solids, some overlapping", many, true, 0.0, 0.01, 11, 16.25},
        {"crossing box", BoxMesh(0, 0, -1, 2, 1, 1), false, 0.0, 0.01, 1, 2.0},
        {"box standing on the band", BoxMesh(0, 0, 0, 2, 1, 1), false, 0.0, 0.01, 1, 2.0},
        {"box above the band", BoxMesh(0, 0, 0.5, 2, 1, 1), false, 0.0, 0.01, 0, 0.0},
        {"box strictly inside the band", BoxMesh(0, 0, 0.002, 2, 1, 0.008), false, 0.0, 0.01, 0, 0.0},
        {"box below the band", BoxMesh(0, 0, -2, 2, 1, -1), false, 0.0, 0.01, 0, 0.0},
        {"two boxes", twoBoxes, false, 0.0, 0.01, 2, 3.0},
        {"cavity subtracted", hollow, false, -0.001, 0.002, 2, 14.0},
        {"cavity dropped with skip-holes", hollow, true, -0.001, 0.002, 1, 16.0},
        {"inside-out box gives nothing", BoxMesh(0, 0, -1, 2, 1, 1, 0.0, false), false, 0.0, 0.01, 0, 0.0},
        {"inside-out box with skip-holes", BoxMesh(0, 0, -1, 2, 1, 1, 0.0, false), true, 0.0, 0.01, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Region r(MeshSection(c.mesh, c.skipHoles, c.bottom, c.height));
        EXPECT_EQ(Rings(r), c.rings);
        EXPECT_NEAR(Area(r), c.area, 1e-6);
    }
}

TEST(MeshSection, GridsOfManySeparateSolidsKeepEveryRing) {
    // Hundreds of unit boxes two units apart, alone and with a cavity (an inside-out box) each:
    // every box keeps its own square, in place and counter-clockwise, and every cavity its hole.
    const int n = 24;
    for (const bool hollow : {false, true}) {
        SCOPED_TRACE(hollow ? "hollow boxes" : "boxes");
        Mesh m;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const Mesh box = BoxMesh(2 * i, 2 * j, -1, 2 * i + 1, 2 * j + 1, 1);
                m.insert(m.end(), box.begin(), box.end());
                if (!hollow) continue;
                const Mesh cavity =
                    BoxMesh(2 * i + 0.25, 2 * j + 0.25, -0.5, 2 * i + 0.75, 2 * j + 0.75, 0.5, 0.0, false);
                m.insert(m.end(), cavity.begin(), cavity.end());
            }
        const Region r(MeshSection(m, false, -0.001, 0.002));
        ASSERT_EQ(Rings(r), std::size_t(n * n) * (hollow ? 2 : 1));
        EXPECT_NEAR(Area(r), n * n * (hollow ? 0.75 : 1.0), 1e-9);
        std::vector<int> outer(n * n, 0), holes(n * n, 0);
        for (int k = 0; k < r->Count; ++k) {
            const std::vector<TPoint2d> ring = Ring(r, k);
            ASSERT_EQ(ring.size(), 4u) << k;
            double minx = ring[0].x, miny = ring[0].y, maxx = minx, maxy = miny;
            for (const TPoint2d& p : ring) {
                minx = std::min(minx, p.x);
                miny = std::min(miny, p.y);
                maxx = std::max(maxx, p.x);
                maxy = std::max(maxy, p.y);
            }
            const int i = static_cast<int>(std::floor(minx / 2)), j = static_cast<int>(std::floor(miny / 2));
            ASSERT_TRUE(i >= 0 && i < n && j >= 0 && j < n) << k;
            const bool hole = r->GetContour(k)->SignedArea() < 0;
            const double from = hole ? 0.25 : 0.0, to = hole ? 0.75 : 1.0;
            const std::array<double, 4> bounds{minx, miny, maxx, maxy};
            const std::array<double, 4> expected{2.0 * i + from, 2.0 * j + from, 2.0 * i + to, 2.0 * j + to};
            EXPECT_EQ(bounds, expected) << k;
            ++(hole ? holes : outer)[i * n + j];
        }
        EXPECT_EQ(std::count(outer.begin(), outer.end(), 1), n * n);
        EXPECT_EQ(std::count(holes.begin(), holes.end(), hollow ? 1 : 0), n * n);
    }
}

TEST(MeshSection, CoplanarTrianglesSharingAnEdgeLeaveTheirOutline) {
    // A flat quad in the bottom plane, its triangles listed clockwise seen from above; the shared
    // diagonal is added once each way and cancels.
    const Mesh quad = {{0, 0, 0}, {0, 1, 0}, {2, 1, 0}, {0, 0, 0}, {2, 1, 0}, {2, 0, 0}};
    TSegmentPoints bottom, top;
    ClipTriangle(quad[0], quad[1], quad[2], 0.0, 0.01, bottom, top);
    ClipTriangle(quad[3], quad[4], quad[5], 0.0, 0.01, bottom, top);
    EXPECT_EQ(bottom.SegmentCount(), 4u);
    EXPECT_EQ(bottom.PointCount(), 4u);
    EXPECT_EQ(top.SegmentCount(), 0u);
    const Region r(MeshSection(quad, false, 0.0, 0.01));
    ASSERT_EQ(Rings(r), 1u);
    EXPECT_EQ(r->GetContour(0)->Count, 4);
    EXPECT_NEAR(Area(r), 2.0, 1e-12);
}

TEST(MeshSection, RotatedBoxGivesItsRotatedRectangle) {
    // The scene's box triangles (counter-clockwise seen from outside, Y up), taken into the frame
    // of the section by exchanging Y and Z (a mirroring, which turns their normals inwards), then
    // turned about the vertical.
    const double angle = 30.0 * std::numbers::pi / 180.0;
    foundation::TOwned<TAffineVectorList> box(
        TAffineVectorList::CreateBoxTriangles(foundation::TBox3d{{-1, -1, -0.5}, {1, 2, 0.5}}));
    box->SwapYZ(0);
    box->TransformPoints(foundation::Mat4dMakeRotationZ(angle));
    const Region r(MeshSection(*box, true, 0.0, 0.01));
    ASSERT_EQ(Rings(r), 1u);
    EXPECT_NEAR(Area(r), 2.0, 1e-6);
    // The corners are vertices; the crossings of the side faces' diagonals may stay as vertices
    // (collinear only to single precision), but every vertex lies on the rectangle's outline.
    const std::vector<TPoint2d> ring = Ring(r, 0);
    const TVec3d corners[4] = {{-1, -0.5, 0}, {1, -0.5, 0}, {1, 0.5, 0}, {-1, 0.5, 0}};
    for (const TVec3d& corner : corners) {
        const TVec3d want = foundation::Vec3dTransformPoint(corner, foundation::Mat4dMakeRotationZ(angle));
        const bool found = std::any_of(ring.begin(), ring.end(), [&](const TPoint2d& p) {
            return std::fabs(p.x - want.x) < 1e-6 && std::fabs(p.y - want.y) < 1e-6;
        });
        EXPECT_TRUE(found) << want.x << ", " << want.y;
    }
    const double c = std::cos(angle), s = std::sin(angle);
    for (const TPoint2d& p : ring) {
        const double x = c * p.x + s * p.y, y = -s * p.x + c * p.y; // back in the box's frame
        EXPECT_NEAR(std::min(std::fabs(std::fabs(x) - 1), std::fabs(std::fabs(y) - 0.5)), 0.0, 1e-6);
        EXPECT_LE(std::fabs(x), 1 + 1e-6);
        EXPECT_LE(std::fabs(y), 0.5 + 1e-6);
    }
    // Without the mirroring the same triangles give a clockwise ring, which skip-holes drops.
    foundation::TOwned<TAffineVectorList> upright(
        TAffineVectorList::CreateBoxTriangles(foundation::TBox3d{{-1, -0.5, -1}, {1, 0.5, 2}}));
    EXPECT_EQ(Region(MeshSection(*upright, true, 0.0, 0.01))->Count, 0);
}

TEST(MeshSection, DamagedInputGivesNothing) {
    Mesh m = BoxMesh(0, 0, -1, 1, 1, 1);
    m[0].x = std::nanf("");
    m[4].z = INFINITY;
    m.pop_back(); // an incomplete last triangle
    const Region r(MeshSection(m, false, 0.0, 0.01));
    EXPECT_LE(Rings(r), 1u);
    EXPECT_EQ(Region(MeshSection(m, false, NAN, 0.01))->Count, 0);
    EXPECT_EQ(Region(MeshSection(nullptr, 0, false, 0.0, 0.01))->Count, 0);
}

TEST(MeshSection, TriangleSoupsEndWithValidRings) {
    // Random triangles on a coarse lattice around the band: shared edges, corners on the planes,
    // triangles in the planes, open and crossing sections.
    unsigned seed = 777;
    auto next = [&](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return float((seed >> 16) % n);
    };
    for (int round = 0; round < 10; ++round) {
        Mesh m;
        for (int i = 0; i < 60; ++i) {
            TVec3s t[3];
            for (TVec3s& p : t)
                p = TVec3s{next(5), next(5), (next(5) - 2) * 0.005f};
            m.insert(m.end(), {t[0], t[1], t[2]});
        }
        const Region r(MeshSection(m, round % 2 == 0, 0.0, 0.005));
        for (int i = 0; i < r->Count; ++i)
            EXPECT_GE(r->GetContour(i)->Count, 3);
        EXPECT_GE(Area(r), -1e-9);
        EXPECT_LE(Area(r), 16.0 + 1e-9);
    }
}

TEST(MeshSection, LargeMeshIsTheSameThroughTheSweep) {
    // A faceted cylinder of many thin side triangles crossing the band.
    Mesh m;
    const int n = 200;
    for (int i = 0; i < n; ++i) {
        const double a0 = 2 * std::numbers::pi * i / n, a1 = 2 * std::numbers::pi * (i + 1) / n;
        const TVec3s p0{float(std::cos(a0)), float(std::sin(a0)), -1},
            p1{float(std::cos(a1)), float(std::sin(a1)), -1};
        const TVec3s q0{p0.x, p0.y, 1}, q1{p1.x, p1.y, 1};
        AddQuad(m, p0, q0, q1, p1);
    }
    TSegmentPoints a, b, unused;
    for (std::size_t i = 0; i < m.size(); i += 3) {
        ClipTriangle(m[i], m[i + 1], m[i + 2], 0.0, 0.01, a, unused);
        ClipTriangle(m[i], m[i + 1], m[i + 2], 0.0, 0.01, b, unused);
    }
    a.IntersectAll();
    b.IntersectAllPairwise();
    const auto sa = a.Segments(), sb = b.Segments();
    ASSERT_EQ(sa.size(), sb.size());
    for (std::size_t i = 0; i < sa.size(); ++i) {
        const std::size_t na = sa[i]->intersections ? sa[i]->intersections->Count() : 0;
        const std::size_t nb = sb[i]->intersections ? sb[i]->intersections->Count() : 0;
        ASSERT_EQ(na, nb) << i;
        for (std::size_t k = 0; k < na; ++k)
            EXPECT_EQ((*sa[i]->intersections)[k].key, (*sb[i]->intersections)[k].key);
    }
    const Region r(MeshSection(m, false, 0.0, 0.01));
    ASSERT_EQ(Rings(r), 1u);
    EXPECT_NEAR(Area(r), 0.5 * n * std::sin(2 * std::numbers::pi / n), 1e-5);
}

// ---------------------------------------------------------------------------------------------
// The segment graph

TVec3d P(double x, double y) {
    return TVec3d{x, y, 0.0};
}

void AddChain(TSegmentPoints& g, const std::vector<TVec3d>& pts, bool closed) {
    for (std::size_t i = 0; i + 1 < pts.size(); ++i)
        g.AddSegment(pts[i], pts[i + 1], false, false, false);
    if (closed) g.AddSegment(pts.back(), pts.front(), false, false, false);
}

TEST(SegmentPoints, AddThenReverseLeavesNothing) {
    TSegmentPoints g;
    ASSERT_NE(g.AddSegment(P(0, 0), P(1, 0), false, false, false), nullptr);
    EXPECT_EQ(g.PointCount(), 2u);
    EXPECT_EQ(g.AddSegment(P(1, 0), P(0, 0), false, false, false), nullptr);
    EXPECT_EQ(g.SegmentCount(), 0u);
    EXPECT_EQ(g.PointCount(), 0u);
    // noCancel keeps both; a zero-length segment adds nothing.
    g.AddSegment(P(0, 0), P(1, 0), false, false, false);
    g.AddSegment(P(1, 0), P(0, 0), true, false, false);
    EXPECT_EQ(g.SegmentCount(), 2u);
    EXPECT_EQ(g.AddSegment(P(5, 5), P(5, 5), false, false, false), nullptr);
    EXPECT_EQ(g.PointCount(), 2u);
}

TEST(SegmentPoints, PointsMergeWithinTheTolerance) {
    TSegmentPoints g;
    const double t = 1.0 / 1024;
    g.tolerance = t;
    TSegmentPoint* a = g.FindOrAddPoint(P(1, 1));
    TSegmentPoint* b = g.FindOrAddPoint(P(1 + 2 * t, 1));
    EXPECT_NE(a, b);
    // Within the tolerance of both: the most recent wins.
    EXPECT_EQ(g.FindOrAddPoint(P(1 + t, 1 + t / 2)), b);
    EXPECT_EQ(g.FindOrAddPoint(P(1 - t, 1)), a);
    EXPECT_EQ(g.FindOrAddPoint(P(1, 1 + t)), a);
    EXPECT_EQ(g.FindOrAddPoint(P(NAN, 1)), nullptr);
    EXPECT_EQ(g.PointCount(), 2u);
}

TEST(SegmentPoints, PointsStayFoundWhileOthersComeAndGo) {
    // Thousands of points, half of them freed again as their segments cancel, in a mixed order:
    // every remaining point is still the one its position finds, and nothing is found twice.
    TSegmentPoints g;
    unsigned seed = 99;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<double>((seed >> 12) % 4096) / 64.0;
    };
    std::vector<std::pair<TVec3d, TVec3d>> added;
    for (int i = 0; i < 3000; ++i) {
        const TVec3d a = P(next(), next()), b = P(next(), next());
        if (g.AddSegment(a, b, false, false, false) != nullptr) added.emplace_back(a, b);
        if (i % 3 == 2 && !added.empty()) {
            // Cancels one of the earlier segments (freeing its points when they are left bare).
            const std::size_t k = static_cast<std::size_t>(seed >> 8) % added.size();
            g.AddSegment(added[k].second, added[k].first, false, false, false);
            added.erase(added.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
    ASSERT_GT(g.PointCount(), 1000u);
    const std::vector<TSegmentPoint*> points = g.Points();
    for (TSegmentPoint* p : points) {
        ASSERT_TRUE(p->HasSegments());
        EXPECT_EQ(g.FindOrAddPoint(p->position), p);
    }
    EXPECT_EQ(g.PointCount(), points.size());
}

TEST(SegmentPoints, RingsKeepTheirEndsInKeyOrder) {
    TSegmentPoints g;
    const TVec3d o = P(0, 0);
    for (const TVec3d& q : {P(0, 1), P(1, 0), P(-1, -1), P(-1, 0), P(1, 1), P(0, -1)})
        g.AddSegment(o, q, false, false, false);
    const TSegmentPoint* origin = g.Points().front();
    ASSERT_EQ(origin->outRing.Count(), 6);
    const TSegmentDesc* d = origin->outRing.first;
    double last = -1;
    for (int i = 0; i < 6; ++i, d = d->next) {
        EXPECT_GT(d->key, last);
        last = d->key;
    }
    EXPECT_EQ(d, origin->outRing.first);
}

TEST(SegmentPoints, CrossingsSplitSegments) {
    TSegmentPoints g;
    g.AddSegment(P(0, 0), P(2, 2), false, false, false);
    g.AddSegment(P(0, 2), P(2, 0), false, false, false);
    g.AddSegment(P(3, 0), P(5, 0), false, false, false);
    g.AddSegment(P(4, 0), P(6, 0), false, false, false); // collinear overlap
    g.IntersectAll();
    g.SplitAtIntersections();
    EXPECT_EQ(g.SegmentCount(), 8u); // each of the four cut once
    // The crossing is one point with two segments in and two out.
    int crossings = 0;
    for (TSegmentPoint* p : g.Points())
        if (p->position.x == 1 && p->position.y == 1) {
            ++crossings;
            EXPECT_EQ(p->inRing.Count(), 2);
            EXPECT_EQ(p->outRing.Count(), 2);
        }
    EXPECT_EQ(crossings, 1);
}

TEST(SegmentPoints, FigureEightGivesTwoRings) {
    // Two squares that share one corner, traced from one graph.
    TSegmentPoints g;
    AddChain(g, {P(0, 0), P(1, 0), P(1, 1), P(0, 1)}, true);
    AddChain(g, {P(1, 1), P(2, 1), P(2, 2), P(1, 2)}, true);
    const Region r(g.BuildContours(false));
    EXPECT_NEAR(Area(r), 2.0, 1e-12);
    EXPECT_EQ(g.SegmentCount(), 0u);
    EXPECT_EQ(g.PointCount(), 0u);
}

TEST(SegmentPoints, RingTouchingItselfGivesItsLoops) {
    // One ring round a counter-clockwise face of area 5 and a clockwise triangle of area 1 that
    // meets the face at (2, 2), once at a vertex and once inside the edge (3, 1) -> (1, 3); and
    // the same with the triangle meeting the face at a vertex passed twice. The triangle is a hole
    // beside the face: it is dropped or subtracted, never added.
    const std::vector<TVec3d> rings[] = {
        {P(0, 0), P(2, 0), P(2, 2), P(3, 3), P(3, 1), P(1, 3), P(0, 2)},
        {P(0, 0), P(2, 0), P(2, 2), P(3, 3), P(3, 1), P(2, 2), P(1, 3), P(0, 2)},
    };
    for (const auto& ring : rings)
        for (const bool skip : {false, true}) {
            SCOPED_TRACE(testing::Message() << ring.size() << " points, skip " << skip);
            // Built as a polyline that the walk follows whole: ring points added in order.
            TSegmentPoints g;
            AddChain(g, ring, true);
            const Region r(g.BuildContours(skip));
            EXPECT_NEAR(Area(r), 5.0, 1e-12);
            EXPECT_EQ(Rings(r), 1u);
            EXPECT_EQ(g.SegmentCount(), 0u);
        }
}

TEST(SegmentPoints, GapsBelowTheLimitAreClosedLargerOnesFallBackToTheHull) {
    // An L-shaped ring (area 3) whose chain is broken at one corner; its hull has area 3.5.
    struct Case {
        double gap;
        double area;
    };
    for (const Case c : {Case{0.003, 3.0}, Case{0.02, 3.5}}) {
        SCOPED_TRACE(c.gap);
        TSegmentPoints g;
        AddChain(g, {P(2 + c.gap, 0), P(2, 1), P(1, 1), P(1, 2), P(0, 2), P(0, 0), P(2, 0)}, false);
        g.IntersectAll();
        g.CloseGaps(0.005);
        g.SplitAtIntersections();
        const Region r(g.BuildContours(false));
        EXPECT_NEAR(Area(r), c.area, 0.02);
        EXPECT_EQ(g.SegmentCount(), 0u);
    }
}

TEST(SegmentPoints, ManyOpenChainsHaveTheirGapsClosed) {
    // L-shaped outlines whose side at the inner corner is moved out by 1/1024: open chains whose
    // loose ends lie a gap apart from the nearest points. Closed, each is the L (area 3 + 1/1024);
    // left open, each would fall back to its convex hull (area 3.5).
    const int n = 16;
    const double o = 1.0 / 1024;
    TSegmentPoints g;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double x = 3.0 * i, y = 3.0 * j - o / 2; // the gaps straddle whole numbers
            AddChain(g, {P(x + 2, y + 1 + o), P(x + 1, y + 1 + o)}, false);
            AddChain(g,
                     {P(x + 1, y + 1), P(x + 1, y + 2), P(x, y + 2), P(x, y), P(x + 2, y), P(x + 2, y + 1)},
                     false);
        }
    g.IntersectAll();
    g.CloseGaps(0.005);
    g.SplitAtIntersections();
    const Region r(g.BuildContours(true));
    ASSERT_EQ(Rings(r), std::size_t(n * n));
    EXPECT_NEAR(Area(r), n * n * (3.0 + o), 1e-9);
}

TEST(SegmentPoints, OpenChainsOfFewPointsGiveNothing) {
    TSegmentPoints g;
    AddChain(g, {P(0, 0), P(1, 0), P(1, 1)}, false);
    EXPECT_EQ(Region(g.BuildContours(false))->Count, 0);
}

TEST(SegmentPoints, ClockwiseRingsAreSubtractedOrDropped) {
    for (const bool skip : {false, true}) {
        TSegmentPoints g;
        AddChain(g, {P(0, 0), P(4, 0), P(4, 4), P(0, 4)}, true); // counter-clockwise
        AddChain(g, {P(1, 1), P(1, 3), P(3, 3), P(3, 1)}, true); // clockwise
        const Region r(g.BuildContours(skip));
        EXPECT_NEAR(Area(r), skip ? 16.0 : 12.0, 1e-12) << skip;
    }
}

TEST(SegmentPoints, RingsApplyInTracingOrder) {
    // An outer square, a clockwise hole in it, an island in the hole, and a row of squares: the
    // rings are traced from the left, so the hole is subtracted after the outer square is added
    // and before the island is added again.
    for (const bool skip : {false, true}) {
        TSegmentPoints g;
        AddChain(g, {P(0, 0), P(6, 0), P(6, 6), P(0, 6)}, true);
        AddChain(g, {P(1, 1), P(1, 5), P(5, 5), P(5, 1)}, true);
        AddChain(g, {P(2, 2), P(4, 2), P(4, 4), P(2, 4)}, true);
        for (int i = 0; i < 5; ++i)
            AddChain(g, {P(10 + 2 * i, 0), P(11 + 2 * i, 0), P(11 + 2 * i, 1), P(10 + 2 * i, 1)}, true);
        const Region r(g.BuildContours(skip));
        EXPECT_NEAR(Area(r), skip ? 36.0 + 5.0 : 36.0 - 16.0 + 4.0 + 5.0, 1e-12) << skip;
        EXPECT_EQ(Rings(r), skip ? 6u : 8u) << skip;
    }
}

TEST(SegmentPoints, TangledGraphsEndAndConsumeEverything) {
    // Random segments on a small lattice: dead ends, crossings, doubled and reversed edges.
    unsigned seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % 6;
    };
    for (int round = 0; round < 25; ++round) {
        TSegmentPoints g;
        for (int i = 0; i < 30; ++i)
            g.AddSegment(P(next(), next()), P(next(), next()), i % 3 == 0, i % 5 == 0, false);
        g.IntersectAll();
        g.CloseGaps(0.005);
        g.SplitAtIntersections();
        const Region r(g.BuildContours(round % 2 == 0));
        EXPECT_EQ(g.SegmentCount(), 0u);
        for (int i = 0; i < r->Count; ++i)
            EXPECT_GE(r->GetContour(i)->Count, 3);
        EXPECT_GE(Area(r), -1e-9);
        EXPECT_LE(Area(r), 25.0 + 1e-9);
    }
}

} // namespace

namespace {

using namespace geometry;

TEST(SliceContoursByLine, CutsTheLeftSideAwayAndRecordsTheCut) {
    RegisterContourClasses();
    struct Case {
        const char* name;
        TVec3d point, direction;
        double area;                   // of what remains
        double fromX, fromY, toX, toY; // the one recorded edge (before the matrix)
    };
    const Case cases[] = {
        {"through the middle", {0.5, 0, 0}, {0, 1, 0}, 0.5, 0.5, 0, 0.5, 1},
        {"along the left edge", {0, 5, 0}, {0, 2, 0}, 1.0, 0, 0, 0, 1},
        {"downwards through the middle keeps the left half",
         {0.25, 3, 0},
         {0, -1, 0},
         0.25,
         0.25,
         1,
         0.25,
         0},
    };
    const TMat4d shift = foundation::Mat4dMakeTranslation(TVec3d{10, 20, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        foundation::TOwned<TContours> square(
            TContours::CreateRectangleFromBox(nullptr, {{0, 0, 0}, {1, 1, 0}}));
        TSegmentPoints cut;
        cut.tolerance = 1e-6;
        EXPECT_TRUE(SliceContoursByLine(*square, c.point, c.direction, &shift, cut));
        EXPECT_NEAR(square->ContoursTotalArea(), c.area, 1e-12);
        ASSERT_EQ(square->Count, 1);
        EXPECT_EQ(square->GetContour(0)->Count, 4); // collinear pieces merged
        ASSERT_EQ(cut.SegmentCount(), 1u);
        const TSegment* s = cut.Segments()[0];
        EXPECT_NEAR(s->StartPoint()->position.x, c.fromX + 10, 1e-9);
        EXPECT_NEAR(s->StartPoint()->position.y, c.fromY + 20, 1e-9);
        EXPECT_NEAR(s->EndPoint()->position.x, c.toX + 10, 1e-9);
        EXPECT_NEAR(s->EndPoint()->position.y, c.toY + 20, 1e-9);
    }
    // A line that misses the contours records nothing and leaves them whole.
    foundation::TOwned<TContours> square(TContours::CreateRectangleFromBox(nullptr, {{0, 0, 0}, {1, 1, 0}}));
    TSegmentPoints cut;
    SliceContoursByLine(*square, {5, 0, 0}, {0, -1, 0}, nullptr, cut);
    EXPECT_EQ(cut.SegmentCount(), 0u);
    EXPECT_NEAR(square->ContoursTotalArea(), 1.0, 1e-12);
}

// Rings of one set sharing edges and parts of edges (running bond, an L of two rings): the slice
// must leave exactly what the boolean operation leaves when the half plane is subtracted.
TEST(SliceContoursByLine, AgreesWithSubtractingTheHalfPlaneOnRingsSharingEdges) {
    RegisterContourClasses();
    auto rects = [](std::initializer_list<std::array<double, 4>> boxes) {
        foundation::TOwned<TContours> set(TBaseObject::New<TSimpleContours>(nullptr));
        for (const auto& b : boxes) {
            TContour* ring = set->AddContour();
            for (auto [x, y] : {std::pair{b[0], b[1]}, {b[2], b[1]}, {b[2], b[3]}, {b[0], b[3]}})
                ring->AddPoint<TContourLineSegment>()->Position = {x, y, 0.0};
        }
        return set;
    };
    struct Line {
        TVec3d point, direction;
        double cutLength[2]; // of the line within each shape (0: not checked)
    };
    const Line lines[] = {{{1.5, 0, 0}, {0, 1, 0}, {2, 2}}, {{0, 1.3, 0}, {1, 0, 0}, {6, 2}},
                          {{1, 1, 0}, {1, 2, 0}, {0, 0}},   {{1, 0, 0}, {0, -1, 0}, {2, 3}},
                          {{0, 1, 0}, {-1, 0, 0}, {6, 2}},  {{0.5, 0.5, 0}, {1, 1, 0}, {0, 0}}};
    for (int shape = 0; shape < 2; ++shape) {
        for (const Line& line : lines) {
            SCOPED_TRACE(testing::Message()
                         << "shape " << shape << " line through (" << line.point.x << ", " << line.point.y
                         << ") along (" << line.direction.x << ", " << line.direction.y << ")");
            auto make = [&] {
                return shape == 0
                           ? rects({{0, 0, 2, 1}, {2, 0, 4, 1}, {-1, 1, 1, 2}, {1, 1, 3, 2}, {3, 1, 5, 2}})
                           : rects({{0, 0, 1, 2}, {1, 1, 2, 3}});
            };
            foundation::TOwned<TContours> sliced = make();
            foundation::TOwned<TContours> whole = make();
            TSegmentPoints cut;
            SliceContoursByLine(*sliced, line.point, line.direction, nullptr, cut);
            const double len = std::hypot(line.direction.x, line.direction.y);
            const TVec3d d{100 * line.direction.x / len, 100 * line.direction.y / len, 0};
            const TVec3d l{-d.y, d.x, 0};
            foundation::TOwned<TContours> plane(TBaseObject::New<TSimpleContours>(nullptr));
            TContour* ring = plane->AddContour();
            for (const TVec3d& c :
                 {Vec3dSub(line.point, d), Vec3dAdd(line.point, d), Vec3dAdd(Vec3dAdd(line.point, d), l),
                  Vec3dAdd(Vec3dSub(line.point, d), l)})
                ring->AddPoint<TContourLineSegment>()->Position = c;
            foundation::TOwned<TContours> expected(whole->BooleanOp(TBooleanOperation::SUB, plane.get()));
            EXPECT_NEAR(sliced->ContoursTotalArea(), expected->ContoursTotalArea(), 1e-12);
            ASSERT_EQ(sliced->Count, expected->Count);
            for (int i = 0; i < sliced->Count; ++i) {
                const TContour* a = sliced->GetContour(i);
                const TContour* b = expected->GetContour(i);
                ASSERT_EQ(a->Count, b->Count) << "ring " << i;
                for (int k = 0; k < a->Count; ++k) {
                    EXPECT_EQ(a->GetPoint(k)->Position.x, b->GetPoint(k)->Position.x);
                    EXPECT_EQ(a->GetPoint(k)->Position.y, b->GetPoint(k)->Position.y);
                }
            }
            // The recorded cut: the pieces of the line inside the region or along its boundary.
            double cutLength = 0;
            for (const TSegment* s : cut.Segments())
                cutLength += s->length;
            EXPECT_GT(cutLength, 0.0);
            if (line.cutLength[shape] > 0) {
                EXPECT_NEAR(cutLength, line.cutLength[shape], 1e-9);
            }
        }
    }
}

} // namespace
namespace {

using namespace geometry;

// Boxes crossing the band whole ({x0, y0, x1, y1}, z from -1 to 1), with the section's area with
// the holes kept and as a footprint.
struct BoxSet {
    std::vector<std::array<double, 4>> boxes;
    double kept, footprint;
};

template <std::size_t N>
void CheckBoxSets(const BoxSet (&cases)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(testing::Message() << "box set " << i);
        Mesh m;
        for (const auto& [x0, y0, x1, y1] : cases[i].boxes) {
            const Mesh b = BoxMesh(x0, y0, -1, x1, y1, 1);
            m.insert(m.end(), b.begin(), b.end());
        }
        EXPECT_NEAR(Area(Region(MeshSection(m, true, 0.0, 0.01))), cases[i].footprint, 1e-9);
        EXPECT_NEAR(Area(Region(MeshSection(m, false, 0.0, 0.01))), cases[i].kept, 1e-9);
    }
}

// Lattice boxes whose unions enclose holes touching each other at a corner. In each a walk closes
// one ring that touches itself: a hole and a face inside the boxes met at a corner, (1.5, 3) in the
// first set, counter-clockwise on the whole. Taken whole the ring would fill its hole; cut into its
// loops, the hole goes in after the ring round it, which is traced later in the second set; in the
// third set a loop that joins the hole [2, 2.5] x [1, 2.5] with the face above it, which a box
// covers, takes away only the hole; in the fourth the hole [1.5, 2] x [3.5, 4] touches the outside
// at a corner and is traced after the loop round it. In the fifth no ring touches itself, and a
// clockwise ring round the hole [2.5, 3.5] x [1, 2] and a face a box covers takes away only the
// hole; in the sixth the walk that traces the ring round the hole [0.5, 1.5] x [3, 3.5] closes the
// hole first.
TEST(MeshSection, HolesTouchingAtACornerAreKept) {
    const BoxSet cases[] = {
        {{{5.0, 1.5, 7.0, 2.5},
          {1.0, 1.0, 2.5, 2.5},
          {1.0, 1.0, 2.0, 2.0},
          {2.5, 0.0, 4.5, 1.5},
          {2.0, 3.5, 2.5, 5.0},
          {0.0, 2.5, 0.5, 4.5},
          {2.0, 0.5, 4.0, 1.0},
          {0.5, 3.5, 1.5, 4.0},
          {0.0, 1.0, 1.5, 3.0},
          {1.5, 4.0, 2.0, 4.5},
          {0.0, 0.0, 0.5, 2.0},
          {3.5, 2.0, 4.5, 3.5},
          {1.5, 1.0, 3.0, 3.0},
          {1.5, 1.5, 3.5, 3.5},
          {1.5, 1.5, 3.5, 3.5}},
         17.0,
         17.75},
        {{{5.0, 1.5, 7.0, 2.5},
          {1.0, 1.0, 2.5, 2.5},
          {1.0, 1.0, 2.0, 2.0},
          {0.0, 0.5, 2.0, 2.0},
          {2.0, 3.5, 2.5, 5.0},
          {0.0, 2.5, 0.5, 4.5},
          {2.0, 0.5, 4.0, 1.0},
          {0.5, 3.5, 1.5, 4.0},
          {0.0, 1.0, 1.5, 3.0},
          {1.5, 4.0, 2.0, 4.5},
          {0.0, 0.0, 0.5, 2.0},
          {3.5, 2.0, 4.5, 3.5},
          {1.5, 1.0, 2.0, 3.0},
          {1.5, 1.5, 3.5, 3.5},
          {1.5, 1.5, 3.5, 3.5}},
         15.5,
         16.25},
        {{{1.5, 1.0, 2.0, 3.0},
          {2.0, 0.0, 4.0, 1.0},
          {2.5, 0.5, 3.0, 1.0},
          {2.0, 3.5, 2.5, 4.5},
          {0.0, 1.0, 1.5, 1.5},
          {3.5, 2.0, 4.0, 2.5},
          {0.0, 3.0, 2.0, 4.0},
          {2.5, 2.0, 4.0, 3.5},
          {1.5, 2.5, 3.0, 4.0},
          {4.5, 0.0, 5.5, 1.0},
          {2.5, 1.0, 3.0, 2.5},
          {2.5, 4.5, 3.0, 5.5},
          {1.0, 4.5, 2.0, 5.5}},
         12.25,
         13.0},
        {{{5.0, 1.5, 7.0, 2.5},
          {1.0, 1.0, 2.5, 2.5},
          {1.0, 1.0, 2.0, 2.0},
          {2.5, 0.0, 4.5, 1.5},
          {2.0, 3.5, 2.5, 5.0},
          {1.5, 5.0, 3.5, 7.0},
          {2.0, 0.5, 4.0, 1.0},
          {0.5, 3.5, 1.5, 4.0},
          {0.0, 1.0, 1.5, 3.0},
          {1.5, 4.0, 2.0, 4.5},
          {0.0, 0.0, 0.5, 2.0},
          {3.5, 2.0, 4.5, 3.5},
          {1.5, 1.0, 3.0, 3.0},
          {1.5, 1.5, 3.5, 3.5},
          {1.5, 1.5, 3.5, 3.5}},
         20.25,
         20.5},
        {{{5.0, 1.5, 7.0, 2.5},
          {1.0, 1.0, 2.5, 2.5},
          {1.0, 1.0, 1.5, 2.5},
          {0.0, 2.5, 0.5, 4.5},
          {2.0, 0.5, 4.0, 1.0},
          {0.5, 3.5, 2.5, 4.0},
          {0.0, 1.0, 1.5, 1.5},
          {3.5, 2.0, 5.5, 4.0},
          {0.0, 1.5, 2.0, 2.0},
          {1.0, 1.0, 1.5, 3.0},
          {3.5, 0.5, 4.0, 2.0},
          {2.0, 2.0, 4.0, 4.0},
          {4.0, 0.0, 4.5, 0.5},
          {0.0, 0.0, 2.0, 2.0},
          {2.0, 2.5, 3.5, 4.5}},
         18.25,
         19.25},
        {{{5.0, 1.5, 7.0, 2.5},
          {1.0, 1.0, 2.5, 2.5},
          {1.0, 1.0, 2.0, 2.0},
          {2.5, 0.0, 4.5, 1.5},
          {2.0, 3.5, 2.5, 5.0},
          {0.0, 2.5, 0.5, 4.5},
          {2.0, 0.5, 4.0, 1.0},
          {0.5, 3.5, 1.5, 4.0},
          {0.0, 1.0, 1.5, 3.0},
          {1.5, 4.0, 2.0, 4.5},
          {0.0, 0.0, 0.5, 2.0},
          {3.5, 2.0, 4.5, 3.5},
          {1.5, 2.0, 3.0, 4.0},
          {1.5, 4.0, 2.0, 4.5},
          {1.5, 1.5, 3.5, 3.0}},
         17.25,
         17.75},
    };
    CheckBoxSets(cases);
}

// A hole traced only together with faces the boxes cover, in one clockwise ring. In the first set
// the hole [1, 1.5] x [3, 3.5] + [1, 2] x [3.5, 4] touches the outside at the corner (1, 4), and
// at the bottom level the walks trace it in one loop with [1, 1.5] x [2.5, 3] and
// [2, 2.5] x [3.5, 4]: taken as no hole, it was filled (22.25). In the second the ring round the
// hole [1.5, 2] x [0.5, 1.5] also holds [1, 1.5] x [0.5, 1], which the box [1, 1.5] x [0, 1.5]
// covers, and whose other rings were traced before it: taken away whole, it left a false hole
// there (10.75). Only the part of such a ring that no box covers goes.
TEST(MeshSection, HoleJoinedWithCoveredFacesIsKept) {
    const BoxSet cases[] = {
        {{{0.0, 5.0, 2.0, 7.0},
          {0.5, 1.0, 2.0, 2.5},
          {1.0, 0.5, 3.0, 1.5},
          {4.0, 3.5, 5.0, 5.5},
          {0.5, 2.5, 1.0, 4.0},
          {0.5, 0.5, 1.5, 1.0},
          {3.5, 1.5, 5.0, 2.0},
          {1.5, 4.5, 3.0, 6.5},
          {2.5, 3.5, 3.5, 4.5},
          {1.0, 4.0, 2.5, 6.0},
          {1.5, 1.5, 3.5, 3.5},
          {0.0, 0.5, 2.0, 2.0},
          {2.0, 3.5, 4.0, 4.5},
          {0.0, 1.0, 2.0, 3.0},
          {1.5, 1.5, 3.5, 3.5}},
         21.5,
         22.25},
        {{{1.0, 0.0, 1.5, 0.5},
          {2.0, 0.0, 2.5, 1.0},
          {0.5, 0.0, 1.0, 1.0},
          {1.5, 0.0, 2.0, 0.5},
          {1.0, 1.0, 1.5, 1.5},
          {1.0, 0.0, 1.5, 1.5},
          {2.0, 0.0, 2.5, 2.0},
          {0.5, 0.0, 1.0, 2.0},
          {1.5, 0.0, 2.0, 0.5},
          {0.0, 0.0, 0.5, 0.5},
          {1.0, 0.0, 1.5, 0.5},
          {2.0, 0.0, 2.5, 1.5},
          {1.5, 1.5, 3.0, 3.5},
          {1.5, 1.5, 3.5, 3.5},
          {1.5, 5.0, 3.5, 7.0}},
         11.0,
         11.5},
    };
    CheckBoxSets(cases);
}

} // namespace
