/*
 * Runs the room builder, the mode where the user picks a room shape, edits its dimensions and
 * drags its parts in a plan view. A click in the shape grid goes to the active module as
 * cmSetBoxShape; the module passes it to the scene and, once handled, fits the camera, commits a
 * journal step and gathers the properties again. A drag runs through MouseDown, MouseMove and
 * MouseUp as cmMoveStart, cmMove and cmMoveEnd, with NudgeState 1 marking it as under way and
 * picked_ and Pick carried between the three. The panel exists between MakeSidePanel and
 * ReleaseUI, so code that touches it tests for null first.
 */
#include "app/rooms/RoomBuilder.h"

#include "app/modules/ModuleGestures.h"
#include "app/modules/SelectionRegion.h"
#include "app/project/Project.h"
#include "app/project/ProjectCommonCamera.h"
#include "app/project/ProjectParts.h"
#include "app/rooms/RoomLayout.h"
#include "foundation/ClassRegistry.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Commands.h"
#include "foundation/JournalHooks.h"
#include "foundation/UIText.h"
#include "render/RenderContext.h"
#include "render/RenderServices.h"
#include "scene/Cameras.h"
#include "scene/ChildList.h"
#include "scene/Scene.h"
#include "scene/SceneObject.h"
#include "tiling/BoxPlanes.h"
#include "tiling/PlanShapes.h"
#include "tiling/ShapeListAdapter.h"
#include "tiling/SimpleBox.h"
#include "ui/LayoutCanvas.h"
#include "ui/LayoutManager.h"
#include "ui/LayoutPanel.h"
#include "ui/Layouts.h"
#include "ui/Multibox.h"
#include "ui/PropertyList.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QShowEvent>
#include <QSizePolicy>
#include <QVBoxLayout>

#include <algorithm>

namespace app {

using namespace foundation;

namespace {

// The properties the room builder shows.
const std::vector<std::int32_t>& ShownProperties() {
    // The full filter of the property list. RefreshProperties may narrow it for one gathering by
    // leaving out cmMaterials and puts it back afterwards.
    static const std::vector<std::int32_t> ids{cmBoxDimensions, cmBoxHeight, cmMaterials, cmRoomWallHeight,
                                               cmRoomWallSlice};
    return ids;
}

// Null without a controller or while the controller has no view window, so callers test the
// result.
IViewWindowSeam* View() {
    return ProjectController ? ProjectController->ViewWindow : nullptr;
}

void InvalidateView() {
    if (IViewWindowSeam* view = View()) view->Invalidate();
}

// True while the journal plays steps back. Camera fitting, the plan view switch, the default light
// and the saving on deactivation are then left out.
bool Replaying() {
    return ProjectController && ProjectController->Journal && ProjectController->Journal->IsReplaying();
}

// Reaches the direct children only and hands all of them the same params object, so what one child
// writes there is seen by the next. Children that are no TBaseObject are passed over. The count is
// read again on each turn, so a list that shrinks meanwhile does not run the loop past its end.
void SendToChildren(TLayout* layout, std::uint8_t code, TCommandParamsBase* params) {
    if (!layout) return;
    scene::TChildList* children = layout->Children();
    for (int i = 0; children && i < children->Count; ++i)
        if (auto* child = dynamic_cast<TBaseObject*>(children->Items[i])) child->ExecuteCommand(code, params);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Unit procedures

void SetPlanView(TLayout* layout, bool on) {
    TFlatViewParams params;
    params.Flag = on ? 1 : 0;
    params.Value = 1;
    SendToChildren(layout, cmFlatView, &params);
}

// Puts the light at the centre of the layout in x and z and at three quarters of its height:
// bounds from y = 0 to 2.8 give 2.1. A layout without bounds, or with a minimum above its maximum,
// leaves the earlier light as it was. The new values are stored before the invalidation, so that
// whatever is computed again reads them.
void PlaceDefaultLight(TLayout* layout, scene::TScene* scene) {
    if (!layout) return;
    TBox3d box;
    if (!layout->GetTotalBounds(box, nullptr)) return;
    const TVec3d lo = box.min, hi = box.max;
    if (lo.x > hi.x || lo.y > hi.y || lo.z > hi.z) return;
    render::SceneFloorHeight = (lo.y + hi.y) / 2;
    render::SceneLightPosition = {(lo.x + hi.x) / 2, lo.y + 0.75 * (hi.y - lo.y), (lo.z + hi.z) / 2};
    if (scene) scene::InvalidateShadow(scene);
    scene::TBaseSceneObject::InvalidateLightPosition(layout);
    layout->InvalidateChildLightPositions();
}

// Has to run while the room's children still exist: cmSetBoxShape calls it before the scene
// changes the shape, and ReleaseUI before it lets the panel go. A missing layout or missing
// settings make it do nothing.
void SaveRoomSettings(TLayout* layout, TSettings* settings) {
    if (!layout || !settings) return;
    TStateParams params;
    params.Direction = 1;
    params.Settings = settings;
    SendToChildren(layout, cmSettingsState, &params);
}

// ---------------------------------------------------------------------------------------------
// The panel

int TRoomBuilderPanel::GridHeight(int dpi) {
    // Room for one row of items: 96 dpi gives 120, 97 to 120 dpi give 130, above that 140. It
    // follows CaptionHeight: picture 64, spacing 4, two margins of 5 and a caption of 40 make 118,
    // just under 120. Change one together with the other.
    return dpi > 120 ? 140 : dpi < 97 ? 120 : 130;
}

// Steps at the same resolutions as GridHeight: 40 at 96 dpi, 50 at 120, 60 at 144.
int TRoomBuilderPanel::CaptionHeight(int dpi) {
    return dpi > 120 ? 60 : dpi < 97 ? 40 : 50;
}

namespace {

// The width of the shape items: 64 px, or more where a caption's word would not fit on a line of
// its own (a word is never broken, only cut), so that every caption shows whole.
int ShapeItemWidth(const ui::TTextStyle& style, int captionHeight) {
    // Carried from caption to caption and never reduced, so the result suits the most demanding
    // one. The search stops at 256, where a caption may still be cut.
    int width = 64;
    // The list is made before it is walked, as this can run before anything else has asked for the
    // shapes.
    tiling::MakePlanShapeList();
    for (const tiling::TPlanShapeClass& shape : tiling::PlanShapeList()) {
        if (!shape.Caption) continue;
        const std::string caption = shape.Caption();
        while (width < 256 && !ui::LayoutTextBlock(caption, style, width, captionHeight).AllFit)
            ++width;
    }
    return width;
}

// Stacks a picture over a caption. Both are found by their tags, through which the shape list's
// adapter can supply the content of each item.
ui::Ref<ui::ILayout> MakeShapeItemLayout() {
    const int dpi = ui::ScreenResolution();
    auto manager = ui::TLayoutManager::Create();
    auto row = manager->BeginRow(ui::rdDown, "ShapeItem");
    row->GetMargins()->SetAll(5);
    auto picture = manager->AddTaggedText(tiling::tagShapePicture, ui::ThemeFontName, 8);
    picture->GetHeight()->SetFixed(64);
    manager->AddSpacing(4);
    auto caption = manager->AddTaggedText(tiling::tagShapeCaption, ui::ThemeFontName, 8);
    const int captionHeight = TRoomBuilderPanel::CaptionHeight(dpi);
    // Measured with the caption's own font, alignment and trimming, so the caption element has to
    // exist first. The picture then takes the same width, which keeps the two in one column.
    const int width = ShapeItemWidth(
        {caption->GetFontName(), caption->GetFontSize(), caption->GetTextAlignment(), caption->GetTrimming()},
        captionHeight);
    picture->GetWidth()->SetFixed(width);
    caption->GetWidth()->SetFixed(width);
    caption->GetHeight()->SetFixed(captionHeight);
    caption->SetTextColor(ui::VclColorToGPColor(ui::ThemeFontColor));
    caption->SetTextColor1(ui::VclColorToGPColor(ui::ThemeGridSelectedFontColor));
    caption->SetTextColor2(ui::VclColorToGPColor(ui::ThemeHotFontColor));
    caption->SetTextColor3(ui::VclColorToGPColor(ui::ThemeGridSelectedFontColor));
    manager->EndRow();
    ui::Ref<ui::ILayout> root = manager->GetRoot();
    int32_t w = 0, h = 0;
    manager->Measure(w, h);
    return root;
}

// The shape grid as the panel's layout sees it: as high as its rows need for the width the layout
// offers, asked in the same layout pass, so that the panel is placed once and nothing below the
// grid moves after the first paint. The height is the resolution's, or more rows of items where
// the width holds fewer items a row than there are shapes (the items are as wide as their
// captions need), so that every shape stays in sight.
class TShapeGrid final : public ui::TMultibox {
public:
    explicit TShapeGrid(QWidget* parent) : ui::TMultibox(parent) {
        // The vertical policy Minimum makes the size hint the least height, so the surrounding
        // layout may stretch the grid but not squeeze rows out of sight. The height-for-width flag
        // goes with the two overrides below.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const int base = TRoomBuilderPanel::GridHeight(ui::ScreenResolution());
        // Before an iterator is set there are no items to count, and one row is assumed.
        if (!GetIterator()) return base;
        const int count = GetIterator()->GetCount();
        const int itemWidth = std::max(1, GetItemWidth());
        // The arrow zones take their part of any width.
        const int available = width - (this->width() - AvailableWidth(false));
        // At least one item a row, also where the offered width is narrower than an item; this
        // keeps the division below valid.
        const int perRow = std::max(1, available / itemWidth);
        // Rounds up: 7 shapes at 4 a row give (7 + 3) / 4 = 2 rows.
        const int rows = std::max(1, (count + perRow - 1) / perRow);
        // The base height already holds the first row, so only further rows add to it: base 120,
        // two rows and items 118 high give 238.
        return base + (rows - 1) * GetItemHeight();
    }
    QSize sizeHint() const override { return {ui::TMultibox::sizeHint().width(), heightForWidth(width())}; }
    QSize minimumSizeHint() const override {
        return {ui::TMultibox::minimumSizeHint().width(),
                TRoomBuilderPanel::GridHeight(ui::ScreenResolution())};
    }
};

} // namespace

TRoomBuilderPanel::TRoomBuilderPanel(TRoomBuilder* module, QWidget* owner)
    : TModulePanel(owner), module_(module) {
    setObjectName(QStringLiteral("TRoomBuilderPanel"));
    QFont f = font();
    ui::ApplyFontName(f, ui::ThemeFontName);
    f.setPointSize(10);
    setFont(f);
    setWidgetResizable(true);
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* chooser = new QWidget(content);
    auto* chooserRow = new QVBoxLayout(chooser);
    chooserRow->setContentsMargins(10, 10, 10, 10);
    chooserRow->setSpacing(4);
    Caption = new QLabel(
        QString::fromStdString(std::string(UIText(TUITextPair{"Выберите планировку", "Choose room shape"}))),
        chooser);
    Caption->setObjectName(QStringLiteral("ShapeCaption"));
    Caption->setFixedHeight(20);
    Caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette palette = Caption->palette();
    palette.setColor(QPalette::WindowText, ui::ToQColor(ui::ThemeFontColor));
    Caption->setPalette(palette);
    chooserRow->addWidget(Caption);

    ShapeGrid = new TShapeGrid(chooser);
    ShapeGrid->setObjectName(QStringLiteral("ShapeGrid"));
    ShapeGrid->SetBackColor(ui::VclColorToGPColor(ui::ThemeGridColor));
    ShapeGrid->ItemColor = ui::VclColorToGPColor(ui::ThemeGridColor);
    ShapeGrid->SetHoverColor(ui::VclColorToGPColor(ui::ThemeHotColor));
    ShapeGrid->SetSelectedColor(ui::VclColorToGPColor(ui::ThemeDownColor));
    ShapeGrid->SetSelectedHoverColor(ui::VclColorToGPColor(ui::ThemeHotDownColor));
    ShapeGrid->SetItemLayout(MakeShapeItemLayout());
    ShapeGrid->SetIterator(tiling::ShapeListAdapter());
    // Reports without an item, such as a cleared selection with a negative index, stop here and do
    // not reach the module.
    ShapeGrid->OnSelect = [this](ui::TMultibox*, int32_t index) {
        if (module_ && index >= 0) module_->ShapeClicked(index);
    };
    chooserRow->addWidget(ShapeGrid);
    column->addWidget(chooser);

    PropertyArea = new QWidget(content);
    PropertyArea->setObjectName(QStringLiteral("PropertyArea"));
    auto* area = new QVBoxLayout(PropertyArea);
    area->setContentsMargins(0, 0, 0, 0);
    PropertyPanel = new TPropertyPanel(PropertyArea);
    PropertyPanel->setObjectName(QStringLiteral("RoomProperties"));
    area->addWidget(PropertyPanel);
    // The stretch factor gives the property area the height the shape chooser leaves over.
    column->addWidget(PropertyArea, 1);
    // The scroll area takes ownership of the content, and with it of the widgets built above, once
    // their layout is complete.
    setWidget(content);
}

// The grid is a child widget and outlives this body, being deleted by the base destructor. Its
// callback is cut first so that a late selection cannot reach the module through a panel half
// gone.
TRoomBuilderPanel::~TRoomBuilderPanel() {
    if (ShapeGrid) {
        ShapeGrid->OnSelect = nullptr;
        if (ui::Ref<ui::ILayout> layout = ShapeGrid->GetItemLayout())
            if (ui::Ref<ui::ILayoutManager> manager = layout->GetManager()) manager->Clear();
    }
}

// The room may have changed its shape while the panel was hidden, so the mark in the grid is set
// again on each show.
void TRoomBuilderPanel::showEvent(QShowEvent* event) {
    TModulePanel::showEvent(event);
    if (module_) module_->SelectCurrentShape();
}

// ---------------------------------------------------------------------------------------------
// The module

void TRoomBuilder::InitTracking(TObject* owner) {
    TPanelModule::InitTracking(owner);
    SetFixedID(this, RoomBuilderID);
}

void TRoomBuilder::Create(TObject* owner) {
    TPanelModule::Create(owner);
    // Made with the module, so that a scene read from a file finds its active camera by ID.
    FitCamera(false);
}

// The list of picked objects belongs to the module and is freed here; the panel pointer is merely
// forgotten.
void TRoomBuilder::Destroy() {
    FreeAndNil(picked_);
    Panel = nullptr;
    TPanelModule::Destroy();
}

TLayout* TRoomBuilder::RoomLayout() {
    // The project makes its room layout (with the default room) when it has none yet.
    if (ProjectController && ProjectController->Project)
        if (auto* project = dynamic_cast<TProject*>(ProjectController->Project->ProjectObject()))
            if (project->Scene() == ModuleScene()) return project->RoomLayout();
    // Reached when the module's scene is not the project's, or there is no project. Nothing is
    // made on this path, so the result may be null.
    scene::TScene* scene = ModuleScene();
    return scene ? FindRoomLayout(scene->Root) : nullptr;
}

// Settings given to the module itself win over those of the project. Null is a valid answer.
TSettings* TRoomBuilder::ProgramSettings() {
    if (Settings) return Settings;
    if (ProjectController && ProjectController->Project)
        if (auto* project = dynamic_cast<TProject*>(ProjectController->Project->ProjectObject()))
            return project->Settings();
    return nullptr;
}

void TRoomBuilder::SendToScene(std::uint8_t code, TCommandParamsBase* params) {
    if (scene::TScene* scene = ModuleScene()) scene->ExecuteCommand(code, params);
}

// Called after the scene has carried out a command, so that the change falls into the step being
// committed. Without a journal it does nothing.
void TRoomBuilder::CloseStep(std::uint8_t code) {
    if (ProjectController && ProjectController->Journal) ProjectController->Journal->CommitStep(code);
}

// Cases that end in break repaint the view at the bottom; those that return, the default among
// them, do not. For the dimension, height and shape commands, params->Handled, set by whoever
// carried the command out, decides whether the camera is fitted or a step committed.
void TRoomBuilder::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    switch (code) {
    case cmBoxDimensions:
    case cmRoomWallHeight:
    case cmRoomWallSlice:
        SendToScene(code, params);
        if (params && params->Handled) {
            // A room of other dimensions is framed again in the plan view.
            if (code == cmBoxDimensions) FitCamera(true);
            CloseStep(code);
            RefreshProperties();
        }
        break;
    case cmGetBoxShape:
        if (!params) return;
        // Asking for the shape also empties the property list, so code that shows properties has
        // to gather them after the question.
        if (Panel && Panel->PropertyPanel && Panel->PropertyPanel->PropertyList())
            Panel->PropertyPanel->PropertyList()->Clear();
        if (auto* p = dynamic_cast<TBoxShapeParams*>(params)) p->Settings = ProgramSettings();
        SendToScene(code, params);
        break;
    case cmSetBoxShape:
        if (!params) return;
        // The outgoing room's state is saved first, because the same settings go along with the
        // command to the scene that builds the new shape.
        SaveRoomSettings(RoomLayout(), ProgramSettings());
        // The properties were gathered from the room about to be replaced, so they are dropped
        // before the scene acts.
        if (Panel && Panel->PropertyPanel && Panel->PropertyPanel->PropertyList())
            Panel->PropertyPanel->PropertyList()->Clear();
        if (auto* p = dynamic_cast<TBoxShapeParams*>(params)) p->Settings = ProgramSettings();
        SendToScene(code, params);
        if (params->Handled) {
            FitCamera(true);
            CloseStep(code);
            ExecuteCommand(cmGetProperties, nullptr);
        }
        break;
    case cmBoxHeight:
        if (!params) return;
        SendToScene(code, params);
        if (params->Handled) {
            FitCamera(true);
            CloseStep(code);
        }
        break;
    case cmMaterials:
        SendToScene(code, params);
        CloseStep(code);
        break;
    case cmKeyboardMove:
        if (auto* p = dynamic_cast<TKeyboardMoveParams*>(params)) p->Camera = Camera;
        SendToScene(code, params);
        break;
    case cmGetProperties: {
        // An inactive module leaves its property list alone and asks for no repaint.
        if (!Active) return;
        // Comes before the gathering: it sends cmGetBoxShape, which clears the list that is filled
        // below.
        SelectCurrentShape();
        if (!Panel || !Panel->PropertyPanel) break;
        ui::TPropertyList* list = Panel->PropertyPanel->PropertyList();
        if (!list) {
            // The factory sets the filter as the list is made, so the very first gathering is
            // already limited to the shown properties.
            Panel->PropertyPanel->ListFactory = [] {
                auto* made = TBaseObject::New<ui::TPropertyList>(nullptr);
                made->SetFilter(ShownProperties());
                return made;
            };
            list = Panel->PropertyPanel->MakePropertyList();
        }
        if (!list) break;
        list->Clear();
        TGetPropertiesParams props;
        props.PropertyList = list;
        SendToScene(cmGetProperties, &props);
        // No object answered, usually because nothing is selected. The layout's children are then
        // selected and asked again, so the panel shows the room's own properties instead of
        // staying empty.
        if (!props.Handled) {
            if (TLayout* layout = RoomLayout()) {
                // CanSelectObject refuses a TRoom unless AutoSelect is set. It is raised for this
                // loop alone, so that a click or a region does not select the whole room.
                AutoSelect = 1;
                scene::TChildList* children = layout->Children();
                for (int i = 0; children && i < children->Count; ++i)
                    if (auto* child = dynamic_cast<scene::TBaseSceneObject*>(children->Items[i]))
                        child->SetSelected(true);
                AutoSelect = 0;
                list->Clear();
                // Fresh params, so that the second question starts without anything left from the
                // first.
                TGetPropertiesParams again;
                again.PropertyList = list;
                SendToScene(cmGetProperties, &again);
            }
        }
        LayOutProperties();
        break;
    }
    default: TPanelModule::ExecuteCommand(code, params); return;
    }
    InvalidateView();
}

// Builds the editors anew from the gathered list. The host widget is made on first use and kept as
// the panel's widget afterwards; a widget of another kind counts as none and is replaced.
void TRoomBuilder::LayOutProperties() {
    if (!Panel || !Panel->PropertyPanel) return;
    ui::TPropertyList* list = Panel->PropertyPanel->PropertyList();
    if (!list) return;
    auto* host = dynamic_cast<ui::TLayoutPanel*>(Panel->PropertyPanel->widget());
    if (!host) {
        host = new ui::TLayoutPanel(nullptr);
        host->setObjectName(QStringLiteral("RoomPropertyHost"));
        Panel->PropertyPanel->setWidget(host);
    }
    list->BuildPanel(host->GetManager());
    host->ResizeHandling();
}

// Brings the shown values up to date after an edit or during a drag. withMaterials is false while
// dragging, which leaves the materials out of the repeated gathering.
void TRoomBuilder::RefreshProperties(bool withMaterials) {
    if (!Panel || !Panel->PropertyPanel) return;
    ui::TPropertyList* list = Panel->PropertyPanel->PropertyList();
    if (!list) return;
    std::vector<std::int32_t> shown;
    for (std::int32_t id : ShownProperties())
        if (withMaterials || id != cmMaterials) shown.push_back(id);
    list->SetFilter(shown);
    // Gathered into the properties there are: an edit that finishes as the focus leaves it has the
    // focus on its way to another editor of this panel, which must live on.
    list->ResetStates();
    TGetPropertiesParams props;
    props.PropertyList = list;
    SendToScene(cmGetProperties, &props);
    // The same set of properties only gets new values in the editors it has; a different set needs
    // the panel laid out again, which replaces them.
    if (list->PanelMatchesGathering())
        list->RefreshProperties();
    else
        LayOutProperties();
    // cmGetProperties does not set the filter of an existing list, so a narrowed one left here
    // would hide the materials from then on.
    list->SetFilter(ShownProperties());
}

void TRoomBuilder::SelectCurrentShape() {
    if (!Panel || !Panel->ShapeGrid) return;
    TBoxShapeParams params;
    // The active module is asked, even if it is not this one, since it is the one that
    // ShapeClicked would send a new shape to.
    if (ProjectController && ProjectController->ActiveModule)
        ProjectController->ActiveModule->ExecuteCommand(cmGetBoxShape, &params);
    else
        ExecuteCommand(cmGetBoxShape, &params);
    // Item 0 is marked when no class came back or the class is not in the list.
    int index = 0;
    const auto& shapes = tiling::PlanShapeList();
    for (std::size_t i = 0; params.ShapeClass && i < shapes.size(); ++i)
        if (shapes[i].Class == params.ShapeClass) index = static_cast<int>(i);
    // The quiet setter is used because a selection reported through OnSelect would come back as
    // ShapeClicked and set the shape once more.
    Panel->ShapeGrid->SetItemIndexQuiet(index);
}

// Takes an index into PlanShapeList, the same order the grid shows; an index outside it is
// ignored.
void TRoomBuilder::ShapeClicked(int index) {
    const auto& shapes = tiling::PlanShapeList();
    if (index < 0 || index >= static_cast<int>(shapes.size())) return;
    TBoxShapeParams params;
    params.ShapeClass = shapes[static_cast<std::size_t>(index)].Class;
    TModule* target =
        ProjectController && ProjectController->ActiveModule ? ProjectController->ActiveModule : this;
    target->ExecuteCommand(cmSetBoxShape, &params);
    // Nobody took the shape, so the grid must not go on marking one the room does not have.
    if (!params.Handled && Panel && Panel->ShapeGrid) Panel->ShapeGrid->ClearSelection();
}

// Makes the camera if there is none; with fit false that is all it does. During a replay the
// camera keeps its values instead of being framed again.
void TRoomBuilder::FitCamera(bool fit) {
    if (!Camera) Camera = TBaseObject::CreateWithID<TProjectCommonCamera>(this, RoomBuilderCameraID);
    if (!fit || !ProjectController || Replaying()) return;
    // Turns the camera to look straight down: its Y axis runs along world -z and its Z axis along
    // world +y, which leaves world +x for the third. Set before FitToObjects, which frames the
    // room as seen from this direction.
    Camera->YAxis->SetPoint({0, 0, -1});
    Camera->ZAxis->SetPoint({0, 1, 0});
    Camera->Position->SetPoint({0, 0, 0});
    render::TRect viewport{};
    const render::TRect* port = nullptr;
    if (IViewWindowSeam* view = View()) {
        viewport = view->ClientRect();
        port = &viewport;
    }
    if (TLayout* layout = RoomLayout()) Camera->FitToObjects(layout, nullptr, port, nullptr);
    // Leaves a margin around the room by taking a fifth off the fitted zoom: 50 becomes 40. It has
    // to follow the fit, which would otherwise replace it.
    Camera->SetZoom(Camera->Zoom * 0.8);
    Camera->SetFrustumValue(scene::fiFar, 100);
}

void TRoomBuilder::ActivationChanged() {
    TPanelModule::ActivationChanged();
    scene::TScene* scene = ModuleScene();
    if (!scene) return;
    TLayout* layout = RoomLayout();
    if (Active) {
        if (!Replaying()) {
            // The flat view is switched first, because the light and then the camera are placed by
            // measuring the layout.
            SetPlanView(layout, true);
            PlaceDefaultLight(layout, scene);
        }
        FitCamera(true);
        scene->SetActiveCamera(Camera);
        // Active is already set at this point; cmGetProperties would return at once otherwise.
        ExecuteCommand(cmGetProperties, nullptr);
    } else {
        if (!Replaying()) {
            // Back to the full room before the light is placed, so that it is measured by the
            // bounds the next module will show, and before the room's state is saved.
            SetPlanView(layout, false);
            PlaceDefaultLight(layout, scene);
            SaveRoomSettings(layout, ProgramSettings());
        }
        // Done during a replay too, so the selection made here does not pass to the next module.
        scene->ExecuteCommand(scene::cmDeselect, nullptr);
    }
}

void TRoomBuilder::ReleaseUI() {
    SaveRoomSettings(RoomLayout(), ProgramSettings());
    // The property list is freed while the panel can still be reached. With Panel null afterwards,
    // later commands skip the panel parts.
    if (Panel && Panel->PropertyPanel) Panel->PropertyPanel->FreePropertyList();
    Panel = nullptr;
    TPanelModule::ReleaseUI();
}

QWidget* TRoomBuilder::MakeSidePanel() {
    // The view window places the panel beside itself when it shows it.
    Panel = new TRoomBuilderPanel(this, nullptr);
    Panel->setFixedWidth(ui::ScaledPanelWidth());
    return Panel;
}

void TRoomBuilder::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        // The camera and the scene's active-camera reference name the module and its camera by ID.
        WriteObjectIDRecord(context, this);
        context.Writer->WriteBoolean(tagModuleActive, Active);
    }
    // The camera is written as a child under its own tag, by which CreateChildForTag finds its
    // place on reading.
    if (WritesChildren(context, this) && Camera)
        context.Writer->WriteObject(context, Camera, tagRoomBuilderCamera);
    EndObjectWrite(context, this);
}

// Takes only the ID record itself; other records, the active flag among them, go to the base.
int TRoomBuilder::ReadCluster(TClusterReadContext& context) {
    if (ReadObjectIDRecord(context, this)) return rrHandled;
    return TPanelModule::ReadCluster(context);
}

TChildAnswer TRoomBuilder::CreateChildForTag(TClusterReadContext& context, std::uint32_t tag) {
    if (tag != tagRoomBuilderCamera) return TPanelModule::CreateChildForTag(context, tag);
    // Create has normally made the camera already, and the stored one is read into that object. A
    // second camera with the same ID would leave references by ID ambiguous.
    if (!Camera) Camera = TBaseObject::CreateWithID<TProjectCommonCamera>(this, RoomBuilderCameraID);
    return Camera;
}

bool TRoomBuilder::CanSelectObject(TObject* obj) {
    if (!obj) return false;
    // The room as a whole is selectable only while cmGetProperties raises AutoSelect.
    if (IsOfClassNamed(obj, "TRoom")) return AutoSelect != 0;
    if (IsOfClassNamed(obj, "TMeshObject") || IsOfClassNamed(obj, "TWall")) return true;
    // A plane of a box is selectable if the box is a room; planes of other boxes are refused.
    if (auto* plane = dynamic_cast<tiling::TSimpleBoxPlane*>(obj))
        return IsOfClassNamed(plane->OwnerBox(), "TRoom");
    return false;
}

// --- mouse

void TRoomBuilder::FillMove(TCommandParamsBase* params, render::TRenderContext* context, std::uint8_t shift,
                            float x, float y) {
    // Params of another type leave the current position unchanged as well.
    auto* move = dynamic_cast<TMoveParams*>(params);
    if (!move) return;
    CurrentX = x;
    CurrentY = y;
    move->Camera = Camera;
    move->Objects = picked_;
    move->Shift = shift;
    (void)context;
    // Works out the point of the move from Pick, which StartMovePick has set at the start of the
    // drag, so MouseDown must call that first.
    PickMovePoint(ProjectController, Pick, *move, CurrentX, CurrentY, 1, RoomBuilderPickTolerance);
}

TModuleResult TRoomBuilder::MouseDown(TMouseButton button, std::uint8_t shift,
                                      render::TRenderContext* context, float x, float y) {
    // Kept for every button, because MouseMove pans by the distance from the last position.
    LastX = x;
    LastY = y;
    if (button == mbMiddle) {
        middleDown_ = true;
        return mrHandled;
    }
    if (button != mbLeft) return TPanelModule::MouseDown(button, shift, context, x, y);
    // A nudge still open is ended before the new pick, as the drag uses NudgeState for itself.
    EndNudge(shift);
    if (!picked_) picked_ = TBaseObject::New<TBaseList>(nullptr);
    if (ProjectController)
        ProjectController->PickObjects(static_cast<int>(x), static_cast<int>(y), 0, picked_, 0);
    bool anySelected = false;
    scene::TScene* scene = ModuleScene();
    for (int i = 0; i < picked_->Count; ++i)
        if (auto* obj = dynamic_cast<scene::TBaseSceneObject*>(picked_->Items[i]))
            if (obj->Selected) anySelected = true;
    // A drag needs a selected object under the pointer and neither Shift nor Ctrl. Anything else
    // starts a region, and NudgeState is not set to 1, so the moves that follow shift nothing.
    if (picked_->Count == 0 || (shift & (shShift | shCtrl)) || !anySelected) {
        if (ProjectController && ProjectController->SelectionRegion)
            ProjectController->SelectionRegion->Start(
                false, static_cast<int>(x), static_cast<int>(y),
                [this](TSelectionRegion&, std::uint8_t s) { RegionSelected(s); });
        return mrHandled;
    }
    TMoveParams move;
    StartMovePick(Pick, x, y);
    StartX = CurrentX = x;
    StartY = CurrentY = y;
    FillMove(&move, context, shift, x, y);
    if (scene) scene->ExecuteCommand(cmMoveStart, &move);
    NudgeState = 1;
    RefreshProperties(false);
    InvalidateView();
    return mrHandled;
}

TModuleResult TRoomBuilder::MouseMove(std::uint8_t shift, render::TRenderContext* context, std::uint16_t& out,
                                      float x, float y) {
    (void)out;
    TModuleResult result = mrNotHandled;
    // The module's own flag keeps the pan going when a move event arrives without the middle
    // button in its shift state.
    if ((shift & shMiddle) || middleDown_) {
        scene::TScene* scene = ModuleScene();
        auto* camera = scene ? dynamic_cast<scene::TCamera*>(scene->ActiveCamera) : nullptr;
        if (context && camera) {
            // The room follows the pointer: the camera moves against the drag.
            const TVec3d delta = context->ScreenDeltaToWorld(x - LastX, y - LastY);
            camera->Pan(delta);
            InvalidateView();
            result = mrHandled;
        }
    } else if ((shift & shLeft) && NudgeState == 1) {
        TMoveParams move;
        FillMove(&move, context, shift, x, y);
        SendToScene(cmMove, &move);
        InvalidateView();
        RefreshProperties(false);
        result = mrHandled;
    }
    // Updated after the pan has used the old values, so each event pans by its own distance: from
    // 100 to 107 is 7, and the next one counts from 107.
    LastX = x;
    LastY = y;
    return result;
}

TModuleResult TRoomBuilder::MouseUp(TMouseButton button, std::uint8_t shift, render::TRenderContext* context,
                                    float x, float y) {
    if (button == mbMiddle) {
        middleDown_ = false;
        return mrHandled;
    }
    if (button == mbLeft && NudgeState == 1) {
        TMoveParams move;
        FillMove(&move, context, shift, x, y);
        // The end of the move is sent before the step is committed, so the whole drag becomes one
        // journal step. The refresh after it brings the materials back into the list.
        SendToScene(cmMoveEnd, &move);
        CloseStep(cmMoveEnd);
        NudgeState = 0;
        RefreshProperties();
        InvalidateView();
        return mrHandled;
    }
    return TPanelModule::MouseUp(button, shift, context, x, y);
}

TModuleResult TRoomBuilder::MouseWheel(std::uint8_t shift, int delta, render::TRenderContext*, float, float) {
    // Zooms the scene's active camera, which need not be this module's own. Without one the event
    // is reported as not handled.
    scene::TCamera* camera = ActiveSceneCamera(ModuleScene());
    if (!camera) return mrNotHandled;
    ZoomCameraByWheel(camera, shift, delta);
    InvalidateView();
    return mrHandled;
}

void TRoomBuilder::RegionSelected(std::uint8_t shift) {
    SelectRegionObjects(ProjectController ? ProjectController->SelectionRegion : nullptr, ModuleScene(),
                        shift);
    // A region that selected nothing ends in the whole room being selected, through the second
    // question in cmGetProperties.
    ExecuteCommand(cmGetProperties, nullptr);
}

void RegisterRoomBuilderClasses() {
    // The look-up first lets this be called more than once without registering the class twice.
    if (!BaseClassRegistry().TryFind("TRoomBuilder")) BaseClassRegistry().Register(ClassOf<TRoomBuilder>());
}

} // namespace app
