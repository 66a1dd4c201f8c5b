// Opening a catalogue folder of 5,000 tile folders in the grouped tile catalogue box (the folder
// scanned into the box's tile list and the cells built and arranged for the box's width; previews
// wait for their first paint) beside std::filesystem::recursive_directory_iterator walking the same
// folder, alternating round by round.
#include "catalogue/Registration.h"
#include "catalogue/TileCatalogBox.h"

#include "BenchSupport.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

namespace fs = std::filesystem;
// Sizes the tree on disk and is also the tile count the scan must reach, so each folder made has
// to yield exactly one tile.
constexpr int Folders = 5000;

// Builds the tree on the first call and returns the same path afterwards; main makes that first
// call before the rounds, which keeps the disk writes out of the timings.
const fs::path& Folder() {
    static fs::path root = [] {
        // The process id keeps runs going on at once apart; a tree left under a reused id is
        // removed first, as stray folders would upset the tile count.
        fs::path r = fs::temp_directory_path() / ("valtiro-bench-catalogbox-" + std::to_string(::getpid()));
        fs::remove_all(r);
        for (int i = 0; i < Folders; ++i) {
            // For i = 7 the folder is "T-7 (matt)#Tile 7+300+600".
            fs::path folder =
                r / ("T-" + std::to_string(i) + " (matt)#Tile " + std::to_string(i) + "+300+600");
            fs::create_directories(folder);
            std::ofstream(folder / "a.qc3") << "jpeg";
        }
        return r;
    }();
    return root;
}

// One box serves all rounds, made on first use. As a widget it needs the QApplication to exist
// already.
catalogue::TTileCatalogBoxWithGroups* Box() {
    static catalogue::TTileCatalogBoxWithGroups* box = [] {
        auto* b = new catalogue::TTileCatalogBoxWithGroups;
        b->resize(800, 600);
        return b;
    }();
    return box;
}

template <class F>
void Timed(benchmark::State& state, const std::string& name, F&& body) {
    benchsupport::TimedRound(state, name, Folders, std::forward<F>(body));
}

void BM_OpenFolder(benchmark::State& state) {
    catalogue::TTileCatalogBoxWithGroups* box = Box();
    int rebuilds = box->GetRebuildCount();
    Timed(state, "CatalogBoxOpen", [&] {
        box->Tiles()->Clear();
        // Read again after Clear, so that a rebuild caused by emptying the list cannot pass for
        // the one the scan must bring.
        rebuilds = box->GetRebuildCount();
        // The list's change notice rebuilds the box.
        box->Tiles()->ScanFolder(Folder(), false);
        if (box->Tiles()->Count != Folders || box->GetRebuildCount() == rebuilds)
            state.SkipWithError("wrong tile count or no arrangement");
        rebuilds = box->GetRebuildCount();
        benchmark::DoNotOptimize(box->GetRoot());
    });
}

// Walks 10,000 entries, 5,000 folders and one file in each, and counts just the files.
void BM_RecursiveIterator(benchmark::State& state) {
    Timed(state, "recursive_directory_iterator", [&] {
        std::size_t files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(Folder()))
            if (entry.is_regular_file()) ++files;
        benchmark::DoNotOptimize(files);
    });
}

} // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication, which picks its platform when constructed; a value
    // already set is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Returns before the tree is made, so a mistyped option leaves nothing on disk.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    catalogue::RegisterCatalogueClasses();
    Folder();
    benchsupport::RegisterRounds("CatalogBoxOpen", BM_OpenFolder, "recursive_directory_iterator",
                                 BM_RecursiveIterator);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%d tile folders in one catalogue folder\n", Folders);
    benchsupport::PrintRoundsRatio("CatalogBoxOpen", "recursive_directory_iterator", "goal at most 3");
    // The widget has to go while the QApplication still lives; Box() must not be used after this,
    // since its static pointer is not reset.
    delete Box();
    fs::remove_all(Folder());
    return 0;
}
