// One drag-over step of a catalogue model of 50,000 triangles through the whole shell: the model
// dragged from the object catalogue over the walls of a real 4 x 3 m room (2.6 m high) laid with
// rows of 100 x 100 mm tiles, the view 1920 x 1080 on the OpenGL back end. A step is what the view
// does for each drag move: the snapping pick under the pointer, the move of the model and the
// repaint. Beside it, interleaved in one run, the reference room program (glroom) draws a frame at
// the same triangle count (room and model) with shadows; goal: at most 1.5 times glroom's frame.
// Needs an X server with room for the side panels: xvfb-run -a -s "-screen 0 3000x1400x24" env
// QT_QPA_PLATFORM=xcb LP_NUM_THREADS=0.
#include "AppShellBench.h"

#include "app/design/ModDesign.h"
#include "app/objects/ModObjectCatalog.h"
#include "app/objects/ObjectCatalogPanel.h"

#include <benchmark/benchmark.h>

#include <fstream>

namespace {

using namespace benchshell;
namespace fs = std::filesystem;
constexpr int Width = 1920, Height = 1080, Steps = 20;
// A sheet of 250 x 100 quads, two triangles each, 1.2 x 0.5 m.
constexpr int QuadsX = 250, QuadsY = 100, ModelTriangles = QuadsX * QuadsY * 2;

using TObjectShell = TShell<app::TModObjectCatalog>;

struct TResult {
    double Ours = -1, Peer = -1;
    int Triangles = 0;
    bool Hosted = false;
};
TResult result;

fs::path MakeModel() {
    const fs::path folder =
        fs::temp_directory_path() / ("valtiro-bench-catalogdrag-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream obj(folder / "Sheet.obj");
    for (int y = 0; y <= QuadsY; ++y)
        for (int x = 0; x <= QuadsX; ++x)
            obj << "v " << 1.2 * x / QuadsX << ' ' << 0.5 * y / QuadsY << ' ' << 0.02 * ((x + y) % 2) << '\n';
    for (int y = 0; y < QuadsY; ++y)
        for (int x = 0; x < QuadsX; ++x) {
            const int a = y * (QuadsX + 1) + x + 1, b = a + 1, c = a + QuadsX + 2, d = a + QuadsX + 1;
            obj << "f " << a << ' ' << b << ' ' << c << "\nf " << a << ' ' << c << ' ' << d << '\n';
        }
    return folder;
}

// The card of the model made the grid's selection.
bool SelectModelCard(app::TObjectCatalogBoxWithGroups& box) {
    std::vector<ui::Ref<ui::ILayout>> stack{box.GetRoot()};
    while (!stack.empty()) {
        auto node = stack.back();
        stack.pop_back();
        if (!node) continue;
        if (node->GetID() == box.GetItemLayout()->GetID()) {
            box.SelectedNode = node;
            return true;
        }
        for (int i = node->GetChildCount() - 1; i >= 0; --i)
            stack.push_back(node->GetChild(i));
    }
    return false;
}

// Ms per drag-over step, finished on the device, inside a drag from the catalogue (the drag enters
// first, untimed, and loads the model; the pointer then moves a little every step); the drag ends
// cancelled, which frees the model.
double OurSteps(TObjectShell& shell, int n, bool& hosted) {
    app::TObjectCatalogBoxWithGroups* box = shell.Module->CatalogPanel->Box;
    return DragOverStepsMs(shell, Width, Height, n, hosted, [&] { box->OnBeginDrag(box); });
}

void BM_CatalogDragStep(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display: run under xvfb-run with QT_QPA_PLATFORM=xcb");
        return;
    }
    const fs::path folder = MakeModel();
    TObjectShell shell;
    if (!shell.Make(Width, Height, 100, false) || !shell.Module->CatalogPanel) {
        state.SkipWithError(
            "the view could not be made 1920 x 1080 (screen too small for it and the side panels?)");
        return;
    }
    app::TObjectCatalogBoxWithGroups& box = *shell.Module->CatalogPanel->Box;
    box.Items()->Clear();
    app::ScanObjectFolder(box.Items(), folder, false);
    box.Refresh();
    if (box.Items()->Count != 1 || !SelectModelCard(box)) {
        state.SkipWithError("the model's card is not in the catalogue");
        return;
    }
    TTiledRoom& room = *shell.room;
    shell.processor->Paint();
    bool hosted = false;
    OurSteps(shell, 3, hosted);
    std::vector<double> ours, peer;
    const int triangles = room.Triangles() + ModelTriangles;
    for (auto _ : state) {
        ours.push_back(OurSteps(shell, Steps, hosted));
        const double p = PeerFrame(triangles / 2, 0, Width, Height);
        if (p > 0) peer.push_back(p);
    }
    result.Ours = Median(ours);
    result.Peer = Median(peer);
    result.Triangles = triangles;
    result.Hosted = hosted;
    state.counters["ours_ms"] = result.Ours;
    state.counters["glroom_ms"] = result.Peer;
    state.counters["triangles"] = result.Triangles;
    std::error_code ec;
    fs::remove_all(folder, ec);
}

BENCHMARK(BM_CatalogDragStep)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!benchshell::RunShellBenchmarks(argc, argv, "bench_app_catalogdrag")) return 1;
    if (result.Ours > 0) {
        std::printf("\nCatalogue model drag-over step (snapping pick, move, repaint), %dx%d, a model of %d "
                    "triangles over walls of 100 mm tiles (%d triangles in all)%s: ours %.1f ms",
                    Width, Height, ModelTriangles, result.Triangles, result.Hosted ? "" : " [not hosted]",
                    result.Ours);
        if (result.Peer > 0)
            std::printf(", glroom frame with shadow at %d tiles %.1f ms, ratio %.2f (goal <= 1.5)\n",
                        result.Triangles / 2, result.Peer, result.Ours / result.Peer);
        else
            std::printf(", glroom not run\n");
    }
    return 0;
}
