// The memory a laid tile costs with the 3D view shown. The program's main window is shown with its
// project in the design module and the view 1280 x 720; the project's room is made 4 x 3 m, 2.6 m
// high, and its four walls, then its floor (glossy, so that the floor mirrors the room) are laid as
// the user lays them: the surfaces selected, a square tile of the tile set made current and Add row
// pressed with Shift held (the rows fill the surfaces), each an undo step; then the view draws three
// frames with shadows. Each room is built in a fresh process of this program, which reads its own
// peak resident set (VmHWM, and VmRSS) from /proc/self/status after the frames; the same program
// with the room left bare is the empty program. Beside it, in the same run, the reference room
// program (glroom) draws as many tiles with shadow and mirror, its peak resident set taken from the
// kernel when it ends (wait4); glroom with no tiles is its empty program.
// Printed: KB per cell above the empty program and our ratio to glroom's KB per tile; goal at most
// 3 KB per cell at 35,000 cells.
// Needs an X server: xvfb-run -a -s "-screen 0 1920x1200x24" env QT_QPA_PLATFORM=xcb LP_NUM_THREADS=0.
#include "BenchSupport.h"

#include "app/shell/MainForm.h"
#include "app/design/ModDesign.h"
#include "app/modules/Modules.h"
#include "app/shell/Processor.h"
#include "app/shell/ProcessorWindow.h"
#include "app/project/Project.h"
#include "app/shell/Registration.h"
#include "app/rooms/RoomLayout.h"
#include "catalogue/TileLib.h"
#include "catalogue/TilePatterns.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/Commands.h"
#include "platform/ProgramFolder.h"
#include "render/RenderServices.h"
#include "render/gl/GLContext.h"
#include "scene/ChildList.h"
#include "services/UserActionsLog.h"
#include "tiling/BoxShape.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "tiling/SimpleBoxShapeLink.h"
#include "tiling/SurfaceAreas.h"
#include "tiling/TileAreas.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int Width = 1280, Height = 720, Frames = 3;
constexpr const char* RoomOption = "--memory-room=";

// The tile size (mm, square, 2 mm joints) that lays about that many cells on the room's walls and
// floor (48.4 m2).
double TileFor(int cells) {
    return cells >= 100000 ? 20 : cells >= 35000 ? 35 : 71;
}

// A field of /proc/self/status in KB, or -1.
long StatusKB(const char* field) {
    std::ifstream in("/proc/self/status");
    const std::string key = std::string(field) + ":";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
    return -1;
}

// Shift held while the rows are added: they fill their surfaces.
class TShiftHeld : public services::ILogEnvironment {
public:
    std::int16_t KeyState(int key) override {
        return static_cast<std::int16_t>(key == app::vkShift ? -128 : 0);
    }
};

// A square tile of the size with a picture of 64 x 64 pixels, added to the project's tile set.
catalogue::TTilePattern* AddTile(app::TProject* project, const std::string& name, double mm, QRgb colour) {
    foundation::TOwned<catalogue::TTileInfo> info(
        foundation::TBaseObject::New<catalogue::TTileInfo>(nullptr));
    info->TileName = name;
    info->Code = name;
    info->Width = mm;
    info->Height = mm;
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG", 90);
    info->Images->Add()->GetStream()->Assign(std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()));
    catalogue::TTilePattern* pattern = nullptr;
    project->TileSetObj->AddTile(info.get(), pattern);
    return pattern;
}

int CellsOf(tiling::TRoom* room) {
    int cells = 0;
    for (int i = 0; i < room->ProxyCaps->Count; ++i) {
        tiling::TSimpleBoxProxyCap* cap = tiling::proxycaps::Item(room->ProxyCaps, i);
        for (int a = 0; a < cap->Areas->Count; ++a) {
            tiling::TTileAreas* bands = cap->Areas->Area(a)->TileAreas;
            for (int b = 0; b < bands->Count; ++b)
                if (tiling::TTileAreaRows* rows = bands->Band(b)->Rows)
                    for (int r = 0; r < rows->Count; ++r)
                        cells += rows->Row(r)->CellCount();
        }
    }
    return cells;
}

// The room of one process (tiles of mm, none for 0): made, drawn, measured and printed; the
// process ends without freeing it.
int MeasureRoom(double mm) {
    if (!std::getenv("DISPLAY")) return 2;
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    setenv("LP_NUM_THREADS", "0", 0);
    render::gl::EnableContextSharing();
    static int qtArgc = 1;
    static char name[] = "bench_app_memory";
    static char* qtArgv[] = {name, nullptr};
    new QApplication(qtArgc, qtArgv);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("bench-app-memory-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    app::RegisterAllClasses();
    platform::OverrideProgramFolder(folder);
    render::gl::InstallGLBackEnd();
    render::FreeRenderEngine();
    render::CreateRenderEngine(0, &render::Make2DRender<render::T2DRender>,
                               &render::Make2DRender<render::T2DRender>);
    auto* form = new app::TValtiroWebMainForm;
    form->resize(Width + 600, Height + 200);
    form->show();
    if (!QTest::qWaitForWindowExposed(form)) return 3;
    QCoreApplication::processEvents();
    auto* project = dynamic_cast<app::TProject*>(form->Project);
    if (!project || !project->Controller() || !project->RoomLayout()) return 3;
    tiling::TRoom* room = nullptr;
    for (int i = 0; !room && i < project->RoomLayout()->Children()->Count; ++i)
        room = dynamic_cast<tiling::TRoom*>(project->RoomLayout()->Children()->SceneItem(i));
    if (!room) return 3;
    tiling::ShapeParameter(room->Shape, 0)->SetValue(3.0);
    tiling::ShapeParameter(room->Shape, 1)->SetValue(4.0);
    room->Height->SetValue(2.6);
    room->InvalidateProxyCaps();
    room->RebuildProxyCaps();
    foundation::TSwitchModuleParams module;
    module.ModuleClass = &foundation::ClassOf<app::TModDesign>();
    project->ExecuteProjectCommand(foundation::cmSwitchModule, &module);
    auto* design = dynamic_cast<app::TModDesign*>(project->Controller()->ActiveModule);
    if (!design) return 3;
    // The view 1280 x 720 beside the side panels.
    const QList<app::TProcessorWindow*> views = form->findChildren<app::TProcessorWindow*>();
    if (views.size() != 1) return 3;
    for (int i = 0; i < 5 && views[0]->size() != QSize(Width, Height); ++i) {
        form->resize(form->width() + Width - views[0]->width(), form->height() + Height - views[0]->height());
        QCoreApplication::processEvents();
        QTest::qWait(10);
    }
    if (views[0]->size() != QSize(Width, Height)) return 4;
    project->Controller()->Journal->CommitStep(1);
    if (mm > 0) {
        TShiftHeld shift;
        services::SetLogEnvironment(&shift);
        catalogue::TTilePattern* wall = AddTile(project, "Wall", mm, qRgb(200, 190, 170));
        catalogue::TTilePattern* floor = AddTile(project, "Floor", mm, qRgb(120, 110, 100));
        if (auto* info = dynamic_cast<catalogue::TPatternTileInfo*>(floor->Tile)) info->Glossy = true;
        for (std::uint8_t kind : {tiling::pkWall, tiling::pkFloor}) {
            for (int i = 0; i < room->ProxyCaps->Count; ++i) {
                tiling::TSimpleBoxProxyCap* cap = tiling::proxycaps::Item(room->ProxyCaps, i);
                cap->Selected = cap->Kind == kind ? 1 : 0;
            }
            foundation::TCurrentTileParams current;
            current.Tile = kind == tiling::pkWall ? wall : floor;
            design->ExecuteCommand(foundation::cmSetCurrentTile, &current);
            design->ExecuteCommand(foundation::cmAddRow, nullptr);
        }
        for (int i = 0; i < room->ProxyCaps->Count; ++i)
            tiling::proxycaps::Item(room->ProxyCaps, i)->Selected = 0;
        services::SetLogEnvironment(nullptr);
    }
    for (int i = 0; i < Frames; ++i) {
        project->Controller()->Paint();
        QCoreApplication::processEvents();
    }
    std::printf("cells %d hwm %ld rss %ld\n", CellsOf(room), StatusKB("VmHWM"), StatusKB("VmRSS"));
    std::fflush(stdout);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::_Exit(0);
}

// Runs the program with the arguments: its standard output, and its peak resident set in KB as
// the kernel counted it when it ended. False when it could not run or failed.
bool Run(const std::vector<std::string>& args, std::string& output, long& maxrss) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return false;
    }
    output.clear();
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    maxrss = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct TRoomFigures {
    int Cells = -1;
    long Peak = -1, Current = -1; // KB
};

// Our room of that tile size (0: bare) in a fresh process.
TRoomFigures OurRoom(double mm) {
    TRoomFigures f;
    std::string out;
    long maxrss = 0;
    if (Run({"/proc/self/exe", RoomOption + std::to_string(mm)}, out, maxrss))
        std::sscanf(out.c_str(), "cells %d hwm %ld rss %ld", &f.Cells, &f.Peak, &f.Current);
    return f;
}

// glroom's room of that many tiles (shadow and mirror), or Cells -1 when it cannot run.
TRoomFigures PeerRoom(int tiles) {
    TRoomFigures f;
#ifdef VALTIRO_GLROOM
    std::string out;
    long maxrss = 0;
    if (!Run({VALTIRO_GLROOM, std::to_string(tiles), "1", "1", std::to_string(Width), std::to_string(Height)},
             out, maxrss))
        return f;
    // Two triangles a tile, and two for each of the five surfaces' joint backing.
    if (const char* at = std::strstr(out.c_str(), "tris="))
        f.Cells = std::max(0, (std::atoi(at + 5) - 10) / 2);
    f.Peak = maxrss;
#else
    (void)tiles;
#endif
    return f;
}

double PerCell(long kb, long emptyKb, int cells) {
    return cells > 0 && kb > 0 && emptyKb > 0 ? static_cast<double>(kb - emptyKb) / cells : -1;
}

struct TResult {
    TRoomFigures Ours, Peer;
    double OursPerCell = -1, OursCurrentPerCell = -1, PeerPerTile = -1;
};
std::map<int, TResult> results;
TRoomFigures ourEmpty, peerEmpty;

void BM_MemoryPerCell(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display: run under xvfb-run with QT_QPA_PLATFORM=xcb");
        return;
    }
    const int cells = static_cast<int>(state.range(0));
    TResult& r = results[cells];
    for (auto _ : state) {
        if (ourEmpty.Cells < 0) ourEmpty = OurRoom(0);
        if (peerEmpty.Cells < 0) peerEmpty = PeerRoom(0);
        r.Ours = OurRoom(TileFor(cells));
        r.Peer = PeerRoom(r.Ours.Cells);
    }
    if (ourEmpty.Cells < 0 || r.Ours.Cells <= 0) {
        state.SkipWithError("the program's window could not be made with its view 1280 x 720");
        return;
    }
    r.OursPerCell = PerCell(r.Ours.Peak, ourEmpty.Peak, r.Ours.Cells);
    r.OursCurrentPerCell = PerCell(r.Ours.Current, ourEmpty.Current, r.Ours.Cells);
    r.PeerPerTile = PerCell(r.Peer.Peak, peerEmpty.Peak, r.Peer.Cells);
    state.counters["cells"] = r.Ours.Cells;
    state.counters["peak_MB"] = static_cast<double>(r.Ours.Peak) / 1024;
    state.counters["KB_per_cell"] = r.OursPerCell;
    state.counters["glroom_peak_MB"] = static_cast<double>(r.Peer.Peak) / 1024;
    state.counters["glroom_KB_per_tile"] = r.PeerPerTile;
}

// About 9,000 and 35,000 cells; 100,000 with VALTIRO_BENCH_LARGE=1.
BENCHMARK(BM_MemoryPerCell)
    ->Apply([](benchmark::internal::Benchmark* b) {
        b->Arg(9000)->Arg(35000);
        if (benchsupport::LargeSizes()) b->Arg(100000);
    })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], RoomOption, std::strlen(RoomOption)) == 0)
            return MeasureRoom(std::atof(argv[i] + std::strlen(RoomOption)));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n");
    if (ourEmpty.Cells >= 0)
        std::printf("Empty program, %dx%d view: ours peak %.1f MB, glroom %.1f MB\n", Width, Height,
                    static_cast<double>(ourEmpty.Peak) / 1024, static_cast<double>(peerEmpty.Peak) / 1024);
    for (const auto& [cells, r] : results) {
        if (r.OursPerCell < 0) continue;
        std::printf("%d cells, shadows and mirror: ours peak %.1f MB, %.2f KB per cell above the empty "
                    "program (current %.2f KB)",
                    r.Ours.Cells, static_cast<double>(r.Ours.Peak) / 1024, r.OursPerCell,
                    r.OursCurrentPerCell);
        if (r.PeerPerTile > 0)
            std::printf(", glroom %d tiles peak %.1f MB, %.2f KB per tile, ratio %.2f", r.Peer.Cells,
                        static_cast<double>(r.Peer.Peak) / 1024, r.PeerPerTile,
                        r.OursPerCell / r.PeerPerTile);
        else
            std::printf(", glroom not run");
        std::printf(" (goal <= 3 KB per cell at 35,000 cells)\n");
    }
    return 0;
}
