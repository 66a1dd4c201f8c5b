// The design module's camera, mouse and keys: the fitted camera and its presets, the camera keys
// timer, the mouse gestures (moves, region selection, orbit and pan, the context menu) and the
// keys.
#include "app/design/ModDesign.h"

#include "app/design/DesignPopup.h"
#include "app/design/ModDesignInternal.h"
#include "app/design/ModDesignPanel.h"
#include "app/design/TileCatalogPanel.h"
#include "app/modules/ModuleGestures.h"
#include "app/modules/SelectionRegion.h"
#include "app/project/ProjectCommonCamera.h"
#include "app/project/ProjectSettings.h"
#include "app/rooms/RoomLayout.h"
#include "catalogue/TileLib.h"
#include "catalogue/TileLibraryBox.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/VectorMath.h"
#include "render/RenderContext.h"
#include "render/RenderServices.h"
#include "scene/Cameras.h"
#include "scene/Scene.h"
#include "scene/SceneObject.h"
#include "tiling/TileSurface.h"
#include "ui/EditControl.h"
#include "ui/LogHooks.h"

#include <QApplication>
#include <QCursor>

namespace app {

using namespace foundation;
using namespace moddesign;

namespace {

// Virtual keys of the camera keys and the digits.
constexpr int vkEnd = 35, vkHome = 36, vkDelete = 46, vkApps = 93;

// A project without a controller or a journal counts as not replaying, so callers need no null
// checks of their own.
bool Replaying() {
    return ProjectController && ProjectController->Journal && ProjectController->Journal->IsReplaying();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Camera

void TModDesign::FitCamera(bool fit) {
    // The camera is made on the first call whatever the arguments, even with fit false or during a
    // replay, because SetView, FillMove and the flight checks work on Camera directly. Later calls
    // keep the same object.
    if (!Camera) {
        Camera = TBaseObject::CreateWithID<TProjectCommonCamera>(this, ModDesignCameraID);
        Camera->SetPerspective(true);
    }
    // A replay stops here: the camera exists by now but is not moved.
    if (!fit || !ProjectController || Replaying()) return;
    render::TRect viewport{};
    // port stays null without a view window, so ResetCameraToRoom gets no viewport rather than an
    // empty rectangle.
    const render::TRect* port = nullptr;
    if (IViewWindowSeam* view = View()) {
        viewport = view->ClientRect();
        port = &viewport;
    }
    ResetCameraToRoom(Camera, 250, RoomLayout(), port, Pivot);
}

// Flies the camera to a preset, unless there is no camera or ViewPresetAxes rejects the number.
void TModDesign::SetView(int preset) {
    TVec3d up, back;
    if (!Camera || !ViewPresetAxes(preset, up, back)) return;
    // Looking that way already: no flight.
    const TVec3d nowUp = Camera->YAxis->GetValue(), nowBack = Camera->ZAxis->GetValue();
    // Both axes must match: a camera with the right direction but another roll still flies. 0.999
    // is the cosine of about 2.6 degrees, so a camera 2 degrees off counts as already there. The
    // test reads as an angle as long as the preset axes are of unit length, since just the
    // camera's own axes are normalized here.
    if (Vec3dDot(Vec3dNormalize(nowUp), up) > 0.999 && Vec3dDot(Vec3dNormalize(nowBack), back) > 0.999)
        return;
    render::TRect viewport{};
    const render::TRect* port = nullptr;
    if (IViewWindowSeam* view = View()) {
        viewport = view->ClientRect();
        port = &viewport;
    }
    FlyToViewPreset(Camera, preset, RoomLayout(), port, Pivot);
}

// Runs while a camera key is held. KeyDown starts the timer, and the tick stops it itself once
// MoveCameraByKeys reports no movement, so KeyUp has nothing to do for the camera.
void TModDesign::TimerTick() {
    scene::TCamera* camera = ActiveCamera();
    if (!camera) {
        SetTimer(false);
        return;
    }
    TProjectSettings* settings = ProgramSettings();
    // Without program settings neither axis is inverted.
    const bool moved =
        MoveCameraByKeys(camera, settings && settings->InvertCameraX, settings && settings->InvertCameraY);
    if (!moved) {
        SetTimer(false);
        // The flag drops before the view is invalidated, so the last repaint is drawn as a scene
        // at rest.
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
// Mouse

void TModDesign::FillMove(TMoveParams& move, render::TRenderContext* context, std::uint8_t shift, float x,
                          float y) {
    (void)context;
    // Shared by the first, step and end phases of a move, so each sends the same kind of
    // parameters with the point under the pointer. Control is read from the keyboard at this
    // moment, not from shift: pressing or releasing it in mid-drag changes the pick from the next
    // event on.
    CurrentX = x;
    CurrentY = y;
    move.Camera = Camera;
    move.Objects = picked_;
    move.Shift = shift;
    PickMovePoint(ProjectController, Pick, move, CurrentX, CurrentY, KeyHeld(vkControl) ? 0 : 1,
                  DesignPickTolerance);
}

// Opens a move: sends FirstPhase to the scene and sets NudgeState to 1, which makes MouseMove send
// StepPhase and MouseUp send EndPhase.
void TModDesign::StartMove(std::uint8_t shift, render::TRenderContext* context, float x, float y) {
    TCommandParamsPtr made = CreateCommandParams(FirstPhase);
    auto* move = dynamic_cast<TMoveParams*>(made.get());
    // Leaves before any state changes when the phase's parameters are not those of a move.
    if (!move) return;
    // Pick must be started before FillMove, which hands it to PickMovePoint.
    StartMovePick(Pick, x, y);
    StartX = x;
    StartY = y;
    FillMove(*move, context, shift, x, y);
    SendToScene(static_cast<std::uint8_t>(FirstPhase), move);
    NudgeState = 1;
    render::SomethingMoving = true;
    InvalidateView();
    RefreshProperties();
}

// Decides what a press begins; the order of the tests matters. Middle arms panning and right arms
// the menu. A left press tries an open move, then a Space drag, then a move of the selection, and
// falls back to a region selection. NudgeState carries the choice to MouseMove and MouseUp: 1 for
// a move, -1 for a Space drag, 0 for neither.
TModuleResult TModDesign::MouseDown(TMouseButton button, std::uint8_t shift, render::TRenderContext* context,
                                    float x, float y) {
    LastX = x;
    LastY = y;
    if (TModDesignTilePatternCombo* combo = PatternCombo(); combo && combo->PreviewVisible())
        combo->HidePreview();
    if (button == mbMiddle) {
        middleDown_ = true;
        return mrHandled;
    }
    if (button == mbRight) {
        EndNudge(shift);
        // The menu opens on release, and a mouse move in between cancels it, so the same button
        // can orbit.
        PopupPending = true;
        return mrHandled;
    }
    CloseDragOptions();
    EndNudge(shift);
    // A move still open after EndNudge takes the press as a new first phase and keeps the objects
    // in picked_.
    if (NudgeState == 1) {
        StartMove(shift, context, x, y);
        return mrHandled;
    }
    if (!picked_) picked_ = TBaseObject::New<TBaseList>(nullptr);
    const bool anySelected = PickHitsSelection(ProjectController, x, y, picked_);
    // Tested before the plain move, or a press with Space on a selected object would move it. The
    // drag is just armed here: MouseMove starts it, and a release without movement drops it.
    if (picked_->Count > 0 && FirstPhase == DefaultFirstPhase && KeyHeld(ui::VK_SPACE)) {
        NudgeState = -1;
        SetSpaceDragCells(picked_);
        return mrHandled;
    }
    // With Shift or Ctrl held, a press on a selected object goes on to the region selection below
    // instead of moving the object.
    if (picked_->Count > 0 && FirstPhase != 0 && !(shift & (shShift | shCtrl)) && anySelected) {
        StartMove(shift, context, x, y);
        return mrHandled;
    }
    // The callback captures this, so the module has to outlive a selection in progress.
    if (ProjectController && ProjectController->SelectionRegion)
        ProjectController->SelectionRegion->Start(
            false, static_cast<int>(x), static_cast<int>(y),
            [this](TSelectionRegion&, std::uint8_t s) { RegionSelected(s); });
    return mrHandled;
}

// Continues what MouseDown began. The middle button wins over the left and the left over the right
// when several are held.
TModuleResult TModDesign::MouseMove(std::uint8_t shift, render::TRenderContext* context, std::uint16_t& out,
                                    float x, float y) {
    (void)out;
    TModuleResult result = mrNotHandled;
    // middleDown_ keeps the pan going even when shift does not report the middle button.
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
            // Cleared before the drag starts, so one press starts one drag and later left moves do
            // nothing here.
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
        // The first move after a right press just cancels the pending menu; orbiting begins with
        // the second.
        if (!PopupPending) {
            if (scene::TCamera* camera = ActiveCamera()) {
                // The vertical movement is the first angle, the horizontal the second, each times
                // 0.1: 30 to the right and 10 up the view, where y shrinks, give -1 and 3.
                camera->OrbitAround(Pivot, (y - LastY) * 0.1, (x - LastX) * 0.1);
                render::SomethingMoving = true;
                InvalidateView();
            }
        }
        PopupPending = false;
        result = mrHandled;
    }
    // Stored even when nothing was handled, so the next difference covers one event and the camera
    // does not jump.
    LastX = x;
    LastY = y;
    return result;
}

// Closes the gesture of the released button and resets its state. A left release with NudgeState
// at 0 goes to the base class.
TModuleResult TModDesign::MouseUp(TMouseButton button, std::uint8_t shift, render::TRenderContext* context,
                                  float x, float y) {
    if (button == mbMiddle) {
        middleDown_ = false;
        render::SomethingMoving = false;
        InvalidateView();
        return mrHandled;
    }
    if (button == mbRight) {
        // A camera in flight still needs the moving flag, so it is left set then.
        if (render::SomethingMoving && !(Camera && Camera->Flying())) {
            render::SomethingMoving = false;
            InvalidateView();
        }
        if (PopupPending) {
            PopupPending = false;
            // The menu wants screen coordinates, while x and y belong to the view.
            const QPoint at = QCursor::pos();
            OpenPopupAt(at.x(), at.y());
        }
        return mrHandled;
    }
    // Space was held but the pointer did not move: the armed drag and its cells are dropped.
    if (button == mbLeft && NudgeState == -1) {
        NudgeState = 0;
        spaceCells_.clear();
        return mrHandled;
    }
    if (button == mbLeft && NudgeState == 1) {
        // Read once, so that the parameters, the message to the scene and the command below use
        // the same phase even if a call in between changes EndPhase. With 0 nothing is sent, but
        // the move is still closed.
        const std::int32_t end = EndPhase;
        if (end != 0) {
            TCommandParamsPtr made = CreateCommandParams(end);
            if (auto* move = dynamic_cast<TMoveParams*>(made.get())) {
                FillMove(*move, context, shift, x, y);
                SendToScene(static_cast<std::uint8_t>(end), move);
                CloseStepIfHandled(static_cast<std::uint8_t>(end), move);
            }
        }
        // The move is over before the command runs, so code reached from ExecuteCommand does not
        // find it still open.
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
    // Both commands follow the selection, so they work on the newly selected objects.
    ExecuteCommand(cmTileQuery, nullptr);
    ExecuteCommand(cmGetProperties, nullptr);
}

void TModDesign::OpenPopupAt(int screenX, int screenY) {
    // The popup is made at first use and kept, so the handler is attached once.
    if (!popup_) {
        popup_ = new TModDesignPopup(ProjectController, nullptr);
        // "Article: ..." selects the laid tile's entry of the tileboard and makes it the current tile.
        popup_->OnSelectArticle = [this](const std::string& article) {
            catalogue::TTileLibraryBox* board = catalogPanel_ ? catalogPanel_->Tileboard : nullptr;
            catalogue::TTileLib* lib = board ? board->TileLib() : nullptr;
            // Without a board or library the loop starts at -1 and does not run. It goes from the
            // last pattern to the first, so of two with the same code the higher index is taken.
            for (int i = lib ? lib->Count - 1 : -1; i >= 0; --i)
                if (catalogue::TTilePattern* p = lib->Pattern(i);
                    p && p->TileInfo() && p->TileInfo()->Code == article) {
                    // The index is set first, because Click then acts on the current item.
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
    if (IsCameraKey(key)) {
        // With the nudge switch on, the camera keys go to the base class instead of the camera,
        // except End and Home, which are swallowed.
        if (NudgeSwitchOn()) {
            if (key == vkEnd || key == vkHome) return mrHandled;
            return TPanelModule::KeyDown(key, shift, context);
        }
        // A flight under way is stopped first, or it would go on moving the camera against the
        // keys.
        if (Camera) Camera->StopFlight(false);
        SetTimer(true);
        return mrHandled;
    }
    switch (key) {
    case vkShift:
    case vkControl:
        if (Panel && Panel->AlignPanel) Panel->AlignPanel->RefreshFor(KeyHeld(vkShift), KeyHeld(vkControl));
        return mrHandled;
    case vkDelete:
        // Shift+Delete clears the surface; Delete alone removes the selection.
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
    // A digit goes to the drag options unless an edit control has the focus, where it must remain
    // typed text. With no focused widget the cast gives null and the digit goes to the options
    // too.
    if (key >= '0' && key <= '9' && DragOptions) {
        QWidget* focused = QApplication::focusWidget();
        if (!dynamic_cast<ui::TEditControl*>(focused)) {
            DragOptions->DigitKey(key);
            return mrHandled;
        }
    }
    return TPanelModule::KeyDown(key, shift, context);
}

// Releasing Shift or Control refreshes the align panel from the live key state, as pressing does,
// so holding both and letting go of one shows the other alone.
TModuleResult TModDesign::KeyUp(std::uint16_t& key, std::uint8_t shift, render::TRenderContext* context) {
    if (key == vkShift || key == vkControl) {
        if (Panel && Panel->AlignPanel) Panel->AlignPanel->RefreshFor(KeyHeld(vkShift), KeyHeld(vkControl));
        return mrHandled;
    }
    return TPanelModule::KeyUp(key, shift, context);
}

} // namespace app
