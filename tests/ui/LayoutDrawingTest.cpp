// The drawing walks of layout nodes, and the content of text and image nodes.
#include "LayoutTestUtil.h"
#include "RecordingCanvas.h"

#include "ui/PainterCanvas.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace layouttest;
using ::testing::ElementsAre;

namespace {

// A node placed by hand: position and measured size, opaque in a colour when color is not 0.
Ref<TLayout> Placed(const Ref<TLayout>& parent, int32_t x, int32_t y, int32_t w, int32_t h,
                    TColor32 color = 0, int32_t tag = 0) {
    auto node = TLayout::Create(nullptr, parent);
    node->SetLeft(x);
    node->SetTop(y);
    node->GetWidth()->SetMeasured(w);
    node->GetHeight()->SetMeasured(h);
    if (color) {
        node->SetTransparent(false);
        node->SetColor(color);
    }
    node->SetTag(tag);
    return node;
}

// root (100x80, opaque, framed) > a (10,10 30x20 opaque) > deep (5,5 10x10 opaque);
// root > b (50,40 20x20, transparent, framed).
struct Tree {
    Tree() {
        root = Placed(nullptr, 0, 0, 100, 80, 0xFF000001, 1);
        root->SetBorderWidth(1);
        root->SetBorderColor(0xFF0000FF);
        a = Placed(root, 10, 10, 30, 20, 0xFF000002, 2);
        deep = Placed(a, 5, 5, 10, 10, 0xFF000003, 3);
        b = Placed(root, 50, 40, 20, 20, 0, 4);
        b->SetBorderWidth(5);
        b->SetBorderColor(0xFF00FF00);
    }
    Ref<TLayout> root, a, deep, b;
};

struct Drawer : ILayoutDrawer {
    std::vector<int32_t> handles; // tags answered true
    std::vector<std::string> seen;
    bool DrawItem(int32_t tag, ILayoutCanvas&, const Ref<ILayout>&, int32_t x, int32_t y,
                  uint8_t state) override {
        seen.push_back(std::to_string(tag) + "@" + std::to_string(x) + "," + std::to_string(y) + "/" +
                       std::to_string(state));
        return std::find(handles.begin(), handles.end(), tag) != handles.end();
    }
};

struct Notify : ILayoutDrawNotify {
    std::vector<int32_t> tags;
    std::function<void(const Ref<ILayout>&)> also;
    void BeforeDraw(const Ref<ILayout>& node) override {
        tags.push_back(node->GetTag());
        if (also) also(node);
    }
};

} // namespace

TEST(LayoutDrawing, DrawFillsOpaqueNodesAndWalksChildrenAtTheSumOfTheOffsets) {
    Tree t;
    t.a->SetVisible(false); // hidden nodes are drawn like visible ones
    RecordingCanvas canvas;
    t.root->Draw(&canvas, 7, 3, 0);
    EXPECT_THAT(canvas.Calls, ElementsAre("fill 7,3 100x80 #ff000001", "fill 17,13 30x20 #ff000002",
                                          "fill 22,18 10x10 #ff000003"));
    t.root->Draw(nullptr, 0, 0, 0); // no canvas: nothing, and no crash
}

TEST(LayoutDrawing, DrawWithDrawerGivesEachNodeToTheDrawerFirst) {
    Tree t;
    Drawer drawer;
    drawer.handles = {2}; // the drawer paints node a itself
    RecordingCanvas canvas;
    t.root->DrawWithDrawer(&drawer, &canvas, 0, 0, 2);
    EXPECT_THAT(drawer.seen, ElementsAre("1@0,0/2", "2@10,10/2", "3@15,15/2", "4@50,40/2"));
    // a's background is left to the drawer, but its child and the frames are drawn; a frame is one
    // pixel wide whatever the border width.
    EXPECT_THAT(canvas.Calls, ElementsAre("fill 0,0 100x80 #ff000001", "fill 15,15 10x10 #ff000003",
                                          "frame 50,40 19x19 #ff00ff00", "frame 0,0 99x79 #ff0000ff"));
    t.root->DrawWithDrawer(nullptr, &canvas, 0, 0, 0);
    t.root->DrawWithDrawer(&drawer, nullptr, 0, 0, 0);
    EXPECT_EQ(canvas.Calls.size(), 4u);
}

TEST(LayoutDrawing, DrawClippedSkipsNodesOutsideTheClipWithTheirSubtrees) {
    struct Case {
        const char* what;
        TLayoutRect clip;
        std::vector<int32_t> drawn;
    };
    const Case cases[] = {
        {"everything inside", {0, 0, 200, 200}, {1, 2, 3, 4}},
        {"touching b's left edge", {70, 0, 10, 100}, {1, 4}},
        {"touching a's bottom edge", {0, 30, 40, 5}, {1, 2}},
        {"right of a, above b", {45, 0, 50, 30}, {1}},
        {"wholly right of the root", {101, 0, 10, 10}, {}},
        {"wholly below the root", {0, 81, 10, 10}, {}},
        {"only deep", {16, 16, 2, 2}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        Notify notify;
        RecordingCanvas canvas;
        t.root->DrawClipped(&canvas, 0, 0, c.clip, &notify);
        EXPECT_EQ(notify.tags, c.drawn);
    }
    // The order of one node: notify, background, content, children, frame; the notify may change
    // the node before it is drawn.
    Tree t;
    Notify notify;
    notify.also = [](const Ref<ILayout>& node) {
        if (node->GetTag() == 4) {
            node->SetTransparent(false);
            node->SetColor(0xFF000004);
        }
    };
    auto text = TTextLayout::Create(nullptr, t.b);
    text->GetWidth()->SetMeasured(200);
    text->GetHeight()->SetMeasured(20);
    text->SetText("Hi");
    RecordingCanvas canvas;
    t.root->DrawClipped(&canvas, 1, 2, {0, 0, 500, 500}, &notify);
    EXPECT_THAT(canvas.Calls,
                ElementsAre("fill 1,2 100x80 #ff000001", "fill 11,12 30x20 #ff000002",
                            "fill 16,17 10x10 #ff000003", "fill 51,42 20x20 #ff000004", "text Hi",
                            "frame 51,42 19x19 #ff00ff00", "frame 1,2 99x79 #ff0000ff"));
    EXPECT_EQ(canvas.Texts[0].box.x, 51);                        // the text node sits at b's corner
    t.root->DrawClipped(&canvas, 0, 0, {0, 0, 10, 10}, nullptr); // no notify: nothing
    EXPECT_EQ(canvas.Calls.size(), 7u);
}

TEST(LayoutDrawing, AFiveWideBorderDrawsAOnePixelFrame) {
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    auto node = Placed(nullptr, 0, 0, 30, 30);
    node->SetBorderWidth(5);
    node->SetBorderColor(0xFFFF0000);
    Drawer drawer;
    {
        QPainter painter(&image);
        TPainterCanvas canvas(painter);
        node->DrawWithDrawer(&drawer, &canvas, 5, 5, 0);
    }
    EXPECT_EQ(image.pixel(5, 5), 0xFFFF0000u);
    EXPECT_EQ(image.pixel(34, 34), 0xFFFF0000u); // x + W - 1
    EXPECT_EQ(image.pixel(6, 6), 0xFFFFFFFFu);   // one pixel wide
    EXPECT_EQ(image.pixel(35, 35), 0xFFFFFFFFu);
}

namespace {

// Draws on a recording canvas in front of a painter canvas on a QImage.
struct ImageCanvas {
    QImage image{200, 200, QImage::Format_ARGB32_Premultiplied};
    QPainter painter;
    std::unique_ptr<TPainterCanvas> painterCanvas;
    std::unique_ptr<RecordingCanvas> canvas;
    ImageCanvas() {
        image.fill(Qt::white);
        painter.begin(&image);
        painterCanvas = std::make_unique<TPainterCanvas>(painter);
        canvas = std::make_unique<RecordingCanvas>(painterCanvas.get());
    }
    ~ImageCanvas() { painter.end(); }
};

Ref<TTextLayout> TextNode(const std::string& text, int32_t w, int32_t h) {
    auto node = TTextLayout::Create(nullptr, nullptr);
    node->SetFontName("DejaVu Sans");
    node->SetFontSize(10);
    node->GetWidth()->SetMeasured(w);
    node->GetHeight()->SetMeasured(h);
    node->SetText(text);
    return node;
}

QImage Picture(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

} // namespace

TEST(TextLayoutDrawing, ColourByDrawState) {
    auto node = TextNode("Tile", 100, 20);
    node->SetTextColor(0xFF000010);
    node->SetTextColor1(0xFF000011);
    node->SetTextColor2(0xFF000012);
    node->SetTextColor3(0xFF000013);
    ImageCanvas c;
    for (uint8_t state : {0, 1, 2, 3, 7})
        node->Draw(c.canvas.get(), 0, 0, state);
    ASSERT_EQ(c.canvas->Texts.size(), 5u);
    const uint32_t expected[] = {0xFF000010, 0xFF000011, 0xFF000012, 0xFF000013, 0xFF000010};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(c.canvas->Texts[i].color, expected[i]) << i;
    // DrawContent always takes TextColor and draws no background.
    node->SetTransparent(false);
    node->DrawContent(c.canvas.get(), 0, 0, {0, 0, 200, 200});
    EXPECT_EQ(c.canvas->Texts.back().color, 0xFF000010u);
    EXPECT_EQ(c.canvas->Calls.back(), "text Tile");
    // An empty text draws only the background.
    node->SetText("");
    c.canvas->Calls.clear();
    node->Draw(c.canvas.get(), 0, 0, 0);
    EXPECT_THAT(c.canvas->Calls, ElementsAre("fill 0,0 100x20 #ffffff"));
}

TEST(TextLayoutDrawing, ALongTextIsCutWithAnEllipsisAndNoLongerFits) {
    auto node = TextNode("A very long tile collection name that cannot fit", 60, 14);
    EXPECT_TRUE(node->GetFits());
    ImageCanvas c;
    node->Draw(c.canvas.get(), 10, 10, 0);
    EXPECT_FALSE(node->GetFits());
    ASSERT_EQ(c.canvas->Texts.size(), 1u);
    const std::string& drawn = c.canvas->Texts[0].text;
    EXPECT_NE(drawn, node->GetText());
    EXPECT_EQ(drawn.substr(drawn.size() - 3), "\u2026"); // the ellipsis character
    node->SetText("Short");
    EXPECT_TRUE(node->GetFits());
    node->Draw(c.canvas.get(), 10, 10, 0);
    EXPECT_TRUE(node->GetFits());
    // Something was painted inside the box, nothing right of it.
    bool inked = false;
    for (int y = 10; y < 24; ++y)
        for (int x = 10; x < 70; ++x)
            inked |= c.image.pixel(x, y) != 0xFFFFFFFFu;
    EXPECT_TRUE(inked);
}

// Captions of the item grids (64 pixels wide, room for three lines) break between words; a word
// wider than the box is cut with an ellipsis, never broken onto the next line.
TEST(TextLayoutDrawing, LinesBreakBetweenWordsAndAWordTooWideIsCut) {
    const TTextStyle style{"Tahoma", 8, taNear, tmEllipsisCharacter};
    const QString ellipsis(QChar(0x2026));
    for (const std::string text :
         {"Room with skewed corner", "Комната со скошенным углом", "Прямоугольная комната"}) {
        SCOPED_TRACE(text);
        const TTextBlock block = LayoutTextBlock(text, style, 64, 50);
        const QStringList words = QString::fromStdString(text).split(QLatin1Char(' '));
        qsizetype next = 0; // the word the next line starts with
        for (const QString& line : QString::fromStdString(block.Visible).split(QLatin1Char('\n'))) {
            const QStringList parts = line.split(QLatin1Char(' '));
            for (qsizetype k = 0; k < parts.size(); ++k) {
                ASSERT_LT(next, words.size()) << block.Visible;
                const QString& part = parts[k];
                if (k + 1 == parts.size() && part.endsWith(ellipsis))
                    // Cut: what is left is the start of the word it stands for.
                    EXPECT_TRUE(words[next].startsWith(part.chopped(1))) << block.Visible;
                else
                    EXPECT_EQ(part, words[next]) << block.Visible;
                ++next;
            }
        }
        EXPECT_LE(block.Width, 64.0);
    }
    // The one word too long for the box: cut, and the text no longer counts as fitting.
    const TTextBlock cut = LayoutTextBlock("Прямоугольная комната", style, 64, 50);
    EXPECT_FALSE(cut.AllFit);
    EXPECT_TRUE(QString::fromStdString(cut.Visible).startsWith(QStringLiteral("Прямоуг"))) << cut.Visible;
    EXPECT_TRUE(QString::fromStdString(cut.Visible).endsWith(QStringLiteral("\nкомната"))) << cut.Visible;
}

// A text node given an empty face (the theme's face is empty) keeps the texts' own face; it is
// not left to the font system's plain default (a serif face here).
TEST(TextLayoutDrawing, AnEmptyFaceDrawsInTheTextsOwnFace) {
    auto drawn = [](const std::string& face) {
        ImageCanvas c;
        auto node = TextNode("Accessories Ванна", 190, 30);
        node->SetFontName(face);
        node->SetFontSize(8);
        node->Draw(c.canvas.get(), 0, 0, 0);
        return c.image.copy(0, 0, 190, 30);
    };
    const QImage own = drawn(DefaultLayoutFontName);
    EXPECT_EQ(drawn(""), own);
    // The comparison tells faces apart.
    EXPECT_NE(drawn("DejaVu Serif"), own);
}

TEST(TextLayoutDrawing, VerticalPlacementOfTheTextBlock) {
    ImageCanvas c;
    auto node = TextNode("Tile", 100, 60);
    std::vector<TLayoutRectF> boxes;
    for (uint8_t placement : {0, 1, 2, 3, 9}) {
        node->SetVertPlacement(placement);
        node->Draw(c.canvas.get(), 0, 100, 0);
        boxes.push_back(c.canvas->Texts.back().box);
    }
    const double h = boxes[0].h;
    EXPECT_GT(h, 5);
    EXPECT_LT(h, 30);
    EXPECT_EQ(boxes[0].y, 100);
    EXPECT_DOUBLE_EQ(boxes[1].y, 100 + (60 - h) / 2);
    EXPECT_DOUBLE_EQ(boxes[2].y, 100 + 60 - h);
    EXPECT_EQ(boxes[3].y, 100);
    EXPECT_EQ(boxes[3].h, 60);
    EXPECT_EQ(boxes[4].y, 100);
    EXPECT_EQ(boxes[4].h, h);
}

TEST(ImageLayoutDrawing, PlacementSqueezeAndStretch) {
    struct Case {
        const char* what;
        int iw, ih;
        uint8_t horz, vert;
        TLayoutRect expected;
    };
    const Case cases[] = {
        {"32x32 centred", 32, 32, laCenter, laCenter, {16, 16, 32, 32}},
        {"32x32 stretched", 32, 32, laStretch, laStretch, {0, 0, 64, 64}},
        {"128x64 squeezed", 128, 64, laStart, laStart, {0, 0, 64, 64}},
        {"32x32 at the end", 32, 32, laEnd, laEnd, {32, 32, 32, 32}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto node = TImageLayout::Create(nullptr, nullptr);
        node->GetWidth()->SetMeasured(64);
        node->GetHeight()->SetMeasured(64);
        node->GetImageAlignment()->GetHorz()->SetValue(k.horz);
        node->GetImageAlignment()->GetVert()->SetValue(k.vert);
        const QImage picture = Picture(k.iw, k.ih);
        node->SetImage(&picture);
        ImageCanvas c;
        node->Draw(c.canvas.get(), 100, 100, 0);
        ASSERT_EQ(c.canvas->Images.size(), 1u);
        const TLayoutRect r = c.canvas->Images[0].rect;
        EXPECT_EQ(r, (TLayoutRect{100 + k.expected.x, 100 + k.expected.y, k.expected.w, k.expected.h}));
        EXPECT_EQ(c.image.pixel(r.x, r.y), 0xFFFF0000u);
        EXPECT_EQ(c.image.pixel(r.x + r.w - 1, r.y + r.h - 1), 0xFFFF0000u);
        EXPECT_EQ(c.image.pixel(r.x + r.w, r.y + r.h), 0xFFFFFFFFu);
    }
}

TEST(ImageLayoutDrawing, PicturesAreCopiesAndClonesHaveNone) {
    auto node = TImageLayout::Create(nullptr, nullptr);
    QImage picture = Picture(32, 16);
    node->SetImage(&picture);
    picture.fill(Qt::blue); // the caller keeps its own
    ASSERT_NE(node->GetImage(), nullptr);
    EXPECT_EQ(node->GetImage()->pixel(0, 0), 0xFFFF0000u);
    node->SetImage(nullptr); // keeps the picture
    ASSERT_NE(node->GetImage(), nullptr);
    EXPECT_EQ(node->GetImage()->size(), QSize(32, 16));
    auto clone = As<TImageLayout>(node->Clone());
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->GetImage(), nullptr);

    // A graphic goes through its encoded form.
    QPixmap graphic(8, 4);
    graphic.fill(Qt::green);
    node->SetGraphic(&graphic);
    ASSERT_NE(node->GetImage(), nullptr);
    EXPECT_EQ(node->GetImage()->size(), QSize(8, 4));
    EXPECT_EQ(node->GetImage()->pixel(1, 1), QColor(Qt::green).rgba());
    node->SetGraphic(nullptr);
    EXPECT_NE(node->GetImage(), nullptr);
    RecordingCanvas canvas;
    node->GetWidth()->SetMeasured(64);
    node->GetHeight()->SetMeasured(64);
    node->Draw(nullptr, 0, 0, 0); // no canvas: nothing
    node->DrawContent(&canvas, 3, 4, {});
    EXPECT_THAT(canvas.Calls, ElementsAre("image 3,4 8x4"));
}

// The painter canvas is also the line canvas that contour outlines are drawn on.
TEST(PainterCanvas, MoveToAndLineToDrawFromThePen) {
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        TPainterCanvas canvas(painter);
        canvas.SetLineColor(0xFF0000FF);
        foundation::ICanvas& lines = canvas;
        lines.MoveTo(2, 3);
        lines.LineTo(12, 3);
        lines.LineTo(12, 15);
    }
    EXPECT_EQ(image.pixel(2, 3), 0xFF0000FFu);
    EXPECT_EQ(image.pixel(7, 3), 0xFF0000FFu);
    EXPECT_EQ(image.pixel(12, 10), 0xFF0000FFu);
    EXPECT_EQ(image.pixel(2, 10), 0xFFFFFFFFu); // no line back to the start
    EXPECT_EQ(image.pixel(1, 3), 0xFFFFFFFFu);
}
