// The drawing walks of the layout nodes and the content of text and image nodes.
#include "ui/Layouts.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QTextLayout>

#include <algorithm>

namespace ui {

// ---- Walks ------------------------------------------------------------------------------------

void TLayout::Draw(ILayoutCanvas* canvas, int32_t x, int32_t y, uint8_t state) {
    if (!canvas) return;
    if (!Transparent) canvas->FillRect({x, y, Width->GetMeasured(), Height->GetMeasured()}, Color);
    for (auto& child : Children)
        child->Draw(canvas, x + child->Left, y + child->Top, state);
}

void TLayout::DrawWithDrawer(ILayoutDrawer* drawer, ILayoutCanvas* canvas, int32_t x, int32_t y,
                             uint8_t state) {
    if (!canvas || !drawer) return;
    const bool handled = drawer->DrawItem(Tag, *canvas, shared_from_this(), x, y, state);
    const int32_t w = Width->GetMeasured();
    const int32_t h = Height->GetMeasured();
    if (!handled && !Transparent) canvas->FillRect({x, y, w, h}, Color);
    for (auto& child : Children)
        child->DrawWithDrawer(drawer, canvas, x + child->Left, y + child->Top, state);
    if (BorderWidth > 0) canvas->FrameRect({x, y, w - 1, h - 1}, BorderColor);
}

void TLayout::DrawClipped(ILayoutCanvas* canvas, int32_t x, int32_t y, const TLayoutRect& clip,
                          ILayoutDrawNotify* notify) {
    if (!canvas || !notify) return;
    const int64_t left = int64_t{x} + Left;
    const int64_t top = int64_t{y} + Top;
    const int64_t right = left + Width->GetMeasured();
    const int64_t bottom = top + Height->GetMeasured();
    if (int64_t{clip.x} + clip.w < left || clip.x > right || int64_t{clip.y} + clip.h < top ||
        clip.y > bottom)
        return;
    notify->BeforeDraw(shared_from_this());
    const int32_t nx = x + Left;
    const int32_t ny = y + Top;
    const int32_t w = Width->GetMeasured();
    const int32_t h = Height->GetMeasured();
    if (!Transparent) canvas->FillRect({nx, ny, w, h}, Color);
    DrawContent(canvas, nx, ny, clip);
    for (auto& child : Children)
        child->DrawClipped(canvas, nx, ny, clip, notify);
    if (BorderWidth > 0) canvas->FrameRect({nx, ny, w - 1, h - 1}, BorderColor);
}

void TLayout::DrawContent(ILayoutCanvas*, int32_t, int32_t, const TLayoutRect&) {}

// ---- Text -------------------------------------------------------------------------------------

namespace {

QPaintDevice* DefaultTextDevice() {
    // A 96-dpi image: the metrics of a screen, whatever the platform reports.
    static QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    return &device;
}

QFont MakeFont(const TTextStyle& style) {
    QFont font(QString::fromStdString(style.FontName));
    font.setPointSizeF(style.FontSize > 0 ? style.FontSize : 1);
    font.setStyle(QFont::StyleNormal);
    font.setWeight(QFont::Normal);
    return font;
}

Qt::TextElideMode ElideMode(int32_t trimming) {
    switch (trimming) {
    case tmEllipsisCharacter:
    case tmEllipsisWord: return Qt::ElideRight;
    case tmEllipsisPath: return Qt::ElideMiddle;
    default: return Qt::ElideNone;
    }
}

} // namespace

TTextBlock LayoutTextBlock(const std::string& text, const TTextStyle& style, double width, double height,
                           QPaintDevice* device) {
    TTextBlock block;
    if (text.empty()) return block;
    if (!device) device = DefaultTextDevice();
    const QFont font = MakeFont(style);
    const QFontMetricsF metrics(font, device);
    const QString s = QString::fromStdString(text);
    const double w = std::max(0.0, width);

    // One line that fits across: no wrapping to do.
    if (!s.contains(QLatin1Char('\n'))) {
        const double advance = metrics.horizontalAdvance(s);
        if (advance <= w) {
            block.Visible = text;
            block.Width = advance;
            block.Height = metrics.height();
            return block;
        }
    }

    QTextLayout layout(s, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    struct TLine {
        int Start;
        int Length;
        double Width;
        double Height;
    };
    std::vector<TLine> lines;
    double y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(w);
        if (!lines.empty() && y + line.height() > height) break;
        line.setPosition(QPointF(0, y));
        lines.push_back({line.textStart(), line.textLength(), line.naturalTextWidth(), line.height()});
        y += line.height();
    }
    layout.endLayout();

    const int fitted = lines.empty() ? 0 : lines.back().Start + lines.back().Length;
    block.AllFit = fitted >= s.size();
    QStringList visible;
    for (size_t i = 0; i < lines.size(); ++i) {
        QString part = s.mid(lines[i].Start, lines[i].Length);
        double lineWidth = lines[i].Width;
        const bool last = i + 1 == lines.size();
        if (last && !block.AllFit && ElideMode(style.Trimming) != Qt::ElideNone) {
            QString rest = s.mid(lines[i].Start);
            rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
            part = metrics.elidedText(rest, ElideMode(style.Trimming), w);
            lineWidth = metrics.horizontalAdvance(part);
        }
        while (part.endsWith(QLatin1Char('\n')) || part.endsWith(QLatin1Char(' ')))
            part.chop(1);
        visible.push_back(part);
        block.Width = std::max(block.Width, std::min(lineWidth, w));
        block.Height += lines[i].Height;
    }
    block.Visible = visible.join(QLatin1Char('\n')).toStdString();
    return block;
}

TColor32 TTextLayout::ColorOfState(uint8_t state) const {
    switch (state) {
    case 1: return TextColor1;
    case 2: return TextColor2;
    case 3: return TextColor3;
    default: return TextColor;
    }
}

void TTextLayout::DrawText(ILayoutCanvas& canvas, int32_t x, int32_t y, TColor32 color) {
    if (Text.empty()) return;
    const TTextStyle style{FontName, FontSize, TextAlignment, Trimming};
    const double w = Width->GetMeasured();
    const double h = Height->GetMeasured();
    const TTextBlock block = canvas.LayoutText(Text, style, w, h);
    if (!block.AllFit) Fits = false;
    TLayoutRectF box{double(x), double(y), w, block.Height};
    switch (VertPlacement) {
    case 0: break;
    case 1: box.y = y + (h - block.Height) / 2; break;
    case 2: box.y = y + h - block.Height; break;
    case 3: box.h = h; break;
    default: break; // the measured box's own top, which is the layout box's
    }
    canvas.DrawText(block.Visible, style, box, color);
}

void TTextLayout::Draw(ILayoutCanvas* canvas, int32_t x, int32_t y, uint8_t state) {
    if (!canvas) return;
    TLayout::Draw(canvas, x, y, state);
    DrawText(*canvas, x, y, ColorOfState(state));
}

void TTextLayout::DrawContent(ILayoutCanvas* canvas, int32_t x, int32_t y, const TLayoutRect&) {
    if (canvas) DrawText(*canvas, x, y, TextColor);
}

// ---- Image ------------------------------------------------------------------------------------

void TImageLayout::SetGraphic(const QPixmap* graphic) {
    if (!graphic) return;
    Image.reset();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!graphic->save(&buffer, "PNG")) return;
    auto image = std::make_unique<QImage>();
    if (image->loadFromData(bytes, "PNG")) Image = std::move(image);
}

TLayoutRect TImageLayout::ImageRect(int32_t x, int32_t y) const {
    const int32_t W = Width->GetMeasured();
    const int32_t H = Height->GetMeasured();
    auto place = [](uint8_t alignment, int32_t origin, int32_t size, int32_t own, int32_t& pos,
                    int32_t& extent) {
        extent = std::min(size, own);
        switch (alignment) {
        case laCenter: pos = origin + (size - extent) / 2; break;
        case laEnd: pos = origin + size - extent; break;
        case laStretch:
            pos = origin;
            extent = size;
            break;
        default: pos = origin; break;
        }
    };
    TLayoutRect r;
    place(ImageAlignment->GetHorz()->GetValue(), x, W, Image ? Image->width() : 0, r.x, r.w);
    place(ImageAlignment->GetVert()->GetValue(), y, H, Image ? Image->height() : 0, r.y, r.h);
    return r;
}

void TImageLayout::Draw(ILayoutCanvas* canvas, int32_t x, int32_t y, uint8_t state) {
    if (!canvas) return;
    TLayout::Draw(canvas, x, y, state);
    if (Image) canvas->DrawImage(*Image, ImageRect(x, y));
}

void TImageLayout::DrawContent(ILayoutCanvas* canvas, int32_t x, int32_t y, const TLayoutRect&) {
    if (canvas && Image) canvas->DrawImage(*Image, ImageRect(x, y));
}

} // namespace ui
