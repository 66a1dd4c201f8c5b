// The controller's Paint of a real 4 x 3 m room through the whole shell: a main window, the project
// window, the view window of 1280 x 720 on the OpenGL back end, the controller started on it and a
// timer module rendering the project scene with shadows, beside the reference room program
// (glroom) at the same tile counts, interleaved in one run:
//  - Paint of a TRoom 2.6 m high whose four walls and floor are filled with rows of square tiles
//    (about 5,000 and 50,000 tiles), the floor's tiles glossy so that the floor draws the mirrored
//    room; goal ratio <= 1.0 to glroom with shadow and mirror ("glroom TILES 1 1 1280 720"); the
//    ratio to glroom with shadow only is printed too;
//  - PickObjects at the centre of a 1920 x 1080 view (the pick pass drawn anew each time, only the
//    searched square read back) against glroom's frame there ("glroom 5000 1 1 1920 1080").
// Needs an X server: xvfb-run -a -s "-screen 0 1920x1200x24" env QT_QPA_PLATFORM=xcb LP_NUM_THREADS=0.
#include "RoomMesh.h"
#include "tiling/RowsTestSupport.h"

#include "app/Modules.h"
#include "app/Processor.h"
#include "app/ProcessorWindow.h"
#include "app/ProjectWindow.h"
#include "app/Registration.h"
#include "app/Seams.h"

#include "foundation/BaseLists.h"
#include "foundation/ClassRegistry.h"
#include "platform/MessageBox.h"
#include "render/Materials.h"
#include "render/RenderContext.h"
#include "render/RenderServices.h"
#include "render/gl/GLContext.h"
#include "scene/Cameras.h"
#include "tiling/BoxPlanes.h"
#include "tiling/BoxShape.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "tiling/SimpleBoxShapeLink.h"
#include "tiling/TilingServices.h"

#include "bench/GLBench.h"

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

// The project scene of the benchmark: a TRoom of 4 x 3 m, 2.6 m high, its walls and floor filled
// with rows of square tiles (2 mm joints) of the given size, the floor's tiles glossy; the eye and
// the light of the frame tests' room.
struct TTiledRoom {
    tilingtest::TRowsScene Project;
    render::TMaterialList* Materials = nullptr;
    tiling::TRoom* Room = nullptr;
    int Tiles = 0;

    explicit TTiledRoom(double tileMillimetres) {
        render::PixelShaderMajor = 3;
        render::ShadersEnabled = true;
        render::ForceDiffuseOnly = false;
        render::ShadowsAvailable = true;
        render::SceneLightPosition = scenetest::RoomLight;
        tiling::ReflectionsSupported() = true;
        Materials = foundation::TBaseObject::New<render::TMaterialList>(nullptr);
        render::ProjectMaterials = Materials;

        Room = Project.Root()->AddNew<tiling::TRoom>();
        Room->SetBoxShapeClass(&foundation::ClassOf<tiling::TRectBoxShape>());
        tiling::ShapeParameter(Room->Shape, 0)->SetValue(3.0);
        tiling::ShapeParameter(Room->Shape, 1)->SetValue(4.0);
        Room->Height->SetValue(2.6);
        Room->InvalidateProxyCaps();
        Room->RebuildProxyCaps();
        catalogue::TTilePattern* wallTile = Project.SceneTile(tileMillimetres, tileMillimetres, "Wall");
        catalogue::TTilePattern* floorTile = Project.SceneTile(tileMillimetres, tileMillimetres, "Floor");
        floorTile->Tile->Glossy = true;
        for (int i = 0; i < Room->ProxyCaps->Count; ++i) {
            tiling::TSimpleBoxProxyCap* cap = tiling::proxycaps::Item(Room->ProxyCaps, i);
            if (cap->Kind != tiling::pkWall && cap->Kind != tiling::pkFloor) continue;
            cap->Selected = 1;
            foundation::TInsertRowParams p;
            tilingtest::RowParams(p, cap->Kind == tiling::pkFloor ? floorTile : wallTile, 0.002,
                                  foundation::PackAlignment(1, 1), true);
            cap->ExecuteCommand(foundation::cmAddRow, &p);
            cap->Selected = 0;
        }
        Room->InvalidateProxyCaps();
        Room->RebuildProxyCaps();
        ForEachCell([&](tiling::TPatternRowCell*) { ++Tiles; });

        auto* camera = Project.Root()->AddNew<scene::TCommonCamera>();
        camera->SetPerspective(true);
        camera->SetFrustumValue(scene::fiNear, 0.05);
        camera->SetFrustumValue(scene::fiFar, 20);
        camera->SetViewAngle(57.2958);
        camera->Position->SetPoint(scenetest::RoomEye);
        const foundation::TVec3d z =
            foundation::Vec3dNormalize(foundation::Vec3dSub(scenetest::RoomEye, scenetest::RoomTarget));
        const foundation::TVec3d x = foundation::Vec3dNormalize(foundation::Vec3dCross({0, 1, 0}, z));
        camera->YAxis->SetPoint(foundation::Vec3dCross(z, x));
        camera->ZAxis->SetPoint(z);
        Project.Scene->SetActiveCamera(camera);
    }
    TTiledRoom(const TTiledRoom&) = delete;
    TTiledRoom& operator=(const TTiledRoom&) = delete;
    ~TTiledRoom() {
        render::ProjectMaterials = nullptr;
        foundation::FreeAndNil(Materials);
        render::ShadowsAvailable = false;
        tiling::ReflectionsSupported() = false;
    }

    template <class F>
    void ForEachCell(F f) {
        for (int i = 0; i < Room->ProxyCaps->Count; ++i) {
            tiling::TSimpleBoxProxyCap* cap = tiling::proxycaps::Item(Room->ProxyCaps, i);
            for (int a = 0; a < cap->Areas->Count; ++a) {
                tiling::TTileAreas* bands = cap->Areas->Area(a)->TileAreas;
                for (int b = 0; b < bands->Count; ++b) {
                    tiling::TTileAreaRows* rows = bands->Band(b)->Rows;
                    for (int r = 0; rows && r < rows->Count; ++r) {
                        tiling::TTileRow* row = rows->Row(r);
                        for (int c = 0; c < row->CellCount(); ++c)
                            if (auto* cell = dynamic_cast<tiling::TPatternRowCell*>(row->Cell(c))) f(cell);
                    }
                }
            }
        }
    }
    // The triangles of the tiles as drawn: a cut tile's own mesh, a whole tile its pattern's mesh.
    int Triangles() {
        int n = 0;
        ForEachCell([&](tiling::TPatternRowCell* cell) {
            if (cell->CutContour)
                n += cell->CutMesh ? cell->CutMesh->GetTriangleCount() : 0;
            else if (cell->Tile && cell->Tile->Mesh)
                n += cell->Tile->Mesh->GetTriangleCount();
        });
        return n;
    }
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
    std::unique_ptr<TTiledRoom> room;
    std::filesystem::path journal;

    bool Make(int width, int height, double tileMillimetres) {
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
        room = std::make_unique<TTiledRoom>(tileMillimetres);
        render::ProjectScene = room->Project.Scene.get();
        return factory->View && factory->View->width() == width && factory->View->height() == height;
    }
    render::gl::TGLContext* Context() const {
        return static_cast<render::gl::TGLContext*>(processor->Context);
    }
    ~TShell() {
        // The room's scene goes first, while the journal the processor keeps is still there.
        render::ProjectScene = nullptr;
        room.reset();
        if (processor) foundation::FreeObject(processor);
        main.reset();
        foundation::FreeAndNil(project);
        render::CurrentContext = nullptr;
        render::FreeRenderEngine();
        std::error_code ec;
        std::filesystem::remove_all(journal, ec);
    }
};

// The tile size (mm, square, 2 mm joints) that lays about as many tiles on the room's walls and
// floor (48.4 m2) as glroom draws.
double TileFor(int tiles) {
    return tiles >= 50000 ? 29 : 98;
}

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

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct TResult {
    double Ours = -1, PeerMirror = -1, PeerShadow = -1;
    int Triangles = 0, Tiles = 0;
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
    if (!shell.Make(Width, Height, TileFor(tiles))) {
        state.SkipWithError("the shell could not be made at 1280 x 720");
        return;
    }
    OurPaints(shell, 3); // meshes uploaded, shadow cube made
    std::vector<double> ours, mirror, shadow;
    for (auto _ : state) {
        ours.push_back(OurPaints(shell, Frames));
        const double m = benchsupport::GlroomFrameMs(tiles, 1, Width, Height);
        if (m > 0) mirror.push_back(m);
        const double s = benchsupport::GlroomFrameMs(tiles, 0, Width, Height);
        if (s > 0) shadow.push_back(s);
    }
    TResult& r = paints[tiles];
    r.Ours = Median(ours);
    r.PeerMirror = Median(mirror);
    r.PeerShadow = Median(shadow);
    r.Triangles = shell.room->Triangles();
    r.Tiles = shell.room->Tiles;
    state.counters["ours_ms"] = r.Ours;
    state.counters["glroom_mirror_ms"] = r.PeerMirror;
    state.counters["glroom_shadow_ms"] = r.PeerShadow;
    state.counters["triangles"] = r.Triangles;
    state.counters["tiles"] = r.Tiles;
}

void BM_PickObjects(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display: run under xvfb-run with QT_QPA_PLATFORM=xcb");
        return;
    }
    TShell shell;
    if (!shell.Make(PickWidth, PickHeight, TileFor(5000))) {
        state.SkipWithError("the shell could not be made at 1920 x 1080 (screen too small?)");
        return;
    }
    OurPaints(shell, 2);
    int found = 0;
    OurPicks(shell, 2, found);
    std::vector<double> ours, peer;
    for (auto _ : state) {
        ours.push_back(OurPicks(shell, Frames, found));
        const double p = benchsupport::GlroomFrameMs(5000, 1, PickWidth, PickHeight);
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
        std::printf("Paint, glroom %d tiles / our room %d tiles (%d triangles), glossy floor, %dx%d, "
                    "shadows on: ours %.1f ms",
                    tiles, r.Tiles, r.Triangles, Width, Height, r.Ours);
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
