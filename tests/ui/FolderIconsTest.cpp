// The folder and expander glyphs: where their outlines fall in a content box, what they paint on an
// image, and that drawing leaves the painter's hints and the node's size as they were.
#include "ui/FolderIcons.h"
#include "ui/Layouts.h"
#include "ui/PainterCanvas.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace ui;

bool HasPoint(const QPainterPath& path, QPointF p) {
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto e = path.elementAt(i);
        if (std::abs(e.x - p.x()) < 1e-6 && std::abs(e.y - p.y()) < 1e-6) return true;
    }
    return false;
}

TEST(FolderIcons, ArrowTipInASixteenPixelBox) {
    const QRectF box(0, 0, 16, 16);
    const QPainterPath closed = ArrowGlyphPath(box, false);
    EXPECT_TRUE(HasPoint(closed, {11.2, 16}));
    EXPECT_TRUE(HasPoint(closed, {2.4 * 1.6, 0}));
    const QPainterPath open = ArrowGlyphPath(box, true);
    EXPECT_TRUE(HasPoint(open, {0, 4.8}));
    EXPECT_FALSE(HasPoint(open, {11.2, 16}));
    // Both stay inside the box.
    EXPECT_TRUE(box.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(closed.boundingRect()));
    EXPECT_TRUE(box.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(open.boundingRect()));
    // The box's position moves the glyph.
    EXPECT_TRUE(HasPoint(ArrowGlyphPath(QRectF(5, 7, 16, 16), false), {16.2, 23}));
}

TEST(FolderIcons, ClosedFolderScaledToTheHeightAndAnchoredTopLeft) {
    const double s = 40 / 53.34;
    const auto [back, front] = FolderGlyphPaths(QRectF(0, 0, 60, 40), false);
    const QRectF bounds = back.boundingRect().united(front.boundingRect());
    EXPECT_NEAR(bounds.left(), 0, 1e-6);
    EXPECT_NEAR(bounds.top(), 0, 1e-6);
    EXPECT_NEAR(bounds.bottom(), 40, 1e-6);
    EXPECT_NEAR(bounds.right(), 59.87 * s, 1e-6);
    EXPECT_TRUE(HasPoint(back, {24.38 * s, 0}));
    EXPECT_TRUE(HasPoint(front, {59.87 * s, 10.16 * s}));
    // The open folder is wider in its unit rectangle and takes the box's width first when narrow.
    const auto [openBack, openFront] = FolderGlyphPaths(QRectF(0, 0, 40, 40), true);
    EXPECT_NEAR(openFront.boundingRect().right(), 40, 1e-6);
    EXPECT_LT(openBack.boundingRect().bottom(), 40);
}

TEST(FolderIcons, DrawingFillsTheGlyphsAndRestoresTheHints) {
    auto folder = TFolderIconLayout::Create(nullptr, nullptr);
    folder->GetWidth()->SetFixed(60);
    folder->GetHeight()->SetFixed(40);
    TFolderIconLayout::TColors colors;
    for (int i = 0; i < 4; ++i)
        colors.Values[i] = 0xFFFF0000;
    for (int i = 4; i < 8; ++i)
        colors.Values[i] = 0xFF0000FF;
    folder->SetColors(colors);
    folder->Arrange();
    const int32_t w = folder->GetWidth()->GetMeasured();
    const int32_t h = folder->GetHeight()->GetMeasured();

    QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        const auto hints = painter.renderHints();
        TPainterCanvas canvas(painter);
        folder->DrawContent(&canvas, 0, 0, {0, 0, 60, 40});
        EXPECT_EQ(painter.renderHints(), hints);
    }
    EXPECT_EQ(image.pixel(20, 30), 0xFFFF0000); // the front of the closed folder
    EXPECT_EQ(qAlpha(image.pixel(55, 20)), 0);  // the right part of the box stays empty
    folder->SetOpen(true);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        TPainterCanvas canvas(painter);
        folder->DrawContent(&canvas, 0, 0, {0, 0, 60, 40});
    }
    EXPECT_EQ(image.pixel(30, 25), 0xFF0000FF);
    folder->Arrange();
    EXPECT_EQ(folder->GetWidth()->GetMeasured(), w);
    EXPECT_EQ(folder->GetHeight()->GetMeasured(), h);

    auto arrow = TExpandCollapseIconLayout::Create(nullptr, nullptr);
    arrow->GetWidth()->SetFixed(16);
    arrow->GetHeight()->SetFixed(16);
    arrow->GetMargins()->SetAll(2);
    arrow->SetColor(0xFF00FF00);
    arrow->Arrange();
    QImage small(20, 20, QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::transparent);
    {
        QPainter painter(&small);
        painter.setRenderHint(QPainter::Antialiasing, false);
        TPainterCanvas canvas(painter);
        arrow->DrawContent(&canvas, 0, 0, {0, 0, 20, 20});
        EXPECT_FALSE(painter.testRenderHint(QPainter::Antialiasing));
    }
    // The arrow's head (unit (7, 8.5) at scale 1.2 inside the margins).
    EXPECT_EQ(small.pixel(2 + 8, 2 + 10), 0xFF00FF00);
    arrow->SetExpanded(true);
    arrow->Arrange();
    EXPECT_EQ(arrow->GetWidth()->GetMeasured(), 16);
    EXPECT_EQ(arrow->GetHeight()->GetMeasured(), 16);
}

} // namespace
