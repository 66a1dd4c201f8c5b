#pragma once
// The design module: the work module in which the user lays tiles. It owns the tiling control
// panel left of the 3D view, the tile catalogue panel right of it, a camera of its own, the view's
// context menu and the drag-and-drop road of a tile or pattern from the catalogue, the tileboard,
// the pattern combo or the orientation panel onto a wall, floor or ceiling. Mouse gestures, keys
// and panel buttons become numbered commands for the project scene, where the tile surfaces carry
// them out; the module closes each undo step with the command's code. UI thread only.
//
// The source is split by concern: ModDesign.cpp (life, panels, files), ModDesignCommands.cpp (the
// commands, one handler per family), ModDesignDrag.cpp (drags and drops) and ModDesignInput.cpp
// (camera, mouse and keys).
#include "app/design/DragOptions.h"
#include "app/design/ModDesignPanel.h"
#include "app/design/TileCatalogPanel.h"
#include "app/modules/ModuleGestures.h"
#include "app/modules/ModulePanel.h"
#include "app/modules/Modules.h"
#include "app/shell/Processor.h"

#include "foundation/Commands.h"
#include "foundation/TilePattern.h"
#include "foundation/WeakRefs.h"
#include "ui/GraphicButtons.h"

#include <QPixmap>
#include <QPointer>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;
class QWidget;

namespace foundation {
class TBaseList;
class TSettings;
} // namespace foundation
namespace ui {
class TCustomStyleSplitter;
class TPropertyList;
} // namespace ui
namespace catalogue {
class TTilePattern;
}
namespace scene {
class TCamera;
}

namespace app {

class TLayout;
class TModDesignPanel;
class TModDesignPopup;
class TProjectSettings;
class TTileCatalogPanel;
class TModDesignTilePatternCombo;

inline constexpr std::uint32_t ModDesignID = 80;
inline constexpr std::uint32_t ModDesignCameraID = 130;
inline constexpr std::uint32_t tagModDesignCamera = 0x102171;
// The tolerance of the module's point picking, in pixels.
inline constexpr int DesignPickTolerance = 15;
// The surface offset edit of the property list (shown beside the materials).
inline constexpr std::uint8_t cmEditOffset = 106;

// The drag source kinds of DragOver and DragDrop: a tile, a pattern of the catalogue, a tile of
// the orientation panel, the pattern combo's pattern.
inline constexpr int dkTile = 0;
inline constexpr int dkPattern = 1;
inline constexpr int dkOrientation = 2;
inline constexpr int dkCombo = 3;

// The MIME type of the program's own drags: it carries nothing else, the item is found through
// the source widget's dragged item in this process.
inline constexpr const char* DesignDragMimeType = "application/x-valtiro-design-item";
// The side of the tile picture that follows the pointer during a drag, in pixels.
inline constexpr int DragPictureSize = 64;

// What the held keys ask of a new row: the count (10 for '0', else the first held of '1' to '9',
// else 1) and whether Shift (fill up to the end) is down. Keys are read through the usage log's
// key-state tracker.
struct THeldRows {
    std::int32_t Count = 1;
    bool Shift = false;
    bool Digit = false;
};
THeldRows HeldRowCount();

// Whether the Scroll Lock switch is on (its toggle bit): the arrow keys then nudge the selection.
bool NudgeSwitchOn();

// The drags of tiles and patterns between the program's own widgets: a QDrag whose MIME data
// carries only the type above; the receiver asks the source widget for its item. The widget is
// known while the drag runs. The runner replaces QDrag::exec (tests); it answers whether a drop
// took place.
using TDesignDragRunner = std::function<bool(QWidget* source)>;
void SetDesignDragRunner(TDesignDragRunner runner);
bool StartDesignDrag(QWidget* source);
QObject* DesignDragSource();

class TModDesign : public TPanelModule {
public:
    TModDesignPanel* Panel = nullptr; // part of SidePanel
    // Owned; they may also go with the window they sit in.
    QPointer<ui::TCustomStyleSplitter> LeftSplitter, RightSplitter;
    ui::TPropertyList* PropertyList = nullptr; // owned, made on the first cmGetProperties
    std::int32_t DefaultFirstPhase = foundation::cmRowMoveStart;
    std::int32_t DefaultStepPhase = foundation::cmRowMove;
    std::int32_t DefaultEndPhase = foundation::cmRowMoveEnd;
    float LastX = 0, LastY = 0;
    TPickState Pick;
    double CurrentX = 0, CurrentY = 0, StartX = 0, StartY = 0;
    bool PopupPending = false;
    foundation::TVec3d Pivot{0, 0, 0};
    TDragOptions* DragOptions = nullptr; // nil while closed
    TDragOptionsRecord SavedOptions;
    bool OptionsSaved = false;
    // The program settings the module reads and writes (nil: the project's).
    TProjectSettings* Settings = nullptr;
    // The panel pattern factory given to every dragged catalogue tile (made in InitTracking).
    foundation::TPannoPatternFactoryRef PanelPatternFactory;
    // The time the last command 54 took, as it was logged ("%.3fms").
    std::string LastTimedCommand;

    ~TModDesign() override;
    void InitTracking(foundation::TObject* owner) override;
    void Create(foundation::TObject* owner) override;
    void Destroy() override;
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override;
    void ActivationChanged() override;
    void ReleaseUI() override;
    foundation::TObject* CreatePopupMenu() override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChildForTag(foundation::TClusterReadContext& context,
                                               std::uint32_t tag) override;
    TModuleResult KeyDown(std::uint16_t& key, std::uint8_t shift, render::TRenderContext* context) override;
    TModuleResult KeyUp(std::uint16_t& key, std::uint8_t shift, render::TRenderContext* context) override;
    TModuleResult MouseDown(TMouseButton button, std::uint8_t shift, render::TRenderContext* context, float x,
                            float y) override;
    TModuleResult MouseMove(std::uint8_t shift, render::TRenderContext* context, std::uint16_t& out, float x,
                            float y) override;
    TModuleResult MouseUp(TMouseButton button, std::uint8_t shift, render::TRenderContext* context, float x,
                          float y) override;
    TModuleResult MouseWheel(std::uint8_t shift, int delta, render::TRenderContext* context, float x,
                             float y) override;
    TModuleResult DragOver(foundation::TObject* source, float x, render::TRenderContext* context, float y,
                           int state, bool& accept) override;
    TModuleResult DragDrop(foundation::TObject* source, float x, render::TRenderContext* context,
                           float y) override;
    bool CanSelectObject(foundation::TObject* obj) override;
    void CtrlPAction() override;
    QWidget* MakeSidePanel() override;
    void CreateSidePanel() override;
    void TimerTick() override;

    // The camera (made when missing); with fit, a controller and no replay: framed on the room
    // layout from the current direction, the framed centre kept as the pivot.
    void FitCamera(bool fit);
    // Moves or previews a dragged tile or pattern over the surface under (x, y); a drop lays it.
    // Answers whether a surface took it (for a missing item: true after cancelling any preview).
    bool DragTileOverSurface(foundation::TObject* item, float x, float y, int kind, bool drop,
                             render::TRenderContext* context = nullptr);
    // Opens, updates (kind 1 to 3 with a surface) or closes (kind 0 or no surface) the drag
    // options panel.
    void ShowDragOptions(int kind, foundation::TBaseObject* surface, foundation::TDragRowParams* params);
    void CloseDragOptions() { ShowDragOptions(0, nullptr, nullptr); }
    // The item a drag from the widget carries: the tile of the first laid cell of a space-drag
    // from the view, the tileboard's tile from the catalogue panel; nil otherwise.
    foundation::TObject* DraggedItem(QObject* source);
    // The picture that follows the pointer while a drag from the widget runs: the preview of the
    // tile it carries, DragPictureSize pixels square; null when it carries none.
    QPixmap DragPicture(QWidget* source);
    void StartMove(std::uint8_t shift, render::TRenderContext* context, float x, float y);
    void RegionSelected(std::uint8_t shift);
    void RefreshProperties();
    void RefreshCatalog();
    void RefreshPanels();
    // Applies the camera preset (command 58): a flight to it unless the camera looks that way.
    void SetView(int preset);

    // The catalogue panel (nil until it is part of the program).
    TTileCatalogPanel* CatalogPanel() const { return catalogPanel_.data(); }
    // The tile the next rows are made of: the tileboard's, else the orientation control's.
    catalogue::TTilePattern* CurrentTile();
    // The panel's pattern combo (nil without the panel).
    TModDesignTilePatternCombo* PatternCombo() const;
    // While the module is active: the "Pattern" (or "Sample") source goes down and the selection
    // is cleared, as a drag from the combo (or the catalogue) starts.
    void ChooseSource(bool pattern);
    // The hovered surface (the one that shows a drag preview), nil when none or gone.
    foundation::TBaseObject* HoveredSurface();
    // The objects picked at the last Space+press.
    std::vector<foundation::TObject*> SpaceDragCells();
    void SetSpaceDragCells(foundation::TBaseList* picked);
    TLayout* RoomLayout();
    TProjectSettings* ProgramSettings();

private:
    bool PanelReady() const;
    // Puts the catalogue panel with its splitter right of the view, or takes it out (hidden).
    void PlaceCatalogPanel(bool show);
    // Whether the widget is the pattern combo or its preview panel.
    bool FromPatternCombo(QObject* source) const;
    // The item and kind of a drag (the drop tests the sources in its own order).
    foundation::TObject* DragItemOf(foundation::TObject* source, int& kind, bool drop);
    // Whether the running drag started from the catalogue panel (its box or its tileboard): the
    // drag's start closed the step left open before it, and what the start did (the tile taken
    // into the tile set, the selection cleared) is part of the step that the drop closes.
    bool DragFromCataloguePanel() const;
    // The tile in the orientation control and chosen in the tileboard.
    void ShowCurrentTile(catalogue::TTilePattern* tile);
    void SendToScene(std::uint8_t code, foundation::TCommandParamsBase* params);
    // A command as ExecuteCommand hands it to the handler of its family.
    struct TDesignCommand {
        std::uint8_t Code = 0;
        foundation::TCommandParamsBase* Given = nullptr; // what the sender gave (nil: nothing)
        foundation::TCommandParamsBase* Own = nullptr;   // new params of the code's class
        // What the command acts on: the given params, else its own.
        foundation::TCommandParamsBase* Params() const { return Given ? Given : Own; }
    };
    using TCommandHandler = void (TModDesign::*)(const TDesignCommand& command);
    // The handler of the code's family; nil for a code the module leaves to its base.
    static TCommandHandler CommandHandler(std::uint8_t code);
    // The command families (ModDesignCommands.cpp).
    void MoveCommand(const TDesignCommand& command);
    void RowCommand(const TDesignCommand& command);
    void TileCommand(const TDesignCommand& command);
    void SurfaceCommand(const TDesignCommand& command);
    void TileSetCommand(const TDesignCommand& command);
    void ViewCommand(const TDesignCommand& command);
    void CloseStep(std::uint8_t code);
    void CloseStepIfHandled(std::uint8_t code, foundation::TCommandParamsBase* params);
    bool FillAddRow(foundation::TAddRowParams& params, bool withSource);
    void AddRow(std::uint8_t code, foundation::TCommandParamsBase* given);
    void GetProperties();
    void LayOutProperties();
    void ResetAlignment();
    void ResetAlignmentTo(std::uint16_t word);
    void ReplaceSourceCheck();
    void FillMove(foundation::TMoveParams& move, render::TRenderContext* context, std::uint8_t shift, float x,
                  float y);
    void SetHovered(foundation::TBaseObject* surface);
    void CancelPreview();
    void OpenPopupAt(int screenX, int screenY);
    scene::TCamera* ActiveCamera();
    // A status of the angle box's edit: a change turns the selected tiles' bands live, the end
    // lays them at the angle as one step.
    void AngleEdited(std::int32_t stage);
    // The IDs of the scene's selected objects, in order.
    std::vector<std::uint32_t> SelectionIDs();

    QPointer<TTileCatalogPanel> catalogPanel_; // owned; it may also go with the window it sits in
    QPointer<QWidget> panelAlive_;             // the side panel, watched: the window may free it first
    foundation::TThreadSafeWeakRef hovered_;
    std::vector<std::unique_ptr<foundation::TThreadSafeWeakRef>> spaceCells_;
    foundation::TBaseList* picked_ = nullptr; // owned, the objects under the last press
    TModDesignPopup* popup_ = nullptr;        // owned, made on the first popup
    bool middleDown_ = false;
    // The angle the box shows for the selection (NaN: blank, the selected bands differ).
    double shownAngle_ = std::nan("");
    // The angle box's edit in progress: the selection it was made for and the angle shown when it
    // began.
    struct TAngleEdit {
        bool Active = false;
        std::vector<std::uint32_t> Selection;
        double Start = std::nan("");
    } angleEdit_;
};

// Registers TModDesign by name (again: nothing).
void RegisterModDesignClasses();

} // namespace app
