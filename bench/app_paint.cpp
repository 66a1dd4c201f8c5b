// The controller's Paint of a real 4 x 3 m room through the whole shell: a main window, the project
// window, the view window of 1280 x 720 on the OpenGL back end, the controller started on it and a
// timer module rendering the project scene with shadows, beside the reference room program
// (glroom) at the same tile counts, interleaved in one run:
//  - Paint of a TRoom 2.6 m high whose four walls and floor are filled with rows of square tiles
//    (about 5,000 and 50,000 tiles), the floor's tiles glossy so that the floor draws the mirrored
//    room; goal ratio <= 1.0 to glroom with shadow and mirror ("glroom TILES 1 1 1280 720"); the
//    ratio to glroom with shadow only is printed too;
//  - PickObjects at the centre of a 1920 x 1080 view (the pick pass drawn anew each time, only the
//    searched square read back) against glroom's frame there ("glroom 5000 1 1 1920 1080").
// Needs an X server: xvfb-run -a -s "-screen 0 1920x1200x24" env QT_QPA_PLATFORM=xcb LP_NUM_THREADS=0.
#include "AppShellBench.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <map>

namespace {

using namespace benchshell;
constexpr int Width = 1280, Height = 720, PickWidth = 1920, PickHeight = 1080, Frames = 20;

class TBenchModule : public app::TTimerModule {};
using TPaintShell = TShell<TBenchModule>;

// The tile size (mm, square, 2 mm joints) that lays about as many tiles on the room's walls and
// floor (48.4 m2) as glroom draws.
double TileFor(int tiles) {
    return tiles >= 50000 ? 29 : 98;
}

// Ms per Paint of n paints, finished on the device.
double OurPaints(TPaintShell& shell, int n) {
    const auto a = Clock::now();
    for (int i = 0; i < n; ++i)
        shell.processor->Paint();
    shell.Context()->F->glFinish();
    return std::chrono::duration<double>(Clock::now() - a).count() * 1e3 / n;
}

// Ms per PickObjects at the centre, the pick pass drawn anew each time.
double OurPicks(TPaintShell& shell, int n, int& found) {
    foundation::TOwned<foundation::TBaseList> list(
        foundation::TBaseObject::CreateWithID<foundation::TBaseList>(nullptr, 0));
    const auto a = Clock::now();
    for (int i = 0; i < n; ++i) {
        shell.processor->PickValid = false;
        shell.processor->PickObjects(PickWidth / 2, PickHeight / 2, 0, list.get(), 2);
    }
    found = list->Count;
    return std::chrono::duration<double>(Clock::now() - a).count() * 1e3 / n;
}

struct TResult {
    double Ours = -1, PeerMirror = -1, PeerShadow = -1;
    int Triangles = 0, Tiles = 0;
};
std::map<int, TResult> paints;
TResult pick;

// Made in main before the benchmarks and freed at its end (not at exit: Qt's thread data is gone
// by then).

void BM_ControllerPaint(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display: run under xvfb-run with QT_QPA_PLATFORM=xcb");
        return;
    }
    const int tiles = static_cast<int>(state.range(0));
    TPaintShell shell;
    if (!shell.Make(Width, Height, TileFor(tiles))) {
        state.SkipWithError("the shell could not be made at 1280 x 720");
        return;
    }
    OurPaints(shell, 3); // meshes uploaded, shadow cube made
    std::vector<double> ours, mirror, shadow;
    for (auto _ : state) {
        ours.push_back(OurPaints(shell, Frames));
        const double m = PeerFrame(tiles, 1, Width, Height);
        if (m > 0) mirror.push_back(m);
        const double s = PeerFrame(tiles, 0, Width, Height);
        if (s > 0) shadow.push_back(s);
    }
    TResult& r = paints[tiles];
    r.Ours = Median(ours);
    r.PeerMirror = Median(mirror);
    r.PeerShadow = Median(shadow);
    r.Triangles = shell.room->Triangles();
    r.Tiles = shell.room->Tiles;
    state.counters["ours_ms"] = r.Ours;
    state.counters["glroom_mirror_ms"] = r.PeerMirror;
    state.counters["glroom_shadow_ms"] = r.PeerShadow;
    state.counters["triangles"] = r.Triangles;
    state.counters["tiles"] = r.Tiles;
}

void BM_PickObjects(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display: run under xvfb-run with QT_QPA_PLATFORM=xcb");
        return;
    }
    TPaintShell shell;
    if (!shell.Make(PickWidth, PickHeight, TileFor(5000))) {
        state.SkipWithError("the shell could not be made at 1920 x 1080 (screen too small?)");
        return;
    }
    OurPaints(shell, 2);
    int found = 0;
    OurPicks(shell, 2, found);
    std::vector<double> ours, peer;
    for (auto _ : state) {
        ours.push_back(OurPicks(shell, Frames, found));
        const double p = PeerFrame(5000, 1, PickWidth, PickHeight);
        if (p > 0) peer.push_back(p);
    }
    pick.Ours = Median(ours);
    pick.PeerMirror = Median(peer);
    pick.Triangles = found;
    state.counters["ours_ms"] = pick.Ours;
    state.counters["glroom_ms"] = pick.PeerMirror;
    state.counters["objects_found"] = found;
}

// 50,000 tiles with VALTIRO_BENCH_LARGE=1.
BENCHMARK(BM_ControllerPaint)
    ->Apply([](benchmark::internal::Benchmark* b) {
        b->Arg(5000);
        if (benchsupport::LargeSizes()) b->Arg(50000);
    })
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickObjects)->Iterations(1)->Unit(benchmark::kMillisecond);

void Ratio(const char* what, double ours, double peer) {
    if (peer > 0 && ours > 0)
        std::printf(", %s %.1f ms, ratio %.2f", what, peer, ours / peer);
    else
        std::printf(", %s not run", what);
}

} // namespace

int main(int argc, char** argv) {
    if (!benchshell::RunShellBenchmarks(argc, argv, "bench_app_paint")) return 1;
    std::printf("\n");
    for (const auto& [tiles, r] : paints) {
        std::printf("Paint, glroom %d tiles / our room %d tiles (%d triangles), glossy floor, %dx%d, "
                    "shadows on: ours %.1f ms",
                    tiles, r.Tiles, r.Triangles, Width, Height, r.Ours);
        Ratio("glroom shadow+mirror", r.Ours, r.PeerMirror);
        Ratio("glroom shadow only", r.Ours, r.PeerShadow);
        std::printf(" (goal <= 1.0)\n");
    }
    if (pick.Ours > 0) {
        std::printf("PickObjects at the centre, %dx%d, 5000 tiles: ours %.1f ms", PickWidth, PickHeight,
                    pick.Ours);
        Ratio("glroom frame (shadow+mirror)", pick.Ours, pick.PeerMirror);
        std::printf(" (goal <= 1.0)\n");
    }
    return 0;
}
