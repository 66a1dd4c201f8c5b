/*
 * Helpers over the T2DRender interface: one makes a renderer and opens it on a target, two turn a
 * pair of corners into segment or polygon calls, and one unpacks a colour. They keep no state.
 */
#include "render/Render2D.h"

namespace render {

using namespace foundation;

T2DRender* CreateOn(T2DRenderClass renderClass, void* target, int width, int height, float dpiX, float dpiY) {
    // A null class gives a null renderer, which the rectangle helpers below accept and ignore.
    if (!renderClass) return nullptr;
    T2DRender* renderer = renderClass(nullptr);
    if (renderer) renderer->Init(target, width, height, dpiX, dpiY);
    return renderer;
}

void DrawRectangleOutline(T2DRender* renderer, const TVec3d& a, const TVec3d& b, std::uint32_t colour,
                          double width) {
    if (!renderer) return;
    const double z = a.z;
    renderer->DrawSegment({a.x, a.y, z}, {b.x, a.y, z}, colour, width, 0, 0);
    renderer->DrawSegment({b.x, a.y, z}, {b.x, b.y, z}, colour, width, 0, 0);
    renderer->DrawSegment({b.x, b.y, z}, {a.x, b.y, z}, colour, width, 0, 0);
    renderer->DrawSegment({a.x, b.y, z}, {a.x, a.y, z}, colour, width, 0, 0);
}

void FillRectangle(T2DRender* renderer, const TVec3d& a, const TVec3d& b, std::uint32_t colour) {
    if (!renderer) return;
    const double z = a.z;
    renderer->FillPolygon({{a.x, a.y, z}, {b.x, a.y, z}, {b.x, b.y, z}, {a.x, b.y, z}}, colour);
}

TVec4s ARGBToFloatColor(std::uint32_t c) {
    // Alpha sits in the top byte but comes last in the result: 0x80FF0000 gives (1, 0, 0,
    // 128/255), about 0.502 alpha.
    return {static_cast<float>((c >> 16) & 255) / 255.0f, static_cast<float>((c >> 8) & 255) / 255.0f,
            static_cast<float>(c & 255) / 255.0f, static_cast<float>((c >> 24) & 255) / 255.0f};
}

} // namespace render
