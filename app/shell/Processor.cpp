/*
 * Runs the controller of a project, joining its parts to the view window, the journal, the
 * modules, the update sources and the render device. The constructor prepares what needs no
 * device; Start then publishes the controller and the project's parts through globals and hooks in
 * the lower layers, makes the device, activates the module and opens the journal folder, in its
 * numbered order. Apart from the device reset, the hook functions find the controller through
 * ProjectController when they are called. Shutdown lets go of journal, modules and project parts
 * while the object lives on; destroyParts withdraws the hooks and frees the rest, once only. The
 * later code offers message boxes, length input, file dialogs and the controller's saved record.
 */
#include "app/shell/Processor.h"

#include "app/modules/SelectionRegion.h"
#include "app/project/Project.h"
#include "app/project/ProjectSettings.h"
#include "app/shell/WindowMessages.h"
#include "app/updates/ControllerServices.h"
#include "app/updates/UpdateServices.h"

#include "catalogue/ComputeServices.h"
#include "catalogue/TilePatterns.h"

#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Commands.h"
#include "foundation/Exceptions.h"
#include "foundation/JournalHooks.h"
#include "foundation/LoadFixups.h"
#include "foundation/Settings.h"
#include "foundation/StrUtils.h"
#include "foundation/UIText.h"
#include "foundation/UserMessages.h"
#include "platform/ProgramFolder.h"
#include "render/RenderContext.h"
#include "render/RenderServices.h"
#include "render/Resources.h"
#include "scene/Previews.h"
#include "scene/Scene.h"
#include "scene/SceneObject.h"
#include "scene/SceneServices.h"
#include "services/UserActionsLog.h"
#include "tiling/TilingServices.h"
#include "ui/LogHooks.h"
#include "ui/PropertyList.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QStringList>

#include <chrono>
#include <cstdio>

namespace app {

// Set in Start and cleared in destroyParts, so the functions below test it on each call instead of
// keeping a copy.
TProcessor* ProjectController = nullptr;
bool TileShaderModel3 = false;
// Borrowed from the project, not owned; destroyParts also uses the pointer to tell whether the
// catalogue still holds this tile set.
foundation::TObject* ProjectTileSet = nullptr;
foundation::TObject* ProjectPatternLibrary = nullptr;

namespace {

constexpr unsigned mbIconInformation = 64;
constexpr unsigned mbIconError = 16;

// The edits of the property panels go to the active module of the controller that runs.
class TActiveModuleSink final : public ui::IPropertyCommandSink {
public:
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override {
        // The module is looked up at the moment of the command, so a module switch needs no new
        // registration of the sink.
        if (ProjectController && ProjectController->ActiveModule)
            ProjectController->ActiveModule->ExecuteCommand(code, params);
    }
};
// Its address is its identity: destroyParts removes the property sink only while it is still this
// object.
TActiveModuleSink activeModuleSink;

// The device-reset routine the render layer calls: it runs inside a render context call, so it
// only marks the reset; the next paint performs it before anything else.
void MarkDeviceReset(void* self) {
    // The cast is right only because Start registers its own TProcessor pointer beside the
    // routine; a pointer to another base class would arrive here as a wrong address.
    static_cast<TProcessor*>(self)->ResetPending = true;
}

// Closes the undo step of the controller's journal (the scene's commit routine).
void CommitControllerStep(std::uint8_t code) {
    // The journal is tested separately because Shutdown frees it while ProjectController still
    // points to the controller.
    if (ProjectController && ProjectController->Journal) ProjectController->Journal->CommitStep(code);
}

// Redraws the controller's view (what a camera flight's tick and the scene's objects ask for).
void InvalidateControllerView() {
    if (ProjectController) ProjectController->InvalidateView();
}

// The program settings of the project the controller serves (nil for a stand-in project).
foundation::TSettings* ProgramSettingsOf(IProjectSeam* project) {
    // Callers must cope with nil: Start, for one, then shows the software notice without
    // remembering it.
    if (!project) return nullptr;
    auto* owner = dynamic_cast<TProject*>(project->ProjectObject());
    return owner ? owner->Settings() : nullptr;
}

int ControllerMessage(const std::string& text, unsigned flags) {
    // With a controller the box belongs to its view window; without one it is shown with no owner.
    if (ProjectController) return ProjectController->MessageBox(text, flags);
    return services::LoggedMessageBox(0, text, "Valtiro WEB", flags);
}

// The controller's save dialog for the scene (a mesh object saved as an object file).
bool ControllerSaveDialog(const scene::TSaveDialogRequest& request, std::string& path) {
    if (!ProjectController) return false;
    // The dialog is the controller's reusable one, so it is not deleted here. The argument true
    // makes it ask before overwriting a file.
    QFileDialog* dialog =
        ProjectController->PrepareSaveDialog(request.Filter, request.FileName, true, request.DefaultExtension,
                                             request.InitialFolder, request.Title);
    return RunPreparedFileDialog(dialog, path);
}

// The object folder of the program folders.
std::string ControllerObjectFolder() {
    auto* project = ProjectController && ProjectController->Project
                        ? dynamic_cast<TProject*>(ProjectController->Project->ProjectObject())
                        : nullptr;
    return project ? project->ProgramFolder(pfObjects) : std::string();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and life

TProcessor::TSettingsValues TProcessor::TSettingsValues::Read(foundation::TSettings& settings) {
    TSettingsValues values;
    // Stored as a number: 0 switches antialiasing off, any other value switches it on, and 1 is
    // handed over as the default.
    values.AntialiasEnabled = settings.ReadInteger("Common", "AntialiasEnabled", 1) != 0;
    values.UpdateMode = settings.ReadInteger("Project", "UpdateMode", 1);
    values.RefLevel = settings.ReadString("Render", "RefLevel", "0.2");
    return values;
}

// Sets the initial module without activating it, since the side panels and the device do not exist
// yet; Start does that. The project and the window factory are only borrowed and are not freed by
// the controller.
TProcessor::TProcessor(IProjectSeam* project, TModule* initialModule, IWindowFactorySeam* windowFactory,
                       const TSettingsValues& settings)
    : Settings(settings) {
    // Kept in a member so that Shutdown can call it through the pointer, or skip it when it is
    // empty.
    FreeCachedSphere = [] { scene::FreePreviewSphere(); };
    // 1. ID, counter frequency, included objects, the project.
    ObjectID = ProcessorID;
    // The clock's period is seconds per tick as a fraction, so the inverse gives ticks per second:
    // a period of 1/1000000000 yields 1000000000.
    CounterFrequency = static_cast<std::int64_t>(std::chrono::steady_clock::period::den /
                                                 std::chrono::steady_clock::period::num);
    IncludedList = foundation::TBaseObject::CreateWithID<foundation::TBaseList>(nullptr, 0);
    Project = project;
    // 2. The journal, owned by the controller, with the project as its root.
    Journal = foundation::TBaseObject::New<foundation::TChangeMonitor>(this);
    // The recovery question honours [Common] RecoverEnabled of the program settings.
    InstallRecoveryQuestion(Journal, ProgramSettingsOf(project));
    // The active module hears of the recovery before the replayed state is shown. Capturing this
    // is sound because the controller frees the journal itself.
    Journal->OnRecovered = [this] {
        if (ActiveModule) ActiveModule->ProjectRecovered();
        ShowReplayedState(false);
    };
    Journal->Root = project ? project->ProjectObject() : nullptr;
    // 3. The window factory and the selection region.
    WindowFactory = windowFactory;
    SelectionRegion = foundation::TBaseObject::CreateWithID<TSelectionRegion>(nullptr, 0);
    SelectionRegion->Controller = this;
    IncludedList->Add(SelectionRegion);
    // 4. The initial module is active in the controller; it is activated once the view exists.
    SwitchModule(initialModule);
}

// Returns false only when no device could be made. The modules are then not activated and the
// journal folder is not opened, but the hooks set so far stay until destroyParts removes them.
bool TProcessor::Start() {
    // 5. Publish the project's parts, the controller and its device-reset routine.
    if (Project) {
        render::ProjectScene = Project->Scene();
        render::ProjectMaterials = Project->Materials();
        ProjectTileSet = Project->TileSet();
        ProjectPatternLibrary = Project->PatternLibrary();
        // The cast gives nil for a tile set of another type, so the catalogue may hold nil while
        // ProjectTileSet still points to the object.
        catalogue::SetProjectTileSet(dynamic_cast<catalogue::TTileLib*>(Project->TileSet()));
        if (scene::TScene* projectScene = Project->Scene()) scene::SetProjectScene(projectScene);
    }
    // Set ahead of the device and the modules, because the routines installed below depend on it.
    ProjectController = this;
    ui::SetPropertyCommandSink(&activeModuleSink);
    scene::SetCommitStepRoutine(&CommitControllerStep);
    scene::SetInvalidateViewRoutine(&InvalidateControllerView);
    scene::SetSaveDialogRoutine(&ControllerSaveDialog);
    scene::SetObjectFolderSource(&ControllerObjectFolder);
    tiling::SetInvalidateViewRoutine(&InvalidateControllerView);
    render::SetDeviceResetHandler({&MarkDeviceReset, this});
    foundation::SetControllerMessageRoutine(&ControllerMessage);
    // The log may be absent. The source captures this, so destroyParts has to withdraw it before
    // the controller goes.
    if (services::TUserActionsLog* log = services::UserActionsLog())
        log->SetCameraTextSource([this] { return ViewAsText(); });
    // 6. The update sources, both in the update mode of the settings.
    makeUpdateServices();
    // 7. A context manager of the render engine.
    if (render::RenderEngine && render::RenderEngine->Managers)
        ContextManager = render::RenderEngine->Managers->AddManager();
    // 8. The device.
    if (!CreateRenderDevice()) {
        const std::string text(foundation::UIText(369));
        // A caller that installed OnNoDevice handles the message itself; otherwise the user sees a
        // box and the program is told to end with code 1. The exit call returns here, so the false
        // below is still needed.
        if (OnNoDevice)
            OnNoDevice(text);
        else {
            services::LoggedMessageBox(0, text, "ValtiroWeb", mbIconError);
            QCoreApplication::exit(1);
        }
        return false;
    }
    // 9. The update sources: the journal receives the model's changes from now on, the render
    // layer and the materials look in the program's folders.
    OpenUpdateSources(*this, TStartFolders::OfProgram(platform::ProgramFolder().string()));
    // 10. Every module builds its side panel; 11. the active module is activated.
    if (Project && Project->Modules()) Project->Modules()->CreateSidePanel();
    // Comes after the side panels are built, so the module is activated with its panel already
    // made.
    if (ActiveModule) SetModuleActive(ActiveModule, true);
    // 12. The journal folder, which offers a crash recovery.
    Journal->SetJournalDir(Settings.JournalDir.empty() ? foundation::ProgramJournalDir()
                                                       : Settings.JournalDir);
    // 13. Software devices are slow: say so once. The program's settings remember that it was
    // said, so that a later start does not say it again.
    if (DeviceType == 2 || DeviceType == 3) {
        foundation::TSettings* settings = ProgramSettingsOf(Project);
        // Without settings there is nowhere to remember the notice, so it is shown at each such
        // start.
        if (!settings || !settings->ReadBool("Render", "SoftwareNoticeGiven", false)) {
            MessageBox(std::string(foundation::UIText(368)), mbIconInformation);
            if (settings) {
                // A failed write is only logged: the controller still starts, and the notice may
                // simply appear again next time.
                try {
                    settings->WriteBool("Render", "SoftwareNoticeGiven", true);
                } catch (const std::exception& e) {
                    services::LogError(std::string("Settings not written: ") + e.what());
                }
            }
        }
    }
    return true;
}

// Leaves the hooks, the update sources and the render context in place; destroyParts takes those
// down later.
void TProcessor::Shutdown() {
    IsShutDown = true;
    // The global journal pointer is cleared before the journal is freed, or it would be left
    // pointing to freed memory.
    if (foundation::CurrentJournal() == Journal) foundation::SetCurrentJournal(nullptr);
    foundation::FreeAndNil(Journal);
    // The module pointers are dropped before the modules release their panels and the project
    // shuts down its parts, so later calls find nil here.
    ActiveModule = PreviousModule = PendingModule = nullptr;
    freeDialogs();
    if (Project) {
        if (TModulesList* modules = Project->Modules()) modules->ReleaseUI();
        Project->ShutdownParts();
    }
    // An error while freeing the cached sphere is swallowed, so it cannot interrupt the shutdown.
    try {
        if (FreeCachedSphere) FreeCachedSphere();
    } catch (...) {}
}

// Can be called repeatedly: the pointers are reset, so a second call deletes nothing and a later
// Prepare call makes a new dialog.
void TProcessor::freeDialogs() {
    delete OpenDialog;
    OpenDialog = nullptr;
    delete SaveDialog;
    SaveDialog = nullptr;
}

// A second call finds IsShutDown set and does nothing further.
void ShutDownProjectController(TProcessor* controller) {
    if (!controller) return;
    if (!controller->IsShutDown && controller->ViewWindow) {
        // As message 1127 does: the view lets go of the controller first.
        controller->ViewWindow->AttachController(nullptr);
        controller->Shutdown();
    }
    controller->IsShutDown = true;
}

// Gives the update sources what they need as values and callbacks, so they call back into the
// controller without holding it as a type. Several callbacks capture this, which is why
// destroyParts deletes Updates first.
void TProcessor::makeUpdateServices() {
    TUpdateServicesContext context;
    context.Settings = ProgramSettingsOf(Project);
    context.ProgramFolder = platform::ProgramFolder().string();
    context.UpdateMode = Settings.UpdateMode;
    context.Language = foundation::LanguageIndex();
    context.Ask = [this](const std::string& text, unsigned flags) { return MessageBox(text, flags); };
    context.Pump = [this] { ProcessMessages(); };
    auto* project = Project ? dynamic_cast<TProject*>(Project->ProjectObject()) : nullptr;
    context.SetTutorialsDownloading = [project](bool on) {
        if (project) project->TutorialsDownloading = on;
    };
    // The folder is worked out once here and copied into the callback.
    const std::string materials = TStartFolders::OfProgram(context.ProgramFolder).Materials;
    context.LoadMaterials = [this, materials] {
        if (Project) LoadMaterials(Project->Materials(), materials);
    };
    context.AfterOfflineUpdate = [project] {
        if (project) project->AfterOfflineUpdate();
    };
    // The empty file name makes the reused open dialog start with a cleared name field.
    context.ChooseFile = [this](const std::string& filter, const std::string& folder,
                                const std::string& title, std::string& fileName) {
        return RunPreparedFileDialog(PrepareOpenDialog(filter, "", folder, title), fileName);
    };
    try {
        // If this throws, the error is logged and the controller carries on without update
        // sources, so users of Updates must accept nil.
        Updates = new TUpdateServices(std::move(context));
    } catch (const std::exception& error) {
        services::LogError(std::string("No update sources: ") + error.what());
        return;
    }
    if (project)
        project->TutorialsDownloadStatus = [this] {
            return Updates ? Updates->TutorialsDownloadStatus() : std::string();
        };
}

// Called from both Destroy and the destructor. The flag is set before any work, so a repeated or
// nested call returns at once.
void TProcessor::destroyParts() {
    if (destroyed_) return;
    destroyed_ = true;
    // Both update sources first: their threads stop before anything they report to goes.
    delete Updates;
    Updates = nullptr;
    try {
        // The context goes before the manager it came from. The member is set to nil before the
        // manager is freed, so code running during the free does not find it.
        FreeContext();
        if (ContextManager) {
            render::TContextManager* manager = ContextManager;
            ContextManager = nullptr;
            foundation::FreeObject(manager);
        }
    } catch (...) {}
    // Globals and hooks are withdrawn only by the controller that is published; if another has
    // taken its place, that one's registrations stay untouched.
    if (ProjectController == this) {
        ProjectController = nullptr;
        if (ui::PropertyCommandSink() == &activeModuleSink) ui::SetPropertyCommandSink(nullptr);
        render::SetDeviceResetHandler({});
        foundation::SetControllerMessageRoutine(nullptr);
        render::ProjectScene = nullptr;
        render::ProjectMaterials = nullptr;
        // This comparison must come before ProjectTileSet is cleared below. A tile set published
        // by someone else is left alone.
        if (catalogue::ProjectTileSet() &&
            static_cast<foundation::TObject*>(catalogue::ProjectTileSet()) == ProjectTileSet)
            catalogue::SetProjectTileSet(nullptr);
        ProjectTileSet = nullptr;
        ProjectPatternLibrary = nullptr;
        scene::SetCommitStepRoutine(nullptr);
        scene::SetInvalidateViewRoutine(nullptr);
        scene::SetSaveDialogRoutine(nullptr);
        scene::SetObjectFolderSource(nullptr);
        tiling::SetInvalidateViewRoutine(nullptr);
        // These abilities were those of the device now released, so they fall back to false until
        // they are set again.
        render::ShadowsAvailable = false;
        TileShaderModel3 = false;
        tiling::ReflectionsSupported() = false;
        if (services::TUserActionsLog* log = services::UserActionsLog()) log->SetCameraTextSource(nullptr);
    }
    if (foundation::CurrentJournal() == Journal && Journal) foundation::SetCurrentJournal(nullptr);
    // The factory made the window and so frees it. Errors stop here because this may run inside
    // the destructor, where an escaping exception would end the program.
    try {
        if (ViewWindow && WindowFactory) WindowFactory->FreeViewWindow(ViewWindow);
    } catch (...) {}
    ViewWindow = nullptr;
    if (Project) Project->ControllerGone();
    freeDialogs();
    delete hoverTracker_;
    hoverTracker_ = nullptr;
    foundation::FreeAndNil(IncludedList);
    foundation::FreeAndNil(Journal);
    foundation::FreeAndNil(SelectionRegion);
}

// The controller's own parts go before the base class is torn down; the destructor's later call
// then finds the work done.
void TProcessor::Destroy() {
    destroyParts();
    TSimpleInterfaceObject::Destroy();
}

TProcessor::~TProcessor() {
    destroyParts();
}

// ---------------------------------------------------------------------------------------------
// The controller's own message loop

void TProcessor::ProcessMessages() {
    // Qt has no events to deliver without an application object.
    if (!QCoreApplication::instance()) return;
    // Made on first use and kept until destroyParts.
    if (!hoverTracker_) hoverTracker_ = new THoverTracker(this);
    THoverTracker* tracker = hoverTracker_;
    tracker->Enter();
    try {
        // Delivers what is already posted first, then handles the other waiting events without
        // blocking for new ones.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    } catch (...) {
        // Leave must match Enter even when an event handler throws; the exception then goes on to
        // the caller.
        tracker->Leave();
        throw;
    }
    tracker->Leave();
}

// ---------------------------------------------------------------------------------------------
// Services

int TProcessor::MessageBox(const std::string& text, unsigned flags) {
    // Without a view no box is shown and the answer is 1, the same as OK, so callers are not held
    // up.
    if (!ViewWindow) return 1;
    // The owner as the usage log knows windows.
    auto* view = dynamic_cast<QWidget*>(ViewWindow);
    return services::LoggedMessageBox(ui::WindowHandleOf(view), text, "Valtiro WEB", flags);
}

namespace {
// The standard input query: Qt's input dialog over the active window.
class TQtInputQuery : public IInputQuerySeam {
public:
    // The text goes in as the proposed value and is replaced only on OK; a cancelled dialog leaves
    // it as it was.
    bool InputQuery(const std::string& title, const std::string& prompt, std::string& text) override {
        bool ok = false;
        const QString answer = QInputDialog::getText(
            QApplication::activeWindow(), QString::fromStdString(title), QString::fromStdString(prompt),
            QLineEdit::Normal, QString::fromStdString(text), &ok);
        if (ok) text = answer.toStdString();
        return ok;
    }
};
} // namespace

bool TProcessor::InputLength(int promptEntry, double& metres) {
    return InputLengthWithPrompt(std::string(foundation::UIText(promptEntry)), metres);
}

bool TProcessor::InputLength(const foundation::TUITextPair& prompt, double& metres) {
    return InputLengthWithPrompt(std::string(foundation::UIText(prompt)), metres);
}

// Works in metres outside and millimetres on screen: 1.25 is shown as "1250.0", and an entry of
// 1300 comes back as 1.3. It asks again until the text is a number or the user cancels; cancelling
// returns false and leaves metres unchanged.
bool TProcessor::InputLengthWithPrompt(const std::string& prompt, double& metres) {
    static TQtInputQuery qtQuery;
    // A query installed in InputQuery takes the place of the Qt dialog.
    IInputQuerySeam* query = InputQuery ? InputQuery : &qtQuery;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", metres * 1000.0);
    std::string text = buffer;
    const char separator = foundation::DecimalSeparator();
    // Shows the number with the program's own separator, for instance "1250,0" where that is a
    // comma.
    for (char& c : text)
        if (c == '.') c = separator;
    for (;;) {
        // The text is kept between rounds, so after a rejected entry the user corrects it instead
        // of typing it anew.
        if (!query->InputQuery("Valtiro web", prompt, text)) return false;
        double value = 0;
        if (foundation::TryTextToFloat(text, value)) {
            metres = value / 1000.0;
            return true;
        }
        MessageBox(std::string(foundation::UIText(391)), mbIconInformation);
    }
}

// Turns pairs of name and masks into Qt's form: "Images|*.jpg;*.png|All|*.*" becomes "Images
// (*.jpg *.png);;All (*.*)".
std::string QtFileFilter(const std::string& filter) {
    const foundation::TStringList parts = foundation::SplitByChars("|", filter);
    std::string out;
    // Steps through the parts in pairs; a last name without masks is ignored.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (!out.empty()) out += ";;";
        std::string masks = parts[i + 1];
        for (char& c : masks)
            if (c == ';') c = ' ';
        // A name that already shows its patterns ("Projects (*.vtr)") is taken as it is.
        const std::string shown = "(" + parts[i + 1] + ")";
        const std::string& name = parts[i];
        // The length test comes first because the subtraction would wrap round for a name shorter
        // than its patterns.
        if (name.size() >= shown.size() && name.compare(name.size() - shown.size(), shown.size(), shown) == 0)
            out += name;
        else
            out += name + " (" + masks + ")";
    }
    return out;
}

namespace {
// Sets what differs from one use to the next; the options that stay the same are set where each
// dialog is made.
void SetUpDialog(QFileDialog& dialog, const std::string& filter, const std::string& fileName,
                 const std::string& folder, const std::string& title) {
    dialog.setNameFilters(QString::fromStdString(QtFileFilter(filter)).split(QStringLiteral(";;")));
    dialog.setWindowTitle(QString::fromStdString(title));
    // An empty folder leaves the reused dialog in the folder it showed last.
    if (!folder.empty()) dialog.setDirectory(QString::fromStdString(folder));
    if (!fileName.empty()) {
        dialog.selectFile(QString::fromStdString(fileName));
    } else if (auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        // The dialog is kept between uses and an empty selection leaves the last name standing:
        // an update file is not asked for under the name of the project saved before it.
        edit->clear();
    }
}
} // namespace

// Only prepares the dialog; the caller runs it. It stays owned by the controller and its settings
// are overwritten by the next Prepare call, so the pointer should not be kept.
QFileDialog* TProcessor::PrepareOpenDialog(const std::string& filter, const std::string& fileName,
                                           const std::string& initialFolder, const std::string& title) {
    if (!OpenDialog) {
        OpenDialog = new QFileDialog();
        // Qt's own dialog is needed because SetUpDialog looks for its name field, a widget that a
        // system dialog does not have.
        OpenDialog->setOption(QFileDialog::DontUseNativeDialog, true);
        OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
        OpenDialog->setFileMode(QFileDialog::ExistingFile);
    }
    SetUpDialog(*OpenDialog, filter, fileName, initialFolder, title);
    if (ViewWindow) ViewWindow->IgnoreNextClick();
    return OpenDialog;
}

QFileDialog* TProcessor::PrepareSaveDialog(const std::string& filter, const std::string& fileName,
                                           bool overwritePrompt, const std::string& defaultExtension,
                                           const std::string& initialFolder, const std::string& title) {
    if (!SaveDialog) {
        SaveDialog = new QFileDialog();
        SaveDialog->setOption(QFileDialog::DontUseNativeDialog, true);
        SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
        SaveDialog->setFileMode(QFileDialog::AnyFile);
    }
    SetUpDialog(*SaveDialog, filter, fileName, initialFolder, title);
    // The suffix alone: a pattern's "*." or a leading dot would be added to the name as it stands
    // ("plan" saved as "plan.*.jpg").
    const std::size_t bare = defaultExtension.find_first_not_of("*.");
    SaveDialog->setDefaultSuffix(
        QString::fromStdString(bare == std::string::npos ? std::string() : defaultExtension.substr(bare)));
    // The Qt option is the negative of the parameter, hence the inversion.
    SaveDialog->setOption(QFileDialog::DontConfirmOverwrite, !overwritePrompt);
    if (ViewWindow) ViewWindow->IgnoreNextClick();
    return SaveDialog;
}

std::string TProcessor::GetWindowCaption() {
    return ViewWindow ? ViewWindow->ParentCaption() : std::string();
}

void TProcessor::SetWindowCaption(const std::string& text) {
    if (ViewWindow) ViewWindow->SetParentCaption(text);
}

bool TProcessor::IsProjectLoading() {
    return Project && Project->State() == psLoading;
}

bool TProcessor::IsProjectClearing() {
    return Project && Project->State() == psClearing;
}

void TProcessor::InvalidateView() {
    if (ViewWindow) ViewWindow->Invalidate();
}

// ---------------------------------------------------------------------------------------------
// Persistence

void TProcessor::Write(foundation::TClusterWriteContext& context) {
    // Written in full or when this object changed. The module is stored by class name, and with no
    // active module that record is left out.
    if (context.WriteAll || (ChangeFlags & foundation::cfChanged)) {
        context.Writer->WriteCardinal(foundation::tagBaseObjectID, ObjectID);
        if (ActiveModule) context.Writer->WriteString(tagProcessorActiveModule, ActiveModule->ClassName());
    }
    // Cleared even when nothing was written, unless the context asks to keep the flags.
    if (!context.KeepFlags) ChangeFlags = 0;
}

int TProcessor::ReadRecord(foundation::TClusterReadContext& context) {
    switch (context.Reader->Tag()) {
    case foundation::tagBaseObjectID: {
        const std::uint32_t id = context.Reader->GetCardinal();
        // With an ID map the controller keeps its own ID and the stored one is entered as a
        // reference to it; otherwise the stored ID is taken over.
        if (context.UseIDMap && context.Identor)
            context.Identor->AddObject(std::to_string(id), this);
        else
            ObjectID = id;
        return foundation::rrHandled;
    }
    case tagProcessorActiveModule: {
        const std::string className = context.Reader->ReadString();
        // A class name the project cannot resolve leaves the present module active; the record
        // still counts as handled, since its value has been read.
        if (Project)
            if (TModule* module = Project->GetModuleByClassName(className, true)) SwitchModule(module);
        return foundation::rrHandled;
    }
    default: return foundation::rrNotMine;
    }
}

foundation::TChildAnswer TProcessor::CreateChild(foundation::TClusterReadContext&, std::uint32_t,
                                                 const std::string&, const std::string&, std::uint32_t) {
    // The controller creates no child objects from the stored data.
    return nullptr;
}

void TProcessor::Change(std::uint32_t bits) {
    ChangeFlags |= bits;
    // The bits are always collected here, but the project hears of them only if one belongs to the
    // step mask, and then just as a changed child.
    if (!(bits & foundation::cfStepMask) || !Project) return;
    if (auto* owner = foundation::Supports<foundation::IChangeFlags>(Project->ProjectObject()))
        owner->Change(foundation::cfChildChanged);
}

foundation::TObject* TProcessor::FindByID(std::uint32_t id) {
    // The controller's own ID wins over an equal one in the included list. The list is nil once
    // destroyParts has run.
    if (id == ObjectID) return this;
    return IncludedList ? IncludedList->GetItemByID(id) : nullptr;
}

foundation::TObject* TProcessor::GetOwner() {
    return Project ? Project->ProjectObject() : nullptr;
}

} // namespace app
