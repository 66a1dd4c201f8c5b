/*
 * Runs the design module: pointer, key and panel input becomes commands to the scene, and the
 * resulting edits are closed as journal steps. ExecuteCommand is the hub; it completes parameters
 * from the side panel, forwards them and in some cases calls itself to refresh the properties.
 * Moves are a state machine of NudgeState and three phase codes, shared by the mouse handlers and
 * the move commands. Tile drags take their own path, from StartDesignDrag through DragOver and
 * DragDrop to DragTileOverSurface. The side panel must exist before commands are accepted, and
 * ReleaseUI or Destroy takes the widgets down again.
 */
#include "app/ModDesign.h"

#include "app/DesignControls.h"
#include "app/DesignPopup.h"
#include "app/ModDesignPanel.h"
#include "app/ModuleGestures.h"
#include "app/Project.h"
#include "app/ProjectCommonCamera.h"
#include "app/ProjectSettings.h"
#include "app/RoomLayout.h"
#include "app/SelectionRegion.h"
#include "app/TileCatalogPanel.h"
#include "catalogue/TileCatalogBox.h"
#include "catalogue/TileLib.h"
#include "catalogue/TileLibraryBox.h"
#include "catalogue/TilePatterns.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/ClassRegistry.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/UIText.h"
#include "foundation/VectorMath.h"
#include "platform/MessageBox.h"
#include "render/ItemInfo.h"
#include "render/RenderContext.h"
#include "render/RenderServices.h"
#include "scene/Cameras.h"
#include "scene/ChildList.h"
#include "scene/Scene.h"
#include "scene/SceneObject.h"
#include "services/UserActionsLog.h"
#include "tiling/TileRows.h"
#include "tiling/TileSurface.h"
#include "ui/EditControl.h"
#include "ui/GraphicButtons.h"
#include "ui/LayoutPanel.h"
#include "ui/LogHooks.h"
#include "ui/PropertyList.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCursor>
#include <QDrag>
#include <QMimeData>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace app {

using namespace foundation;

namespace {

// Virtual keys of the camera keys and the digits.
constexpr int vkEnd = 35, vkHome = 36, vkDelete = 46, vkApps = 93;

bool KeyHeld(int virtualKey) {
    // A negative key state means the key is down now. The low bit, which NudgeSwitchOn reads, is
    // the toggle state instead.
    return services::LoggedGetKeyState(virtualKey) < 0;
}

IViewWindowSeam* View() {
    return ProjectController ? ProjectController->ViewWindow : nullptr;
}

void InvalidateView() {
    if (IViewWindowSeam* view = View()) view->Invalidate();
}

bool Replaying() {
    return ProjectController && ProjectController->Journal && ProjectController->Journal->IsReplaying();
}

TProject* CurrentProject() {
    if (!ProjectController || !ProjectController->Project) return nullptr;
    return dynamic_cast<TProject*>(ProjectController->Project->ProjectObject());
}

int ShowMessage(const TUITextPair& text, unsigned flags) {
    const std::string shown(UIText(text));
    if (ProjectController) return ProjectController->MessageBox(shown, flags);
    return 1;
}

// The properties the design module shows.
const std::vector<std::int32_t>& ShownProperties() {
    static const std::vector<std::int32_t> ids{cmMaterials, cmEditOffset};
    return ids;
}

// The widget a running drag of ours started from (nil between drags).
QPointer<QObject>& DragSourceSlot() {
    // A guarded pointer, so a source widget destroyed during its own drag reads as null rather
    // than dangling.
    static QPointer<QObject> source;
    return source;
}

TDesignDragRunner& DragRunnerSlot() {
    static TDesignDragRunner runner;
    return runner;
}

// The view window's widget: the widget whose handle the view gives (nil for a view without one).
QWidget* ViewWidget() {
    IViewWindowSeam* view = View();
    void* handle = view ? view->NativeHandle() : nullptr;
    if (!handle) return nullptr;
    // The handle is only compared as an address, never dereferenced, so a handle that belongs to
    // no widget of this application simply finds nothing. The cast to QObject matches how
    // DraggedItem compares its source.
    for (QWidget* widget : QApplication::allWidgets())
        if (static_cast<void*>(static_cast<QObject*>(widget)) == handle) return widget;
    return nullptr;
}

// The tile set of the running project.
catalogue::TTileLib* ProjectTiles() {
    return dynamic_cast<catalogue::TTileLib*>(ProjectTileSet);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Unit procedures

THeldRows HeldRowCount() {
    // Digit zero stands for ten rows and is tested first; after it the lowest held digit wins, so
    // 3 and 7 together give 3. With no digit held, Count keeps the default of THeldRows and Digit
    // stays unset.
    THeldRows held;
    held.Shift = KeyHeld(vkShift);
    if (KeyHeld('0')) {
        held.Count = 10;
        held.Digit = true;
        return held;
    }
    for (int key = '1'; key <= '9'; ++key)
        if (KeyHeld(key)) {
            held.Count = key - '0';
            held.Digit = true;
            return held;
        }
    return held;
}

bool ViewPresetAxes(int preset, TVec3d& up, TVec3d& back) {
    // Back is the camera's Z axis and points away from what it looks at, so preset 0 with back =
    // +Y looks straight down and -1 straight up. Presets 1 to 4 keep Y upwards and go round the
    // room in quarter turns. An unknown preset returns false and leaves both vectors untouched, so
    // callers must test the result before using them.
    switch (preset) {
    case 0: up = {0, 0, -1}, back = {0, 1, 0}; return true;
    case -1: up = {0, 0, 1}, back = {0, -1, 0}; return true;
    case 1: up = {0, 1, 0}, back = {0, 0, 1}; return true;
    case 2: up = {0, 1, 0}, back = {-1, 0, 0}; return true;
    case 3: up = {0, 1, 0}, back = {0, 0, -1}; return true;
    case 4: up = {0, 1, 0}, back = {1, 0, 0}; return true;
    default: return false;
    }
}

bool NudgeSwitchOn() {
    // Bit 0 is the toggle state of Scroll Lock, so this stays true after the key is released,
    // until it is pressed again.
    return (services::LoggedGetKeyState(ui::VK_SCROLL) & 1) != 0;
}

void SetDesignDragRunner(TDesignDragRunner runner) {
    DragRunnerSlot() = std::move(runner);
}

QObject* DesignDragSource() {
    return DragSourceSlot().data();
}

bool StartDesignDrag(QWidget* source) {
    if (!source) return false;
    // Must be set before the drag runs: the drag blocks until it ends, and DragOver and DragDrop
    // look up the source through this slot meanwhile.
    DragSourceSlot() = source;
    bool dropped = false;
    // An installed runner takes the place of the Qt drag entirely, so neither mime data nor a
    // picture is made for it. Its return value counts as the drop result.
    if (DragRunnerSlot()) {
        dropped = DragRunnerSlot()(source);
    } else {
        // Qt deletes the drag object itself once the drag is over, and the drag takes ownership of
        // its mime data, so neither is freed here.
        auto* drag = new QDrag(source);
        auto* data = new QMimeData;
        data->setData(QString::fromLatin1(DesignDragMimeType), QByteArray());
        drag->setMimeData(data);
        // The tile follows the pointer, held at its centre.
        auto* design =
            ProjectController ? dynamic_cast<TModDesign*>(ProjectController->ActiveModule) : nullptr;
        if (const QPixmap picture = design ? design->DragPicture(source) : QPixmap(); !picture.isNull()) {
            drag->setPixmap(picture);
            drag->setHotSpot(QPoint(picture.width() / 2, picture.height() / 2));
        }
        dropped = drag->exec(Qt::CopyAction) != Qt::IgnoreAction;
    }
    // Cleared on both paths, so a later lookup cannot mistake a finished drag's widget for the
    // current source.
    DragSourceSlot() = nullptr;
    return dropped;
}

// ---------------------------------------------------------------------------------------------
// Life

TModDesign::~TModDesign() = default;

void TModDesign::InitTracking(TObject* owner) {
    TPanelModule::InitTracking(owner);
    // The module carries a fixed ID, like its camera in FitCamera, so that saved references to it
    // find the same object again.
    SetFixedID(this, ModDesignID);
}

void TModDesign::Create(TObject* owner) {
    TPanelModule::Create(owner);
    // Copies whatever the defaults hold at this point; CreateSidePanel later sets defaults and
    // current phases together to the row move codes.
    FirstPhase = DefaultFirstPhase;
    StepPhase = DefaultStepPhase;
    EndPhase = DefaultEndPhase;
    // Made with the module, so that a scene read from a file finds its active camera by ID.
    FitCamera(false);
}

void TModDesign::Destroy() {
    // Only the pointer is dropped. The options widget was placed in the side panel's layout and is
    // not deleted here.
    DragOptions = nullptr;
    // A side panel that went with the window it sat in is not freed again.
    if (SidePanel && !panelAlive_) SidePanel = nullptr;
    // These are guarded pointers, so after ReleaseUI has already deleted the widgets they read
    // null and deleting them again does nothing.
    delete catalogPanel_.data();
    delete LeftSplitter.data();
    delete RightSplitter.data();
    FreeAndNil(picked_);
    FreeAndNil(PropertyList);
    hovered_.Detach();
    spaceCells_.clear();
    delete popup_;
    popup_ = nullptr;
    // Forgotten before the base class runs its own teardown, so that nothing called from there
    // reaches the panel through this module.
    Panel = nullptr;
    TPanelModule::Destroy();
}

TLayout* TModDesign::RoomLayout() {
    // The project's answer is taken only if its scene is the one this module works on. Otherwise
    // the layout is searched from the module scene's root, and null comes back when there is no
    // scene.
    if (TProject* project = CurrentProject())
        if (project->Scene() == ModuleScene()) return project->RoomLayout();
    scene::TScene* scene = ModuleScene();
    return scene ? FindRoomLayout(scene->Root) : nullptr;
}

TProjectSettings* TModDesign::ProgramSettings() {
    // Settings set on the module itself take precedence over those of the project; callers must
    // cope with null when neither exists.
    if (Settings) return Settings;
    if (TProject* project = CurrentProject()) return project->Settings();
    return nullptr;
}

bool TModDesign::PanelReady() const {
    return Panel && Panel->HoldsControls();
}

void TModDesign::SendToScene(std::uint8_t code, TCommandParamsBase* params) {
    if (scene::TScene* scene = ModuleScene()) scene->ExecuteCommand(code, params);
}

void TModDesign::CloseStep(std::uint8_t code) {
    // Commits unconditionally. Use CloseStepIfHandled where the scene may decline the command and
    // no step should be closed for it.
    if (ProjectController && ProjectController->Journal) ProjectController->Journal->CommitStep(code);
}

void TModDesign::CloseStepIfHandled(std::uint8_t code, TCommandParamsBase* params) {
    if (params && params->Handled) CloseStep(code);
}

scene::TCamera* TModDesign::ActiveCamera() {
    return ActiveSceneCamera(ModuleScene());
}

catalogue::TTilePattern* TModDesign::CurrentTile() {
    // A selection in the tileboard comes first; the orientation control's tile is the fallback.
    // Null means that no tile can be laid, and callers then skip their command.
    if (catalogPanel_ && catalogPanel_->Tileboard)
        if (catalogue::TTilePattern* selected = catalogPanel_->Tileboard->SelectedPattern()) return selected;
    if (Panel && Panel->Orientation) return Panel->Orientation->Tile();
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Commands

bool TModDesign::FillAddRow(TAddRowParams& params, bool withSource) {
    // A caller that has already set the source passes false, as DragTileOverSurface does. A
    // missing tile fails here, before the panel's values or the held keys are read.
    if (withSource) {
        catalogue::TTilePattern* tile = CurrentTile();
        if (!tile) return false;
        params.SetSource(tile);
    }
    // Without a panel, or without one of its controls, the matching fields keep the defaults of
    // the parameter object.
    if (Panel) {
        if (Panel->Gap) params.Gap = Panel->Gap->GetValue();
        if (Panel->Orientation) params.Orientation = Panel->Orientation->Orientation();
        if (Panel->AlignPanel) params.Alignment = Panel->AlignPanel->AlignWord();
        params.Offset = Panel->OffsetValue();
        if (Panel->NewAreaButton) params.NewArea = Panel->NewAreaButton->Down() ? 1 : 0;
    }
    const THeldRows held = HeldRowCount();
    // The count is sent together with a flag for whether a digit was really held, so the receiver
    // can tell a chosen count from the default one.
    params.RowCount = held.Count;
    params.ShiftDown = held.Shift ? 1 : 0;
    params.DigitDown = held.Digit ? 1 : 0;
    return true;
}

void TModDesign::AddRow(std::uint8_t code, TCommandParamsBase* given) {
    // The caller's parameters contribute only this one value. The command goes out in a fresh
    // object of the class that belongs to the code, filled from the panel.
    const std::int32_t value = CommandValue(given);
    TCommandParamsPtr made = CreateCommandParams(code);
    auto* row = dynamic_cast<TAddRowParams*>(made.get());
    if (row && FillAddRow(*row, true)) {
        if (auto* insert = dynamic_cast<TInsertRowParams*>(row)) {
            // The two insert commands find their side differently: a plain insert uses the side
            // chosen in the panel, a vertical one the command value, with negative values taken as
            // 0.
            if (code == cmInsertRow) insert->Side = Panel ? Panel->Side : 0;
            if (code == cmInsertVerticalRow) insert->Side = static_cast<std::uint8_t>(value < 0 ? 0 : value);
        }
        SendToScene(code, row);
        CloseStepIfHandled(code, row);
    }
    // The new-area switch works for one command only. It is released even if no tile was selected
    // and nothing was sent.
    if (Panel && Panel->NewAreaButton) Panel->NewAreaButton->SetDown(false);
}

void TModDesign::ResetAlignment() {
    if (Panel && Panel->AlignPanel) Panel->AlignPanel->SetAlignWord(0);
}

void TModDesign::ReplaceSourceCheck() {
    // Acts only while the pattern button is down: it tells the user and switches the panel over to
    // the sample. The replacing command then carries on, so this must run before that command asks
    // for the current tile.
    if (!Panel || !Panel->PatternButton || !Panel->PatternButton->Down()) return;
    ShowMessage(uitext::DesignReplaceWithPattern, platform::MB_ICONWARNING);
    if (Panel->SampleButton) Panel->SampleButton->SetDown(true);
    Panel->PatternButton->SetDown(false);
}

void TModDesign::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    // Commands that arrive before the side panel holds its controls are dropped without a message.
    // The cases below rely on this and use Panel without testing it.
    if (!PanelReady()) return;
    CloseDragOptions();
    // Cases read p, which is the caller's object if one was given and otherwise the one made here.
    // The latter is owned by this call and gone when it returns, so nothing may keep a pointer to
    // it.
    TCommandParamsPtr own = CreateCommandParams(code);
    TCommandParamsBase* p = params ? params : own.get();
    switch (code) {
    case cmRowMoveEnd:
        // The end of a move restores the default phases, so a following drag moves rows again even
        // if this one moved something else.
        FirstPhase = DefaultFirstPhase, StepPhase = DefaultStepPhase, EndPhase = DefaultEndPhase;
        CloseStep(code);
        ExecuteCommand(cmGetProperties, nullptr);
        break;
    case cmAreaMoveStart: {
        TOwned<TBaseList> selected(TBaseObject::New<TBaseList>(nullptr));
        if (scene::TScene* scene = ModuleScene()) scene->CollectSelected(selected.get());
        // Moving an area needs a selection; without one the button stays as it is.
        if (selected->Count == 0 || !Panel->MoveAreaButton) break;
        const QString cancel = QString::fromStdString(std::string(UIText(uitext::Cancel)));
        // The button's caption is the switch's only memory: if it already reads as the cancel
        // text, the mode is on and this click turns it off. Changing the caption elsewhere would
        // therefore break the toggle.
        if (Panel->MoveAreaButton->Caption() != cancel) {
            Panel->MoveAreaButton->SetCaption(cancel);
            // Arms the area move. With NudgeState at 1, the next left press in the view goes
            // straight to StartMove without picking, and the three phases send the area commands
            // instead of the row ones.
            FirstPhase = cmAreaMoveStart, StepPhase = cmAreaMove, EndPhase = cmAreaMoveEnd;
            NudgeState = 1;
        } else {
            Panel->MoveAreaButton->SetCaption(
                QString::fromStdString(std::string(UIText(uitext::DesignMoveArea))));
            FirstPhase = DefaultFirstPhase, StepPhase = DefaultStepPhase, EndPhase = DefaultEndPhase;
            NudgeState = 0;
        }
        break;
    }
    case cmAreaMoveEnd:
        if (Panel->MoveAreaButton)
            Panel->MoveAreaButton->SetCaption(
                QString::fromStdString(std::string(UIText(uitext::DesignMoveArea))));
        // Leaves the area mode in the same way as its cancel click, except that NudgeState is not
        // touched: MouseUp has already reset it when it calls here.
        FirstPhase = DefaultFirstPhase, StepPhase = DefaultStepPhase, EndPhase = DefaultEndPhase;
        CloseStep(code);
        ExecuteCommand(cmGetProperties, nullptr);
        break;
    case cmAddRow:
    case cmAddInset:
    case cmInsertRow:
    case cmInsertVerticalRow: AddRow(code, params); break;
    case cmAlignTiles:
        SendToScene(code, p);
        CloseStep(code);
        break;
    case cmSetTileAngle: {
        // The edit's stage: the angle box sends its status (0 cancelled, 1 changing, 2 finished).
        const auto* given = dynamic_cast<const TSetTileAngleParams*>(params);
        // Typed parameters give their own stage, other parameters their plain command value, and
        // null counts as 0, a cancelled edit.
        AngleEdited(given ? given->Value : params ? CommandValue(params) : 0);
        break;
    }
    case cmDelete:
    case tiling::cmClearSurface:
    case cmDeleteTileFromRow:
        SendToScene(code, p);
        CloseStep(code);
        // The deleted objects may have been what the panel was showing, so the properties are
        // asked for again before the alignment is reset.
        ExecuteCommand(cmGetProperties, nullptr);
        ResetAlignment();
        break;
    case cmCreateBoxFromTiles: {
        TProjectSettings* settings = ProgramSettings();
        // The last height entered is offered again, or 0.1 without settings. A declined input
        // leaves the stored height alone and creates no box.
        double height = settings ? settings->LastBoxHeight : 0.1;
        if (!ProjectController || !ProjectController->InputLength(uitext::SetBoxHeight, height)) break;
        if (settings) settings->LastBoxHeight = height;
        if (auto* box = dynamic_cast<TCreateBoxFromTilesParams*>(p)) box->Height = height;
        SendToScene(code, p);
        CloseStep(code);
        break;
    }
    case cmFillEmptySpace:
    case cmSelectAllPlanes:
        SendToScene(code, p);
        CloseStep(code);
        break;
    case cmSwitchRowDirection:
        SendToScene(code, p);
        // An unhandled switch closes no step; the user is told instead that the rows could not be
        // changed.
        if (p->Handled)
            CloseStep(code);
        else
            ShowMessage(uitext::CouldntChangeRowsTypes, 0);
        break;
    case cmGetProperties: GetProperties(); break;
    case 32:
    case 33:
    case 34:
    case 35:
    case 36:
    case 38:
    case cmMaterials:
    case cmEditOffset:
        SendToScene(code, p);
        CloseStep(code);
        break;
    // A pure question to the scene, so unlike setting the shape it closes no step.
    case cmGetBoxShape: SendToScene(code, p); break;
    case cmSetBoxShape:
        SendToScene(code, p);
        CloseStep(code);
        break;
    case cmGetCurrentTile:
        if (auto* current = dynamic_cast<TCurrentTileParams*>(p)) {
            current->Tile = CurrentTile();
            // Set even when there is no current tile, so the asker must test Tile as well as
            // Handled.
            current->Handled = true;
        }
        break;
    case cmSetCurrentTile:
        if (auto* current = dynamic_cast<TCurrentTileParams*>(p)) {
            auto* tile = dynamic_cast<catalogue::TTilePattern*>(current->Tile);
            if (Panel->Orientation) Panel->Orientation->SetTile(tile);
            // The board's index is set quietly and only for a real tile, whereas the orientation
            // control is also given null, which clears it.
            if (tile && catalogPanel_ && catalogPanel_->Tileboard)
                catalogPanel_->Tileboard->SetItemIndexQuiet(catalogue::IndexInOwner(tile));
            current->Handled = true;
        }
        break;
    case cmTileOrientation:
        if (auto* orientation = dynamic_cast<TTileOrientationParams*>(p)) {
            orientation->Orientation = Panel->Orientation ? Panel->Orientation->Orientation() : 0;
            orientation->Handled = true;
        }
        break;
    case cmTimedCommand: {
        const auto start = std::chrono::steady_clock::now();
        SendToScene(code, p);
        // Times only the scene's handling, without the panel refresh or repaint, and closes no
        // step. A run of 12.3456 milliseconds is logged as 12.346ms and kept in LastTimedCommand.
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        char text[64];
        std::snprintf(text, sizeof text, "%.3fms", took.count());
        services::LogInfo(text);
        LastTimedCommand = text;
        break;
    }
    case cmSetView:
        if (auto* view = dynamic_cast<TSetViewParams*>(p)) SetView(view->View);
        break;
    case cmInsertTile: {
        TInsertTileParams insert;
        catalogue::TTilePattern* tile = CurrentTile();
        if (!tile) break;
        insert.SetSource(tile);
        insert.Orientation = Panel->Orientation ? Panel->Orientation->Orientation() : 0;
        const std::int32_t value = CommandValue(params);
        // The command value is turned round: 0 or a negative value gives direction 1, and 1 gives
        // direction 0.
        insert.Direction = static_cast<std::uint8_t>(1 - (value < 0 ? 0 : value));
        SendToScene(code, &insert);
        CloseStep(code);
        break;
    }
    case cmReplaceTile: {
        // Runs before CurrentTile because it may switch the panel from the pattern to the sample.
        ReplaceSourceCheck();
        catalogue::TTilePattern* tile = CurrentTile();
        if (!tile) break;
        TInsertTileParams replace;
        replace.SetSource(tile);
        replace.Orientation = Panel->Orientation ? Panel->Orientation->Orientation() : 0;
        SendToScene(code, &replace);
        CloseStep(code);
        break;
    }
    case cmReplaceAllTiles: {
        ReplaceSourceCheck();
        std::vector<ITilePattern*> patterns;
        // The scene fills the local list through this pointer, and the change command below
        // borrows the same list. Both calls must return before the list goes out of scope. An
        // empty answer means there is nothing to replace, and no step is closed.
        TGetPatternsParams query;
        query.Patterns = &patterns;
        SendToScene(cmGetPatterns, &query);
        catalogue::TTilePattern* tile = CurrentTile();
        if (patterns.empty() || !tile) break;
        TChangeAllTilesParams change;
        change.Patterns = &patterns;
        change.SetSource(tile);
        change.Orientation = Panel->Orientation ? Panel->Orientation->Orientation() : 0;
        SendToScene(code, &change);
        CloseStep(code);
        break;
    }
    case cmSyncCurrentTile: {
        // Reads the caller's parameters rather than p: with null given there is no tile to check
        // and the command does nothing.
        auto* current = dynamic_cast<TCurrentTileParams*>(params);
        auto* pattern = current ? dynamic_cast<catalogue::TTilePattern*>(current->Tile) : nullptr;
        catalogue::TTileLib* tiles = ProjectTiles();
        if (!pattern || !tiles) break;
        TIsTileUsedParams used;
        used.Tile = pattern;
        SendToScene(cmIsTileUsed, &used);
        // The scene answers Handled when the tile is laid somewhere. Only an unused tile is taken
        // from the library, and a step is closed only if it really went.
        if (!used.Handled && tiles->RemoveUnlessUsed(pattern->Tile)) {
            RefreshCatalog();
            CloseStep(code);
        }
        break;
    }
    case cmKeyboardMove:
        if (auto* move = dynamic_cast<TKeyboardMoveParams*>(p)) {
            move->Camera = Camera;
            SendToScene(code, move);
            // A keyboard move that reports the current end phase is finished as a mouse move is:
            // for the default phases this re-enters the command at cmRowMoveEnd, which restores
            // the phases, closes the step and refreshes the properties.
            if (move->MoveCode != 0 && move->MoveCode == EndPhase) ExecuteCommand(move->MoveCode, nullptr);
        }
        break;
    case cmApplyRowOffset:
        // The offset is taken from the panel into a fresh object, so whatever parameters the
        // caller gave are ignored.
        if (auto* offset = dynamic_cast<TApplyRowOffsetParams*>(own.get())) {
            offset->Offset = Panel->OffsetValue();
            SendToScene(code, offset);
        }
        CloseStep(code);
        break;
    case cmRefresh:
        RefreshPanels();
        RefreshCatalog();
        // The properties shown may be those of a scene a load replaced: asked again.
        GetProperties();
        break;
    case cmSyncTileLibrary: {
        // The scene lists the textures it uses, and those that are tile patterns form the keep
        // list. With none in use, the library is compared against an empty list.
        TEnumTexturesParams textures;
        SendToScene(cmEnumTileTextures, &textures);
        catalogue::TTileLib* tiles = ProjectTiles();
        if (!tiles) break;
        std::vector<catalogue::TTilePattern*> used;
        for (int i = 0; textures.Items && i < textures.Items->Count; ++i)
            if (auto* pattern = dynamic_cast<catalogue::TTilePattern*>(textures.Items->Items[i]))
                used.push_back(pattern);
        // Refreshing the catalogue and closing a step happen only if entries were removed, so a
        // library already in step leaves no trace in the journal.
        if (tiles->RemoveEntriesNotInUse(used)) {
            RefreshCatalog();
            CloseStep(code);
        }
        break;
    }
    case cmTileQuery: {
        TTileQuery query;
        SendToScene(code, &query);
        if (Panel->Angle) {
            // Shown without sending: the box shows the selection's angle, it does not edit it.
            const bool common = query.Angle->Handled && !query.Angle->Mixed;
            // Not-a-number marks a selection without one common angle. It equals no typed value,
            // so AngleEdited treats any finished edit of such a selection as a change.
            shownAngle_ = common ? query.Angle->Value : std::nan("");
            if (common)
                Panel->Angle->SetValueSilently(shownAngle_);
            else
                Panel->Angle->SetTextSilently(QString());
        }
        if (Panel->Offset) {
            if (query.Offset->Handled && !query.Offset->Mixed) {
                // The unit comes before the value because the number is meant in that unit: a set
                // Kind selects percent, otherwise millimetres.
                Panel->SetOffsetUnit(query.Offset->Value.Kind ? Panel->PercentButton : Panel->MmButton);
                Panel->Offset->SetValue(query.Offset->Value.Value);
            } else {
                Panel->Offset->clear();
            }
        }
        break;
    }
    // Codes the module does not know go to the base class with the caller's own parameters, and
    // this path skips the repaint below.
    default: TPanelModule::ExecuteCommand(code, params); return;
    }
    InvalidateView();
}

std::vector<std::uint32_t> TModDesign::SelectionIDs() {
    std::vector<std::uint32_t> ids;
    TOwned<TBaseList> selected(TBaseObject::New<TBaseList>(nullptr));
    if (scene::TScene* scene = ModuleScene()) scene->CollectSelected(selected.get());
    for (int i = 0; i < selected->Count; ++i)
        if (auto* obj = dynamic_cast<TBaseObject*>(selected->Items[i])) ids.push_back(obj->ID);
    // Sorted so that two lists compare equal when they hold the same objects, whatever order the
    // scene collected them in. AngleEdited depends on this to recognise its selection.
    std::sort(ids.begin(), ids.end());
    return ids;
}

void TModDesign::AngleEdited(std::int32_t stage) {
    if (!Panel->Angle) return;
    // Read once, so live and final commands of this call carry the same angle. Take a selection
    // shown at 30: typing 45 stores 30 as the start and sends 45 live; finishing at 45 sends again
    // and closes the step, while finishing at 30 sends nothing more.
    const double value = Panel->Angle->GetValue();
    auto send = [&](std::int32_t sentStage) {
        TSetTileAngleParams angle;
        angle.Angle = value;
        angle.Value = sentStage;
        SendToScene(cmSetTileAngle, &angle);
        // Only the edit's end is a step (the scene leaves a live edit unhandled).
        CloseStepIfHandled(cmSetTileAngle, &angle);
    };
    if (stage == ui::csChanging) {
        // A change typed after the selection changed begins an edit of the new selection.
        const bool fresh = !angleEdit_.Active || angleEdit_.Selection != SelectionIDs();
        // Remembers the angle shown before typing, since the finish is compared with it rather
        // than with the last live value.
        if (fresh) angleEdit_.Start = shownAngle_;
        send(stage);
        // The bands of selected tiles mark themselves selected on the first command: the
        // selection is taken after it.
        if (fresh) {
            angleEdit_.Active = true;
            angleEdit_.Selection = SelectionIDs();
        }
        return;
    }
    // The end of an edit (finished or cancelled) applies only to the selection it was made for,
    // and a finish only when the value differs from the angle shown when the edit began.
    const bool ours = angleEdit_.Active && angleEdit_.Selection == SelectionIDs();
    // True as well when the start is not-a-number, so a mixed selection can be set to any angle.
    const bool changed = !(value == angleEdit_.Start);
    // Forgotten before any return below, so a second finish or a cancel that follows finds no
    // active edit and sends nothing.
    angleEdit_ = {};
    if (!ours) return;
    if (stage == ui::csFinished && !changed) return;
    send(stage);
    // The finished angle becomes the new reference; finishing another edit at the same value is
    // then no change.
    if (stage == ui::csFinished) shownAngle_ = value;
}

void TModDesign::GetProperties() {
    // An inactive module does not question the scene, so activation has to ask for the properties
    // itself.
    if (!Active || !Panel || !Panel->Properties) return;
    // Made on first use and kept, with the full filter set only here. RefreshProperties must
    // therefore put that filter back when it narrows it.
    if (!PropertyList) {
        PropertyList = TBaseObject::New<ui::TPropertyList>(nullptr);
        PropertyList->SetFilter(ShownProperties());
    }
    PropertyList->Clear();
    TGetPropertiesParams props;
    props.PropertyList = PropertyList;
    SendToScene(cmGetProperties, &props);
    // The group is hidden when nothing in the scene answered, for instance when no object that has
    // properties is selected.
    Panel->Properties->setVisible(props.Handled);
    LayOutProperties();
    TAlignParams align;
    SendToScene(cmAlign, &align);
    // An unanswered question leaves the alignment buttons as they were. The word is set without
    // sending it back to the scene.
    if (align.Handled) ResetAlignmentTo(align.Alignment);
    // Comes last, after the properties group has changed its visibility and its height.
    Panel->RefitTop();
}

void TModDesign::ResetAlignmentTo(std::uint16_t word) {
    if (Panel && Panel->AlignPanel) Panel->AlignPanel->SetAlignWord(word);
}

void TModDesign::LayOutProperties() {
    if (!PropertyList || !Panel || !Panel->Properties) return;
    ui::TLayoutPanel* host = Panel->Properties->GetClientPanel();
    if (!host) return;
    // The sizes are settled from the inside out: first the controls are built, then the host panel
    // is fitted to them, then the group to the host.
    PropertyList->BuildPanel(host->GetManager());
    host->ResizeHandling();
    Panel->Properties->ContentResized();
}

void TModDesign::RefreshProperties() {
    // Does nothing until GetProperties has made the list.
    if (!PropertyList) return;
    std::vector<std::int32_t> withoutMaterials;
    for (std::int32_t id : ShownProperties())
        if (id != cmMaterials) withoutMaterials.push_back(id);
    // Called at each step of a move, this variant leaves the materials out, so just the remaining
    // properties are rebuilt while the pointer is dragging.
    PropertyList->SetFilter(withoutMaterials);
    PropertyList->Clear();
    TGetPropertiesParams props;
    props.PropertyList = PropertyList;
    SendToScene(cmGetProperties, &props);
    LayOutProperties();
    // Restored because the next GetProperties reuses this list without setting a filter; otherwise
    // the materials would stay missing.
    PropertyList->SetFilter(ShownProperties());
}

void TModDesign::RefreshCatalog() {
    // A project load replaces the tile set: the panel binds to the one the project has now (the
    // box refreshes there).
    if (catalogPanel_) catalogPanel_->SetTileSet(ProjectTiles());
}

void TModDesign::RefreshPanels() {
    if (!Panel) return;
    TProjectSettings* settings = ProgramSettings();
    const TUnits* units = settings ? settings->Units.get() : nullptr;
    // The panel keeps a borrowed pointer to the settings' units. It has to be renewed here when
    // the settings change, and it is null when there are none.
    Panel->Units = units;
    if (units && Panel->Gap) RefreshGapControl(*Panel->Gap, *units);
    if (units && Panel->Offset) RefreshOffsetControl(*Panel->Offset, *units, Panel->OffsetInPercent());
}

// ---------------------------------------------------------------------------------------------
// Camera

void TModDesign::FitCamera(bool fit) {
    // Called with false, this only makes sure that the camera exists under its fixed ID. Create
    // and CreateChildForTag use it so, before there may be a view or a layout to fit to.
    if (!Camera) {
        Camera = TBaseObject::CreateWithID<TProjectCommonCamera>(this, ModDesignCameraID);
        Camera->SetPerspective(true);
    }
    // A replay is left with the camera it has, so replayed steps are not disturbed by a fit to the
    // current window.
    if (!fit || !ProjectController || Replaying()) return;
    // The fit starts from a known position, near plane and view angle, so repeated fits do not
    // depend on where the user had moved to.
    Camera->Position->SetPoint({0, 0, 0});
    Camera->SetFrustumValue(scene::fiNear, 0.1);
    Camera->SetViewAngle(90);
    render::TRect viewport{};
    // Stays null without a view window, and the fit then gets no viewport.
    const render::TRect* port = nullptr;
    if (IViewWindowSeam* view = View()) {
        viewport = view->ClientRect();
        port = &viewport;
    }
    TLayout* layout = RoomLayout();
    if (Camera->IsPerspective()) {
        // The two projections differ in order: perspective needs its focal length before the fit,
        // whereas the parallel zoom is reduced after it, as the fit determines it. A fitted zoom
        // of 10 becomes 8, which leaves a margin around the room.
        Camera->SetFocalLength(250);
        if (layout) Camera->FitToObjects(layout, nullptr, port, &Pivot);
    } else {
        if (layout) Camera->FitToObjects(layout, nullptr, port, &Pivot);
        Camera->SetZoom(Camera->Zoom * 0.8);
    }
    Camera->SetFrustumValue(scene::fiFar, 100);
}

void TModDesign::SetView(int preset) {
    TVec3d up, back;
    if (!Camera || !ViewPresetAxes(preset, up, back)) return;
    // Looking that way already: no flight.
    const TVec3d nowUp = Camera->YAxis->GetValue(), nowBack = Camera->ZAxis->GetValue();
    // Both axes must agree to within about 2.5 degrees, since the cosine of that angle is 0.999.
    // Checking just one would miss a camera that looks the right way but is rolled.
    if (Vec3dDot(Vec3dNormalize(nowUp), up) > 0.999 && Vec3dDot(Vec3dNormalize(nowBack), back) > 0.999)
        return;
    // The flight camera is the destination: it takes over the current lens, gets the preset's axes
    // and is fitted to the room, while the real camera stays put until StartFlight moves it.
    scene::TCommonAnimateCamera* flight = Camera->FlightCamera();
    flight->Position->SetPoint({0, 0, 0});
    flight->SetZoom(Camera->Zoom);
    for (int i = 0; i < 6; ++i)
        flight->SetFrustumValue(i, Camera->Frustum[i]);
    flight->SetPerspective(Camera->IsPerspective());
    flight->YAxis->SetPoint(up);
    // The axes must be set before the fit below, which places the camera for the direction it
    // looks in.
    flight->ZAxis->SetPoint(back);
    render::TRect viewport{};
    const render::TRect* port = nullptr;
    if (IViewWindowSeam* view = View()) {
        viewport = view->ClientRect();
        port = &viewport;
    }
    if (TLayout* layout = RoomLayout()) flight->FitToObjects(layout, nullptr, port, &Pivot);
    if (flight->IsPerspective())
        flight->SetFrustumValue(scene::fiFar, 100);
    else
        flight->SetZoom(flight->Zoom * 0.8);
    // Flies about the pivot that the fit has just been given to fill in, if there was a layout.
    Camera->StartFlight(&Pivot);
}

void TModDesign::TimerTick() {
    scene::TCamera* camera = ActiveCamera();
    if (!camera) {
        // With no camera to move, the timer stops itself; KeyDown starts it again.
        SetTimer(false);
        return;
    }
    // Shift doubles the speed and wins over Ctrl, which halves it: a step of 0.04 becomes 0.08 or
    // 0.02 for each tick.
    const double factor = KeyHeld(vkShift) ? 2.0 : KeyHeld(vkControl) ? 0.5 : 1.0;
    TProjectSettings* settings = ProgramSettings();
    const double sx = settings && settings->InvertCameraX ? -1.0 : 1.0;
    const double sy = settings && settings->InvertCameraY ? -1.0 : 1.0;
    const TVec3d up = camera->YAxis->GetValue(), back = camera->ZAxis->GetValue();
    // Up crossed with back points to the right: (0, 1, 0) with (0, 0, 1) gives (1, 0, 0).
    const TVec3d side = Vec3dCross(up, back);
    // Dropping the height keeps forward and backward steps level. The vector is not normalised
    // again, so a camera tilted by 45 degrees moves at about 0.7 of the speed, and one that looks
    // straight down does not advance.
    const TVec3d flatBack{back.x, 0, back.z};
    TVec3d position = camera->Position->GetValue();
    bool moved = false;
    auto step = [&](int key, const TVec3d& along, double amount) {
        if (!KeyHeld(key)) return;
        position = Vec3dAdd(position, Vec3dScale(along, amount));
        // Held keys count as movement even if they cancel out, so holding left and right together
        // keeps the timer running.
        moved = true;
    };
    step(vkLeft, side, -0.04 * factor * sx);
    step(vkRight, side, 0.04 * factor * sx);
    step(vkUp, flatBack, -0.04 * factor);
    step(vkDown, flatBack, 0.04 * factor);
    step(vkPrior, {0, 1, 0}, 0.04 * factor * sy);
    step(vkNext, {0, 1, 0}, -0.04 * factor * sy);
    if (moved) camera->Position->SetPoint(position);
    // Home and End together sum to zero and do not count as movement, unlike opposite arrow keys.
    double turn = 0;
    if (KeyHeld(vkHome)) turn += 0.02;
    if (KeyHeld(vkEnd)) turn -= 0.02;
    if (turn != 0 && camera->Rotation) {
        camera->Rotation->SetComponent(1, camera->Rotation->GetValue().y + turn);
        moved = true;
    }
    // The first tick without a camera key ends the motion: the timer stops, the moving flag is
    // cleared and one last frame is drawn at rest.
    if (!moved) {
        SetTimer(false);
        render::SomethingMoving = false;
        InvalidateView();
        return;
    }
    render::SomethingMoving = true;
    InvalidateView();
}

void TModDesign::CtrlPAction() {
    TPanelModule::CtrlPAction();
    FitCamera(true);
}

// ---------------------------------------------------------------------------------------------
// Dragging tiles

TBaseObject* TModDesign::HoveredSurface() {
    // Held by weak reference, so this returns null once the surface has been destroyed, for
    // example by a command run during the drag.
    return dynamic_cast<TBaseObject*>(hovered_.Get());
}

void TModDesign::SetHovered(TBaseObject* surface) {
    if (surface)
        hovered_.SetTarget(surface);
    else
        hovered_.Detach();
}

void TModDesign::CancelPreview() {
    if (TBaseObject* shown = HoveredSurface()) {
        try {
            shown->ExecuteCommand(cmDragRowCancel, nullptr);
        } catch (const std::exception&) {
            // A surface that fails to clear its preview does not stop the drag.
        }
    }
    SetHovered(nullptr);
}

std::vector<TObject*> TModDesign::SpaceDragCells() {
    std::vector<TObject*> cells;
    // Cells destroyed since they were picked are left out, so the result can be shorter than the
    // stored list.
    for (auto& ref : spaceCells_)
        if (TObject* cell = ref->Get()) cells.push_back(cell);
    return cells;
}

void TModDesign::SetSpaceDragCells(TBaseList* picked) {
    spaceCells_.clear();
    for (int i = 0; picked && i < picked->Count; ++i)
        if (auto* obj = dynamic_cast<TBaseObject*>(picked->Items[i]))
            spaceCells_.push_back(std::make_unique<TThreadSafeWeakRef>(obj));
}

TObject* TModDesign::DraggedItem(QObject* source) {
    if (!source) return nullptr;
    // The view window as the source means a drag begun with the space bar; the first surviving
    // cell that is a laid pattern cell then supplies its tile.
    if (IViewWindowSeam* view = View())
        if (static_cast<void*>(source) == view->NativeHandle())
            for (TObject* cell : SpaceDragCells())
                if (auto* laid = dynamic_cast<tiling::TPatternRowCell*>(cell)) return laid->Tile;
    // The tileboard and the box around it both count as the source, because either widget may be
    // the one that started the drag.
    if (catalogPanel_ && catalogPanel_->Tileboard &&
        (source == catalogPanel_->Tileboard || source == static_cast<QObject*>(catalogPanel_->Box)))
        return catalogPanel_->Tileboard->SelectedPattern();
    return nullptr;
}

bool TModDesign::DragTileOverSurface(TObject* item, float x, float y, int kind, bool drop,
                                     render::TRenderContext* context) {
    const bool usable =
        item && (dynamic_cast<catalogue::TTilePattern*>(item) || IsOfClassNamed(item, "TDynamicCell"));
    if (!usable) {
        // With nothing usable under the pointer, a preview left by an earlier step is removed
        // once; further steps find no hovered surface and skip the repaint.
        if (HoveredSurface()) {
            CancelPreview();
            CloseDragOptions();
            InvalidateView();
        }
        return true;
    }
    // 1. The row the drag would lay.
    TDragRowParams params;
    TInsertRowParams& inner = *params.Inner;
    inner.SetSource(item);
    if (PanelPatternFactory && dynamic_cast<catalogue::TTilePattern*>(item)) {
        // The factory lets a panel pattern build itself into an inset.
    }
    // Gap, alignment, offset and held digits come from the panel as for a typed command, but the
    // source stays the dragged item set above.
    FillAddRow(inner, false);
    inner.FromOrientationPanel = kind == dkOrientation ? 1 : 0;
    // 2.
    params.Camera = Camera;
    params.Drop = drop ? 1 : 0;
    // 3. The surface under the point. A drag from the panels has no press in the view: each step
    // picks afresh from where the pointer is.
    StartMovePick(Pick, x, y);
    CurrentX = x;
    CurrentY = y;
    const bool ctrl = KeyHeld(vkControl);
    TObject* target =
        PickMovePoint(ProjectController, Pick, params, CurrentX, CurrentY, ctrl ? 0 : 1, DesignPickTolerance);
    (void)context;
    // 4.
    bool handled = false;
    params.CtrlDown = ctrl ? 1 : 0;
    // 5. After the first drop the options panel's choices decide; a digit held beats "Until the
    // end", as a digit pressed in the panel releases it.
    if (OptionsSaved) {
        // From here the saved options overwrite the values taken from the keys above. With all
        // walls chosen, for example, CtrlDown is 1 although Ctrl is up.
        params.CtrlDown = SavedOptions.AllWalls ? 1 : 0;
        inner.NoCutting = SavedOptions.CuttingRow ? 0 : 1;
        inner.ShiftDown = SavedOptions.UntilEnd && !inner.DigitDown ? 1 : 0;
        inner.Vertical = SavedOptions.VerticalRow ? 1 : 0;
        SavedOptions.PasteAsInset = 0;
        inner.AsInset = 0;
    }
    // 6. The preview moves off the surface it was on.
    auto* surface = dynamic_cast<TBaseObject*>(target);
    if (HoveredSurface() && HoveredSurface() != surface) CancelPreview();
    // 7.
    if (surface) {
        SetHovered(surface);
        // Whatever is pending is closed before the drop, so the step closed after it holds the
        // laid rows alone.
        if (drop) CloseStep(cmDragRowPreview);
        try {
            surface->ExecuteCommand(cmDragRowPreview, &params);
        } catch (const std::exception&) {
            // The drag goes on.
        }
        // The surface may answer in the outer parameters or in the row inside them; either counts.
        handled = params.Handled || inner.Handled;
    }
    // 8.
    InvalidateView();
    // 9.
    if (drop && handled) {
        CloseStep(cmDragRowPreview);
        // The options are read back after the surface has run the drop, so the panel opens with
        // what was actually laid.
        SavedOptions = DragOptionsOf(params);
        ShowDragOptions(params.GroupKind, surface, &params);
        // The reference is dropped without CancelPreview: sending the cancel command now would
        // address the rows that have just been laid.
        SetHovered(nullptr);
    }
    return handled;
}

void TModDesign::ShowDragOptions(int kind, TBaseObject* surface, TDragRowParams* params) {
    TProject* project = CurrentProject();
    // Kind 0, or a missing surface or parameter object, means close.
    if (kind == 0 || !surface || !params) {
        if (DragOptions) {
            // Taken before the widget goes, as the next drop and DragTileOverSurface continue with
            // these choices.
            SavedOptions = DragOptions->Options();
            DragOptions->hide();
            // The panel may be closing from inside one of its own handlers.
            DragOptions->deleteLater();
            DragOptions = nullptr;
        }
        // While the module is on screen the "Operation options" group is emptied but keeps its
        // place and height, so that the groups under it do not move under the pointer of the
        // click that closed it; the next drop's options open there again.
        if (Panel && Panel->OperationOptions) {
            if (!Active) Panel->OperationOptions->hide();
            if (ui::TLayoutPanel* host = Panel->OperationOptions->GetClientPanel())
                host->GetManager()->Clear();
        }
        // The digits are the project's hotkeys only while the options are open, so each opening
        // here is paired with this release.
        if (project)
            for (int key = '0'; key <= '9'; ++key)
                project->UnregisterHotkey(key);
    } else {
        if (DragOptions) {
            // A panel already open is reused for the new drop rather than rebuilt.
            DragOptions->Update(kind, surface, *params);
        } else if (Panel && Panel->OperationOptions) {
            Panel->OperationOptions->show();
            ui::TLayoutPanel* host = Panel->OperationOptions->GetClientPanel();
            DragOptions = new TDragOptions(host, !OptionsSaved, SavedOptions, *params, surface, kind,
                                           ProjectController);
            if (host) {
                // Empties the group first, as closing leaves the group in place and a former row
                // must not remain beside the new one.
                host->GetManager()->Clear();
                host->GetManager()->BeginRow(ui::rdDown, "DragOptions");
                host->GetManager()->AddControlInstance(DragOptions);
                host->GetManager()->EndRow();
                host->ResizeHandling();
            }
            // From the first opening on this stays set, and DragTileOverSurface takes its settings
            // from SavedOptions instead of the keys.
            OptionsSaved = true;
            Panel->OperationOptions->ContentResized();
        }
        if (project)
            for (int key = '0'; key <= '9'; ++key)
                project->RegisterHotkey(key);
    }
    // The group may have changed its height in either branch, so the panel is refitted for both.
    if (Panel) Panel->RefitTop();
}

TObject* TModDesign::DragItemOf(TObject* source, int& kind, bool drop) {
    QObject* widget = DesignDragSource();
    // A model object handed over as the source is the item itself.
    TObject* item =
        source && (dynamic_cast<catalogue::TTilePattern*>(source) || IsOfClassNamed(source, "TDynamicCell"))
            ? source
            : DraggedItem(widget);
    // The kind is a first guess from the item alone; anything that is not a pattern, including
    // null, starts out as a tile. The orientation control may change it below.
    kind = dynamic_cast<catalogue::TTilePattern*>(item) ? dkPattern : dkTile;
    const bool fromOrientation = Panel && widget && widget == Panel->Orientation;
    // On a drop the orientation control's tile only fills in for a missing item. While hovering it
    // also replaces an item that is not a pattern. A drag that starts in that control has no item
    // of its own, so both cases lead to its tile.
    if (drop) {
        if (!item && fromOrientation) {
            item = Panel->Orientation->Tile();
            kind = dkOrientation;
        }
    } else if (kind != dkPattern && fromOrientation) {
        item = Panel->Orientation->Tile();
        kind = dkOrientation;
    }
    return item;
}

QPixmap TModDesign::DragPicture(QWidget* source) {
    QPointer<QObject>& slot = DragSourceSlot();
    // DragItemOf finds its widget through the shared slot, so the slot is lent to the asked source
    // and put back straight after. A picture requested during another drag thus does not disturb
    // it.
    const QPointer<QObject> running = slot;
    slot = source;
    int kind = dkTile;
    TObject* item = DragItemOf(nullptr, kind, false);
    slot = running;
    auto* pattern = dynamic_cast<catalogue::TTilePattern*>(item);
    auto* preview =
        pattern ? dynamic_cast<render::TItemInfo*>(pattern->Tile) : dynamic_cast<render::TItemInfo*>(item);
    // An empty pixmap tells StartDesignDrag to leave the pointer without a picture.
    if (!preview || !preview->HasPreviewSource()) return {};
    QPixmap picture(DragPictureSize, DragPictureSize);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    preview->DrawPreview(painter, DragPictureSize);
    return picture;
}

TModuleResult TModDesign::DragOver(TObject* source, float x, render::TRenderContext* context, float y,
                                   int state, bool& accept) {
    (void)state;
    int kind = dkTile;
    TObject* item = DragItemOf(source, kind, false);
    // Whether the surface could take the row decides if the pointer shows a permitted drop.
    accept = DragTileOverSurface(item, x, y, kind, false, context);
    return mrHandled;
}

TModuleResult TModDesign::DragDrop(TObject* source, float x, render::TRenderContext* context, float y) {
    int kind = dkTile;
    // The item has to be resolved before the picked cells are cleared below, since a space-bar
    // drag gets its tile from them.
    TObject* item = DragItemOf(source, kind, true);
    DragTileOverSurface(item, x, y, kind, true, context);
    spaceCells_.clear();
    SetHovered(nullptr);
    FocusView();
    return mrHandled;
}

// ---------------------------------------------------------------------------------------------
// Mouse

void TModDesign::FillMove(TMoveParams& move, render::TRenderContext* context, std::uint8_t shift, float x,
                          float y) {
    (void)context;
    // Used for the start, the steps and the end of a move, so each phase carries the same camera
    // and the list picked at the press. The list is lent, not copied.
    CurrentX = x;
    CurrentY = y;
    move.Camera = Camera;
    move.Objects = picked_;
    move.Shift = shift;
    PickMovePoint(ProjectController, Pick, move, CurrentX, CurrentY, KeyHeld(vkControl) ? 0 : 1,
                  DesignPickTolerance);
}

void TModDesign::StartMove(std::uint8_t shift, render::TRenderContext* context, float x, float y) {
    TCommandParamsPtr made = CreateCommandParams(FirstPhase);
    auto* move = dynamic_cast<TMoveParams*>(made.get());
    // A phase code without move parameters starts nothing and leaves NudgeState as it was.
    if (!move) return;
    StartMovePick(Pick, x, y);
    StartX = x;
    StartY = y;
    FillMove(*move, context, shift, x, y);
    SendToScene(static_cast<std::uint8_t>(FirstPhase), move);
    // Set after the start command; from now on MouseMove sends the step phase and MouseUp the end
    // phase.
    NudgeState = 1;
    render::SomethingMoving = true;
    InvalidateView();
    RefreshProperties();
}

TModuleResult TModDesign::MouseDown(TMouseButton button, std::uint8_t shift, render::TRenderContext* context,
                                    float x, float y) {
    LastX = x;
    LastY = y;
    if (button == mbMiddle) {
        middleDown_ = true;
        return mrHandled;
    }
    if (button == mbRight) {
        EndNudge(shift);
        // A right press may become either a menu or an orbit. The flag stands for the menu until
        // the pointer moves.
        PopupPending = true;
        return mrHandled;
    }
    CloseDragOptions();
    EndNudge(shift);
    // Still at 1 after EndNudge means that a move was armed, as the area button does it, so the
    // press starts it wherever it lands.
    if (NudgeState == 1) {
        StartMove(shift, context, x, y);
        return mrHandled;
    }
    if (!picked_) picked_ = TBaseObject::New<TBaseList>(nullptr);
    if (ProjectController)
        ProjectController->PickObjects(static_cast<int>(x), static_cast<int>(y), 0, picked_, 0);
    if (picked_->Count > 0 && FirstPhase == DefaultFirstPhase && KeyHeld(ui::VK_SPACE)) {
        // Space held over an object marks a tile drag, but nothing runs yet: the first move with
        // the left button starts it, and a release before that just clears the state.
        NudgeState = -1;
        SetSpaceDragCells(picked_);
        return mrHandled;
    }
    bool anySelected = false;
    for (int i = 0; i < picked_->Count; ++i)
        if (auto* obj = dynamic_cast<scene::TBaseSceneObject*>(picked_->Items[i]))
            if (obj->Selected) anySelected = true;
    // A plain press moves only what is already selected. With Shift or Ctrl, or on an unselected
    // object, it falls through to the selection region, which ends in RegionSelected.
    if (picked_->Count > 0 && FirstPhase != 0 && !(shift & (shShift | shCtrl)) && anySelected) {
        StartMove(shift, context, x, y);
        return mrHandled;
    }
    if (ProjectController && ProjectController->SelectionRegion)
        ProjectController->SelectionRegion->Start(
            false, static_cast<int>(x), static_cast<int>(y),
            [this](TSelectionRegion&, std::uint8_t s) { RegionSelected(s); });
    return mrHandled;
}

TModuleResult TModDesign::MouseMove(std::uint8_t shift, render::TRenderContext* context, std::uint16_t& out,
                                    float x, float y) {
    (void)out;
    TModuleResult result = mrNotHandled;
    // The module's own flag covers moves whose shift state does not report the middle button.
    if ((shift & shMiddle) || middleDown_) {
        if (PanCameraByPointer(ActiveCamera(),
                               context ? context : (ProjectController ? ProjectController->Context : nullptr),
                               LastX, LastY, x, y)) {
            render::SomethingMoving = true;
            InvalidateView();
            result = mrHandled;
        }
    } else if (shift & shLeft) {
        if (NudgeState == -1) {
            // Reset before the drag, because StartDesignDrag returns only when the drag is over
            // and the state must not start a second one meanwhile.
            NudgeState = 0;
            if (QWidget* widget = ViewWidget()) StartDesignDrag(widget);
            result = mrHandled;
        } else if (NudgeState == 1 && StepPhase != 0) {
            TCommandParamsPtr made = CreateCommandParams(StepPhase);
            if (auto* move = dynamic_cast<TMoveParams*>(made.get())) {
                FillMove(*move, context, shift, x, y);
                SendToScene(static_cast<std::uint8_t>(StepPhase), move);
            }
            InvalidateView();
            RefreshProperties();
            result = mrHandled;
        }
    } else if ((shift & shRight) && NudgeState == 0) {
        // The first move after a right press only withdraws the menu; orbiting begins with the
        // next one. Each pixel since the last event then turns by 0.1, so 20 pixels across give 2.
        if (!PopupPending) {
            if (scene::TCamera* camera = ActiveCamera()) {
                camera->OrbitAround(Pivot, (y - LastY) * 0.1, (x - LastX) * 0.1);
                render::SomethingMoving = true;
                InvalidateView();
            }
        }
        PopupPending = false;
        result = mrHandled;
    }
    // Updated at the end, so the pan and the orbit above see the distance from the previous event.
    LastX = x;
    LastY = y;
    return result;
}

TModuleResult TModDesign::MouseUp(TMouseButton button, std::uint8_t shift, render::TRenderContext* context,
                                  float x, float y) {
    if (button == mbMiddle) {
        middleDown_ = false;
        render::SomethingMoving = false;
        InvalidateView();
        return mrHandled;
    }
    if (button == mbRight) {
        // A camera flight also uses the moving flag, so a right release during one must not clear
        // it.
        if (render::SomethingMoving && !(Camera && Camera->Flying())) {
            render::SomethingMoving = false;
            InvalidateView();
        }
        // Still set only if the pointer did not move with the button down, so an orbit does not
        // end in a menu.
        if (PopupPending) {
            PopupPending = false;
            const QPoint at = QCursor::pos();
            OpenPopupAt(at.x(), at.y());
        }
        return mrHandled;
    }
    if (button == mbLeft && NudgeState == -1) {
        NudgeState = 0;
        spaceCells_.clear();
        return mrHandled;
    }
    if (button == mbLeft && NudgeState == 1) {
        // Kept in a local because the command run below may restore EndPhase to its default.
        const std::int32_t end = EndPhase;
        if (end != 0) {
            TCommandParamsPtr made = CreateCommandParams(end);
            if (auto* move = dynamic_cast<TMoveParams*>(made.get())) {
                FillMove(*move, context, shift, x, y);
                SendToScene(static_cast<std::uint8_t>(end), move);
                // The scene closes its step here if it did the work. The command sent further down
                // then restores the phases and the button caption and refreshes the properties.
                CloseStepIfHandled(static_cast<std::uint8_t>(end), move);
            }
        }
        // Cleared before the end command runs, so nothing called from there still finds a move
        // under way.
        NudgeState = 0;
        render::SomethingMoving = false;
        if (end != 0) ExecuteCommand(static_cast<std::uint8_t>(end), nullptr);
        InvalidateView();
        RefreshProperties();
        return mrHandled;
    }
    return TPanelModule::MouseUp(button, shift, context, x, y);
}

TModuleResult TModDesign::MouseWheel(std::uint8_t shift, int delta, render::TRenderContext*, float, float) {
    scene::TCamera* camera = ActiveCamera();
    if (!camera) return mrNotHandled;
    ZoomCameraByWheel(camera, shift, delta);
    InvalidateView();
    return mrHandled;
}

void TModDesign::RegionSelected(std::uint8_t shift) {
    SelectRegionObjects(ProjectController ? ProjectController->SelectionRegion : nullptr, ModuleScene(),
                        shift);
    // Both are needed after a selection: the tile query fills the angle and offset boxes, the
    // other the property list and the alignment.
    ExecuteCommand(cmTileQuery, nullptr);
    ExecuteCommand(cmGetProperties, nullptr);
}

void TModDesign::OpenPopupAt(int screenX, int screenY) {
    // Built on the first opening and reused; Destroy and ReleaseUI delete it.
    if (!popup_) {
        popup_ = new TModDesignPopup(ProjectController, nullptr);
        // "Article: ..." selects the laid tile's entry of the tileboard and makes it the current tile.
        popup_->OnSelectArticle = [this](const std::string& article) {
            catalogue::TTileLibraryBox* board = catalogPanel_ ? catalogPanel_->Tileboard : nullptr;
            catalogue::TTileLib* lib = board ? board->TileLib() : nullptr;
            // Searches from the newest index down, so of two entries with the same code the one
            // with the higher index is chosen. Without a library the loop starts at -1 and does
            // not run.
            for (int i = lib ? lib->Count - 1 : -1; i >= 0; --i)
                if (catalogue::TTilePattern* p = lib->Pattern(i);
                    p && p->TileInfo() && p->TileInfo()->Code == article) {
                    // The index is set quietly and the click then reports it once, as if the user
                    // had chosen the entry.
                    board->SetItemIndexQuiet(i);
                    board->Click();
                    return;
                }
        };
    }
    popup_->Popup(screenX, screenY);
}

// ---------------------------------------------------------------------------------------------
// Keys

TModuleResult TModDesign::KeyDown(std::uint16_t& key, std::uint8_t shift, render::TRenderContext* context) {
    switch (key) {
    case vkShift:
    case vkControl:
        // Both keys are read afresh, since the event names only one of them and the panel's mode
        // depends on the two together.
        if (Panel && Panel->AlignPanel) Panel->AlignPanel->RefreshFor(KeyHeld(vkShift), KeyHeld(vkControl));
        return mrHandled;
    case vkPrior:
    case vkNext:
    case vkEnd:
    case vkHome:
    case vkLeft:
    case vkUp:
    case vkRight:
    case vkDown:
        // With Scroll Lock on, these keys belong to the base class instead of the camera, except
        // Home and End, which are swallowed.
        if (NudgeSwitchOn()) {
            if (key == vkEnd || key == vkHome) return mrHandled;
            return TPanelModule::KeyDown(key, shift, context);
        }
        // A running flight would work against the keys, so it is stopped before the timer takes
        // over. The key itself moves nothing here; TimerTick reads the held keys.
        if (Camera) Camera->StopFlight(false);
        SetTimer(true);
        return mrHandled;
    case vkDelete:
        ExecuteCommand((shift & shShift) ? tiling::cmClearSurface : cmDelete, nullptr);
        return mrHandled;
    case vkApps: {
        EndNudge(shift);
        PopupPending = true;
        const QPoint at = QCursor::pos();
        OpenPopupAt(at.x(), at.y());
        return mrHandled;
    }
    case 'D':
        if (shift & shCtrl) {
            SendToScene(scene::cmDeselect, nullptr);
            ExecuteCommand(cmGetProperties, nullptr);
            return mrHandled;
        }
        break;
    default: break;
    }
    if (key >= '0' && key <= '9' && DragOptions) {
        QWidget* focused = QApplication::focusWidget();
        // While a text box has the focus, digits are left to it and passed on to the base class.
        if (!dynamic_cast<ui::TEditControl*>(focused)) {
            DragOptions->DigitKey(key);
            return mrHandled;
        }
    }
    return TPanelModule::KeyDown(key, shift, context);
}

TModuleResult TModDesign::KeyUp(std::uint16_t& key, std::uint8_t shift, render::TRenderContext* context) {
    if (key == vkShift || key == vkControl) {
        if (Panel && Panel->AlignPanel) Panel->AlignPanel->RefreshFor(KeyHeld(vkShift), KeyHeld(vkControl));
        return mrHandled;
    }
    return TPanelModule::KeyUp(key, shift, context);
}

// ---------------------------------------------------------------------------------------------
// Activation and the panels

QWidget* TModDesign::MakeSidePanel() {
    Panel = new TModDesignPanel(nullptr);
    // A guarded second pointer to the panel: it turns null if the window deletes the panel, and
    // this is how Destroy knows not to free it again.
    panelAlive_ = Panel;
    Panel->setFixedWidth(ui::ScaledPanelWidth());
    if (Panel->Orientation) {
        Panel->Orientation->OnStartTileDrag = [](TOrientationControl* control) {
            return StartDesignDrag(control);
        };
        Panel->Orientation->OnOrientationChanged = [this](TOrientationControl*, int orientation) {
            // Turning the tile after a drop also updates the open options panel.
            if (DragOptions && DragOptions->isVisible()) DragOptions->SetOrientation(orientation);
        };
    }
    return Panel;
}

void TModDesign::CreateSidePanel() {
    // Each line sets the current phase together with its default, so a move works at once and
    // later resets return to the row codes.
    FirstPhase = DefaultFirstPhase = cmRowMoveStart;
    StepPhase = DefaultStepPhase = cmRowMove;
    EndPhase = DefaultEndPhase = cmRowMoveEnd;
    TPanelModule::CreateSidePanel();
    // Each widget is made only if it is missing, so a second call adds nothing, while a call after
    // ReleaseUI builds them anew.
    if (!catalogPanel_) {
        TTileCatalogPanel::TContext context;
        context.Settings = ProgramSettings();
        context.OnSampleDragStart = [this] {
            if (!Active || !Panel) return;
            if (Panel->SampleButton) Panel->SampleButton->SetDown(true);
            SendToScene(scene::cmDeselect, nullptr);
        };
        // Made without a parent, like the splitters: PlaceCatalogPanel puts them into the window,
        // and this module deletes them.
        catalogPanel_ = new TTileCatalogPanel(nullptr, context);
        catalogPanel_->setObjectName(QStringLiteral("TileCatalogPanel"));
        // A handler that the panel has already installed is left in place.
        if (catalogPanel_->Tileboard && !catalogPanel_->Tileboard->OnDrag)
            catalogPanel_->Tileboard->OnDrag = [](catalogue::TTileLibraryBox* box, catalogue::TTilePattern*) {
                StartDesignDrag(box);
            };
    }
    if (!LeftSplitter) {
        LeftSplitter = new ui::TCustomStyleSplitter(nullptr);
        LeftSplitter->setObjectName(QStringLiteral("LeftSplitter"));
        LeftSplitter->SetAlign(ui::TCustomStyleSplitter::alLeft);
        LeftSplitter->SetControl(Panel);
    }
    if (!RightSplitter) {
        RightSplitter = new ui::TCustomStyleSplitter(nullptr);
        RightSplitter->setObjectName(QStringLiteral("RightSplitter"));
        RightSplitter->SetAlign(ui::TCustomStyleSplitter::alRight);
        RightSplitter->SetControl(catalogPanel_);
    }
    RefreshPanels();
}

void TModDesign::PlaceCatalogPanel(bool show) {
    if (!catalogPanel_) return;
    QWidget* view = ViewWidget();
    QWidget* client = view ? view->parentWidget() : nullptr;
    // Null without a view, or if its parent has no box layout. Everything below is then hidden and
    // detached, even when showing was asked for.
    auto* row = client ? qobject_cast<QBoxLayout*>(client->layout()) : nullptr;
    // The left splitter right after the design panel, the right one before the catalogue panel.
    if (LeftSplitter) {
        if (show && row && Panel) {
            const int at = row->indexOf(Panel);
            // The test for a present index keeps repeated calls from inserting twice. With the
            // panel at index 0 the splitter goes to 1; if the panel is not in the row, to 0.
            if (row->indexOf(LeftSplitter) < 0) row->insertWidget(at < 0 ? 0 : at + 1, LeftSplitter);
            LeftSplitter->show();
        } else {
            if (row) row->removeWidget(LeftSplitter);
            LeftSplitter->hide();
            // Detached from the window, so that closing the window does not delete a widget which
            // the module will show again.
            LeftSplitter->setParent(nullptr);
        }
    }
    // The order matters, as each part is appended at the end of the row: the splitter has to come
    // first to stand between the view and the catalogue.
    QWidget* parts[] = {RightSplitter.data(), catalogPanel_.data()};
    for (QWidget* part : parts) {
        if (!part) continue;
        if (show && row) {
            if (row->indexOf(part) < 0) row->addWidget(part);
            part->show();
        } else {
            if (row) row->removeWidget(part);
            part->hide();
            part->setParent(nullptr);
        }
    }
}

void TModDesign::ActivationChanged() {
    TPanelModule::ActivationChanged();
    scene::TScene* scene = ModuleScene();
    if (Active) {
        FitCamera(true);
        // The camera is fitted before it becomes the scene's active one, so the first frame
        // already shows the whole room.
        if (scene) scene->SetActiveCamera(Camera);
        PlaceCatalogPanel(true);
        if (catalogPanel_) {
            // The tile set is bound first, so the catalogue reopens on the project's present
            // tiles.
            catalogPanel_->SetTileSet(ProjectTiles());
            catalogPanel_->ReopenCatalog();
        }
        ExecuteCommand(cmGetProperties, nullptr);
    } else {
        // Sent straight to the scene without closing a step, so leaving the module does not itself
        // commit one.
        if (scene) scene->ExecuteCommand(scene::cmDeselect, nullptr);
        PlaceCatalogPanel(false);
        CloseDragOptions();
    }
}

void TModDesign::ReleaseUI() {
    CloseDragOptions();
    // Takes the widgets out of the window's layout before they are deleted.
    PlaceCatalogPanel(false);
    delete catalogPanel_.data();
    delete LeftSplitter.data();
    delete RightSplitter.data();
    spaceCells_.clear();
    FreeAndNil(PropertyList);
    delete popup_;
    popup_ = nullptr;
    // With Panel at null PanelReady fails, so commands are refused until a side panel is made
    // again.
    Panel = nullptr;
    TPanelModule::ReleaseUI();
}

TObject* TModDesign::CreatePopupMenu() {
    // The context menu is a Qt menu of the module's own (opened on a right release).
    return nullptr;
}

bool TModDesign::CanSelectObject(TObject* obj) {
    if (!obj) return false;
    // The classes are matched by name, so renaming either of them would make its objects
    // selectable here.
    return !IsOfClassNamed(obj, "TMeshObject") && !IsOfClassNamed(obj, "TSimpleBox");
}

// ---------------------------------------------------------------------------------------------
// Files

void TModDesign::WriteClusters(TClusterWriteContext& context) {
    // The module's own records and its child camera are written under separate conditions, as the
    // context may want just one of them, but the closing record is written in either case.
    if (WritesOwnRecords(context, this)) {
        WriteObjectIDRecord(context, this);
        context.Writer->WriteBoolean(tagModuleActive, Active);
    }
    if (WritesChildren(context, this) && Camera)
        context.Writer->WriteObject(context, Camera, tagModDesignCamera);
    EndObjectWrite(context, this);
}

int TModDesign::ReadCluster(TClusterReadContext& context) {
    if (ReadObjectIDRecord(context, this)) return rrHandled;
    return TPanelModule::ReadCluster(context);
}

TChildAnswer TModDesign::CreateChildForTag(TClusterReadContext& context, std::uint32_t tag) {
    // The camera's tag does not make a new object: the one that exists since Create is handed out
    // to be read into, so references to its fixed ID stay valid.
    if (tag != tagModDesignCamera) return TPanelModule::CreateChildForTag(context, tag);
    FitCamera(false);
    return Camera;
}

void RegisterModDesignClasses() {
    // Checking first allows this to be called more than once.
    if (!BaseClassRegistry().TryFind("TModDesign")) BaseClassRegistry().Register(ClassOf<TModDesign>());
}

} // namespace app
