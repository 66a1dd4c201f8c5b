#pragma once
// The kit of the OpenGL shell benchmarks: the whole shell (a main window, the project window, the
// view window on the OpenGL back end and the controller started on it) around a stand-in project
// whose modules list holds the module under test, a real room of the tiling model with its walls
// (and floor) laid in rows, and the reference room program (glroom) run as the peer.
#include "RoomMesh.h"
#include "tiling/RowsTestSupport.h"

#include "app/design/ModDesign.h"
#include "app/modules/Modules.h"
#include "app/project/ProjectWindow.h"
#include "app/shell/Processor.h"
#include "app/shell/ProcessorWindow.h"
#include "app/shell/Registration.h"
#include "app/shell/Seams.h"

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
#include "tests/app/ShellStandIns.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <QMainWindow>
#include <QOpenGLFunctions_3_3_Core>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace benchshell {

using Clock = std::chrono::steady_clock;

// A stand-in project whose only part is its modules list.
class TBenchProject : public foundation::TBaseObject, public apptest::TPartlessProjectSeam<TBenchProject> {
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
    app::TModulesList* Modules() override { return ModulesList; }
};

// The project scene of the benchmark: a TRoom of 4 x 3 m, 2.6 m high, its walls and floor filled
// with rows of square tiles (2 mm joints) of the given size, the floor's tiles glossy; the eye and
// the light of the frame tests' room.
struct TTiledRoom {
    tilingtest::TRowsScene Project;
    render::TMaterialList* Materials = nullptr;
    tiling::TRoom* Room = nullptr;
    int Tiles = 0;

    // withFloor: the floor is laid too, with glossy tiles; without lay nothing is laid (the
    // benchmark lays its own rows).
    explicit TTiledRoom(double tileMillimetres, bool withFloor = true, bool lay = true) {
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
            if (!lay || (cap->Kind != tiling::pkWall && !(withFloor && cap->Kind == tiling::pkFloor)))
                continue;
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

// The shell around one controller whose module is of class M (registered here); the room is made
// on its device.
template <class M>
struct TShell {
    platform::TScriptedAnswerer answers;
    std::unique_ptr<platform::ScopedMessageBoxAnswerer> answering;
    apptest::TSilentMainSeam mainSeam;
    std::unique_ptr<QMainWindow> main;
    std::unique_ptr<app::TProjectWindowFactory> factory;
    TBenchProject* project = nullptr;
    app::TProcessor* processor = nullptr;
    std::unique_ptr<TTiledRoom> room;
    std::filesystem::path journal;
    M* Module = nullptr;

    bool Make(int width, int height, double tileMillimetres, bool withFloor = true, bool lay = true) {
        answering = std::make_unique<platform::ScopedMessageBoxAnswerer>(answers);
        render::gl::InstallGLBackEnd();
        render::FreeRenderEngine();
        render::CreateRenderEngine(0, &render::Make2DRender<render::T2DRender>,
                                   &render::Make2DRender<render::T2DRender>);
        app::RegisterAllClasses();
        if (!foundation::BaseClassRegistry().TryFind(foundation::ClassOf<M>().ClassName()))
            foundation::BaseClassRegistry().Register(foundation::ClassOf<M>());
        project = foundation::TBaseObject::CreateWithID<TBenchProject>(nullptr, 1);
        Module = project->ModulesList->Get<M>();
        main = std::make_unique<QMainWindow>();
        main->resize(width, height + app::ProjectMenuHeight);
        main->show();
        if (!QTest::qWaitForWindowExposed(main.get())) return false;
        factory = std::make_unique<app::TProjectWindowFactory>(main.get(), &mainSeam, project);
        journal = std::filesystem::temp_directory_path() / ("bench-app-shell-" + std::to_string(::getpid()));
        std::filesystem::create_directories(journal);
        app::TProcessor::TSettingsValues settings;
        settings.JournalDir = journal.string() + "/";
        // No multisampling on either side.
        settings.AntialiasEnabled = false;
        processor = new app::TProcessor(project, Module, factory.get(), settings);
        if (!processor->Start()) return false;
        QCoreApplication::processEvents();
        room = std::make_unique<TTiledRoom>(tileMillimetres, withFloor, lay);
        render::ProjectScene = room->Project.Scene.get();
        // Side panels of the module take their room from the view: the window grows by it.
        if (factory->View && factory->View->size() != QSize(width, height)) {
            main->resize(main->width() + width - factory->View->width(),
                         main->height() + height - factory->View->height());
            for (int i = 0; i < 5; ++i) {
                QCoreApplication::processEvents();
                QTest::qWait(10);
            }
        }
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

// The reference room program's ms per frame (shadows on), or a negative value when it cannot run.
inline double PeerFrame(int tiles, int mirror, int width, int height) {
    return benchsupport::GlroomFrameMs(tiles, mirror, width, height);
}

// Ms per drag-over step of the object installation module, finished on the device, inside a drag
// that `start` begins (the drag enters at the middle of the view first, untimed; the pointer then
// moves a little every step): the snapping pick, the move and the repaint. The drag ends cancelled,
// which frees the object; hosted tells whether the last step was accepted.
template <class Shell, class Start>
double DragOverStepsMs(Shell& shell, int width, int height, int n, bool& hosted, Start&& start) {
    double ms = -1;
    app::SetDesignDragRunner([&](QWidget*) {
        bool accept = false;
        render::TRenderContext* context = shell.processor->ModuleContext;
        shell.processor->PickValid = false;
        shell.Module->DragOver(nullptr, width / 2.0f, context, height / 2.0f, 0, accept);
        shell.processor->Paint();
        shell.Context()->F->glFinish();
        const auto a = Clock::now();
        for (int i = 0; i < n; ++i) {
            shell.processor->PickValid = false;
            shell.Module->DragOver(nullptr, static_cast<float>(width / 2 + (i % 5) * 3), context,
                                   static_cast<float>(height / 2), 2, accept);
            shell.processor->Paint();
        }
        shell.Context()->F->glFinish();
        ms = std::chrono::duration<double>(Clock::now() - a).count() * 1e3 / n;
        hosted = accept;
        return false;
    });
    start();
    app::SetDesignDragRunner(nullptr);
    return ms;
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs the benchmarks of a shell benchmark program. On an X display the Qt application its windows
// need is made first (xcb; llvmpipe on the calling thread, as the reference program runs; GL contexts
// shared) and freed once they have run. False on an argument the library does not know.
inline bool RunShellBenchmarks(int& argc, char** argv, const char* name) {
    static std::string program;
    static int qtArgc = 1;
    static char* qtArgv[] = {nullptr, nullptr};
    std::unique_ptr<QApplication> application;
    if (std::getenv("DISPLAY")) {
        setenv("QT_QPA_PLATFORM", "xcb", 0);
        setenv("LP_NUM_THREADS", "0", 0);
        render::gl::EnableContextSharing();
        program = name;
        qtArgv[0] = program.data();
        application = std::make_unique<QApplication>(qtArgc, qtArgv);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return true;
}

} // namespace benchshell
