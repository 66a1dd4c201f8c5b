// The multi-snapshot of the tiled room at 300 dpi of a 1600 x 900 view on a 96 dpi screen (an
// output of 5000 x 2813 pixels in 220 tiles of 512 x 512, each read back and copied into the
// picture) beside the reference room program drawing 220 frames of 512 x 512 of the same room
// ("glroom 50000 1 0 512 512", shadows on both sides), interleaved round by round. About 100,000
// triangles (50,000 tiles); VALTIRO_BENCH_SMALL=1 takes 5,000 tiles. Goal: ratio <= 1.0. Prints the
// picture's memory. Needs an X server: xvfb-run -a env QT_QPA_PLATFORM=xcb LP_NUM_THREADS=0.
#include "gl/RoomScene.h"

#include "render/RenderContext.h"
#include "render/gl/GLContext.h"
#include "scene/SceneServices.h"
#include "scene/Snapshots.h"

#include "bench/BenchSupport.h"
#include "bench/GLBench.h"

#include <QImage>
#include <QOpenGLFunctions_3_3_Core>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace render;
using namespace render::gl;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int ViewWidth = 1600, ViewHeight = 900, TileCount = 220;

scene::TScene* drawn = nullptr;
double oursMs = -1, peerMs = -1;
long long pictureBytes = 0;
int pictureWidth = 0, pictureHeight = 0, tilesDrawn = 0;

// A tile as the program's controller draws a frame: cleared white, the scene with its shadows.
void RedrawTile() {
    ++tilesDrawn;
    CurrentContext->Clear(7, 0xFFFFFFFFu, 1.0, 0);
    CurrentContext->SetCullMode(1);
    CurrentContext->BeginScene();
    drawn->Render(CurrentContext, scene::sfShadows);
    CurrentContext->EndScene(true);
}

void BM_MultiSnapshot(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display: run under xvfb-run with QT_QPA_PLATFORM=xcb");
        return;
    }
    const int tiles = std::getenv("VALTIRO_BENCH_SMALL") ? 5000 : 50000;
    TGLContext* c = benchsupport::MakeGLContext(ViewWidth, ViewHeight);
    ScreenDpiX = 96;
    auto room = std::make_unique<scenetest::TRoomScene>(tiles);
    drawn = room->Scene;
    scene::SetRedrawNowRoutine(&RedrawTile);
    std::vector<double> ours, peer;
    {
        scene::TMultiSnapshot snapshot(c);
        QImage picture(1, 1, QImage::Format_RGB888);
        RedrawTile(); // meshes uploaded, shadow cube made
        for (auto _ : state) {
            tilesDrawn = 0;
            const auto a = Clock::now();
            snapshot.Render(picture, room->Scene, 300, 3.0);
            c->F->glFinish();
            ours.push_back(std::chrono::duration<double>(Clock::now() - a).count() * 1e3);
            const double frame = benchsupport::GlroomFrameMs(tiles, 0, 512, 512);
            if (frame > 0) peer.push_back(frame * TileCount);
        }
        pictureBytes = static_cast<long long>(picture.sizeInBytes());
        pictureWidth = picture.width();
        pictureHeight = picture.height();
    }
    oursMs = benchsupport::MedianOf(ours);
    peerMs = benchsupport::MedianOf(peer);
    state.counters["ours_ms"] = oursMs;
    state.counters["peer_ms"] = peerMs;
    state.counters["tiles"] = tilesDrawn;
    state.counters["triangles"] = room->Room->Mesh ? room->Room->Mesh->GetTriangleCount() : 0;
    scene::SetRedrawNowRoutine(nullptr);
    room.reset();
    CurrentContext = nullptr;
    FreeRenderEngine();
}

BENCHMARK(BM_MultiSnapshot)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nmulti-snapshot %dx%d (%d tiles) of a %dx%d view at 300 dpi: ours %.0f ms", pictureWidth,
                pictureHeight, tilesDrawn, ViewWidth, ViewHeight, oursMs);
    if (peerMs > 0)
        std::printf(", glroom %d frames of 512x512 %.0f ms, ratio %.2f (goal <= 1.0)", TileCount, peerMs,
                    oursMs / peerMs);
    else
        std::printf(", glroom not run");
    std::printf("; the picture's memory %.1f MiB\n", pictureBytes / (1024.0 * 1024.0));
    return 0;
}
