// A frame of the first room through TScene::Render on the OpenGL back end beside the reference room
// program (glroom, plain OpenGL 3.3 with a shadow map), at 1280 x 720 without multisampling on
// either side, at about 10,000 and 100,000 triangles (5000 and 50000 tiles), shadows on:
//  - steady frames (the shadow cube valid and bound) beside glroom drawing its shadow map only
//    while it warms up and presenting no frame (SHADOW_ONCE=1 NOSWAP=1), goal ratio <= 1.0;
//  - frames that rebuild the shadow (the cube drawn and filtered anew each frame, as after an edit
//    of what casts or receives light) beside glroom drawing its 2048^2 shadow map in every frame,
//    goal ratio <= 1.0;
//  - steady frames with a mirror of 1.6 x 1.2 m where glroom has one (on the wall z = 0 over
//    (1.2, 0.9)-(2.8, 2.1)) beside glroom with its mirror and its shadow map kept, goal ratio <= 0.8.
// The peer runs as a child process between our rounds ("glroom TILES 1 MIRROR 1280 720" prints its
// ms per frame). 50,000 tiles with VALTIRO_BENCH_LARGE=1. Needs an X server:
// xvfb-run -a env QT_QPA_PLATFORM=xcb LP_NUM_THREADS=0.
#include "gl/RoomScene.h"

#include "scene/Mirror.h"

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
    double Ours = 0, Rebuild = 0, Peer = 0, PeerRebuild = 0; // ms per frame (medians of the rounds)
};
std::map<std::pair<int, int>, TResult> results; // by tiles and mirror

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

void BM_RoomFrame(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display: run under xvfb-run with QT_QPA_PLATFORM=xcb");
        return;
    }
    const int tiles = static_cast<int>(state.range(0));
    const int mirror = static_cast<int>(state.range(1));
    TGLContext* c = benchsupport::MakeGLContext(Width, Height);
    auto room = std::make_unique<scenetest::TRoomScene>(tiles);
    if (mirror) {
        auto* m = room->Scene->Root->Children()->AddNew<scene::TMirror>();
        m->SetSizeComponent(0, 1.6);
        m->SetSizeComponent(1, 1.2);
        m->Position->SetPoint({2.0, 1.5, 0}); // 1 mm in front of the wall
    }
    OurFrames(c, room->Scene, 3, false); // meshes uploaded, shadow cube made
    std::vector<double> ours, rebuild, peer, peerRebuild;
    for (auto _ : state) {
        ours.push_back(OurFrames(c, room->Scene, Frames, false));
        const double p = benchsupport::GlroomFrameMs(tiles, mirror, Width, Height, 1,
                                                     benchsupport::TGlroomFrames::SteadyShadow);
        if (p > 0) peer.push_back(p);
        if (mirror) continue;
        rebuild.push_back(OurFrames(c, room->Scene, 5, true));
        const double q = benchsupport::GlroomFrameMs(tiles, 0, Width, Height);
        if (q > 0) peerRebuild.push_back(q);
    }
    TResult& r = results[{tiles, mirror}];
    r.Ours = benchsupport::MedianOf(ours);
    r.Rebuild = benchsupport::MedianOf(rebuild);
    r.Peer = benchsupport::MedianOf(peer);
    r.PeerRebuild = benchsupport::MedianOf(peerRebuild);
    state.counters["ours_ms"] = r.Ours;
    state.counters["rebuild_ms"] = r.Rebuild;
    state.counters["peer_ms"] = r.Peer;
    state.counters["peer_rebuild_ms"] = r.PeerRebuild;
    state.counters["triangles"] = room->Room->Mesh ? room->Room->Mesh->GetTriangleCount() : 0;
    room.reset();
    CurrentContext = nullptr;
    FreeRenderEngine();
}

// 50,000 tiles with VALTIRO_BENCH_LARGE=1.
BENCHMARK(BM_RoomFrame)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int mirror : {0, 1}) {
            b->Args({5000, mirror});
            if (benchsupport::LargeSizes()) b->Args({50000, mirror});
        }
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
    for (const auto& [key, r] : results) {
        const auto [tiles, mirror] = key;
        std::printf("room of %d tiles%s, %dx%d, shadows on: ours %.1f ms/frame", tiles,
                    mirror ? " with a mirror" : "", Width, Height, r.Ours);
        if (r.Peer > 0)
            std::printf(", glroom with its shadow map kept %.1f ms/frame, ratio %.2f (goal <= %s)", r.Peer,
                        r.Ours / r.Peer, mirror ? "0.8" : "1.0");
        else
            std::printf(", glroom not run");
        if (!mirror) {
            std::printf("; ours with a shadow rebuild %.1f ms/frame", r.Rebuild);
            if (r.PeerRebuild > 0)
                std::printf(", glroom with its shadow map redrawn %.1f ms/frame, ratio %.2f (goal <= 1.0)",
                            r.PeerRebuild, r.Rebuild / r.PeerRebuild);
        }
        std::printf("\n");
    }
    return 0;
}
