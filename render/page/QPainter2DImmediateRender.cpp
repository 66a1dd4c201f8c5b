/*
 * Draws page items straight away through the QPainter held in Graphics. Init measures the page and
 * loads the page centre as the base matrix; applyTransform then joins the top of MatrixStack, the
 * scale from millimetres to device pixels and the painter's own transform. MultMatrix and
 * PopMatrix change the stack and apply it again, so painter and stack stay in step. The drawing
 * methods flip y on their points through World or WorldRect. Those that need other painter
 * settings for one item put them back afterwards, as later items share the same painter.
 */
#include "render/page/QPainter2DImmediateRender.h"

#include "render/RenderContext.h"

#include "foundation/Exceptions.h"
#include "foundation/Streams.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPolygonF>

#include <cmath>

namespace render {

using namespace foundation;

namespace {

// Flips the y-up page point into the painter's y-down units: (10, 20) becomes (10, -20).
QPointF World(const TVec3d& p) {
    return {p.x, -p.y};
}

// The page library's line caps: 0 flat, 1 square, 2 round (anchors and custom caps draw flat).
Qt::PenCapStyle CapOf(int cap) {
    switch (cap) {
    case 1: return Qt::SquareCap;
    case 2: return Qt::RoundCap;
    default: return Qt::FlatCap;
    }
}

// -1 near, 0 centre, 1 far.
int AlignmentOf(int horizontal, int vertical) {
    int flags = horizontal < 0 ? Qt::AlignLeft : horizontal == 0 ? Qt::AlignHCenter : Qt::AlignRight;
    flags |= vertical < 0 ? Qt::AlignTop : vertical == 0 ? Qt::AlignVCenter : Qt::AlignBottom;
    return flags;
}

// The words of a line that fit the width (at least the first).
QString TrimToWords(const QString& text, const QFontMetricsF& metrics, double width) {
    QString s = text;
    // Drops one word from the end per round until the rest fits. If "red green blue" is too wide,
    // the last space is at 9 and "red green" is measured next.
    while (metrics.horizontalAdvance(s) > width) {
        const qsizetype space = s.trimmed().lastIndexOf(QLatin1Char(' '));
        // A single word has no space left to cut at, so it is kept whole even when it is wider
        // than the rectangle.
        if (space <= 0) break;
        s = s.left(space);
    }
    return s;
}

} // namespace

TQPainter2DImmediateRender::TQPainter2DImmediateRender(TRenderContext* context) : T2DRender(context) {
    // Pen and brush start fully transparent; the methods that use them set the colour first.
    Pen = QPen(QColor::fromRgba(0), 1);
    Brush = QBrush(QColor::fromRgba(0), Qt::SolidPattern);
    if (!context) return;
    heldDC_ = context->GetDC();
    if (heldDC_) Init(heldDC_, context->BackBufferWidth, context->BackBufferHeight, 0, 0);
}

TQPainter2DImmediateRender::~TQPainter2DImmediateRender() {
    // Only a painter taken from the context in the constructor is given back. One handed to Init
    // stays with its caller.
    if (heldDC_ && Context) Context->ReleaseDC(heldDC_);
}

void TQPainter2DImmediateRender::Init(void* target, int width, int height, float dpiX, float dpiY) {
    auto* painter = static_cast<QPainter*>(target);
    // A painter that is not open on a device leaves the renderer as it was, with any earlier page
    // still in force.
    if (!painter || !painter->device()) return;
    QPaintDevice* device = painter->device();
    DeviceDpiX = static_cast<float>(device->logicalDpiX());
    DeviceDpiY = static_cast<float>(device->logicalDpiY());
    if (dpiX <= 0) dpiX = DeviceDpiX;
    if (dpiY <= 0) dpiY = DeviceDpiY;
    PageWidthPx = width > 0 ? width : device->width();
    PageHeightPx = height > 0 ? height : device->height();
    // For a page of 2480 x 3508 pixels asked for at 300 dpi on a device of 96 dpi, Scale is 3.125,
    // the page measures about 210 x 297 mm and one millimetre takes 96 x 3.125 / 25.4, about 11.8
    // pixels.
    Scale = DeviceDpiX > 0 ? dpiX / DeviceDpiX : 1.0f;
    PageWidthMM = PageWidthPx / static_cast<double>(dpiX) * 25.4;
    PageHeightMM = PageHeightPx / static_cast<double>(dpiY) * 25.4;
    // The painter's own transform (a printer's page offset, say) stays under the page's; opened
    // again on the same painter, the one kept from the first opening.
    if (painter != Graphics) deviceTransform_ = painter->transform();
    Graphics = painter;
    // Needs the page size in millimetres worked out above. The offsets are positive in both
    // directions because the painter's y runs down from the top edge.
    MatrixStack.LoadMatrix(Mat4dMakeTranslation({PageWidthMM / 2, PageHeightMM / 2, 0}));
    applyTransform();
}

double TQPainter2DImmediateRender::unitsX() const {
    return DeviceDpiX * Scale / 25.4;
}

double TQPainter2DImmediateRender::unitsY() const {
    return DeviceDpiY * Scale / 25.4;
}

// Keeps the x and y parts of the matrix's axes and of its translation and drops z, since the
// painter works in a plane. Qt applies the left factor of a product first: world millimetres, then
// device pixels, then the painter's own transform. On the 2480 x 3508 page above, the origin thus
// lands on pixel (1240, 1754).
void TQPainter2DImmediateRender::applyTransform() {
    const TMat4d& m = MatrixStack.Top();
    GdiMatrix = QTransform(m[0].x, m[0].y, m[1].x, m[1].y, m[3].x, m[3].y);
    if (Graphics)
        Graphics->setTransform(GdiMatrix * QTransform::fromScale(unitsX(), unitsY()) * deviceTransform_);
}

void TQPainter2DImmediateRender::SetInterpolationMode(int mode) {
    InterpolationMode = mode;
    if (Graphics) Graphics->setRenderHint(QPainter::SmoothPixmapTransform, mode != 5);
}

const QFont& TQPainter2DImmediateRender::FindOrAddFont(const std::string& name, int style, float size) {
    // Sizes are compared exactly, so two sizes that differ only by rounding get separate entries.
    for (const auto& item : FontCache)
        if (item->Size == size && item->Style == style && item->Name == name) return item->Font;
    auto item = std::make_unique<TFontCacheItem>();
    item->Name = name;
    item->Size = size;
    item->Style = style;
    item->Font = QFont(QString::fromStdString(name));
    // Qt wants a point size above 0. The item keeps the size asked for, so the same request finds
    // it again.
    item->Font.setPointSizeF(size > 0 ? size : 1);
    item->Font.setBold((style & 1) != 0);
    item->Font.setItalic((style & 2) != 0);
    item->Font.setUnderline((style & 4) != 0);
    item->Font.setStrikeOut((style & 8) != 0);
    FontCache.push_back(std::move(item));
    // Each item has its own allocation, so a font returned earlier stays where it is when the
    // vector grows.
    return FontCache.back()->Font;
}

// The upper corner gives the top edge once y is flipped: corners (0, 0) and (50, 20) make a
// rectangle at (0, -20), 50 wide and 20 high. With the corners swapped, width and height come out
// negative.
QRectF TQPainter2DImmediateRender::WorldRect(const TVec3d& a, const TVec3d& b) {
    return {a.x, -b.y, b.x - a.x, b.y - a.y};
}

// Uses Graphics unchecked, so callers test it first. The width is in millimetres because the
// painter's transform scales the pen; a width of 0 is Qt's cosmetic pen, one device pixel at any
// scale.
void TQPainter2DImmediateRender::setPen(std::uint32_t colour, double width, int startCap, int endCap) {
    (void)endCap; // a pen has one cap for both ends: the start's
    Pen.setColor(QColor::fromRgba(colour));
    Pen.setWidthF(width);
    Pen.setCapStyle(CapOf(startCap));
    Graphics->setPen(Pen);
}

void TQPainter2DImmediateRender::SetClipRect(double x, double y, double width, double height) {
    // The rectangle goes to the painter as given, without the flip of y the drawing methods make,
    // and is read under the transform in force now. Matrix changes made later do not move the
    // clip.
    if (Graphics) Graphics->setClipRect(QRectF(x, y, width, height), Qt::ReplaceClip);
}

void TQPainter2DImmediateRender::ResetClip() {
    if (Graphics) Graphics->setClipping(false);
}

void TQPainter2DImmediateRender::Clear(std::uint32_t colour) {
    if (Suspended || !Graphics) return;
    Graphics->save();
    // Without the page's transform the rectangle below is in device pixels and covers the whole
    // device.
    Graphics->resetTransform();
    // Source mode replaces the pixels, alpha included; blended as usual, a transparent colour
    // would change nothing.
    Graphics->setCompositionMode(QPainter::CompositionMode_Source);
    Graphics->fillRect(QRect(0, 0, Graphics->device()->width(), Graphics->device()->height()),
                       QColor::fromRgba(colour));
    Graphics->restore();
}

void TQPainter2DImmediateRender::DrawSegment(const TVec3d& p1, const TVec3d& p2, std::uint32_t colour,
                                             double width, int startCap, int endCap) {
    if (Suspended || !Graphics) return;
    setPen(colour, width, startCap, endCap);
    Graphics->drawLine(World(p1), World(p2));
}

void TQPainter2DImmediateRender::DrawSegments(const std::vector<TVec3d>& points, std::uint32_t colour,
                                              double width, int, int startCap, int endCap, int kind) {
    // Kind 1 takes the points in pairs as separate lines, kind 2 joins them into one line; other
    // kinds draw nothing.
    if (Suspended || !Graphics || (kind != 1 && kind != 2)) return;
    setPen(colour, width, startCap, endCap);
    if (kind == 1) {
        // A last point without a partner is left out: five points give two lines.
        for (std::size_t e = 0; 2 * e + 1 < points.size(); ++e)
            Graphics->drawLine(World(points[2 * e + 1]), World(points[2 * e]));
        return;
    }
    QPolygonF line;
    for (const TVec3d& p : points)
        line << World(p);
    // Drawn as one path, so the pen joins the corners instead of capping each piece.
    Graphics->drawPolyline(line);
}

void TQPainter2DImmediateRender::FillPolygon(const std::vector<TVec3d>& points, std::uint32_t colour) {
    if (Suspended || !Graphics || points.empty()) return;
    Brush.setColor(QColor::fromRgba(colour));
    QPolygonF polygon;
    for (const TVec3d& p : points)
        polygon << World(p);
    // Keeps the missing outline and the fill from reaching what is drawn next.
    Graphics->save();
    Graphics->setPen(Qt::NoPen);
    Graphics->setBrush(Brush);
    // Where the outline overlaps itself, areas enclosed an even number of times stay empty, so one
    // point list can describe a shape with a hole.
    Graphics->drawPolygon(polygon, Qt::OddEvenFill);
    Graphics->restore();
}

void TQPainter2DImmediateRender::DrawTextInRect(const std::string& text, const TVec3d& corner1,
                                                const TVec3d& corner2, int horizontal, int vertical,
                                                const std::string& fontName, int size, std::uint32_t style,
                                                std::uint32_t colour, bool noTrimming, bool noWrap) {
    if (Suspended || !Graphics) return;
    // Scale makes up for the device's own resolution: size 10 at Scale 3.125 is a font of 31.25
    // points, which at 96 dpi is as many pixels high as 10 points at 300 dpi.
    const QFont& font = FindOrAddFont(fontName, static_cast<int>(style), static_cast<float>(size) * Scale);
    const QRectF world = WorldRect(corner1, corner2);
    // The fonts are sized in points of the device: the text is laid out in device pixels along the
    // axes of the world transform.
    const double kx = unitsX(), ky = unitsY();
    const QRectF box(world.x() * kx, world.y() * ky, world.width() * kx, world.height() * ky);
    QString s = QString::fromStdString(text);
    int flags = AlignmentOf(horizontal, vertical) | Qt::TextIncludeTrailingSpaces;
    Graphics->save();
    // The inverse scale is applied first and cancels the step from millimetres to pixels, while
    // the stack's moves and rotations still act on the text. It must use the same factors as box,
    // or the text would leave its rectangle.
    Graphics->setTransform(QTransform::fromScale(1 / kx, 1 / ky) * Graphics->transform());
    Graphics->setFont(font);
    Graphics->setPen(QColor::fromRgba(colour));
    if (noWrap) {
        // One line, not clipped; trimmed at a word to the rectangle's width unless asked not to.
        flags |= Qt::TextSingleLine | Qt::TextDontClip;
        // Measured for this device, so that the widths are in the same pixels as the box.
        if (!noTrimming) s = TrimToWords(s, QFontMetricsF(font, Graphics->device()), box.width());
    } else {
        flags |= Qt::TextWordWrap;
        // Wrapped text that runs past the rectangle is cut off there. Intersecting keeps a clip
        // set earlier in force, and restore brings that one back.
        Graphics->setClipRect(box, Qt::IntersectClip);
    }
    Graphics->drawText(box, flags, s);
    Graphics->restore();
}

void TQPainter2DImmediateRender::DrawImage(const TVec3d& corner1, const TVec3d& corner2, TStream* image,
                                           float opacity) {
    if (Suspended || !Graphics || !image) return;
    const std::int64_t saved = image->Position();
    const std::int64_t size = image->Size();
    if (size <= 0) return;
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    // The whole stream is read from its start wherever it stood, and its position is then put back
    // for the caller.
    image->SetPosition(0);
    const std::size_t read = image->Read(bytes.data(), static_cast<std::size_t>(size));
    image->SetPosition(saved);
    // Only the bytes really read are decoded; a picture Qt cannot read comes back null and draws
    // nothing.
    const QImage picture = QImage::fromData(bytes.left(static_cast<qsizetype>(read)));
    if (picture.isNull()) return;
    const QRectF target = WorldRect(corner1, corner2);
    if (opacity >= 1) {
        Graphics->drawImage(target, picture);
        return;
    }
    Graphics->save();
    Graphics->setOpacity(std::max(0.0f, opacity));
    Graphics->drawImage(target, picture, QRectF(0, 0, picture.width(), picture.height()));
    Graphics->restore();
}

void TQPainter2DImmediateRender::DrawTextureImage(const TVec3d& corner1, const TVec3d& corner2,
                                                  const TBitmap& bitmap, const int* sourceRect) {
    if (Suspended || !Graphics || bitmap.Width <= 0 || bitmap.Height <= 0) return;
    // The image uses the bitmap's pixels in place without a copy, so they must stay unchanged
    // until the drawing below is done. Rows are taken as four bytes per pixel with no padding.
    const QImage picture(reinterpret_cast<const uchar*>(bitmap.Pixels.data()), bitmap.Width, bitmap.Height,
                         bitmap.Width * 4, QImage::Format_ARGB32);
    const bool smoothing = Graphics->testRenderHint(QPainter::Antialiasing);
    // With antialiasing, edges that fall between pixels blend with the background, which shows as
    // thin seams between adjoining pictures.
    Graphics->setRenderHint(QPainter::Antialiasing, false);
    const QRectF target = WorldRect(corner1, corner2);
    if (sourceRect)
        Graphics->drawImage(target, picture,
                            QRectF(sourceRect[0], sourceRect[1], sourceRect[2], sourceRect[3]));
    else
        Graphics->drawImage(target, picture);
    Graphics->setRenderHint(QPainter::Antialiasing, smoothing);
}

void TQPainter2DImmediateRender::SetOverlayImage(TStream* image) {
    // The earlier overlay goes first, so a null, empty or unreadable stream leaves none.
    OverlayImage.reset();
    if (!image || image->Size() <= 0) return;
    TMemoryStream copy;
    const std::int64_t saved = image->Position();
    image->SetPosition(0);
    copy.CopyFrom(*image, image->Size());
    image->SetPosition(saved);
    const QImage picture = QImage::fromData(copy.Memory(), static_cast<int>(copy.Size()));
    if (!picture.isNull()) OverlayImage = std::make_unique<QImage>(picture);
}

void TQPainter2DImmediateRender::DrawOverlayImage() {
    if (Suspended || !Graphics || !OverlayImage || PageWidthPx <= 0 || PageHeightPx <= 0) return;
    // Its pixels at the page's resolution, against the page's lower right corner, whatever the
    // matrix stack holds now.
    const double w = OverlayImage->width() * PageWidthMM / PageWidthPx;
    const double h = OverlayImage->height() * PageHeightMM / PageHeightPx;
    const QTransform kept = Graphics->transform();
    // The same transform Init sets up, built afresh without the stack. It goes to the painter
    // alone, so the stack and GdiMatrix stay as they are and the kept transform still suits them
    // afterwards.
    Graphics->setTransform(QTransform::fromTranslate(PageWidthMM / 2, PageHeightMM / 2) *
                           QTransform::fromScale(unitsX(), unitsY()) * deviceTransform_);
    Graphics->drawImage(
        WorldRect({PageWidthMM / 2 - w, -PageHeightMM / 2, 0}, {PageWidthMM / 2, -PageHeightMM / 2 + h, 0}),
        *OverlayImage);
    Graphics->setTransform(kept);
}

void TQPainter2DImmediateRender::PushMatrix() {
    // Nothing is applied here: the painter keeps its transform until MultMatrix or PopMatrix
    // changes the matrix.
    MatrixStack.Push();
}

void TQPainter2DImmediateRender::PopMatrix() {
    MatrixStack.Pop();
    applyTransform();
}

void TQPainter2DImmediateRender::MultMatrix(const TMat4d& matrix) {
    // The matrix of the y-up page conjugated by the flip of y.
    TMat4d m = matrix;
    // Flipping y before and after the matrix changes the sign of the terms that mix x and y and of
    // the y translation; the y scale is flipped twice and stays. A move by (5, 10) becomes (5,
    // -10), and a rotation keeps its sense as seen on the page.
    m[0].y = -m[0].y;
    m[1].x = -m[1].x;
    m[3].y = -m[3].y;
    MatrixStack.MultMatrix(m);
    applyTransform();
}

void TQPainter2DImmediateRender::DrawSprite(int, int, const TBitmap&) {
    // Raised even while Suspended or without a painter, where the other drawing methods quietly
    // return.
    throw Exception("not supported");
}

} // namespace render
