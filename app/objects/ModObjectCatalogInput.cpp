// The object installation module's camera, keys, mouse and wheel, and the drags of a box, a mirror
// or a niche from the property panel into the view.
#include "app/objects/ModObjectCatalog.h"

#include "app/design/ModDesign.h"
#include "app/design/ModDesignInternal.h"
#include "app/modules/ModuleGestures.h"
#include "app/modules/SelectionRegion.h"
#include "app/objects/ObjectCatalogPanel.h"
#include "app/objects/ObjectPropertyPanel.h"
#include "app/project/ProjectCommonCamera.h"
#include "app/project/ProjectSettings.h"
#include "app/rooms/RoomLayout.h"
#include "foundation/VectorMath.h"
#include "render/RenderServices.h"
#include "scene/Cameras.h"
#include "scene/MeshObject.h"
#include "scene/Mirror.h"
#include "scene/ObjectFiles.h"
#include "scene/Scene.h"
#include "services/UserActionsLog.h"
#include "tiling/BoxShape.h"
#include "tiling/Rooms.h"
#include "tiling/SimpleBoxShapeLink.h"

#include <QDrag>

#include <cmath>

namespace app {

using namespace foundation;
using moddesign::InvalidateView;
using moddesign::KeyHeld;
using moddesign::View;

namespace {

constexpr int vkDelete = 46;
// The drag states the view reports.
constexpr int dsEnter = 0, dsLeave = 1;

// The result is either null or the address of the caller's own rect, so rect must outlive the call
// it is passed to; it is left unfilled when there is no view.
const render::TRect* ViewRect(render::TRect& rect) {
    IViewWindowSeam* view = View();
    if (!view) return nullptr;
    rect = view->ClientRect();
    return &rect;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Camera

void TModObjectCatalog::ResetCamera() {
    // The camera is made once, under a fixed ID and owned by the module; later resets reuse it and
    // only place it again.
    if (!Camera) {
        Camera = TBaseObject::CreateWithID<TProjectCommonCamera>(this, ModObjectCatalogCameraID);
        Camera->SetPerspective(true);
    }
    // During a replay the camera is made sure to exist, but its position is left alone.
    if (Replaying()) return;
    scene::TScene* scene = ModuleScene();
    render::TRect rect;
    ResetCameraToRoom(Camera, 120, scene ? FindRoomLayout(scene->Root) : nullptr, ViewRect(rect), Pivot);
}

// Unlike ResetCamera this makes no camera: without one the preset is ignored. Without a scene the
// flight gets a null room layout.
void TModObjectCatalog::SetView(int preset) {
    if (!Camera) return;
    render::TRect rect;
    scene::TScene* scene = ModuleScene();
    FlyToViewPreset(Camera, preset, scene ? FindRoomLayout(scene->Root) : nullptr, ViewRect(rect), Pivot);
}

void TModObjectCatalog::CtrlPAction() {
    TPanelModule::CtrlPAction();
    ResetCamera();
}

void TModObjectCatalog::TimerTick() {
    TProjectSettings* settings = ProgramSettings();
    // KeyDown starts the timer and this tick does the moving, so the camera travels as long as
    // MoveCameraByKeys reports that it acted. Without settings neither axis is inverted.
    const bool acted = MoveCameraByKeys(ActiveSceneCamera(ModuleScene()), settings && settings->InvertCameraX,
                                        settings && settings->InvertCameraY);
    if (acted) {
        InvalidateView();
        return;
    }
    // The first tick that moves nothing ends the series. The flag is cleared before the last
    // InvalidateView, so that the closing frame is drawn with nothing marked as moving.
    render::SomethingMoving = false;
    SetTimer(false);
    InvalidateView();
}

// ---------------------------------------------------------------------------------------------
// Keys

TModuleResult TModObjectCatalog::KeyDown(std::uint16_t& key, std::uint8_t shift,
                                         render::TRenderContext* context) {
    if (IsCameraKey(key)) {
        // With the nudge switch on, the same keys belong to the base class and the camera stays
        // where it is.
        if (NudgeSwitchOn()) return TPanelModule::KeyDown(key, shift, context);
        // A flight still under way is stopped first, or it would go on steering the camera against
        // the keys. The key itself moves nothing here; TimerTick does.
        if (Camera) Camera->StopFlight(true);
        render::SomethingMoving = true;
        SetTimer(true);
        return mrHandled;
    }
    switch (key) {
    // Delete and Ctrl+D do their work and still answer mrNotHandled, so a caller can't tell from
    // the result that a command ran.
    case vkDelete: ExecuteCommand(scene::cmDeleteSelected, nullptr); return mrNotHandled;
    case 'D':
        if (shift & shCtrl) {
            // The selection is emptied before the properties are asked for; the other way round
            // the panel would be given those of the objects just released.
            SendToScene(scene::cmDeselect, nullptr);
            ExecuteCommand(cmGetProperties, nullptr);
            return mrNotHandled;
        }
        break;
    default: break;
    }
    return TPanelModule::KeyDown(key, shift, context);
}

// ---------------------------------------------------------------------------------------------
// Mouse

void TModObjectCatalog::FillMove(TMoveParams& move, render::TRenderContext* context, std::uint8_t shift,
                                 double x, double y) {
    (void)context;
    // The pointer position is kept in the module as well as used for the pick: MouseMove reads
    // MoveX and MoveY back after this call.
    MoveX = x;
    MoveY = y;
    move.Camera = Camera;
    move.Shift = shift;
    // Ctrl is asked of the keyboard at this moment and not taken from shift; held, it passes 0 in
    // place of 1. DragOver picks with the same arguments, so a drag from the panel and a move in
    // the view behave alike.
    PickMovePoint(ProjectController, Pick, move, x, y, KeyHeld(vkControl) ? 0 : 1, ObjectPickTolerance);
}

void TModObjectCatalog::StartMove(std::uint8_t shift, render::TRenderContext* context, float x, float y) {
    // A phase of 0 means that the current command has no such step. Nothing is sent then, but the
    // drag below still begins.
    if (FirstPhase != 0) {
        TCommandParamsPtr made = CreateCommandParams(FirstPhase);
        if (auto* move = dynamic_cast<TMoveParams*>(made.get())) {
            // The pick is started at the press point before FillMove, which picks through the same
            // Pick and would otherwise go on from the state of the previous move.
            StartMovePick(Pick, x, y);
            FillMove(*move, context, shift, x, y);
            render::SomethingMoving = true;
            SendToScene(static_cast<std::uint8_t>(FirstPhase), move);
        }
    }
    // From here until the button is released NudgeState is 1: MouseMove sends the step phase,
    // MouseUp the end phase, and the right button does not turn the camera.
    NudgeState = 1;
    InvalidateView();
    RefreshProperties();
}

void TModObjectCatalog::RegionSelected(std::uint8_t shift) {
    // The region changes the selection first, and the properties are then fetched for the new one.
    // Without a controller a null region is passed.
    SelectRegionObjects(ProjectController ? ProjectController->SelectionRegion : nullptr, ModuleScene(),
                        shift);
    ExecuteCommand(cmGetProperties, nullptr);
}

TModuleResult TModObjectCatalog::MouseDown(TMouseButton button, std::uint8_t shift,
                                           render::TRenderContext* context, float x, float y) {
    if (button == mbLeft) {
        // EndNudge runs before NudgeState is looked at, so the test below sees the state it
        // leaves. A state of 1 starts a move wherever the press falls, even off the selection.
        EndNudge(shift);
        if (NudgeState == 1) {
            StartMove(shift, context, x, y);
            return mrHandled;
        }
        TOwned<TBaseList> picked(TBaseObject::New<TBaseList>(nullptr));
        const bool anySelected = PickHitsSelection(ProjectController, x, y, picked.get());
        // A plain press on something already selected drags it. With Shift or Ctrl, or off the
        // selection, the press opens a selection region instead, and that region's callback
        // decides what becomes selected.
        if (picked->Count > 0 && !(shift & (shShift | shCtrl)) && anySelected) {
            StartMove(shift, context, x, y);
            return mrHandled;
        }
        if (ProjectController && ProjectController->SelectionRegion)
            ProjectController->SelectionRegion->Start(
                false, static_cast<int>(x), static_cast<int>(y),
                [this](TSelectionRegion&, std::uint8_t s) { RegionSelected(s); });
        return mrHandled;
    }
    if (button == mbMiddle) {
        // The press point is where panning starts from. Without it the first middle-button move
        // would be measured from the last pointer position seen before the press.
        LastX = x;
        LastY = y;
        return mrHandled;
    }
    TPanelModule::MouseDown(button, shift, context, x, y);
    return mrNotHandled;
}

TModuleResult TModObjectCatalog::MouseMove(std::uint8_t shift, render::TRenderContext* context,
                                           std::uint16_t& out, float x, float y) {
    TModuleResult result = mrNotHandled;
    // The distance is counted from the previous move event, since LastX and LastY are renewed at
    // the end of this method. From 100 to 103 gives dx = 3, and the next event starts at 103.
    const double dx = x - LastX, dy = y - LastY;
    if (shift & shLeft) {
        // A left drag moves objects only after StartMove has set the state and only if the command
        // has a step phase; otherwise it goes to the base class.
        if (NudgeState == 1 && StepPhase != 0) {
            TCommandParamsPtr made = CreateCommandParams(StepPhase);
            if (auto* move = dynamic_cast<TMoveParams*>(made.get())) {
                FillMove(*move, context, shift, x, y);
                SendToScene(static_cast<std::uint8_t>(StepPhase), move);
                TVec3d screen{MoveX, MoveY, 0}, point{};
                if (ProjectController) ProjectController->ProjectToWorkingPlane(Pick, screen, point);
            }
            InvalidateView();
            RefreshProperties();
            result = mrHandled;
        } else {
            result = TPanelModule::MouseMove(shift, context, out, x, y);
        }
    } else if ((shift & shRight) && NudgeState == 0) {
        // Turning is kept out of a running move by the NudgeState test. A flight is stopped first,
        // as it is in the other ways of steering by hand.
        scene::TCamera* camera = ActiveSceneCamera(ModuleScene());
        if (Camera) Camera->StopFlight(true);
        TurnCameraByPointer(camera, (shift & shShift) != 0, Pivot, dx, dy, ProgramSettings());
        InvalidateView();
        result = mrHandled;
    } else if (shift & shMiddle) {
        if (Camera) Camera->StopFlight(true);
        // The event may come without a render context; the controller's own is used then, and null
        // only when there is no controller either.
        PanCameraByPointer(ActiveSceneCamera(ModuleScene()),
                           context ? context : (ProjectController ? ProjectController->Context : nullptr),
                           LastX, LastY, x, y);
        InvalidateView();
        result = mrHandledBoth;
    } else {
        result = TPanelModule::MouseMove(shift, context, out, x, y);
    }
    // The branches above don't return early, so that the pointer position is renewed whichever of
    // them ran. An early return would make the next turn or pan jump.
    LastX = x;
    LastY = y;
    return result;
}

TModuleResult TModObjectCatalog::MouseUp(TMouseButton button, std::uint8_t shift,
                                         render::TRenderContext* context, float x, float y) {
    if (button == mbLeft && NudgeState == 1) {
        // The phase is read once, so the one sent to the scene is also the one executed below,
        // even if handling the first changes EndPhase.
        const std::int32_t end = EndPhase;
        if (end != 0) {
            TCommandParamsPtr made = CreateCommandParams(end);
            if (auto* move = dynamic_cast<TMoveParams*>(made.get())) {
                FillMove(*move, context, shift, x, y);
                SendToScene(static_cast<std::uint8_t>(end), move);
            }
        }
        // The move is over before the panel is refreshed and the view redrawn. The end command is
        // executed last, without parameters, when the scene has already received the final
        // position.
        NudgeState = 0;
        RefreshProperties();
        if (ProjectController) ProjectController->RedrawNow();
        if (end != 0) ExecuteCommand(static_cast<std::uint8_t>(end), nullptr);
        return mrHandled;
    }
    return TPanelModule::MouseUp(button, shift, context, x, y);
}

TModuleResult TModObjectCatalog::MouseWheel(std::uint8_t shift, int delta, render::TRenderContext*, float,
                                            float) {
    scene::TCamera* camera = ActiveSceneCamera(ModuleScene());
    if (!camera) return mrNotHandled;
    if (Camera) Camera->StopFlight(true);
    // Only the direction of the wheel counts for a perspective camera, not the size of delta: 120
    // and 240 both give one step.
    const double sign = delta > 0 ? 1.0 : delta < 0 ? -1.0 : 0.0;
    if (camera->IsPerspective()) {
        auto* common = dynamic_cast<scene::TCommonCamera*>(camera);
        if ((shift & shCtrl) && common) {
            // Ctrl changes the view angle by 1 for a wheel event and leaves the position alone. A
            // camera that is no TCommonCamera moves instead.
            common->SetViewAngle(common->GetViewAngle() + sign);
        } else {
            // A positive delta moves forward, along the view without its vertical part.
            const TVec3d back = camera->ZAxis->GetValue();
            // The flattened axis isn't normalised, so the step shrinks as the view tilts. With
            // back = (0, 0.6, 0.8), a positive delta and no Shift the offset is (0, 0, -0.08);
            // with Shift it is (0, 0, -0.4). Looking straight down, the camera stays put.
            const double s = (shift & shShift) ? 0.5 : 0.1;
            camera->Position->SetPoint(
                Vec3dAdd(camera->Position->GetValue(), Vec3dScale(TVec3d{back.x, 0, back.z}, -sign * s)));
        }
    } else {
        // A camera without perspective has its zoom scaled rather than its position moved. The
        // steps are factors, so one in and one out bring back the same zoom, apart from rounding.
        camera->SetZoom(delta < 1 ? camera->Zoom / 1.05 : camera->Zoom * 1.05);
    }
    InvalidateView();
    return mrHandled;
}

// ---------------------------------------------------------------------------------------------
// Drags into the view

scene::TAlignedSceneObject* TModObjectCatalog::MakeCatalogObject() {
    auto* source = CatalogPanel && CatalogPanel->Box
                       ? dynamic_cast<IModelSource*>(CatalogPanel->Box->SelectedItem())
                       : nullptr;
    // With no catalogue panel, no selection, or a selected item that offers no model, there is
    // nothing to make. DragOver takes nullptr for this kind as a refusal.
    if (!source) return nullptr;
    // Hidden until its model is there; the module's until a surface takes it.
    auto* mesh = TBaseObject::CreateWithID<scene::TMeshObject>(this, AllocateObjectID());
    mesh->SetVisible(false);
    mesh->SetSelected(true);
    const std::string name = source->GetModelDefaultName();
    if (mesh->Name != name) {
        mesh->SetName(name);
        try {
            scene::LoadMeshFromStream(mesh, source->GetModelStream(), 0, source->GetModelPath());
        } catch (const std::exception& e) {
            services::LogError("The object " + source->GetModelPath() + " could not be loaded: " + e.what());
            // The mesh already belongs to the module, so a failed load has to free it here, or a
            // hidden, half-made object would stay behind.
            FreeObject(mesh);
            return nullptr;
        }
    }
    // An object file brings its own flags: the object is selected again, unlocked.
    mesh->SetSelected(true);
    mesh->SetLocked(false);
    // It stands on its surface wherever it is dropped (offsets made without a host would measure
    // against nothing).
    mesh->WallOffset()->SetValueByUser(0);
    mesh->FloorOffset()->SetUserDefined(false);
    mesh->SideOffset()->SetUserDefined(false);
    mesh->SetScaleMatrixAndRealign(IdentityMat4d);
    mesh->CenterInParent();
    mesh->GeometryChanged();
    // The object counts as moving until DragDrop clears the mark. It is shown only now, with
    // model, offsets and position set, so no half-prepared state is drawn.
    mesh->SetMoving(true);
    mesh->SetVisible(true);
    return mesh;
}

scene::TAlignedSceneObject* TModObjectCatalog::MakePlacedObject(int kind) {
    if (kind == okObject) return MakeCatalogObject();
    // The range check must come before the index: the panel's options are stored from okBox on, so
    // okBox reads entry 0. A kind outside the range, or a missing panel, gives nullptr.
    const TBoxOptionsPanel* options = Panel && Panel->Geometry && kind >= okBox && kind <= okNiche
                                          ? Panel->Geometry->Options[static_cast<std::size_t>(kind - okBox)]
                                          : nullptr;
    if (!options) return nullptr;
    // A mirror takes a and b as its two sizes and leaves c unused; a box or niche takes a and b
    // for its shape and c for its height.
    const double a = options->Value(0), b = options->Value(1), c = options->Value(2);
    // The object is the module's until a surface takes it; it draws an automatic ID of its own
    // (a child of the module would otherwise derive a fixed one from the module's).
    scene::TAlignedSceneObject* obj = nullptr;
    if (kind == okMirror) {
        auto* mirror = TBaseObject::CreateWithID<scene::TMirror>(this, AllocateObjectID());
        mirror->SetSizeComponent(0, a);
        mirror->SetSizeComponent(1, b);
        mirror->FloorOffset()->SetUserDefined(false);
        mirror->SideOffset()->SetUserDefined(false);
        mirror->WallOffset()->SetValueByUser(scene::TMirror::MinimumWallDistance);
        obj = mirror;
    } else {
        tiling::TWall* box = kind == okNiche
                                 ? TBaseObject::CreateWithID<tiling::TNiche>(this, AllocateObjectID())
                                 : TBaseObject::CreateWithID<tiling::TWall>(this, AllocateObjectID());
        box->PlanView = 0;
        // The shape class is set first because the parameters filled next belong to the shape it
        // brings. Without a shape, a and b are dropped and only the height is applied.
        box->SetBoxShapeClass(&ClassOf<tiling::TRectBoxShape>());
        if (box->Shape) {
            tiling::ShapeParameter(box->Shape, 0)->SetValueByUser(a);
            tiling::ShapeParameter(box->Shape, 1)->SetValueByUser(b);
        }
        box->Height->SetValueByUser(c);
        // The offsets are made while the object has no host yet: measured against nothing they
        // would hold it half inside the surface it lands on. The box stands on its surface
        // wherever it is dropped; the niche keeps itself flush.
        if (kind == okNiche)
            box->WallOffset()->SetUserDefined(false);
        else
            box->WallOffset()->SetValueByUser(0);
        box->FloorOffset()->SetUserDefined(false);
        box->SideOffset()->SetUserDefined(false);
        obj = box;
    }
    obj->SetMoving(true);
    obj->SetSelected(true);
    return obj;
}

// The first accepted event makes the object and sends it cmMoveStart; later ones send it cmMove.
// The object stays the module's until a surface takes it, and that change of owner is what accept
// reports. Leaving the view frees it, while a drop hands it over in DragDrop.
TModuleResult TModObjectCatalog::DragOver(TObject* source, float x, render::TRenderContext* context, float y,
                                          int state, bool& accept) {
    (void)source;
    // A leaving drag takes the object being placed with it: coming back makes a new one.
    if (state == dsLeave) {
        if (PlacedObject) FreePlacedObject();
        NudgeState = 0;
        accept = false;
        return mrHandled;
    }
    const int kind = DragKind(DesignDragSource());
    // A catalogue model that did not load is refused until its drag ends.
    if (kind == okObject && refusedDrag_) {
        accept = false;
        return mrHandled;
    }
    // A drag that carries none of the module's kinds is treated as a mouse move with the left
    // button down, and its result is not passed on.
    if (kind < 0) {
        accept = false;
        std::uint16_t out = 0;
        MouseMove(shLeft, context, out, x, y);
        return mrNotHandled;
    }
    render::SomethingMoving = true;
    NudgeState = 1;
    TMoveParams move;
    move.Camera = Camera;
    MoveX = x;
    MoveY = y;
    // A new placement starts with a clean pick at the current point; otherwise the pick would
    // still refer to the object of an earlier drag.
    if (state == dsEnter || !PlacedObject) {
        Pick.WorkingObject = nullptr;
        Pick.LastPicked = nullptr;
        Pick.LastPickPoint = {x, y, 0};
    }
    PickMovePoint(ProjectController, Pick, move, x, y, KeyHeld(vkControl) ? 0 : 1, ObjectPickTolerance);
    if (PlacedObject) {
        PlacedObject->ExecuteCommand(cmMove, &move);
    } else {
        // What was selected before is released ahead of making the new object, which is created
        // selected.
        SendToScene(scene::cmDeselect, nullptr);
        scene::TAlignedSceneObject* obj = MakePlacedObject(kind);
        if (!obj && kind == okObject) {
            // The flag makes further events of this drag return at the top, so the model isn't
            // loaded again at each move of the pointer. DragDrop and DragCancelled clear it. Other
            // kinds that yield no object are simply tried again.
            refusedDrag_ = true;
            render::SomethingMoving = false;
            NudgeState = 0;
            accept = false;
            QDrag::cancel();
            InvalidateView();
            return mrHandled;
        }
        if (obj) {
            SetPlacedObject(obj);
            // Held at the grip: the grip point of its box is put on the picked point.
            TBox3d box;
            // An object without a bounding box keeps its position and starts moving from there.
            if (obj->GetBoundingBox(box, nullptr)) {
                const int cell =
                    kind == okObject && CatalogPanel ? CatalogPanel->Box->GripCell() : BoxGripCell;
                const TVec3d grip = Vec3dTransformPoint(GripPointOfCell(box, cell), obj->AbsoluteMatrix());
                // The grip is taken in world coordinates, as the picked point is. A grip at (1, 0,
                // 2) and a hit at (4, 0, 2) shift the object by (3, 0, 0).
                obj->Position->OffsetByPoint(Vec3dSub(move.HitPoint, grip));
            }
            obj->ExecuteCommand(cmMoveStart, &move);
        }
    }
    InvalidateView();
    // A drop is accepted only once a surface owns the object; while the module still does, it has
    // landed nowhere.
    accept = PlacedObject && PlacedObject->Owner != this;
    return mrHandled;
}

TModuleResult TModObjectCatalog::DragDrop(TObject* source, float x, render::TRenderContext* context,
                                          float y) {
    (void)source, (void)x, (void)y, (void)context;
    if (scene::TAlignedSceneObject* placed = PlacedObject) {
        if (placed->Owner == this) {
            // It never found a host.
            FreePlacedObject();
        } else {
            placed->SetMoving(false);
            // An object dropped onto a mesh object is locked; on other parents it stays unlocked.
            if (IsOfClassNamed(placed->Parent, "TMeshObject")) placed->SetLocked(true);
            // The module lets go of the object before the step is closed. It belongs to the scene
            // now, and a later FreePlacedObject must not reach it.
            SetPlacedObject(nullptr);
            CloseStep(cmMoveEnd);
            ExecuteCommand(cmGetProperties, nullptr);
            if (IViewWindowSeam* view = View()) view->FocusView();
            InvalidateView();
        }
    }
    // These are reset whether or not anything was placed, so the next drag starts unrefused and
    // the mouse is out of move mode.
    NudgeState = 0;
    refusedDrag_ = false;
    render::SomethingMoving = false;
    return mrHandled;
}

TModuleResult TModObjectCatalog::DragCancelled(render::TRenderContext*) {
    // A cancelled drag leaves nothing in the scene, even if a surface had already taken the
    // object.
    FreePlacedObject();
    refusedDrag_ = false;
    NudgeState = 0;
    InvalidateView();
    return mrHandled;
}

} // namespace app
