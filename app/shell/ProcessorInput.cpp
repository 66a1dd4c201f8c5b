/*
 * Turns the view's input events into calls on the active module and answers whether the event was
 * handled. KeyDown takes its own key combinations before the module sees them, while mouse
 * presses, moves and releases go first to the selection region if it is active. Everything else
 * passes straight through with ModuleContext, which is null between FreeContext and the next
 * successful CreateDevice. Without an active module the forwarded events count as not handled.
 */
#include "app/shell/Processor.h"

#include "app/modules/SelectionRegion.h"

#include "render/RenderContext.h"
#include "services/UserActionsLog.h"

namespace app {

// ---------------------------------------------------------------------------------------------
// Input

std::uint8_t TProcessor::ShiftState() {
    std::uint8_t shift = 0;
    // The key state is negative while the key is down, because the high bit of the 16-bit result
    // is its sign.
    if (services::LoggedGetKeyState(vkShift) < 0) shift |= shShift;
    if (services::LoggedGetKeyState(vkMenu) < 0) shift |= shAlt;
    if (services::LoggedGetKeyState(vkControl) < 0) shift |= shCtrl;
    return shift;
}

bool TProcessor::KeyDown(std::uint16_t& key, std::uint8_t shift) {
    const bool ctrl = (shift & shCtrl) != 0;
    if (ctrl && key == 'Z') {
        // Alt is not looked at, so Ctrl+Alt+Z also undoes. The key counts as handled even when the
        // journal had nothing to replay.
        if (shift & shShift)
            Redo();
        else
            Undo();
        return true;
    }
    if (ctrl && key == 'P') {
        if (ActiveModule) ActiveModule->CtrlPAction();
        InvalidateView();
        return true;
    }
    if (ctrl && key == 'W') {
        render::Wireframe = !render::Wireframe;
        InvalidateView();
        return true;
    }
    if (ctrl && key == 'L') {
        if (ActiveModule) ActiveModule->CtrlLAction();
        InvalidateView();
        return true;
    }
    // The Ctrl branches above do not test for Q, so this combination gets here. No InvalidateView
    // follows, since a repaint would draw the normal frame over the pick image.
    if (key == 'Q' && (shift & (shShift | shAlt | shCtrl)) == (shShift | shAlt | shCtrl)) {
        RenderPickPass(0, true);
        return true;
    }
    return ActiveModule && IsHandled(ActiveModule->KeyDown(key, shift, ModuleContext));
}

bool TProcessor::KeyPress(char32_t& character) {
    return ActiveModule && IsHandled(ActiveModule->KeyPress(character, ModuleContext));
}

bool TProcessor::KeyUp(std::uint16_t& key, std::uint8_t shift) {
    return ActiveModule && IsHandled(ActiveModule->KeyUp(key, shift, ModuleContext));
}

bool TProcessor::MouseDown(TMouseButton button, std::uint8_t shift, int x, int y) {
    // When the region takes the press, the module never sees it and the caller still gets false.
    // MouseMove and MouseUp follow the same rule.
    if (SelectionRegion && SelectionRegion->Active && SelectionRegion->MouseDown(button, shift, x, y))
        return false;
    return ActiveModule && IsHandled(ActiveModule->MouseDown(button, shift, ModuleContext,
                                                             static_cast<float>(x), static_cast<float>(y)));
}

bool TProcessor::MouseMove(std::uint8_t shift, int x, int y) {
    if (SelectionRegion && SelectionRegion->Active && SelectionRegion->MouseMove(shift, x, y)) return false;
    // Only fills the module's reference parameter; whatever the module leaves in it is dropped.
    std::uint16_t ignored = 0;
    return ActiveModule && IsHandled(ActiveModule->MouseMove(shift, ModuleContext, ignored,
                                                             static_cast<float>(x), static_cast<float>(y)));
}

bool TProcessor::MouseUp(TMouseButton button, std::uint8_t shift, int x, int y) {
    if (SelectionRegion && SelectionRegion->Active && SelectionRegion->MouseUp(button, shift, x, y))
        return false;
    return ActiveModule && IsHandled(ActiveModule->MouseUp(button, shift, ModuleContext,
                                                           static_cast<float>(x), static_cast<float>(y)));
}

bool TProcessor::MouseWheel(std::uint8_t shift, int delta, int screenX, int screenY) {
    return ActiveModule &&
           IsHandled(ActiveModule->MouseWheel(shift, delta, ModuleContext, static_cast<float>(screenX),
                                              static_cast<float>(screenY)));
}

bool TProcessor::DragOver(foundation::TObject* source, int x, int y, int state, bool& accept) {
    // In the module's drag methods the context stands between x and y, unlike in its mouse
    // methods.
    return ActiveModule && IsHandled(ActiveModule->DragOver(source, static_cast<float>(x), ModuleContext,
                                                            static_cast<float>(y), state, accept));
}

bool TProcessor::DragDrop(foundation::TObject* source, int x, int y) {
    return ActiveModule && IsHandled(ActiveModule->DragDrop(source, static_cast<float>(x), ModuleContext,
                                                            static_cast<float>(y)));
}

bool TProcessor::DragCancelled() {
    return ActiveModule && IsHandled(ActiveModule->DragCancelled(ModuleContext));
}

} // namespace app
