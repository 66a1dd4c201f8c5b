#pragma once
// Helpers of the mesh object tests: the model files of tests/scene/data/mesh, a box of triangles
// into a mesh, a 2D renderer that records what it is asked to draw, and the triangles of a mesh
// object's batches with their normals.
#include "foundation/BoundingBox.h"
#include "foundation/Streams.h"
#include "foundation/VectorMath.h"
#include "render/MeshData.h"
#include "render/Render2D.h"
#include "scene/MeshObject.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace meshtest {

using namespace foundation;

#ifdef VALTIRO_TEST_DATA
inline std::filesystem::path MeshData(const std::string& name) {
    return std::filesystem::path(VALTIRO_TEST_DATA) / "mesh" / name;
}
#endif

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The twelve triangles of a box, counter-clockwise seen from outside, with their face normals.
inline void AddBox(render::TMeshData* mesh, const TBox3d& b) {
    const TVec3d lo = b.min, hi = b.max;
    const TVec3d c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                         {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    static const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                    {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    auto* v = mesh->EditVertices();
    auto* n = mesh->EditNormals();
    for (const auto& q : quads) {
        const TVec3d normal =
            Vec3dNormalize(Vec3dCross(Vec3dSub(c[q[1]], c[q[0]]), Vec3dSub(c[q[2]], c[q[0]])));
        for (int k : {q[0], q[1], q[2], q[0], q[2], q[3]}) {
            v->Add(Vec3dToVec3s(c[k]));
            n->Add(Vec3dToVec3s(normal));
        }
    }
    mesh->Kind = render::pkTriangleList;
}

// One triangle of a batch: its corners and its corners' normals.
struct TTriangle {
    std::array<TVec3d, 3> P;
    std::array<TVec3d, 3> N;
    TVec3d Geometric() const { return Vec3dCross(Vec3dSub(P[1], P[0]), Vec3dSub(P[2], P[0])); }
};

// Every triangle of the object's batches (in the object's frame, without its scale).
inline std::vector<TTriangle> BatchTriangles(scene::TMeshObject* object) {
    std::vector<TTriangle> out;
    object->EnsureMesh();
    if (!object->BatchCache) return out;
    for (int b = 0; b < object->BatchCache->Count; ++b) {
        render::TMaterialMeshData* batch = object->BatchCache->Batch(b);
        for (int i = 0; i + 2 < batch->Vertices->Count; i += 3) {
            TTriangle t;
            for (int k = 0; k < 3; ++k) {
                t.P[k] = Vec3sToVec3d(batch->Vertices->GetItem(i + k));
                t.N[k] = i + k < batch->Normals->Count ? Vec3sToVec3d(batch->Normals->GetItem(i + k))
                                                       : TVec3d{0, 0, 0};
            }
            out.push_back(t);
        }
    }
    return out;
}

// Records the 2D calls the objects make through the context's overlay.
class TRecording2DRender : public render::T2DRender {
public:
    using render::T2DRender::T2DRender;
    struct TDimension {
        TVec3d A, B;
        std::string Text;
    };
    std::vector<TDimension> Dimensions;
    std::vector<std::vector<TVec3d>> Polygons;
    std::vector<std::uint32_t> PolygonColours;
    void DrawAlignedDimension(const TVec3d& p1, const TVec3d& p2, double, const std::string* text, double,
                              int) override {
        Dimensions.push_back({p1, p2, text ? *text : std::string()});
    }
    void FillPolygon(const std::vector<TVec3d>& points, std::uint32_t colour) override {
        Polygons.push_back(points);
        PolygonColours.push_back(colour);
    }
};

} // namespace meshtest
