// One drag-over step of the object installation module through the whole shell: a box of the
// property panel dragged over the walls of a real 4 x 3 m room (2.6 m high) laid with rows of
// 100 x 100 mm tiles (about 3,600 cells), the view 1920 x 1080 on the OpenGL back end. A step is
// what the view does for each drag move: the snapping pick under the pointer (the pick pass drawn
// anew, the snap points of what lies there), the move of the box and the repaint. Beside it,
// interleaved in one run, the reference room program (glroom) draws a frame at the same triangle
// count with shadows; goal: at most 1.0 times glroom's frame.
// Needs an X server with room for the side panel: xvfb-run -a -s "-screen 0 2800x1400x24" env
// QT_QPA_PLATFORM=xcb LP_NUM_THREADS=0.
#include "AppShellBench.h"

#include "app/design/ModDesign.h"
#include "app/objects/ModObjectCatalog.h"
#include "app/objects/ObjectPropertyPanel.h"

#include <benchmark/benchmark.h>

namespace {

using namespace benchshell;
constexpr int Width = 1920, Height = 1080, Steps = 20;

using TObjectShell = TShell<app::TModObjectCatalog>;

struct TResult {
    double Ours = -1, Peer = -1;
    int Triangles = 0, Tiles = 0;
    bool Hosted = false;
};
TResult result;

// Ms per drag-over step, finished on the device, inside a drag of the box panel (the drag enters
// first, untimed; the pointer then moves a little every step); the drag ends cancelled, which
// frees the box.
double OurSteps(TObjectShell& shell, int n, bool& hosted) {
    app::TBoxOptionsPanel* panel = shell.Module->Panel->Geometry->Options[0];
    return DragOverStepsMs(shell, Width, Height, n, hosted, [&] { panel->OnStartDrag(panel); });
}

void BM_ObjectDragStep(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display: run under xvfb-run with QT_QPA_PLATFORM=xcb");
        return;
    }
    TObjectShell shell;
    if (!shell.Make(Width, Height, 100, false) || !shell.Module->Panel) {
        state.SkipWithError(
            "the view could not be made 1920 x 1080 (screen too small for it and the side panel?)");
        return;
    }
    // The room's own eye looks at its walls.
    TTiledRoom& room = *shell.room;
    shell.processor->Paint();
    bool hosted = false;
    OurSteps(shell, 3, hosted);
    std::vector<double> ours, peer;
    const int triangles = room.Triangles();
    for (auto _ : state) {
        ours.push_back(OurSteps(shell, Steps, hosted));
        const double p = PeerFrame(triangles / 2, 0, Width, Height);
        if (p > 0) peer.push_back(p);
    }
    result.Ours = Median(ours);
    result.Peer = Median(peer);
    result.Triangles = triangles;
    result.Tiles = room.Tiles;
    result.Hosted = hosted;
    state.counters["ours_ms"] = result.Ours;
    state.counters["glroom_ms"] = result.Peer;
    state.counters["triangles"] = result.Triangles;
    state.counters["tiles"] = result.Tiles;
}

BENCHMARK(BM_ObjectDragStep)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!benchshell::RunShellBenchmarks(argc, argv, "bench_app_objectdrag")) return 1;
    if (result.Ours > 0) {
        std::printf(
            "\nObject drag-over step (snapping pick, move, repaint), %dx%d, walls of %d tiles of 100 mm "
            "(%d triangles)%s: ours %.1f ms",
            Width, Height, result.Tiles, result.Triangles, result.Hosted ? "" : " [not hosted]", result.Ours);
        if (result.Peer > 0)
            std::printf(", glroom frame with shadow at %d tiles %.1f ms, ratio %.2f (goal <= 1.0)\n",
                        result.Triangles / 2, result.Peer, result.Ours / result.Peer);
        else
            std::printf(", glroom not run\n");
    }
    return 0;
}
