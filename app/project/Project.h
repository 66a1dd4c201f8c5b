#pragma once
// One design (TProject): the scene with the room, the project's materials, its tile set, the list
// of work modules, the application controller and the save history. It clears itself in place
// ("New project"), saves itself into a project file and reads one back. It is the root of its
// object tree: the undo journal journals it and every record of a project file hangs below it.
//
// Project file: a cluster file of kind 99, content type 5, zlib-compressed, every object written.
// Records of the project: 0x101E08 the GUID (16 bytes), 0x101E09 the save counter; children
// 0x101E01 and 0x101E02 (the textures and the materials the scene uses, render/MaterialWriters.h;
// whole-file writes only), 0x101E03 tile set, 0x101E04 scene, 0x101E05 controller, 0x101E06
// modules list, 0x101E07 history (whole-file writes only). A child group of another tag (a part of
// a later program, such as a pattern library) is passed over with a log line.
//
// Opening a file never gives up the open project before the new one was read whole: the header is
// checked first, the body is read into fresh parts held outside the project's tree, and only a
// body read without fault replaces the project's scene, tile set and history; the controller's and
// the modules' records are applied after that. A save writes the whole file beside the target and
// renames it over the target: a failing save leaves the old file byte for byte, and the project's
// save counter, history and modified flag as they were.
#include "app/modules/Modules.h"
#include "app/project/ProjectActions.h"
#include "app/project/ProjectParts.h"
#include "app/project/Projects.h"
#include "app/rooms/RoomLayout.h"
#include "app/shell/MainForm.h"
#include "app/shell/Seams.h"

#include "foundation/BaseClass.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/ClusteredIO.h"
#include "foundation/FileStamp.h"

#include <QPointer>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QObject;
class QFileDialog;

namespace catalogue {
class TComputeForm;
class TProjectTileLib;
class TPrice;
} // namespace catalogue
namespace foundation {
class TMemoryStream;
class TStream;
class TSettings;
struct TClusterSaveTimes;
} // namespace foundation
namespace render {
class TMaterialsWriter;
class TTexturesWriter;
} // namespace render

namespace app {

class TProcessor;
class TProjectHistory;

inline constexpr std::uint32_t tagProjectTexturesWriter = 0x101E01;
inline constexpr std::uint32_t tagProjectMaterialsWriter = 0x101E02;
inline constexpr std::uint32_t tagProjectTileSet = 0x101E03;
inline constexpr std::uint32_t tagProjectScene = 0x101E04;
inline constexpr std::uint32_t tagProjectModules = 0x101E06;
inline constexpr std::uint32_t tagProjectHistory = 0x101E07;
inline constexpr std::uint32_t tagProjectGUID = 0x101E08;
inline constexpr std::uint32_t tagProjectSaveCounter = 0x101E09;

// The work modules a project makes, by registered class name, in this order. A name that is not
// registered is left out (the print module's class is registered by the print layer).
inline constexpr const char* ProjectModuleClassNames[] = {"TRoomBuilder", "TModDesign", "TModObjectCatalog",
                                                          "TModView", "TModPrint"};

// The window factory every new project's controller gets (the project window's maker installs
// it; nil: the controller makes no windows).
extern IWindowFactorySeam* ProjectWindowFactory;

// Runs a prepared open or save dialog: true and the chosen file when confirmed. The default
// runs the dialog modally; tests replace it.
using TFileDialogRunner = std::function<bool(QFileDialog* dialog, std::string& fileName)>;
void SetFileDialogRunner(TFileDialogRunner runner);
// Runs a prepared dialog through the installed runner (the modal run by default).
bool RunPreparedFileDialog(QFileDialog* dialog, std::string& fileName);

class TProject : public foundation::TBaseObject,
                 public foundation::IClusteredIO,
                 public foundation::IRecoveryTarget,
                 public IProjectSeam,
                 public IListedProject,
                 public IMainFormProject,
                 public IProjectActionsTarget {
public:
    using TGuid = std::array<std::uint8_t, 16>;

    // Fields, in their documented order (the part fields named by what they hold).
    std::string FileName; // full path of the project file; empty until opened or saved
    bool ReleasedByListFlag = false;
    TProjectScene* SceneObj = nullptr;                    // owned, included
    QObject* NotificationAnchor = nullptr;                // owned; its destruction tells the project window
    TProcessor* ControllerObj = nullptr;                  // owned, included
    TModulesList* ModulesObj = nullptr;                   // owned, included
    TProjectMaterials* MaterialsObj = nullptr;            // owned, included
    catalogue::TProjectTileLib* TileSetObj = nullptr;     // owned, included
    foundation::TBaseObject* PatternLibraryObj = nullptr; // owned (a TProjectPatternLibrary), not in the tree
    TLayout* LayoutObj = nullptr;          // the room layout under the scene root; nil until looked up
    TProjectHistory* HistoryObj = nullptr; // owned, not journalled
    // The textures and materials of a project file: owned, never journalled, made on first use by
    // a whole-file write or a read and freed after it.
    render::TTexturesWriter* TexturesWriterObj = nullptr;
    render::TMaterialsWriter* MaterialsWriterObj = nullptr;
    int StateValue = 0;       // 0 idle, psLoading, psClearing
    std::vector<int> Hotkeys; // sorted, no duplicates
    std::int32_t FileKind = 99;
    TGuid Guid{};
    std::int32_t SaveCounter = 0;
    bool TutorialsDownloading = false;
    // The time left of the running tutorial download, as the update service reports it.
    std::function<std::string()> TutorialsDownloadStatus;
    // Presses a module's switch button on the project window (the window installs it).
    std::function<void(TModule*)> OnPressModuleButton;

    void InitTracking(foundation::TObject* owner) override;
    void AfterCreate() override;
    // Makes the parts, the modules whose classes exist and the controller (which starts at once).
    void Create(foundation::TObject* owner) override;
    void Destroy() override;
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override;

    // --- files
    // "New project": empties the project in place and gives it a new default room.
    void Clear() override;
    // Asks whether every project may close, then for a file; opens it. False when the user
    // cancelled, or the file was rejected (its reason shown).
    bool Open() override;
    // Loads the file, remembers it and its folder, sets the caption, makes the journal's base
    // step. False (the reason shown, the project unchanged) when the file is rejected.
    bool OpenProjectFile(const std::string& fileName) override;
    // Reads a project file into the project: 0 on success, else the reader's result (1 not a
    // cluster file, 2 newer, 3 wrong kind, 4 wrong content type, 5 compression, -1 damaged or
    // unreadable). On failure the project is unchanged and *reason (when given) says why.
    int Load(const std::string& fileName, std::string* reason = nullptr);
    // The same from a stream (the whole stream from its position).
    int LoadFromStream(foundation::TStream& stream, std::string* reason = nullptr);
    // Where the time of the last open went (seconds), for the benchmarks: the file read and its
    // body inflated, the records read into objects, their fix-ups, the parts swapped in and the
    // modules' records, the journal's base step; and the release of the replaced parts' memory,
    // which runs queued after the open.
    struct TOpenTimes {
        double Read = 0, Records = 0, Fixups = 0, Swap = 0, BaseStep = 0, Release = 0;
    };
    TOpenTimes LastOpenTimes;
    // How long the parts of the last save took, in seconds: the records written into the body,
    // the wait for its compression after them, the file's bytes put together, the bytes written,
    // synced, the rename (with the folder's sync), and the rest (the checks before, the marks after).
    struct TSaveTimes {
        double Records = 0, Compress = 0, Bytes = 0, Write = 0, Sync = 0, Rename = 0, Other = 0;
    };
    TSaveTimes LastSaveTimes;
    // What the last load read past: the class names of the file's groups it could not make (an
    // unknown class), each once. The rest of the file was read.
    std::vector<std::string> UnreadParts;
    // Writes the project file. False when it failed: the error was shown, the old file is unchanged
    // and the counter, the history and the modified flag are as before.
    bool SaveToFile(const std::string& fileName);
    // The bytes of the project file (raises when writing fails; the counter and history are the
    // caller's to put back).
    std::string SaveToBytes();
    bool Save() override;
    bool SaveAs() override;
    bool UndoAction() override;
    bool RedoAction() override;
    // "Calculation of materials": the project's calculation window (made on first use) shows the
    // laid tiles; without any, the message "There are no tiles in the project". Answers whether
    // tiles were found.
    bool Compute() override;
    // The calculation window, while it shows, runs the calculation again (after every step).
    void RefreshCalculation();
    QPointer<catalogue::TComputeForm> ComputeFormObj; // made on first use; freed with the project
    bool ToggleHideObjects() override;
    bool OpenSnapshotFolder() override;
    // The view saved as the next "SnapShots/snpNNN.jpg", then the folder opened.
    bool MakeSnapshot() override;
    // Whether the project carries the modified flag (changed since the last save).
    bool IsModified() const { return (Flags & foundation::cfModified) != 0; }

    // --- parts
    TModule* GetModule(const std::string& className, bool pressButton);
    // The room layout: found under the scene root, or made there with a default room.
    TLayout* RoomLayout();
    TProjectHistory* History() const { return HistoryObj; }
    // Both file writers, made when missing, collecting from the project and reading into its
    // materials; freed again after each write or read of a file.
    void MakeWriters();
    void FreeWriters();
    TProcessor* Controller() const { return ControllerObj; }
    // After an offline update: the price list is read again (the calculation window, once it
    // exists, is freed here as well).
    void AfterOfflineUpdate();
    TProjectsList* ProjectsList() const;
    QWidget* MainWindow() const;
    catalogue::TPrice* PriceList() const;
    TProjectSettings* Settings() const;
    std::string ProgramFolder(int index) const;

    // --- hotkeys
    void RegisterHotkey(int key);
    void UnregisterHotkey(int key);
    bool IsHotkey(int key) const;

    // The close question (the view window's message 1134): 0 may close, 1 may not. A modified
    // project asks whether to save it first.
    int CloseQuestion() override;

    // --- IRecoveryTarget (BeginLoading and EndLoading around the journal's replay)
    void BeginRecovery() override;
    void EndRecovery() override;

    // --- IClusteredIO
    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;

    // --- IProjectSeam
    foundation::TObject* ProjectObject() override { return this; }
    TModule* GetModuleByClassName(const std::string& className, bool pressButton) override {
        return GetModule(className, pressButton);
    }
    TModulesList* Modules() override { return ModulesObj; }
    scene::TScene* Scene() override;
    render::TMaterialList* Materials() override;
    foundation::TObject* TileSet() override;
    foundation::TObject* PatternLibrary() override { return PatternLibraryObj; }
    void ReleaseDeviceResources() override;
    void SetRenderFlags(std::uint32_t flags) override;
    void ShutdownParts() override;
    int State() override { return StateValue; }
    void ControllerGone() override { ControllerObj = nullptr; }

    // --- IListedProject
    bool MayClose() override { return CloseQuestion() == 0; }
    void ShutDownController() override;
    // Through the controller's update services (nothing, false without them).
    void RefreshDownloadMonitors() override;
    bool InstallUpdateFromFile() override;
    void ReleasedByList() override { ReleasedByListFlag = true; }
    // A modified project commits its open step and keeps its journal file at the end.
    void KeepUnsavedWork() override;

    // --- IMainFormProject (the messages go to the view window; without one nothing happens)
    void PostViewMessage(unsigned message) override;
    std::intptr_t SendViewMessage(unsigned message) override;
    bool IsHotKey(int key, Qt::KeyboardModifiers modifiers) override;
    bool IsDownloadingTutorials() override { return TutorialsDownloading; }
    std::string TutorialsStatusText() override {
        return TutorialsDownloadStatus ? TutorialsDownloadStatus() : std::string();
    }

    // --- IProjectActionsTarget
    void ExecuteProjectCommand(foundation::TCommandCode code,
                               foundation::TCommandParamsBase* params) override {
        ExecuteCommand(code, params);
    }

private:
    // What the project's file on disk was when the project last opened or saved it (the path and
    // its stamp): a save over a file that is no longer that one asks first.
    std::string diskFileName_;
    foundation::TFileStamp diskStamp_;
    // The project file's bytes into stream (SaveToBytes's), with how long the parts took.
    void SaveToStream(foundation::TMemoryStream& stream, foundation::TClusterSaveTimes* times);
    void RememberDiskFile(const std::string& fileName);
    // False when the file was changed or replaced on disk since and the user keeps it.
    bool MayOverwrite(const std::string& fileName);

    void BeginLoading();
    void EndLoading();
    // Empties the journal and commits the whole tree as its first step (the base a recovery
    // replays first; the journal never undoes it); then nothing is modified.
    void MakeBaseStep();
    // The process-wide pointers that named the replaced parts name the new ones.
    void PublishParts(scene::TScene* oldScene, foundation::TObject* oldTileSet);
    void ReloadMaterials();
    int ShowMessage(const std::string& text, unsigned flags);
    // The memory of the parts an open replaced: they are destroyed during the open, their memory
    // is released by a queued call after it (or by the next open, or the project's destruction).
    foundation::TRetiredMemory replacedParts_;
};

// A new random GUID (version 4).
TProject::TGuid NewProjectGuid();

// The text shown for a rejected project file: the reason of the reader's result and the file.
std::string ProjectLoadErrorText(int result, const std::string& fileName);

// Registers the project's classes by name (again: nothing).
void RegisterProjectClasses();

} // namespace app
