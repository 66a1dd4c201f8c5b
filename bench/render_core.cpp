// The per-frame costs of the render context's bookkeeping, each beside the plainest code that does
// the same work, interleaved in one run on the same input:
//   - a parameter list of 20 float uniforms applied to a shader (handle checks and virtual value
//     setters) beside 20 direct calls of the shaders list's setter with known constant indices;
//   - WorldToScreen of 100,000 points beside a plain loop that multiplies each point by the 4x4
//     matrix, divides by w, keeps the points between the near and far planes and maps them to the
//     viewport.
// Both run on the recording fake back end with recording off. The ratio ours / peer is printed.
#include "tests/render/FakeRender.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace render;
using namespace render::fake;
using namespace foundation;

namespace {

std::map<std::string, std::pair<double, double>> results; // ours, peer seconds per round

template <class Ours, class Peer>
void Interleaved(benchmark::State& state, const std::string& name, Ours&& ours, Peer&& peer) {
    double oursTotal = 0, peerTotal = 0;
    for (auto _ : state) {
        auto a = std::chrono::steady_clock::now();
        ours();
        auto b = std::chrono::steady_clock::now();
        peer();
        auto c = std::chrono::steady_clock::now();
        oursTotal += std::chrono::duration<double>(b - a).count();
        peerTotal += std::chrono::duration<double>(c - b).count();
    }
    double n = static_cast<double>(state.iterations());
    if (n > 0) {
        results[name] = {oursTotal / n, peerTotal / n};
        state.counters["ours_ms"] = oursTotal / n * 1e3;
        state.counters["peer_ms"] = peerTotal / n * 1e3;
        state.counters["ratio"] = peerTotal > 0 ? oursTotal / peerTotal : 0;
    }
}

constexpr int Uniforms = 20;
constexpr int Applies = 100000;
constexpr int Points = 100000;

void BM_ApplyParameters(benchmark::State& state) {
    TFakeRenderSetup setup;
    FakeRecording() = false;
    TFakeDeclarations declarations;
    for (int i = 0; i < Uniforms; ++i)
        declarations.Vertex.push_back({"u" + std::to_string(i), &ClassOf<TFloatUniformVariable>()});
    FakeShaderDeclarations()["B"] = declarations;
    TShader* shader = ShaderResources->CreateShader("B", "");
    TOwned<TShaderParameters> list{TBaseObject::New<TShaderParameters>(nullptr)};
    std::vector<float> values(Uniforms);
    for (int i = 0; i < Uniforms; ++i) {
        values[static_cast<std::size_t>(i)] = 0.5f * static_cast<float>(i);
        static_cast<TFloatUniformVariable*>(list->GetVariable<TFloatUniformVariable>("u" + std::to_string(i)))
            ->SetFloat(values[static_cast<std::size_t>(i)]);
    }
    TShadersList* sender = ShaderResources;
    TRenderContext* context = setup.Context;
    list->Apply(context, shader); // resolves the handles once
    Interleaved(
        state, "apply 20 uniforms",
        [&] {
            for (int k = 0; k < Applies; ++k)
                list->Apply(context, shader);
        },
        [&] {
            for (int k = 0; k < Applies; ++k)
                for (int i = 0; i < Uniforms; ++i)
                    sender->SetFloat(context, shader, values[static_cast<std::size_t>(i)], i);
        });
    benchmark::DoNotOptimize(static_cast<TFakeShadersList*>(sender)->SetCalls);
}

void BM_WorldToScreen(benchmark::State& state) {
    TFakeRenderSetup setup;
    FakeRecording() = false;
    TFakeContext& c = *setup.Context;
    TMat4d view = MakeLookAtRH({3, 2, 5}, {0, 0, 0}, {0, 1, 0});
    c.SetCameraMatrix(InverseOrIdentity(view, 1e-300));
    c.SetMatrixOfType(mtModelView, view);
    c.SetPerspectiveOffCenter(-0.1, 0.1, -0.075, 0.075, 0.1, 100);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-2, 2);
    std::vector<TVec3d> points(Points);
    for (TVec3d& p : points)
        p = {u(rng), u(rng), u(rng)};
    std::vector<TVec3d> out(Points);
    TMat4s m;
    c.GetWorldViewProjection(m);
    const double w = c.Width, h = c.Height;
    Interleaved(
        state, "WorldToScreen 100000",
        [&] {
            for (int i = 0; i < Points; ++i)
                c.WorldToScreen(points[static_cast<std::size_t>(i)], out[static_cast<std::size_t>(i)]);
            benchmark::DoNotOptimize(out.data());
        },
        [&] {
            for (int i = 0; i < Points; ++i) {
                const TVec3d& p = points[static_cast<std::size_t>(i)];
                double x = p.x * m[0].x + p.y * m[1].x + p.z * m[2].x + m[3].x;
                double y = p.x * m[0].y + p.y * m[1].y + p.z * m[2].y + m[3].y;
                double z = p.x * m[0].z + p.y * m[1].z + p.z * m[2].z + m[3].z;
                double q = p.x * m[0].w + p.y * m[1].w + p.z * m[2].w + m[3].w;
                double zs = z / std::abs(q);
                if (zs >= 0 && zs <= 1)
                    out[static_cast<std::size_t>(i)] = {(x / q + 1) / 2 * w, h - (y / q + 1) / 2 * h, zs};
            }
            benchmark::DoNotOptimize(out.data());
        });
}

BENCHMARK(BM_ApplyParameters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldToScreen)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n");
    const std::map<std::string, double> goals = {{"apply 20 uniforms", 2.0}, {"WorldToScreen 100000", 1.5}};
    for (const auto& [name, r] : results)
        if (r.second > 0)
            std::printf("%-22s ours %.3f ms, peer %.3f ms, ratio %.2f (goal <= %.1f)\n", name.c_str(),
                        r.first * 1e3, r.second * 1e3, r.first / r.second,
                        goals.count(name) ? goals.at(name) : 0.0);
    return 0;
}
