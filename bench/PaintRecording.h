/*
 * Records painting once so that it can be replayed again and again. A QPainter opened on
 * TPaintRecording talks to its TRecordingEngine, which appends an entry to Ops for each call it
 * gets; Play walks the list and hands each entry to the Apply overload for its type. The order
 * carries meaning, because a TState holds only what changed and stays in force for the drawing
 * entries after it. Nothing here empties Ops, so a second painter on the same device adds to the
 * first one's entries.
 */
#pragma once
// A display list of what a QPainter sends its engine: each drawing call and each change of state
// (pen, brush, font, transform, clip, hints) kept as it came, the pictures kept decoded in the
// format the raster engine draws fastest, replayed onto another painter under its transform.
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPicture>
#include <QPixmap>
#include <QRegion>

#include <variant>
#include <vector>

namespace benchpaint {

// Flags says which of the other fields were filled in; the rest hold defaults that mean nothing
// and must not be applied.
struct TState {
    QPaintEngine::DirtyFlags Flags;
    QPen Pen;
    QBrush Brush, Background;
    QPointF BrushOrigin;
    Qt::BGMode BackgroundMode = Qt::TransparentMode;
    QFont Font;
    QTransform Transform;
    // Shared by ClipRegion and ClipPath: filled when either of them has changed.
    Qt::ClipOperation ClipOperation = Qt::NoClip;
    QRegion ClipRegion;
    QPainterPath ClipPath;
    bool ClipEnabled = false;
    QPainter::RenderHints Hints;
    QPainter::CompositionMode Composition = QPainter::CompositionMode_SourceOver;
    qreal Opacity = 1;
};
// T is the floating or the integer form of the shape, here and in the templates below. Both are
// kept as they came, so that replay calls the QPainter overload of the same kind.
template <class T>
struct TRectsOf {
    std::vector<T> Rects;
};
template <class T>
struct TLinesOf {
    std::vector<T> Lines;
};
template <class T>
struct TEllipseOf {
    T Rect;
};
template <class T>
struct TPointsOf {
    std::vector<T> Points;
};
template <class T>
struct TPolygonOf {
    std::vector<T> Points;
    // Decides at replay whether the points are an open line or a filled shape, and by which fill
    // rule.
    QPaintEngine::PolygonDrawMode Mode;
};
struct TPath {
    QPainterPath Path;
};
// Source is the part of Pixmap that is stretched over Target.
struct TPixmap {
    QRectF Target;
    QPixmap Pixmap;
    QRectF Source;
};
struct TTiledPixmap {
    QRectF Target;
    QPixmap Pixmap;
    // The point inside the tile that falls on the top left corner of Target.
    QPointF Offset;
};
struct TImage {
    QRectF Target;
    QImage Image;
    QRectF Source;
    Qt::ImageConversionFlags Flags;
};
// The text is kept as a string and not as glyphs, so it is laid out again at each replay, with the
// font it was recorded with.
struct TText {
    QPointF Baseline;
    QString Text;
    QFont Font;
};
using TOp = std::variant<TState, TRectsOf<QRectF>, TRectsOf<QRect>, TLinesOf<QLineF>, TLinesOf<QLine>,
                         TEllipseOf<QRectF>, TEllipseOf<QRect>, TPath, TPointsOf<QPointF>, TPointsOf<QPoint>,
                         TPolygonOf<QPointF>, TPolygonOf<QPoint>, TPixmap, TTiledPixmap, TImage, TText>;

// A picture as the raster engine draws it without converting it each time (a copy of its own: the
// pictures a pass draws may stand on memory it reuses).
inline QImage Drawable(const QImage& image) {
    // Pictures without an alpha channel become RGB32, which can be drawn without blending; the
    // others get premultiplied alpha, the form that blending works in.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

// Claims all features, so that QPainter passes gradients, transforms, clips and the like on as
// they are and does not emulate them with simpler calls, which would then be recorded instead.
class TRecordingEngine : public QPaintEngine {
public:
    std::vector<TOp> Ops;

    TRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    // QPainter refuses to start on an engine whose begin gives false, so this must be true
    // although there is nothing to prepare.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    // Called by QPainter before drawing when its state has changed. Only the fields marked dirty
    // are read; a change of pen alone gives an entry with DirtyPen set and the pen filled in.
    void updateState(const QPaintEngineState& s) override {
        TState op;
        op.Flags = s.state();
        const auto f = op.Flags;
        if (f & DirtyPen) op.Pen = s.pen();
        if (f & DirtyBrush) op.Brush = s.brush();
        if (f & DirtyBrushOrigin) op.BrushOrigin = s.brushOrigin();
        if (f & DirtyBackground) op.Background = s.backgroundBrush();
        if (f & DirtyBackgroundMode) op.BackgroundMode = s.backgroundMode();
        if (f & DirtyFont) op.Font = s.font();
        if (f & DirtyTransform) op.Transform = s.transform();
        if (f & (DirtyClipPath | DirtyClipRegion)) op.ClipOperation = s.clipOperation();
        if (f & DirtyClipRegion) op.ClipRegion = s.clipRegion();
        if (f & DirtyClipPath) op.ClipPath = s.clipPath();
        if (f & DirtyClipEnabled) op.ClipEnabled = s.isClipEnabled();
        if (f & DirtyHints) op.Hints = s.renderHints();
        if (f & DirtyCompositionMode) op.Composition = s.compositionMode();
        if (f & DirtyOpacity) op.Opacity = s.opacity();
        Ops.push_back(std::move(op));
    }
    // The array belongs to the caller and holds only during the call, so the range r to r + n is
    // copied into the entry's vector. The other array calls below do the same.
    void drawRects(const QRectF* r, int n) override { Ops.push_back(TRectsOf<QRectF>{{r, r + n}}); }
    void drawRects(const QRect* r, int n) override { Ops.push_back(TRectsOf<QRect>{{r, r + n}}); }
    void drawLines(const QLineF* l, int n) override { Ops.push_back(TLinesOf<QLineF>{{l, l + n}}); }
    void drawLines(const QLine* l, int n) override { Ops.push_back(TLinesOf<QLine>{{l, l + n}}); }
    void drawEllipse(const QRectF& r) override { Ops.push_back(TEllipseOf<QRectF>{r}); }
    void drawEllipse(const QRect& r) override { Ops.push_back(TEllipseOf<QRect>{r}); }
    void drawPath(const QPainterPath& path) override { Ops.push_back(TPath{path}); }
    void drawPoints(const QPointF* p, int n) override { Ops.push_back(TPointsOf<QPointF>{{p, p + n}}); }
    void drawPoints(const QPoint* p, int n) override { Ops.push_back(TPointsOf<QPoint>{{p, p + n}}); }
    void drawPolygon(const QPointF* p, int n, PolygonDrawMode mode) override {
        Ops.push_back(TPolygonOf<QPointF>{{p, p + n}, mode});
    }
    void drawPolygon(const QPoint* p, int n, PolygonDrawMode mode) override {
        Ops.push_back(TPolygonOf<QPoint>{{p, p + n}, mode});
    }
    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override {
        // Goes through QImage to reach the drawing format once, at recording time, so that replay
        // does not pay for it.
        Ops.push_back(TPixmap{r, QPixmap::fromImage(Drawable(pm.toImage())), sr});
    }
    void drawTiledPixmap(const QRectF& r, const QPixmap& pm, const QPointF& p) override {
        Ops.push_back(TTiledPixmap{r, QPixmap::fromImage(Drawable(pm.toImage())), p});
    }
    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr,
                   Qt::ImageConversionFlags flags) override {
        Ops.push_back(TImage{r, Drawable(image), sr, flags});
    }
    void drawTextItem(const QPointF& p, const QTextItem& ti) override {
        // The text item lives only during this call; its string and font are taken out of it. The
        // colour comes from the pen of an earlier state entry.
        Ops.push_back(TText{p, ti.text(), ti.font()});
    }
};

// The device a painter records onto: the size given, the resolution and depth of a QPicture, so
// that what is drawn resolves its fonts and sizes as it does into a picture.
class TPaintRecording : public QPaintDevice {
public:
    TPaintRecording(int width, int height) : width_(width), height_(height) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    const std::vector<TOp>& Ops() const { return engine_.Ops; }

    // The ops replayed onto painter, under its present transform; its state is kept.
    void Play(QPainter& painter) const {
        painter.save();
        // Taken before the first entry, because state entries replace the painter's transform and
        // each has to be combined with the one the caller had set.
        const QTransform base = painter.transform();
        for (const TOp& op : engine_.Ops)
            std::visit([&](const auto& o) { Apply(painter, base, o); }, op);
        painter.restore();
    }

protected:
    int metric(PaintDeviceMetric m) const override {
        // Made at the first query and kept, as QPainter and the font code ask for metrics often.
        static const QPicture picture;
        switch (m) {
        case PdmWidth: return width_;
        case PdmHeight: return height_;
        // Pixels times 25.4 over dpi, in whole numbers: at 96 dpi a width of 960 gives 960 * 254 /
        // 960 = 254 mm.
        case PdmWidthMM: return width_ * 254 / (10 * picture.logicalDpiX());
        case PdmHeightMM: return height_ * 254 / (10 * picture.logicalDpiY());
        case PdmNumColors: return picture.colorCount();
        case PdmDepth: return picture.depth();
        case PdmDpiX: return picture.logicalDpiX();
        case PdmDpiY: return picture.logicalDpiY();
        case PdmPhysicalDpiX: return picture.physicalDpiX();
        case PdmPhysicalDpiY: return picture.physicalDpiY();
        case PdmDevicePixelRatio: return 1;
        // The same ratio of 1 in the fixed point form Qt asks for, so it has to agree with the
        // case above.
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        default: return QPaintDevice::metric(m);
        }
    }

private:
    int width_, height_;
    // Mutable because paintEngine is const in QPaintDevice yet must hand out an engine that can be
    // written to.
    mutable TRecordingEngine engine_;

    // Sets only what the entry's flags name; everything else stays as earlier entries left it.
    static void Apply(QPainter& p, const QTransform& base, const TState& s) {
        const auto f = s.Flags;
        if (f & QPaintEngine::DirtyPen) p.setPen(s.Pen);
        if (f & QPaintEngine::DirtyBrush) p.setBrush(s.Brush);
        if (f & QPaintEngine::DirtyBrushOrigin) p.setBrushOrigin(s.BrushOrigin);
        if (f & QPaintEngine::DirtyBackground) p.setBackground(s.Background);
        if (f & QPaintEngine::DirtyBackgroundMode) p.setBackgroundMode(s.BackgroundMode);
        if (f & QPaintEngine::DirtyFont) p.setFont(s.Font);
        // The recorded transform comes first, then the caller's. With a recorded shift of 10 and a
        // base that doubles, x = 5 goes to 15 and then to 30.
        if (f & QPaintEngine::DirtyTransform) p.setTransform(s.Transform * base);
        // The clips follow the transform, since QPainter reads them in the coordinates in force
        // when they are set.
        if (f & QPaintEngine::DirtyClipRegion) p.setClipRegion(s.ClipRegion, s.ClipOperation);
        if (f & QPaintEngine::DirtyClipPath) p.setClipPath(s.ClipPath, s.ClipOperation);
        // Comes after the clips because setting a clip also turns clipping on; a recorded "off"
        // would otherwise be lost.
        if (f & QPaintEngine::DirtyClipEnabled) p.setClipping(s.ClipEnabled);
        if (f & QPaintEngine::DirtyHints) {
            // setRenderHints only adds or removes the hints it is given, so those not recorded are
            // cleared first; together the two calls make the set equal to s.Hints.
            p.setRenderHints(~s.Hints, false);
            p.setRenderHints(s.Hints, true);
        }
        if (f & QPaintEngine::DirtyCompositionMode) p.setCompositionMode(s.Composition);
        if (f & QPaintEngine::DirtyOpacity) p.setOpacity(s.Opacity);
    }
    template <class T>
    static void Apply(QPainter& p, const QTransform&, const TRectsOf<T>& o) {
        p.drawRects(o.Rects.data(), static_cast<int>(o.Rects.size()));
    }
    template <class T>
    static void Apply(QPainter& p, const QTransform&, const TLinesOf<T>& o) {
        p.drawLines(o.Lines.data(), static_cast<int>(o.Lines.size()));
    }
    template <class T>
    static void Apply(QPainter& p, const QTransform&, const TEllipseOf<T>& o) {
        p.drawEllipse(o.Rect);
    }
    static void Apply(QPainter& p, const QTransform&, const TPath& o) { p.drawPath(o.Path); }
    template <class T>
    static void Apply(QPainter& p, const QTransform&, const TPointsOf<T>& o) {
        p.drawPoints(o.Points.data(), static_cast<int>(o.Points.size()));
    }
    template <class T>
    static void Apply(QPainter& p, const QTransform&, const TPolygonOf<T>& o) {
        const int n = static_cast<int>(o.Points.size());
        // QPainter has no call that takes the mode, so each one is mapped to the call that
        // produced it. The default is the winding fill.
        switch (o.Mode) {
        case QPaintEngine::PolylineMode: p.drawPolyline(o.Points.data(), n); break;
        case QPaintEngine::ConvexMode: p.drawConvexPolygon(o.Points.data(), n); break;
        case QPaintEngine::OddEvenMode: p.drawPolygon(o.Points.data(), n, Qt::OddEvenFill); break;
        default: p.drawPolygon(o.Points.data(), n, Qt::WindingFill); break;
        }
    }
    static void Apply(QPainter& p, const QTransform&, const TPixmap& o) {
        p.drawPixmap(o.Target, o.Pixmap, o.Source);
    }
    static void Apply(QPainter& p, const QTransform&, const TTiledPixmap& o) {
        p.drawTiledPixmap(o.Target, o.Pixmap, o.Offset);
    }
    static void Apply(QPainter& p, const QTransform&, const TImage& o) {
        p.drawImage(o.Target, o.Image, o.Source, o.Flags);
    }
    static void Apply(QPainter& p, const QTransform&, const TText& o) {
        // The item's font may differ from the one in the last state entry. Comparing first saves
        // setting the same font for text after text.
        if (p.font() != o.Font) p.setFont(o.Font);
        p.drawText(o.Baseline, o.Text);
    }
};

} // namespace benchpaint
