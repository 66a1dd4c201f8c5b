// The page renderer on an A4 page at 300 dpi (a QImage of 2480 x 3508 pixels): 2,000 segments, 100
// texts in rectangles and 20 images (PNG bytes of 200 x 150 pixels) through
// TQPainter2DImmediateRender, beside the same QPainter calls made directly on the same page with
// the same transform, interleaved in one run. Prints ours / direct (goal <= 1.2). Runs on the
// offscreen platform.
#include "BenchSupport.h"
#include "render/page/QPainter2DImmediateRender.h"

#include "foundation/Streams.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace render;
using namespace foundation;

namespace {

using Clock = std::chrono::steady_clock;
// At 300 dpi these pixels cover 2480 / 300 * 25.4 = 209.97 mm by 297.01 mm, so page coordinates
// run to about 105 mm sideways and 148.5 mm up and down from the centre.
constexpr int PageWidth = 2480, PageHeight = 3508, Rounds = 5;
constexpr float Dpi = 300;

struct TSegmentIn {
    TVec3d A, B;
    std::uint32_t Colour;
    double Width;
};
struct TTextIn {
    std::string Text;
    TVec3d Corner1, Corner2;
};
struct TImageIn {
    TVec3d Corner1, Corner2;
    std::vector<std::uint8_t> Png;
};
struct TInput {
    std::vector<TSegmentIn> Segments;
    std::vector<TTextIn> Texts;
    std::vector<TImageIn> Images;
};

// Page millimetres, the origin at the centre.
TInput MakeInput() {
    // The fixed seed repeats the same sequence in each run, and both sides draw from the one
    // TInput built from it. Adding or reordering draws changes everything generated after them.
    std::mt19937 random(7);
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    TInput in;
    // The colours get 0xFF as their alpha byte, so the lines are opaque. The remainder 0 to 4
    // gives widths of 0.1 to 0.5 mm.
    for (int i = 0; i < 2000; ++i)
        in.Segments.push_back({{uniform(-100, 100), uniform(-145, 145), 0},
                               {uniform(-100, 100), uniform(-145, 145), 0},
                               0xFF000000u | (static_cast<std::uint32_t>(random()) & 0xFFFFFFu),
                               0.1 + 0.1 * static_cast<double>(random() % 5)});
    for (int i = 0; i < 100; ++i) {
        // The upper bounds leave room for the rectangle: x stops at 60 because 40 is added, y at
        // 140 because 5 is added, which keeps the text on the page.
        const double x = uniform(-100, 60), y = uniform(-140, 140);
        in.Texts.push_back(
            {"Wall " + std::to_string(i + 1) + ": 12 tiles, 1.44 m2", {x, y, 0}, {x + 40, y + 5, 0}});
    }
    QImage picture(200, 150, QImage::Format_RGB32);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x)
            picture.setPixel(x, y, qRgb(x, y, (x * y) & 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    for (int i = 0; i < 20; ++i) {
        const double x = uniform(-100, 60), y = uniform(-140, 110);
        in.Images.push_back({{x, y, 0}, {x + 40, y + 30, 0}, {bytes.begin(), bytes.end()}});
    }
    return in;
}

// Returns the milliseconds for a whole page. Creating the painter and the renderer, filling the
// streams and tearing both down again are inside the measured time.
double OurPage(QImage& page, const TInput& in) {
    const auto a = Clock::now();
    QPainter painter(&page);
    std::unique_ptr<T2DRender> r(
        CreateOn(&Make2DRender<TQPainter2DImmediateRender>, &painter, 0, 0, Dpi, Dpi));
    r->Clear(0xFFFFFFFFu);
    for (const TSegmentIn& s : in.Segments)
        r->DrawSegment(s.A, s.B, s.Colour, s.Width, 0, 0);
    for (const TTextIn& t : in.Texts)
        r->DrawTextInRect(t.Text, t.Corner1, t.Corner2, -1, -1, "DejaVu Sans", 8, 0, 0xFF000000u, false,
                          false);
    for (const TImageIn& i : in.Images) {
        TMemoryStream stream;
        stream.Assign(i.Png);
        r->DrawImage(i.Corner1, i.Corner2, &stream, 1);
    }
    // The renderer was given a pointer to the painter, so it is destroyed while the painter is
    // still active, and before the clock is read.
    r.reset();
    painter.end();
    return std::chrono::duration<double>(Clock::now() - a).count() * 1e3;
}

// The same calls on QPainter: page millimetres at 300 dpi, y flipped about the centre, fonts in
// points of the device scaled to the requested resolution.
double DirectPage(QImage& page, const TInput& in) {
    const auto a = Clock::now();
    QPainter painter(&page);
    // k is 300 / 25.4 = 11.81 pixels per mm. QImage resolves point sizes with its own logical dpi:
    // at 96, scale is 3.125, so 8 pt becomes 25 pt, or 33.3 pixels, which is 8 pt at 300 dpi.
    const double k = Dpi / 25.4, scale = Dpi / page.logicalDpiX();
    const double wMM = PageWidth / Dpi * 25.4, hMM = PageHeight / Dpi * 25.4;
    // QTransform products apply the left factor first: the page centre (0, 0) moves to (104.99,
    // 148.5) mm and then scales to pixel (1240, 1754). The y flip is not in the matrix, as it
    // would mirror text and pictures; each call negates y instead.
    const QTransform world = QTransform::fromTranslate(wMM / 2, hMM / 2) * QTransform::fromScale(k, k);
    painter.fillRect(page.rect(), Qt::white);
    painter.setTransform(world);
    QPen pen;
    for (const TSegmentIn& s : in.Segments) {
        pen.setColor(QColor::fromRgba(s.Colour));
        pen.setWidthF(s.Width);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawLine(QPointF(s.A.x, -s.A.y), QPointF(s.B.x, -s.B.y));
    }
    QFont font("DejaVu Sans");
    font.setPointSizeF(8 * scale);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (const TTextIn& t : in.Texts) {
        painter.save();
        // Scaling by 1 / k first cancels the scale in world and leaves its shift, so the text is
        // laid out in device pixels and the box is multiplied by k: 40 x 5 mm becomes 472 x 59
        // pixels.
        painter.setTransform(QTransform::fromScale(1 / k, 1 / k) * world);
        // After the flip the larger y is the upper edge, so the top comes from Corner2: y from 10
        // to 15 mm gives a top of -15 and a height of 5, before k.
        const QRectF box(t.Corner1.x * k, -t.Corner2.y * k, (t.Corner2.x - t.Corner1.x) * k,
                         (t.Corner2.y - t.Corner1.y) * k);
        painter.setClipRect(box, Qt::IntersectClip);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextIncludeTrailingSpaces,
                         QString::fromStdString(t.Text));
        painter.restore();
    }
    for (const TImageIn& i : in.Images) {
        const QImage picture = QImage::fromData(i.Png.data(), static_cast<int>(i.Png.size()));
        painter.drawImage(
            QRectF(i.Corner1.x, -i.Corner2.y, i.Corner2.x - i.Corner1.x, i.Corner2.y - i.Corner1.y), picture);
    }
    painter.end();
    return std::chrono::duration<double>(Clock::now() - a).count() * 1e3;
}

// The negative values mean that nothing was measured, for example when a filter leaves the
// benchmark out; main then prints no ratio.
double oursMs = -1, directMs = -1;

// One unmeasured page on each side comes first, so that first-use costs such as font loading stay
// out of the medians.
void BM_A4Page(benchmark::State& state) {
    const TInput in = MakeInput();
    QImage ours(PageWidth, PageHeight, QImage::Format_ARGB32_Premultiplied);
    QImage direct(PageWidth, PageHeight, QImage::Format_ARGB32_Premultiplied);
    OurPage(ours, in);
    DirectPage(direct, in);
    std::vector<double> a, b;
    for (auto _ : state)
        for (int r = 0; r < Rounds; ++r) {
            a.push_back(OurPage(ours, in));
            b.push_back(DirectPage(direct, in));
        }
    oursMs = benchsupport::Median(a);
    directMs = benchsupport::Median(b);
    state.counters["ours_ms"] = oursMs;
    state.counters["direct_ms"] = directMs;
}

// A single iteration suffices, since the loop body itself runs the five alternating rounds.
BENCHMARK(BM_A4Page)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The last argument 0 keeps a platform the caller has already set. This has to precede the
    // QGuiApplication, which picks its platform when it is constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (directMs > 0)
        std::printf(
            "\nA4 page at 300 dpi with 2000 segments, 100 texts and 20 images: ours %.1f ms, direct %.1f ms, "
            "ratio %.2f (goal <= 1.2)\n",
            oursMs, directMs, oursMs / directMs);
    return 0;
}
