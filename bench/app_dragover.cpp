// One drag-over step of the design module through the whole shell: a tile dragged over a wall of
// a real 4 x 3 m room (2.6 m high) whose walls are laid with rows of 100 x 100 mm tiles, the view
// 1920 x 1080 on the OpenGL back end. A step is what the view does for each drag move: the pick of
// the surface under the pointer (the pick pass drawn anew), the preview command to that surface and
// the repaint. Beside it, interleaved in one run, the reference room program (glroom) draws a frame
// at the same triangle count with shadows; goal: at most 2.0 times glroom's frame (a pick pass plus
// a frame).
// Needs an X server with room for the side panels: xvfb-run -a -s "-screen 0 2800x1400x24" env
// QT_QPA_PLATFORM=xcb LP_NUM_THREADS=0.
#include "AppShellBench.h"

#include "app/design/ModDesign.h"

#include <benchmark/benchmark.h>

namespace {

using namespace benchshell;
constexpr int Width = 1920, Height = 1080, Steps = 20;

using TDesignShell = TShell<app::TModDesign>;

struct TResult {
    double Ours = -1, Peer = -1;
    int Triangles = 0, Tiles = 0;
    bool Previewed = false;
};
TResult result;

// Ms per drag-over step, finished on the device; the pointer moves a little every step.
double OurSteps(TDesignShell& shell, catalogue::TTilePattern* tile, int n, bool& previewed) {
    const auto a = Clock::now();
    for (int i = 0; i < n; ++i) {
        shell.processor->PickValid = false;
        previewed = shell.Module->DragTileOverSurface(tile, static_cast<float>(Width / 2 + (i % 5)),
                                                      static_cast<float>(Height / 2), app::dkTile, false);
        shell.processor->Paint();
    }
    shell.Context()->F->glFinish();
    return std::chrono::duration<double>(Clock::now() - a).count() * 1e3 / n;
}

void BM_DragOverStep(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display: run under xvfb-run with QT_QPA_PLATFORM=xcb");
        return;
    }
    TDesignShell shell;
    if (!shell.Make(Width, Height, 100, false)) {
        state.SkipWithError(
            "the view could not be made 1920 x 1080 (screen too small for it and the side panels?)");
        return;
    }
    // The room's own eye looks at its walls.
    TTiledRoom& room = *shell.room;
    catalogue::TTilePattern* tile = room.Project.SceneTile(300, 600, "Dragged");
    shell.processor->Paint();
    bool previewed = false;
    OurSteps(shell, tile, 3, previewed);
    std::vector<double> ours, peer;
    const int triangles = room.Triangles();
    for (auto _ : state) {
        ours.push_back(OurSteps(shell, tile, Steps, previewed));
        const double p = PeerFrame(triangles / 2, 0, Width, Height);
        if (p > 0) peer.push_back(p);
    }
    // Nothing is left previewed.
    shell.Module->DragTileOverSurface(nullptr, 0, 0, app::dkTile, false);
    result.Ours = Median(ours);
    result.Peer = Median(peer);
    result.Triangles = triangles;
    result.Tiles = room.Tiles;
    result.Previewed = previewed;
    state.counters["ours_ms"] = result.Ours;
    state.counters["glroom_ms"] = result.Peer;
    state.counters["triangles"] = result.Triangles;
    state.counters["tiles"] = result.Tiles;
}

BENCHMARK(BM_DragOverStep)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!benchshell::RunShellBenchmarks(argc, argv, "bench_app_dragover")) return 1;
    if (result.Ours > 0) {
        std::printf("\nDrag-over step (pick, preview, repaint), %dx%d, walls of %d tiles of 100 mm (%d "
                    "triangles)%s: ours %.1f ms",
                    Width, Height, result.Tiles, result.Triangles, result.Previewed ? "" : " [no preview]",
                    result.Ours);
        if (result.Peer > 0)
            std::printf(", glroom frame with shadow at %d tiles %.1f ms, ratio %.2f (goal <= 2.0)\n",
                        result.Triangles / 2, result.Peer, result.Ours / result.Peer);
        else
            std::printf(", glroom not run\n");
    }
    return 0;
}
