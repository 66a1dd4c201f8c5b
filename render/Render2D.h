#pragma once
// The 2D renderer of a render context: the context makes one overlay renderer (drawn over the 3D
// frame) and one immediate renderer from the classes the engine was given. This is the part of the
// 2D interface the context itself calls; the drawing operations live in the classes derived here.
#include "foundation/BaseClass.h"

namespace render {

class TRenderContext;

class T2DRender : public foundation::TObject {
public:
    explicit T2DRender(TRenderContext* context) : Context(context) {}

    TRenderContext* Context;

    // Called by the context at the start and the end of a scene.
    virtual void BeginDraw() {}
    virtual void EndDraw() {}
    // Called by the context's Present: puts the overlay picture on the frame.
    virtual void DrawOverlayImage() {}
};

// A class of 2D renderer: its virtual constructor.
using T2DRenderClass = T2DRender* (*)(TRenderContext* context);

template <class T>
T2DRender* Make2DRender(TRenderContext* context) {
    return new T(context);
}

} // namespace render
