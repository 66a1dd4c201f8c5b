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
    // Draw gets the node's final position, so each parent adds the child's Left and Top before the
    // call. DrawClipped works the other way round and adds the node's own offset itself.
    for (auto& child : Children)
        child->Draw(canvas, x + child->Left, y + child->Top, state);
}

void TLayout::DrawWithDrawer(ILayoutDrawer* drawer, ILayoutCanvas* canvas, int32_t x, int32_t y,
                             uint8_t state) {
    if (!canvas || !drawer) return;
    // The drawer goes first, and its answer only decides whether the plain background is filled.
    // Children and border are drawn either way, on top of what the drawer painted. This walk does
    // not call DrawContent.
    const bool handled = drawer->DrawItem(Tag, *canvas, shared_from_this(), x, y, state);
    const int32_t w = Width->GetMeasured();
    const int32_t h = Height->GetMeasured();
    if (!handled && !Transparent) canvas->FillRect({x, y, w, h}, Color);
    for (auto& child : Children)
        child->DrawWithDrawer(drawer, canvas, x + child->Left, y + child->Top, state);
    // The frame comes after the children, so a child that reaches the edge does not cover it. It
    // is passed one unit smaller than the fill in both directions.
    if (BorderWidth > 0) canvas->FrameRect({x, y, w - 1, h - 1}, BorderColor);
}

void TLayout::DrawClipped(ILayoutCanvas* canvas, int32_t x, int32_t y, const TLayoutRect& clip,
                          ILayoutDrawNotify* notify) {
    if (!canvas || !notify) return;
    // The edges are compared in 64 bits, so that large scroll offsets or a very large clip cannot
    // overflow the sums. With x = 10, Left = 5 and a measured width of 100 the node spans 15 to
    // 115.
    const int64_t left = int64_t{x} + Left;
    const int64_t top = int64_t{y} + Top;
    const int64_t right = left + Width->GetMeasured();
    const int64_t bottom = top + Height->GetMeasured();
    // The comparisons are strict, so a node that merely touches the clip is still drawn: for a
    // node starting at 15, a clip ending at 15 passes and one ending at 14 does not. Returning
    // here skips the whole subtree, including children placed outside this node's box, and sends
    // no notification.
    if (int64_t{clip.x} + clip.w < left || clip.x > right || int64_t{clip.y} + clip.h < top ||
        clip.y > bottom)
        return;
    // The notification precedes every read of the values used for painting, so a handler can still
    // change the colour or content of the node for this pass.
    notify->BeforeDraw(shared_from_this());
    const int32_t nx = x + Left;
    const int32_t ny = y + Top;
    const int32_t w = Width->GetMeasured();
    const int32_t h = Height->GetMeasured();
    if (!Transparent) canvas->FillRect({nx, ny, w, h}, Color);
    DrawContent(canvas, nx, ny, clip);
    // Children get this node's origin without their own offset, because each adds its Left and Top
    // on entry.
    for (auto& child : Children)
        child->DrawClipped(canvas, nx, ny, clip, notify);
    if (BorderWidth > 0) canvas->FrameRect({nx, ny, w - 1, h - 1}, BorderColor);
}

void TLayout::DrawContent(ILayoutCanvas*, int32_t, int32_t, const TLayoutRect&) {}

// ---- Text -------------------------------------------------------------------------------------

QFont LayoutFont(const TTextStyle& style) {
    // An empty face (the theme's face is empty) keeps the texts' own face.
    QFont font(QString::fromStdString(style.FontName.empty() ? DefaultLayoutFontName : style.FontName));
    // Qt accepts only point sizes above zero, so zero and negative sizes become 1.
    font.setPointSizeF(style.FontSize > 0 ? style.FontSize : 1);
    font.setStyle(QFont::StyleNormal);
    font.setWeight(QFont::Normal);
    return font;
}

namespace {

// The image is a local static, made on first use, so the returned pointer stays valid for later
// callers.
QPaintDevice* DefaultTextDevice() {
    // A 96-dpi image: the metrics of a screen, whatever the platform reports.
    static QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    return &device;
}

// A layout of the text in the font; a font resolved for its device already needs no device.
// The layout keeps its shaped glyphs, so that drawing it does not shape the text again.
std::shared_ptr<QTextLayout> MakeLayout(const QString& text, const QFont& font, QPaintDevice* device) {
    auto layout = device ? std::make_shared<QTextLayout>(text, font, device)
                         : std::make_shared<QTextLayout>(text, font);
    layout->setCacheEnabled(true);
    return layout;
}

// Both character and word trimming map to the same right-hand ellipsis; Qt has no elide mode that
// cuts at whole words. An unlisted value means no ellipsis.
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
    if (text.empty()) return {};
    if (!device) device = DefaultTextDevice();
    // The font is bound to the device here, and the metrics are taken from that same font. This is
    // why the other overload is then called with a null device.
    const QFont font(LayoutFont(style), device);
    const QFontMetricsF metrics(font);
    return LayoutTextBlock(text, style, width, height, font, metrics, nullptr);
}

TTextBlock LayoutTextBlock(const std::string& text, const TTextStyle& style, double width, double height,
                           const QFont& font, const QFontMetricsF& metrics, QPaintDevice* device) {
    TTextBlock block;
    if (text.empty()) return block;
    const QString s = QString::fromStdString(text);
    const double w = std::max(0.0, width);
    QTextOption option;
    // Lines break between words only; a word too long for a line is cut with the trimming's
    // ellipsis below, not broken in two.
    option.setWrapMode(QTextOption::WordWrap);
    option.setAlignment(style.Alignment == taCenter ? Qt::AlignHCenter
                        : style.Alignment == taFar  ? Qt::AlignRight
                                                    : Qt::AlignLeft);

    // Lays lines out up to the box's height (the first line always); answers the characters
    // that fitted.
    auto layOut = [&](QTextLayout& layout, std::vector<QTextLine>& lines) {
        layout.setTextOption(option);
        layout.beginLayout();
        double y = 0;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(w);
            // A line's height is known only once its width is set, so the check comes after
            // setLineWidth. With a height of 30 and lines of 14, lines end at 14 and 28, and the
            // third would end at 42 and is left out. The first line skips the check, so a box
            // lower than one line still shows text.
            if (!lines.empty() && y + line.height() > height) break;
            line.setPosition(QPointF(0, y));
            lines.push_back(line);
            y += line.height();
        }
        layout.endLayout();
        return lines.empty() ? 0 : lines.back().textStart() + lines.back().textLength();
    };

    // One paragraph: laid out on one line first, which is all most captions need.
    if (!s.contains(QLatin1Char('\n'))) {
        auto single = MakeLayout(s, font, device);
        QTextOption one = option;
        one.setWrapMode(QTextOption::NoWrap);
        single->setTextOption(one);
        single->beginLayout();
        QTextLine line = single->createLine();
        if (line.isValid()) {
            line.setLineWidth(w);
            line.setPosition(QPointF(0, 0));
        }
        single->endLayout();
        // Only the width is checked, since a first line is shown whatever the height. The text's
        // natural width is reported, not the box width given to the line.
        if (line.isValid() && line.naturalTextWidth() <= w) {
            block.Width = line.naturalTextWidth();
            block.Height = line.height();
            block.Visible = text;
            block.Prepared = std::move(single);
            return block;
        }
        // Too wide for a box that shows one line only: cut where the ellipsis still fits.
        if (line.isValid() && height < 2 * line.height() && ElideMode(style.Trimming) == Qt::ElideRight) {
            const QChar ellipsis(0x2026);
            const double room = w - metrics.horizontalAdvance(ellipsis);
            int cut = room > 0 ? line.xToCursor(room, QTextLine::CursorOnCharacter) : 0;
            // xToCursor names a character near the position, whose edge may lie past it, so the
            // cut steps back until it is within the room. For a box of 100 and an ellipsis of 8,
            // the kept text must end by 92. If the ellipsis alone fills the box, cut is 0 and only
            // the ellipsis remains.
            while (cut > 0 && line.cursorToX(cut) > room)
                --cut;
            QString part = s.left(cut);
            while (part.endsWith(QLatin1Char(' ')))
                part.chop(1);
            part += ellipsis;
            auto cutLayout = MakeLayout(part, font, device);
            cutLayout->setTextOption(one);
            cutLayout->beginLayout();
            QTextLine cutLine = cutLayout->createLine();
            cutLine.setLineWidth(w);
            cutLine.setPosition(QPointF(0, 0));
            cutLayout->endLayout();
            // In a box narrower than the ellipsis the natural width exceeds w, so the reported
            // width is capped.
            block.Width = std::min(cutLine.naturalTextWidth(), w);
            block.Height = cutLine.height();
            block.Visible = part.toStdString();
            block.AllFit = false;
            block.Prepared = std::move(cutLayout);
            return block;
        }
    }

    auto layout = MakeLayout(s, font, device);
    std::vector<QTextLine> lines;
    const int fitted = layOut(*layout, lines);
    // Word wrapping leaves an overlong word whole, so its line can be wider than the box. Half a
    // unit of tolerance absorbs rounding: in a box of 60, a line of 60.4 fits and one of 60.6 does
    // not.
    auto overflows = [w](const QTextLine& line) { return line.naturalTextWidth() > w + 0.5; };
    // Both tests are needed: the first finds text lost below the box, the second finds words
    // running past its side.
    block.AllFit = fitted >= s.size() && std::none_of(lines.begin(), lines.end(), overflows);
    if (block.AllFit) {
        for (const QTextLine& line : lines) {
            block.Width = std::max(block.Width, std::min(line.naturalTextWidth(), w));
            block.Height += line.height();
        }
        block.Visible = text;
        block.Prepared = std::move(layout);
        return block;
    }

    // Cut after the last line that fits; the ellipsis trimmings end that line with an ellipsis, and
    // cut so a line whose one word is wider than the box.
    QStringList visible;
    for (size_t i = 0; i < lines.size(); ++i) {
        QString part = s.mid(lines[i].textStart(), lines[i].textLength());
        auto chopBlanks = [](QString& text) {
            while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char(' ')))
                text.chop(1);
        };
        chopBlanks(part);
        if (ElideMode(style.Trimming) != Qt::ElideNone) {
            if (i + 1 == lines.size() && fitted < s.size()) {
                // The last line is elided from the whole remaining text, not just its own words,
                // so that the ellipsis appears even if the line itself would fit and the space up
                // to the edge is used. Newlines become blanks to make it a single line for
                // elidedText.
                QString rest = s.mid(lines[i].textStart());
                rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
                part = metrics.elidedText(rest, ElideMode(style.Trimming), w);
            } else if (overflows(lines[i])) {
                part = metrics.elidedText(part, ElideMode(style.Trimming), w);
            }
        }
        chopBlanks(part);
        visible.push_back(part);
    }
    block.Visible = visible.join(QLatin1Char('\n')).toStdString();
    // QTextLayout ends a line at LineSeparator, so the prepared layout is joined with it, while
    // Visible uses plain newlines.
    auto cut = MakeLayout(visible.join(QChar::LineSeparator), font, device);
    // The lambda holds option by reference, so this change applies to the next layOut call. The
    // lines are already chosen, and wrapping them again could split one and push the last out of
    // the box.
    option.setWrapMode(QTextOption::NoWrap);
    std::vector<QTextLine> cutLines;
    layOut(*cut, cutLines);
    for (const QTextLine& line : cutLines) {
        // Without an ellipsis trimming an overlong word is still wider than the box here, hence
        // the cap.
        block.Width = std::max(block.Width, std::min(line.naturalTextWidth(), w));
        block.Height += line.height();
    }
    block.Prepared = std::move(cut);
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
    // Drawing only lowers Fits; a later draw in which everything fits does not raise it again.
    if (!block.AllFit) Fits = false;
    TLayoutRectF box{double(x), double(y), w, block.Height};
    // For a box at y = 10 with h = 40 and a block 14 high, placement 1 gives a top of 23 and
    // placement 2 gives 36, while 3 keeps 10 and hands over the full height of 40. A block taller
    // than the box starts above it in placements 1 and 2.
    switch (VertPlacement) {
    case 0: break;
    case 1: box.y = y + (h - block.Height) / 2; break;
    case 2: box.y = y + h - block.Height; break;
    case 3: box.h = h; break;
    default: break; // the measured box's own top, which is the layout box's
    }
    canvas.DrawTextBlock(block, style, box, color);
}

void TTextLayout::Draw(ILayoutCanvas* canvas, int32_t x, int32_t y, uint8_t state) {
    if (!canvas) return;
    // The base walk paints background and children first, so the text lies over the children here.
    // In DrawClipped the content comes before the children and lies under them.
    TLayout::Draw(canvas, x, y, state);
    DrawText(*canvas, x, y, ColorOfState(state));
}

void TTextLayout::DrawContent(ILayoutCanvas* canvas, int32_t x, int32_t y, const TLayoutRect&) {
    // The clipped walk carries no state, so the normal text colour is used.
    if (canvas) DrawText(*canvas, x, y, TextColor);
}

// ---- Image ------------------------------------------------------------------------------------

void TImageLayout::SetGraphic(const QPixmap* graphic) {
    if (!graphic) return;
    // The old image is dropped before the conversion, so a failed save or load leaves the node
    // without an image. A null graphic returned earlier and keeps the old one.
    Image.reset();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The pixmap passes through PNG in memory, which is lossless and gives the node an image of
    // its own, independent of the caller's pixmap.
    if (!graphic->save(&buffer, "PNG")) return;
    auto image = std::make_unique<QImage>();
    if (image->loadFromData(bytes, "PNG")) Image = std::move(image);
}

TLayoutRect TImageLayout::ImageRect(int32_t x, int32_t y) const {
    const int32_t W = Width->GetMeasured();
    const int32_t H = Height->GetMeasured();
    auto place = [](uint8_t alignment, int32_t origin, int32_t size, int32_t own, int32_t& pos,
                    int32_t& extent) {
        // Each axis is limited on its own, so an image too large in one direction is squeezed in
        // that direction only and loses its proportions. In a box 100 wide, an image 40 wide
        // starts at 30 when centred, at 60 at the end, and spans all 100 when stretched.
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
    // Without an image the own size counts as 0, which gives an empty extent unless the axis
    // stretches.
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
