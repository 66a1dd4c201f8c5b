/*
 * Runs the work module that places and edits objects in the room: its camera, its two panels, its
 * commands and its file records. ExecuteCommand is the hub: edits go to the scene through
 * SendToScene, and when the scene marks them handled, CloseStep commits them to the journal as one
 * undo step and the property panel is brought up to date. PlacedObject is the object of a drag in
 * progress, watched so that its destruction clears the pointer. The panels can be destroyed by
 * their window first, so they are followed through QPointer. CreateSidePanel makes the catalogue
 * that ActivationChanged later shows or hides.
 */
#include "app/objects/ModObjectCatalog.h"

#include "app/design/ModDesign.h"
#include "app/design/ModDesignInternal.h"
#include "app/modules/ModuleGestures.h"
#include "app/objects/ObjectCatalogPanel.h"
#include "app/objects/ObjectPropertyPanel.h"
#include "app/project/Project.h"
#include "app/project/ProjectCommonCamera.h"
#include "app/project/ProjectSettings.h"
#include "app/rooms/RoomLayout.h"
#include "app/updates/UpdateServices.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/ClassRegistry.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/UIText.h"
#include "render/RenderServices.h"
#include "scene/GeometryObjects.h"
#include "scene/MeshObject.h"
#include "scene/Scene.h"
#include "ui/LayoutPanel.h"
#include "ui/PropertyList.h"

#include <QWidget>

#include <vector>

namespace app {

using namespace foundation;
using moddesign::CurrentProject;
using moddesign::InvalidateView;
using moddesign::View;
using moddesign::ViewWidget;

namespace {

// The properties the module shows, and those grouped under "Position".
const std::vector<std::int32_t>& ShownProperties() {
    // GetProperties sets these as the filter of the list and RefreshProperties passes them again,
    // so both work on the same set.
    static const std::vector<std::int32_t> ids{35, 125, 39, 36, 67, 32, 33, 34, 37, 56, 131};
    return ids;
}
const std::vector<std::int32_t>& PositionProperties() {
    // The order matters: GetProperties also passes the first entry, 35, on its own when it builds
    // the group.
    static const std::vector<std::int32_t> ids{35, 32, 34, 33};
    return ids;
}

// The property edits and object actions of the selection.
bool IsSelectionEdit(std::uint8_t code) {
    // Holds every ID of ShownProperties and also 38, 69, 70 and 135. A shown ID missing here would
    // go to the base module instead of the scene, and no step would be closed for it here.
    switch (code) {
    case 32:
    case 33:
    case 34:
    case 35:
    case 36:
    case 37:
    case 38:
    case 39:
    case 56:
    case 67:
    case 69:
    case 70:
    case 125:
    case 131:
    case 135: return true;
    default: return false;
    }
}

} // namespace

TVec3d GripPointOfCell(const TBox3d& box, int cell) {
    // The double modulo keeps the column in 0 to 2 for negative cells, since % keeps the sign in
    // C++: cell -1 gives column 2, row 0. Cells above 8 stay in row 2. For a box from (0, 0, 0) to
    // (60, 40, 10), cell 5 is column 2, row 1, so the grip is (60, 20, 0).
    const int column = ((cell % 3) + 3) % 3, row = cell < 3 ? 0 : cell < 6 ? 1 : 2;
    auto pick = [](double low, double high, int third) {
        return third == 0 ? low : third == 1 ? (low + high) / 2 : high;
    };
    return {pick(box.min.x, box.max.x, column), pick(box.min.y, box.max.y, row), box.min.z};
}

// ---------------------------------------------------------------------------------------------
// Life

void TModObjectCatalog::InitTracking(TObject* owner) {
    TPanelModule::InitTracking(owner);
    SetFixedID(this, ModObjectCatalogID);
}

void TModObjectCatalog::Create(TObject* owner) {
    TPanelModule::Create(owner);
    // Made with the module, so that a scene read from a file finds its active camera by ID.
    if (!Camera) {
        Camera = TBaseObject::CreateWithID<TProjectCommonCamera>(this, ModObjectCatalogCameraID);
        Camera->SetPerspective(true);
    }
}

void TModObjectCatalog::AfterCreate() {
    TPanelModule::AfterCreate();
    Include(PlacedObject);
}

void TModObjectCatalog::Destroy() {
    // Goes first, while the module is still whole: it detaches the notification that points at
    // this module before it frees the object.
    FreePlacedObject();
    // The QPointer reads null if the window has already destroyed the panel, and deleting null
    // does nothing.
    delete CatalogPanel.data();
    // A side panel that went with the window it sat in is not freed again.
    if (SidePanel && !panelAlive_) SidePanel = nullptr;
    Panel = nullptr;
    FreeAndNil(PropertyList);
    TPanelModule::Destroy();
}

bool TModObjectCatalog::Replaying() const {
    return ProjectController && ProjectController->Journal && ProjectController->Journal->IsReplaying();
}

// The module's own settings win over the project's. The answer is null when there are neither own
// settings nor a current project.
TProjectSettings* TModObjectCatalog::ProgramSettings() {
    if (Settings) return Settings;
    if (TProject* project = CurrentProject()) return project->Settings();
    return nullptr;
}

void TModObjectCatalog::SendToScene(std::uint8_t code, TCommandParamsBase* params) {
    // Without a scene the command is dropped and Handled keeps its value, so callers that test it
    // close no step.
    if (scene::TScene* scene = ModuleScene()) scene->ExecuteCommand(code, params);
}

void TModObjectCatalog::CloseStep(std::uint8_t code) {
    if (ProjectController && ProjectController->Journal) ProjectController->Journal->CommitStep(code);
}

bool TModObjectCatalog::CanSelectObject(TObject* obj) {
    return IsOfClassNamed(obj, "TMeshObject") || IsOfClassNamed(obj, "TWall") ||
           IsOfClassNamed(obj, "TMirror");
}

void TModObjectCatalog::SetHideMeshes(bool value) {
    // The module shows every object it places.
    if (!value) TPanelModule::SetHideMeshes(false);
}

void TModObjectCatalog::FocusView() {
    // The catalogue takes the keys (F5, Backspace) while the module shows.
    if (CatalogPanel && CatalogPanel->Box) {
        CatalogPanel->Box->setFocus();
        return;
    }
    TPanelModule::FocusView();
}

void TModObjectCatalog::ProjectCleared() {
    TPanelModule::ProjectCleared();
    // The empty list also tells the next activation to bind the objects directory and reopen the
    // catalogue instead of only refreshing the items.
    if (CatalogPanel && CatalogPanel->Box) CatalogPanel->Box->Items()->Clear();
}

// ---------------------------------------------------------------------------------------------
// The placed object

void TModObjectCatalog::SetPlacedObject(scene::TAlignedSceneObject* obj) {
    // Setting the same object again must not add a second notification. The previous object is
    // only let go here, not freed; FreePlacedObject does that.
    if (PlacedObject == obj) return;
    if (PlacedObject)
        PlacedObject->RemoveNotification(MakeNotifyEvent<&TModObjectCatalog::PlacedObjectDestroyed>(this));
    PlacedObject = obj;
    if (obj) obj->AddNotification(MakeNotifyEvent<&TModObjectCatalog::PlacedObjectDestroyed>(this));
}

void TModObjectCatalog::PlacedObjectDestroyed(TBaseObject* obj) {
    // Only the object still being placed counts; the nudge state belongs to it and ends with it.
    if (obj != PlacedObject) return;
    PlacedObject = nullptr;
    NudgeState = 0;
}

void TModObjectCatalog::FreePlacedObject() {
    // The pointer is kept locally because SetPlacedObject(nullptr) clears the member. Detaching
    // first means that freeing the object does not call back into PlacedObjectDestroyed. The
    // parent is told before the object goes, so it does not keep a child that no longer exists.
    scene::TAlignedSceneObject* placed = PlacedObject;
    SetPlacedObject(nullptr);
    if (placed) {
        if (placed->Parent) placed->Parent->ChildRemoved(placed);
        FreeObject(placed);
        InvalidateView();
    }
    // Cleared even when there was no object, so an ended drag cannot leave the view in its moving
    // state.
    render::SomethingMoving = false;
}

// ---------------------------------------------------------------------------------------------
// Activation and the panels

QWidget* TModObjectCatalog::MakeSidePanel() {
    TProjectSettings* settings = ProgramSettings();
    Panel = new TObjectPropertyPanel(nullptr, settings, settings ? settings->Units.get() : nullptr);
    // Panel is a plain pointer and would not notice the window deleting the widget; this one turns
    // null, and Destroy and ReleaseUI test it before the base class deals with SidePanel.
    panelAlive_ = Panel;
    Panel->setFixedWidth(ui::ScaledPanelWidth());
    for (TBoxOptionsPanel* options : Panel->Geometry->Options)
        options->OnStartDrag = [this](TBoxOptionsPanel* panel) {
            // Each drag starts without the pick of the one before.
            Pick.LastPicked = nullptr;
            // A drag that ends without a drop may leave its object half placed; cancelling takes
            // it back.
            if (!StartDesignDrag(panel) && PlacedObject) DragCancelled(nullptr);
        };
    return Panel;
}

void TModObjectCatalog::CreateSidePanel() {
    // EndPhase is read again in ExecuteCommand, where a keyboard move that reports this code ends
    // the move and closes its step.
    FirstPhase = cmMoveStart;
    StepPhase = cmMove;
    EndPhase = cmMoveEnd;
    TPanelModule::CreateSidePanel();
    // Made once and kept hidden; ActivationChanged puts it beside the view. After ReleaseUI has
    // deleted it, the next call makes a new one.
    if (!CatalogPanel) {
        TObjectCatalogPanel::TContext context;
        if (TProjectSettings* settings = ProgramSettings()) context.Settings = settings;
        if (TProject* project = CurrentProject()) context.ObjectsRoot = project->ProgramFolder(pfObjects);
        context.StartDrag = [this](QWidget* source) {
            Pick.LastPicked = nullptr;
            // Reset before and after the drag, so that a refusal holds for this drag alone. The
            // second reset comes after DragCancelled, which still sees the flag.
            refusedDrag_ = false;
            const bool dropped = StartDesignDrag(source);
            if (!dropped && PlacedObject) DragCancelled(nullptr);
            refusedDrag_ = false;
            return dropped;
        };
        CatalogPanel = new TObjectCatalogPanel(nullptr, context);
        CatalogPanel->setObjectName(QStringLiteral("ObjectCatalogPanel"));
        CatalogPanel->hide();
    }
}

void TModObjectCatalog::ActivationChanged() {
    TPanelModule::ActivationChanged();
    scene::TScene* scene = ModuleScene();
    if (Active) {
        if (!scene) return;
        // The catalogue's splitter of the design module stands at the left edge while this
        // module shows.
        if (QWidget* view = ViewWidget())
            if (QWidget* client = view->parentWidget())
                if (auto* splitter = client->findChild<QWidget*>(QStringLiteral("RightSplitter"),
                                                                 Qt::FindDirectChildrenOnly))
                    splitter->move(0, splitter->y());
        // Comes before SetActiveCamera because it makes the camera if it is missing.
        ResetCamera();
        scene->SetActiveCamera(Camera);
        if (CatalogPanel) {
            PlaceBesideView(ViewWidget(), CatalogPanel, true);
            if (CatalogPanel->Box->Items()->Count > 0)
                CatalogPanel->Navibar->RefreshItems();
            else {
                CatalogPanel->BindObjectsDirectory();
                CatalogPanel->ReopenCatalog();
            }
        }
        ExecuteCommand(cmGetProperties, nullptr);
    } else {
        // The selection is dropped on leaving, so it does not carry over into the next module.
        if (scene) scene->ExecuteCommand(scene::cmDeselect, nullptr);
        PlaceBesideView(ViewWidget(), CatalogPanel, false);
    }
}

void TModObjectCatalog::ReleaseUI() {
    PlaceBesideView(ViewWidget(), CatalogPanel, false);
    delete CatalogPanel.data();
    // The list is nulled as well as freed, so the next GetProperties makes a fresh one. Camera and
    // PlacedObject are not touched: only the interface goes.
    FreeAndNil(PropertyList);
    if (SidePanel && !panelAlive_) SidePanel = nullptr;
    Panel = nullptr;
    TPanelModule::ReleaseUI();
}

int TModObjectCatalog::DragKind(QObject* source) const {
    // The source may be a child widget inside the catalogue box, so the parents are searched up to
    // the top.
    if (CatalogPanel && source)
        for (const QObject* at = source; at; at = at->parent())
            if (at == CatalogPanel->Box) return okObject;
    const int kind = Panel ? Panel->DragKindOf(source) : 0;
    // Zero means two things: from DragKindOf it is no match and becomes -1, while okObject, also
    // 0, is returned only by the search above.
    return kind == 0 ? -1 : kind;
}

// ---------------------------------------------------------------------------------------------
// Commands

void TModObjectCatalog::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    TCommandParamsPtr own = CreateCommandParams(code);
    // Callers may pass null; p then points at default parameters, so the cases below can read
    // them. The base class is still given the caller's own pointer.
    TCommandParamsBase* p = params ? params : own.get();
    switch (code) {
    case cmMoveEnd:
        render::SomethingMoving = false;
        CloseStep(code);
        break;
    case cmGetProperties: GetProperties(); break;
    case cmSetView:
        if (auto* view = dynamic_cast<TSetViewParams*>(p)) SetView(view->View);
        break;
    case scene::cmDeleteSelected:
        // A step that began in another module (the controller's module record changed in it) is
        // closed first, as the way here: one undo then brings back the deleted objects alone,
        // in this module.
        if (ProjectController && (ProjectController->GetFlags() & foundation::cfChanged)) CloseStep(code);
        // Sends fresh parameters even if the caller gave some, so Handled speaks of this deletion
        // alone. If nothing was deleted, no step is closed and the property list stays.
        SendToScene(code, own.get());
        if (own && own->Handled) {
            CloseStep(code);
            ExecuteCommand(cmGetProperties, nullptr);
        }
        break;
    case cmKeyboardMove:
        if (auto* move = dynamic_cast<TKeyboardMoveParams*>(p)) {
            move->Camera = Camera;
            SendToScene(code, move);
            RefreshProperties();
            // The move code in the parameters tells when the move is over. Running it as a command
            // reaches cmMoveEnd, which clears the moving flag and commits the whole move as one
            // step. Zero stands for no code.
            if (move->MoveCode != 0 && move->MoveCode == EndPhase) ExecuteCommand(move->MoveCode, nullptr);
        }
        break;
    case cmRefresh: {
        TProjectSettings* settings = ProgramSettings();
        if (Panel && Panel->Geometry) Panel->Geometry->ApplyUnits(settings ? settings->Units.get() : nullptr);
        TPanelModule::ExecuteCommand(code, params);
        break;
    }
    default:
        if (IsSelectionEdit(code)) {
            if (auto* edit = dynamic_cast<TSetPropertyParams*>(p))
                render::SomethingMoving = edit->Status != ui::csFinished;
            SendToScene(code, p);
            // An edit the scene did not handle changes nothing, so it must not leave an empty undo
            // step.
            if (p && p->Handled) {
                CloseStep(code);
                RefreshProperties();
            }
            break;
        }
        TPanelModule::ExecuteCommand(code, params);
        // Returns past the InvalidateView below: commands left to the base class are not redrawn
        // from here, while each case that breaks is.
        return;
    }
    InvalidateView();
}

void TModObjectCatalog::GetProperties() {
    if (!Active || !Panel || !Panel->Properties) return;
    // The list is made once, with its filter and its Position group, and then only cleared and
    // refilled on later calls.
    if (!PropertyList) {
        PropertyList = TBaseObject::New<ui::TPropertyList>(nullptr);
        PropertyList->SetFilter(ShownProperties());
        PropertyList->Groups->AddCommandsGroup(std::string(UIText(uitext::Position)), PositionProperties(),
                                               PositionProperties().front());
    }
    PropertyList->Clear();
    TGetPropertiesParams props;
    props.PropertyList = PropertyList;
    SendToScene(cmGetProperties, &props);
    // The property area shows only if the scene answered the request. Refitting comes last, when
    // visibility and layout are settled.
    Panel->Properties->setVisible(props.Handled);
    LayOutProperties();
    Panel->RefitTop();
}

void TModObjectCatalog::LayOutProperties() {
    LayOutPropertyList(PropertyList, Panel ? Panel->Properties : nullptr);
}

void TModObjectCatalog::RefreshProperties() {
    RefreshPropertyList(PropertyList, ModuleScene(), ShownProperties(), Panel ? Panel->Properties : nullptr);
}

// ---------------------------------------------------------------------------------------------
// Files

void TModObjectCatalog::WriteClusters(TClusterWriteContext& context) {
    // Own records and children are decided separately, so a write may hold one without the other.
    // The end mark is written in either case.
    if (WritesOwnRecords(context, this)) {
        WriteObjectIDRecord(context, this);
        context.Writer->WriteBoolean(tagModuleActive, Active);
    }
    if (WritesChildren(context, this) && Camera)
        context.Writer->WriteObject(context, Camera, tagObjectCatalogCamera);
    EndObjectWrite(context, this);
}

int TModObjectCatalog::ReadCluster(TClusterReadContext& context) {
    if (ReadObjectIDRecord(context, this)) return rrHandled;
    if (context.Reader->Tag() == tagDeleteObject) {
        // A replay deletes an object made in the step it takes back: the object being placed, or
        // one the replay moved back under the module.
        const std::uint32_t id = context.Reader->GetCardinal();
        // Only the object being placed is compared. For another ID nothing is freed, yet the
        // record has been read and counts as handled.
        TBaseObject* doomed = PlacedObject && PlacedObject->ID == id ? PlacedObject : nullptr;
        if (doomed) {
            // Reader tasks waiting for this object must go before it is freed, or they would later
            // work on a dead pointer.
            if (context.Assigner) context.Assigner->RemoveTasksOf(doomed);
            FreePlacedObject();
        }
        return rrHandled;
    }
    return TPanelModule::ReadCluster(context);
}

TChildAnswer TModObjectCatalog::CreateChildForTag(TClusterReadContext& context, std::uint32_t tag) {
    if (tag != tagObjectCatalogCamera) return TPanelModule::CreateChildForTag(context, tag);
    if (!Camera) {
        Camera = TBaseObject::CreateWithID<TProjectCommonCamera>(this, ModObjectCatalogCameraID);
        Camera->SetPerspective(true);
    }
    // Normally the camera made in Create, so the file's values are read into the existing object
    // and pointers to it stay good.
    return Camera;
}

void RegisterModObjectCatalogClasses() {
    if (!BaseClassRegistry().TryFind("TModObjectCatalog"))
        BaseClassRegistry().Register(ClassOf<TModObjectCatalog>());
}

} // namespace app
