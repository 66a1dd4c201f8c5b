// The 2D draw pass of a printed sheet on an A4 page at 300 dpi (a QImage of 2480 x 3508 pixels): a
// portrait sheet with 200 texts, 400 dimension lines (their lines, turned labels and arrowheads)
// and 100 frames drawn by the sheet manager's Draw2D through the page renderer, beside plain
// QPainter calls drawing the same primitives (taken once from the pass) with the same fonts and
// transforms, interleaved in one run. Prints ours / direct (goal <= 1.3). Runs on the offscreen
// platform.
#include "BenchSupport.h"
#include "PrintPageSupport.h"
#include "foundation/Matrices.h"
#include "print/PrnDimension.h"
#include "print/PrnSheets.h"
#include "print/PrnText.h"
#include "print/Registration.h"
#include "render/RenderContext.h"
#include "render/gl/GLResources.h"
#include "render/page/QPainter2DImmediateRender.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace foundation;
using namespace print;

namespace {

using namespace printbench;
constexpr int Rounds = 5;

double OurPage(QImage& page, TPrnSheetManager* manager) {
    const auto a = Clock::now();
    QPainter painter(&page);
    TPrintContext context;
    InitPrintContext(context, render::CreateOn(render::Render2DClass, &painter, 0, 0, Dpi, Dpi), 0, {}, {}, 0,
                     0);
    context.Renderer->Clear(0xFFFFFFFFu);
    manager->Draw2D(context);
    FreePrintContext(context);
    painter.end();
    return std::chrono::duration<double>(Clock::now() - a).count() * 1e3;
}

double oursMs = -1, directMs = -1;

void BM_SheetPage(benchmark::State& state) {
    TOwned<TPrnSheetManager> manager = MakeSheet();
    TPrintContext capture;
    auto* recorder = new TCapture();
    InitPrintContext(capture, recorder, 0, {}, {}, Dpi, Dpi);
    manager->Draw2D(capture);
    const std::vector<TPrimitive> primitives = recorder->Out;
    FreePrintContext(capture);
    std::map<int, QFont> fonts;
    QImage ours(PageWidth, PageHeight, QImage::Format_ARGB32_Premultiplied);
    QImage direct(PageWidth, PageHeight, QImage::Format_ARGB32_Premultiplied);
    OurPage(ours, manager.get());
    DirectPage(direct, primitives, fonts);
    std::vector<double> a, b;
    for (auto _ : state)
        for (int r = 0; r < Rounds; ++r) {
            a.push_back(OurPage(ours, manager.get()));
            b.push_back(DirectPage(direct, primitives, fonts));
        }
    oursMs = benchsupport::Median(a);
    directMs = benchsupport::Median(b);
    state.counters["ours_ms"] = oursMs;
    state.counters["direct_ms"] = directMs;
    state.counters["primitives"] = static_cast<double>(primitives.size());
}

BENCHMARK(BM_SheetPage)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    RunPageBenchmarks(argc, argv);
    if (directMs > 0)
        std::printf(
            "\nA4 sheet at 300 dpi with 200 texts, 400 dimensions and 100 frames: ours %.1f ms, direct "
            "QPainter %.1f ms, ratio %.2f (goal <= 1.3)\n",
            oursMs, directMs, oursMs / directMs);
    return 0;
}
