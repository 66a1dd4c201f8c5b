/*
 * Builds a repeatable page and gives two ways to look at its cost: the sheet itself, and the same
 * primitives drawn by bare QPainter calls. FillSheet makes the content from a seed, TCapture
 * stands in for the renderer and writes down each primitive with its matrix, and DirectPage paints
 * that list and returns the time it took. Positions are in millimetres with y up and the origin at
 * the page centre until Flipped and the world transform turn them into pixels. RunPageBenchmarks
 * sets up the globals that drawing needs and runs what is registered.
 */
#pragma once
// What the page benchmarks share: the A4 sheet of texts, dimension lines and frames, the recorder
// of what its draw pass asks of the renderer, and the plain QPainter calls that draw the same.
#include "foundation/Matrices.h"
#include "print/PrnDimension.h"
#include "print/PrnSheets.h"
#include "print/PrnText.h"
#include "print/Registration.h"
#include "render/Render2D.h"
#include "render/RenderContext.h"
#include "render/gl/GLResources.h"
#include "render/page/QPainter2DImmediateRender.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace printbench {

using namespace foundation;
using namespace print;
using Clock = std::chrono::steady_clock;
// A4 in pixels at Dpi: 210 / 25.4 * 300 is about 2480 and 297 / 25.4 * 300 about 3508. The three
// values have to change together.
constexpr int PageWidth = 2480, PageHeight = 3508;
constexpr float Dpi = 300;

// Fills the sheet with the page's primitives (the same for a seed).
inline void FillSheet(TPrnSheet* sheet, unsigned seed = 11) {
    // All sizes and positions are drawn from this one generator, so adding, removing or reordering
    // a draw changes everything after it.
    std::mt19937 random(seed);
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    sheet->SetLandscape(false);
    for (int i = 0; i < 100; ++i) {
        auto* frame = sheet->Children()->AddNew<TPrnFrame>();
        frame->SetSize(uniform(10, 60), uniform(10, 60), 0);
        frame->SetPositionPoint({uniform(-80, 80), uniform(-120, 120), 0});
    }
    for (int i = 0; i < 200; ++i) {
        auto* text = sheet->Children()->AddNew<TPrnText>();
        text->SetText("Wall " + std::to_string(i + 1) + ": 12 tiles, 1.44 m2");
        text->SetSize(40, 6, 0);
        text->SetPositionPoint({uniform(-80, 80), uniform(-140, 140), 0});
    }
    // One large frame carries the dimensions as attached items rather than as children of the
    // sheet.
    auto* host = sheet->Children()->AddNew<TPrnFrame>();
    host->SetSize(200, 280, 0);
    for (int i = 0; i < 400; ++i) {
        auto* d = host->AttachedItems()->AddNew<TPrnCaptionDimension>();
        const TVec3d a{uniform(-90, 90), uniform(-130, 130), 0};
        // The second end lies at length from a in the direction angle, anywhere in a full turn, so
        // b may fall outside the range a is drawn from.
        const double angle = uniform(0, 6.283), length = uniform(5, 60);
        const TVec3d b{a.x + length * std::cos(angle), a.y + length * std::sin(angle), 0};
        // The caption is the length in tenths, cut to a whole number: 42.57 gives "425".
        d->SetName(std::to_string(static_cast<int>(length * 10)));
        TPrnDimension::Build(d, a, b);
    }
}

// A manager with one plain sheet: the page holds only the primitives the peer draws too.
inline TOwned<TPrnSheetManager> MakeSheet() {
    TOwned<TPrnSheetManager> manager(TBaseObject::New<TPrnSheetManager>(nullptr));
    FillSheet(manager->Children()->AddNew<TPrnSheet>());
    return manager;
}

// What the pass asks of the renderer, with the transform current at the time.
struct TPrimitive {
    // Says which fields count. The segment kinds use Points and Width, Polygon uses Points alone,
    // and TextBox has two opposite corners in Points and uses the text fields; Matrix and Colour
    // are set for all.
    enum TKind { Segment, Segments, Polygon, TextBox } Kind = Segment;
    TMat4d Matrix;
    std::vector<TVec3d> Points;
    double Width = 0;
    std::uint32_t Colour = 0;
    std::string Text, Font;
    int Size = 0, HAlign = 0, VAlign = 0;
    bool NoWrap = false, NoTrimming = false;
};

// A renderer that draws nothing. Arguments left unnamed in the overrides are not kept, so
// DirectPage cannot reproduce them.
class TCapture : public render::T2DRender {
public:
    std::vector<TPrimitive> Out;
    // The last entry is the current matrix. It starts with the identity so that there is one
    // before any push; every pop must match a push, or the last entry would be lost.
    std::vector<TMat4d> Stack{IdentityMat4d};
    TCapture() : T2DRender(nullptr) {}
    void PushMatrix() override { Stack.push_back(Stack.back()); }
    void PopMatrix() override { Stack.pop_back(); }
    // Changes only the top entry, so the matching PopMatrix brings back the matrix from before.
    void MultMatrix(const TMat4d& m) override { Stack.back() = Mat4dMultiply(m, Stack.back()); }
    void DrawSegment(const TVec3d& a, const TVec3d& b, std::uint32_t c, double w, int, int) override {
        Add(TPrimitive::Segment, {a, b}, c).Width = w;
    }
    void DrawSegments(const std::vector<TVec3d>& p, std::uint32_t c, double w, int, int, int, int) override {
        Add(TPrimitive::Segments, p, c).Width = w;
    }
    void FillPolygon(const std::vector<TVec3d>& p, std::uint32_t c) override {
        Add(TPrimitive::Polygon, p, c);
    }
    void DrawTextInRect(const std::string& text, const TVec3d& a, const TVec3d& b, int h, int v,
                        const std::string& font, int size, std::uint32_t, std::uint32_t c, bool noTrimming,
                        bool noWrap) override {
        TPrimitive& p = Add(TPrimitive::TextBox, {a, b}, c);
        p.Text = text, p.Font = font, p.Size = size, p.HAlign = h, p.VAlign = v;
        p.NoWrap = noWrap, p.NoTrimming = noTrimming;
    }

private:
    // Stores the matrix by value, as the stack will have moved on by the time the list is drawn.
    // The reference returned points into Out and holds only until the next Add, so callers fill in
    // their fields at once.
    TPrimitive& Add(TPrimitive::TKind kind, const std::vector<TVec3d>& points, std::uint32_t colour) {
        TPrimitive& p = Out.emplace_back();
        p.Kind = kind, p.Matrix = Stack.back(), p.Points = points, p.Colour = colour;
        return p;
    }
};

// A y-up millimetre matrix as a transform of the painter's y-down world.
inline QTransform Flipped(const TMat4d& m) {
    // Negates y on both sides of the matrix: points must be passed in with y already negated, and
    // the result has y down. A quarter turn that takes (1, 0) to (0, 1) takes it here to (0, -1),
    // which is up on the page. The z parts are dropped.
    return QTransform(m[0].x, -m[0].y, -m[1].x, m[1].y, m[3].x, -m[3].y);
}

// Negative means left or top, zero the middle, positive right or bottom: (-1, 0) gives AlignLeft
// with AlignVCenter.
inline int Alignment(int h, int v) {
    const int x = h < 0 ? Qt::AlignLeft : h > 0 ? Qt::AlignRight : Qt::AlignHCenter;
    const int y = v < 0 ? Qt::AlignTop : v > 0 ? Qt::AlignBottom : Qt::AlignVCenter;
    return x | y;
}

// Paints the list onto page and returns the milliseconds taken, from opening the painter to
// closing it. The caller keeps fonts, so a later call with the same map finds them made.
inline double DirectPage(QImage& page, const std::vector<TPrimitive>& primitives,
                         std::map<int, QFont>& fonts) {
    const auto a = Clock::now();
    QPainter painter(&page);
    // k is pixels per millimetre, about 11.81. scale corrects point sizes for the image's own
    // resolution: at 96 dpi it is 3.125, so 10 pt is set as 31.25 pt, about 41.7 pixels, which is
    // 10 pt at 300 dpi.
    const double k = Dpi / 25.4, scale = Dpi / page.logicalDpiX();
    const QTransform world =
        QTransform::fromScale(k, k) * QTransform::fromTranslate(PageWidth / 2.0, PageHeight / 2.0);
    painter.fillRect(page.rect(), Qt::white);
    QPen pen;
    pen.setCapStyle(Qt::FlatCap);
    for (const TPrimitive& p : primitives) {
        // Qt applies the left factor first: the primitive's matrix, then millimetres to pixels,
        // then the shift to the page centre. The origin lands on (1240, 1754).
        const QTransform t = Flipped(p.Matrix) * world;
        switch (p.Kind) {
        case TPrimitive::Segment:
        case TPrimitive::Segments:
            painter.setTransform(t);
            pen.setColor(QColor::fromRgba(p.Colour));
            // The width is in millimetres and is scaled by the transform; a width of 0 gives Qt's
            // cosmetic line, one pixel wide.
            pen.setWidthF(p.Width);
            painter.setPen(pen);
            // Points are taken in pairs, each a separate line: four points give two lines, not a
            // chain of three. A point left over is not drawn.
            for (std::size_t i = 0; i + 1 < p.Points.size(); i += 2)
                painter.drawLine(QPointF(p.Points[i].x, -p.Points[i].y),
                                 QPointF(p.Points[i + 1].x, -p.Points[i + 1].y));
            break;
        case TPrimitive::Polygon: {
            painter.setTransform(t);
            QPolygonF polygon;
            for (const TVec3d& v : p.Points)
                polygon << QPointF(v.x, -v.y);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(p.Colour));
            painter.drawPolygon(polygon, Qt::OddEvenFill);
            break;
        }
        case TPrimitive::TextBox: {
            auto it = fonts.find(p.Size);
            if (it == fonts.end()) {
                QFont f(QString::fromStdString(p.Font));
                f.setPointSizeF(p.Size * scale);
                it = fonts.emplace(p.Size, f).first;
            }
            painter.save();
            // Undoes the scale k inside t, so that text is laid out in page pixels and the font
            // keeps its size; the box is multiplied by k to match.
            painter.setTransform(QTransform::fromScale(1 / k, 1 / k) * t);
            // The first corner is the lower left and the second the upper right, so with y down
            // the top is the second one's negated y. Corners (-20, -3) and (20, 3) give a box at
            // about (-236, -35), 472 wide and 71 high.
            const QRectF box(p.Points[0].x * k, -p.Points[1].y * k, (p.Points[1].x - p.Points[0].x) * k,
                             (p.Points[1].y - p.Points[0].y) * k);
            painter.setFont(it->second);
            painter.setPen(QColor::fromRgba(p.Colour));
            int flags = Alignment(p.HAlign, p.VAlign) | Qt::TextIncludeTrailingSpaces;
            if (p.NoWrap) {
                flags |= Qt::TextSingleLine | Qt::TextDontClip;
            } else {
                flags |= Qt::TextWordWrap;
                // Set after the transform, as the box is in its coordinates; the restore below
                // removes the clip before the next primitive.
                painter.setClipRect(box, Qt::IntersectClip);
            }
            painter.drawText(box, flags, QString::fromStdString(p.Text));
            painter.restore();
            break;
        }
        }
    }
    // Ended before the clock is read, so that finishing the painting is part of the time.
    painter.end();
    return std::chrono::duration<double>(Clock::now() - a).count() * 1e3;
}

// Runs the benchmarks on the offscreen platform with the page renderer as the renderer of pages and
// the back end's fonts list.
inline void RunPageBenchmarks(int argc, char** argv) {
    // Must come before the application object, which reads it. The last argument 0 keeps a
    // platform already chosen in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    RegisterPrintClasses();
    render::ScreenDpiX = 96;
    render::Render2DClass = &render::Make2DRender<render::TQPainter2DImmediateRender>;
    TOwned<render::gl::TGLFontsList> fonts(TBaseObject::CreateWithID<render::gl::TGLFontsList>(nullptr, 0));
    render::FontResources = fonts.get();
    // Takes the benchmark library's own flags out of argv, so whatever is still there afterwards
    // is unknown and ends the run.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) std::exit(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The global is a plain pointer to the list owned by this function, so it is cleared before
    // the list is destroyed on return.
    render::FontResources = nullptr;
}

} // namespace printbench
