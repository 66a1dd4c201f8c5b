#pragma once
// The print view's last frame, kept on the device with a key of everything it was drawn from: the
// view (its size, the camera's projection and view), the process-wide settings the drawing reads
// and, walked as the main pass walks the print scene, every object drawn (its class and place in
// the tree, matrix, visibility, selection, geometry with its change stamp, material colours and
// textures with their content stamps, the texts with their fonts). A frame whose key is the kept one
// is the kept picture copied back; any difference draws the scene anew, whether or not the change
// was signalled. An object the key cannot follow (a class of another layer that draws, a branch
// cache, a live picture about to be rendered again) keeps no frame.
#include "render/Resources.h"

#include <cstdint>
#include <string>

namespace render {
class TRenderContext;
}
namespace scene {
class TScene;
}

namespace print {

// The key of what the scene's main pass draws on the context with the flags now; false (the key
// left incomplete) when the scene holds something whose drawing the key cannot follow.
bool ViewFrameKey(render::TRenderContext* context, scene::TScene* scene, std::uint32_t flags,
                  std::string& key);

class TKeptViewFrame {
public:
    bool Enabled = true;
    std::uint64_t FramesShown = 0; // frames copied from the kept one

    // Whether a picture is kept and the scene's key now is the one it was drawn with.
    bool Matches(render::TRenderContext* context, scene::TScene* scene, std::uint32_t flags);
    // The kept picture copied onto the context's back buffer; false when there was none to copy.
    bool Show(render::TRenderContext* context);
    // Before the scene is drawn anew: its key as it is then.
    void BeginDraw(render::TRenderContext* context, scene::TScene* scene, std::uint32_t flags);
    // After it was drawn: the frame kept with the key taken before (nothing kept without one).
    void EndDraw(render::TRenderContext* context);
    // Nothing kept (the device's surfaces let go).
    void Forget();

private:
    render::TRenderTarget frame_;
    std::string kept_, drawing_;
    bool keptValid_ = false, drawingValid_ = false;
};

} // namespace print
