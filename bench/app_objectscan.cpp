// ScanObjectFolder over a generated object catalogue of 2,000 OBJ models in 40 folders, each with
// its ".jpg" preview beside it, every item's preview then read (the picture found and its bytes
// loaded), beside a plain std::filesystem walk of the same tree that reads the same preview bytes,
// alternating round by round; goal: at most 2 times the walk.
#include "app/objects/ObjectCatalogItems.h"
#include "app/shell/Registration.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr int Models = 2000;
constexpr int Folders = 40;

const fs::path& Library() {
    static fs::path root = [] {
        fs::path r = fs::temp_directory_path() / ("valtiro-bench-objects-" + std::to_string(::getpid()));
        fs::remove_all(r);
        const std::string picture(3000, 'j'); // the bytes of a small preview
        for (int i = 0; i < Models; ++i) {
            const fs::path folder = r / ("Folder " + std::to_string(i % Folders));
            fs::create_directories(folder);
            const std::string name = "Model " + std::to_string(i);
            std::ofstream(folder / (name + ".obj")) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
            std::ofstream(folder / (name + ".jpg"), std::ios::binary) << picture;
        }
        return r;
    }();
    return root;
}

template <class F>
void Timed(benchmark::State& state, const std::string& name, F&& body) {
    benchsupport::TimedRound(state, name, Models, std::forward<F>(body));
}

void BM_ScanObjectFolder(benchmark::State& state) {
    app::RegisterAllClasses();
    Timed(state, "ScanObjectFolder", [&] {
        foundation::TOwned<app::TMeshInfoList> list(
            foundation::TBaseObject::New<app::TMeshInfoList>(nullptr));
        app::ScanObjectFolder(list.get(), Library(), true);
        std::size_t bytes = 0;
        for (int i = 0; i < list->Count; ++i)
            if (auto* item = dynamic_cast<app::TMeshInfo2*>(list->Item(i))) {
                app::TMeshPreviewResource* preview = item->PreviewResource();
                if (preview->ReadModelPreview() && preview->EnsureData())
                    bytes += static_cast<std::size_t>(preview->GetStream()->Size());
            }
        if (list->Count != Models || bytes != static_cast<std::size_t>(Models) * 3000)
            state.SkipWithError("wrong model count or preview bytes");
        benchmark::DoNotOptimize(bytes);
    });
}

void BM_FilesystemWalk(benchmark::State& state) {
    Timed(state, "filesystem_walk", [&] {
        std::size_t models = 0, bytes = 0;
        std::vector<char> buffer;
        for (const auto& entry : fs::recursive_directory_iterator(Library())) {
            if (!entry.is_regular_file() || entry.path().extension() != ".obj") continue;
            ++models;
            std::ifstream picture(fs::path(entry.path()).replace_extension(".jpg"), std::ios::binary);
            buffer.assign(std::istreambuf_iterator<char>(picture), std::istreambuf_iterator<char>());
            bytes += buffer.size();
        }
        if (models != static_cast<std::size_t>(Models)) state.SkipWithError("wrong model count");
        benchmark::DoNotOptimize(bytes);
    });
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Library();
    benchsupport::RegisterRounds("ScanObjectFolder", BM_ScanObjectFolder, "filesystem_walk",
                                 BM_FilesystemWalk);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%d models with their previews in %d folders\n", Models, Folders);
    benchsupport::PrintRoundsRatio("ScanObjectFolder", "filesystem_walk", "goal at most 2");
    fs::remove_all(Library());
    return 0;
}
