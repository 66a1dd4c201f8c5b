// Drawing item templates, the catalogue grid's case: 2,000 templates of a 64 x 64 picture over a
// caption, drawn with DrawClipped onto a QImage, beside the same rectangles, pictures and texts
// drawn straight with QPainter. The two run interleaved on the same input in every iteration;
// the counters give each side's time per pass and our ratio to the QPainter peer.
#include "ui/LayoutManager.h"
#include "ui/PainterCanvas.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

using namespace ui;

namespace {

constexpr int kItems = 2000;
constexpr int kColumns = 12;
constexpr int kCellW = 84;
// The height adds up from the template: margin 5, picture 64, spacing 4, caption 16, margin 5,
// which makes 94. A change to one of these has to be made here and in DrawPeer too.
constexpr int kCellH = 94;
constexpr const char* kFont = "DejaVu Sans";
constexpr float kFontSize = 8;

struct NoNotify : ILayoutDrawNotify {
    void BeforeDraw(const Ref<ILayout>&) override {}
};

struct Input {
    std::vector<QImage> pictures;
    std::vector<std::string> captions;
    std::vector<QString> qcaptions;
    std::vector<Ref<ILayout>> templates;
    std::vector<const QImage*> itemPictures; // the pictures the templates hold (the peer draws the same)
    std::vector<Ref<TLayoutManager>> builders;

    Input() {
        // All sixteen pictures are in place before the second loop takes their addresses, since a
        // push_back that reallocates would move the elements.
        for (int i = 0; i < 16; ++i) {
            QImage picture(64, 64, QImage::Format_ARGB32_Premultiplied);
            // The hue goes from 0 to 330 in steps of 22, inside the 0 to 359 that fromHsv accepts.
            picture.fill(QColor::fromHsv(i * 22, 200, 220));
            pictures.push_back(picture);
        }
        for (int i = 0; i < kItems; ++i) {
            captions.push_back("Tile " + std::to_string(i) + (i % 3 == 0 ? " 30x60 glossy" : ""));
            qcaptions.push_back(QString::fromStdString(captions.back()));
            auto m = TLayoutManager::Create();
            auto row = m->BeginRow(rdDown, "");
            row->GetMargins()->SetAll(5);
            row->SetTransparent(false);
            row->SetColor(0xFFFFFFFF);
            auto image = m->AddImage(1);
            image->GetWidth()->SetFixed(64);
            image->GetHeight()->SetFixed(64);
            image->SetImage(&pictures[static_cast<size_t>(i % 16)]);
            itemPictures.push_back(image->GetImage());
            m->AddSpacing(4);
            auto text = m->AddTextEx(kFont, captions.back(), kFontSize);
            text->GetHeight()->SetFixed(16);
            text->SetTextColor(0xFF202020);
            m->EndRow();
            int32_t w = kCellW, h = 0;
            // Each template is measured here, once, while the input is built, so this call is not
            // part of the timed passes.
            m->Measure(w, h);
            templates.push_back(m->GetRoot());
            // The manager is kept beside its root so that the destructor can clear it.
            builders.push_back(m);
        }
    }
    ~Input() {
        for (auto& m : builders)
            m->Clear();
    }
    // Item 13 stands in column 1 of row 1, at 84, 94.
    static int X(int i) { return (i % kColumns) * kCellW; }
    // Rows wrap after ten, so 120 cells fill the target and item 120 is drawn over item 0. With
    // 2,000 items each cell is painted 16 or 17 times in a pass, on both sides alike.
    static int Y(int i) { return ((i / kColumns) % 10) * kCellH; }
};

void DrawOurs(const Input& in, QImage& target) {
    QPainter painter(&target);
    TPainterCanvas canvas(painter);
    NoNotify notify;
    const TLayoutRect clip{0, 0, target.width(), target.height()};
    for (int i = 0; i < kItems; ++i)
        in.templates[static_cast<size_t>(i)]->DrawClipped(&canvas, Input::X(i), Input::Y(i), clip, &notify);
}

// Repeats the template's geometry by hand: the caption starts at 73, which is 5 + 64 + 4, and is
// 74 wide, the cell less both margins. The font is set once for the whole pass.
void DrawPeer(const Input& in, QImage& target) {
    QPainter painter(&target);
    QFont font(QString::fromLatin1(kFont));
    font.setPointSizeF(kFontSize);
    painter.setFont(font);
    for (int i = 0; i < kItems; ++i) {
        const int x = Input::X(i), y = Input::Y(i);
        painter.fillRect(QRect(x, y, kCellW, 94), QColor::fromRgba(0xFFFFFFFF));
        painter.drawImage(QRect(x + 5, y + 5, 64, 64), *in.itemPictures[static_cast<size_t>(i)]);
        painter.setPen(QColor::fromRgba(0xFF202020));
        painter.drawText(QRectF(x + 5, y + 73, kCellW - 10, 16), Qt::AlignLeft | Qt::AlignTop,
                         in.qcaptions[static_cast<size_t>(i)]);
    }
}

void BM_DrawItemTemplates(benchmark::State& state) {
    // Static, because the library may call this function several times while it looks for an
    // iteration count, and the 2,000 templates need building only once.
    static Input input;
    QImage ours(kColumns * kCellW, 10 * kCellH, QImage::Format_ARGB32_Premultiplied);
    QImage peer(ours.size(), ours.format());
    using Clock = std::chrono::steady_clock;
    double oursTotal = 0, peerTotal = 0;
    for (auto _ : state) {
        // Three readings bound the two sides: t1 both ends our pass and starts the peer's, so
        // nothing falls between them.
        const auto t0 = Clock::now();
        DrawOurs(input, ours);
        const auto t1 = Clock::now();
        DrawPeer(input, peer);
        const auto t2 = Clock::now();
        oursTotal += std::chrono::duration<double, std::milli>(t1 - t0).count();
        peerTotal += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = oursTotal / n;
    state.counters["qpainter_ms"] = peerTotal / n;
    // The ratio is taken from the sums, not averaged over passes: 30 ms against 20 ms gives 1.5,
    // and above 1 means we are slower.
    state.counters["ours/qpainter"] = peerTotal > 0 ? oursTotal / peerTotal : 0;
}
BENCHMARK(BM_DrawItemTemplates)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    // Set before the application object is made, since its constructor picks the platform plugin.
    // A value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
