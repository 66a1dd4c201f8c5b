// A frame of the first room through TScene::Render on the OpenGL back end beside the reference room
// program (glroom, plain OpenGL 3.3 with a shadow map), at 1280 x 720 without multisampling on
// either side, at about 10,000 and 100,000 triangles (5000 and 50000 tiles), shadows on:
//  - steady frames (the shadow cube valid and bound), goal ratio <= 1.0;
//  - our frame with a shadow rebuild (the cube drawn and filtered anew each frame).
// The peer runs as a child process between our rounds ("glroom TILES 1 0 1280 720" prints its ms
// per frame). Needs an X server: xvfb-run -a env QT_QPA_PLATFORM=xcb LP_NUM_THREADS=0.
#include "gl/RoomScene.h"

#include "render/RenderContext.h"
#include "render/gl/GLContext.h"

#include "bench/BenchSupport.h"
#include "bench/GLBench.h"

#include <QGuiApplication>
#include <QOpenGLFunctions_3_3_Core>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace render;
using namespace render::gl;
using namespace foundation;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Width = 1280, Height = 720, Frames = 30;

struct TResult {
    double Ours = 0, Rebuild = 0, Peer = 0; // ms per frame (medians of the rounds)
};
std::map<int, TResult> results; // by tiles

// Ms per frame of n frames of ours, finished on the device.
double OurFrames(TGLContext* c, scene::TScene* s, int n, bool rebuild) {
    const auto a = Clock::now();
    for (int i = 0; i < n; ++i) {
        if (rebuild) s->InvalidateShadow();
        c->BeginScene();
        c->Clear(7, 0xFF99B3CC, 1.0, 0);
        c->SetCullMode(1);
        s->Render(c, scene::sfShadows);
        c->EndScene(true);
        c->Present();
    }
    c->F->glFinish();
    return std::chrono::duration<double>(Clock::now() - a).count() * 1e3 / n;
}

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_RoomFrame(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display: run under xvfb-run with QT_QPA_PLATFORM=xcb");
        return;
    }
    const int tiles = static_cast<int>(state.range(0));
    TGLContext* c = benchsupport::MakeGLContext(Width, Height);
    auto room = std::make_unique<scenetest::TRoomScene>(tiles);
    OurFrames(c, room->Scene, 3, false); // meshes uploaded, shadow cube made
    std::vector<double> ours, rebuild, peer;
    for (auto _ : state) {
        ours.push_back(OurFrames(c, room->Scene, Frames, false));
        rebuild.push_back(OurFrames(c, room->Scene, 5, true));
        const double p = benchsupport::GlroomFrameMs(tiles, 0, Width, Height);
        if (p > 0) peer.push_back(p);
    }
    TResult& r = results[tiles];
    r.Ours = Median(ours);
    r.Rebuild = Median(rebuild);
    r.Peer = Median(peer);
    state.counters["ours_ms"] = r.Ours;
    state.counters["rebuild_ms"] = r.Rebuild;
    state.counters["peer_ms"] = r.Peer;
    state.counters["triangles"] = room->Room->Mesh ? room->Room->Mesh->GetTriangleCount() : 0;
    room.reset();
    CurrentContext = nullptr;
    FreeRenderEngine();
}

// 50,000 tiles with VALTIRO_BENCH_LARGE=1.
BENCHMARK(BM_RoomFrame)
    ->Apply([](benchmark::internal::Benchmark* b) {
        b->Arg(5000);
        if (benchsupport::LargeSizes()) b->Arg(50000);
    })
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n");
    for (const auto& [tiles, r] : results) {
        std::printf("room of %d tiles, %dx%d, shadows on: ours %.1f ms/frame", tiles, Width, Height, r.Ours);
        if (r.Peer > 0)
            std::printf(", glroom %.1f ms/frame, ratio %.2f (goal <= 1.0)", r.Peer, r.Ours / r.Peer);
        else
            std::printf(", glroom not run");
        std::printf("; ours with a shadow rebuild %.1f ms/frame\n", r.Rebuild);
    }
    return 0;
}
