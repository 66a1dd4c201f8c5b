/*
 * Builds, shows and tears down the design module's widgets and camera, and holds the small lookups
 * and senders that its other methods rely on. CreateSidePanel makes the catalogue panel and the
 * two splitters once, ActivationChanged puts them beside the view or takes them out, and ReleaseUI
 * or Destroy deletes them. The widgets that a window may free first are held in QPointers, which
 * turn null by themselves, so teardown can follow the window's end or run twice. The camera exists
 * from Create on, so activation and reading from a file both work on the same object. The lookups
 * answer null when the controller, project, scene or panel they need is absent.
 */
#include "app/design/ModDesign.h"

#include "app/design/DesignControls.h"
#include "app/design/DesignPopup.h"
#include "app/design/ModDesignInternal.h"
#include "app/design/ModDesignPanel.h"
#include "app/design/TileCatalogPanel.h"
#include "app/modules/ModuleGestures.h"
#include "app/project/Project.h"
#include "app/project/ProjectCommonCamera.h"
#include "app/project/ProjectSettings.h"
#include "app/rooms/RoomLayout.h"
#include "catalogue/TileLib.h"
#include "catalogue/TileLibraryBox.h"
#include "foundation/ClassRegistry.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "scene/Scene.h"
#include "services/UserActionsLog.h"
#include "tiling/PanelPatterns.h"
#include "ui/GraphicButtons.h"
#include "ui/LayoutPanel.h"
#include "ui/LogHooks.h"
#include "ui/PropertyList.h"

#include <QApplication>
#include <QBoxLayout>

namespace app {

using namespace foundation;

namespace moddesign {

// The key state carries "down" in its top bit, which makes the signed value negative; the toggle
// bit alone leaves it positive and so counts as not held.
bool KeyHeld(int virtualKey) {
    return services::LoggedGetKeyState(virtualKey) < 0;
}

IViewWindowSeam* View() {
    return ProjectController ? ProjectController->ViewWindow : nullptr;
}

void InvalidateView() {
    if (IViewWindowSeam* view = View()) view->Invalidate();
}

TProject* CurrentProject() {
    if (!ProjectController || !ProjectController->Project) return nullptr;
    return dynamic_cast<TProject*>(ProjectController->Project->ProjectObject());
}

// Finds the Qt widget behind the view's native handle by comparing addresses with the live
// widgets. The handle itself is never dereferenced, so one that matches no widget gives null. The
// comparison is made on the QObject address because a QWidget has a second base class at another
// address.
QWidget* ViewWidget() {
    IViewWindowSeam* view = View();
    void* handle = view ? view->NativeHandle() : nullptr;
    if (!handle) return nullptr;
    for (QWidget* widget : QApplication::allWidgets())
        if (static_cast<void*>(static_cast<QObject*>(widget)) == handle) return widget;
    return nullptr;
}

catalogue::TTileLib* ProjectTiles() {
    return dynamic_cast<catalogue::TTileLib*>(ProjectTileSet);
}

} // namespace moddesign

using namespace moddesign;

// ---------------------------------------------------------------------------------------------
// Unit procedures

THeldRows HeldRowCount() {
    // With 3 and 7 both held the upward loop stops at '3' and gives '3' - '0' = 3; with 0 held as
    // well, the earlier test wins and gives 10.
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
    // Count is 1 here as it is for a held '1'; only Digit, false here, tells the two apart.
    return held;
}

bool NudgeSwitchOn() {
    // Tests the low bit, the switch's on/off state, where KeyHeld's sign test would answer only
    // while the key is pressed.
    return (services::LoggedGetKeyState(ui::VK_SCROLL) & 1) != 0;
}

// ---------------------------------------------------------------------------------------------
// Life

TModDesign::~TModDesign() = default;

void TModDesign::InitTracking(TObject* owner) {
    TPanelModule::InitTracking(owner);
    SetFixedID(this, ModDesignID);
    PanelPatternFactory = std::make_shared<tiling::TPannoPatternFactory>();
}

void TModDesign::Create(TObject* owner) {
    TPanelModule::Create(owner);
    FirstPhase = DefaultFirstPhase;
    StepPhase = DefaultStepPhase;
    EndPhase = DefaultEndPhase;
    // Made with the module, so that a scene read from a file finds its active camera by ID.
    FitCamera(false);
}

void TModDesign::Destroy() {
    DragOptions = nullptr;
    // A side panel that went with the window it sat in is not freed again.
    if (SidePanel && !panelAlive_) SidePanel = nullptr;
    // The pointer is null when the window or an earlier ReleaseUI has already deleted the widget,
    // and deleting null does nothing.
    delete catalogPanel_.data();
    delete LeftSplitter.data();
    delete RightSplitter.data();
    FreeAndNil(picked_);
    FreeAndNil(PropertyList);
    hovered_.Detach();
    spaceCells_.clear();
    delete popup_;
    popup_ = nullptr;
    // The tiles it was handed to keep their share of the factory.
    PanelPatternFactory.reset();
    Panel = nullptr;
    TPanelModule::Destroy();
}

// The project's layout counts only when the project's scene is the module's own; for another scene
// the layout is searched from that scene's root.
TLayout* TModDesign::RoomLayout() {
    if (TProject* project = CurrentProject())
        if (project->Scene() == ModuleScene()) return project->RoomLayout();
    scene::TScene* scene = ModuleScene();
    return scene ? FindRoomLayout(scene->Root) : nullptr;
}

TProjectSettings* TModDesign::ProgramSettings() {
    if (Settings) return Settings;
    if (TProject* project = CurrentProject()) return project->Settings();
    return nullptr;
}

bool TModDesign::PanelReady() const {
    return Panel && Panel->HoldsControls();
}

// Without a scene the command is dropped and params stay as they were, so a following
// CloseStepIfHandled closes no step unless Handled was already set.
void TModDesign::SendToScene(std::uint8_t code, TCommandParamsBase* params) {
    if (scene::TScene* scene = ModuleScene()) scene->ExecuteCommand(code, params);
}

void TModDesign::CloseStep(std::uint8_t code) {
    if (ProjectController && ProjectController->Journal) ProjectController->Journal->CommitStep(code);
}

// An unhandled command, or one without params, leaves the journal's step open.
void TModDesign::CloseStepIfHandled(std::uint8_t code, TCommandParamsBase* params) {
    if (params && params->Handled) CloseStep(code);
}

scene::TCamera* TModDesign::ActiveCamera() {
    return ActiveSceneCamera(ModuleScene());
}

// Panel is a plain pointer and keeps its value when the window frees the widget, so the watched
// panelAlive_ is tested too.
TModDesignTilePatternCombo* TModDesign::PatternCombo() const {
    return Panel && panelAlive_ ? Panel->PatternCombo : nullptr;
}

void TModDesign::ChooseSource(bool pattern) {
    if (!Active || !Panel) return;
    if (ui::TCustomStyleButton* button = pattern ? Panel->PatternButton : Panel->SampleButton)
        button->SetDown(true);
    SendToScene(scene::cmDeselect, nullptr);
}

// A tile selected in the tileboard wins; the orientation control's tile serves only when the
// catalogue panel, its tileboard or a selection is missing.
catalogue::TTilePattern* TModDesign::CurrentTile() {
    if (catalogPanel_ && catalogPanel_->Tileboard)
        if (catalogue::TTilePattern* selected = catalogPanel_->Tileboard->SelectedPattern()) return selected;
    if (Panel && Panel->Orientation) return Panel->Orientation->Tile();
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Activation and the panels

QWidget* TModDesign::MakeSidePanel() {
    Panel = new TModDesignPanel(nullptr);
    panelAlive_ = Panel;
    Panel->setFixedWidth(ui::ScaledPanelWidth());
    if (Panel->Orientation) {
        Panel->Orientation->OnStartTileDrag = [](TOrientationControl* control) {
            return StartDesignDrag(control);
        };
        // An orientation change re-lays the last drop only while the drag options are on screen;
        // at other times this callback does nothing.
        Panel->Orientation->OnOrientationChanged = [this](TOrientationControl*, int orientation) {
            if (DragOptions && DragOptions->isVisible()) DragOptions->SetOrientation(orientation);
        };
    }
    return Panel;
}

// Sets the current phases together with their defaults, then builds what is missing. Each widget
// is made only when its pointer is null, so a repeated call keeps the existing ones and a call
// after ReleaseUI makes them anew.
void TModDesign::CreateSidePanel() {
    FirstPhase = DefaultFirstPhase = cmRowMoveStart;
    StepPhase = DefaultStepPhase = cmRowMove;
    EndPhase = DefaultEndPhase = cmRowMoveEnd;
    TPanelModule::CreateSidePanel();
    if (!catalogPanel_) {
        TTileCatalogPanel::TContext context;
        context.Settings = ProgramSettings();
        context.OnSampleDragStart = [this] {
            // A step left open before the drag closes here, not at the drop: what the drag's start
            // takes into the tile set belongs to the step of its drop, what came before does not
            // (the drag options' re-lay undoes that step).
            CloseStep(cmDragRowPreview);
            ChooseSource(false);
        };
        catalogPanel_ = new TTileCatalogPanel(nullptr, context);
        catalogPanel_->setObjectName(QStringLiteral("TileCatalogPanel"));
        // A drag handler that is already set is kept.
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

// Works on the box layout of the view's parent widget. When there is no view or no such layout,
// the left splitter is taken out and hidden even if show is true.
void TModDesign::PlaceCatalogPanel(bool show) {
    if (!catalogPanel_) return;
    QWidget* view = ViewWidget();
    QWidget* client = view ? view->parentWidget() : nullptr;
    auto* row = client ? qobject_cast<QBoxLayout*>(client->layout()) : nullptr;
    // The left splitter right after the design panel, the right one before the catalogue panel.
    if (LeftSplitter) {
        if (show && row && Panel) {
            const int at = row->indexOf(Panel);
            // With the design panel at index 0 the splitter goes in at 1; when the panel is not in
            // the row, indexOf gives -1 and the splitter goes first. The test for a negative index
            // keeps a repeated activation from inserting it twice.
            if (row->indexOf(LeftSplitter) < 0) row->insertWidget(at < 0 ? 0 : at + 1, LeftSplitter);
            LeftSplitter->show();
        } else {
            if (row) row->removeWidget(LeftSplitter);
            LeftSplitter->hide();
            // Without a parent the splitter no longer dies with the view's window and stays with
            // the module for the next activation.
            LeftSplitter->setParent(nullptr);
        }
    }
    QWidget* parts[] = {RightSplitter.data(), catalogPanel_.data()};
    for (QWidget* part : parts)
        PlaceBesideView(view, part, show);
}

void TModDesign::ActivationChanged() {
    TPanelModule::ActivationChanged();
    scene::TScene* scene = ModuleScene();
    if (Active) {
        // Must come before SetActiveCamera, since this call makes the camera when it is missing.
        FitCamera(true);
        if (scene) scene->SetActiveCamera(Camera);
        PlaceCatalogPanel(true);
        if (catalogPanel_) {
            // The tile set is handed over before the catalogue reopens, on each activation,
            // because the project's set may have changed in between.
            catalogPanel_->SetTileSet(ProjectTiles());
            catalogPanel_->ReopenCatalog();
        }
        if (TModDesignTilePatternCombo* combo = PatternCombo()) combo->CreatePreview();
        ExecuteCommand(cmGetProperties, nullptr);
    } else {
        if (scene) scene->ExecuteCommand(scene::cmDeselect, nullptr);
        PlaceCatalogPanel(false);
        if (TModDesignTilePatternCombo* combo = PatternCombo()) combo->FreePreview();
        CloseDragOptions();
    }
}

// Frees the widgets but leaves the module usable: the camera, the hovered surface, the last picked
// objects and the pattern factory stay until Destroy. The drag options close and the catalogue
// panel leaves the row before anything is deleted. The pointers end up null, which lets
// CreateSidePanel build again.
void TModDesign::ReleaseUI() {
    CloseDragOptions();
    PlaceCatalogPanel(false);
    delete catalogPanel_.data();
    delete LeftSplitter.data();
    delete RightSplitter.data();
    spaceCells_.clear();
    FreeAndNil(PropertyList);
    delete popup_;
    popup_ = nullptr;
    Panel = nullptr;
    TPanelModule::ReleaseUI();
}

TObject* TModDesign::CreatePopupMenu() {
    // The context menu is a Qt menu of the module's own (opened on a right release).
    return nullptr;
}

bool TModDesign::CanSelectObject(TObject* obj) {
    if (!obj) return false;
    return !IsOfClassNamed(obj, "TMeshObject") && !IsOfClassNamed(obj, "TSimpleBox");
}

// ---------------------------------------------------------------------------------------------
// Files

void TModDesign::WriteClusters(TClusterWriteContext& context) {
    // The ID and the active flag are the module's own records, the camera is a child; the context
    // decides for each group whether it is written, while the object's end is written in either
    // case.
    if (WritesOwnRecords(context, this)) {
        WriteObjectIDRecord(context, this);
        context.Writer->WriteBoolean(tagModuleActive, Active);
    }
    if (WritesChildren(context, this) && Camera)
        context.Writer->WriteObject(context, Camera, tagModDesignCamera);
    EndObjectWrite(context, this);
}

// Takes only the ID record itself; every other record, the active flag included, goes to the base
// class.
int TModDesign::ReadCluster(TClusterReadContext& context) {
    if (ReadObjectIDRecord(context, this)) return rrHandled;
    return TPanelModule::ReadCluster(context);
}

TChildAnswer TModDesign::CreateChildForTag(TClusterReadContext& context, std::uint32_t tag) {
    if (tag != tagModDesignCamera) return TPanelModule::CreateChildForTag(context, tag);
    // Makes the camera only if it is missing and does not frame it, so the file's data goes into
    // the module's one camera and not into a second.
    FitCamera(false);
    return Camera;
}

void RegisterModDesignClasses() {
    if (!BaseClassRegistry().TryFind("TModDesign")) BaseClassRegistry().Register(ClassOf<TModDesign>());
}

} // namespace app
