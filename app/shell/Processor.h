#pragma once
// The application controller of a project (TProcessor): owns the undo journal, the render
// context, the selection region and the link to the view window; routes every mouse, key and drag
// event of the view to the active work module, keeps a few keys for itself (undo, redo,
// projection, wireframe), draws a frame on every paint, runs the pick passes, switches the active
// module and writes its own small record (child 0x101E05 of the project).
//
// It is not a model object, but offers the interfaces of one so that the journal and the cluster
// files treat it like one: change flags, cluster I/O, the fixed ID 60, its owner (the project)
// and its included objects. UI thread only.
#include "app/modules/Modules.h"
#include "app/shell/Seams.h"

#include "foundation/BaseClass.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/ClusteredIO.h"
#include "render/RenderTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QFileDialog;
class QMenu;

namespace foundation {
struct TUITextPair;
class TSettings;
class TBaseList;
} // namespace foundation
namespace render {
class TRenderContext;
class TContextManager;
} // namespace render
namespace scene {
class TBaseSceneObject;
class TSnapInfoList;
} // namespace scene

namespace app {

class TSelectionRegion;
class TProcessor;
class TUpdateServices;
class THoverTracker;

// The hover record the main window reads and writes through message 1142: the hover timer's ID
// (101 while it runs, else 0), the window under the mouse, the excluded window (the hint window)
// and the hint-shown flag.
struct THoverRecord {
    std::int32_t TimerID = 0;
    void* Under = nullptr;
    void* Excluded = nullptr;
    std::int32_t HintShown = 0;
};
inline constexpr std::int32_t HoverTimerID = 101;
inline constexpr int HoverDelayMs = 500;

// A filter of the form "Text files|*.txt|All files|*.*" in the form of Qt's file dialogs
// ("Text files (*.txt);;All files (*.*)").
std::string QtFileFilter(const std::string& filter);

inline constexpr std::uint32_t ProcessorID = 60;
inline constexpr std::uint32_t tagProcessorActiveModule = 0x102161;
// The controller's child tag in the project.
inline constexpr std::uint32_t tagProjectProcessor = 0x101E05;
// How many failed presents in a row end a paint.
inline constexpr int MaxPresentFailures = 5;

// The process-wide controller (nil while none exists).
extern TProcessor* ProjectController;
// The project's tile set and pattern library, published while a controller runs.
extern foundation::TObject* ProjectTileSet;
extern foundation::TObject* ProjectPatternLibrary;
// Set after every device creation: the device exists with pixel shader model 3 or higher (the
// scene's switch is render::ShadowsAvailable; this is the tile surfaces' one).
extern bool TileShaderModel3;
// The fuller configurations of the device table: the hardware device's rows (device type 1, the
// four tried first). Made with one of them, the controller switches reflections on
// (tiling::ReflectionsSupported); the reference and software rows leave them off.
inline bool IsFullerDeviceConfiguration(const render::TDeviceConfig& row) {
    return row.DeviceType == 1;
}

// The pick state a module keeps for ProjectToWorkingPlane and PickPoint.
struct TPickState {
    scene::TBaseSceneObject* WorkingObject = nullptr;
    bool FreePoint = false;
    foundation::TObject* LastPicked = nullptr;
    foundation::TVec3d LastPickPoint{0, 0, 0};
    foundation::TVec3d PressPoint{0, 0, 0};
};

// What a working object offers for the working plane (objects without it: the plane through the
// origin of their absolute matrix, normal to its Z axis).
class IWorkingPlaneObject {
public:
    // Takes its frame from its parent: the plane's normal is the parent's child-frame Z axis.
    virtual bool TakesParentFrame() = 0;
    virtual foundation::TVec3d PlaneOrigin() = 0;
    // Where a point of the plane is moved by (minus PlaneOrigin).
    virtual foundation::TVec3d AdjustedOrigin() = 0;

protected:
    ~IWorkingPlaneObject() = default;
};

// The snap-candidate collector PickPoint offers its candidates to. This base never snaps.
class ISnapCollector {
public:
    virtual ~ISnapCollector() = default;
    virtual void AddPointCandidates(foundation::TObject* source) { (void)source; }
    virtual void AddXCandidates(foundation::TObject* source) { (void)source; }
    virtual void AddYCandidates(foundation::TObject* source) { (void)source; }
    // Whether the point snapped (it is moved then); the object snapped to.
    virtual bool SnapPoint(foundation::TVec3d& point, foundation::TObject*& object) {
        (void)point, (void)object;
        return false;
    }
};

// The collector of the pick with snapping: the snap candidate list of the scene
// (scene/SnapCandidates.h) for the render context (its camera matrix as the result frame, its
// view matrix as the working frame), the tolerance in pixels as the snap radius, the snap setting
// as the allowed kinds and the cursor. Objects that are snap point sources offer their points.
class TSnapInfoCollector : public ISnapCollector {
public:
    TSnapInfoCollector(render::TRenderContext* context, double radius, std::uint16_t allowedKinds,
                       const foundation::TVec3d& cursor);
    ~TSnapInfoCollector() override;
    void AddPointCandidates(foundation::TObject* source) override;
    void AddXCandidates(foundation::TObject* source) override;
    void AddYCandidates(foundation::TObject* source) override;
    bool SnapPoint(foundation::TVec3d& point, foundation::TObject*& object) override;
    scene::TSnapInfoList& List() { return *list_; }

private:
    std::unique_ptr<scene::TSnapInfoList> list_;
};

class TProcessor : public foundation::TSimpleInterfaceObject,
                   public foundation::IChangeFlags,
                   public foundation::IClusteredIO,
                   public foundation::IObjectID,
                   public foundation::IOwnedObject,
                   public foundation::IIncludedObjects {
public:
    // Settings the project reads for the controller ([Common] AntialiasEnabled, [Project]
    // UpdateMode, [Render] RefLevel).
    struct TSettingsValues {
        bool AntialiasEnabled = true;
        int UpdateMode = 1;
        std::string RefLevel = "0.2";
        // The journal folder (empty: the program folder's "undo/").
        std::string JournalDir;

        // [Common] AntialiasEnabled (default 1), [Project] UpdateMode (default 1), [Render]
        // RefLevel (default "0.2").
        static TSettingsValues Read(foundation::TSettings& settings);
    };

    // Fields
    std::uint32_t RenderFlags = 0;
    std::uint32_t ObjectID = ProcessorID;
    std::int64_t CounterFrequency = 0;
    std::uint32_t ChangeFlags = 0;
    bool IsShutDown = false;
    int LastPickKind = -1;
    IProjectSeam* Project = nullptr;
    IWindowFactorySeam* WindowFactory = nullptr;
    IViewWindowSeam* ViewWindow = nullptr;
    IMainWindowSeam* MainWindow = nullptr;
    foundation::TChangeMonitor* Journal = nullptr; // owned
    render::TRenderContext* Context = nullptr;     // owned by its manager
    render::TContextManager* ContextManager = nullptr;
    TModule* ActiveModule = nullptr;
    TModule* PreviousModule = nullptr;
    TModule* PendingModule = nullptr;
    render::TRenderContext* ModuleContext = nullptr;
    TSelectionRegion* SelectionRegion = nullptr; // owned
    QFileDialog* OpenDialog = nullptr;           // owned, made on first use
    QFileDialog* SaveDialog = nullptr;           // owned, made on first use
    bool PickValid = false;
    int PresentFailures = 0;
    foundation::TBaseList* IncludedList = nullptr; // owned
    TSettingsValues Settings;
    // The update sources A and B with the routines that answer them (owned; nil before Start and
    // when another controller holds the sources).
    TUpdateServices* Updates = nullptr;
    // The device type of the context made last (1 hardware, 2 reference, 3 software; 0 none).
    int DeviceType = 0;
    // Replaceable input query (InputLength); nil asks with the Qt input dialog.
    IInputQuerySeam* InputQuery = nullptr;
    // The popup menus shown now (TProcessorPopupMenu), innermost last.
    std::vector<QMenu*> PopupList;
    THoverRecord Hover;
    // Shown when no device configuration works; then the application ends (the default quits the
    // Qt application).
    std::function<void(const std::string& text)> OnNoDevice;
    // The thread's cached sphere mesh (freed at Shutdown, errors ignored).
    std::function<void()> FreeCachedSphere;

    // Steps 1 to 4 of the start, then Start. The initial module becomes active in the controller;
    // it is activated once the view window exists.
    TProcessor(IProjectSeam* project, TModule* initialModule, IWindowFactorySeam* windowFactory,
               const TSettingsValues& settings);
    // Returns false when no device could be made (the application is told to end).
    bool Start();
    void Destroy() override;
    ~TProcessor() override;

    // Message 1127.
    void Shutdown();

    // --- rendering and picking
    bool CreateRenderDevice();
    // Raises when the factory cannot make the context.
    void CreateDevice(bool noAntialiasing, bool hardwareVertexProcessing, int deviceType);
    bool ResetDevice();
    void FreeContext();
    void Paint();
    void RenderFrame();
    void RedrawNow() { RenderFrame(); }
    void RenderPickPass(int kind, bool showPickImage);
    void PickObjects(int x, int y, int kind, foundation::TBaseList* list, int radius);
    void PickObjectsInRect(const render::TRect& rect, foundation::TBaseList* list, int kind);
    bool ProjectToWorkingPlane(TPickState& state, foundation::TVec3d& screenPoint, foundation::TVec3d& point);
    bool PickPoint(TPickState& state, foundation::TVec3d& screenPoint, int& distanceFromPress,
                   int& moveSinceLastPick, foundation::TObject*& picked, foundation::TVec3d& normal,
                   foundation::TVec3d& point, foundation::TVec3d& rayDirection, foundation::TVec3d& rayOrigin,
                   std::uint16_t snapSetting, std::uint32_t snapFlags, int bandPickKind, int tolerance,
                   ISnapCollector* collector = nullptr);
    void SetRenderFlags(std::uint32_t flags);
    void ReleaseProjectDeviceResources();
    // A device reset was asked for from inside a render context call: Paint performs it first.
    bool ResetPending = false;

    // --- input
    bool KeyDown(std::uint16_t& key, std::uint8_t shift);
    bool KeyPress(char32_t& character);
    bool KeyUp(std::uint16_t& key, std::uint8_t shift);
    bool MouseDown(TMouseButton button, std::uint8_t shift, int x, int y);
    bool MouseMove(std::uint8_t shift, int x, int y);
    bool MouseUp(TMouseButton button, std::uint8_t shift, int x, int y);
    bool MouseWheel(std::uint8_t shift, int delta, int screenX, int screenY);
    bool DragOver(foundation::TObject* source, int x, int y, int state, bool& accept);
    bool DragDrop(foundation::TObject* source, int x, int y);
    bool DragCancelled();
    // Bit 0 Shift, bit 1 Alt, bit 2 Ctrl, read key by key through the logged key-state query.
    static std::uint8_t ShiftState();

    // --- modules and journal
    void SwitchModule(TModule* module);
    bool Undo();
    bool Redo();
    // After the journal replayed steps (an undo, a redo, a crash recovery): the active module shows
    // the state they left, the shadow and the view are drawn anew; the view takes the focus when
    // asked (an undo or a redo).
    void ShowReplayedState(bool focusView);
    void InvalidateShadow();
    void RestoreViewFromText(const std::string& text);
    std::string ViewAsText();

    // The controller's own message loop: handles what is queued (the hover tracker watching) and
    // returns when the queue is empty.
    void ProcessMessages();

    // --- services
    int MessageBox(const std::string& text, unsigned flags);
    bool InputLength(int promptEntry, double& metres);
    bool InputLength(const foundation::TUITextPair& prompt, double& metres);
    // The open and save dialogs, made once: filter, file name, folder and title set (the save
    // dialog also its default extension and overwrite question); the view drops its next click.
    // The caller runs the dialog.
    QFileDialog* PrepareOpenDialog(const std::string& filter, const std::string& fileName,
                                   const std::string& initialFolder, const std::string& title);
    QFileDialog* PrepareSaveDialog(const std::string& filter, const std::string& fileName,
                                   bool overwritePrompt, const std::string& defaultExtension,
                                   const std::string& initialFolder, const std::string& title);
    std::string GetWindowCaption();
    void SetWindowCaption(const std::string& text);
    bool IsProjectLoading();
    bool IsProjectClearing();
    void InvalidateView();

    // --- IChangeFlags
    std::uint32_t GetFlags() override { return ChangeFlags; }
    // Also marks the project as holding a changed child, so that the step's after-image reaches
    // the controller.
    void Change(std::uint32_t bits) override;
    foundation::IChangeFlags* MaskFlags(std::uint32_t mask) override {
        ChangeFlags &= mask;
        return this;
    }
    // --- IClusteredIO
    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
    // --- IObjectID, IOwnedObject, IIncludedObjects
    std::uint32_t GetID() override { return ObjectID; }
    foundation::TObject* FindByID(std::uint32_t id) override;
    foundation::TObject* GetOwner() override;
    foundation::TBaseList* GetIncluded() override { return IncludedList; }

private:
    bool InputLengthWithPrompt(const std::string& prompt, double& metres);
    bool presentOnce();
    void paintStep();
    void destroyParts();
    void makeUpdateServices();
    void freeDialogs();
    bool destroyed_ = false;
    THoverTracker* hoverTracker_ = nullptr; // owned
};

// Program exit: when the controller is not shut down yet and has a view window, runs its Shutdown
// (message 1127) at once on the UI thread; marks it shut down in every case.
void ShutDownProjectController(TProcessor* controller);

} // namespace app
