// The JPEG export of the print module ("Print to file"): three A4 sheets of bench_print_page's
// texts, dimension lines and frames written as 2480 x 3508 pages at 300 dpi and quality 100,
// 4:4:4, beside the same QPainter calls on a QImage of the page followed by libjpeg-turbo's
// tjCompress2 of each picture and a plain write of its bytes, interleaved in one run. Prints ours /
// peer (goal <= 1.2). Runs on the offscreen platform.
#include "BenchSupport.h"
#include "PrintPageSupport.h"
#include "catalogue/PreviewGen.h"
#include "platform/AtomicFile.h"
#include "print/ModPrint.h"
#include "print/PrinterJobs.h"
#include "print/Registration.h"
#include "render/RenderContext.h"
#include "render/gl/GLResources.h"
#include "render/page/QPainter2DImmediateRender.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace printbench;

namespace {

namespace fs = std::filesystem;
// With a single iteration of the benchmark, three rounds give three samples per timing, and the
// median is the middle one.
constexpr int Sheets = 3, Rounds = 3;

// Returns wall-clock milliseconds. The sheet range is set again on each call, counted from zero
// with the last sheet included, so 0 to 2 covers all three.
double OurExport(TModPrint* module, const std::string& base) {
    const auto a = Clock::now();
    module->FirstSheet = 0;
    module->LastSheet = Sheets - 1;
    module->ExportJpegPages(base, 300);
    return std::chrono::duration<double>(Clock::now() - a).count() * 1e3;
}

// Creating the compressor and allocating the page image count towards the time. The fonts map
// belongs to the caller and is passed to each call, so whatever DirectPage keeps in it outlasts
// one export.
double PeerExport(const std::vector<std::vector<TPrimitive>>& pages, std::map<int, QFont>& fonts,
                  const std::string& base) {
    const auto a = Clock::now();
    tjhandle handle = tjInitCompress();
    QImage page(PageWidth, PageHeight, QImage::Format_RGB32);
    // One image serves all pages, so each picture must be compressed before the next is drawn over
    // it. File names count from 1: index 0 goes to base_1.jpg.
    for (std::size_t i = 0; i < pages.size(); ++i) {
        DirectPage(page, pages[i], fonts);
        // A null pointer makes TurboJPEG allocate the output buffer itself, which is why it is
        // released with tjFree and starts as null again for each page.
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        // Format_RGB32 keeps 0xffRRGGBB in a 32-bit word, which little-endian memory holds as B,
        // G, R and an unused byte, hence TJPF_BGRX. The pitch is given in bytes: 2480 pixels x 4 =
        // 9920.
        tjCompress2(handle, page.constBits(), PageWidth, static_cast<int>(page.bytesPerLine()), PageHeight,
                    TJPF_BGRX, &jpeg, &size, TJSAMP_444, 100, 0);
        if (FILE* f = std::fopen((base + "_" + std::to_string(i + 1) + ".jpg").c_str(), "wb")) {
            std::fwrite(jpeg, 1, size, f);
            std::fclose(f);
        }
        tjFree(jpeg);
    }
    tjDestroy(handle);
    return std::chrono::duration<double>(Clock::now() - a).count() * 1e3;
}

// The parts of ours past the drawing, on the peer's last picture: EncodeJpeg, and the safe write
// (temporary file, fsync, rename) of its bytes.
void OurEncodeAndWrite(const QImage& page, const std::string& file, double& encodeMs, double& writeMs) {
    const auto a = Clock::now();
    const std::vector<std::uint8_t> jpeg = catalogue::EncodeJpeg(page, 100);
    const auto b = Clock::now();
    // The view borrows the vector's bytes without copying them, so jpeg has to live until the call
    // returns.
    platform::AtomicWriteFile(file,
                              std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
    const auto c = Clock::now();
    encodeMs = std::chrono::duration<double>(b - a).count() * 1e3;
    writeMs = std::chrono::duration<double>(c - b).count() * 1e3;
}

// Carry the medians from the benchmark to main. They stay at -1 when the benchmark does not run,
// for instance when a filter leaves it out.
double oursMs = -1, peerMs = -1, encodeMs = -1, writeMs = -1, tjMs = -1;

void BM_JpegExport(benchmark::State& state) {
    // The process id keeps runs going on at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("valtiro-bench-export-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    SetPrinterFactory([] { return std::make_shared<TPrinterHost>(); });
    TOwned<TModPrint> module(TBaseObject::New<TModPrint>(nullptr));
    module->ModuleScene();
    TPrnSheetManager* manager = module->SheetManager();
    // The default sheet gives way to three plain ones of the page benchmark's content.
    while (manager->SheetCount() > 0)
        FreeObject(manager->Sheet(0));
    std::vector<std::vector<TPrimitive>> pages;
    // Each content is built twice from the same number (11, 12, 13): once in the module's manager
    // for our export, once in a manager of its own so that the recording holds that sheet alone.
    for (int i = 0; i < Sheets; ++i) {
        auto* sheet = manager->Children()->AddNew<TPrnSheet>();
        FillSheet(sheet, 11 + i);
        TOwned<TPrnSheetManager> single(TBaseObject::New<TPrnSheetManager>(nullptr));
        FillSheet(single->Children()->AddNew<TPrnSheet>(), 11 + i);
        TPrintContext capture;
        auto* recorder = new TCapture();
        InitPrintContext(capture, recorder, 0, {}, {}, Dpi, Dpi);
        single->Draw2D(capture);
        // Copies the recorded primitives before the context using the recorder is freed.
        pages.push_back(recorder->Out);
        FreePrintContext(capture);
    }
    manager->SelectSheet(0);
    std::map<int, QFont> fonts;
    const std::string ours = (dir / "ours").string(), peer = (dir / "peer").string();
    // One untimed export of each side first, so that first-use costs stay out of the samples.
    OurExport(module.get(), ours);
    PeerExport(pages, fonts, peer);
    QImage picture(PageWidth, PageHeight, QImage::Format_RGB32);
    // The single-page timings all use this picture of the first sheet, drawn once outside the
    // clock.
    DirectPage(picture, pages[0], fonts);
    tjhandle handle = tjInitCompress();
    std::vector<double> a, b, e, w, t;
    for (auto _ : state)
        for (int r = 0; r < Rounds; ++r) {
            a.push_back(OurExport(module.get(), ours));
            b.push_back(PeerExport(pages, fonts, peer));
            double encode = 0, write = 0;
            OurEncodeAndWrite(picture, (dir / "part.jpg").string(), encode, write);
            e.push_back(encode);
            w.push_back(write);
            const auto t0 = Clock::now();
            unsigned char* jpeg = nullptr;
            unsigned long size = 0;
            // Same quality and subsampling as in PeerExport, but with the handle made beforehand,
            // so this sample covers only compressing one page and freeing its buffer.
            tjCompress2(handle, picture.constBits(), PageWidth, static_cast<int>(picture.bytesPerLine()),
                        PageHeight, TJPF_BGRX, &jpeg, &size, TJSAMP_444, 100, 0);
            tjFree(jpeg);
            t.push_back(std::chrono::duration<double>(Clock::now() - t0).count() * 1e3);
        }
    tjDestroy(handle);
    oursMs = benchsupport::Median(a);
    peerMs = benchsupport::Median(b);
    encodeMs = benchsupport::Median(e);
    writeMs = benchsupport::Median(w);
    tjMs = benchsupport::Median(t);
    state.counters["ours_ms"] = oursMs;
    state.counters["peer_ms"] = peerMs;
    // The module goes before the printer factory it was created under is withdrawn.
    module.reset();
    SetPrinterFactory(nullptr);
    fs::remove_all(dir);
}

BENCHMARK(BM_JpegExport)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Has to come before the printing, since the benchmark fills in the medians read below.
    RunPageBenchmarks(argc, argv);
    if (peerMs > 0)
        std::printf(
            "\nJPEG export of three A4 sheets at 300 dpi: ours %.1f ms, QPainter + tjCompress2 %.1f ms, "
            "ratio %.2f (goal <= 1.2)\n",
            oursMs, peerMs, oursMs / peerMs);
    // These figures are for one page, while the totals above cover three.
    if (encodeMs > 0)
        std::printf(
            "One page: EncodeJpeg %.1f ms beside tjCompress2 %.1f ms; the safe write of its bytes %.1f ms\n",
            encodeMs, tjMs, writeMs);
    return 0;
}
