#pragma once
// The print module ("Print"): the fifth work module of a project. While it is active the view shows
// the print scene (the current sheet flat before an orthographic camera), the side panel holds the
// printing commands, and the sheet strip runs under the view. The module owns the print scene, turns
// input into commands for the print items, handles the print commands, prints the sheets through
// the printer jobs (print/PrinterJobs.h), exports them as JPEG pages and keeps the chosen printer
// and paper in the program settings ([Printer]). UI thread only.
#include "app/modules/Modules.h"
#include "foundation/WeakRefs.h"
#include "print/KeptViewFrame.h"
#include "print/PrintContext.h"
#include "scene/Scene.h"

#include <QImage>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QPainter;
class QPrinter;
class QTimer;
class QWidget;

namespace app {
class TProjectSettings;
}
namespace scene {
class TCommonCamera;
}

namespace print {

class TPrnSheetManager;
class TPrnSheetViewer;

inline constexpr std::uint32_t ModPrintID = 180;
inline constexpr std::uint32_t PrnSceneID = 170;
inline constexpr std::uint32_t PrintSceneRootID = 190;
inline constexpr std::uint32_t tagModPrintScene = 0x102191;
inline constexpr std::uint32_t tagPrnSceneManager = 0x102193;

class TPrintSceneRoot : public scene::TSceneRootObject {
public:
    void InitTracking(foundation::TObject* owner) override;
};

class TPrnScene : public scene::TScene {
public:
    TPrnSheetManager* SheetManager = nullptr; // a child of the root

    void InitTracking(foundation::TObject* owner) override;
    const foundation::TBaseClass* RootClass() override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    void Unlink(foundation::TBaseObject* other) override;

    // What a new print scene holds: the sheet manager, one default sheet, an orthographic camera
    // made active.
    void MakeDefaultContent();
    // Draws the sheets through a renderer of the process-wide 2D renderer class opened on the
    // painter (0 for a size or a resolution takes the device's); the context and its renderer are
    // freed also when drawing fails.
    void PrintPages(QPainter* target, int width, TPrintContext::TSheetEvent onEndSheet,
                    TPrintContext::TSheetEvent onBeginSheet, std::int32_t liveImageCap, double resolutionX,
                    double resolutionY, int height);
    void FitCameraToCurrentSheet(scene::TBaseSceneObject* camera);

private:
    void SetManagerFromLoad(foundation::TObject*& obj);
};

// What the element chooser of the side panel does for the module.
class TElementChooser2;

class IPrintElementChooser {
public:
    virtual ~IPrintElementChooser() = default;
    virtual void Rebuild(bool clear) = 0;
    // The entry of the element, added when missing, switched on: the element goes on the current
    // sheet (command 90).
    virtual void AddSwitchedOnEntry(const foundation::TBaseClass& cls,
                                    const foundation::TElementLink& link) = 0;
};

// What the two floating forms (zoom, ratio and focus) do for the module.
class IPrintFloatingForms {
public:
    virtual ~IPrintFloatingForms() = default;
    virtual void Hide() = 0;
    virtual void* ZoomBitmap() = 0;
    virtual double ZoomValue() = 0;
    virtual int RatioIndex() = 0;
    virtual double FocusValue() = 0;
    virtual bool FocusFieldHasFocus() = 0;
    virtual void ShowZoomAt(double x, double y, double value, double upper, double lower) = 0;
    virtual void ShowRatioAt(const foundation::TVec3d& leftTop, const foundation::TVec3d& right,
                             bool keepControls, double focus, int index) = 0;
};

// The print and page set-up dialogs, replaceable (tests script them).
struct TPrintDialogAnswer {
    bool Accepted = false;
    bool PrintToFile = false;
    int FromPage = 0, ToPage = 0; // 0: no range chosen
};
using TPrintDialogRunner = std::function<TPrintDialogAnswer(QPrinter* printer, int maxPage)>;
using TPageSetupRunner = std::function<bool(QPrinter* printer)>;
void SetPrintDialogRunner(TPrintDialogRunner runner);
void SetPageSetupRunner(TPageSetupRunner runner);

class TModPrint : public app::TModule {
public:
    TPrnSheetViewer* SheetStrip = nullptr;      // owned
    TPrnScene* PrintScene = nullptr;            // owned
    foundation::TBaseList* KeyItems = nullptr;  // not owning
    foundation::TBaseList* DragItems = nullptr; // not owning
    bool DoubleClick = false;
    std::function<void()> DeferredAction;
    float LastMouseX = 0, LastMouseY = 0;
    float LastPressX = 0, LastPressY = 0;
    std::uint8_t LastPressButton = 0;
    std::int64_t LastPressTime = 0;
    std::unique_ptr<QImage> PageBitmap; // during a JPEG export
    std::string ExportBaseName;
    std::int32_t FirstSheet = 0, LastSheet = 0;
    int KeyTimerID = 0;
    QWidget* SidePanel = nullptr; // owned
    // The chooser and the floating forms (nil until they exist).
    IPrintElementChooser* Chooser = nullptr;
    TElementChooser2* ChooserWidget = nullptr; // the panel's own (freed with it)
    IPrintFloatingForms* Forms = nullptr;
    std::unique_ptr<IPrintFloatingForms> OwnForms; // the forms the side panel made
    // The snapshot the floating forms were opened for: their ratio and focus go to it alone.
    foundation::TThreadSafeWeakRef FormsTarget;
    // The program settings the module reads and writes (nil: the project's).
    app::TProjectSettings* Settings = nullptr;
    // The view's last frame of the print scene: shown again while nothing drawn in it changed.
    TKeptViewFrame KeptFrame;

    void InitTracking(foundation::TObject* owner) override;
    void AfterCreate() override;
    void Destroy() override;
    void Unlink(foundation::TBaseObject* other) override;
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override;
    scene::TScene* ModuleScene() override;
    void CreateSidePanel() override;
    void ActivationChanged() override;
    void ReleaseDeviceResources() override;
    void ReleaseUI() override;
    void ProjectCleared() override;
    // The recovered sheets shown as after a project file was read (AfterFileLoad).
    void ProjectRecovered() override;
    bool SuppressLogo() override { return true; }
    void Render(render::TRenderContext* context, int passKind, std::uint32_t flags) override;
    bool RenderKeptFrame(render::TRenderContext* context) override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChildForTag(foundation::TClusterReadContext& context,
                                               std::uint32_t tag) override;
    app::TModuleResult KeyDown(std::uint16_t& key, std::uint8_t shift,
                               render::TRenderContext* context) override;
    app::TModuleResult MouseDown(app::TMouseButton button, std::uint8_t shift,
                                 render::TRenderContext* context, float x, float y) override;
    app::TModuleResult MouseMove(std::uint8_t shift, render::TRenderContext* context, std::uint16_t& out,
                                 float x, float y) override;
    app::TModuleResult MouseUp(app::TMouseButton button, std::uint8_t shift, render::TRenderContext* context,
                               float x, float y) override;
    app::TModuleResult MouseWheel(std::uint8_t shift, int delta, render::TRenderContext* context, float x,
                                  float y) override;

    TPrnSheetManager* SheetManager();
    app::TProjectSettings* ProgramSettings();
    // One step of the key timer (every 10 ms while a navigation key is held).
    void KeyTimerStep();
    void StopKeyTimer();

    // --- printing
    // Command 98: query, dialog (the file name for the PDF file printer), print job or JPEG export.
    void PrintSheets();
    // The controller's save dialog of the filter and default extension in the program folder:
    // the chosen file name, "" when cancelled.
    std::string AskFileName(const std::string& filter, const std::string& extension,
                            const std::string& title);
    // The JPEG export of the sheet range at the resolution (asks for the file name).
    void PrintSheetsToJpeg(int resolution);
    // The export's pages written as "<base>_<n>.jpg".
    void ExportJpegPages(const std::string& baseName, int resolution);
    // The print job's drawing: the chosen sheets, one per page, on the open document; past the
    // deadline (checked between pages) timedOut is set and it raises.
    void PrintSheetPages(QPainter& painter, QPrinter& printer, std::int32_t liveImageCap,
                         std::chrono::steady_clock::time_point deadline, bool& timedOut);
    // Command 99.
    void PrinterSetup();
    // Asks the printer for its paper (portrait paint area) and gives it to the sheet manager;
    // false when the printer did not answer. landscape: the printer was set to landscape.
    bool QueryPrinter(bool* landscape = nullptr);
    void LoadPrinterSettings();
    void SavePrinterSettings();
    // Command 100.
    void NewSnapshot();

    // --- helpers the commands share
    void HideForms();
    void RefreshThumbnail(bool all = false);
    void InvalidateView();
    void RebuildChooser(bool clear);
    void CommitStep(std::uint8_t code);
    scene::TCommonCamera* PrintCamera();
    // The room scene's branch caches built again with the edge bands off meanwhile.
    void RebuildRoomCaches();
    // After an undo or a redo read the print scene back.
    void AfterReplayLoad();
    // After a project file's print scene was read: the sheets laid out, their elements filled by
    // the room (dimension lines and pictures are not saved), the chooser and the strip built anew,
    // while the module is active.
    void AfterFileLoad();

    // The double-click press (picking, forms) and the focus given back to the view.
    void OpenFormsFor(foundation::TBaseList* picked);
    void GiveFocusBack();

private:
    // What an activation shows: the sheets laid out and filled again, the chooser and the strip
    // on the current sheets.
    void ShowSheetsAnew();
    // The print scene freed while a load reads the module (its tasks dropped, the panels and the
    // forms let go of it).
    void DropPrintScene(foundation::TClusterReadContext& context);
    // The sheet strip and the chooser on the current sheet manager (a load or a replay may make
    // the print scene anew).
    void AttachPanels();
    void ShowPrinterError(const std::string& text);
    // Frees the side panel and the sheet strip (the chooser goes with the panel).
    void FreePanels();
    // Sends to the forms' snapshot while it lives; whether it was there.
    bool SendToFormsTarget(std::uint8_t code, foundation::TCommandParamsBase* params);
    // What follows the view's picture in a frame: the sheet thumbnails the strip lacks, then the
    // action deferred to the end of the frame.
    void FinishFrame(int passKind);
    QTimer* keyTimer_ = nullptr;
};

// Whether a press is a double click of the previous one: within 2 pixels in both directions, the
// same button, less than the interval since it.
bool IsDoubleClick(float x, float y, std::uint8_t button, std::int64_t time, float lastX, float lastY,
                   std::uint8_t lastButton, std::int64_t lastTime, int interval);

void RegisterModPrintClasses();

// The context's states the print view draws its scene with.
void SetPrintViewStates(render::TRenderContext* context);

} // namespace print
