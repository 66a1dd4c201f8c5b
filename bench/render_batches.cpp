// Batching a scene's meshes by material, side by side with a plain loop on the same input:
// 5,000 meshes of 99 vertices (about 500,000 vertices) over 30 materials, each under its own
// matrix, through AddMesh and SplitBatches (30,000 vertices per buffer), beside a loop that
// transforms the same arrays (positions as points; normals, tangents and binormals by the 3x3)
// and copies texture coordinates, origins and triangle tags into reserved vectors per material.
// The two sides run in alternating rounds; the summary prints the best time of each and our ratio
// to the loop.
#include "render/Materials.h"
#include "render/MeshData.h"

#include "foundation/Matrices.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using foundation::TBaseObject;
using foundation::TMat4d;
using foundation::TOwned;
using foundation::TVec3s;
using namespace render;

namespace {

// The 5,000 meshes hold 5,000 * 99 = 495,000 vertices. Dealt out by i % 30, materials 0 to 19 get
// 167 meshes each and materials 20 to 29 get 166. The largest material therefore has 167 * 99 =
// 16,533 vertices, which is below splitLimit. The vertex count is a multiple of 3 so that a mesh
// divides into whole triangles (33).
constexpr int meshCount = 5000, meshVertices = 99, materialCount = 30, splitLimit = 30000;

// The three vectors run in parallel: entry i of each describes mesh i. The meshes are held by raw
// pointers and released in the destructor body, which runs before the material list member is
// destroyed. The pointers in meshMaterial are borrowed from that list and must not be freed here.
struct TInput {
    TOwned<TMaterialList> materials{TBaseObject::New<TMaterialList>(nullptr)};
    std::vector<TMeshData*> meshes;
    std::vector<TMat4d> matrices;
    std::vector<TMaterial*> meshMaterial;
    ~TInput() {
        for (TMeshData* m : meshes)
            foundation::FreeObject(m);
    }
};

// The materials are added first because the mesh loop looks them up by index. Every list of a mesh
// gets one entry per vertex; RunPlain relies on that when it indexes all five lists by the vertex
// count.
void Fill(TInput& in) {
    for (int k = 0; k < materialCount; ++k)
        in.materials->AddColorMaterial("m" + std::to_string(k));
    for (int i = 0; i < meshCount; ++i) {
        auto* mesh = TBaseObject::New<TMeshData>(nullptr);
        for (int v = 0; v < meshVertices; ++v) {
            const float a = 0.1f * v, b = 0.01f * i;
            mesh->EditVertices()->AddPoint3s(std::cos(a) + b, std::sin(a), 0.5f * v);
            mesh->EditNormals()->AddPoint3s(0, 0, 1);
            mesh->EditTangents()->AddPoint3s(1, 0, 0);
            mesh->EditBinormals()->AddPoint3s(0, 1, 0);
            mesh->EditTexCoords()->AddPoint3s(a, b, 0);
        }
        in.meshes.push_back(mesh);
        // Each mesh gets a different matrix, so neither side can reuse the result of another mesh.
        // Mesh 1000, for example, has the rotation argument 1.0 and an x offset of 100.
        in.matrices.push_back(foundation::Mat4dMultiply(foundation::Mat4dMakeRotationY(0.001 * i),
                                                        foundation::Mat4dMakeTranslation({i * 0.1, 0, 0})));
        in.meshMaterial.push_back(in.materials->Material(i % materialCount));
    }
}

// The input is built once and shared by both sides. The second static exists for its initializer,
// which calls Fill on the first call and is skipped on later ones.
TInput& Input() {
    static TInput input;
    static const bool filled = (Fill(input), true);
    (void)filled;
    return input;
}

void RunOurs(benchmark::State& state) {
    TInput& in = Input();
    for (auto _ : state) {
        // A new batch object is made in every iteration, so its construction, filling, splitting
        // and release all count towards the measured time.
        TOwned<TMaterialMeshes> batches(TBaseObject::New<TMaterialMeshes>(nullptr));
        for (int i = 0; i < meshCount; ++i)
            batches->AddMesh(in.meshMaterial[static_cast<std::size_t>(i)],
                             in.meshes[static_cast<std::size_t>(i)], i,
                             &in.matrices[static_cast<std::size_t>(i)], TVec3s{float(i), 0, 0});
        batches->SplitBatches(splitLimit);
        benchmark::DoNotOptimize(batches->Count);
        state.counters["batches"] = batches->Count;
    }
}

struct TPlainBatch {
    std::vector<TVec3s> vertices, normals, tangents, binormals, texCoords, origins;
    std::vector<int> tags;
};

// Treats v as a row vector with w = 1, so m[3] adds the translation. The sum is taken in double
// and narrowed to float at the end. There is no division by w, so the matrix must be affine.
TVec3s Point(const TVec3s& v, const TMat4d& m) {
    return TVec3s{float(v.x * m[0].x + v.y * m[1].x + v.z * m[2].x + m[3].x),
                  float(v.x * m[0].y + v.y * m[1].y + v.z * m[2].y + m[3].y),
                  float(v.x * m[0].z + v.y * m[1].z + v.z * m[2].z + m[3].z)};
}
// Leaves out m[3], so a translation does not change a direction: with an offset of 100 along x and
// no rotation, (1, 0, 0) stays as it is where Point gives (101, 0, 0). The result is not
// normalized again.
TVec3s Direction(const TVec3s& v, const TMat4d& m) {
    return TVec3s{float(v.x * m[0].x + v.y * m[1].x + v.z * m[2].x),
                  float(v.x * m[0].y + v.y * m[1].y + v.z * m[2].y),
                  float(v.x * m[0].z + v.y * m[1].z + v.z * m[2].z)};
}

void RunPlain(benchmark::State& state) {
    TInput& in = Input();
    // The division rounds down, hence the + 1: (166 + 1) * 99 = 16,533, exactly what the fullest
    // materials need. With 166 the vectors of the first 20 materials would reallocate inside the
    // timed loop.
    const std::size_t perMaterial = std::size_t(meshCount / materialCount + 1) * meshVertices;
    for (auto _ : state) {
        std::vector<TPlainBatch> batches(materialCount);
        for (TPlainBatch& b : batches)
            for (auto* v : {&b.vertices, &b.normals, &b.tangents, &b.binormals, &b.texCoords, &b.origins})
                v->reserve(perMaterial);
        for (int i = 0; i < meshCount; ++i) {
            // The same i % materialCount as in Fill, so both sides group the meshes alike.
            TPlainBatch& b = batches[static_cast<std::size_t>(i % materialCount)];
            const TMeshData* mesh = in.meshes[static_cast<std::size_t>(i)];
            const TMat4d& m = in.matrices[static_cast<std::size_t>(i)];
            const TVec3s* p = mesh->Vertices->List();
            const TVec3s* n = mesh->Normals->List();
            const TVec3s* t = mesh->Tangents->List();
            const TVec3s* bn = mesh->Binormals->List();
            const TVec3s* uv = mesh->TexCoords->List();
            for (int k = 0; k < mesh->Vertices->Count; ++k) {
                b.vertices.push_back(Point(p[k], m));
                b.normals.push_back(Direction(n[k], m));
                b.tangents.push_back(Direction(t[k], m));
                b.binormals.push_back(Direction(bn[k], m));
                b.texCoords.push_back(uv[k]);
                b.origins.push_back(TVec3s{float(i), 0, 0});
            }
            // One tag per triangle: 99 / 3 = 33 copies of the mesh index.
            b.tags.insert(b.tags.end(), static_cast<std::size_t>(mesh->Vertices->Count / 3), i);
        }
        benchmark::DoNotOptimize(batches.data());
    }
}

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> best;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Aggregate rows such as means are not single measurements and must not compete for
            // the best time.
            if (r.run_type != Run::RT_Iteration) continue;
            std::string name = r.benchmark_name();
            // Cuts off the round number, so "batches_500k/ours/2" becomes "batches_500k/ours" and
            // the three rounds share one entry.
            name = name.substr(0, name.rfind('/'));
            const double ms = r.GetAdjustedRealTime();
            auto it = best.find(name);
            if (it == best.end() || ms < it->second) best[name] = ms;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    // Builds the input before the first benchmark starts, so that its cost falls outside the
    // timing.
    Input();
    // Registering the pair once per round gives the alternating order ours, loop, ours, loop.
    for (int round = 1; round <= 3; ++round) {
        const std::string r = "/" + std::to_string(round);
        benchmark::RegisterBenchmark(("batches_500k/ours" + r).c_str(), RunOurs)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("batches_500k/plain_loop" + r).c_str(), RunPlain)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Looking up a name that did not run, for instance because of a filter, inserts 0; the check
    // on p below then prints a ratio of 0 instead of dividing by zero.
    const double o = reporter.best["batches_500k/ours"], p = reporter.best["batches_500k/plain_loop"];
    std::printf("\n%-16s %10s %14s %12s\n", "scenario", "ours ms", "plain loop ms", "ours/loop");
    std::printf("%-16s %10.3f %14.3f %12.3f\n", "batches_500k", o, p, p > 0 ? o / p : 0.0);
    benchmark::Shutdown();
    return 0;
}
