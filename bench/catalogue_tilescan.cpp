// ScanFolder over a generated library of 5,000 tile folders with 1 to 5 pictures each (in 50
// collections), beside std::filesystem::recursive_directory_iterator walking the same tree,
// alternating round by round.
#include "catalogue/Registration.h"
#include "catalogue/TileLib.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
constexpr int Folders = 5000;
constexpr int Collections = 50;

const fs::path& Library() {
    static fs::path root = [] {
        fs::path r = fs::temp_directory_path() / ("valtiro-bench-tiles-" + std::to_string(::getpid()));
        fs::remove_all(r);
        for (int i = 0; i < Folders; ++i) {
            fs::path folder = r / ("Collection " + std::to_string(i % Collections)) /
                              ("T-" + std::to_string(i) + " (matt)#Tile " + std::to_string(i) + "+300+600");
            fs::create_directories(folder);
            for (int k = 0; k <= i % 5; ++k)
                std::ofstream(folder / (std::string(1, static_cast<char>('a' + k)) + ".qc3")) << "jpeg";
            if (i % 3 == 0) std::ofstream(folder / "a.nm") << "bmp";
        }
        return r;
    }();
    return root;
}

std::map<std::string, double> seconds;

template <class F>
void Timed(benchmark::State& state, const std::string& name, F&& body) {
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        body();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    if (runs) seconds[name + "/" + std::to_string(state.range(0))] = total / static_cast<double>(runs);
    state.SetItemsProcessed(state.iterations() * Folders);
}

void BM_ScanFolder(benchmark::State& state) {
    catalogue::RegisterCatalogueClasses();
    Timed(state, "ScanFolder", [&] {
        foundation::TOwned<catalogue::TTilesList> list(
            foundation::TBaseObject::New<catalogue::TTilesList>(nullptr));
        list->ScanFolder(Library(), true);
        if (list->Count != Folders) state.SkipWithError("wrong tile count");
        benchmark::DoNotOptimize(list->Count);
    });
}

void BM_RecursiveIterator(benchmark::State& state) {
    Timed(state, "recursive_directory_iterator", [&] {
        std::size_t files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(Library()))
            if (entry.is_regular_file()) ++files;
        benchmark::DoNotOptimize(files);
    });
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Library();
    for (int round = 1; round <= 3; ++round) {
        benchmark::RegisterBenchmark(("ScanFolder/round" + std::to_string(round)).c_str(), BM_ScanFolder)
            ->Arg(round)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("recursive_directory_iterator/round" + std::to_string(round)).c_str(),
                                     BM_RecursiveIterator)
            ->Arg(round)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto total = [](const std::string& prefix) {
        double sum = 0;
        for (const auto& [name, value] : seconds)
            if (name.rfind(prefix + "/", 0) == 0) sum += value;
        return sum;
    };
    std::printf("\n%d tile folders in %d collections\n", Folders, Collections);
    if (total("recursive_directory_iterator") > 0)
        std::printf("ScanFolder / recursive_directory_iterator = %.2f (goal at most 2)\n",
                    total("ScanFolder") / total("recursive_directory_iterator"));
    fs::remove_all(Library());
    return 0;
}
