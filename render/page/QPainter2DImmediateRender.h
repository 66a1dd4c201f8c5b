#pragma once
// The 2D renderer of printed and exported pages: it draws at once through a QPainter open on a
// QImage, a QPdfWriter or a QPrinter. Its coordinates are millimetres of the page with the origin at
// the page centre and y up, so that print items, plans and tile schemes are laid out in page
// millimetres whatever the device's resolution. The program makes it Render2DClass, of which
// printing makes the renderer of each page (CreateOn).
//
// Units. Init takes the page in pixels at a requested resolution; one millimetre is DpiX / 25.4
// device pixels across and DeviceDpiY x Scale / 25.4 down, Scale = DpiX / DeviceDpiX (the device's
// own resolution). A point (x, y) is drawn at (x, -y) in world units; the world transform, the top
// of MatrixStack, then adds the page centre, so that the page's matrix stack works in y-up terms
// while the painter works y-down (MultMatrix conjugates by the flip). Fonts are sized in points at
// the requested resolution: a size s takes the cached font of s x Scale points of the device.
#include "render/Render2D.h"

#include "foundation/MatrixStack.h"

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QPen>
#include <QTransform>

#include <memory>
#include <string>
#include <vector>

class QPainter;

namespace render {

struct TFontCacheItem {
    std::string Name;
    float Size = 0; // points
    int Style = 0;  // bit 0 bold, 1 italic, 2 underline, 3 strike-out
    QFont Font;
};

class TQPainter2DImmediateRender : public T2DRender {
public:
    // Without a context the renderer waits for Init; with one it opens drawing on the context's
    // painter (GetDC) at the back buffer's size and the painter's resolution, and gives the painter
    // back when it is freed.
    explicit TQPainter2DImmediateRender(TRenderContext* context);
    ~TQPainter2DImmediateRender() override;

    // Fields, in order.
    int PageWidthPx = 0, PageHeightPx = 0;
    double PageWidthMM = 0, PageHeightMM = 0;
    QPainter* Graphics = nullptr; // the target's painter (not owned)
    QPen Pen;
    QBrush Brush;
    foundation::TDMatrixStack MatrixStack;
    std::unique_ptr<QImage> OverlayImage;
    std::vector<std::unique_ptr<TFontCacheItem>> FontCache;
    QTransform GdiMatrix; // the world transform as last applied
    float Scale = 1.0f;
    int InterpolationMode = 0; // the page library's mode: 5 nearest neighbour, others smooth

    // target: a QPainter* open on its device. A nil target does nothing; a resolution of 0 takes the
    // device's, a size of 0 the device's.
    void Init(void* target, int width, int height, float dpiX, float dpiY) override;
    void SetInterpolationMode(int mode);
    // The cached font of exactly that name, style and point size, made when missing.
    const QFont& FindOrAddFont(const std::string& name, int style, float size);

    void SetClipRect(double x, double y, double width, double height) override;
    void ResetClip() override;
    void Clear(std::uint32_t colour) override;
    void DrawSegment(const foundation::TVec3d& p1, const foundation::TVec3d& p2, std::uint32_t colour,
                     double width, int startCap, int endCap) override;
    void DrawSegments(const std::vector<foundation::TVec3d>& points, std::uint32_t colour, double width,
                      int reserved, int startCap, int endCap, int kind) override;
    void FillPolygon(const std::vector<foundation::TVec3d>& points, std::uint32_t colour) override;
    void DrawTextInRect(const std::string& text, const foundation::TVec3d& corner1,
                        const foundation::TVec3d& corner2, int horizontal, int vertical,
                        const std::string& fontName, int size, std::uint32_t style, std::uint32_t colour,
                        bool noTrimming, bool noWrap) override;
    // Any format Qt reads; an opacity below 1 scales the picture's alpha.
    void DrawImage(const foundation::TVec3d& corner1, const foundation::TVec3d& corner2,
                   foundation::TStream* image, float opacity) override;
    // sourceRect: x, y, width and height in the bitmap's pixels; drawn without smoothing of edges.
    void DrawTextureImage(const foundation::TVec3d& corner1, const foundation::TVec3d& corner2,
                          const TBitmap& bitmap, const int* sourceRect) override;
    // The overlay picture at its pixel size for the page's resolution in the page's lower right
    // corner.
    void DrawOverlayImage() override;
    void SetOverlayImage(foundation::TStream* image) override;
    void PushMatrix() override;
    void PopMatrix() override;
    void MultMatrix(const foundation::TMat4d& matrix) override;
    // Raises "not supported".
    void DrawSprite(int x, int y, const TBitmap& bitmap) override;

    // The rectangle of two corners (lower left, upper right) in world units.
    static QRectF WorldRect(const foundation::TVec3d& corner1, const foundation::TVec3d& corner2);

private:
    void applyTransform();
    void setPen(std::uint32_t colour, double width, int startCap, int endCap);
    // Device pixels per millimetre across and down.
    double unitsX() const;
    double unitsY() const;
    QTransform deviceTransform_; // the painter's own when drawing was opened
    void* heldDC_ = nullptr;     // the context's painter, given back when the renderer goes
};

} // namespace render
