// The print module's keys, mouse and wheel.
#include "app/modules/ModuleGestures.h"
#include "app/project/ProjectSettings.h"
#include "app/shell/Processor.h"
#include "platform/Clock.h"
#include "print/ModPrint.h"
#include "print/PrnSheets.h"
#include "scene/Cameras.h"
#include "services/UserActionsLog.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QTimer>

#include <cmath>

namespace print {

using namespace foundation;
using app::mrHandled;
using app::mrNotHandled;
using app::TModuleResult;

namespace {

// Passed as the last argument of each PickObjects call, so presses, clicks and the wheel all pick
// with the same value.
constexpr int PickArea = 4;

// A negative key state has its high bit set, which marks the key as down at this moment.
bool Held(int key) {
    return services::LoggedGetKeyState(key) < 0;
}

// The caller owns the list, and it is freed when the TOwned leaves scope.
TOwned<TBaseList> NewList() {
    return TOwned<TBaseList>(static_cast<TBaseList*>(ClassOf<TBaseList>().CreateWithID(nullptr, 0)));
}

// Coordinates are cut toward zero, not rounded: 10.9 picks at 10. Without a project controller the
// list stays as it was, so callers with a new list simply see no hit.
void PickAt(float x, float y, TBaseList* list) {
    if (app::ProjectController)
        app::ProjectController->PickObjects(static_cast<int>(x), static_cast<int>(y), 0, list, PickArea);
}

// One params record goes to the items in list order, so what an object writes into it, such as
// Handled, is seen by the next one and by the caller afterwards. Items that are not TBaseObject
// are skipped.
void SendToList(TBaseList* list, std::uint8_t code, TCommandParamsBase* params) {
    for (int i = 0; i < list->Count; ++i)
        if (auto* obj = dynamic_cast<TBaseObject*>(list->GetItem(i))) obj->ExecuteCommand(code, params);
}

} // namespace

// The distance limit is inclusive and the time limit is not. With an interval of 400, a press 2
// pixels away after 399 ms counts, while one 3 pixels away or after 400 ms does not.
bool IsDoubleClick(float x, float y, std::uint8_t button, std::int64_t time, float lastX, float lastY,
                   std::uint8_t lastButton, std::int64_t lastTime, int interval) {
    return std::fabs(x - lastX) <= 2 && std::fabs(y - lastY) <= 2 && button == lastButton &&
           time - lastTime < interval;
}

// ---------------------------------------------------------------------------------------------
// Keys

TModuleResult TModPrint::KeyDown(std::uint16_t& key, std::uint8_t shift, render::TRenderContext* context) {
    (void)shift, (void)context;
    if (key == app::vkEscape) {
        ExecuteCommand(cmSetView, nullptr);
        // The view is reset, yet the key is reported as not handled, so the caller can still act
        // on Escape.
        return mrNotHandled;
    }
    // Virtual key codes 33 to 40 are Page Up, Page Down, End, Home and the four arrows, the same
    // keys that KeyTimerStep polls.
    if (key >= 33 && key <= 40) {
        if (scene::TCommonCamera* camera = PrintCamera()) camera->StopFlight(true);
        // The selection is collected again on each key press, auto-repeats included, and the timer
        // steps move exactly this list until the next press.
        KeyItems->Clear();
        if (PrintScene) PrintScene->CollectSelected(KeyItems);
        // A running timer is kept, so auto-repeat or a second arrow key does not start another
        // one. With nothing selected no timer starts, but the key still counts as handled.
        if (KeyItems->Count > 0 && !keyTimer_) {
            keyTimer_ = new QTimer();
            keyTimer_->setInterval(10);
            QObject::connect(keyTimer_, &QTimer::timeout, [this] { KeyTimerStep(); });
            keyTimer_->start();
            KeyTimerID = 1;
        }
        return mrHandled;
    }
    return mrNotHandled;
}

// Runs every 10 ms while the timer lives. It polls the keyboard instead of waiting for key-up
// events, so several keys can act together. The low byte holds the directions, and 0x100 and 0x200
// hold Shift and Ctrl.
void TModPrint::KeyTimerStep() {
    app::TProjectSettings* settings = ProgramSettings();
    const bool invertX = settings && settings->InvertCameraX, invertY = settings && settings->InvertCameraY;
    std::int32_t keys = 0;
    if (Held(app::vkShift)) keys |= 0x100;
    if (Held(app::vkControl)) keys |= 0x200;
    if (Held(app::vkUp)) keys |= 0x04;
    if (Held(app::vkDown)) keys |= 0x08;
    if (Held(36)) keys |= 0x40; // home
    if (Held(35)) keys |= 0x80; // end
    // Inversion swaps the two bits of an axis: Left gives 0x01 normally and 0x02 with
    // InvertCameraX.
    if (Held(app::vkLeft)) keys |= invertX ? 0x02 : 0x01;
    if (Held(app::vkRight)) keys |= invertX ? 0x01 : 0x02;
    if (Held(app::vkPrior)) keys |= invertY ? 0x20 : 0x10;
    if (Held(app::vkNext)) keys |= invertY ? 0x10 : 0x20;
    // Modifiers are masked out, so holding only Shift (0x100) ends the movement, while Shift with
    // Up (0x104) continues it.
    if (keys & 0xFF) {
        TCameraFlyParams params;
        params.Key = keys;
        SendToList(KeyItems, cmCameraFly, &params);
        InvalidateView();
    } else {
        StopKeyTimer();
    }
}

// Does nothing when no timer runs, so the thumbnail is refreshed once for each run of key
// movement. The member is cleared before the timer is deleted, which lets the next KeyDown create
// a new one.
void TModPrint::StopKeyTimer() {
    if (!keyTimer_) return;
    QTimer* timer = keyTimer_;
    keyTimer_ = nullptr;
    KeyTimerID = 0;
    timer->stop();
    delete timer;
    RefreshThumbnail();
}

// ---------------------------------------------------------------------------------------------
// Mouse and wheel

TModuleResult TModPrint::MouseDown(app::TMouseButton button, std::uint8_t shift,
                                   render::TRenderContext* context, float x, float y) {
    if (button != app::mbLeft && button != app::mbRight)
        return app::TModule::MouseDown(button, shift, context, x, y);
    const std::int64_t now = static_cast<std::int64_t>(platform::Clock().TickCount64());
    const int interval =
        QGuiApplication::styleHints() ? QGuiApplication::styleHints()->mouseDoubleClickInterval() : 400;
    // Must come before the four assignments below, which overwrite the previous press it is
    // compared with.
    DoubleClick =
        IsDoubleClick(x, y, button, now, LastPressX, LastPressY, LastPressButton, LastPressTime, interval);
    LastPressX = x;
    LastPressY = y;
    LastPressButton = button;
    LastPressTime = now;
    HideForms();
    // From here on a filled DragItems means that the press hit a selected object. MouseMove uses
    // that to turn objects, and MouseUp uses it to tell a drag from a click.
    DragItems->Clear();
    if (!PrintScene) return app::TModule::MouseDown(button, shift, context, x, y);
    TOwned<TBaseList> selected = NewList(), picked = NewList();
    PrintScene->CollectSelected(selected.get());
    PickAt(x, y, picked.get());
    for (int i = 0; i < picked->Count; ++i)
        if (selected->IndexOf(picked->GetItem(i)) >= 0) {
            // One hit on a selected object takes the whole selection along, so all selected
            // objects turn together.
            DragItems->AddList(selected.get());
            return mrHandled;
        }
    return app::TModule::MouseDown(button, shift, context, x, y);
}

TModuleResult TModPrint::MouseMove(std::uint8_t shift, render::TRenderContext* context, std::uint16_t& out,
                                   float x, float y) {
    TModuleResult result;
    if ((shift & (app::shLeft | app::shRight)) && DragItems->Count > 0) {
        if (scene::TCommonCamera* camera = PrintCamera()) camera->StopFlight(true);
        app::TProjectSettings* settings = ProgramSettings();
        const float sx = settings && settings->InvertMouseX ? -1.0f : 1.0f;
        // Vertical movement is reversed by default: going from y 100 to 110 gives DY -10, or +10
        // with InvertMouse set.
        const float sy = settings && settings->InvertMouse ? 1.0f : -1.0f;
        TCameraTurnParams params;
        params.DX = sx * (x - LastMouseX);
        params.DY = sy * (y - LastMouseY);
        params.Shift = shift;
        SendToList(DragItems, cmCameraTurn, &params);
        InvalidateView();
        result = mrHandled;
    } else if ((shift & app::shMiddle) && PrintCamera()) {
        scene::TCommonCamera* camera = PrintCamera();
        camera->StopFlight(true);
        app::PanCameraByPointer(
            camera, context ? context : (app::ProjectController ? app::ProjectController->Context : nullptr),
            LastMouseX, LastMouseY, x, y);
        InvalidateView();
        result = mrHandled;
    } else {
        result = app::TModule::MouseMove(shift, context, out, x, y);
    }
    // Stored in every branch, also when no button is down, so the first step of a drag is measured
    // from the pointer's latest position and does not jump.
    LastMouseX = x;
    LastMouseY = y;
    return result;
}

TModuleResult TModPrint::MouseUp(app::TMouseButton button, std::uint8_t shift,
                                 render::TRenderContext* context, float x, float y) {
    // A double click on a selected object has filled DragItems, so DoubleClick is tested as well.
    // A single click on a selected object does not enter here and leaves the selection unchanged.
    if (button == app::mbLeft && (DoubleClick || DragItems->Count == 0) && PrintScene) {
        TOwned<TBaseList> picked = NewList(), selected = NewList();
        {
            TChangeMonitor* journal = app::ProjectController ? app::ProjectController->Journal : nullptr;
            // The selection changes are bracketed as one journal update. The catch block closes it
            // before rethrowing, so BeginUpdate and EndUpdate stay paired when a pick or a
            // selection change throws.
            if (journal) journal->BeginUpdate();
            try {
                // The place of the press decides, not that of the release, so a small slip of the
                // pointer does not change what is picked.
                PickAt(LastPressX, LastPressY, picked.get());
                PrintScene->CollectSelected(selected.get());
                // Only objects outside the pick are deselected, so one that stays selected is not
                // switched off and on. An empty pick clears the selection.
                for (int i = 0; i < selected->Count; ++i)
                    if (picked->IndexOf(selected->GetItem(i)) < 0)
                        if (auto* obj = dynamic_cast<scene::TBaseSceneObject*>(selected->GetItem(i)))
                            obj->SetSelected(false);
                for (int i = 0; i < picked->Count; ++i)
                    if (auto* obj = dynamic_cast<scene::TBaseSceneObject*>(picked->GetItem(i)))
                        obj->SetSelected(true);
            } catch (...) {
                if (journal) journal->EndUpdate();
                throw;
            }
            if (journal) journal->EndUpdate();
        }
        if (DoubleClick) OpenFormsFor(picked.get());
        InvalidateView();
        return mrHandled;
    }
    // One step is committed on release, however many turn commands MouseMove sent during the drag.
    if (DragItems->Count > 0) CommitStep(cmCameraTurn);
    RefreshThumbnail();
    return app::TModule::MouseUp(button, shift, context, x, y);
}

TModuleResult TModPrint::MouseWheel(std::uint8_t shift, int delta, render::TRenderContext* context, float x,
                                    float y) {
    if (!PrintScene) return app::TModule::MouseWheel(shift, delta, context, x, y);
    if (shift & app::shShift) {
        TOwned<TBaseList> picked = NewList();
        PickAt(x, y, picked.get());
        TSetSnapshotFocusParams params;
        // The two factors are reciprocal, so a notch up followed by a notch down restores the
        // focus: 100 becomes 110, then 100 again. The camera zoom below does the same with 1.05.
        params.Factor = delta > 0 ? 1.1 : 1 / 1.1;
        SendToList(picked.get(), cmSetSnapshotFocus, &params);
        if (params.Handled) RefreshThumbnail();
    } else if (scene::TCommonCamera* camera = PrintCamera()) {
        camera->StopFlight(true);
        camera->SetZoom(delta > 0 ? camera->Zoom * 1.05 : camera->Zoom / 1.05);
    }
    InvalidateView();
    return mrHandled;
}

// ---------------------------------------------------------------------------------------------
// The floating forms

void TModPrint::OpenFormsFor(TBaseList* picked) {
    // Detached first, so a null list or a pick in which no object answers leaves the forms without
    // a target.
    FormsTarget.Detach();
    if (!picked) return;
    TModifyZOffsetParams zoom;
    // Fetched before the command is sent, because ZoomBitmap paints the picture white. ShowZoomAt
    // then copies whatever the objects drew into it.
    zoom.Bitmap = Forms ? Forms->ZoomBitmap() : nullptr;
    SendToList(picked, cmModifyZOffset, &zoom);
    if (zoom.Handled && Forms)
        Forms->ShowZoomAt(zoom.Frame[0], zoom.Frame[1], zoom.CameraValue, zoom.Upper, zoom.Lower);
    for (int i = 0; i < picked->Count; ++i) {
        auto* obj = dynamic_cast<TBaseObject*>(picked->GetItem(i));
        if (!obj) continue;
        // A new record for each object keeps Handled from carrying over. The first object that
        // answers becomes the target and ends the loop, whereas the zoom command above goes to the
        // whole pick.
        TModifySnapshotParams read;
        read.Action = 0;
        obj->ExecuteCommand(cmModifySnapshot, &read);
        if (!read.Handled) continue;
        FormsTarget.SetTarget(obj);
        if (Forms)
            Forms->ShowRatioAt({read.Frame[0], read.Frame[1], read.Frame[2]},
                               {read.Frame[3], read.Frame[4], read.Frame[5]}, false, read.Focus, read.Ratio);
        break;
    }
}

} // namespace print
