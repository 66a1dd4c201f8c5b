/*
 * Surrounds the program's controller with recorders, so that a test can drive it without a real
 * window or graphics device and then read back what it asked for. Modules and windows leave text
 * in Events or values in their own fields, while contexts note their calls in the fake back end's
 * log. Script and PickAt steer the back end's answers. These are shared by the whole process:
 * ControllerTest's SetUp clears Events, Script and the log, and a PickAt function stays until it
 * is replaced. A test adjusts settings or Script after SetUp, calls Start, and leaves TearDown to
 * free the controller before its project.
 */
#pragma once
// Stand-ins for the parts of the shell around the controller: a project that owns the modules
// list and writes the controller as its child, a main window and a view window that record what
// they are asked, a window factory, a render back end whose devices and presents fail on request,
// and recording modules.
#include "app/modules/Modules.h"
#include "app/project/ProjectCommonCamera.h"
#include "app/shell/Processor.h"
#include "app/shell/Registration.h"
#include "app/shell/Seams.h"

#include "foundation/ClassRegistry.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Exceptions.h"
#include "platform/MessageBox.h"
#include "render/FakeRender.h"
#include "render/RenderServices.h"
#include "scene/Scene.h"

#include "services/UserActionsLog.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace apptest {

using foundation::TBaseObject;

// One log of what modules, the main window and the view window were asked, in order.
inline std::vector<std::string>& Events() {
    // A static inside an inline function is one object for the whole program, so every source file
    // that includes this header appends to the same list and the order between modules and windows
    // is kept.
    static std::vector<std::string> events;
    return events;
}
inline void Event(const std::string& e) {
    Events().push_back(e);
}

// --- modules

struct TNudge {
    int Phase;
    int Shift;
    double Axis[4];
    double Step;
};

class TRecordingPanelModule : public app::TPanelModule {
public:
    // The parameters of each cmKeyboardMove command, copied out by value so that they can be read
    // after the sender's parameter object is gone.
    std::vector<TNudge> Nudges;
    std::vector<int> Commands;

    void Create(foundation::TObject* owner) override {
        // The base Create runs first, so the phase numbers set below are the ones that stand
        // afterwards.
        app::TPanelModule::Create(owner);
        FirstPhase = 1;
        StepPhase = 2;
        EndPhase = 3;
    }
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override {
        Commands.push_back(code);
        if (code == foundation::cmKeyboardMove) {
            // The cast is unchecked: whoever sends cmKeyboardMove must pass a TKeyboardMoveParams,
            // and not null. Other codes may carry anything, as their parameters go straight on to
            // the base class.
            auto* p = static_cast<foundation::TKeyboardMoveParams*>(params);
            Nudges.push_back({p->MoveCode,
                              p->ShiftState,
                              {p->Direction[0], p->Direction[1], p->Direction[2], p->Direction[3]},
                              p->Step});
        }
        app::TPanelModule::ExecuteCommand(code, params);
    }
    void ActivationChanged() override {
        // Logged under the real class name before the base class reacts, so whatever that reaction
        // logs comes after it. A switch of modules can be checked as an "off" line of one class
        // and an "on" line of another.
        Event(ClassName() + (Active ? " on" : " off"));
        app::TPanelModule::ActivationChanged();
    }
    app::TModuleResult KeyDown(std::uint16_t& key, std::uint8_t shift,
                               render::TRenderContext* context) override {
        app::TModuleResult r = app::TPanelModule::KeyDown(key, shift, context);
        // The base class has the first say, and a key it handles leaves no event. A KeyDown line
        // in Events therefore means that the key came through unhandled.
        if (!app::IsHandled(r)) Event("KeyDown(" + std::to_string(key) + "," + std::to_string(shift) + ")");
        return r;
    }
    app::TModuleResult MouseDown(app::TMouseButton button, std::uint8_t shift,
                                 render::TRenderContext* context, float x, float y) override {
        // The coordinates are cut towards zero, so a press at 12.7, 30.2 is logged as 12,30.
        Event("MouseDown(" + std::to_string(button) + "," + std::to_string(static_cast<int>(x)) + "," +
              std::to_string(static_cast<int>(y)) + ")");
        // The base class does its work but its answer is dropped: the module reports the press as
        // handled whatever the base class made of it.
        app::TPanelModule::MouseDown(button, shift, context, x, y);
        return app::mrHandledBoth;
    }
    QWidget* MakeSidePanel() override { return new QWidget(); }
    void CtrlPAction() override { Event("CtrlP"); }
    void CtrlLAction() override { Event("CtrlL"); }
    void Render(render::TRenderContext* context, int passKind, std::uint32_t flags) override {
        // Rendering is logged and nothing is drawn; the base class is not called.
        Event("Render(" + std::to_string(passKind) + "," + std::to_string(flags) + ")");
        (void)context;
    }
};

// Behaves exactly like its base. The separate types exist so that a modules list can look each up
// by its own class and Events can tell them apart by name.
class TRoomTestModule : public TRecordingPanelModule {};
class TDesignTestModule : public TRecordingPanelModule {};
// A descendant of the design module, as a variant that replaces it.
class TDesignVariantModule : public TDesignTestModule {};

class TViewTestModule : public app::TTimerModule {
public:
    int Ticks = 0;
    std::vector<int> AfterRenders;
    void Create(foundation::TObject* owner) override {
        app::TTimerModule::Create(owner);
        Camera = TBaseObject::CreateWithID<app::TProjectCommonCamera>(this, 150);
    }
    void TimerTick() override { ++Ticks; }
    void AfterRender(render::TRenderContext*, int kind) override {
        // Goes to the fake back end's log and not to Events, so that its place relative to the
        // "Present" notes can be checked.
        render::fake::Note("AfterRender(" + std::to_string(kind) + ")");
    }
};

// The classes registered unless their names are.
template <class... T>
void RegisterClassesOnce() {
    using namespace foundation;
    // The registry outlives a single test while this runs in each SetUp, so a name already present
    // is skipped and not registered twice.
    for (const TBaseClass* cls : {&ClassOf<T>()...})
        if (!BaseClassRegistry().TryFind(cls->ClassName())) BaseClassRegistry().Register(*cls);
}

inline void RegisterTestClasses() {
    app::RegisterAllClasses();
    RegisterClassesOnce<TRecordingPanelModule, TRoomTestModule, TDesignTestModule, TDesignVariantModule,
                        TViewTestModule>();
}

// --- the project

inline constexpr std::uint32_t roleModules = 0x101E02;

class TTestProject : public TBaseObject, public foundation::IClusteredIO, public app::IProjectSeam {
public:
    app::TModulesList* ModulesList = nullptr; // owned
    app::TProcessor* Processor = nullptr;     // not owned
    scene::TScene* ProjectScene = nullptr;    // not owned
    int ReleaseCount = 0;
    int ShutdownCount = 0;
    int StateValue = 0;
    std::vector<std::uint32_t> RenderFlagsSeen;
    std::vector<std::string> Pressed;

    void AfterCreate() override {
        TBaseObject::AfterCreate();
        Include(ModulesList, Processor);
    }
    void Create(foundation::TObject* owner) override {
        TBaseObject::Create(owner);
        // The list exists as soon as the project does, so a fixture can ask it for modules before
        // there is a controller.
        ModulesList = TBaseObject::CreateWithID<app::TModulesList>(this, app::ModulesListID);
    }
    void Destroy() override {
        foundation::FreeAndNil(ModulesList);
        TBaseObject::Destroy();
    }

    void Write(foundation::TClusterWriteContext& c) override {
        // Own records and children are asked about separately, since a write may want one without
        // the other. The roles given to the children below are the ones CreateChild recognises
        // when the data is read back.
        if (foundation::WritesOwnRecords(c, this)) foundation::WriteObjectIDRecord(c, this);
        if (foundation::WritesChildren(c, this)) {
            c.Writer->WriteObject(c, ModulesList, roleModules);
            c.Writer->WriteObject(c, Processor, app::tagProjectProcessor);
        }
        foundation::EndObjectWrite(c, this);
    }
    int ReadRecord(foundation::TClusterReadContext& c) override {
        return foundation::ReadObjectIDRecord(c, this) ? foundation::rrHandled : foundation::rrNotMine;
    }
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext&, std::uint32_t role,
                                         const std::string&, const std::string&, std::uint32_t) override {
        // Nothing is created here: reading goes into the modules list and the controller that
        // already exist. The controller must therefore be in place before a read, or its role is
        // answered with null, as an unknown role is.
        if (role == roleModules) return ModulesList;
        if (role == app::tagProjectProcessor) return Processor;
        return nullptr;
    }

    foundation::TObject* ProjectObject() override { return this; }
    app::TModule* GetModuleByClassName(const std::string& name, bool press) override {
        // A press is noted even when the name turns out to be unknown, and noting is all that
        // happens: the module is not activated. An unregistered name gives null.
        if (press) Pressed.push_back(name);
        const foundation::TBaseClass* cls = foundation::BaseClassRegistry().TryFind(name);
        return cls ? ModulesList->GetModule(*cls) : nullptr;
    }
    app::TModulesList* Modules() override { return ModulesList; }
    scene::TScene* Scene() override { return ProjectScene; }
    render::TMaterialList* Materials() override { return nullptr; }
    foundation::TObject* TileSet() override { return nullptr; }
    foundation::TObject* PatternLibrary() override { return nullptr; }
    void ReleaseDeviceResources() override { ++ReleaseCount; }
    void SetRenderFlags(std::uint32_t flags) override { RenderFlagsSeen.push_back(flags); }
    void ShutdownParts() override { ++ShutdownCount; }
    int State() override { return StateValue; }
    // The project does not own the controller, so it must drop the pointer here; otherwise a later
    // Write or CreateChild would reach a freed object.
    void ControllerGone() override { Processor = nullptr; }
};

// A project that records the operations the window messages ask of it (Open, Save, SaveAs,
// Clear, ToggleHideObjects); Save answers SaveAnswer.
class TOperatingProject : public TTestProject {
public:
    std::vector<std::string> Calls;
    // Set to false by a test to play a save that failed or was cancelled; the call is recorded
    // either way.
    bool SaveAnswer = true;
    bool Open() override {
        Calls.push_back("Open");
        return true;
    }
    bool Save() override {
        Calls.push_back("Save");
        return SaveAnswer;
    }
    bool SaveAs() override {
        Calls.push_back("SaveAs");
        return true;
    }
    void Clear() override { Calls.push_back("Clear"); }
    bool ToggleHideObjects() override {
        Calls.push_back("ToggleHideObjects");
        return true;
    }
};

// --- windows

class TRecordingMainWindow : public app::IMainWindowSeam {
public:
    std::intptr_t Send(unsigned message, std::uintptr_t wParam, std::intptr_t) override {
        Event("Send(" + std::to_string(message) + "," + std::to_string(wParam) + ")");
        return 0;
    }
    void Post(unsigned message, std::uintptr_t wParam, std::intptr_t) override {
        // Recorded but delivered nowhere, so a test that needs the effect of a posted message has
        // to bring it about itself.
        Event("Post(" + std::to_string(message) + "," + std::to_string(wParam) + ")");
    }
};

class TRecordingView : public app::IViewWindowSeam {
public:
    int Invalidates = 0;
    int Focuses = 0;
    std::vector<render::TRect> Frames;
    std::string Caption;
    void Invalidate() override { ++Invalidates; }
    void FocusView() override { ++Focuses; }
    void SetPopupMenu(foundation::TObject*) override {}
    void ShowSidePanel(QWidget*, bool show) override { Event(show ? "panel in" : "panel out"); }
    void DrawFocusRect(const render::TRect& r) override { Frames.push_back(r); }
    // Any non-null value will do as a handle here; it is not a window of the platform and must not
    // be passed to platform calls.
    void* NativeHandle() override { return this; }
    render::TRect ClientRect() override { return {0, 0, 640, 480}; }
    void FitToParent() override {}
    void Show() override {}
    std::string ParentCaption() override { return Caption; }
    void SetParentCaption(const std::string& text) override { Caption = text; }
    int IgnoredClicks = 0;
    void IgnoreNextClick() override { ++IgnoredClicks; }
};

class TRecordingWindowFactory : public app::IWindowFactorySeam {
public:
    // Neither window is owned. Every CreateViewWindow hands out this same pair, and FreeViewWindow
    // merely counts, so the test can still read the view after the controller has let it go.
    TRecordingView* View;
    TRecordingMainWindow* Main;
    int Made = 0, Freed = 0;
    TRecordingWindowFactory(TRecordingView* view, TRecordingMainWindow* main) : View(view), Main(main) {}
    app::IViewWindowSeam* CreateViewWindow(app::IMainWindowSeam*& mainWindow) override {
        ++Made;
        mainWindow = Main;
        return View;
    }
    void FreeViewWindow(app::IViewWindowSeam*) override { ++Freed; }
};

// --- a back end whose devices and presents fail on request

struct TScript {
    // Compared with the running number of the request and not counted down: with 2, requests 1 and
    // 2 raise and request 3 succeeds. The numbering starts again when Requests is emptied.
    int FailDevices = 0;  // the first n device requests raise
    int FailPresents = 0; // the next n presents fail
    bool RaiseForeign = false;
    std::vector<render::TDeviceConfig> Requests;
};
inline TScript& Script() {
    static TScript script;
    return script;
}

class TScriptedContext : public render::fake::TFakeContext {
public:
    using TFakeContext::TFakeContext;
    bool Present() override {
        // Noted before the outcome is decided, so failed presents are in the log too. With
        // FailPresents at 2, the first two calls return false and bring it to 0, and the third
        // returns true.
        render::fake::Note("Present");
        if (Script().FailPresents > 0) {
            --Script().FailPresents;
            return false;
        }
        return true;
    }
};

class TScriptedFactory : public render::fake::TFakeFactory {
public:
    render::TRenderContext* CreateContext(const render::TDeviceConfig& config) override {
        // Recorded before anything can raise, because the size of the list is the number of this
        // request and refused ones must count.
        Script().Requests.push_back(config);
        const int n = static_cast<int>(Script().Requests.size());
        // Tested ahead of FailDevices and in force until the flag is cleared. It raises a standard
        // library exception in place of the program's own type, to try the handling of foreign
        // ones.
        if (Script().RaiseForeign) throw std::runtime_error("not ours");
        if (n <= Script().FailDevices)
            throw foundation::Exception("device " + std::to_string(n) + " refused");
        auto* context = new TScriptedContext(Manager, ImmediateRenderClass, OverlayRenderClass);
        context->DeviceType = config.DeviceType;
        Manager->Add(context);
        return context;
    }
};

// --- a back end whose pick answers the object the test puts under a pixel (nothing unless a test
// names one)

inline std::function<foundation::TObject*(int x, int y)>& PickAt() {
    static std::function<foundation::TObject*(int, int)> pick;
    return pick;
}

class TPickingContext : public TScriptedContext {
public:
    using TScriptedContext::TScriptedContext;
    void PickObjectsAt(int x, int y, int, foundation::TBaseList* result) override {
        // With no result list or no function set, the pick finds nothing and the list is left as
        // it was.
        if (!result || !PickAt()) return;
        if (foundation::TObject* obj = PickAt()(x, y)) result->Add(obj);
    }
};

// Device requests here neither consult Script nor are recorded in it, so FailDevices has no
// effect. Its contexts inherit the scripted Present, so FailPresents still works.
class TPickingFactory : public render::fake::TFakeFactory {
public:
    render::TRenderContext* CreateContext(const render::TDeviceConfig& config) override {
        auto* context = new TPickingContext(Manager, ImmediateRenderClass, OverlayRenderClass);
        context->DeviceType = config.DeviceType;
        Manager->Add(context);
        return context;
    }
};

// --- the render engine of a test

// The render services reset and the engine made afresh on the factory class given (the recording
// back end's when none).
inline void RestartRenderEngine(render::TRenderContextFactoryClass factory = nullptr) {
    render::ResetRenderServices();
    if (factory)
        render::SetRenderLibraryFactory(factory);
    else
        render::fake::InstallFakeBackEnd();
    // The factory is chosen above, before the old engine goes and the new one is made, so that the
    // new engine is built on it.
    render::FreeRenderEngine();
    render::CreateRenderEngine(0, &render::Make2DRender<render::fake::TFake2DRender>,
                               &render::Make2DRender<render::T2DRender>);
}

// The engine freed and the services reset, the recording back end installed for the next test.
inline void FreeTestRenderEngine() {
    // Cleared before the engine is freed, so that nothing is left pointing at a context that goes
    // with it.
    render::CurrentContext = nullptr;
    render::FreeRenderEngine();
    render::ResetRenderServices();
    render::fake::InstallFakeBackEnd();
}

// A project with its modules, the windows and the back end; Start makes and starts the controller.
class ControllerTest : public ::testing::Test {
protected:
    platform::TScriptedAnswerer answers;
    std::unique_ptr<platform::ScopedMessageBoxAnswerer> answering;
    TRecordingMainWindow mainWindow;
    TRecordingView view;
    // Keeps the addresses of the two members above and is declared after them, so they outlive it.
    TRecordingWindowFactory windows{&view, &mainWindow};
    TTestProject* project = nullptr;
    app::TProcessor* processor = nullptr;
    TRoomTestModule* room = nullptr;
    TDesignTestModule* design = nullptr;
    app::TProcessor::TSettingsValues settings;
    std::filesystem::path journalDir;

    void SetUp() override {
        RegisterTestClasses();
        answering = std::make_unique<platform::ScopedMessageBoxAnswerer>(answers);
        // Events, Script and the back end's log still hold what the previous test left. Script is
        // reset before the engine restarts, so that old failure counts cannot touch it; the log is
        // emptied after the restart, so that the test begins without the engine's own entries.
        Script() = TScript{};
        Events().clear();
        RestartRenderEngine(&render::MakeRenderContextFactory<TScriptedFactory>);
        render::fake::FakeLog().clear();
        static std::atomic<int> serial{0};
        // The process number keeps parallel runs apart and the serial keeps the tests of one run
        // apart: the third test of process 4321 gets app-tests-4321-3.
        journalDir = std::filesystem::temp_directory_path() /
                     ("app-tests-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
        std::filesystem::create_directories(journalDir);
        settings.JournalDir = journalDir.string() + "/";
        project = TBaseObject::CreateWithID<TTestProject>(nullptr, 1);
        room = project->ModulesList->Get<TRoomTestModule>();
        design = project->ModulesList->Get<TDesignTestModule>();
    }
    void TearDown() override {
        // The controller holds pointers to the project, a module and the window factory, so it
        // goes first. The message box answerer is released last, so that a box raised during the
        // teardown is still answered.
        FreeController();
        foundation::FreeAndNil(project);
        FreeTestRenderEngine();
        render::fake::FakeLog().clear();
        std::error_code ec;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        std::filesystem::remove_all(journalDir, ec);
        answering.reset();
    }
    bool Start() {
        processor = new app::TProcessor(project, room, &windows, settings);
        // Set before the controller starts, so that the project already knows it if asked during
        // the start. When Start returns false the controller still exists, and TearDown frees it.
        // Call FreeController before starting a second one, or the pointer to the first is lost.
        project->Processor = processor;
        return processor->Start();
    }
    void FreeController() {
        if (!processor) return;
        app::TProcessor* p = processor;
        // Cleared before the object is freed, so nothing that runs during the freeing finds it
        // through the fixture. A test may call this itself; the call in TearDown then does
        // nothing.
        processor = nullptr;
        foundation::FreeObject(p);
    }
    static int CountLines(const std::string& prefix) {
        int n = 0;
        for (const std::string& line : render::fake::FakeLog())
            if (line.rfind(prefix, 0) == 0) ++n;
        return n;
    }
};

// The keys a test holds down (and the lock keys it toggles), as the usage log's key state reads them.
class THeldKeys : public services::ILogEnvironment {
public:
    std::set<int> Down;
    std::set<int> Toggled;
    std::int16_t KeyState(int key) override {
        // A held key sets the high bits and a toggled one the lowest: held gives -128, toggled 1,
        // both -127, neither 0. A negative value thus means that the key is down.
        return static_cast<std::int16_t>((Down.count(key) ? -128 : 0) | (Toggled.count(key) ? 1 : 0));
    }
};

} // namespace apptest
