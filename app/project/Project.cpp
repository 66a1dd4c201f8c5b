/*
 * Keeps one open project alive from creation to destruction and moves it to and from disk. The
 * project owns its parts (history, modules, materials, scene, tile set, controller), and Create,
 * LoadFromStream and Clear each end with those parts in place and the room layout found again. A
 * file is read in two passes through TProjectFileBody: fresh parts first, swapped in only when the
 * whole pass succeeded, then the controller and modules that refer to them. Loading and clearing
 * run with the change journal silenced, so OpenProjectFile and Clear must finish with
 * MakeBaseStep, which gives the journal a new starting point. StateValue tells the rest of the
 * program that a load, undo or clearing is under way, and globals such as the project scene and
 * tile set have to follow every swap of parts.
 */
#include "app/project/Project.h"

#include "app/updates/ControllerServices.h"

#include "app/project/ProjectFiles.h"
#include "app/project/ProjectHistory.h"
#include "app/project/ProjectSettings.h"
#include "app/shell/Processor.h"
#include "app/shell/WindowMessages.h"
#include "app/updates/UpdateServices.h"
#include "app/view/ModView.h"

#include "catalogue/ComputeForm.h"
#include "catalogue/ComputeServices.h"
#include "catalogue/Price.h"
#include "catalogue/TilePatterns.h"
#include "foundation/AtomicFile.h"
#include "foundation/ClassRegistry.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Commands.h"
#include "foundation/Exceptions.h"
#include "foundation/JournalHooks.h"
#include "foundation/LoadFixups.h"
#include "foundation/ObjectTreeWalk.h"
#include "foundation/StrUtils.h"
#include "foundation/Streams.h"
#include "foundation/UIText.h"
#include "platform/MessageBox.h"
#include "platform/ProgramHeap.h"
#include "render/MaterialWriters.h"
#include "render/Materials.h"
#include "render/RenderServices.h"
#include "scene/ChildList.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "services/RemoteFS.h"
#include "services/UserActionsLog.h"
#include "tiling/PatternCells.h"
#include "ui/LogHooks.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDesktopServices>
#include <QFileDialog>
#include <QObject>
#include <QStringList>
#include <QUrl>

#ifdef __GLIBC__
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <system_error>

namespace app {

// Read once per project, when Create makes the controller. A factory set later reaches only the
// projects created after that.
IWindowFactorySeam* ProjectWindowFactory = nullptr;

namespace {

using foundation::TBaseObject;

constexpr unsigned mbYesNoCancel = platform::MB_YESNOCANCEL;
constexpr unsigned mbIconError = platform::MB_ICONERROR;
constexpr unsigned mbIconWarning = platform::MB_ICONWARNING;
constexpr int idYes = platform::IDYES;
constexpr int idNo = platform::IDNO;

// While a runner is set, RunFileDialog hands the dialog to it and never calls exec itself.
TFileDialogRunner fileDialogRunner;

// The completion list of a dialog's name box is a window of its own, which the dialog's closing
// leaves shown over the main window: it closes with the dialog.
void HideCompletionLists(QWidget& dialog) {
    for (QCompleter* completer : dialog.findChildren<QCompleter*>())
        if (QAbstractItemView* list = completer->popup(); list && list->isVisible()) list->hide();
}

// The shared last step of the open, save and export dialogs. A null dialog, a refused dialog and
// an empty selection all give false, and on the exec path fileName is written only when a file was
// chosen, so the caller's string keeps its value after a cancel. Of several selected files the
// first is taken.
bool RunFileDialog(QFileDialog* dialog, std::string& fileName) {
    if (!dialog) return false;
    if (fileDialogRunner) return fileDialogRunner(dialog, fileName);
    const int answer = dialog->exec();
    HideCompletionLists(*dialog);
    if (answer != QDialog::Accepted) return false;
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty()) return false;
    fileName = files.first().toStdString();
    return true;
}

// Objects derived from TBaseObject carry the flags themselves; any other object is asked for the
// interface. The result is null for an object that keeps no flags, which the tree walks below pass
// over.
foundation::IChangeFlags* FlagsInterfaceOf(foundation::TObject* obj) {
    if (foundation::TBaseObject* base = obj->AsBaseObject()) return base;
    return foundation::Supports<foundation::IChangeFlags>(obj);
}

// The mask names the bits that survive: 0 clears every flag of the tree, while ~cfModified clears
// the modified bit and leaves the others as they are.
void MaskTreeFlags(foundation::TObject* root, std::uint32_t mask) {
    foundation::ForEachInTree(root, [mask](foundation::TObject* obj) {
        if (auto* flags = FlagsInterfaceOf(obj)) flags->MaskFlags(mask);
    });
}

// The result ends in "/" unless it is empty, so a file name can be appended directly.
// "/home/u/a.qdp" gives "/home/u/", "/a.qdp" gives "/" without a second slash, and a bare "a.qdp"
// gives an empty string.
std::string FolderOf(const std::string& fileName) {
    std::string folder = std::filesystem::path(fileName).parent_path().string();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// The first of the folders that exists, with a trailing "/"; the fallback when none does (an empty
// setting names no folder).
std::string FirstExistingFolder(std::initializer_list<std::string> folders, const std::string& fallback) {
    // The order of the list is the order of preference. The error code overload makes an
    // unreadable or missing path count as no folder instead of throwing. With {"", "/gone",
    // "/data"} and only "/data" present, the answer is "/data/".
    for (const std::string& folder : folders) {
        std::error_code ec;
        if (folder.empty() || !std::filesystem::is_directory(folder, ec)) continue;
        return folder.back() == '/' ? folder : folder + '/';
    }
    // The fallback is returned as it came, without a check that it exists and without a slash
    // added.
    return fallback;
}

// The format must expand to at most 63 characters, since strftime leaves the buffer's contents
// unspecified when text and terminator do not fit in 64. The log copy's format "%Y%m%d%H%M%S"
// takes 14.
std::string LocalTimeText(const char* format) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// Where a project file's body is read to: fresh parts held outside the project's tree (first
// pass), or the project's controller and modules (second pass, once the parts were swapped in).
class TProjectFileBody : public foundation::TObject, public foundation::IClusteredIO {
public:
    enum class TPass { Parts, ControllerAndModules };

    // The body keeps a plain pointer to the project and must not outlive it; LoadFromStream makes
    // both bodies on its stack.
    TProjectFileBody(TProject* project, TPass pass) : project_(project), pass_(pass) {}
    // Frees whatever is still held here. After a successful first pass LoadFromStream has taken
    // the three pointers and set them to null, so nothing is freed twice; after a rejected file
    // the half-read parts go with the body.
    ~TProjectFileBody() override { FreeParts(); }

    TProjectScene* Scene = nullptr;
    catalogue::TProjectTileLib* TileSet = nullptr;
    TProjectHistory* History = nullptr;
    // The GUID and counter wait here, each with a flag, until the file is accepted. A file without
    // one of these records leaves the project's own value in place, and a rejected file changes
    // neither.
    TProject::TGuid Guid{};
    bool HaveGuid = false;
    std::int32_t Counter = 0;
    bool HaveCounter = false;

    void MakeParts() {
        // The parts get no owner, which keeps them out of the project's tree until the swap calls
        // SetOwner.
        Scene = TBaseObject::New<TProjectScene>(nullptr);
        // The active camera belongs to a module, and modules are read only in the second pass. The
        // scene therefore keeps the camera's ID in PendingCameraID instead of resolving it now;
        // LoadFromStream turns the deferral off after that pass.
        Scene->DeferActiveCamera = true;
        // A file load must not lose the light falloff: it comes from the settings, or from the
        // scene being replaced when the project has no settings.
        if (TProjectSettings* settings = project_->Settings())
            Scene->LightAttenuator = {settings->LightAttenuatorMin, settings->LightAttenuatorOffset,
                                      settings->LightAttenuatorFactor, settings->LightAttenuatorUnused};
        else if (project_->SceneObj)
            Scene->LightAttenuator = project_->SceneObj->LightAttenuator;
        // The tile set has a fixed ID, the same one Create gives, so references to it by ID hold
        // for the new object as they did for the old.
        TileSet = TBaseObject::CreateWithID<catalogue::TProjectTileLib>(nullptr, ProjectTileSetID);
        // Points at the fresh scene, not the open one; both move into the project together.
        TileSet->Scene = Scene;
        History = TBaseObject::New<TProjectHistory>(nullptr);
    }
    void FreeParts() {
        foundation::FreeAndNil(Scene);
        foundation::FreeAndNil(TileSet);
        foundation::FreeAndNil(History);
    }

    // The body only receives records, so it has nothing to write.
    void Write(foundation::TClusterWriteContext&) override {}
    int ReadRecord(foundation::TClusterReadContext& context) override {
        // The GUID and counter were taken in the first pass. The second pass reads the same file
        // body again and leaves them alone.
        if (pass_ != TPass::Parts) return foundation::rrNotMine;
        switch (context.Reader->Tag()) {
        case tagProjectGUID:
            // Zeroed first so that no bytes of an earlier value remain should the record hold
            // fewer than the GUID's length.
            Guid.fill(0);
            context.Reader->ReadBuffer(Guid.data(), Guid.size());
            HaveGuid = true;
            return foundation::rrHandled;
        case tagProjectSaveCounter:
            Counter = context.Reader->GetInteger();
            HaveCounter = true;
            return foundation::rrHandled;
        }
        return foundation::rrNotMine;
    }
    // Decides for each group of the file which object receives it. The first pass skips the
    // processor and modules groups, and the second takes only those two, so each known group is
    // read in one pass at most. Skip passes over a group without counting it as an error.
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string&,
                                         std::uint32_t) override {
        if (pass_ == TPass::Parts) {
            switch (role) {
            // The textures ahead of the materials that name them, the materials ahead of the
            // scene whose links find them by name.
            case tagProjectTexturesWriter: return project_->TexturesWriterObj;
            // The writers belong to the project, not to this body, and must exist before the pass
            // starts: LoadFromStream calls MakeWriters ahead of the read.
            case tagProjectMaterialsWriter: return project_->MaterialsWriterObj;
            case tagProjectTileSet: return TileSet;
            case tagProjectScene: return Scene;
            case tagProjectHistory: return History;
            case tagProjectProcessor:
            case tagProjectModules: return foundation::TChildAnswer::Skip();
            }
            // A part this program does not know (a later program's): nothing of it is read.
            char tag[16];
            std::snprintf(tag, sizeof tag, "0x%06X", static_cast<unsigned>(role));
            services::LogInfo(std::string("Project file: group ") + tag + " " + className + " passed over");
            return foundation::TChildAnswer::Skip();
        }
        switch (role) {
        case tagProjectProcessor:
            if (project_->ControllerObj) return project_->ControllerObj;
            return foundation::TChildAnswer::Skip();
        // The camera task is queued only if the first pass left a camera ID unresolved. It works
        // on SceneObj, which by now is the scene from the file, since the swap comes before this
        // pass.
        case tagProjectModules:
            // A module's camera as the scene's active camera is found once the modules are read.
            if (TProjectScene* scene = project_->SceneObj;
                scene && !scene->PendingCameraID.empty() && context.Assigner)
                context.Assigner->AddIdentorTask(
                    scene, foundation::MakeIdentorEvent<&TProjectScene::ResolvePendingCamera>(scene));
            return project_->ModulesObj;
        }
        return foundation::TChildAnswer::Skip();
    }

private:
    TProject* project_;
    TPass pass_;
};

// The journal records nothing while a file replaces the project's parts.
class TJournalSilence {
public:
    // Remembers the journal that was current and puts that one back on leaving the scope, also
    // when an exception ends it. Copying is forbidden because each copy would restore the journal
    // at its own end.
    TJournalSilence() : journal_(foundation::CurrentJournal()) { foundation::SetCurrentJournal(nullptr); }
    ~TJournalSilence() { foundation::SetCurrentJournal(journal_); }
    TJournalSilence(const TJournalSilence&) = delete;
    TJournalSilence& operator=(const TJournalSilence&) = delete;

private:
    foundation::IChangeJournal* journal_;
};

// Sets the state for one scope. The destructor writes 0 and not the former value, so an inner
// guard on the same state ends the outer one's state as well: keep the scopes from nesting.
class TStateGuard {
public:
    TStateGuard(int& state, int value) : state_(state) { state_ = value; }
    ~TStateGuard() { state_ = 0; }
    TStateGuard(const TStateGuard&) = delete;
    TStateGuard& operator=(const TStateGuard&) = delete;

private:
    int& state_;
};

} // namespace

// The door to the same dialog steps for callers outside this file, whose helpers are local to it.
bool RunPreparedFileDialog(QFileDialog* dialog, std::string& fileName) {
    return RunFileDialog(dialog, fileName);
}

// An empty runner brings back the real dialog, since RunFileDialog tests the function before
// calling it.
void SetFileDialogRunner(TFileDialogRunner runner) {
    fileDialogRunner = std::move(runner);
}

// Each 32-bit draw fills four bytes, lowest first: 0x11223344 becomes 44 33 22 11. Afterwards six
// bits are fixed to mark a random GUID, which leaves 122 random ones.
TProject::TGuid NewProjectGuid() {
    std::random_device device;
    TProject::TGuid guid{};
    for (std::size_t i = 0; i < guid.size(); i += 4) {
        const unsigned value = device();
        for (std::size_t k = 0; k < 4; ++k)
            guid[i + k] = static_cast<std::uint8_t>(value >> (8 * k));
    }
    // The high nibble of the third group is in byte 7, not 6, because that group is stored low
    // byte first. A random 0xAB there becomes 0x4B.
    guid[7] = static_cast<std::uint8_t>((guid[7] & 0x0F) | 0x40); // version 4 (the third group's high nibble)
    // Keeps the low six bits and sets the top two to binary 10: 0xFF becomes 0xBF and 0x05 becomes
    // 0x85.
    guid[8] = static_cast<std::uint8_t>((guid[8] & 0x3F) | 0x80); // variant 1
    return guid;
}

// Results without a case of their own, clrDamaged among them, are reported as a damaged file. The
// name is appended as it comes, so an empty one leaves the bare reason.
std::string ProjectLoadErrorText(int result, const std::string& fileName) {
    using namespace foundation;
    const TUITextPair* reason = &uitext::ProjectFileDamaged;
    switch (result) {
    case clrNotClusterFile: reason = &uitext::ProjectFileNotCluster; break;
    case clrNewerVersion: reason = &uitext::ProjectFileNewer; break;
    case clrWrongKind:
    case clrWrongContentType: reason = &uitext::ProjectFileWrongKind; break;
    case clrBadCompression: reason = &uitext::ProjectFileBadCompression; break;
    default: break;
    }
    return std::string(UIText(*reason)) + fileName;
}

// ---------------------------------------------------------------------------------------------
// Construction and life

void TProject::InitTracking(foundation::TObject* owner) {
    // The base class sets up the tracking first; the project then takes a constant ID, so records
    // that name it by ID find it in another run too.
    TBaseObject::InitTracking(owner);
    SetFixedID(this, ProjectObjectID);
}

void TProject::AfterCreate() {
    TBaseObject::AfterCreate();
    Include(SceneObj, MaterialsObj, TileSetObj, ControllerObj, ModulesObj);
}

// The order of the steps carries dependencies. The owner must be set first, as the settings and
// folders are found through it; the tile set needs the scene; the controller takes the room
// builder module, so the modules come before it.
void TProject::Create(foundation::TObject* owner) {
    TBaseObject::Create(owner);
    // 1. File kind and a new GUID.
    FileKind = ProjectFileKind;
    Guid = NewProjectGuid();
    // 2. The parts, in order.
    NotificationAnchor = new QObject();
    // The parts are made with the project as owner, unlike those of a file load, which join the
    // tree only at the swap.
    HistoryObj = TBaseObject::New<TProjectHistory>(this);
    ModulesObj = TBaseObject::CreateWithID<TModulesList>(this, ProjectModulesID);
    MaterialsObj = TBaseObject::New<TProjectMaterials>(this);
    SceneObj = TBaseObject::New<TProjectScene>(this);
    if (TProjectSettings* settings = Settings())
        SceneObj->LightAttenuator = {settings->LightAttenuatorMin, settings->LightAttenuatorOffset,
                                     settings->LightAttenuatorFactor, settings->LightAttenuatorUnused};
    TileSetObj = TBaseObject::CreateWithID<catalogue::TProjectTileLib>(this, ProjectTileSetID);
    TileSetObj->Scene = SceneObj;
    // The pattern library lives beside the project's tree (files and undo steps keep none of it):
    // its previews' edits neither mark the project modified nor make undo steps. Freed by
    // ShutdownParts.
    PatternLibraryObj =
        TBaseObject::CreateWithID<tiling::TProjectPatternLibrary>(nullptr, ProjectPatternLibraryID);
    if (TProjectsList* list = ProjectsList()) MaterialsObj->BaseFolder = list->Folders[pfMaterials];
    // 3. The modules whose classes exist, in order.
    for (const char* name : ProjectModuleClassNames) {
        // A module class that is not registered, does not derive from TModule or cannot be created
        // is left out without an error, so the project also works with a smaller set of modules.
        const foundation::TBaseClass* cls = foundation::BaseClassRegistry().TryFind(name);
        if (cls && cls->InheritsFrom(foundation::ClassOf<TModule>()) && cls->CanCreate())
            ModulesObj->GetModule(*cls);
    }
    // 4. The controller with the room builder module; it starts at once.
    TModule* roomBuilder = nullptr;
    // The first name in the list is the room builder's. FindModule looks for the module the loop
    // above made; without one the controller is given null.
    if (const foundation::TBaseClass* cls =
            foundation::BaseClassRegistry().TryFind(ProjectModuleClassNames[0]))
        roomBuilder = ModulesObj->FindModule(*cls);
    // Without settings the controller starts with the default values of this structure.
    TProcessor::TSettingsValues values;
    if (TProjectSettings* settings = Settings()) values = TProcessor::TSettingsValues::Read(*settings);
    ControllerObj = new TProcessor(this, roomBuilder, ProjectWindowFactory, values);
    // Hooked before Start, so that steps the journal gains or loses from then on also refresh a
    // visible calculation.
    if (ControllerObj->Journal) ControllerObj->Journal->OnStepsChanged = [this] { RefreshCalculation(); };
    ControllerObj->Start();
    // A start that rebuilt the project of a crashed run from its journal keeps those steps (the
    // last one stays the first redo step) and has that work to save.
    const bool recovered = ControllerObj->Journal && ControllerObj->Journal->Count > 0;
    // The first request for the room layout makes the default room (the room builder's activation
    // asks for it once that module exists).
    RoomLayout();
    // No base step here: MakeBaseStep begins by clearing the journal's steps and would throw away
    // the recovered ones. The modified flag makes CloseQuestion ask before this work is dropped.
    if (recovered) {
        Change(foundation::cfModified);
        return;
    }
    // A new project is what "New project" leaves: nothing to save, nothing to undo, the base step.
    MakeBaseStep();
}

// Takes the project apart from the users to the used: the calculation window, the controller, the
// modules and then the parts they work on. The state is set first, so code called on the way can
// tell that the project is going.
void TProject::Destroy() {
    StateValue = psClearing;
    replacedParts_.Release();
    // The calculation window goes while the price list and tile set it computes with still exist.
    delete ComputeFormObj.data();
    // Cleared only when the global is this project's list; another list that has been set
    // meanwhile stays.
    if (catalogue::PriceList() == PriceList()) catalogue::SetPriceList(nullptr);
    // The anchor is the context object of the call LoadFromStream queues. Deleting it drops a call
    // still waiting in the event queue, which would otherwise run on a destroyed project; the
    // replaced parts were released just above instead.
    delete NotificationAnchor;
    NotificationAnchor = nullptr;
    // Shutdown runs while the modules and scene are still there, and is not repeated if the
    // controller was shut down earlier.
    if (ControllerObj && !ControllerObj->IsShutDown) ControllerObj->Shutdown();
    if (ControllerObj) {
        // The member is emptied before the object is freed, so anything that calls back into the
        // project during the free takes the path without a controller.
        TProcessor* controller = ControllerObj;
        ControllerObj = nullptr;
        foundation::FreeObject(controller);
    }
    foundation::FreeAndNil(ModulesObj);
    ShutdownParts();
    FreeWriters();
    foundation::FreeAndNil(HistoryObj);
    Hotkeys.clear();
    // The project leaves its list itself unless the flag says the list has already let go of it.
    if (!ReleasedByListFlag)
        if (foundation::TBaseList* list = Owner ? Owner->AsBaseList() : nullptr) list->Extract(this);
    TBaseObject::Destroy();
}

// May be called repeatedly: a writer is made only when absent, but the sources are set again every
// time, so an existing writer follows the current material list. Write, CreateChild and
// LoadFromStream rely on this.
void TProject::MakeWriters() {
    if (!TexturesWriterObj) TexturesWriterObj = TBaseObject::New<render::TTexturesWriter>(this);
    if (!MaterialsWriterObj) MaterialsWriterObj = TBaseObject::New<render::TMaterialsWriter>(this);
    TexturesWriterObj->Source = this;
    MaterialsWriterObj->Source = this;
    MaterialsWriterObj->Materials = MaterialsObj;
}

// The writers serve one save or load and are then dropped; a second call finds null pointers and
// does nothing.
void TProject::FreeWriters() {
    foundation::FreeAndNil(TexturesWriterObj);
    foundation::FreeAndNil(MaterialsWriterObj);
}

// Null when the owner is not a projects list. The window, price list, settings and folders are all
// reached through here, and each of them then answers with null or an empty string.
TProjectsList* TProject::ProjectsList() const {
    return dynamic_cast<TProjectsList*>(Owner);
}

QWidget* TProject::MainWindow() const {
    TProjectsList* list = ProjectsList();
    return list ? list->MainWindow : nullptr;
}

catalogue::TPrice* TProject::PriceList() const {
    TProjectsList* list = ProjectsList();
    return list ? list->Price : nullptr;
}

// Reloads the prices only if a price list is already there; it does not create one.
void TProject::AfterOfflineUpdate() {
    if (TProjectsList* list = ProjectsList(); list && list->Price) list->LoadPrices();
}

TProjectSettings* TProject::Settings() const {
    TProjectsList* list = ProjectsList();
    return list ? list->Settings : nullptr;
}

// An index out of range or a project without a list gives an empty string, which callers have to
// take as "no such folder".
std::string TProject::ProgramFolder(int index) const {
    TProjectsList* list = ProjectsList();
    if (list && index >= 0 && index < kProgramFolderCount) return list->Folders[index];
    return {};
}

scene::TScene* TProject::Scene() {
    return SceneObj;
}

render::TMaterialList* TProject::Materials() {
    return MaterialsObj;
}

foundation::TObject* TProject::TileSet() {
    return TileSetObj;
}

// The controller shows the message when there is one; before it exists or after it is gone, the
// logged message box is used directly. The answer is the pressed button's code in both cases.
int TProject::ShowMessage(const std::string& text, unsigned flags) {
    if (ControllerObj) return ControllerObj->MessageBox(text, flags);
    return services::LoggedMessageBox(0, text, "Valtiro WEB", flags);
}

// Called after SceneObj and TileSetObj hold the new parts and before the old ones are freed. A
// global is moved only if it pointed at the old part, so a project that is not the published one
// leaves the globals alone.
void TProject::PublishParts(scene::TScene* oldScene, foundation::TObject* oldTileSet) {
    if (oldScene && render::ProjectScene == oldScene) render::ProjectScene = SceneObj;
    // The cast is needed for the comparison: the global holds the scene's interface pointer, whose
    // address may differ from that of the scene object.
    if (oldScene && scene::ProjectScene() == static_cast<scene::IScene*>(oldScene))
        scene::SetProjectScene(SceneObj);
    if (oldTileSet && ProjectTileSet == oldTileSet) ProjectTileSet = TileSetObj;
    if (oldTileSet && catalogue::ProjectTileSet() == oldTileSet) catalogue::SetProjectTileSet(TileSetObj);
}

// Withdraws the globals that point at this project's parts before those parts are freed, so none
// is left dangling. Each is compared first, since it may belong to another project by now.
// Repeating the call is harmless, as the members are null after the first.
void TProject::ShutdownParts() {
    StateValue = psClearing;
    // Skipped when called from Destroy, which has already freed the modules.
    if (ModulesObj) ModulesObj->ReleaseUI();
    if (render::ProjectScene == SceneObj && SceneObj) render::ProjectScene = nullptr;
    if (SceneObj && scene::ProjectScene() == static_cast<scene::IScene*>(SceneObj))
        scene::SetProjectScene(nullptr);
    if (render::ProjectMaterials == MaterialsObj && MaterialsObj) render::ProjectMaterials = nullptr;
    if (ProjectTileSet == TileSetObj && TileSetObj) ProjectTileSet = nullptr;
    if (TileSetObj && catalogue::ProjectTileSet() == TileSetObj) catalogue::SetProjectTileSet(nullptr);
    if (ProjectPatternLibrary == PatternLibraryObj && PatternLibraryObj) ProjectPatternLibrary = nullptr;
    foundation::FreeAndNil(MaterialsObj);
    // The layout lives in the scene's tree and dies with it, so this borrowed pointer is dropped
    // first.
    LayoutObj = nullptr;
    foundation::FreeAndNil(SceneObj);
    foundation::FreeAndNil(TileSetObj);
    foundation::FreeAndNil(PatternLibraryObj);
}

void TProject::ShutDownController() {
    ShutDownProjectController(ControllerObj);
}

// Commits the changes made since the last step and tells the journal to keep its file, which
// Create can recover from at the next start. An unmodified project has nothing worth keeping.
void TProject::KeepUnsavedWork() {
    foundation::TChangeMonitor* journal = ControllerObj ? ControllerObj->Journal : nullptr;
    if (!journal || !IsModified()) return;
    // A failed commit costs only the last step: the file with the earlier steps is still kept.
    try {
        journal->CommitStep(0);
    } catch (const std::exception& e) {
        services::LogError(std::string("Last step not written: ") + e.what());
    }
    journal->KeepFileAtEnd = true;
}

// ---------------------------------------------------------------------------------------------
// Parts

TModule* TProject::GetModule(const std::string& className, bool pressButton) {
    if (!ModulesObj) return nullptr;
    const foundation::TBaseClass* cls = foundation::BaseClassRegistry().TryFind(className);
    if (!cls || !cls->InheritsFrom(foundation::ClassOf<TModule>())) return nullptr;
    TModule* module = ModulesObj->GetModule(*cls);
    if (module && pressButton && OnPressModuleButton) OnPressModuleButton(module);
    return module;
}

// Finds the layout in the scene and remembers it, and makes a default room when the scene has
// none, so this getter can change the project. The remembered pointer must be set to null whenever
// the root's children are cleared, or the next call returns a freed object. Null comes back only
// without a scene or root.
TLayout* TProject::RoomLayout() {
    if (LayoutObj) return LayoutObj;
    if (!SceneObj || !SceneObj->Root) return nullptr;
    LayoutObj = FindRoomLayout(SceneObj->Root);
    if (LayoutObj) return LayoutObj;
    LayoutObj = static_cast<TLayout*>(SceneObj->Root->Children()->AddNew(foundation::ClassOf<TLayout>()));
    InitDefaultRoom(LayoutObj, Settings());
    return LayoutObj;
}

// The commands handled here end with return and do not reach the base class; all others fall
// through to it.
void TProject::ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) {
    switch (code) {
    case foundation::cmEnumTextures:
    case foundation::cmEnumMaterials:
        if (SceneObj) SceneObj->ExecuteCommand(code, params);
        return;
    case foundation::cmSwitchModule: {
        auto* p = dynamic_cast<foundation::TSwitchModuleParams*>(params);
        // The class is checked before the module list is asked, because GetModule may create a
        // module of the class it is given.
        if (!p || !p->ModuleClass || !ModulesObj ||
            !p->ModuleClass->InheritsFrom(foundation::ClassOf<TModule>()))
            return;
        TModule* module = ModulesObj->GetModule(*p->ModuleClass);
        if (ControllerObj && module) ControllerObj->SwitchModule(module);
        p->Handled = true;
        return;
    }
    case foundation::cmRefresh:
        if (ModulesObj) ModulesObj->ExecuteCommand(code, params);
        return;
    }
    TBaseObject::ExecuteCommand(code, params);
}

void TProject::ReleaseDeviceResources() {
    if (SceneObj) SceneObj->ReleaseResources();
    if (ModulesObj) ModulesObj->ReleaseDeviceResources();
    if (MaterialsObj) MaterialsObj->ResetDeviceStates();
    if (TileSetObj) TileSetObj->ReleaseItemResources();
}

void TProject::SetRenderFlags(std::uint32_t flags) {
    if (MaterialsObj) MaterialsObj->SetRenderFlags(flags);
    if (TileSetObj) {
        foundation::TRenderFlagsParams params(flags);
        TileSetObj->ExecuteCommand(foundation::cmRenderFlags, &params);
    }
}

// Hotkeys is kept sorted and without duplicates, as IsHotkey searches it by halves. With 10 and 30
// stored, 20 goes between them, and registering 30 again changes nothing.
void TProject::RegisterHotkey(int key) {
    auto at = std::lower_bound(Hotkeys.begin(), Hotkeys.end(), key);
    if (at == Hotkeys.end() || *at != key) Hotkeys.insert(at, key);
}

// Registrations are not counted: one call removes the key, however often it was registered. An
// unknown key is ignored.
void TProject::UnregisterHotkey(int key) {
    auto at = std::lower_bound(Hotkeys.begin(), Hotkeys.end(), key);
    if (at != Hotkeys.end() && *at == key) Hotkeys.erase(at);
}

bool TProject::IsHotkey(int key) const {
    return std::binary_search(Hotkeys.begin(), Hotkeys.end(), key);
}

// The state reads as loading while the journal's step is applied. False means that there is no
// controller or that it undid nothing.
bool TProject::UndoAction() {
    TStateGuard state(StateValue, psLoading);
    return ControllerObj && ControllerObj->Undo();
}

bool TProject::RedoAction() {
    TStateGuard state(StateValue, psLoading);
    return ControllerObj && ControllerObj->Redo();
}

// Does nothing unless the calculation window is visible, so steps made without it cost no
// computing. The globals are set before Compute because the calculation reads them, and another
// project may have set them since.
void TProject::RefreshCalculation() {
    if (!ComputeFormObj || !ComputeFormObj->isVisible()) return;
    catalogue::SetPriceList(PriceList());
    catalogue::SetProjectTileSet(TileSetObj);
    ComputeFormObj->Compute();
    ComputeFormObj->RefreshGrid();
}

bool TProject::Compute() {
    // The calculation reads this project's price list and tile set.
    catalogue::SetPriceList(PriceList());
    catalogue::SetProjectTileSet(TileSetObj);
    const bool found = catalogue::ShowCalculation(
        ComputeFormObj, MainWindow(),
        [this](const std::string& text, unsigned flags) { return ShowMessage(text, flags); });
    // The export asks this project's controller for the caption and the save dialog.
    if (ComputeFormObj) {
        // The hooks are assigned anew on each call and capture this project, so a window that
        // stays open exports with the current settings and controller. They use the project later,
        // which is why Destroy deletes the window first.
        catalogue::TComputeExportHooks& hooks = ComputeFormObj->Popup()->Hooks;
        hooks.WindowCaption = [this] {
            return ControllerObj ? ControllerObj->GetWindowCaption() : std::string();
        };
        hooks.Settings = Settings();
        hooks.SaveDialog = [this](const std::string& filter, const std::string& fileName,
                                  const std::string& title, const std::string& folder,
                                  const std::string& extension) {
            // Without a controller the dialog is null and RunFileDialog answers false; the export
            // then receives an empty name, just as after a cancel.
            QFileDialog* dialog = ControllerObj ? ControllerObj->PrepareSaveDialog(filter, fileName, true,
                                                                                   extension, folder, title)
                                                : nullptr;
            std::string chosen;
            return RunFileDialog(dialog, chosen) ? chosen : std::string();
        };
    }
    return found;
}

// Works on the active module alone and reports true even when there is none to toggle.
bool TProject::ToggleHideObjects() {
    if (ControllerObj && ControllerObj->ActiveModule)
        ControllerObj->ActiveModule->SetHideMeshes(!ControllerObj->ActiveModule->HideMeshes);
    return true;
}

// False means that there was no controller or no snapshot folder. Whether the folder could be
// shown afterwards does not affect the answer.
bool TProject::MakeSnapshot() {
    if (!ControllerObj) return false;
    const std::string folder = ProgramFolder(pfSnapShots);
    if (folder.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::filesystem::path file = NextSnapshotFileName(folder, "snp", ".jpg");
    SaveSnapshot(*ControllerObj, file.string());
    OpenSnapshotFolder();
    return true;
}

bool TProject::OpenSnapshotFolder() {
    const std::string folder = ProgramFolder(pfSnapShots);
    if (folder.empty()) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
}

namespace {

// The view is known by its interface, so a dynamic cast looks for the QObject behind it. A missing
// controller, a missing view and a view that is no QObject all give null.
QObject* ViewWindowObject(TProcessor* controller) {
    return controller ? dynamic_cast<QObject*>(controller->ViewWindow) : nullptr;
}

} // namespace

void TProject::PostViewMessage(unsigned message) {
    if (QObject* view = ViewWindowObject(ControllerObj)) PostWindowMessage(view, message);
}

// Unlike PostViewMessage this one returns the receiver's answer. 0 is also the result when there
// is no view.
std::intptr_t TProject::SendViewMessage(unsigned message) {
    QObject* view = ViewWindowObject(ControllerObj);
    return view ? SendWindowMessage(view, message) : 0;
}

// Differs from IsHotkey by one capital letter: this one takes a Qt key with its modifiers and
// converts it to the key code the sorted list holds.
bool TProject::IsHotKey(int key, Qt::KeyboardModifiers modifiers) {
    return IsHotkey(ui::VirtualKeyOf(key, modifiers));
}

// 0 lets the project close, 1 keeps it open. An unmodified project and "No" give 0, and so does
// "Yes" once the save succeeded; a failed or cancelled save gives 1 like "Cancel", so the work is
// not lost by a save that did not happen.
int TProject::CloseQuestion() {
    if (!IsModified()) return 0;
    const std::string caption = ControllerObj ? ControllerObj->GetWindowCaption() : FileName;
    const std::string text =
        std::string(foundation::UIText(206)) + caption + std::string(foundation::UIText(207));
    const int answer = ShowMessage(text, mbYesNoCancel);
    if (answer == idYes) return Save() ? 0 : 1;
    if (answer == idNo) return 0;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Loading

void TProject::BeginLoading() {
    LayoutObj = nullptr;
    if (TileSetObj) TileSetObj->Clear();
    StateValue = psLoading;
    if (SceneObj && SceneObj->Root) SceneObj->Root->Children()->Clear();
}

void TProject::EndLoading() {
    // Looks the layout up without making a default room, unlike RoomLayout, so the result may be
    // null.
    LayoutObj = SceneObj ? FindRoomLayout(SceneObj->Root) : nullptr;
    StateValue = 0;
}

void TProject::BeginRecovery() {
    BeginLoading();
}

void TProject::EndRecovery() {
    EndLoading();
}

// Adds the file name to what LoadFromStream reports. A file that cannot be opened returns
// clrDamaged too, but with a reason text of its own, so the code alone does not tell the two
// apart.
int TProject::Load(const std::string& fileName, std::string* reason) {
    std::unique_ptr<foundation::TFileStream> file;
    try {
        file = std::make_unique<foundation::TFileStream>(fileName, foundation::TFileMode::OpenRead);
    } catch (const std::exception& e) {
        if (reason)
            *reason = std::string(foundation::UIText(foundation::uitext::ProjectFileUnreadable)) + fileName;
        services::LogError(std::string("Project file not opened: ") + e.what());
        return foundation::clrDamaged;
    }
    // Called without the reason pointer, since LoadFromStream does not know the name and would
    // write a text without it.
    const int result = LoadFromStream(*file);
    if (result != foundation::clrOK && reason) *reason = ProjectLoadErrorText(result, fileName);
    return result;
}

namespace {
// Uses the steady clock, so a change of the system time during a load or save does not distort the
// figures.
double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

// Reads into fresh parts first and swaps them in only on success, so a failure up to that point
// leaves the open project as it was. Local objects end in reverse order: the writers go first,
// then the ID map, the file part and the body, and the journal resumes last, after everything has
// been freed. The caller has to make a new base step afterwards.
int TProject::LoadFromStream(foundation::TStream& stream, std::string* reason) {
    using namespace foundation;
    UnreadParts.clear();
    LastOpenTimes = {};
    auto phase = std::chrono::steady_clock::now();
    // The header first: nothing of the open project is touched for a file of another kind.
    int result = CheckProjectFileHeader(stream);
    if (result == clrOK) {
        TJournalSilence silence;
        TProjectFileBody body(this, TProjectFileBody::TPass::Parts);
        // The body is read once and serves both passes; it is inflated while the first reads it.
        TClusterPart part;
        // The stored IDs of both passes in one map: the modules' objects (the print sheets' items,
        // a module's camera) name the walls, floors and scene the first pass made by those IDs.
        TIdentor fileIDs;
        // The writers go with the read, whatever its end.
        struct TWritersGuard {
            TProject* Project;
            ~TWritersGuard() { Project->FreeWriters(); }
        } writersGuard{this};
        try {
            MakeWriters();
            body.MakeParts();
            result = ReadClusterPart(stream, ProjectFileKind, ProjectContentType, part, nullptr, true,
                                     nullptr, true);
            LastOpenTimes.Read = SecondsSince(phase);
            phase = std::chrono::steady_clock::now();
            // The second pass reads only the groups this one passes over: the memory of those this one
            // reads goes as it reads them.
            part.ReleaseReadGroups = true;
            // The catalogue loaders refuse a group of the wrong class in the tile set, its previews
            // or its items: such a file is damaged, not opened without them.
            if (result == clrOK)
                result = catalogue::LoadCatalogueClusterPart(stream, part, &body, &UnreadParts, &fileIDs);
            part.ReleaseReadGroups = false;
            LastOpenTimes.Fixups = part.FixupSeconds;
            // The link fixups are measured apart and taken out here: 2.0 seconds in all with 0.5
            // of fixups gives 1.5 for the records.
            LastOpenTimes.Records = SecondsSince(phase) - part.FixupSeconds;
            phase = std::chrono::steady_clock::now();
        } catch (const std::exception& e) {
            services::LogError(std::string("Project file rejected: ") + e.what());
            result = clrDamaged;
        }
        // A rejected file leaves the project's materials as they were.
        if (result != clrOK && MaterialsWriterObj) {
            // The scene that was read goes first because its objects may be linked to the
            // materials about to be removed. FreeAndNil leaves null, so the body's destructor does
            // not free it again.
            foundation::FreeAndNil(body.Scene);
            MaterialsWriterObj->RemoveAdded();
        }
        if (result == clrOK) {
            // From here the file counts as accepted. The state lasts until the modules have been
            // read and refreshed, then returns to 0.
            TStateGuard state(StateValue, psLoading);
            // The parts read whole replace the project's own.
            TProjectScene* oldScene = SceneObj;
            catalogue::TProjectTileLib* oldTiles = TileSetObj;
            TProjectHistory* oldHistory = HistoryObj;
            // The remembered layout belongs to the old scene; it is looked up again once that
            // scene has been replaced.
            LayoutObj = nullptr;
            SceneObj = body.Scene;
            TileSetObj = body.TileSet;
            HistoryObj = body.History;
            // Ownership passes to the project here. Left set, these pointers would make the body's
            // destructor free the parts now in use.
            body.Scene = nullptr;
            body.TileSet = nullptr;
            body.History = nullptr;
            SceneObj->SetOwner(this);
            TileSetObj->SetOwner(this);
            HistoryObj->SetOwner(this);
            TileSetObj->Scene = SceneObj;
            if (body.HaveGuid) Guid = body.Guid;
            if (body.HaveCounter) SaveCounter = body.Counter;
            // Must come before the old parts are destroyed below, so that the globals never point
            // at freed objects.
            PublishParts(oldScene, oldTiles);
            // Destroyed now (nothing reaches them afterwards); their memory goes once the open
            // is done.
            replacedParts_.Release();
            replacedParts_.FreeKeepingMemory(oldScene);
            replacedParts_.FreeKeepingMemory(oldTiles);
            replacedParts_.FreeKeepingMemory(oldHistory);
            // Queued, so it runs when control is back in the event loop, after the open has ended.
            // The anchor as context ties the call to the project's life: once the anchor is
            // deleted, the call is dropped.
            if (NotificationAnchor)
                QMetaObject::invokeMethod(
                    NotificationAnchor,
                    [this] {
                        const auto start = std::chrono::steady_clock::now();
                        replacedParts_.Release();
                        // The read's passing memory (the ID maps, the deferred links, the journal's
                        // base step) and the old parts' go back to the system, not kept by the heap
                        // beside what the view makes next.
                        platform::ReturnFreedHeap();
                        LastOpenTimes.Release = SecondsSince(start);
                    },
                    Qt::QueuedConnection);
            LayoutObj = FindRoomLayout(SceneObj->Root);
            // Then the controller's and the modules' records (the active module switches now).
            try {
                // Reads the body a second time with the same ID map, so a module's reference to a
                // wall resolves to the object the first pass made. An exception here is only
                // logged: the scene and tiles are already in place, so the project opens with
                // whatever the modules had received.
                TProjectFileBody late(this, TProjectFileBody::TPass::ControllerAndModules);
                std::vector<std::string> unread;
                LoadClusterPart(stream, part, &late, nullptr, true, false, &unread, &fileIDs);
                for (std::string& name : unread)
                    if (std::find(UnreadParts.begin(), UnreadParts.end(), name) == UnreadParts.end())
                        UnreadParts.push_back(std::move(name));
            } catch (const std::exception& e) {
                services::LogError(std::string("Project modules not restored: ") + e.what());
            }
            SceneObj->DeferActiveCamera = false;
            // Still filled means that the second pass found no object with this ID. It is cleared
            // so that a later resolve does not look for a camera of this file.
            if (!SceneObj->PendingCameraID.empty()) {
                services::LogError("Active camera " + SceneObj->PendingCameraID +
                                   " of the project file not found");
                SceneObj->PendingCameraID.clear();
            }
            // The modules' property lists named objects of the replaced scene: they ask again.
            if (ModulesObj) ModulesObj->ExecuteCommand(foundation::cmRefresh, nullptr);
            // A module that stayed active over the open made its batches of the replaced scene's
            // root: it makes those of the opened one.
            if (ControllerObj && ControllerObj->ActiveModule)
                ControllerObj->ActiveModule->ExecuteCommand(cmRebuildRootCache, nullptr);
            LastOpenTimes.Swap = SecondsSince(phase);
        }
    }
    // The list is for a project opened in part; a rejected file has no such parts to report.
    if (result != clrOK) UnreadParts.clear();
    if (result != clrOK && reason) *reason = ProjectLoadErrorText(result, "");
    return result;
}

// Makes the present tree the journal's first step, with nothing to undo and nothing to save. All
// objects are flagged as changed, the step is committed, and then all flags are cleared. The
// clearing must come last, because the flags decide what goes into the step and also mark the
// project as modified.
void TProject::MakeBaseStep() {
    if (!ControllerObj || !ControllerObj->Journal) {
        // Without a journal only the second half is needed: the tree counts as unmodified.
        MaskTreeFlags(this, 0);
        return;
    }
    foundation::TChangeMonitor* journal = ControllerObj->Journal;
    // The journal file's bytes stay for the base step to write over.
    journal->ClearStepsForNewBase();
    // Every object of the tree goes into the base step, so that a recovery rebuilds the project
    // from it. The objects met are kept: writing the step adds or frees none, and their flags are
    // cleared after it without a second walk.
    std::vector<foundation::IChangeFlags*> tree;
    foundation::ForEachInTree(this, [&tree](foundation::TObject* obj) {
        if (auto* flags = FlagsInterfaceOf(obj)) {
            flags->Change(foundation::cfChanged);
            tree.push_back(flags);
        }
    });
    // A different value after the commit shows that an object was created meanwhile. The gathered
    // list does not hold it, so only then is the whole tree walked a second time.
    const std::uint32_t idsBefore = foundation::CurrentObjectID();
    try {
        journal->CommitStep(0);
    } catch (const std::exception& e) {
        services::LogError(std::string("Base step not written: ") + e.what());
    }
    // Nothing committed: the file is emptied as a cleared journal's is.
    if (journal->Count == 0) journal->ClearSteps();
    for (foundation::IChangeFlags* flags : tree)
        flags->MaskFlags(0);
    // An object made while the step was written (none is, as a rule) is not among those met.
    if (foundation::CurrentObjectID() != idsBefore) MaskTreeFlags(this, 0);
}

// Loads the file and, only on success, makes it the project's file: folder, name, disk stamp and
// caption. After a failure the project keeps its former name and contents.
bool TProject::OpenProjectFile(const std::string& fileName) {
    std::string reason;
    if (Load(fileName, &reason) != foundation::clrOK) {
        ShowMessage(reason, mbIconError);
        return false;
    }
    if (TProjectSettings* settings = Settings())
        settings->WriteString("Paths", "OpenProject", FolderOf(fileName));
    FileName = fileName;
    // The stamp taken here is what MayOverwrite compares with at the next save.
    RememberDiskFile(fileName);
    // The caption is the name without folder and extension: "/data/kitchen.qdp" shows as
    // "kitchen".
    if (ControllerObj) ControllerObj->SetWindowCaption(std::filesystem::path(fileName).stem().string());
    const auto baseStep = std::chrono::steady_clock::now();
    // The load ran with the journal silenced, so its steps still describe the former project. The
    // base step replaces them before the user can undo anything.
    MakeBaseStep();
    LastOpenTimes.BaseStep = SecondsSince(baseStep);
    if (!UnreadParts.empty()) {
        // Opened without what could not be read: the user hears of it before a save drops it.
        std::string names;
        for (const std::string& name : UnreadParts)
            names += (names.empty() ? "" : ", ") + name;
        services::LogError("Project file " + fileName + " opened in part, not read: " + names);
        ShowMessage(std::string(foundation::UIText(foundation::uitext::ProjectPartsNotRead)) + fileName +
                        "\n" + names,
                    mbIconWarning);
    }
    return true;
}

bool TProject::Open() {
    // The unsaved work of the open projects is settled before a file is even chosen.
    if (TProjectsList* list = ProjectsList(); list && !list->MayCloseAll()) return false;
    services::TUserActionsLog* log = services::UserActionsLog();
    // The single actions of the dialog and the load are kept out of the user log; one entry for
    // the opened project replaces them. Each way out below has to unmute it again.
    if (log) log->Mute();
    std::string fileName;
    bool chosen = false;
    if (ControllerObj) {
        // Where projects were opened last, else where they were saved.
        std::string folder = ProgramFolder(pfProgram);
        if (TProjectSettings* settings = Settings())
            folder = FirstExistingFolder({settings->ReadString("Paths", "OpenProject", ""),
                                          settings->ReadString("Paths", "SaveProject", "")},
                                         folder);
        QFileDialog* dialog = ControllerObj->PrepareOpenDialog(std::string(foundation::UIText(67)), "",
                                                               folder, std::string(foundation::UIText(68)));
        chosen = RunFileDialog(dialog, fileName);
    }
    if (!chosen || !OpenProjectFile(fileName)) {
        if (log) log->Unmute();
        return false;
    }
    // The log is asked for again rather than reused, as the pointer from before the open may no
    // longer be the current one.
    if ((log = services::UserActionsLog()) != nullptr) {
        const std::string copy = ProgramFolder(pfLog) + "proj_" + LocalTimeText("%Y%m%d%H%M%S") + ".qp3";
        std::error_code ec;
        std::filesystem::copy_file(fileName, copy, std::filesystem::copy_options::overwrite_existing, ec);
        log->Unmute();
        std::string fileTime;
        // A successful call clears the error code, so the test below concerns the time alone and
        // not the copy before it. On failure the entry carries an empty time.
        const auto written = std::filesystem::last_write_time(fileName, ec);
        if (!ec)
            fileTime = FormatPackedDateTime(
                PackFileDateTime(std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                    std::chrono::file_clock::to_sys(written))));
        services::Log(services::LOG_PROJECT,
                      foundation::QuoteAndEscape(copy) + ";" + foundation::QuoteAndEscape(fileName) + ";" +
                          fileTime,
                      false);
        if (HistoryObj) services::Log(services::LOG_PHIST, HistoryObj->HistoryText(), false);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Saving

std::string TProject::SaveToBytes() {
    foundation::TMemoryStream stream;
    SaveToStream(stream, nullptr);
    return std::string(reinterpret_cast<const char*>(stream.Memory()),
                       static_cast<std::size_t>(stream.Size()));
}

// Write makes the two writers for a whole-file save, so they are freed here on both ways out, and
// an exception goes on to the caller.
void TProject::SaveToStream(foundation::TMemoryStream& stream, foundation::TClusterSaveTimes* times) {
    try {
        foundation::SaveClusterFile(stream, this, ProjectFileKind, ProjectContentType, foundation::ccZlib,
                                    true, nullptr, 0, false, false, times);
    } catch (...) {
        FreeWriters();
        throw;
    }
    FreeWriters();
}

// Called after each successful open and save. Without it the program's own save would look like a
// change made by somebody else.
void TProject::RememberDiskFile(const std::string& fileName) {
    diskFileName_ = fileName;
    diskStamp_ = foundation::FileStampOf(fileName);
}

// Guards only the file this project was last read from or written to; any other name passes
// without a question here. For that file the present stamp is compared with the remembered one,
// and a difference lets the user decide, with "No" as the default button.
bool TProject::MayOverwrite(const std::string& fileName) {
    if (fileName != diskFileName_ || !diskStamp_.Exists) return true;
    const foundation::TFileStamp now = foundation::FileStampOf(fileName);
    // Gone since: nothing of another program's is lost by writing it anew.
    if (!now.Exists || now == diskStamp_) return true;
    services::LogInfo("Project file changed on disk since it was opened or saved: " + fileName);
    const std::string text = std::string(foundation::UIText(foundation::uitext::ProjectFileChangedOnDisk)) +
                             fileName +
                             std::string(foundation::UIText(foundation::uitext::ProjectOverwriteChangedFile));
    return ShowMessage(text, platform::MB_YESNO | mbIconWarning | platform::MB_DEFBUTTON2) == idYes;
}

// The bytes are made in memory and written in one atomic step, so a failure at any point leaves
// the old file whole. Whatever was changed in the project for the save is then taken back. True is
// returned only once the file is in place.
bool TProject::SaveToFile(const std::string& fileName) {
    const auto start = std::chrono::steady_clock::now();
    LastSaveTimes = {};
    if (!MayOverwrite(fileName)) {
        services::LogInfo("Project not saved: the file changed on disk is kept, " + fileName);
        return false;
    }
    const bool existed = foundation::FileStampOf(fileName).Exists;
    const std::int32_t oldCounter = SaveCounter;
    // Remembered so that events added to the history during the save can be removed if it fails.
    const int oldEvents = HistoryObj ? HistoryObj->Count : 0;
    // Raised before the stream is made because the counter is part of the file. Saving an
    // unmodified project keeps the number: 7 stays 7, while a modified one is written as 8.
    if (IsModified()) ++SaveCounter;
    services::LogInfo("Project saving, name " + fileName);
    std::string error;
    bool saved = false;
    foundation::TClusterSaveTimes parts;
    foundation::TAtomicWriteTimes steps;
    try {
        const auto made = std::chrono::steady_clock::now();
        foundation::TMemoryStream stream;
        SaveToStream(stream, &parts);
        LastSaveTimes.Records = parts.Records;
        LastSaveTimes.Compress = parts.Compress;
        // What remains of the building time after records and compression: 1.0 second in all with
        // 0.6 and 0.3 leaves 0.1.
        LastSaveTimes.Bytes = SecondsSince(made) - parts.Records - parts.Compress;
        const std::string_view bytes(reinterpret_cast<const char*>(stream.Memory()),
                                     static_cast<std::size_t>(stream.Size()));
        saved = foundation::AtomicWriteFile(fileName, bytes, &error, -1, &steps);
        LastSaveTimes.Write = steps.Write;
        LastSaveTimes.Sync = steps.Sync;
        LastSaveTimes.Rename = steps.Rename;
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!saved) {
        // The old file is untouched: so are the counter, the history and the modified flag.
        SaveCounter = oldCounter;
        // Removes from the end, so the older events keep their positions.
        while (HistoryObj && HistoryObj->Count > oldEvents)
            HistoryObj->Delete(HistoryObj->Count - 1);
        services::LogError("Project not saved: " + error);
        ShowMessage(std::string(foundation::UIText(foundation::uitext::ProjectSaveFailed)) + fileName + "\n" +
                        (existed ? std::string(foundation::UIText(foundation::uitext::ProjectSaveOldFileKept))
                                 : std::string()) +
                        error,
                    mbIconError);
        return false;
    }
    RememberDiskFile(fileName);
    // Clears the modified bit only. The other bits, such as cfChanged, which marks objects for the
    // next journal step, must outlast a save.
    MaskTreeFlags(this, ~foundation::cfModified);
    const TSaveTimes& t = LastSaveTimes;
    // Everything the named phases do not cover, such as the overwrite question and the clearing of
    // flags. The parts therefore add up to the whole duration.
    LastSaveTimes.Other =
        SecondsSince(start) - t.Records - t.Compress - t.Bytes - t.Write - t.Sync - t.Rename;
    return true;
}

// A project that never had a file goes through the dialog; its result, a cancel included, becomes
// the result of the save.
bool TProject::Save() {
    if (FileName.empty()) return SaveAs();
    return SaveToFile(FileName);
}

// The name, caption and remembered folder change only after the file has been written. A cancelled
// dialog or a failed save leaves the project tied to its former file.
bool TProject::SaveAs() {
    std::string name = FileName.empty() ? std::string(foundation::UIText(70)) : FileName;
    if (!ControllerObj) return false;
    // Beside the project's own file, else where projects were saved last, else where one was opened.
    std::string folder = ProgramFolder(pfProgram);
    if (TProjectSettings* settings = Settings())
        folder = FirstExistingFolder({FileName.empty() ? std::string() : FolderOf(FileName),
                                      settings->ReadString("Paths", "SaveProject", ""),
                                      settings->ReadString("Paths", "OpenProject", "")},
                                     folder);
    // Needed for the fallback folder, which FirstExistingFolder hands back without adding a slash.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    QFileDialog* dialog = ControllerObj->PrepareSaveDialog(
        std::string(foundation::UIText(69)), std::filesystem::path(name).filename().string(), true, "qdp",
        folder, std::string(foundation::UIText(71)));
    std::string chosen;
    if (!RunFileDialog(dialog, chosen) || !SaveToFile(chosen)) return false;
    if (TProjectSettings* settings = Settings())
        settings->WriteString("Paths", "SaveProject", FolderOf(chosen));
    FileName = chosen;
    if (ControllerObj) ControllerObj->SetWindowCaption(std::filesystem::path(chosen).stem().string());
    return true;
}

// ---------------------------------------------------------------------------------------------
// New project

void TProject::ReloadMaterials() {
    if (!MaterialsObj) return;
    MaterialsObj->Clear();
    if (MaterialsObj->BaseFolder.empty()) MaterialsObj->BaseFolder = ProgramFolder(pfMaterials);
    if (!MaterialsObj->BaseFolder.empty())
        MaterialsObj->LoadFolder(MaterialsObj->BaseFolder, false, true, false);
}

void TProject::RefreshDownloadMonitors() {
    if (ControllerObj && ControllerObj->Updates) ControllerObj->Updates->RefreshDownloadMonitors();
}

bool TProject::InstallUpdateFromFile() {
    return ControllerObj && ControllerObj->Updates && ControllerObj->Updates->InstallUpdateFromFile();
}

// Turns the open project into a new one without replacing its objects: the scene, tile set and
// materials are emptied in place, so pointers to them stay valid. It asks nothing about unsaved
// work; that is for the caller, for instance through CloseQuestion.
void TProject::Clear() {
    {
        TStateGuard state(StateValue, psClearing);
        // Files added to the program folder since the start show in the catalogues.
        if (ControllerObj && ControllerObj->Updates) ControllerObj->Updates->SourceA->Rescan();
        // With no name, the next Save goes to the dialog and cannot write the empty project over
        // the file that was open.
        FileName.clear();
        {
            // Silenced for the emptying only; the journal is current again before the modules are
            // told and the base step is made.
            TJournalSilence silence;
            if (SceneObj && SceneObj->Root) SceneObj->Root->Children()->Clear();
            if (TileSetObj) TileSetObj->Clear();
            ReloadMaterials();
            if (SceneObj && SceneObj->Snapshots)
                if (foundation::TBaseList* snapshots = SceneObj->Snapshots->AsBaseList()) snapshots->Clear();
            if (SceneObj && SceneObj->Root) SceneObj->Root->DropCaches();
            // The layout was freed with the root's children. Only with the pointer at null does
            // RoomLayout search the scene and make the default room.
            LayoutObj = nullptr;
            RoomLayout();
        }
        // Told after the default room exists, so a module that looks for the layout finds one.
        if (ModulesObj) ModulesObj->ProjectCleared();
        // The window no longer names the file that was open.
        if (ControllerObj) ControllerObj->SetWindowCaption(std::string(foundation::UIText(202)) + "0");
        if (ControllerObj && ControllerObj->MainWindow)
            ControllerObj->MainWindow->Post(wmProjectCleared, 0, 0);
        if (ControllerObj) {
            if (TModule* roomBuilder = GetModule(ProjectModuleClassNames[0], true))
                ControllerObj->SwitchModule(roomBuilder);
            if (TModule* active = ControllerObj->ActiveModule) {
                // Switched off and on so that the module runs its activation on the new room, even
                // when it was the active one before and the switch above had nothing to do.
                SetModuleActive(active, false);
                SetModuleActive(active, true);
            }
        }
        // Last, so that the module switch leaves nothing to undo and nothing to save either. The
        // journal keeps one step, the base: the new tree whole, which a recovery starts from (the
        // journal never undoes its first step).
        MakeBaseStep();
    }
    services::LogInfo("Project cleared");
}

// ---------------------------------------------------------------------------------------------
// Records

void TProject::Write(foundation::TClusterWriteContext& context) {
    using namespace foundation;
    if (WritesOwnRecords(context, this)) {
        context.Writer->WriteBuffer(tagProjectGUID, Guid.data(), Guid.size());
        context.Writer->WriteInteger(tagProjectSaveCounter, SaveCounter);
    }
    if (WritesChildren(context, this)) {
        // The writers carry no change flags: they are written in whole-file writes only.
        if (context.WriteAll) {
            MakeWriters();
            context.Writer->WriteObject(context, TexturesWriterObj, tagProjectTexturesWriter);
            context.Writer->WriteObject(context, MaterialsWriterObj, tagProjectMaterialsWriter);
        }
        context.Writer->WriteObject(context, TileSetObj, tagProjectTileSet);
        context.Writer->WriteObject(context, SceneObj, tagProjectScene);
        context.Writer->WriteObject(context, ControllerObj, tagProjectProcessor);
        context.Writer->WriteObject(context, ModulesObj, tagProjectModules);
        // The history goes into whole files only, so an undo step does not carry it.
        if (context.WriteAll) context.Writer->WriteObject(context, HistoryObj, tagProjectHistory);
    }
    EndObjectWrite(context, this);
}

// Used when records are read straight into the project. LoadFromStream uses TProjectFileBody
// instead, which holds the same two values back until the file is accepted.
int TProject::ReadRecord(foundation::TClusterReadContext& context) {
    switch (context.Reader->Tag()) {
    case tagProjectGUID:
        Guid.fill(0);
        context.Reader->ReadBuffer(Guid.data(), Guid.size());
        return foundation::rrHandled;
    case tagProjectSaveCounter: SaveCounter = context.Reader->GetInteger(); return foundation::rrHandled;
    }
    return foundation::rrNotMine;
}

// Answers with the parts the project already has, so records are read into existing objects and
// pointers to them stay valid. A role not listed gives null.
foundation::TChildAnswer TProject::CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                               const std::string&, const std::string&, std::uint32_t) {
    switch (role) {
    case tagProjectTexturesWriter: MakeWriters(); return TexturesWriterObj;
    case tagProjectMaterialsWriter: MakeWriters(); return MaterialsWriterObj;
    case tagProjectTileSet:
        // Emptied first when the read maps IDs, so the stored tiles do not join those already
        // there.
        if (context.UseIDMap && TileSetObj) TileSetObj->Clear();
        return TileSetObj;
    case tagProjectScene: return SceneObj;
    case tagProjectProcessor: return ControllerObj;
    case tagProjectModules: return ModulesObj;
    case tagProjectHistory: return HistoryObj;
    }
    return nullptr;
}

// May be called more than once: a history class already in the registry is not registered again.
// It has to run before a file with history events is read, since the reader finds classes by name.
void RegisterProjectClasses() {
    using namespace foundation;
    RegisterRoomLayoutClasses();
    if (!BaseClassRegistry().TryFind("TProjectHistory"))
        BaseClassRegistry().Register(ClassOf<TProjectHistory>());
    if (!BaseClassRegistry().TryFind("TProjectHistoryEvent"))
        BaseClassRegistry().Register(ClassOf<TProjectHistoryEvent>());
}

} // namespace app
