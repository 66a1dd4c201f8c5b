// Save and load of a big project through the project itself (the whole file written beside the
// target, synced and renamed; read, checked, read into fresh parts and swapped in), beside zlib alone
// compressing and inflating the same body bytes, in turn within every round. A load is timed until
// the open returns; the memory of the parts it replaced, which the program releases on its event
// loop after the open, is released untimed between the rounds and its time printed apart.
//
// The project's room is a 6 x 6 m rectangle whose floor is laid with rows of a 20 x 20 mm mosaic with
// 2 mm joints: about 75,000 row cells. Runs on the recording render back end.
#include "bench/BenchSupport.h"
#include "tests/app/ScratchProject.h"

#include "app/project/Project.h"
#include "app/project/ProjectHistory.h"
#include "app/project/Projects.h"
#include "app/shell/Registration.h"
#include "catalogue/TileLib.h"
#include "catalogue/TilePatterns.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Commands.h"
#include "foundation/Streams.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"
#include "scene/ChildList.h"
#include "scene/Scene.h"
#include "tests/render/FakeRender.h"
#include "tiling/BoxShape.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "tiling/SimpleBoxShapeLink.h"
#include "tiling/TileAreas.h"
#include "tiling/TileRows.h"

#include <QCoreApplication>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

using foundation::TBaseObject;

// The cells laid on a surface.
int CellsOf(tiling::TTileSurface* s) {
    int count = 0;
    for (int a = 0; s && a < s->Areas->Count; ++a) {
        tiling::TTileAreas* bands = s->Areas->Area(a)->TileAreas;
        for (int b = 0; bands && b < bands->Count; ++b)
            if (tiling::TTileAreaRows* rows = bands->Band(b)->Rows)
                for (int r = 0; r < rows->Count; ++r)
                    count += rows->Row(r)->CellCount();
    }
    return count;
}

struct TBench {
    apptest::TScratchProject scratch{"valtiro-bench-project"};
    app::TProject* project = scratch.Project;
    std::string file;
    std::vector<std::uint8_t> body; // the uncompressed body of the project file
    std::vector<std::uint8_t> packed;
    int cells = 0;

    TBench() {
        // The default room made 6 x 6 m, its floor filled with the mosaic.
        tiling::TRoom* room = nullptr;
        if (app::TLayout* layout = project->RoomLayout())
            for (int i = 0; i < layout->Children()->Count && !room; ++i)
                room = dynamic_cast<tiling::TRoom*>(layout->Children()->SceneItem(i));
        if (!room) {
            std::fprintf(stderr, "the new project has no room\n");
            std::exit(1);
        }
        tiling::ShapeParameter(room->Shape, tiling::TRectBoxShape::pWidth)->SetValue(6.0);
        tiling::ShapeParameter(room->Shape, tiling::TRectBoxShape::pLength)->SetValue(6.0);
        room->InvalidateProxyCaps();
        room->RebuildProxyCaps();
        tiling::TSimpleBoxProxyCap* floor = nullptr;
        for (int i = 0; room->ProxyCaps && i < room->ProxyCaps->Count && !floor; ++i)
            if (tiling::TSimpleBoxProxyCap* cap = tiling::proxycaps::Item(room->ProxyCaps, i))
                if (cap->Kind == tiling::pkFloor) floor = cap;
        foundation::TOwned<catalogue::TTileInfo> tile(TBaseObject::New<catalogue::TTileInfo>(nullptr));
        tile->TileName = "Mosaic";
        tile->Code = "MO-20";
        tile->Width = 20;
        tile->Height = 20;
        catalogue::TTilePattern* pattern = nullptr;
        project->TileSetObj->AddTile(tile.get(), pattern);
        if (floor && pattern) {
            floor->Selected = 1;
            foundation::TInsertRowParams p;
            p.SetSource(pattern);
            p.Gap = 0.002;
            p.Alignment = foundation::PackAlignment(1, 1);
            p.ShiftDown = 1; // fill the whole floor
            p.RowCount = 1;
            floor->ExecuteCommand(foundation::cmAddRow, &p);
            floor->Selected = 0;
        }
        cells = CellsOf(floor);
        if (cells < 70000) {
            std::fprintf(stderr, "the floor holds %d cells\n", cells);
            std::exit(1);
        }
        body = StoredBody();
        packed.resize(compressBound(body.size()));
        uLongf size = packed.size();
        compress2(packed.data(), &size, body.data(), body.size(), Z_DEFAULT_COMPRESSION);
        packed.resize(size);
        file = (scratch.Folder / "big.qdp").string();
        if (!project->SaveToFile(file)) {
            std::fprintf(stderr, "the project could not be saved to %s\n", file.c_str());
            std::exit(1);
        }
        std::printf("project: %d cells, body %.1f MB, file %.1f MB\n", cells, body.size() / 1e6,
                    std::filesystem::file_size(file) / 1e6);
    }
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

// The load the user waits for; then, untimed, what the program does next on its event loop: the
// memory of the replaced parts is released (timed on its own and printed).
double releaseSeconds = 0;
int releases = 0;

void ProjectLoad(benchmark::State& state) {
    TBench& b = Bench();
    benchsupport::TimedRoundThen(
        state, "project load", 1,
        [&] {
            if (b.project->Load(b.file) != 0) state.SkipWithError("load failed");
        },
        [&] {
            auto start = std::chrono::steady_clock::now();
            QCoreApplication::sendPostedEvents();
            releaseSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ++releases;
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
    benchsupport::PrintRoundsRatio("project load", "zlib inflate", "goal: at most 3");
    if (releases > 0)
        std::printf("after a load, the replaced project's memory released on the event loop: %.0f ms\n",
                    releaseSeconds / releases * 1e3);
    benchmark::Shutdown();
    // Freed here, not by a static destructor: those run after the thread's own objects are gone.
    Bench().scratch.Free();
    return 0;
}
