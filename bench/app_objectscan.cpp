// ScanObjectFolder over a generated object catalogue of 2,000 OBJ models in 40 folders, each with
// its ".jpg" preview beside it, every item's preview then read (the picture found and its bytes
// loaded), beside two walks of the same tree that read the same bytes, all three alternating round
// by round: a plain POSIX one (opendir/readdir; each model's first bytes read, since an ".obj" that
// holds an object file carries its own preview and the ".jpg" beside it is not used; then open,
// fstat, read and close of each preview; the fastest, goal: at most 2 times it) and a
// std::filesystem one doing the same.
#include "app/objects/ObjectCatalogItems.h"
#include "app/shell/Registration.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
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
            char magic[3] = {};
            std::ifstream(entry.path(), std::ios::binary).read(magic, sizeof magic);
            if (std::memcmp(magic, "qp3", 3) == 0) continue;
            std::ifstream picture(fs::path(entry.path()).replace_extension(".jpg"), std::ios::binary);
            buffer.assign(std::istreambuf_iterator<char>(picture), std::istreambuf_iterator<char>());
            bytes += buffer.size();
        }
        if (models != static_cast<std::size_t>(Models)) state.SkipWithError("wrong model count");
        benchmark::DoNotOptimize(bytes);
    });
}

// The models under folder (and its subfolders) and their previews' bytes, through readdir and
// open/fstat/read.
void PosixWalk(const std::string& folder, std::vector<char>& buffer, std::size_t& models,
               std::size_t& bytes) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.' && (!e->d_name[1] || (e->d_name[1] == '.' && !e->d_name[2]))) continue;
        std::string path = folder + "/" + e->d_name;
        if (e->d_type == DT_DIR) {
            PosixWalk(path, buffer, models, bytes);
            continue;
        }
        const std::size_t n = std::strlen(e->d_name);
        if (e->d_type != DT_REG || n < 4 || std::strcmp(e->d_name + n - 4, ".obj") != 0) continue;
        ++models;
        // The model's first bytes tell whether it is an object file with a preview of its own.
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char magic[3] = {};
        const bool objectFile = ::read(fd, magic, sizeof magic) == 3 && std::memcmp(magic, "qp3", 3) == 0;
        ::close(fd);
        if (objectFile) continue;
        path.replace(path.size() - 4, 4, ".jpg");
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size > 0) {
            buffer.resize(static_cast<std::size_t>(st.st_size));
            std::size_t got = 0;
            while (got < buffer.size()) {
                const ssize_t r = ::read(fd, buffer.data() + got, buffer.size() - got);
                if (r <= 0) break;
                got += static_cast<std::size_t>(r);
            }
            bytes += got;
        }
        ::close(fd);
    }
    ::closedir(dir);
}

void BM_PosixWalk(benchmark::State& state) {
    Timed(state, "posix_walk", [&] {
        std::size_t models = 0, bytes = 0;
        std::vector<char> buffer;
        PosixWalk(Library().string(), buffer, models, bytes);
        if (models != static_cast<std::size_t>(Models) || bytes != static_cast<std::size_t>(Models) * 3000)
            state.SkipWithError("wrong model count or preview bytes");
        benchmark::DoNotOptimize(bytes);
    });
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Library();
    const std::pair<const char*, void (*)(benchmark::State&)> bodies[] = {
        {"ScanObjectFolder", BM_ScanObjectFolder},
        {"posix_walk", BM_PosixWalk},
        {"filesystem_walk", BM_FilesystemWalk}};
    for (int round = 1; round <= 3; ++round)
        for (const auto& [name, body] : bodies)
            benchmark::RegisterBenchmark((std::string(name) + "/round" + std::to_string(round)).c_str(), body)
                ->Arg(round)
                ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%d models with their previews in %d folders\n", Models, Folders);
    benchsupport::PrintRoundsRatio("ScanObjectFolder", "posix_walk", "goal at most 2");
    benchsupport::PrintRoundsRatio("ScanObjectFolder", "filesystem_walk", "for comparison");
    fs::remove_all(Library());
    return 0;
}
