#pragma once
// The abstract 2D drawing interface: lines, points, dimension lines, triangles, polygons, texts,
// images, a clip rectangle and a matrix stack. Every render context owns one overlay renderer
// (drawn over the 3D frame, taking 3D positions) and one immediate renderer (drawing at once on a
// page in millimetres) of the classes the engine was given; pages make renderers of Render2DClass.
//
// Conventions: points are TVec3d; colours A8R8G8B8; widths and sizes doubles; line caps are the
// page library's cap codes; a rectangle is two corners of which x and y are used; alignments are
// -1 (left or top), 0 (centre), 1 (right or bottom). While Suspended is set nothing is drawn.
// Operations a renderer does not implement do nothing here.
#include "foundation/BaseClass.h"
#include "foundation/VectorTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace foundation {
class TStream;
}

namespace render {

class TRenderContext;
struct TBitmap;

class T2DRender : public foundation::TObject {
public:
    explicit T2DRender(TRenderContext* context) : Context(context) {}

    // Fields, in order.
    std::uint8_t Suspended = 0;
    float DeviceDpiX = 0, DeviceDpiY = 0; // the target's resolution (0 for the overlay)
    TRenderContext* Context;

    // --- virtual operations, in slot order
    // Opens drawing on a target (a page painter or device) of the size and resolution.
    virtual void Init(void* target, int width, int height, float dpiX, float dpiY) {
        (void)target, (void)width, (void)height, (void)dpiX, (void)dpiY;
    }
    virtual void SetClipRect(double x, double y, double width, double height) {
        (void)x, (void)y, (void)width, (void)height;
    }
    virtual void ResetClip() {}
    virtual void Clear(std::uint32_t colour) { (void)colour; }
    virtual void DrawSegment(const foundation::TVec3d& p1, const foundation::TVec3d& p2, std::uint32_t colour,
                             double width, int startCap, int endCap) {
        (void)p1, (void)p2, (void)colour, (void)width, (void)startCap, (void)endCap;
    }
    // kind 1: pairs of points, 2: a polyline.
    virtual void DrawSegments(const std::vector<foundation::TVec3d>& points, std::uint32_t colour,
                              double width, int reserved, int startCap, int endCap, int kind) {
        (void)points, (void)colour, (void)width, (void)reserved, (void)startCap, (void)endCap, (void)kind;
    }
    virtual void DrawPoint(const foundation::TVec3d& position, std::uint32_t colour, double size) {
        (void)position, (void)colour, (void)size;
    }
    virtual void DrawScreenPoint(int x, int y, std::uint32_t colour, double size) {
        (void)x, (void)y, (void)colour, (void)size;
    }
    // text nullptr: the length; extensionCounts: low byte at P1, high byte at P2.
    virtual void DrawAlignedDimension(const foundation::TVec3d& p1, const foundation::TVec3d& p2,
                                      double offset, const std::string* text, double extensionStep,
                                      int extensionCounts) {
        (void)p1, (void)p2, (void)offset, (void)text, (void)extensionStep, (void)extensionCounts;
    }
    virtual void DrawVerticalDimension(const foundation::TVec3d& p1, const foundation::TVec3d& p2,
                                       double offset, const std::string* text, double extensionStep,
                                       int extensionCounts) {
        (void)p1, (void)p2, (void)offset, (void)text, (void)extensionStep, (void)extensionCounts;
    }
    virtual void DrawHorizontalDimension(const foundation::TVec3d& p1, const foundation::TVec3d& p2,
                                         double offset, const std::string* text, double extensionStep,
                                         int extensionCounts) {
        (void)p1, (void)p2, (void)offset, (void)text, (void)extensionStep, (void)extensionCounts;
    }
    virtual void DrawTriangle(const foundation::TVec3d& p1, const foundation::TVec3d& p2,
                              const foundation::TVec3d& p3, std::uint32_t colour, int unused1, int unused2) {
        (void)p1, (void)p2, (void)p3, (void)colour, (void)unused1, (void)unused2;
    }
    virtual void FillPolygon(const std::vector<foundation::TVec3d>& points, std::uint32_t colour) {
        (void)points, (void)colour;
    }
    virtual void DrawTextAt(const std::string& text, const foundation::TVec3d& position, int horizontal,
                            int vertical, const std::string& fontName, double size, std::uint32_t style,
                            std::uint32_t colour) {
        (void)text, (void)position, (void)horizontal, (void)vertical, (void)fontName, (void)size, (void)style,
            (void)colour;
    }
    virtual void DrawTextInRect(const std::string& text, const foundation::TVec3d& corner1,
                                const foundation::TVec3d& corner2, int horizontal, int vertical,
                                const std::string& fontName, int size, std::uint32_t style,
                                std::uint32_t colour, bool noTrimming, bool noWrap) {
        (void)text, (void)corner1, (void)corner2, (void)horizontal, (void)vertical, (void)fontName,
            (void)size, (void)style, (void)colour, (void)noTrimming, (void)noWrap;
    }
    virtual void DrawImage(const foundation::TVec3d& corner1, const foundation::TVec3d& corner2,
                           foundation::TStream* image, float opacity) {
        (void)corner1, (void)corner2, (void)image, (void)opacity;
    }
    // sourceRect: x, y, width and height in the bitmap's pixels, or nullptr for all of it.
    virtual void DrawTextureImage(const foundation::TVec3d& corner1, const foundation::TVec3d& corner2,
                                  const TBitmap& bitmap, const int* sourceRect) {
        (void)corner1, (void)corner2, (void)bitmap, (void)sourceRect;
    }
    // Called by the context at the start and the end of a scene.
    virtual void BeginDraw() {}
    virtual void EndDraw() {}
    // Called by the context's Present: puts the overlay picture on the frame.
    virtual void DrawOverlayImage() {}
    virtual void SetOverlayImage(foundation::TStream* image) { (void)image; }
    virtual void PushMatrix() {}
    virtual void PopMatrix() {}
    virtual void MultMatrix(const foundation::TMat4d& matrix) { (void)matrix; }
    virtual void DrawSprite(int x, int y, const TBitmap& bitmap) { (void)x, (void)y, (void)bitmap; }
};

// A class of 2D renderer: its virtual constructor.
using T2DRenderClass = T2DRender* (*)(TRenderContext* context);

template <class T>
T2DRender* Make2DRender(TRenderContext* context) {
    return new T(context);
}

// A renderer of the class made without a context and opened on a target.
T2DRender* CreateOn(T2DRenderClass renderClass, void* target, int width, int height, float dpiX, float dpiY);
// The outline of a rectangle as four segments with caps 0, at the first corner's z.
void DrawRectangleOutline(T2DRender* renderer, const foundation::TVec3d& corner1,
                          const foundation::TVec3d& corner2, std::uint32_t colour, double width);
// The rectangle filled as a polygon of its four corners at the first corner's z.
void FillRectangle(T2DRender* renderer, const foundation::TVec3d& corner1, const foundation::TVec3d& corner2,
                   std::uint32_t colour);
// Red, green, blue and alpha of an A8R8G8B8 colour, each byte / 255.
foundation::TVec4s ARGBToFloatColor(std::uint32_t colour);

} // namespace render
