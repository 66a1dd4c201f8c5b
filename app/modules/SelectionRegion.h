#pragma once
// The rubber-band selection region of the 3D view: started by a module at a view point, it grows
// with left-button moves and picks the objects inside its rectangle when the left button is
// released. While it is active the controller gives it every press, move and release first.
#include "foundation/BaseClass.h"
#include "render/RenderTypes.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace foundation {
class TBaseList;
}

namespace app {

class TProcessor;

class TSelectionRegion : public foundation::TBaseObject {
public:
    using TCallback = std::function<void(TSelectionRegion& region, std::uint8_t shift)>;

    bool Active = false;
    bool Hidden = false;
    foundation::TBaseList* Picked = nullptr; // owned pick list; the objects are not
    render::TRect Rect;
    std::vector<std::pair<std::int32_t, std::int32_t>> Points;
    TCallback Callback;
    TProcessor* Controller = nullptr;

    void AfterCreate() override;
    void Create(foundation::TObject* owner) override;
    void Destroy() override;

    // Begins a region at a view point; without a callback the region selects what it picked.
    void Start(bool hidden, int x, int y, TCallback callback = nullptr);
    // Each answers whether the region took the event (the shift byte carries the held buttons).
    bool MouseDown(std::uint8_t button, std::uint8_t shift, int x, int y);
    bool MouseMove(std::uint8_t shift, int x, int y);
    bool MouseUp(std::uint8_t button, std::uint8_t shift, int x, int y);
    // The frame between the ordered edges; nothing while hidden.
    bool FrameRect(render::TRect& rect) const;
    void DrawFrame();
    // Selects every picked object that is selectable, or deselects it with Ctrl held.
    void SelectPicked(std::uint8_t shift);

private:
    void invalidate();
};

} // namespace app
