// Mesh data: primitive counts, triangles, normals, tangents, texture coordinates, batches and their
// splitting, and drawing through the recording back end.
#include "FakeRender.h"
#include "MeshBufferFake.h"

#include "render/Materials.h"
#include "render/MeshData.h"
#include "render/RenderPass.h"

#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Matrices.h"
#include "foundation/Streams.h"
#include "geometry/Contours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace {

using namespace render;
using namespace render::fake;
using foundation::TBaseObject;
using foundation::TOwned;
using foundation::TVec3d;
using foundation::TVec3s;

// The object gets no owner (nullptr), so the returned TOwned handle holds it, and a test must keep
// that handle for as long as it uses the mesh.
template <class T = TMeshData>
TOwned<T> NewMesh() {
    return TOwned<T>(TBaseObject::New<T>(nullptr));
}

// The tolerance is absolute and applies to each component by itself. A tolerance of 0 asks for
// equal floats, which the shared corner test relies on.
void ExpectVec(const TVec3s& v, float x, float y, float z, float tolerance = 1e-6f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

TEST(MeshData, PrimitiveCountsPerKind) {
    // Each row gives a kind, an element count and the primitives expected from it. Leftover
    // elements are dropped: 7 elements in a triangle list make 2 triangles. Quads are counted as
    // triangles, so 8 elements give 4, and 7 give only the 2 of the one whole quad. Strips and
    // fans too short for a triangle give 0 rather than a negative number, and so does the unknown
    // kind 99.
    struct {
        std::uint8_t kind;
        int n;
        int expect;
    } cases[] = {{pkPoints, 4, 4},        {pkLineList, 5, 2},     {pkLineStrip, 4, 3},
                 {pkLineStrip, 0, 0},     {pkTriangleList, 7, 2}, {pkTriangleStrip, 2, 0},
                 {pkTriangleStrip, 5, 3}, {pkTriangleFan, 5, 3},  {pkTriangleFan, 1, 0},
                 {pkQuads, 8, 4},         {pkQuads, 7, 2},        {99, 9, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(PrimitiveCount(c.kind, c.n), c.expect) << int(c.kind) << " " << c.n;

    // The kind is left as the constructor sets it, a triangle list, so 7 vertices make 2 triangles
    // with one vertex over.
    auto mesh = NewMesh();
    for (int i = 0; i < 7; ++i)
        mesh->EditVertices()->AddPoint3s(float(i), 0, 0);
    EXPECT_EQ(mesh->GetTriangleCount(), 2);
    mesh->Kind = pkTriangleFan;
    // Cuts the 7 vertices down to 5. A fan then has 5 - 2 = 3 triangles, which all start at vertex
    // 0.
    mesh->EditVertices()->SetCount(5);
    EXPECT_EQ(mesh->GetTriangleCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(mesh->GetTriangle(i), (std::array<std::int32_t, 3>{0, i + 1, i + 2}));
    // Indexes are the elements when there are any.
    mesh->Kind = pkTriangleList;
    // Start 4, step -1, count 3: the indexes 4, 3, 2. From here the element count is 3, the number
    // of indexes, and no longer 5, the number of vertices.
    mesh->Indexes->AddSeries(4, -1, 3);
    EXPECT_EQ(mesh->GetElementCount(), 3);
    EXPECT_EQ(mesh->GetTriangle(0), (std::array<std::int32_t, 3>{4, 3, 2}));
    mesh->Kind = pkQuads;
    // Without indexes the 5 vertices are the elements again. They hold one whole quad, 0 to 3,
    // whose second triangle is (0, 2, 3); vertex 4 is left over.
    mesh->Indexes->Clear();
    EXPECT_EQ(mesh->GetTriangle(1), (std::array<std::int32_t, 3>{0, 2, 3}));
}

TEST(MeshData, FaceNormalsKeepTheLastTriangleAtSharedVertices) {
    auto mesh = NewMesh();
    mesh->Kind = pkTriangleStrip;
    // Two triangles folded along the edge 1-2: the first in the plane z = 0, the second upright.
    for (TVec3s p : {TVec3s{0, 0, 0}, TVec3s{1, 0, 0}, TVec3s{0, 1, 0}, TVec3s{0, 0, 1}})
        mesh->EditVertices()->Add(p);
    mesh->ComputeFaceNormals();
    ASSERT_EQ(mesh->Normals->Count, 4);
    // Vertex 0 belongs to the first triangle alone and keeps its normal. Vertices 1 and 2 are in
    // both triangles and end up with the second one's normal, not an average.
    ExpectVec(mesh->Normals->GetItem(0), 0, 0, 1);
    // The second triangle, taken in the order 1, 2, 3, has the edges (-1, 1, 0) and (-1, 0, 1).
    // Their cross product is (1, 1, 1), of length sqrt(3), so each component becomes 1 / sqrt(3).
    const float k = 1 / std::sqrt(3.0f);
    for (int i = 1; i < 4; ++i)
        ExpectVec(mesh->Normals->GetItem(i), k, k, k, 1e-5f);
}

TEST(MeshData, IndexesThatNameNoVertexAreSkipped) {
    auto mesh = NewMesh();
    for (TVec3s p : {TVec3s{0, 0, 0}, TVec3s{1, 0, 0}, TVec3s{0, 1, 0}}) {
        mesh->EditVertices()->Add(p);
        mesh->EditTexCoords()->Add(p);
    }
    // Three triangles over 3 vertices: (0, 1, 2) is good, (-7, 1, 2) has an index below the range
    // and (0, 1, 99) one above it.
    for (int i : {0, 1, 2, -7, 1, 2, 0, 1, 99})
        mesh->Indexes->Add(i);
    // The count comes from the 9 indexes alone and still includes the two bad triangles. They are
    // passed over only when the corners are worked on.
    EXPECT_EQ(mesh->GetTriangleCount(), 3);
    // The result is the number of vertices, not of triangles. The mesh had no normals, so this
    // call makes them too, here from the one good triangle.
    EXPECT_EQ(mesh->EnsureTangents(), 3);
    ExpectVec(mesh->Normals->GetItem(0), 0, 0, 1);
    mesh->GenerateTexCoords(); // flat: unchanged, and no stray reads either way
    EXPECT_EQ(mesh->TexCoords->Count, 3);
}

TEST(MeshData, TangentsOfATexturedQuadFollowUAndV) {
    auto mesh = NewMesh();
    // A 2 x 2 square in the plane z = 0 as two separate triangles. Halving the positions gives
    // texture coordinates from 0 to 1, with u growing along x and v along y, hence the tangent (1,
    // 0, 0) and the binormal (0, 1, 0).
    const TVec3s corners[] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    for (TVec3s p : corners) {
        mesh->EditVertices()->Add(p);
        mesh->EditTexCoords()->AddPoint3s(p.x / 2, p.y / 2, 0);
    }
    EXPECT_EQ(mesh->EnsureTangents(), 6);
    for (int i = 0; i < 6; ++i) {
        ExpectVec(mesh->Normals->GetItem(i), 0, 0, 1);
        ExpectVec(mesh->Tangents->GetItem(i), 1, 0, 0);
        ExpectVec(mesh->Binormals->GetItem(i), 0, 1, 0);
    }
    // Mirrored texture coordinates turn the tangents round.
    for (int i = 0; i < 6; ++i) {
        // u becomes 1 - u, so it now falls as x grows and the tangent points to -x.
        TVec3s t = mesh->TexCoords->GetItem(i);
        mesh->EditTexCoords()->SetItem(i, TVec3s{1 - t.x, t.y, 0});
    }
    // EnsureTangents keeps a tangent list that already has one entry per vertex. The list must be
    // emptied to have the tangents worked out again from the mirrored coordinates.
    mesh->EditTangents()->Clear();
    EXPECT_EQ(mesh->EnsureTangents(), 6);
    for (int i = 0; i < 6; ++i)
        ExpectVec(mesh->Tangents->GetItem(i), -1, 0, 0);
    // Lists of the right length are kept.
    mesh->EditTangents()->SetItem(0, TVec3s{9, 9, 9});
    EXPECT_EQ(mesh->EnsureTangents(), 6);
    ExpectVec(mesh->Tangents->GetItem(0), 9, 9, 9);
}

// A corner shared by several triangles (through indexes or a strip) takes the tangents the last
// of them gives it, at right angles to its own normal: the same as a mesh of that triangle alone.
TEST(MeshData, SharedCornersTakeTheLastTrianglesTangents) {
    const TVec3s points[] = {{0, 0, 0}, {1, 0, 0.2f}, {0, 1, 0.1f}, {1, 1, 0.5f}, {2, 0, 0.3f}, {2, 1, 0.9f}};
    // The normals have unit length, for example 0.48² + 0.6² + 0.64² = 1, and they tilt
    // differently, so the tangents at a corner depend on its own normal as well as on the
    // triangle.
    const TVec3s normals[] = {{0, 0, 1}, {0.6f, 0, 0.8f}, {0, 0.6f, 0.8f}, {0.48f, 0.6f, 0.64f},
                              {0, 0, 1}, {0.8f, 0, 0.6f}};
    const TVec3s texels[] = {{0, 0, 0},       {0.5f, 0.1f, 0}, {0.1f, 0.5f, 0},
                             {0.6f, 0.7f, 0}, {1, 0.2f, 0},    {0.9f, 1, 0}};
    // The indexed list has 15 indexes, so 5 triangles. With no indexes the strip and the fan run
    // over the 6 points themselves and have 4 triangles each.
    struct Case {
        const char* name;
        std::uint8_t kind;
        std::vector<std::int32_t> indexes;
    } cases[] = {{"indexed list", pkTriangleList, {0, 1, 2, 2, 1, 3, 1, 4, 3, 3, 4, 5, 0, 3, 2}},
                 {"strip", pkTriangleStrip, {}},
                 {"fan", pkTriangleFan, {}}};
    for (const Case& c : cases) {
        auto mesh = NewMesh();
        mesh->Kind = c.kind;
        for (int i = 0; i < 6; ++i) {
            mesh->EditVertices()->Add(points[i]);
            mesh->EditNormals()->Add(normals[i]);
            mesh->EditTexCoords()->Add(texels[i]);
        }
        for (std::int32_t i : c.indexes)
            mesh->Indexes->Add(i);
        ASSERT_EQ(mesh->EnsureTangents(), 6) << c.name;
        // Going through the triangles in order, later ones overwrite earlier ones, so last[k] ends
        // as the highest triangle number that uses corner k. In the indexed list corner 1 is in
        // triangles 0, 1 and 2 and ends with 2. The -1 marks a corner that no triangle uses.
        std::vector<int> last(6, -1);
        for (int i = 0; i < mesh->GetTriangleCount(); ++i)
            for (std::int32_t k : mesh->GetTriangle(i))
                last[static_cast<std::size_t>(k)] = i;
        for (int k = 0; k < 6; ++k) {
            ASSERT_GE(last[static_cast<std::size_t>(k)], 0) << c.name;
            auto alone = NewMesh();
            // The corners are copied in the order GetTriangle gives them, so the lone mesh has the
            // same winding and its vertex numbers are the corner places 0, 1 and 2.
            for (std::int32_t j : mesh->GetTriangle(last[static_cast<std::size_t>(k)])) {
                alone->EditVertices()->Add(points[j]);
                alone->EditNormals()->Add(normals[j]);
                alone->EditTexCoords()->Add(texels[j]);
            }
            ASSERT_EQ(alone->EnsureTangents(), 3);
            const auto t = mesh->GetTriangle(last[static_cast<std::size_t>(k)]);
            // The place of corner k within its last triangle, which is also its vertex number in
            // the lone mesh.
            const int at = t[0] == k ? 0 : t[1] == k ? 1 : 2;
            const TVec3s want = alone->Tangents->GetItem(at), wantB = alone->Binormals->GetItem(at);
            // Tolerance 0: the shared mesh must give exactly the same floats as the lone triangle,
            // so nothing from the earlier triangles may be mixed in.
            ExpectVec(mesh->Tangents->GetItem(k), want.x, want.y, want.z, 0);
            ExpectVec(mesh->Binormals->GetItem(k), wantB.x, wantB.y, wantB.z, 0);
            const TVec3s got = mesh->Tangents->GetItem(k), n = normals[k];
            // A dot product of 0 means that the tangent is at right angles to the corner's own
            // normal, even where that normal is not the triangle's.
            EXPECT_NEAR(got.x * n.x + got.y * n.y + got.z * n.z, 0, 1e-5) << c.name << " " << k;
        }
    }
}

// A large mesh is worked out in ranges side by side: every corner still gets exactly what its
// triangle gives it, as in small meshes (worked out in one pass) of the same triangles.
TEST(MeshData, LargeMeshesGetEveryCornersTangentsAsSmallMeshesOfTheirTriangles) {
    constexpr int columns = 301, rows = 120; // 72,000 triangles of a bumpy, skewed grid
    auto at = [](int x, int y) {
        return TVec3s{x * 0.01f + y * 0.003f, y * 0.01f, 0.02f * std::sin(x * 0.7f) * std::cos(y * 1.3f)};
    };
    // The y % 3 and x % 5 terms bend the mapping from cell to cell, so that neighbouring triangles
    // give different tangents and a corner that took them from the wrong triangle can be told
    // apart.
    auto texel = [](int x, int y) {
        return TVec3s{x * 0.05f + 0.01f * (y % 3), y * 0.04f - 0.002f * (x % 5), 0};
    };
    auto normal = [](int x, int y) {
        const float a = 0.3f * std::sin(x * 0.2f), b = 0.3f * std::cos(y * 0.4f);
        // k is one over the length of (a, b, 1), so the returned normal has unit length.
        const float k = 1 / std::sqrt(1 + a * a + b * b);
        return TVec3s{a * k, b * k, k};
    };
    for (const bool indexed : {false, true}) {
        auto mesh = NewMesh();
        // Two triangles per cell make 6 * 301 * 120 = 216,720 corners. The grid itself has only
        // 302 * 121 = 36,542 points, which the indexed mesh shares between its triangles.
        const std::int32_t corners = 6 * columns * rows, points = (columns + 1) * (rows + 1);
        const std::int32_t nv = indexed ? points : corners;
        // The lists get their full length first, because set() below writes by position and does
        // not append.
        for (auto* list : {static_cast<foundation::TCustomList*>(mesh->EditVertices()),
                           static_cast<foundation::TCustomList*>(mesh->EditNormals()),
                           static_cast<foundation::TCustomList*>(mesh->EditTexCoords())})
            list->SetCount(nv);
        if (indexed) mesh->Indexes->SetCount(corners);
        auto set = [&](std::int32_t k, int x, int y) {
            mesh->Vertices->SetItem(k, at(x, y));
            mesh->Normals->SetItem(k, normal(x, y));
            mesh->TexCoords->SetItem(k, texel(x, y));
        };
        // Only the indexed mesh is filled here, one vertex per grid point and row by row, so that
        // point (x, y) has the number y * (columns + 1) + x. The index formula below must match
        // this layout.
        for (int y = 0; y <= rows && indexed; ++y)
            for (int x = 0; x <= columns; ++x)
                set(y * (columns + 1) + x, x, y);
        std::int32_t k = 0;
        // Each cell is cut along its diagonal from (x, y) to (x + 1, y + 1). In the indexed mesh
        // the first cell gives the indexes 0, 1, 303 and 0, 303, 302. In the plain list each
        // corner is written out as a vertex of its own.
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                for (auto [cx, cy] :
                     {std::pair{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y}, {x + 1, y + 1}, {x, y + 1}}) {
                    if (indexed)
                        mesh->Indexes->SetItem(k, cy * (columns + 1) + cx);
                    else
                        set(k, cx, cy);
                    ++k;
                }
        const int nt = mesh->GetTriangleCount();
        ASSERT_EQ(nt, 2 * columns * rows);
        ASSERT_EQ(mesh->EnsureTangents(), mesh->Vertices->Count);
        std::vector<int> last(static_cast<std::size_t>(mesh->Vertices->Count), -1);
        for (int i = 0; i < nt; ++i)
            for (std::int32_t k : mesh->GetTriangle(i))
                last[static_cast<std::size_t>(k)] = i;
        // The same triangles, corner by corner, in meshes of 1,000 triangles.
        constexpr int perSmall = 1000;
        // Filled in triangle order, three entries per triangle, so corner c of triangle i is at 3
        // * i + c whichever small mesh it came from.
        std::vector<TVec3s> wantT, wantB;
        for (int first = 0; first < nt; first += perSmall) {
            auto small = NewMesh();
            // The last small mesh takes what is left: 72,240 triangles make 72 meshes of 1,000 and
            // one of 240.
            const int count = std::min(nt, first + perSmall) - first;
            small->EditVertices()->SetCount(3 * count);
            small->EditNormals()->SetCount(3 * count);
            small->EditTexCoords()->SetCount(3 * count);
            std::int32_t j = 0;
            for (int i = first; i < first + count; ++i)
                for (std::int32_t c : mesh->GetTriangle(i)) {
                    small->Vertices->SetItem(j, mesh->Vertices->GetItem(c));
                    small->Normals->SetItem(j, mesh->Normals->GetItem(c));
                    // j moves on only in the last of the three writes, so position, normal and
                    // texture coordinate of a corner share one slot.
                    small->TexCoords->SetItem(j++, mesh->TexCoords->GetItem(c));
                }
            ASSERT_EQ(small->EnsureTangents(), small->Vertices->Count);
            for (int j = 0; j < small->Vertices->Count; ++j) {
                wantT.push_back(small->Tangents->GetItem(j));
                wantB.push_back(small->Binormals->GetItem(j));
            }
        }
        int differ = 0;
        for (int k = 0; k < mesh->Vertices->Count; ++k) {
            const int i = last[static_cast<std::size_t>(k)];
            ASSERT_GE(i, 0);
            const auto t = mesh->GetTriangle(i);
            // For example, a vertex that is the second corner of triangle 2 is compared with entry
            // 3 * 2 + 1 = 7.
            const std::size_t w = static_cast<std::size_t>(3 * i + (t[0] == k ? 0 : t[1] == k ? 1 : 2));
            const TVec3s gt = mesh->Tangents->GetItem(k), gb = mesh->Binormals->GetItem(k);
            // The floats are compared exactly, and the differences are counted, so a failure gives
            // one line for the whole mesh and not one for each vertex.
            if (gt.x != wantT[w].x || gt.y != wantT[w].y || gt.z != wantT[w].z || gb.x != wantB[w].x ||
                gb.y != wantB[w].y || gb.z != wantB[w].z)
                ++differ;
        }
        EXPECT_EQ(differ, 0) << (indexed ? "indexed" : "plain list");
    }
}

TEST(MeshData, GenerateTexCoordsProjectsOnBoxAndCylinder) {
    // A flat horizontal mesh: nothing changes.
    auto flat = NewMesh();
    for (TVec3s p : {TVec3s{0, 0, 0}, TVec3s{1, 0, 0}, TVec3s{1, 0, 1}})
        flat->EditVertices()->Add(p);
    // One entry for three vertices: it must stay as it is, and the list must not be stretched to
    // the vertex count either.
    flat->EditTexCoords()->AddPoint3s(5, 5, 5);
    flat->GenerateTexCoords();
    ASSERT_EQ(flat->TexCoords->Count, 1);
    ExpectVec(flat->TexCoords->GetItem(0), 5, 5, 5);

    // Side, top and bottom vertices of the box (-1..1) x (0..2) x (-1..1) with their own normals.
    auto box = NewMesh();
    // The first four points are the ones checked below. The last two, (-1, 0, -1) and (1, 2, 1),
    // are opposite corners that give the box its full size and its centre (0, 1, 0).
    const TVec3s points[] = {{1, 0.5f, 0},     {0, 1.5f, 1}, {0.5f, 2, 0.25f},
                             {0.5f, 0, 0.25f}, {-1, 0, -1},  {1, 2, 1}};
    const TVec3s normals[] = {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}};
    for (int i = 0; i < 6; ++i) {
        box->EditVertices()->Add(points[i]);
        box->EditNormals()->Add(normals[i]);
    }
    box->GenerateTexCoords();
    ASSERT_EQ(box->TexCoords->Count, 6);
    // On the sides u is the angle around the vertical axis times this radius, sqrt(8) / 2 = 1.414,
    // and v is the height. The vertex at x = 0, z = 1 is a quarter turn round, so its u is 1.571 *
    // 1.414 = 2.221.
    const double b = std::sqrt(8.0) / 2;               // half the plan diagonal
    ExpectVec(box->TexCoords->GetItem(0), 0, 0.5f, 0); // angle 0
    ExpectVec(box->TexCoords->GetItem(1), float(std::numbers::pi / 2 * b), 1.5f, 0, 1e-5f); // angle pi/2
    // Top: the ray from the centre (0, 1, 0) through the vertex meets y = 2 at the vertex itself.
    ExpectVec(box->TexCoords->GetItem(2), 0.5f, 0.25f, 0);
    // Bottom: v runs the other way.
    ExpectVec(box->TexCoords->GetItem(3), 0.5f, -0.25f, 0);
}

TEST(MeshData, ScaleTexCoordsKeepsAZeroSizedAxisAndAddsTheOffset) {
    auto mesh = NewMesh();
    mesh->EditTexCoords()->AddPoint3s(2, 3, 4);
    // u is 2 / 4 + 0.5 = 1. The size 0 cannot divide, so v stays 3 and only gets the offset, 3.5.
    // The third coordinate is 4 / 2 = 2, without an offset.
    mesh->ScaleTexCoords(TVec3d{4, 0, 2});
    ExpectVec(mesh->TexCoords->GetItem(0), 0.5f + 0.5f, 3 + 0.5f, 2);
}

TEST(MeshData, FlipWindingMakeQuadAndTransform) {
    auto mesh = NewMesh();
    mesh->MakeQuad();
    EXPECT_EQ(mesh->Kind, pkTriangleStrip);
    EXPECT_EQ(mesh->Vertices->Count, 4);
    ExpectVec(mesh->TexCoords->GetItem(0), 0, 1, 0);
    ExpectVec(mesh->Vertices->GetItem(3), 1, 1, 0);

    auto list = NewMesh();
    for (TVec3s p : {TVec3s{0, 0, 0}, TVec3s{1, 0, 0}, TVec3s{0, 1, 0}}) {
        list->EditVertices()->Add(p);
        list->EditNormals()->Add(TVec3s{0, 0, 1});
    }
    // There are no indexes, so the vertices themselves are reordered: the first and last corner of
    // the triangle trade places. The normals keep their direction, as the transformed normal below
    // shows.
    list->FlipWinding();
    ExpectVec(list->Vertices->GetItem(0), 0, 1, 0);
    ExpectVec(list->Vertices->GetItem(2), 0, 0, 0);

    // The left factor is applied first. Vertex (0, 1, 0) turns to (0, 0, 1) and then moves to (0,
    // 0, 6); moving first would have ended at (0, -5, 1).
    list->Transform(foundation::Mat4dMultiply(foundation::Mat4dMakeRotationX(std::numbers::pi / 2),
                                              foundation::Mat4dMakeTranslation(TVec3d{0, 0, 5})));
    ExpectVec(list->Normals->GetItem(0), 0, -1, 0, 1e-6f); // a direction: no translation
    ExpectVec(list->Vertices->GetItem(0), 0, 0, 6, 1e-6f);
    list->ScaleBy(2);
    ExpectVec(list->Vertices->GetItem(0), 0, 0, 12, 1e-5f);
}

TEST(MeshData, RecordsRoundTripAndTangentsFollowTheLoad) {
    auto mesh = NewMesh();
    for (TVec3s p : {TVec3s{0, 0, 0}, TVec3s{1, 0, 0}, TVec3s{1, 1, 0}}) {
        mesh->EditVertices()->Add(p);
        mesh->EditTexCoords()->Add(p);
    }
    mesh->Kind = pkTriangleList;
    foundation::TMemoryStream stream;
    foundation::SaveClusterFile(stream, mesh.get(), 1, 2, 0, true);
    auto copy = NewMesh();
    // Saving leaves the stream at its end, so it must go back to the start before the load can
    // read the record.
    stream.Seek(0, foundation::TSeekOrigin::Beginning);
    ASSERT_EQ(foundation::LoadClusterFile(stream, copy.get(), 0, 2), foundation::clrOK);
    EXPECT_EQ(copy->Kind, pkTriangleList);
    ASSERT_EQ(copy->Vertices->Count, 3);
    ExpectVec(copy->Vertices->GetItem(2), 1, 1, 0);
    // Tangents are not stored by default; the load computed them.
    EXPECT_EQ(copy->Tangents->Count, 3);
    // The saved mesh had no normals, so these were also made during the load.
    EXPECT_EQ(copy->Normals->Count, 3);
}

TEST(MeshData, ToMeshDataTessellatesTheFront) {
    TOwned<geometry::TContours> set(TBaseObject::New<geometry::TSimpleContours>(nullptr));
    geometry::TContour* ring = set->AddContour();
    for (auto [x, y] : {std::pair{0.0, 0.0}, {2.0, 0.0}, {2.0, 1.0}, {0.0, 1.0}})
        ring->AddPoint<geometry::TContourLineSegment>()->Position = {x, y, 0.0};
    // The caller owns the mesh that ToMeshData returns. The 2 x 1 rectangle becomes two triangles
    // with separate corners, hence 6 entries in each list.
    TOwned<TMeshData> mesh(ToMeshData(*set));
    EXPECT_EQ(mesh->Kind, pkTriangleList);
    EXPECT_EQ(mesh->Vertices->Count, 6);
    EXPECT_EQ(mesh->TexCoords->Count, 6);
    EXPECT_EQ(mesh->Normals->Count, 6);
    EXPECT_EQ(mesh->Tangents->Count, 6);
    EXPECT_EQ(mesh->Binormals->Count, 6);
}

// --- batches

// A triangle list of n vertices whose x is the triangle number and y the corner.
TOwned<TMeshData> Triangles(int n) {
    auto mesh = NewMesh();
    // Vertex 7, for example, becomes (2, 1, 0) with u = 7. The numbers are small enough for a
    // float to hold exactly, so tests can compare them with ==.
    for (int i = 0; i < n; ++i) {
        mesh->EditVertices()->AddPoint3s(float(i / 3), float(i % 3), 0);
        mesh->EditNormals()->AddPoint3s(0, 0, 1);
        mesh->EditTexCoords()->AddPoint3s(float(i), 0, 0);
    }
    return mesh;
}

TEST(MaterialMeshes, SplitBatchesCutsWholeTrianglesFromTheEnd) {
    TOwned<TMaterialMeshes> batches(TBaseObject::New<TMaterialMeshes>(nullptr));
    auto mesh = Triangles(7000);
    // The tag 42 is stored once per whole triangle, 7000 / 3 = 2333 entries numbered 0 to 2332,
    // while the origin (1, 2, 3) is stored once per vertex.
    batches->AddMesh(nullptr, mesh.get(), 42, nullptr, TVec3s{1, 2, 3});
    batches->Batch(0)->TriangleTags->SetItem(2332, 7); // the tag of the last whole triangle
    batches->SplitBatches(3000);
    ASSERT_EQ(batches->Count, 3);
    // Full batches of 3000 come off the end and the first batch keeps the other 7000 - 2 * 3000 =
    // 1000 vertices. The tags add up to 333 + 1000 + 1000 = 2333.
    const int vertices[] = {1000, 3000, 3000}, tags[] = {333, 1000, 1000};
    int first = 0;
    for (int b = 0; b < 3; ++b) {
        TMaterialMeshData* batch = batches->Batch(b);
        SCOPED_TRACE(b);
        EXPECT_EQ(batch->Vertices->Count, vertices[b]);
        EXPECT_EQ(batch->Normals->Count, vertices[b]);
        EXPECT_EQ(batch->TexCoords->Count, vertices[b]);
        EXPECT_EQ(batch->Origins->Count, vertices[b]);
        EXPECT_EQ(batch->TriangleTags->Count, tags[b]);
        // The batch that was there before the split keeps 0; the ones cut from it are marked 1.
        EXPECT_EQ(batch->Split, b == 0 ? 0 : 1);
        // The batches hold the vertices in their order: texture coordinate u counts them.
        EXPECT_EQ(batch->TexCoords->GetItem(0).x, float(first));
        ExpectVec(batch->Origins->GetItem(vertices[b] - 1), 1, 2, 3);
        first += vertices[b];
    }
    // The tags move with the triangles at the end.
    EXPECT_EQ(batches->Batch(2)->TriangleTags->GetItem(999), 7);
    EXPECT_EQ(batches->Batch(0)->TriangleTags->GetItem(332), 42);
}

TEST(MaterialMeshes, SplitLimitsRoundDownToWholeTriangles) {
    // Limits 1000 and 1001 round down to 999, and 6993 = 7 * 999 gives 7 full batches. Limits 1
    // and 2 are too small for a triangle and are raised to 3. A limit of 0 or less means no
    // splitting.
    struct {
        int limit;
        int vertices;
        int batches;
        int largest;
    } cases[] = {{1000, 6993, 7, 999}, {1001, 6993, 7, 999}, {999, 6993, 7, 999}, {2, 9, 3, 3},
                 {1, 6, 2, 3},         {0, 6999, 1, 6999},   {-5, 6999, 1, 6999}};
    for (const auto& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        TOwned<TMaterialMeshes> list(TBaseObject::New<TMaterialMeshes>(nullptr));
        auto m = Triangles(c.vertices);
        list->AddMesh(nullptr, m.get(), 1, nullptr, TVec3s{0, 0, 0});
        list->SplitBatches(c.limit);
        EXPECT_EQ(list->Count, c.batches);
        int total = 0;
        for (int b = 0; b < list->Count; ++b) {
            TMaterialMeshData* batch = list->Batch(b);
            EXPECT_LE(batch->Vertices->Count, c.largest);
            EXPECT_EQ(batch->Vertices->Count % 3, 0);
            EXPECT_EQ(batch->TriangleTags->Count * 3, batch->Vertices->Count);
            total += batch->Vertices->Count;
            // Every triangle is whole: its three corners come from one source triangle.
            for (int i = 0; i + 2 < batch->Vertices->Count; i += 3) {
                const TVec3s a = batch->Vertices->GetItem(i), z = batch->Vertices->GetItem(i + 2);
                // Triangles() puts the triangle number in x and the corner in y, so a whole
                // triangle has the same x at both ends and y running from 0 to 2.
                if (a.x != z.x || a.y != 0 || z.y != 2) {
                    ADD_FAILURE() << "triangle cut apart in batch " << b << " at " << i;
                    break;
                }
            }
        }
        // No vertex may be lost or doubled by the cuts.
        EXPECT_EQ(total, c.vertices);
    }
}

TEST(MaterialMeshes, AppendMeshUnderAMatrixTurnsNormalsByTheUpperLeft3x3) {
    TOwned<TMaterialMeshes> batches(TBaseObject::New<TMaterialMeshes>(nullptr));
    auto mesh = NewMesh();
    for (TVec3s p : {TVec3s{1, 0, 0}, TVec3s{0, 1, 0}, TVec3s{0, 0, 0}}) {
        mesh->EditVertices()->Add(p);
        mesh->EditNormals()->Add(TVec3s{1, 0, 0});
        mesh->EditTangents()->Add(TVec3s{0, 1, 0});
        mesh->EditBinormals()->Add(TVec3s{0, 0, 1});
        mesh->EditTexCoords()->Add(p);
    }
    mesh->LinkedMesh = TBaseObject::New<TMeshData>(mesh.get());
    mesh->LinkedMesh->EditVertices()->AddPoint3s(5, 5, 5);
    const foundation::TMat4d m =
        foundation::Mat4dMultiply(foundation::Mat4dMakeRotationZ(std::numbers::pi / 2),
                                  foundation::Mat4dMakeTranslation(TVec3d{10, 0, 0}));
    // Both calls pass the same material (none) and the same kind, so they fill one batch: vertices
    // 0 to 2 are transformed, 3 to 5 are plain copies.
    batches->AddMesh(nullptr, mesh.get(), 9, &m, TVec3s{7, 8, 9});
    batches->AddMesh(nullptr, mesh.get(), 9, nullptr, TVec3s{0, 0, 0});
    ASSERT_EQ(batches->Count, 1);
    TMaterialMeshData* b = batches->Batch(0);
    ASSERT_EQ(b->Vertices->Count, 6);
    ExpectVec(b->Vertices->GetItem(0), 10, 1, 0, 1e-6f); // (1,0,0) turned to (0,1,0), then moved
    ExpectVec(b->Normals->GetItem(0), 0, 1, 0, 1e-6f);   // turned, not moved
    ExpectVec(b->Tangents->GetItem(0), -1, 0, 0, 1e-6f);
    ExpectVec(b->Binormals->GetItem(0), 0, 0, 1, 1e-6f);
    ExpectVec(b->TexCoords->GetItem(0), 1, 0, 0); // as they are
    ExpectVec(b->Vertices->GetItem(3), 1, 0, 0);  // without a matrix: as they are
    ExpectVec(b->Origins->GetItem(1), 7, 8, 9);
    EXPECT_EQ(b->TriangleTags->Count, 2);
    EXPECT_EQ(b->TriangleTags->GetItem(1), 9);
    ASSERT_NE(b->LinkedMesh, nullptr);
    // Each of the two AddMesh calls also appended the one point of the linked mesh.
    EXPECT_EQ(b->LinkedMesh->Vertices->Count, 2);
    ExpectVec(b->LinkedMesh->Vertices->GetItem(0), 5, 5, 5); // untransformed

    // Another kind does not join the batch.
    mesh->Kind = pkTriangleStrip;
    // A batch has one kind for its whole vertex list. Strip vertices added to a triangle list
    // would be read as separate triangles, so AppendMesh leaves the batch as it was.
    TMaterialMeshes::AppendMesh(b, mesh.get(), TVec3s{0, 0, 0}, 1, nullptr);
    EXPECT_EQ(b->Vertices->Count, 6);

    // A branch cache joins the batches of its materials.
    TOwned<TMaterialMeshes> scene(TBaseObject::New<TMaterialMeshes>(nullptr));
    // The cached batches are taken over under the tag of this call: their triangles carried 9 and
    // carry 3 in the scene.
    scene->AddCache(batches.get(), TVec3s{0, 0, 0}, 3, nullptr);
    ASSERT_EQ(scene->Count, 1);
    EXPECT_EQ(scene->Batch(0)->Vertices->Count, 6);
    EXPECT_EQ(scene->Batch(0)->TriangleTags->GetItem(0), 3);

    foundation::TBox3d box;
    // The box covers both copies. The transformed one reaches x = 10, and the lowest y of either
    // copy is 0.
    ASSERT_TRUE(batches->GetBounds(nullptr, box));
    EXPECT_DOUBLE_EQ(box.max.x, 10);
    EXPECT_DOUBLE_EQ(box.min.y, 0);
    TOwned<TMaterialMeshes> empty(TBaseObject::New<TMaterialMeshes>(nullptr));
    // With no vertices there is nothing to measure, and the result says so; callers must check it
    // before using the box.
    EXPECT_FALSE(empty->GetBounds(nullptr, box));
    EXPECT_FALSE(TMaterialMeshes::HasVertices(nullptr));
    EXPECT_TRUE(TMaterialMeshes::HasVertices(batches.get()));
}

TEST(MaterialMeshes, SortBatchesByTheMaterialClassOrder) {
    TOwned<TMaterialMeshes> batches(TBaseObject::New<TMaterialMeshes>(nullptr));
    // Out of order and with -1 twice. The check below asks only that the order does not fall, so
    // it says nothing about how equal batches are arranged.
    const int orders[] = {2, -1, 0, -1};
    for (int o : orders) {
        auto* b = TBaseObject::New<TMaterialMeshData>(batches.get());
        b->Order = o;
        batches->Add(b);
    }
    batches->SortBatches();
    for (int i = 1; i < batches->Count; ++i)
        EXPECT_LE(batches->Batch(i - 1)->Order, batches->Batch(i)->Order);
    // A new batch takes its material's order.
    TOwned<TColorMaterial> m(TBaseObject::New<TColorMaterial>(nullptr));
    EXPECT_EQ(batches->FindOrAddBatch(m.get(), pkTriangleList)->Order, 0);
    // The second call finds the batch that the first one made. It stands last although its order 0
    // is below the 2 before it: new batches go to the end until SortBatches is called again.
    EXPECT_EQ(batches->FindOrAddBatch(m.get(), pkTriangleList), batches->Batch(batches->Count - 1));
    // A batch is found by material and kind together, so lines and triangles of one material stay
    // apart.
    EXPECT_NE(batches->FindOrAddBatch(m.get(), pkLineList), batches->FindOrAddBatch(m.get(), pkTriangleList));
}

TEST(MaterialMeshes, TransparentBatchesWaitForTheSecondPass) {
    TFakeRenderSetup setup;
    // Declared after the setup, so it is destroyed first and puts back the buffers list it
    // replaced while the setup still exists.
    TFakeMeshBuffers buffers;
    TOwned<TMaterialList> materials(TBaseObject::New<TMaterialList>(nullptr));
    TColorMaterial* opaque = materials->AddColorMaterial("opaque");
    TColorMaterial* glass = materials->AddColorMaterial("glass");
    // A diffuse alpha below 1 is what makes this material count as transparent.
    glass->DeviceMaterial.Diffuse.w = 0.5f;
    TOwned<TMaterialMeshes> batches(TBaseObject::New<TMaterialMeshes>(nullptr));
    auto mesh = Triangles(6);
    batches->AddMesh(opaque, mesh.get(), 1, nullptr, TVec3s{0, 0, 0});
    batches->AddMesh(glass, mesh.get(), 1, nullptr, TVec3s{0, 0, 0});
    ASSERT_EQ(batches->Count, 2);

    TRenderPass pass;
    InitRenderPass(pass, nullptr, setup.Context, 0);
    // A recognisable value, so that the checks below can tell whether Render puts the context's
    // flags back after changing them for its batches.
    setup.Context->RenderFlags = 0x20;
    FakeLog().clear();
    batches->Render(pass, false);
    // Both batches hold 6 vertices and would log the same "Draw(5,2)", so a count of 1 shows that
    // only one of them was drawn. The other is the one entry waiting in SecondPass.
    EXPECT_EQ(std::count(FakeLog().begin(), FakeLog().end(), "Draw(5,2)"), 1); // the opaque one
    ASSERT_EQ(pass.SecondPass->Count, 1);
    EXPECT_EQ(setup.Context->RenderFlags, 0x20u); // restored
    // The material was applied with the context's own flags plus rfMaterialBatch. That addition
    // must not stay in the context.
    EXPECT_EQ(opaque->RenderFlags, 0x20u | rfMaterialBatch);

    FakeLog().clear();
    DrawSecondPass(pass.SecondPass, pass);
    EXPECT_EQ(std::count(FakeLog().begin(), FakeLog().end(), "Draw(5,2)"), 1); // the glass
    EXPECT_EQ(std::count(FakeLog().begin(), FakeLog().end(), "SetAlphaBlend(true)"), 1);

    // In pass 1 only the transparent batch is drawn, at once.
    pass.PassLevel = 1;
    FakeLog().clear();
    batches->Render(pass, false);
    EXPECT_EQ(std::count(FakeLog().begin(), FakeLog().end(), "Draw(5,2)"), 1);
    // This is still the entry from the first Render. Drawing in pass 1 does not queue the batch
    // again.
    EXPECT_EQ(pass.SecondPass->Count, 1);

    FreeRenderPass(pass);
    // A freed material leaves its batch without one.
    materials.reset();
    // The batches outlive the materials here, so their material pointer must be cleared and not
    // left pointing at a freed object.
    EXPECT_EQ(batches->Batch(0)->Material, nullptr);
}

TEST(MeshData, DrawBindsTheBufferAndALostBufferDrawsNothing) {
    TFakeRenderSetup setup;
    // Made with new so that the test can end its life early, while the mesh that uses its buffers
    // still exists.
    auto* buffers = new TFakeMeshBuffers;
    auto mesh = Triangles(6);
    mesh->LinkedMesh = TBaseObject::New<TMeshData>(mesh.get());
    mesh->LinkedMesh->EditVertices()->AddPoint3s(0, 0, 0);
    mesh->LinkedMesh->Kind = pkPoints;
    TRenderPass pass;
    pass.Context = setup.Context;
    // The log is compared as a whole below, so lines from the setup must be gone first.
    FakeLog().clear();
    EXPECT_TRUE(mesh->Draw(pass));
    // The linked mesh first.
    const std::vector<std::string> expect{
        "Create(vertex buffer)", "Buffer.Bind", "Draw(0,1)", "Buffer.Unbind",
        "Create(vertex buffer)", "Buffer.Bind", "Draw(5,2)", "Buffer.Unbind"};
    EXPECT_EQ(FakeLog(), expect);
    // The cast holds because the list installed above creates only TFakeVertexBuffer objects. With
    // FailBind set, Bind still logs its line but returns false, and Draw must pass that failure
    // on.
    static_cast<TFakeVertexBuffer*>(mesh->Buffer)->FailBind = true;
    EXPECT_FALSE(mesh->Draw(pass));
    delete buffers; // frees the buffers
    // Freeing the list clears the mesh's pointer to its buffer, so the next Draw returns false and
    // does not touch freed memory.
    EXPECT_EQ(mesh->Buffer, nullptr);
    EXPECT_FALSE(mesh->Draw(pass));
}

} // namespace
