// Opening a project as the user waits for it, and saving it. The program's main window is shown in
// the design module with the view 1280 x 720; its room is made 4 x 3 m, 2.6 m high, and its four
// walls and floor are laid with rows of 35 x 35 mm tiles (2 mm joints) as the user lays them: about
// 35,000 cells. The project is saved to a file; then, round by round:
// - open: OpenProjectFile of that file (what File > Open does once the file is chosen: the file
//   read, its records read into fresh parts and swapped in, the journal's base step), then the work
//   it queued on the event loop (the release of the replaced project's memory among it) until the
//   loop is idle, then the view painted; beside libdeflate (the program's own codec) inflating the
//   same body from the same compressed bytes. The parts of the open are printed: read (file read
//   and body inflated), records, fix-ups, swap (the parts swapped in, the modules' records), base
//   step, queued work and, within it, the release of the old project.
// - save: SaveToFile (the whole file written beside the target, synced and renamed) beside
//   libdeflate compressing the same body at the program's level. The save writes the records into
//   the body while worker threads compress its finished pieces (libdeflate, level 6, each piece on
//   one thread) into one zlib stream. Two peers make the same zlib stream of the same body, ready
//   in memory: one libdeflate call on one thread, and the body compressed in the same pieces on
//   the same worker threads (the fastest compression of it on this machine); the ratio is printed
//   to each, the second being the one to the fastest peer. The parts of the save are printed:
//   records (written into the body, the history event among them), the compression still to wait
//   for after them, the file's bytes put together, written, synced, renamed, and the rest (the
//   checks before the save, the modified marks cleared after it).
// Goals: the open at most 8 times the inflate, the save at most 1.5 times the compression.
// Needs an X server: xvfb-run -a -s "-screen 0 1920x1200x24" env QT_QPA_PLATFORM=xcb LP_NUM_THREADS=0.
#include "BenchSupport.h"
#include "MainFormRoom.h"

#include "app/project/ProjectHistory.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Streams.h"
#include "foundation/ZlibPieces.h"

#include <QAbstractEventDispatcher>

#include <libdeflate.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

constexpr int CompressionLevel = 6; // the program's own

// Counts the paints of the view.
class TPaintCounter : public QObject {
public:
    int Paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++Paints;
        return QObject::eventFilter(watched, event);
    }
};
TPaintCounter paints;

struct TBench {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("bench-app-project-" + std::to_string(::getpid()));
    app::TValtiroWebMainForm* form = nullptr;
    app::TProject* project = nullptr;
    std::string file;
    std::vector<std::uint8_t> body; // the uncompressed body of the project file
    std::vector<std::uint8_t> packed;
    int cells = 0;

    TBench() {
        if (!std::getenv("DISPLAY")) {
            std::fprintf(stderr, "no X display: run under xvfb-run with QT_QPA_PLATFORM=xcb\n");
            std::exit(2);
        }
        form = benchroom::ShowMainForm("bench_app_project", folder);
        project = form ? dynamic_cast<app::TProject*>(form->Project) : nullptr;
        if (!project || !benchroom::LayRoom(project, benchroom::TileFor(35000))) {
            std::fprintf(stderr, "the program's window could not be made with its view 1280 x 720\n");
            std::exit(1);
        }
        cells = benchroom::CellsOf(benchroom::RoomOf(project));
        body = StoredBody();
        libdeflate_compressor* compressor = libdeflate_alloc_compressor(CompressionLevel);
        packed.resize(libdeflate_zlib_compress_bound(compressor, body.size()));
        packed.resize(
            libdeflate_zlib_compress(compressor, body.data(), body.size(), packed.data(), packed.size()));
        libdeflate_free_compressor(compressor);
        file = (folder / "big.qdp").string();
        if (!project->SaveToFile(file)) {
            std::fprintf(stderr, "the project could not be saved to %s\n", file.c_str());
            std::exit(1);
        }
        TrimHistory();
        for (app::TProcessorWindow* view : form->findChildren<app::TProcessorWindow*>())
            view->installEventFilter(&paints);
        std::printf("project: %d cells, body %.1f MB, file %.1f MB\n", cells, body.size() / 1e6,
                    std::filesystem::file_size(file) / 1e6);
    }
    // Each save adds a history event: keep the history as it was.
    void TrimHistory() {
        while (project->History()->Count > 1)
            project->History()->Delete(project->History()->Count - 1);
    }
    std::vector<std::uint8_t> StoredBody() {
        foundation::TMemoryStream stream;
        foundation::SaveClusterFile(stream, project, 99, foundation::ctProject, foundation::ccStored, true);
        TrimHistory();
        return {stream.Memory() + foundation::ClusterPartStartSize, stream.Memory() + stream.Size()};
    }
};

TBench& Bench() {
    static TBench bench;
    return bench;
}

// The event loop run until nothing is queued any more.
void RunQueuedWork() {
    QCoreApplication::sendPostedEvents();
    while (QCoreApplication::instance()->eventDispatcher()->processEvents(QEventLoop::AllEvents))
        QCoreApplication::sendPostedEvents();
}

// The parts of the opens, summed.
app::TProject::TOpenTimes openParts;
app::TProject::TSaveTimes saveParts;
int saves = 0;
double queuedSeconds = 0, paintSeconds = 0, frameSeconds = 0;
int opens = 0, paintedByQueue = 0;

void ProjectOpen(benchmark::State& state) {
    TBench& b = Bench();
    paints.Paints = 0;
    benchsupport::TimedRoundThen(
        state, "project open", 1,
        [&] {
            if (!b.project->OpenProjectFile(b.file)) state.SkipWithError("open failed");
            const auto queued = std::chrono::steady_clock::now();
            RunQueuedWork();
            // The open asked for the view's repaint: the queued work painted it, else it is painted here.
            const auto paint = std::chrono::steady_clock::now();
            if (paints.Paints == 0)
                b.project->Controller()->Paint();
            else
                ++paintedByQueue;
            paints.Paints = 0;
            const auto end = std::chrono::steady_clock::now();
            queuedSeconds += std::chrono::duration<double>(paint - queued).count();
            paintSeconds += std::chrono::duration<double>(end - paint).count();
            const app::TProject::TOpenTimes& t = b.project->LastOpenTimes;
            openParts.Read += t.Read;
            openParts.Records += t.Records;
            openParts.Fixups += t.Fixups;
            openParts.Swap += t.Swap;
            openParts.BaseStep += t.BaseStep;
            openParts.Release += t.Release;
            ++opens;
        },
        [&] {
            // Untimed: what one more frame of the opened room costs, to tell the repaint from the rest
            // of the queued work.
            const auto start = std::chrono::steady_clock::now();
            b.project->Controller()->Paint();
            frameSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            paints.Paints = 0;
        });
}

void DeflateInflate(benchmark::State& state) {
    TBench& b = Bench();
    std::vector<std::uint8_t> out(b.body.size());
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    benchsupport::TimedRound(state, "libdeflate inflate", 1, [&] {
        std::size_t made = 0;
        libdeflate_zlib_decompress(decompressor, b.packed.data(), b.packed.size(), out.data(), out.size(),
                                   &made);
        benchmark::DoNotOptimize(made);
    });
    libdeflate_free_decompressor(decompressor);
}

void ProjectSave(benchmark::State& state) {
    TBench& b = Bench();
    benchsupport::TimedRound(state, "project save", 1, [&] {
        b.project->Change(foundation::cfChanged); // a modified project: the counter rises too
        if (!b.project->SaveToFile(b.file)) state.SkipWithError("save failed");
        const app::TProject::TSaveTimes& t = b.project->LastSaveTimes;
        saveParts.Records += t.Records;
        saveParts.Compress += t.Compress;
        saveParts.Bytes += t.Bytes;
        saveParts.Write += t.Write;
        saveParts.Sync += t.Sync;
        saveParts.Rename += t.Rename;
        saveParts.Other += t.Other;
        ++saves;
        b.TrimHistory();
    });
}

void DeflateCompress(benchmark::State& state) {
    TBench& b = Bench();
    std::vector<std::uint8_t> out(b.packed.size() * 2 + 4096);
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(CompressionLevel);
    out.resize(libdeflate_zlib_compress_bound(compressor, b.body.size()));
    benchsupport::TimedRound(state, "libdeflate compress", 1, [&] {
        benchmark::DoNotOptimize(
            libdeflate_zlib_compress(compressor, b.body.data(), b.body.size(), out.data(), out.size()));
    });
    libdeflate_free_compressor(compressor);
}

// The same body made into the same zlib stream by libdeflate on the save's worker threads, piece
// by piece, with nothing else to do: the body is ready in memory.
void DeflatePieces(benchmark::State& state) {
    TBench& b = Bench();
    benchsupport::TimedRound(state, "libdeflate compress in pieces", 1, [&] {
        foundation::TZlibBodyStream stream;
        stream.Write(b.body.data(), b.body.size());
        benchmark::DoNotOptimize(stream.Finish());
    });
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Bench();
    benchsupport::RegisterRounds("project open", &ProjectOpen, "libdeflate inflate", &DeflateInflate);
    for (int round = 1; round <= 3; ++round)
        for (const auto& [name, body] : {std::pair{"project save", &ProjectSave},
                                         {"libdeflate compress", &DeflateCompress},
                                         {"libdeflate compress in pieces", &DeflatePieces}})
            benchmark::RegisterBenchmark((std::string(name) + "/round" + std::to_string(round)).c_str(), body)
                ->Arg(round)
                ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchsupport::PrintRoundsRatio("project open", "libdeflate inflate", "goal: at most 8");
    benchsupport::PrintRoundsRatio("project save", "libdeflate compress", "goal: at most 1.5");
    benchsupport::PrintRoundsRatio("project save", "libdeflate compress in pieces",
                                   "the fastest peer: the same threads, nothing but the compression");
    if (opens > 0) {
        const double n = opens / 1e3;
        std::printf(
            "open, ms per open: read %.0f, records %.0f, fix-ups %.0f, swap %.0f, base step %.0f, queued "
            "work %.0f (of which the old project's release %.0f), paint after it %.0f; the queued work "
            "painted the view in %d of %d opens; one more frame of the opened room %.0f\n",
            openParts.Read / n, openParts.Records / n, openParts.Fixups / n, openParts.Swap / n,
            openParts.BaseStep / n, queuedSeconds / n, openParts.Release / n, paintSeconds / n,
            paintedByQueue, opens, frameSeconds / n);
    }
    if (saves > 0) {
        const double n = saves / 1e3;
        std::printf("save, ms per save: records %.0f, compression after them %.0f, the file's bytes put "
                    "together %.0f, written %.0f, synced %.0f, renamed %.0f, the rest %.0f\n",
                    saveParts.Records / n, saveParts.Compress / n, saveParts.Bytes / n, saveParts.Write / n,
                    saveParts.Sync / n, saveParts.Rename / n, saveParts.Other / n);
    }
    benchmark::Shutdown();
    std::fflush(stdout);
    std::error_code ec;
    std::filesystem::remove_all(Bench().folder, ec);
    std::_Exit(0);
}
