// The 2D pass of an A4 sheet of six 84 x 84 mm snapshots of the first room (4 x 3 x 2.6 m, about
// 5,000 tiles, shadows on, a mirror on the wall where glroom has its own) printed at a cap of
// 300 dpi onto a 300 dpi page: each snapshot a bitmap of 992 x 992 whose picture of 1984 x 1984 is
// drawn through 36 tiles of a 661-pixel texture. The shadow cube is made before the timing and kept
// (the scene does not change). Beside the reference room program (glroom, plain OpenGL 3.3 with a
// shadow map and a planar mirror) drawing the same six pictures: frames of 1984 x 1984 with its
// shadow map drawn while it warms up only and no frame presented (SHADOW_ONCE=1 NOSWAP=1), its ms
// per frame x 6. The peer runs as a child process between our rounds. Needs an X server:
// xvfb-run -a env QT_QPA_PLATFORM=xcb LP_NUM_THREADS=0.
#include "gl/RoomScene.h"

#include "print/PrnImages.h"
#include "print/PrnSheets.h"
#include "print/PrnSnapshot.h"
#include "print/Registration.h"
#include "render/RenderContext.h"
#include "render/gl/GLContext.h"
#include "render/gl/GLResources.h"
#include "render/page/QPainter2DImmediateRender.h"
#include "scene/Mirror.h"
#include "scene/ValueObjects.h"

#include "bench/BenchSupport.h"
#include "bench/GLBench.h"

#include <QGuiApplication>
#include <QImage>
#include <QOpenGLFunctions_3_3_Core>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace foundation;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Tiles = 5000, Picture = 1984, Pictures = 6;
constexpr int PageWidth = 2480, PageHeight = 3508;
double ours = -1, peer = -1;

// Ms of one 2D pass of the sheet onto a 300 dpi A4 page, finished on the device.
double PrintSheet(render::gl::TGLContext* c, print::TPrnSheetManager* manager, QImage& page) {
    page.fill(Qt::white);
    const auto a = Clock::now();
    {
        QPainter painter(&page);
        print::TPrintContext context;
        print::InitPrintContext(
            context, render::CreateOn(render::Render2DClass, &painter, PageWidth, PageHeight, 300, 300), 300,
            {}, {}, 0, 0);
        manager->Draw2D(context);
        print::FreePrintContext(context);
    }
    c->F->glFinish();
    return std::chrono::duration<double>(Clock::now() - a).count() * 1e3;
}

void BM_PrintLiveImages(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display: run under xvfb-run with QT_QPA_PLATFORM=xcb");
        return;
    }
    render::gl::TGLContext* c = benchsupport::MakeGLContext(640, 480);
    print::RegisterPrintClasses();
    render::Render2DClass = &render::Make2DRender<render::TQPainter2DImmediateRender>;
    auto room = std::make_unique<scenetest::TRoomScene>(Tiles);
    auto* mirror = room->Scene->Root->Children()->AddNew<scene::TMirror>();
    mirror->SetSizeComponent(0, 1.6);
    mirror->SetSizeComponent(1, 1.2);
    mirror->Position->SetPoint({2.0, 1.5, 0});
    TOwned<print::TPrnSheetManager> manager(TBaseObject::New<print::TPrnSheetManager>(nullptr));
    auto* sheet = manager->Children()->AddNew<print::TPrnSheet>();
    sheet->SetLandscape(false);
    for (int i = 0; i < 6; ++i) {
        auto* snapshot = sheet->Children()->AddNew<print::TPrnSnapshot>();
        snapshot->SetSize(84, 84, 0);
        snapshot->SetPositionPoint({(i % 2) * 90.0 - 45, (i / 2) * 90.0 - 90, 0});
        snapshot->SetScene(room->Scene);
        snapshot->ViewCamera()->Assign(room->Scene->ActiveCamera);
        snapshot->ViewCamera()->AspectAdaptation = true;
    }
    QImage page(PageWidth, PageHeight, QImage::Format_ARGB32);
    PrintSheet(c, manager.get(), page); // meshes uploaded, shadow cube made, targets grown
    std::vector<double> mine, theirs;
    for (auto _ : state) {
        mine.push_back(PrintSheet(c, manager.get(), page));
        const double p = benchsupport::GlroomFrameMs(Tiles, 1, Picture, Picture, 1,
                                                     benchsupport::TGlroomFrames::SteadyShadow);
        if (p > 0) theirs.push_back(p * Pictures);
    }
    // The last page as a picture, to look at.
    if (const char* dump = std::getenv("VALTIRO_BENCH_DUMP")) page.save(dump);
    ours = benchsupport::MedianOf(mine);
    peer = benchsupport::MedianOf(theirs);
    state.counters["ours_ms"] = ours;
    state.counters["peer_ms"] = peer;
    manager.reset();
    room.reset();
    print::ReleaseSharedLiveDepthStencil();
    render::CurrentContext = nullptr;
    render::FreeRenderEngine();
}

BENCHMARK(BM_PrintLiveImages)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The application of the pages' painters, gone before the process's own clean-up.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nA4 sheet of six 84 x 84 mm snapshots of a room of %d tiles, shadows and a mirror on, "
                "cap 300 dpi onto 300 dpi (%d pictures of %d x %d, the shadow kept): ours %.0f ms",
                Tiles, Pictures, Picture, Picture, ours);
    if (peer > 0)
        std::printf(", SHADOW_ONCE=1 NOSWAP=1 glroom %d 1 1 %d %d x %d: %.0f ms, ratio %.2f (goal <= 1.5)\n",
                    Tiles, Picture, Picture, Pictures, peer, ours / peer);
    else
        std::printf(", glroom not run\n");
    std::fflush(stdout);
    return 0;
}
