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
#include "MainFormRoom.h"

#include <benchmark/benchmark.h>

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

using benchroom::TileFor;
constexpr int Width = benchroom::ViewWidth, Height = benchroom::ViewHeight, Frames = 3;
constexpr const char* RoomOption = "--memory-room=";
constexpr const char* SaveOption = "--memory-save=";
constexpr const char* OpenOption = "--memory-open=";

// A field of /proc/self/status in KB, or -1.
long StatusKB(const char* field) {
    std::ifstream in("/proc/self/status");
    const std::string key = std::string(field) + ":";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
    return -1;
}

// The room of one process, measured and printed; the process ends without freeing it. Either built
// here (tiles of mm, none for 0; then saved to saveTo when that is given, after the measure) or
// opened from the project file openFrom through File > Open's own road.
int MeasureRoom(double mm, const std::string& saveTo, const std::string& openFrom) {
    if (!std::getenv("DISPLAY")) return 2;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("bench-app-memory-" + std::to_string(::getpid()));
    app::TValtiroWebMainForm* form = benchroom::ShowMainForm("bench_app_memory", folder);
    if (!form) return 3;
    auto* project = dynamic_cast<app::TProject*>(form->Project);
    if (openFrom.empty()) {
        if (!benchroom::LayRoom(project, mm)) return 3;
    } else {
        if (!project->OpenProjectFile(openFrom)) return 5;
        // What the open queued runs before the frames, as on the user's event loop.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
    for (int i = 0; i < Frames; ++i) {
        project->Controller()->Paint();
        QCoreApplication::processEvents();
    }
    std::printf("cells %d hwm %ld rss %ld\n", benchroom::CellsOf(benchroom::RoomOf(project)),
                StatusKB("VmHWM"), StatusKB("VmRSS"));
    std::fflush(stdout);
    if (!saveTo.empty() && !project->SaveToFile(saveTo)) return 6;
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

// Our room in a fresh process: built there with tiles of mm (0: bare; saved to saveTo when given),
// or, with openFrom, opened from that project file.
TRoomFigures OurRoom(double mm, const std::string& saveTo = "", const std::string& openFrom = "") {
    TRoomFigures f;
    std::string out;
    long maxrss = 0;
    std::vector<std::string> args{"/proc/self/exe", RoomOption + std::to_string(mm)};
    if (!saveTo.empty()) args.push_back(SaveOption + saveTo);
    if (!openFrom.empty()) args.push_back(OpenOption + openFrom);
    if (Run(args, out, maxrss))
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
    TRoomFigures Ours, Opened, Peer;
    double OursPerCell = -1, OursCurrentPerCell = -1, OpenedPerCell = -1, OpenedCurrentPerCell = -1,
           PeerPerTile = -1;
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
        // The room built, saved, then opened from its file in another process.
        const std::string file = (std::filesystem::temp_directory_path() /
                                  ("bench-app-memory-" + std::to_string(::getpid()) + ".qdp"))
                                     .string();
        r.Ours = OurRoom(TileFor(cells), file);
        r.Opened = OurRoom(0, "", file);
        std::error_code ec;
        std::filesystem::remove(file, ec);
        r.Peer = PeerRoom(r.Ours.Cells);
    }
    if (ourEmpty.Cells < 0 || r.Ours.Cells <= 0) {
        state.SkipWithError("the program's window could not be made with its view 1280 x 720");
        return;
    }
    r.OursPerCell = PerCell(r.Ours.Peak, ourEmpty.Peak, r.Ours.Cells);
    r.OursCurrentPerCell = PerCell(r.Ours.Current, ourEmpty.Current, r.Ours.Cells);
    r.OpenedPerCell = PerCell(r.Opened.Peak, ourEmpty.Peak, r.Opened.Cells);
    r.OpenedCurrentPerCell = PerCell(r.Opened.Current, ourEmpty.Current, r.Opened.Cells);
    r.PeerPerTile = PerCell(r.Peer.Peak, peerEmpty.Peak, r.Peer.Cells);
    state.counters["cells"] = r.Ours.Cells;
    state.counters["peak_MB"] = static_cast<double>(r.Ours.Peak) / 1024;
    state.counters["KB_per_cell"] = r.OursPerCell;
    state.counters["opened_KB_per_cell"] = r.OpenedPerCell;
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
    bool room = false;
    double mm = 0;
    std::string saveTo, openFrom;
    for (int i = 1; i < argc; ++i) {
        const auto value = [&](const char* option) {
            return std::strncmp(argv[i], option, std::strlen(option)) == 0 ? argv[i] + std::strlen(option)
                                                                           : nullptr;
        };
        if (const char* v = value(RoomOption)) room = true, mm = std::atof(v);
        if (const char* v = value(SaveOption)) saveTo = v;
        if (const char* v = value(OpenOption)) openFrom = v;
    }
    if (room) return MeasureRoom(mm, saveTo, openFrom);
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
        if (r.OpenedPerCell >= 0)
            std::printf("%d cells opened from the project file (File > Open): ours peak %.1f MB, %.2f KB per "
                        "cell above the empty program (current %.2f KB)%s (goal <= 3 KB per cell at 35,000 "
                        "cells)\n",
                        r.Opened.Cells, static_cast<double>(r.Opened.Peak) / 1024, r.OpenedPerCell,
                        r.OpenedCurrentPerCell,
                        r.PeerPerTile > 0
                            ? (", ratio " + std::to_string(r.OpenedPerCell / r.PeerPerTile)).c_str()
                            : "");
        else
            std::printf("%d cells: the project file could not be opened in a fresh process\n", r.Ours.Cells);
    }
    return 0;
}
