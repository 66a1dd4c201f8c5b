/*
 * Lets the user drag a rectangle in the view and hands over the objects inside it. Start arms the
 * region, MouseMove shifts the far corner, and MouseUp disarms it, has the controller fill Picked,
 * then gives the result to the callback or to SelectPicked. Active gates the three mouse methods:
 * while it is false they return false and change nothing.
 */
#include "app/modules/SelectionRegion.h"

#include "app/modules/Modules.h"
#include "app/shell/Processor.h"

#include "foundation/BaseLists.h"
#include "scene/SceneObject.h"

#include <algorithm>

namespace app {

void TSelectionRegion::AfterCreate() {
    TBaseObject::AfterCreate();
    Include(Picked);
}

void TSelectionRegion::Create(foundation::TObject* owner) {
    TBaseObject::Create(owner);
    Picked = foundation::TBaseObject::CreateWithID<foundation::TBaseList>(this, 0);
}

void TSelectionRegion::Destroy() {
    foundation::FreeAndNil(Picked);
    TBaseObject::Destroy();
}

void TSelectionRegion::invalidate() {
    if (Controller) Controller->InvalidateView();
}

void TSelectionRegion::Start(bool hidden, int x, int y, TCallback callback) {
    Points.assign(1, {x, y});
    // A first rectangle one unit wide and high, so a click without a move still has an area to
    // pick in.
    Rect = {x, y, x + 1, y + 1};
    Hidden = hidden;
    Callback = std::move(callback);
    Active = true;
    invalidate();
}

bool TSelectionRegion::MouseDown(std::uint8_t button, std::uint8_t, int x, int y) {
    if (!Active || button != mbLeft) return false;
    Points.emplace_back(x, y);
    invalidate();
    return true;
}

bool TSelectionRegion::MouseMove(std::uint8_t shift, int x, int y) {
    if (!Active || !(shift & shLeft)) return false;
    Rect.Right = x;
    Rect.Bottom = y;
    // The rectangle never collapses to a line.
    if (Rect.Right == Rect.Left) --Rect.Left;
    // The start edge moves, not the pointer edge: with Top at 100, a pointer back at y 100 gives
    // Top 99 and Bottom 100. The shifted Top then stays for the rest of the drag.
    if (Rect.Bottom == Rect.Top) --Rect.Top;
    invalidate();
    return true;
}

bool TSelectionRegion::MouseUp(std::uint8_t button, std::uint8_t shift, int, int) {
    if (!Active || button != mbLeft) return false;
    Active = false;
    render::TRect r;
    // The answer is ignored on purpose: FrameRect fills the rectangle for a hidden region too, so
    // hiding stops the drawing but not the pick.
    FrameRect(r);
    if (Controller) Controller->PickObjectsInRect(r, Picked, 0);
    if (Callback)
        Callback(*this, shift);
    else
        SelectPicked(shift);
    // The picks name scene objects that a new project or a load frees: none are kept past the
    // region (the project's walks reach this list).
    Picked->Clear();
    invalidate();
    return true;
}

bool TSelectionRegion::FrameRect(render::TRect& rect) const {
    // Dragging up and left leaves Right below Left: a start at x 50 and a pointer at x 20 come out
    // as Left 20, Right 50.
    rect.Left = std::min(Rect.Left, Rect.Right);
    rect.Right = std::max(Rect.Left, Rect.Right);
    rect.Top = std::min(Rect.Top, Rect.Bottom);
    rect.Bottom = std::max(Rect.Top, Rect.Bottom);
    return !Hidden;
}

void TSelectionRegion::DrawFrame() {
    render::TRect r;
    if (!FrameRect(r)) return;
    if (Controller && Controller->ViewWindow) Controller->ViewWindow->DrawFocusRect(r);
}

void TSelectionRegion::SelectPicked(std::uint8_t shift) {
    const bool select = (shift & shCtrl) == 0;
    for (int i = 0; i < Picked->Count; ++i)
        if (auto* selectable = dynamic_cast<scene::ISelectable*>(Picked->Items[i]))
            selectable->SetSelected(select);
    invalidate();
}

} // namespace app
