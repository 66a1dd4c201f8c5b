// Installing staged downloads: ApplyUpdates of the download benchmark's 5,000 staged files (hard
// links of sparse files of the listed sizes, made afresh before each run) beside a plain loop
// that makes each folder once and renames the same files into the program folder, alternating
// round by round; prints our ratio and how often the progress bars were repainted (at most every
// 16 ms). Goal: at most 2.0 times the time. Run in a Release build.
#include "BenchSupport.h"
#include "UpdateBenchFiles.h"
#include "services/DownloadProgress.h"
#include "services/Registration.h"
#include "services/RemoteFS.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path Work() {
    static const fs::path folder =
        fs::temp_directory_path() / ("valtiro-bench-install-" + std::to_string(::getpid()));
    return folder;
}

// The files, once, as sparse files of their sizes in a master folder.
const std::vector<benchupdate::TServed>& Files() {
    static const std::vector<benchupdate::TServed> files = [] {
        std::vector<benchupdate::TServed> made = benchupdate::UpdateFiles();
        for (const benchupdate::TServed& file : made) {
            const fs::path at = Work() / "master" / file.Path;
            fs::create_directories(at.parent_path());
            const int fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(file.Size)) != 0) std::abort();
            ::close(fd);
        }
        return made;
    }();
    return files;
}

// A fresh program folder whose staging folder holds every file.
void Stage(const fs::path& program) {
    fs::remove_all(program);
    for (const benchupdate::TServed& file : Files()) {
        const fs::path at = program / "Update" / file.Path;
        fs::create_directories(at.parent_path());
        fs::create_hard_link(Work() / "master" / file.Path, at);
    }
}

// Counts the repaints and keeps the shortest time between two of them.
class TCountingProgress : public services::IDownloadProgress {
public:
    int Paints = 0;
    double ShortestMs = 1e9;
    void ShowInFront() override {}
    void SetProgress(const std::string&, double) override {
        const Clock::time_point now = Clock::now();
        if (Paints > 0)
            ShortestMs = std::min(ShortestMs, std::chrono::duration<double, std::milli>(now - last_).count());
        last_ = now;
        ++Paints;
    }
    void SetOverallProgress(double) override {}
    void WorkBegin(std::int64_t) override {}
    void Work(std::int64_t) override {}
    bool Cancelled() const override { return false; }

private:
    Clock::time_point last_{};
};

int paints = 0;
double shortestPaintMs = 1e9;

void BM_ApplyUpdates(benchmark::State& state) {
    services::RegisterServicesClasses();
    const fs::path program = Work() / "program";
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Stage(program);
        foundation::TOwned<services::TRemoteFS> source(
            foundation::TBaseObject::New<services::TRemoteFS>(nullptr));
        source->SetLocalRoot(program.string());
        TCountingProgress window;
        int pumps = 0;
        const std::function<void()> pump = [&pumps] { ++pumps; };
        state.ResumeTiming();
        const auto start = Clock::now();
        const int result = source->ApplyUpdates("", true, pump, &window);
        total += std::chrono::duration<double>(Clock::now() - start).count();
        ++runs;
        state.PauseTiming();
        if (result != 1 || !fs::exists(program / Files().back().Path))
            state.SkipWithError("a file is missing");
        // The first and the last file are always shown.
        if (window.Paints > 2) shortestPaintMs = std::min(shortestPaintMs, window.ShortestMs);
        paints = std::max(paints, window.Paints);
        source.reset();
        state.ResumeTiming();
    }
    if (runs) benchsupport::Seconds()["ApplyUpdates/" + std::to_string(state.range(0))] = total / runs;
    state.SetItemsProcessed(runs * static_cast<std::int64_t>(Files().size()));
}

void BM_RenameLoop(benchmark::State& state) {
    const fs::path program = Work() / "peer";
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Stage(program);
        state.ResumeTiming();
        const auto start = Clock::now();
        fs::path made;
        for (const benchupdate::TServed& file : Files()) {
            const fs::path target = program / file.Path;
            if (target.parent_path() != made) {
                fs::create_directories(target.parent_path());
                made = target.parent_path();
            }
            if (std::rename((program / "Update" / file.Path).c_str(), target.c_str()) != 0)
                state.SkipWithError("cannot rename");
        }
        total += std::chrono::duration<double>(Clock::now() - start).count();
        ++runs;
    }
    if (runs) benchsupport::Seconds()["RenameLoop/" + std::to_string(state.range(0))] = total / runs;
    state.SetItemsProcessed(runs * static_cast<std::int64_t>(Files().size()));
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Files();
    auto add = [](const std::string& name, void (*body)(benchmark::State&), int round) {
        benchmark::RegisterBenchmark((name + "/round" + std::to_string(round)).c_str(), body)
            ->Arg(round)
            ->Iterations(3)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    };
    for (int round = 1; round <= 3; ++round) {
        add("ApplyUpdates", BM_ApplyUpdates, round);
        add("RenameLoop", BM_RenameLoop, round);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchsupport::PrintRoundsRatio("ApplyUpdates", "RenameLoop", "goal: at most 2.0");
    std::printf("progress repaints per run: at most %d, shortest time between two: %.1f ms\n", paints,
                shortestPaintMs);
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(Work(), ignored);
    return 0;
}
