// The controller's Paint of a 4 x 3 m room with tiled walls and floor, through the whole shell: a
// main window, the project window, the view window of 1280 x 720 on the OpenGL back end, the
// controller started on it and a timer module rendering the project scene with shadows, beside the
// reference room program (glroom) at the same tile counts, interleaved in one run:
//  - Paint at about 10,000 and 100,000 triangles (5000 and 50000 tiles), goal ratio <= 1.0 to glroom
//    with shadow and mirror ("glroom TILES 1 1 1280 720"); the ratio to glroom with shadow only is
//    printed too;
//  - PickObjects at the centre of a 1920 x 1080 view (the pick pass drawn anew each time, only the
//    searched square read back) against glroom's frame there ("glroom 5000 1 1 1920 1080").
// The room is the frame tests' room mesh (floor and four walls of square tiles over a grout quad,
// one material, a cube on the floor): the tiling layer's rooms and rows are not used here, so the
// floor is not glossy on our side (no mirror pass) while glroom's is.
// Needs an X server: xvfb-run -a -s "-screen 0 1920x1200x24" env QT_QPA_PLATFORM=xcb LP_NUM_THREADS=0.
#include "gl/RoomScene.h"

#include "app/Modules.h"
#include "app/Processor.h"
#include "app/ProcessorWindow.h"
#include "app/ProjectWindow.h"
#include "app/Registration.h"
#include "app/Seams.h"

#include "foundation/BaseLists.h"
#include "foundation/ClassRegistry.h"
#include "platform/MessageBox.h"
#include "render/RenderContext.h"
#include "render/gl/GLContext.h"

#include <QApplication>
#include <QMainWindow>
#include <QOpenGLFunctions_3_3_Core>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Width = 1280, Height = 720, PickWidth = 1920, PickHeight = 1080, Frames = 20;

class TBenchModule : public app::TTimerModule {};

class TBenchProject : public foundation::TBaseObject, public app::IProjectSeam {
public:
    app::TModulesList* ModulesList = nullptr;
    void AfterCreate() override {
        TBaseObject::AfterCreate();
        ModulesList = TBaseObject::CreateWithID<app::TModulesList>(this, app::ModulesListID);
    }
    void Destroy() override {
        foundation::FreeAndNil(ModulesList);
        TBaseObject::Destroy();
    }
    foundation::TObject* ProjectObject() override { return this; }
    app::TModule* GetModuleByClassName(const std::string&, bool) override { return nullptr; }
    app::TModulesList* Modules() override { return ModulesList; }
    scene::TScene* Scene() override { return nullptr; }
    render::TMaterialList* Materials() override { return nullptr; }
    foundation::TObject* TileSet() override { return nullptr; }
    foundation::TObject* PatternLibrary() override { return nullptr; }
    void ReleaseDeviceResources() override {}
    void SetRenderFlags(std::uint32_t) override {}
    void ShutdownParts() override {}
    int State() override { return 0; }
    void ControllerGone() override {}
};

class TMainSeam : public app::IMainWindowSeam {
public:
    std::intptr_t Send(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void Post(unsigned, std::uintptr_t, std::intptr_t) override {}
};

// The shell around one controller; the room is made on its device.
struct TShell {
    platform::TScriptedAnswerer answers;
    std::unique_ptr<platform::ScopedMessageBoxAnswerer> answering;
    TMainSeam mainSeam;
    std::unique_ptr<QMainWindow> main;
    std::unique_ptr<app::TProjectWindowFactory> factory;
    TBenchProject* project = nullptr;
    app::TProcessor* processor = nullptr;
    std::unique_ptr<scenetest::TRoomScene> room;
    std::filesystem::path journal;

    bool Make(int width, int height, int tiles) {
        answering = std::make_unique<platform::ScopedMessageBoxAnswerer>(answers);
        render::gl::InstallGLBackEnd();
        render::FreeRenderEngine();
        render::CreateRenderEngine(0, &render::Make2DRender<render::T2DRender>,
                                   &render::Make2DRender<render::T2DRender>);
        app::RegisterAllClasses();
        if (!foundation::BaseClassRegistry().TryFind("TBenchModule"))
            foundation::BaseClassRegistry().Register(foundation::ClassOf<TBenchModule>());
        project = foundation::TBaseObject::CreateWithID<TBenchProject>(nullptr, 1);
        auto* module = project->ModulesList->Get<TBenchModule>();
        main = std::make_unique<QMainWindow>();
        main->resize(width, height + app::ProjectMenuHeight);
        main->show();
        if (!QTest::qWaitForWindowExposed(main.get())) return false;
        factory = std::make_unique<app::TProjectWindowFactory>(main.get(), &mainSeam, project);
        journal = std::filesystem::temp_directory_path() / ("bench-app-paint-" + std::to_string(::getpid()));
        std::filesystem::create_directories(journal);
        app::TProcessor::TSettingsValues settings;
        settings.JournalDir = journal.string() + "/";
        // No multisampling on either side.
        settings.AntialiasEnabled = false;
        processor = new app::TProcessor(project, module, factory.get(), settings);
        if (!processor->Start()) return false;
        QCoreApplication::processEvents();
        room = std::make_unique<scenetest::TRoomScene>(tiles);
        render::ProjectScene = room->Scene;
        return factory->View && factory->View->width() == width && factory->View->height() == height;
    }
    render::gl::TGLContext* Context() const {
        return static_cast<render::gl::TGLContext*>(processor->Context);
    }
    ~TShell() {
        if (processor) foundation::FreeObject(processor);
        room.reset();
        main.reset();
        foundation::FreeAndNil(project);
        render::CurrentContext = nullptr;
        render::FreeRenderEngine();
        std::error_code ec;
        std::filesystem::remove_all(journal, ec);
    }
};

// Ms per Paint of n paints, finished on the device.
double OurPaints(TShell& shell, int n) {
    const auto a = Clock::now();
    for (int i = 0; i < n; ++i)
        shell.processor->Paint();
    shell.Context()->F->glFinish();
    return std::chrono::duration<double>(Clock::now() - a).count() * 1e3 / n;
}

// Ms per PickObjects at the centre, the pick pass drawn anew each time.
double OurPicks(TShell& shell, int n, int& found) {
    foundation::TOwned<foundation::TBaseList> list(
        foundation::TBaseObject::CreateWithID<foundation::TBaseList>(nullptr, 0));
    const auto a = Clock::now();
    for (int i = 0; i < n; ++i) {
        shell.processor->PickValid = false;
        shell.processor->PickObjects(PickWidth / 2, PickHeight / 2, 0, list.get(), 2);
    }
    found = list->Count;
    return std::chrono::duration<double>(Clock::now() - a).count() * 1e3 / n;
}

// The peer's ms per frame, or a negative value when it cannot run.
double PeerFrame(int tiles, int mirror, int width, int height) {
#ifdef VALTIRO_GLROOM
    const std::string command = std::string(VALTIRO_GLROOM) + " " + std::to_string(tiles) + " 1 " +
                                std::to_string(mirror) + " " + std::to_string(width) + " " +
                                std::to_string(height);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char line[512];
    double ms = -1;
    while (std::fgets(line, sizeof line, pipe))
        if (const char* at = std::strstr(line, " : ")) ms = std::atof(at + 3);
    pclose(pipe);
    return ms;
#else
    (void)tiles, (void)mirror, (void)width, (void)height;
    return -1;
#endif
}

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct TResult {
    double Ours = -1, PeerMirror = -1, PeerShadow = -1;
    int Triangles = 0;
};
std::map<int, TResult> paints;
TResult pick;

// Made in main before the benchmarks and freed at its end (not at exit: Qt's thread data is gone
// by then).
QApplication* application = nullptr;

void BM_ControllerPaint(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display: run under xvfb-run with QT_QPA_PLATFORM=xcb");
        return;
    }
    const int tiles = static_cast<int>(state.range(0));
    TShell shell;
    if (!shell.Make(Width, Height, tiles)) {
        state.SkipWithError("the shell could not be made at 1280 x 720");
        return;
    }
    OurPaints(shell, 3); // meshes uploaded, shadow cube made
    std::vector<double> ours, mirror, shadow;
    for (auto _ : state) {
        ours.push_back(OurPaints(shell, Frames));
        const double m = PeerFrame(tiles, 1, Width, Height);
        if (m > 0) mirror.push_back(m);
        const double s = PeerFrame(tiles, 0, Width, Height);
        if (s > 0) shadow.push_back(s);
    }
    TResult& r = paints[tiles];
    r.Ours = Median(ours);
    r.PeerMirror = Median(mirror);
    r.PeerShadow = Median(shadow);
    r.Triangles = shell.room->Room->Mesh ? shell.room->Room->Mesh->GetTriangleCount() : 0;
    state.counters["ours_ms"] = r.Ours;
    state.counters["glroom_mirror_ms"] = r.PeerMirror;
    state.counters["glroom_shadow_ms"] = r.PeerShadow;
    state.counters["triangles"] = r.Triangles;
}

void BM_PickObjects(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display: run under xvfb-run with QT_QPA_PLATFORM=xcb");
        return;
    }
    TShell shell;
    if (!shell.Make(PickWidth, PickHeight, 5000)) {
        state.SkipWithError("the shell could not be made at 1920 x 1080 (screen too small?)");
        return;
    }
    OurPaints(shell, 2);
    int found = 0;
    OurPicks(shell, 2, found);
    std::vector<double> ours, peer;
    for (auto _ : state) {
        ours.push_back(OurPicks(shell, Frames, found));
        const double p = PeerFrame(5000, 1, PickWidth, PickHeight);
        if (p > 0) peer.push_back(p);
    }
    pick.Ours = Median(ours);
    pick.PeerMirror = Median(peer);
    pick.Triangles = found;
    state.counters["ours_ms"] = pick.Ours;
    state.counters["glroom_ms"] = pick.PeerMirror;
    state.counters["objects_found"] = found;
}

BENCHMARK(BM_ControllerPaint)->Arg(5000)->Arg(50000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickObjects)->Iterations(3)->Unit(benchmark::kMillisecond);

void Ratio(const char* what, double ours, double peer) {
    if (peer > 0 && ours > 0)
        std::printf(", %s %.1f ms, ratio %.2f", what, peer, ours / peer);
    else
        std::printf(", %s not run", what);
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY")) {
        setenv("QT_QPA_PLATFORM", "xcb", 0);
        setenv("LP_NUM_THREADS", "0", 0);
        render::gl::EnableContextSharing();
        static int qtArgc = 1;
        static char name[] = "bench_app_paint";
        static char* qtArgv[] = {name, nullptr};
        application = new QApplication(qtArgc, qtArgv);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n");
    for (const auto& [tiles, r] : paints) {
        std::printf("Paint, room of %d tiles (%d triangles), %dx%d, shadows on: ours %.1f ms", tiles,
                    r.Triangles, Width, Height, r.Ours);
        Ratio("glroom shadow+mirror", r.Ours, r.PeerMirror);
        Ratio("glroom shadow only", r.Ours, r.PeerShadow);
        std::printf(" (goal <= 1.0)\n");
    }
    if (pick.Ours > 0) {
        std::printf("PickObjects at the centre, %dx%d, 5000 tiles: ours %.1f ms", PickWidth, PickHeight,
                    pick.Ours);
        Ratio("glroom frame (shadow+mirror)", pick.Ours, pick.PeerMirror);
        std::printf(" (goal <= 1.0)\n");
    }
    delete application;
    return 0;
}
