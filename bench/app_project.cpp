// Save and load of a big project through the project itself (the whole file written beside the
// target, synced and renamed; read, checked, read into fresh parts and swapped in), beside zlib alone
// compressing and inflating the same body bytes, in turn within every round.
//
// The project's scene holds boxes under boxes until its body is about the size of a room laid with
// 75,000 row cells (a 20 x 20 mm mosaic): the room and tiling classes are not in this build, so the
// body is made of the scene objects that are. Runs on the recording render back end.
#include "bench/BenchSupport.h"
#include "tests/app/ScratchProject.h"

#include "app/Project.h"
#include "app/ProjectHistory.h"
#include "app/Projects.h"
#include "app/Registration.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Streams.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"
#include "scene/ChildList.h"
#include "scene/GeometryObjects.h"
#include "scene/Scene.h"
#include "tests/render/FakeRender.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

using foundation::TBaseObject;

// A room of 75,000 cells writes about this many uncompressed body bytes (a cell: its ID, owner
// reference, place, orientation, tile link and cut contour, about 10 clusters).
constexpr std::int64_t TargetBodyBytes = 75000LL * 10 * foundation::ClusterSize;

struct TBench {
    apptest::TScratchProject scratch{"valtiro-bench-project"};
    app::TProject* project = scratch.Project;
    std::string file;
    std::vector<std::uint8_t> body; // the uncompressed body of the project file
    std::vector<std::uint8_t> packed;
    int boxes = 0;

    TBench() {
        // Walls of boxes, each wall a box holding 99 boxes, until the body is big enough.
        scene::TChildList* root = project->SceneObj->Root->Children();
        while (static_cast<std::int64_t>(StoredBody().size()) < TargetBodyBytes) {
            auto* wall = root->AddNew<scene::TCube>();
            wall->SetName("Wall " + std::to_string(boxes));
            for (int i = 0; i < 99; ++i) {
                auto* cell = wall->Children()->AddNew<scene::TCube>();
                cell->SetName("Cell " + std::to_string(i));
                cell->Local[3] = {i * 0.02, boxes * 0.02, 0.0, 1.0};
            }
            boxes += 100;
        }
        body = StoredBody();
        packed.resize(compressBound(body.size()));
        uLongf size = packed.size();
        compress2(packed.data(), &size, body.data(), body.size(), Z_DEFAULT_COMPRESSION);
        packed.resize(size);
        file = (scratch.Folder / "big.qdp").string();
        project->SaveToFile(file);
        std::printf("project: %d boxes, body %.1f MB, file %.1f MB\n", boxes, body.size() / 1e6,
                    std::filesystem::file_size(file) / 1e6);
    }
    ~TBench() { scratch.Free(); }
    std::vector<std::uint8_t> StoredBody() {
        foundation::TMemoryStream stream;
        foundation::SaveClusterFile(stream, project, 99, foundation::ctProject, foundation::ccStored, true);
        // Each save adds a history event: keep the history as it was.
        while (project->History()->Count > 1)
            project->History()->Delete(project->History()->Count - 1);
        return {stream.Memory() + foundation::ClusterPartStartSize, stream.Memory() + stream.Size()};
    }
};

TBench& Bench() {
    static TBench bench;
    return bench;
}

void ProjectSave(benchmark::State& state) {
    TBench& b = Bench();
    benchsupport::TimedRound(state, "project save", 1, [&] {
        b.project->Change(foundation::cfChanged); // a modified project: the counter rises too
        if (!b.project->SaveToFile(b.file)) state.SkipWithError("save failed");
        while (b.project->History()->Count > 1)
            b.project->History()->Delete(b.project->History()->Count - 1);
    });
}

void ZlibCompress(benchmark::State& state) {
    TBench& b = Bench();
    std::vector<std::uint8_t> out(compressBound(b.body.size()));
    benchsupport::TimedRound(state, "zlib compress", 1, [&] {
        uLongf size = out.size();
        compress2(out.data(), &size, b.body.data(), b.body.size(), Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(size);
    });
}

void ProjectLoad(benchmark::State& state) {
    TBench& b = Bench();
    benchsupport::TimedRound(state, "project load", 1, [&] {
        if (b.project->Load(b.file) != 0) state.SkipWithError("load failed");
    });
}

void ZlibInflate(benchmark::State& state) {
    TBench& b = Bench();
    std::vector<std::uint8_t> out(b.body.size());
    benchsupport::TimedRound(state, "zlib inflate", 1, [&] {
        uLongf size = out.size();
        uncompress(out.data(), &size, b.packed.data(), b.packed.size());
        benchmark::DoNotOptimize(size);
    });
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Bench();
    benchsupport::RegisterRounds("project save", &ProjectSave, "zlib compress", &ZlibCompress);
    benchsupport::RegisterRounds("project load", &ProjectLoad, "zlib inflate", &ZlibInflate);
    benchmark::RunSpecifiedBenchmarks();
    benchsupport::PrintRoundsRatio("project save", "zlib compress", "goal: at most 1.5");
    benchsupport::PrintRoundsRatio("project load", "zlib inflate", "goal: at most 10");
    benchmark::Shutdown();
    return 0;
}
