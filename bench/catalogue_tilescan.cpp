// ScanFolder over a generated library of 5,000 tile folders with 1 to 5 pictures each (in 50
// collections), beside std::filesystem::recursive_directory_iterator walking the same tree,
// alternating round by round.
#include "catalogue/Registration.h"
#include "catalogue/TileLib.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

namespace fs = std::filesystem;
constexpr int Folders = 5000;
constexpr int Collections = 50;

const fs::path& Library() {
    static fs::path root = [] {
        fs::path r = fs::temp_directory_path() / ("valtiro-bench-tiles-" + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left, since extra folders would
        // upset the tile count.
        fs::remove_all(r);
        for (int i = 0; i < Folders; ++i) {
            // Folder 57 becomes "Collection 7/T-57 (matt)#Tile 57+300+600"; each collection gets
            // 100 tile folders.
            fs::path folder = r / ("Collection " + std::to_string(i % Collections)) /
                              ("T-" + std::to_string(i) + " (matt)#Tile " + std::to_string(i) + "+300+600");
            fs::create_directories(folder);
            // Folder 7 gets a.qc3, b.qc3 and c.qc3, as 7 % 5 = 2. Over all folders that makes
            // 15,000 such files, and the .nm files below add 1,667. Their contents are a few
            // letters, not real pictures.
            for (int k = 0; k <= i % 5; ++k)
                std::ofstream(folder / (std::string(1, static_cast<char>('a' + k)) + ".qc3")) << "jpeg";
            if (i % 3 == 0) std::ofstream(folder / "a.nm") << "bmp";
        }
        return r;
    }();
    return root;
}

template <class F>
void Timed(benchmark::State& state, const std::string& name, F&& body) {
    benchsupport::TimedRound(state, name, Folders, std::forward<F>(body));
}

void BM_ScanFolder(benchmark::State& state) {
    catalogue::RegisterCatalogueClasses();
    Timed(state, "ScanFolder", [&] {
        // A fresh list per run, so nothing carries over from the scan before; it is also freed
        // within the body.
        foundation::TOwned<catalogue::TTilesList> list(
            foundation::TBaseObject::New<catalogue::TTilesList>(nullptr));
        list->ScanFolder(Library(), true);
        // Each generated folder must give exactly one tile, however many pictures it holds.
        if (list->Count != Folders) state.SkipWithError("wrong tile count");
        benchmark::DoNotOptimize(list->Count);
    });
}

void BM_RecursiveIterator(benchmark::State& state) {
    Timed(state, "recursive_directory_iterator", [&] {
        std::size_t files = 0;
        // The peer only walks and counts, building no list, so the ratio shows what ScanFolder
        // adds to the bare walk.
        for (const auto& entry : fs::recursive_directory_iterator(Library()))
            if (entry.is_regular_file()) ++files;
        benchmark::DoNotOptimize(files);
    });
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Writes the tree before the benchmarks run, so that its creation is not timed.
    Library();
    benchsupport::RegisterRounds("ScanFolder", BM_ScanFolder, "recursive_directory_iterator",
                                 BM_RecursiveIterator);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%d tile folders in %d collections\n", Folders, Collections);
    benchsupport::PrintRoundsRatio("ScanFolder", "recursive_directory_iterator", "goal at most 2");
    // The static path does not delete its folder by itself. The early return above comes before
    // the tree is made, so it leaves nothing behind.
    fs::remove_all(Library());
    return 0;
}
