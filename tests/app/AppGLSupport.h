#pragma once
// The program's windows on the OpenGL back end under Xvfb (llvmpipe), for the app's GL tests: the
// application on the X display, the render engine on the GL back end, a frame left to settle, a red
// box seen by a camera, and two fixtures: the program's main window with its real project, and the
// shell of one controller (a main window and the program's project window factory) around a
// stand-in project the test makes.
#include "AppTestSupport.h"
#include "ShellStandIns.h"

#include "app/design/ModDesign.h"
#include "app/project/Project.h"
#include "app/project/ProjectCommonCamera.h"
#include "app/project/ProjectWindow.h"
#include "app/shell/MainForm.h"
#include "app/shell/Processor.h"
#include "app/shell/ProcessorWindow.h"
#include "app/shell/Registration.h"
#include "app/shell/Seams.h"
#include "catalogue/TileLib.h"
#include "catalogue/TilePatterns.h"

#include "foundation/BaseLists.h"
#include "foundation/Commands.h"
#include "foundation/TempFolder.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"
#include "render/GL2DRender.h"
#include "render/Materials.h"
#include "render/RenderServices.h"
#include "render/gl/GLContext.h"
#include "scene/Cameras.h"
#include "scene/ChildList.h"
#include "scene/GeometryObjects.h"
#include "scene/Registration.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "tiling/RowTileBatches.h"
#include "tiling/SurfaceAreas.h"

#include <gtest/gtest.h>

#include <deque>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMainWindow>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace appgltest {

// The objects of a class anywhere under a scene object (a box's surfaces included).
template <class T>
void Collect(scene::TBaseSceneObject* from, std::vector<T*>& out) {
    if (!from) return;
    if (auto* obj = dynamic_cast<T*>(from)) out.push_back(obj);
    if (scene::TChildList* children = from->ChildList)
        for (int i = 0; i < children->Count; ++i)
            Collect(children->SceneItem(i), out);
    if (auto* box = dynamic_cast<tiling::TSimpleBox*>(from))
        for (int i = 0; box->ProxyCaps && i < box->ProxyCaps->Count; ++i)
            Collect<T>(tiling::proxycaps::Item(box->ProxyCaps, i), out);
}

// The application on the X display, made once (context sharing on before it, so that the widgets'
// contexts share with the back end's); nothing, and why, without a display.
inline QApplication* GLApp(std::string* why) {
    static QApplication* app = nullptr;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        *why = "no X display (run the GL tests under xvfb-run with QT_QPA_PLATFORM=xcb)";
        return nullptr;
    }
    if (!app) app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        setenv("QT_QPA_PLATFORM", "xcb", 0);
        setenv("LP_NUM_THREADS", "0", 0);
        render::gl::EnableContextSharing();
        static int argc = 1;
        static char name[] = "app_gl_tests";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    return app;
}

// The render engine made on the GL back end (on the factory class given, when one is) with the
// program's overlay renderer.
inline void StartGLRenderEngine(render::TRenderContextFactoryClass factory = nullptr) {
    render::gl::InstallGLBackEnd();
    if (factory) render::SetRenderLibraryFactory(factory);
    render::FreeRenderEngine();
    render::CreateRenderEngine(0, &render::Make2DRender<render::TGL2DRender>,
                               &render::Make2DRender<render::T2DRender>);
}

// The scene and render services reset and the engine freed, at the end of a test.
inline void FreeGLRenderEngine() {
    scene::ResetSceneServices();
    render::CurrentContext = nullptr;
    render::FreeRenderEngine();
    render::ResetRenderServices();
}

// The events of a few frames handled.
inline void Settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(10);
    }
}

// A tile of one colour (300 x 600 mm unless given, its picture a JPEG of 60 x 120 pixels) added to the
// project's tile set; its pattern there. Tiles drawn side by side give their pictures names of their
// own (tile textures are cached by name).
inline catalogue::TTilePattern* AddSolidTile(app::TProject* project, const std::string& name,
                                             const std::string& code, QRgb colour, double width = 300,
                                             double height = 600, const std::string& pictureName = "") {
    foundation::TOwned<catalogue::TTileInfo> info(
        foundation::TBaseObject::New<catalogue::TTileInfo>(nullptr));
    info->TileName = name;
    info->Code = code;
    info->Width = width;
    info->Height = height;
    QImage picture(60, 120, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG", 95);
    auto* image = info->Images->Add();
    if (!pictureName.empty()) image->SetFileName(pictureName);
    image->GetStream()->Assign(std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()));
    catalogue::TTilePattern* pattern = nullptr;
    project->TileSetObj->AddTile(info.get(), pattern);
    return pattern;
}

using apptest::Widgets;

// A way of drawing switched off while it lives (on again after).
template <bool& (*Switch)()>
class TSwitchedOff {
public:
    TSwitchedOff() { Switch() = false; }
    ~TSwitchedOff() { Switch() = true; }
    TSwitchedOff(const TSwitchedOff&) = delete;
    TSwitchedOff& operator=(const TSwitchedOff&) = delete;
};
// Rows draw every cell by itself.
using TTileByTile = TSwitchedOff<&tiling::TileBatchesEnabled>;
// Every clip window of the tile surfaces takes its own stencil marks back.
using TEachWindowClearsItsOwnMarks = TSwitchedOff<&tiling::SharedStencilClearEnabled>;

// A frame drawn as it stands, then one drawn while a `Switch` lives, with the mesh draws of each.
struct TFramePair {
    QImage AsItStands, Switched;
    std::uint64_t AsItStandsDraws = 0, SwitchedDraws = 0;
};
template <class Switch, class FrameRoutine>
TFramePair FrameThenSwitched(render::gl::TGLContext* c, FrameRoutine&& frame) {
    TFramePair f;
    std::uint64_t before = c->MeshDraws;
    f.AsItStands = frame();
    f.AsItStandsDraws = c->MeshDraws - before;
    Switch on;
    before = c->MeshDraws;
    f.Switched = frame();
    f.SwitchedDraws = c->MeshDraws - before;
    return f;
}

// The pixels of two pictures of one size that differ at all.
inline int PixelsDiffering(const QImage& a, const QImage& b) {
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) ++differing;
    return differing;
}

// The pixels of two pictures of one size that differ by more than 1 in a channel.
inline int PixelsApart(const QImage& a, const QImage& b) {
    int apart = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 1 || std::abs(qGreen(p) - qGreen(q)) > 1 ||
                std::abs(qBlue(p) - qBlue(q)) > 1)
                ++apart;
        }
    return apart;
}

// A frame drawn as it stands, then one with every tile drawn by itself, with the mesh draws of each.
struct TTileFrames {
    QImage Merged, ByItself;
    std::uint64_t MergedDraws = 0, ByItselfDraws = 0;
};
template <class FrameRoutine>
TTileFrames MergedThenByItself(render::gl::TGLContext* c, FrameRoutine&& frame) {
    const TFramePair f = FrameThenSwitched<TTileByTile>(c, frame);
    return {f.AsItStands, f.Switched, f.AsItStandsDraws, f.SwitchedDraws};
}

inline bool IsRed(QRgb p) {
    return qRed(p) > 120 && qGreen(p) < 90 && qBlue(p) < 90;
}
inline bool IsWhite(QRgb p) {
    return qRed(p) > 245 && qGreen(p) > 245 && qBlue(p) > 245;
}

// A red colour material of the list (glowing by the emissive red given), its shader made.
inline render::TColorMaterial* AddRedMaterial(render::TMaterialList* materials, float emissive = 0.3f,
                                              std::uint8_t unlit = 0) {
    render::TColorMaterial* red = materials->AddColorMaterial("red");
    red->DeviceMaterial.Diffuse = {0.9f, 0.1f, 0.1f, 1};
    red->DeviceMaterial.Ambient = {0.6f, 0.05f, 0.05f, 1};
    red->DeviceMaterial.Emissive = {emissive, 0, 0, 1};
    red->Unlit = unlit;
    red->UpdateShader();
    return red;
}

// A red box of 1 m at the origin of the scene, seen from 5 m on the Z axis by its active camera
// (the material "red" of the project's list; the light above and behind the eye).
inline scene::TCube* AddBoxSeenFromFront(scene::TScene* sceneObject) {
    render::SceneLightPosition = {2, 3, 6};
    auto* box = sceneObject->Root->Children()->AddNew<scene::TCube>();
    box->MaterialLink->SetMaterialName("red");
    for (int i = 0; i < 3; ++i)
        box->SetEdge(i, 1.0);
    auto* camera = sceneObject->Root->Children()->AddNew<scene::TCommonCamera>();
    camera->SetPerspective(true);
    camera->SetFrustumValue(scene::fiNear, 0.1);
    camera->SetFrustumValue(scene::fiFar, 50);
    camera->SetViewAngle(45);
    camera->Position->SetPoint({0, 0, 5});
    camera->YAxis->SetPoint({0, 1, 0});
    camera->ZAxis->SetPoint({0, 0, 1});
    sceneObject->SetActiveCamera(camera);
    return box;
}

// A GL test: skipped without a display, failed then when VALTIRO_REQUIRE_GL is set. A fixture of
// its own calls this SetUp first and returns when the test is skipped or failed.
class GLTest : public ::testing::Test {
protected:
    platform::TScriptedAnswerer answers;
    std::unique_ptr<platform::ScopedMessageBoxAnswerer> answering;

    void SetUp() override {
        std::string why;
        if (!GLApp(&why)) {
            if (std::getenv("VALTIRO_REQUIRE_GL")) FAIL() << why;
            GTEST_SKIP() << why;
        }
        answering = std::make_unique<platform::ScopedMessageBoxAnswerer>(answers);
    }
    void TearDown() override { answering.reset(); }
    bool Stopped() const { return IsSkipped() || HasFatalFailure(); }
};

// The program's main window on a temporary program folder, shown: its first show makes the real
// project, its project window and the view.
class MainFormGLTest : public GLTest {
protected:
    TempFolder temp;
    std::unique_ptr<app::TValtiroWebMainForm> form;
    app::TProject* project = nullptr;
    // The answers of the file dialogs once AnswerFileDialogs ran, first to last; none left, or an
    // empty one, is Cancel.
    std::deque<std::string> dialogAnswers;
    int dialogsRun = 0;

    void AnswerFileDialogs() {
        app::SetFileDialogRunner([this](QFileDialog*, std::string& fileName) {
            ++dialogsRun;
            if (dialogAnswers.empty()) return false;
            fileName = dialogAnswers.front();
            dialogAnswers.pop_front();
            return !fileName.empty();
        });
    }

    // In SetUp, after GLTest::SetUp: the folder's conf.ini and the window's size.
    void ShowMainForm(const std::string& confIni, int width, int height) {
        app::RegisterAllClasses();
        platform::OverrideProgramFolder(temp.path);
        WriteWholeFile(temp.path / "conf.ini", confIni);
        render::ResetRenderServices();
        StartGLRenderEngine();
        form = std::make_unique<app::TValtiroWebMainForm>();
        form->resize(width, height);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        QCoreApplication::processEvents();
        project = dynamic_cast<app::TProject*>(form->Project);
        ASSERT_NE(project, nullptr) << "the first show made the real project";
        ASSERT_NE(project->Controller(), nullptr);
    }
    void TearDown() override {
        if (form) {
            form->ShutDownControllers();
            form->FreeProjectsList();
            form.reset();
        }
        app::SetFileDialogRunner(nullptr);
        FreeGLRenderEngine();
        GLTest::TearDown();
        platform::OverrideProgramFolder({});
    }

    // The work module of the class made active through command 55, as the switch buttons send it.
    template <class Module>
    Module* SwitchTo() {
        foundation::TSwitchModuleParams params;
        params.ModuleClass = &foundation::ClassOf<Module>();
        project->ExecuteProjectCommand(foundation::cmSwitchModule, &params);
        Settle();
        return dynamic_cast<Module*>(project->Controller()->ActiveModule);
    }

    // The design module made active, looking at the front wall (its camera's flight ended).
    app::TModDesign* DesignFacingFront() {
        auto* design = SwitchTo<app::TModDesign>();
        if (!design) return nullptr;
        foundation::TSetViewParams front;
        front.View = 1;
        design->ExecuteCommand(foundation::cmSetView, &front);
        design->Camera->StopFlight(true);
        if (View()) View()->update();
        Settle();
        return design;
    }
    // The room's surface the controller picks under a view pixel (the nearest), or none.
    tiling::TSimpleBoxProxyCap* SurfaceAt(QPoint at) {
        foundation::TOwned<foundation::TBaseList> picked(
            foundation::TBaseObject::New<foundation::TBaseList>(nullptr));
        project->Controller()->PickObjects(at.x(), at.y(), 0, picked.get(), 0);
        return picked->Count > 0 ? dynamic_cast<tiling::TSimpleBoxProxyCap*>(
                                       static_cast<foundation::TObject*>(picked->Items[0]))
                                 : nullptr;
    }

    // The project's view window (the one of the main window).
    app::TProcessorWindow* View() {
        auto views = Widgets<app::TProcessorWindow>(*form);
        return views.size() == 1 ? views.front() : nullptr;
    }
    // The view's next frame, drawn and read back from its framebuffer.
    QImage Frame() {
        app::TProcessorWindow* view = View();
        view->update();
        Settle();
        return view->grabFramebuffer();
    }
};

// The main window on a rectangular room 2.7 m high, the keys the gestures see held by the test.
class RoomFormGLTest : public MainFormGLTest {
protected:
    apptest::THeldKeys keys;

    // The window's size, set by the test's constructor.
    int formWidth = 900, formHeight = 700;

    void SetUp() override {
        MainFormGLTest::SetUp();
        if (Stopped()) return;
        ShowMainForm("[Project]\nUpdateMode=1\n[TRectBoxShape]\nBoxHeight=2.7\n", formWidth, formHeight);
        if (HasFatalFailure()) return;
        services::SetLogEnvironment(&keys);
    }
    void TearDown() override {
        services::SetLogEnvironment(nullptr);
        MainFormGLTest::TearDown();
    }
};

// The shell of one controller: a main window of the size given, the program's project window
// factory on it, and the controller on a journal folder of its own, started on the project's
// module; the view the factory made.
class ShellGLTest : public GLTest {
protected:
    apptest::TSilentMainSeam mainSeam;
    QMainWindow* main = nullptr;
    std::unique_ptr<app::TProjectWindowFactory> factory;
    app::TProcessor* processor = nullptr;
    app::TProcessorWindow* view = nullptr;
    render::TMaterialList* materials = nullptr; // the project materials, when the test makes them
    std::filesystem::path journalDir;

    // The journal folder is made under the system's temporary folder from the prefix.
    void StartShell(apptest::TTestProject* project, app::TModule* module, int width, int height,
                    app::TProcessor::TSettingsValues settings, const std::string& journalPrefix) {
        journalDir =
            std::filesystem::temp_directory_path() / (journalPrefix + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(journalDir);
        main = new QMainWindow();
        main->resize(width, height);
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
        // The program's one factory: it serves the project whose controller starts.
        factory = std::make_unique<app::TProjectWindowFactory>(main, &mainSeam);
        settings.JournalDir = journalDir.string() + "/";
        processor = new app::TProcessor(project, module, factory.get(), settings);
        project->Processor = processor;
        ASSERT_TRUE(processor->Start());
        view = factory->View;
        ASSERT_NE(view, nullptr);
        QCoreApplication::processEvents();
    }
    // The controller and the main window freed (the project stays the test's).
    void FreeShell() {
        if (processor) foundation::FreeObject(processor);
        processor = nullptr;
        delete main;
        main = nullptr;
    }
    // The project materials, made the ones the scene draws with.
    render::TMaterialList* MakeMaterials() {
        materials = foundation::TBaseObject::New<render::TMaterialList>(nullptr);
        render::ProjectMaterials = materials;
        return materials;
    }
    // The materials and the engine freed, the journal folder removed.
    void TearDown() override {
        if (materials) {
            render::ProjectMaterials = nullptr;
            foundation::FreeAndNil(materials);
        }
        FreeGLRenderEngine();
        GLTest::TearDown();
        std::error_code ec;
        if (!journalDir.empty()) std::filesystem::remove_all(journalDir, ec);
    }
};

// A project of the tests that draws the scene and the materials it is given.
class TGLProject : public apptest::TTestProject {
public:
    render::TMaterialList* MaterialList = nullptr; // not owned
    render::TMaterialList* Materials() override { return MaterialList; }
};

// The shell showing, through the module given, a project of a red box of 1 m at the origin seen
// from 5 m on the Z axis.
template <class TModule>
class BoxProjectGLTest : public ShellGLTest {
protected:
    TGLProject* project = nullptr;
    TModule* module = nullptr;
    scene::TScene* sceneObject = nullptr;
    scene::TCube* box = nullptr;

    // The module's class registered and the render engine started first.
    void StartBoxProject(int width, int height, const std::string& journalPrefix) {
        scene::RegisterSceneClasses();
        scene::ResetSceneServices();
        MakeMaterials();
        AddRedMaterial(materials);
        sceneObject = foundation::TBaseObject::CreateWithID<scene::TScene>(nullptr, 800);
        box = AddBoxSeenFromFront(sceneObject);
        project = foundation::TBaseObject::CreateWithID<TGLProject>(nullptr, 1);
        project->ProjectScene = sceneObject;
        project->MaterialList = materials;
        module = project->ModulesList->template Get<TModule>();
        StartShell(project, module, width, height, {}, journalPrefix);
    }
    void TearDown() override {
        FreeShell();
        foundation::FreeAndNil(project);
        foundation::FreeAndNil(sceneObject);
        ShellGLTest::TearDown();
    }
};

} // namespace appgltest
