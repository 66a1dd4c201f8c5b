/*
 * Drives the graphic buttons, the styled button and splitter, the glyph holder and the per-thread
 * glyph cache. Small helpers send mouse events straight to a widget, and the tests then read its
 * state, count its clicks or render it and compare single pixels. A glyph holder is given a strip
 * of images, and GetStateImage turns a face state into an index in a list that holders of one
 * image size share. The cache behind these lists outlives a single holder but not the last one, so
 * the cache tests count on earlier tests having released their glyphs.
 */
#include "ui/GraphicButtons.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace ui;

namespace {

// p is in the widget's own coordinates. button is the one that caused the event and buttons are
// those held after it, so a release passes no held buttons and a move no causing button.
void Mouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// The default point lies inside a button of the default size, 23 x 22.
void Press(QWidget* w, QPoint p = {5, 5}) {
    Mouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
}
// The left button counts as held, so this is a drag. A plain hover move has to go through Mouse.
void Move(QWidget* w, QPoint p) {
    Mouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
}
void Release(QWidget* w, QPoint p = {5, 5}) {
    Mouse(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
}
void Click(QWidget* w) {
    Press(w);
    Release(w);
}
// Only the event is sent and the real cursor stays where it is. A test that depends on the pointer
// sets QCursor as well.
void Enter(QWidget* w) {
    QEnterEvent event(QPointF(5, 5), QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(w, &event);
}

// A strip of n images of size x size, image i filled with colours[i].
QImage Strip(int n, int size, const std::vector<QRgb>& colours) {
    QImage strip(n * size, size, QImage::Format_RGB32);
    // Colours repeat when there are fewer than n, so a single one fills the whole strip. The list
    // must not be empty, as its size is the divisor.
    for (int i = 0; i < n; ++i)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                strip.setPixel(i * size + x, y, colours[static_cast<std::size_t>(i) % colours.size()]);
    return strip;
}

// An icon: a transparent (olive) frame around a coloured square.
QImage Icon(int size, QRgb colour) {
    QImage icon(size, size, QImage::Format_RGB32);
    icon.fill(qRgb(128, 128, 0));
    // The frame is three pixels wide, so size 8 leaves only columns and rows 3 and 4 coloured.
    // That is why the tests on such icons look at (3, 4) and (4, 4). A size of 6 or less would
    // have no square at all.
    for (int y = 3; y < size - 3; ++y)
        for (int x = 3; x < size - 3; ++x)
            icon.setPixel(x, y, colour);
    return icon;
}

// Icons side by side in one strip.
QImage IconStrip(const std::vector<QImage>& icons) {
    // The first icon gives the cell size, so the list must not be empty and the icons should be
    // squares of one size.
    const int size = icons.front().height();
    QImage strip(size * static_cast<int>(icons.size()), size, QImage::Format_RGB32);
    QPainter painter(&strip);
    for (std::size_t i = 0; i < icons.size(); ++i)
        painter.drawImage(static_cast<int>(i) * size, 0, icons[i]);
    return strip;
}

QImage Render(QWidget* w, QColor background = QColor(1, 2, 3)) {
    QImage image(w->size(), QImage::Format_ARGB32);
    // The fill shows through wherever the widget paints nothing, which lets a test recognise a
    // transparent face.
    image.fill(background);
    // The empty flags leave out the window background and the child widgets, so the image holds
    // only what the widget itself paints.
    w->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// Three buttons of one parent, which owns them. The click handlers capture this, so a Panel must
// not move.
struct Panel {
    QWidget parent;
    std::vector<TGraphicButton*> buttons;
    int clicks[3] = {0, 0, 0};
    Panel(int groupIndex, bool allowAllUp) {
        parent.resize(200, 50);
        for (int i = 0; i < 3; ++i) {
            auto* b = new TGraphicButton(&parent);
            // 30 pixels apart for buttons 23 wide, so they don't overlap.
            b->move(30 * i, 0);
            b->SetGroupIndex(groupIndex);
            b->SetAllowAllUp(allowAllUp);
            // i is captured by value, so each handler keeps counting for its own button after the
            // loop.
            b->OnClick = [this, i] { ++clicks[i]; };
            buttons.push_back(b);
        }
    }
};

} // namespace

// Each row runs a script on three buttons of one parent and checks Down, the face and the clicks.
TEST(GraphicButton, StateMachine) {
    struct Row {
        const char* name;
        int groupIndex;
        bool allowAllUp;
        const char*
            script; // cN click N; pN press N; oN release N outside; uN release N inside; AN AllowAllUp on N
        const char* down; // "1" per button when Down
        // The face can differ from Down: a pressed momentary button shows bfsDown while Down is
        // still false.
        TButtonFaceState faceOfFirst;
        int clicksOfFirst;
    };
    // In "c0A2c0" the first click latches button 0, AllowAllUp set on button 2 reaches the whole
    // group, and so the second click may raise button 0. The result is "000" with two clicks.
    // Without the middle step the second click leaves it down, as the row "c0c0" shows.
    const Row rows[] = {
        {"momentary click", 0, false, "c0", "000", bfsUp, 1},
        {"momentary twice", 0, false, "c0c0", "000", bfsUp, 2},
        {"momentary press shows down", 0, false, "p0", "000", bfsDown, 0},
        {"momentary release outside", 0, false, "p0o0", "000", bfsUp, 0},
        {"ungrouped AllowAllUp toggles", 0, true, "c0", "100", bfsLatched, 1},
        {"ungrouped AllowAllUp toggles back", 0, true, "c0c0", "000", bfsUp, 2},
        {"grouped click latches", 1, false, "c0", "100", bfsLatched, 1},
        {"last down member stays down", 1, false, "c0c0", "100", bfsLatched, 2},
        {"another click releases the first", 1, false, "c0c1", "010", bfsUp, 1},
        {"group AllowAllUp releases", 1, true, "c0c0", "000", bfsUp, 2},
        {"AllowAllUp spreads to the group", 1, false, "c0A2c0", "000", bfsUp, 2},
        {"release outside keeps the latched face", 1, false, "c0p0o0", "100", bfsLatched, 1},
        {"press on a down button keeps its face", 1, false, "c0p0", "100", bfsLatched, 1},
        {"release outside of an up member", 1, false, "p0o0", "000", bfsUp, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Panel panel(row.groupIndex, row.allowAllUp);
        // A script is read two characters at a time, so it needs an even length. An odd one would
        // step over the terminating zero.
        for (const char* s = row.script; *s; s += 2) {
            TGraphicButton* b = panel.buttons[static_cast<std::size_t>(s[1] - '0')];
            switch (s[0]) {
            case 'c': Click(b); break;
            case 'p': Press(b); break;
            // x = 50 is beyond the button's width of 23, so the press ends without a click.
            case 'o': Release(b, QPoint(50, 5)); break;
            case 'u': Release(b); break;
            case 'A': b->SetAllowAllUp(true); break;
            }
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(panel.buttons[static_cast<std::size_t>(i)]->Down(), row.down[i] == '1') << i;
        EXPECT_EQ(panel.buttons[0]->FaceState(), row.faceOfFirst);
        EXPECT_EQ(panel.clicks[0], row.clicksOfFirst);
    }
}

TEST(GraphicButton, MovesWhileTrackingChangeTheFace) {
    Panel panel(0, false);
    TGraphicButton* b = panel.buttons[0];
    Press(b);
    EXPECT_TRUE(b->Tracking());
    // Leaving with the button held raises the face but doesn't end the tracking, so coming back
    // lowers it again.
    Move(b, QPoint(40, 5));
    EXPECT_EQ(b->FaceState(), bfsUp);
    Move(b, QPoint(3, 22)); // the bottom row counts as inside
    EXPECT_EQ(b->FaceState(), bfsDown);
    // The release is judged by the same edge rule as the move, so y = 22 on a button 22 high still
    // clicks.
    Release(b, QPoint(3, 22));
    EXPECT_EQ(panel.clicks[0], 1);
    EXPECT_FALSE(b->Tracking());
}

TEST(GraphicButton, GroupsAreLimitedToOneParent) {
    Panel a(1, false);
    Panel b(1, false);
    // Both panels use group index 1. If groups reached across parents, the second click would
    // raise the button latched by the first.
    Click(a.buttons[0]);
    Click(b.buttons[1]);
    EXPECT_TRUE(a.buttons[0]->Down());
    EXPECT_TRUE(b.buttons[1]->Down());
    // Set on one member, the flag reaches the others of its group, but again only under the same
    // parent.
    a.buttons[1]->SetAllowAllUp(true);
    EXPECT_TRUE(a.buttons[2]->AllowAllUp());
    EXPECT_FALSE(b.buttons[2]->AllowAllUp());
}

TEST(GraphicButton, SetDownByCode) {
    Panel panel(2, false);
    panel.buttons[1]->SetDown(true);
    // Lowering one member by code raises the others just as a click would, but no click handler
    // runs.
    panel.buttons[2]->SetDown(true);
    EXPECT_FALSE(panel.buttons[1]->Down());
    EXPECT_TRUE(panel.buttons[2]->Down());
    panel.buttons[2]->SetDown(false); // refused: the last down member of a group
    EXPECT_TRUE(panel.buttons[2]->Down());
    EXPECT_EQ(panel.clicks[2], 0);

    Panel loose(0, false);
    // Clicks never latch an ungrouped button without AllowAllUp, yet code may lower and raise it
    // freely.
    loose.buttons[0]->SetDown(true);
    EXPECT_EQ(loose.buttons[0]->FaceState(), bfsLatched);
    loose.buttons[0]->SetDown(false);
    EXPECT_EQ(loose.buttons[0]->FaceState(), bfsUp);
}

TEST(GraphicButton, DoubleClickFiresOnlyWhileDown) {
    Panel panel(3, false);
    int doubles = 0;
    panel.buttons[0]->OnDblClick = [&] { ++doubles; };
    // The button is still up, so the double click acts as an ordinary press and the release after
    // it latches the button. The next double click finds it down and fires.
    Mouse(panel.buttons[0], QEvent::MouseButtonDblClick, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    Release(panel.buttons[0]);
    EXPECT_EQ(doubles, 0);
    EXPECT_TRUE(panel.buttons[0]->Down());
    Mouse(panel.buttons[0], QEvent::MouseButtonDblClick, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(doubles, 1);
}

TEST(GraphicButton, HoverOnlyForFlatEnabledButtons) {
    QWidget parent;
    auto* flat = new TGraphicButton(&parent);
    // Flat is the only difference between the two buttons, so it alone explains why one takes the
    // hover and the other doesn't.
    flat->SetFlat(true);
    auto* raised = new TGraphicButton(&parent);
    Enter(flat);
    Enter(raised);
    EXPECT_TRUE(flat->Hovered());
    EXPECT_FALSE(raised->Hovered());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(flat, &leave);
    EXPECT_FALSE(flat->Hovered());
    // A move over a flat button that is not hovered tracks the mouse.
    Mouse(flat, QEvent::MouseMove, {4, 4}, Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(flat->Hovered());
    // A momentary click clears the hover and tracking sets it again while the mouse is inside.
    Click(flat);
    EXPECT_TRUE(flat->Hovered());
    Press(flat);
    // Released outside, the button finds the mouse gone and the hover stays off.
    Release(flat, QPoint(60, 4));
    EXPECT_FALSE(flat->Hovered());
}

// A click that runs a modal dialog (the toolbar's Open and Save): the hover follows where the
// pointer is when the dialog closes, not where the click was.
TEST(GraphicButton, AfterAModalClickTheHoverFollowsThePointer) {
    struct Row {
        const char* Case;
        // The button measures 32 x 32, so (200, 120) is well outside it and (6, 6) inside.
        QPoint PointerInDialog; // in the button's coordinates
        bool Hovered;
    };
    const Row rows[] = {{"the pointer left the button", {200, 120}, false},
                        {"the pointer came back onto it", {6, 6}, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Case);
        QWidget window;
        window.resize(300, 200);
        auto* button = new TCustomStyleButton(&window);
        button->setGeometry(10, 10, 32, 32);
        window.show();
        // The real pointer is moved as well as the enter event sent, because the hover after the
        // click is worked out from where the pointer is.
        QCursor::setPos(button->mapToGlobal(QPoint(5, 5)));
        Enter(button);
        ASSERT_TRUE(button->Hovered());
        button->OnClick = [&] {
            QDialog dialog(&window);
            // The timer can only fire once dialog.exec runs its own event loop, so the pointer
            // moves while the dialog is open. Using the dialog as context drops the call if the
            // dialog is gone first.
            QTimer::singleShot(0, &dialog, [&] {
                QCursor::setPos(button->mapToGlobal(row.PointerInDialog));
                dialog.reject();
            });
            dialog.exec();
        };
        // The handler runs inside the release event, so Click returns only after the dialog has
        // closed and the hover can be checked right away.
        Click(button);
        EXPECT_EQ(button->Hovered(), row.Hovered);
    }
}

TEST(GraphicButton, PropertySetters) {
    TGraphicButton b;
    EXPECT_EQ(b.width(), 23);
    EXPECT_EQ(b.height(), 22);
    EXPECT_EQ(b.Margin(), -1);
    EXPECT_EQ(b.Spacing(), 4);
    EXPECT_TRUE(b.Transparent());
    EXPECT_EQ(b.Color(), clBtnFace);
    b.SetMargin(-2);
    EXPECT_EQ(b.Margin(), -1);
    b.SetMargin(3);
    // A margin below -1 is refused, not raised to -1: the 3 set before survives. The earlier -2
    // alone couldn't tell the two apart, as the margin already was -1.
    b.SetMargin(-7);
    EXPECT_EQ(b.Margin(), 3);
    // Too large a count is cut to 4, while 0 is ignored and leaves the 4 as it was.
    b.SetNumGlyphs(7);
    EXPECT_EQ(b.GetNumGlyphs(), 4);
    b.SetNumGlyphs(0);
    EXPECT_EQ(b.GetNumGlyphs(), 4);
}

TEST(ButtonGlyph, SetGlyphInfersTheImageCount) {
    TButtonGlyph glyph;
    EXPECT_EQ(glyph.TransparentColor(), clOlive);
    // The count is width over height when that divides evenly: 64 / 16 = 4. The transparent colour
    // is taken from the image too, replacing the olive default.
    glyph.SetGlyph(Strip(4, 16, {qRgb(10, 20, 30)}));
    EXPECT_EQ(glyph.NumGlyphs(), 4);
    EXPECT_EQ(glyph.ImageSize(), QSize(16, 16));
    EXPECT_EQ(glyph.TransparentColor(), RGBColor(10, 20, 30));
    glyph.SetGlyph(Strip(5, 16, {qRgb(1, 1, 1)})); // 80 x 16: five would be too many
    EXPECT_EQ(glyph.NumGlyphs(), 1);
    EXPECT_EQ(glyph.ImageSize(), QSize(80, 16));
    // 40 is no multiple of 16, so the count of 3 stays and each image gets 40 / 3 = 13 columns,
    // the remainder being dropped.
    glyph.SetNumGlyphs(3);
    glyph.SetGlyph(QImage(40, 16, QImage::Format_RGB32)); // not a multiple: the count stays
    EXPECT_EQ(glyph.NumGlyphs(), 3);
    EXPECT_EQ(glyph.ImageSize(), QSize(13, 16));
    glyph.SetGlyph(QImage());
    // An empty glyph has no image for a state, and -1 says so.
    EXPECT_EQ(glyph.GetStateImage(bfsUp), -1);
}

TEST(ButtonGlyph, StateImages) {
    const QRgb up = qRgb(200, 0, 0), disabled = qRgb(255, 255, 255), down = qRgb(0, 200, 0);
    {
        TButtonGlyph two;
        QImage grey = Icon(8, disabled);
        // One grey pixel in the white square, so that the recolouring of white and of grey can be
        // checked separately.
        grey.setPixel(3, 4, qRgb(128, 128, 128));
        two.SetGlyph(IconStrip({Icon(8, up), grey}));
        const int upIndex = two.GetStateImage(bfsUp);
        EXPECT_EQ(two.GetStateImage(bfsDown), upIndex); // below three images the down face uses image 0
        const int disabledIndex = two.GetStateImage(bfsDisabled);
        const QImage recoloured = two.List()->Image(disabledIndex);
        EXPECT_EQ(recoloured.pixel(4, 4), ToQColor(clBtnHighlight).rgb()); // white became the highlight
        EXPECT_EQ(recoloured.pixel(3, 4), ToQColor(clBtnShadow).rgb());    // grey the shadow
        EXPECT_EQ(qAlpha(recoloured.pixel(0, 0)), 0);                      // olive the (masked) face
    }
    {
        TButtonGlyph three;
        // The strip's order is up, disabled, down. The down face takes image 2 only when there are
        // at least three.
        three.SetGlyph(IconStrip({Icon(8, up), Icon(8, disabled), Icon(8, down)}));
        const int downIndex = three.GetStateImage(bfsDown);
        const int latchedIndex = three.GetStateImage(bfsLatched);
        EXPECT_NE(downIndex, three.GetStateImage(bfsUp));
        EXPECT_EQ(three.List()->Image(downIndex).pixel(4, 4), down);
        // The latched face has no image of its own here: image 0.
        EXPECT_EQ(three.List()->Image(latchedIndex).pixel(4, 4), up);
    }
    {
        TButtonGlyph one;
        one.SetGlyph(Icon(12, qRgb(0, 0, 0)));
        // A disabled face can be made from a single image, so the black square is all the input
        // the checks below have.
        const int upIndex = one.GetStateImage(bfsUp);
        const QImage image = one.List()->Image(upIndex);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0); // the corner's colour is the mask
        EXPECT_EQ(image.pixel(5, 5), qRgb(0, 0, 0));
        const int disabledIndex = one.GetStateImage(bfsDisabled);
        const QImage generated = one.List()->Image(disabledIndex);
        EXPECT_EQ(generated.pixel(5, 5), ToQColor(clBtnShadow).rgb());
        // The square covers 3 to 8, so (9, 9) lies just outside it. It is lit because a light copy
        // is drawn one pixel right and down, and the shadow-coloured copy covers the rest.
        EXPECT_EQ(generated.pixel(9, 9), ToQColor(clBtnHighlight).rgb()); // the embossed edge
        EXPECT_EQ(qAlpha(generated.pixel(1, 1)), 0);
    }
}

TEST(ButtonGlyph, ComputeLayoutTable) {
    QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    const QString caption = QStringLiteral("Ab");
    // The text is measured with the same font and metrics as the layout gets, so the table holds
    // for whatever font is installed.
    const QSize t = metrics.size(Qt::TextShowMnemonic, caption);
    TButtonGlyph glyph;
    glyph.SetGlyph(Icon(16, qRgb(0, 0, 255)));
    // The rectangle doesn't start at the origin, so a layout that forgets its left or top gives
    // wrong positions.
    const QRect client(2, 3, 100, 40);
    struct Row {
        const char* name;
        QString caption;
        TButtonLayout layout;
        int margin, spacing;
        bool rtl;
        QPoint glyph;
        QRect text;
    };
    // The added 1 rounds an odd remainder up before halving. Here (40 - 16 + 1) / 2 is 12, so the
    // glyph's top is 15.
    const int gy = 3 + (40 - 16 + 1) / 2;
    const int ty = 3 + (40 - t.height() + 1) / 2;
    // With margin and spacing both -1 the free width is split into three equal parts: before the
    // glyph, between glyph and text, and after the text.
    const int third = (100 - 16 - t.width()) / 3;
    // With a fixed spacing the glyph, the gap of 4 and the text are centred as one block. A text
    // 20 wide makes the block 40 and the left margin (100 - 40 + 1) / 2 = 30.
    const int centred = (100 - (16 + 4 + t.width()) + 1) / 2;
    // A fixed margin counts from the side the glyph is on: at the right with margin 5 it starts at
    // 2 + 100 - 5 - 16 = 81. If only the spacing is -1, the text is centred in what is left beyond
    // the glyph. Right to left turns blGlyphLeft into the right-hand case. Without a caption the
    // glyph is centred alone and the text rectangle is empty, but it still has a position.
    const Row rows[] = {
        {"left, margin and spacing computed",
         caption,
         blGlyphLeft,
         -1,
         -1,
         false,
         {2 + third, gy},
         QRect(QPoint(2 + third + 16 + third, ty), t)},
        {"left, centred",
         caption,
         blGlyphLeft,
         -1,
         4,
         false,
         {2 + centred, gy},
         QRect(QPoint(2 + centred + 20, ty), t)},
        {"left, fixed margin, spacing computed",
         caption,
         blGlyphLeft,
         5,
         -1,
         false,
         {7, gy},
         QRect(QPoint(2 + 5 + 16 + (100 - 21 - t.width()) / 2, ty), t)},
        {"right, fixed",
         caption,
         blGlyphRight,
         5,
         4,
         false,
         {2 + 100 - 5 - 16, gy},
         QRect(QPoint(2 + 100 - 5 - 16 - 4 - t.width(), ty), t)},
        {"right to left swaps left",
         caption,
         blGlyphLeft,
         5,
         4,
         true,
         {2 + 100 - 5 - 16, gy},
         QRect(QPoint(2 + 100 - 5 - 16 - 4 - t.width(), ty), t)},
        {"top, fixed",
         caption,
         blGlyphTop,
         2,
         1,
         false,
         {2 + (100 - 16 + 1) / 2, 3 + 2},
         QRect(QPoint(2 + (100 - t.width() + 1) / 2, 3 + 2 + 16 + 1), t)},
        {"bottom, fixed",
         caption,
         blGlyphBottom,
         2,
         1,
         false,
         {2 + (100 - 16 + 1) / 2, 3 + 40 - 2 - 16},
         QRect(QPoint(2 + (100 - t.width() + 1) / 2, 3 + 40 - 2 - 16 - 1 - t.height()), t)},
        {"no caption: spacing ignored",
         QString(),
         blGlyphLeft,
         -1,
         10,
         false,
         {2 + (100 - 16 + 1) / 2, gy},
         QRect(QPoint(2 + (100 - 16 + 1) / 2 + 16, 3 + (40 + 1) / 2), QSize(0, 0))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QPoint glyphPos;
        QRect textBounds;
        // glyphPos and textBounds are filled in by the call, and each row is laid out a second
        // time with an offset of one pixel.
        glyph.ComputeLayout(metrics, client, QPoint(0, 0), row.caption, row.layout, row.margin, row.spacing,
                            row.rtl, glyphPos, textBounds);
        EXPECT_EQ(glyphPos, row.glyph);
        EXPECT_EQ(textBounds, row.text);
        // The offset moves both.
        QPoint moved;
        QRect movedText;
        glyph.ComputeLayout(metrics, client, QPoint(1, 1), row.caption, row.layout, row.margin, row.spacing,
                            row.rtl, moved, movedText);
        EXPECT_EQ(moved, row.glyph + QPoint(1, 1));
        EXPECT_EQ(movedText, row.text.translated(1, 1));
    }
}

TEST(Accelerators, CharacterAfterTheLastSingleAmpersand) {
    struct Row {
        QString caption;
        QString accelerator;
    } rows[] = {
        {QStringLiteral("&File"), QStringLiteral("F")},
        {QStringLiteral("A&&B"), QString()},
        {QStringLiteral("&a&b"), QStringLiteral("b")},
        {QStringLiteral("Save&"), QString()},
        {QStringLiteral("&&&x"), QStringLiteral("x")},
        {QStringLiteral("&Файл"), QStringLiteral("Ф")},
        {QString(), QString()},
    };
    // Doubled ampersands are taken as pairs first: in "&&&x" the first two are a literal one and
    // the third marks x. A mark at the very end has no character after it and gives nothing.
    for (const Row& row : rows)
        EXPECT_EQ(AcceleratorChar(row.caption), row.accelerator) << row.caption.toStdString();
    // Letter case is ignored, for Cyrillic as well as Latin letters. Only the last mark counts, so
    // "a" doesn't match "&a&b".
    EXPECT_TRUE(MatchesAccelerator(QStringLiteral("f"), QStringLiteral("&File")));
    EXPECT_TRUE(MatchesAccelerator(QStringLiteral("B"), QStringLiteral("&a&b")));
    EXPECT_TRUE(MatchesAccelerator(QStringLiteral("ф"), QStringLiteral("&Файл")));
    EXPECT_FALSE(MatchesAccelerator(QStringLiteral("a"), QStringLiteral("&a&b")));
    EXPECT_FALSE(MatchesAccelerator(QStringLiteral("&"), QStringLiteral("A&&B")));
}

TEST(Accelerators, DialogCharClicksAnEnabledVisibleButton) {
    QWidget parent;
    auto* b = new TGraphicButton(&parent);
    b->SetCaption(QStringLiteral("&Open"));
    int clicks = 0;
    b->OnClick = [&] { ++clicks; };
    EXPECT_FALSE(b->DialogChar(QStringLiteral("o"))); // the parent is not showing
    parent.show();
    EXPECT_TRUE(b->DialogChar(QStringLiteral("o")));
    EXPECT_FALSE(b->DialogChar(QStringLiteral("x")));
    b->setEnabled(false);
    // The letter would match in either case, so the refusal comes from the disabled state alone.
    // The one click counted below is from the single call that returned true.
    EXPECT_FALSE(b->DialogChar(QStringLiteral("O")));
    EXPECT_EQ(clicks, 1);
}

TEST(GlyphCache, ButtonsOfOneSizeShareAListFreedWithTheLast) {
    // The shared state has to be empty at the start. A glyph holder still alive on this thread
    // would spoil every count below.
    ASSERT_EQ(CurrentGlyphCache(), nullptr);
    auto first = std::make_unique<TGraphicButton>();
    auto second = std::make_unique<TGraphicButton>();
    auto other = std::make_unique<TGraphicButton>();
    first->SetGlyph(Icon(16, qRgb(1, 2, 3)));
    second->SetGlyph(Icon(16, qRgb(4, 5, 6)));
    other->SetGlyph(Icon(20, qRgb(4, 5, 6)));
    // Asking for a state image is what puts the glyph into a list, so each button has to be asked
    // before lists are compared.
    first->GlyphHolder().GetStateImage(bfsUp);
    second->GlyphHolder().GetStateImage(bfsUp);
    other->GlyphHolder().GetStateImage(bfsUp);
    ASSERT_NE(first->GlyphHolder().List(), nullptr);
    EXPECT_EQ(first->GlyphHolder().List(), second->GlyphHolder().List());
    EXPECT_NE(first->GlyphHolder().List(), other->GlyphHolder().List());
    EXPECT_EQ(CurrentGlyphCache()->ListCount(), 2);
    // One slot for each of the two 16-pixel buttons: they share the list, not the image.
    EXPECT_EQ(first->GlyphHolder().List()->UsedCount(), 2);
    // The 20-pixel list had no other user, so it goes with this button, while the list for 16
    // stays.
    other.reset();
    EXPECT_EQ(CurrentGlyphCache()->ListCount(), 1);
    first.reset();
    ASSERT_NE(CurrentGlyphCache(), nullptr);
    EXPECT_EQ(second->GlyphHolder().List()->UsedCount(), 1);
    // The last slot frees the last list, and the empty cache goes with it.
    second.reset();
    EXPECT_EQ(CurrentGlyphCache(), nullptr);
}

TEST(GlyphCache, SlotsAreReused) {
    TGlyphList list(4, 4);
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    EXPECT_EQ(list.AddMaskedImage(image, clBlack), 0);
    EXPECT_EQ(list.AddMaskedImage(image, clBlack), 1);
    list.ReleaseSlot(0);
    // Counting this release again would bring the used count to 0 while slot 1 is still taken.
    list.ReleaseSlot(0); // a free slot is not counted twice
    EXPECT_EQ(list.UsedCount(), 1);
    // The free slot is filled before the list grows, so the index is 0 again and Count stays at 2.
    EXPECT_EQ(list.AddMaskedImage(image, clBlack), 0);
    EXPECT_EQ(list.Count(), 2);
}

TEST(GlyphCache, ForgottenCacheIsFreedWhenItsListsEmpty) {
    auto first = std::make_unique<TButtonGlyph>();
    first->SetGlyph(Icon(16, qRgb(1, 2, 3)));
    first->GetStateImage(bfsUp);
    TGlyphCache* old = CurrentGlyphCache();
    // Only the thread's reference is dropped. The first glyph still uses its list, which keeps the
    // old cache alive, so the next glyph has to start a new one.
    ResetGlyphCacheReference();
    EXPECT_EQ(CurrentGlyphCache(), nullptr);
    TButtonGlyph second;
    second.SetGlyph(Icon(16, qRgb(1, 2, 3)));
    second.GetStateImage(bfsUp);
    // old is only compared, never followed. As the old cache still exists here, the new one can't
    // have been given the same address.
    EXPECT_NE(CurrentGlyphCache(), old);
    EXPECT_NE(first->List(), second.List());
    first.reset(); // frees the forgotten cache (LeakSanitizer would report it otherwise)
    // Freeing the forgotten cache must not clear the reference to the current one, which the
    // second glyph still uses.
    EXPECT_NE(CurrentGlyphCache(), nullptr);
}

TEST(GlyphCache, OnePerThread) {
    TButtonGlyph here;
    here.SetGlyph(Icon(16, qRgb(1, 2, 3)));
    here.GetStateImage(bfsUp);
    TGlyphList* mine = here.List();
    TGlyphList* theirs = nullptr;
    bool noCacheBefore = false;
    // Joined at once, so the captured locals outlive the thread and are read only after it has
    // ended.
    std::thread([&] {
        // Looked up before the thread makes a glyph of its own, so a null here means that the
        // cache of the other thread isn't visible.
        noCacheBefore = CurrentGlyphCache() == nullptr;
        TButtonGlyph there;
        there.SetGlyph(Icon(16, qRgb(1, 2, 3)));
        there.GetStateImage(bfsUp);
        theirs = there.List();
    }).join();
    EXPECT_TRUE(noCacheBefore);
    // The other list is gone by now and only its address is compared. The list behind mine is
    // alive throughout, so the two addresses can't coincide.
    EXPECT_NE(theirs, mine);
}

TEST(StyleButton, ThemeDefaultsAndFaceFills) {
    QWidget parent;
    auto* b = new TCustomStyleButton(&parent);
    EXPECT_TRUE(b->Flat());
    EXPECT_TRUE(b->Transparent());
    EXPECT_EQ(b->HotColor(), ThemeHotColor);
    EXPECT_EQ(b->DownColor(), ThemeDownColor);
    EXPECT_EQ(b->HotDownColor(), ThemeHotDownColor);
    EXPECT_EQ(b->FontColor(), ThemeFontColor);
    EXPECT_EQ(b->HotFontColor(), ThemeHotFontColor);
    EXPECT_EQ(b->DownFontColor(), ThemeDownFontColor);

    const QColor background(1, 2, 3);
    EXPECT_EQ(Render(b, background).pixel(10, 10), background.rgb()); // transparent up face
    Enter(b);
    EXPECT_EQ(Render(b).pixel(10, 10), ToQColor(ThemeHotColor).rgb());
    EXPECT_EQ(b->CaptionColor(), ThemeHotFontColor);
    // A group makes the click latch, so the button stays down and its fill can be checked both
    // with and without the hover.
    b->SetGroupIndex(1);
    Click(b);
    EXPECT_TRUE(b->Down());
    EXPECT_EQ(Render(b).pixel(10, 10), ToQColor(ThemeHotDownColor).rgb());
    // While the button is down and hovered the fill has a colour for both together, but the
    // caption takes the plain down colour.
    EXPECT_EQ(b->CaptionColor(), ThemeDownFontColor);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(b, &leave);
    EXPECT_EQ(Render(b).pixel(10, 10), ToQColor(ThemeDownColor).rgb());
    b->SetTransparent(false);
    // Has to come before SetDown(false), since a group without it refuses to raise its last down
    // member.
    b->SetAllowAllUp(true);
    b->SetDown(false);
    b->SetColor(RGBColor(9, 8, 7));
    EXPECT_EQ(Render(b).pixel(10, 10), qRgb(9, 8, 7));
    EXPECT_EQ(b->CaptionColor(), ThemeFontColor);
}

TEST(StyleButton, HotGlyphShowsWhileHotAndEmptyHotGlyphKeepsTheNormalOne) {
    QWidget parent;
    auto* b = new TCustomStyleButton(&parent);
    b->resize(30, 30);
    b->SetGlyph(Icon(16, qRgb(200, 0, 0)));
    // The middle of the 30 x 30 button falls in the coloured square of the centred icon, clear of
    // its masked frame.
    const QPoint centre(15, 15);
    EXPECT_EQ(Render(b).pixel(centre), qRgb(200, 0, 0));
    Enter(b);
    EXPECT_EQ(Render(b).pixel(centre), qRgb(200, 0, 0)); // no hot glyph: the normal one
    // The button is still hovered, so the new glyph shows at once without another enter event.
    b->SetHotGlyph(Icon(16, qRgb(0, 0, 200)));
    EXPECT_EQ(Render(b).pixel(centre), qRgb(0, 0, 200));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(b, &leave);
    EXPECT_EQ(Render(b).pixel(centre), qRgb(200, 0, 0));
}

// A disabled caption reads as engraved, on the light faces and on the dark panels alike: a light
// copy one pixel right and down under the caption in the shadow colour, never a dark copy (on a
// dark panel that reads as the caption drawn twice).
TEST(StyleButton, DisabledCaptionIsEmbossed) {
    for (const QColor background : {QColor(250, 250, 250), QColor(54, 56, 59)}) {
        SCOPED_TRACE(background.name().toStdString());
        QWidget parent;
        auto* b = new TCustomStyleButton(&parent);
        b->resize(60, 30);
        b->SetCaption(QStringLiteral("MW"));
        b->setEnabled(false);
        const QImage image = Render(b, background);
        EXPECT_EQ(b->FaceState(), bfsDisabled);
        const QRgb shadow = ToQColor(clBtnShadow).rgb();
        const QRgb highlight = ToQColor(clBtnHighlight).rgb();
        // Shadow and highlight are matched exactly, so blended pixels at the edges of the letters
        // don't count. The test for dark pixels wants all channels below 30, which leaves out the
        // darker background of (54, 56, 59).
        int dark = 0, shadowed = 0, lit = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                dark += qRed(p) < 30 && qGreen(p) < 30 && qBlue(p) < 30;
                shadowed += p == shadow;
                // The light copy stands below and right of shadow-coloured pixels.
                lit += p == highlight && x > 0 && y > 0 && image.pixel(x - 1, y - 1) == shadow;
            }
        EXPECT_EQ(dark, 0);     // no dark copy
        EXPECT_GT(lit, 0);      // the light copy one pixel right and down
        EXPECT_GT(shadowed, 0); // the caption in the shadow colour on it
    }
}

TEST(StyleSplitter, PaintsTheFaceAndOneEdgeLine) {
    QWidget parent;
    parent.resize(300, 100);
    auto* side = new QWidget(&parent);
    side->resize(100, 100);
    auto* splitter = new TCustomStyleSplitter(&parent);
    splitter->resize(splitter->width(), 100);
    EXPECT_EQ(splitter->width(), 6);
    splitter->SetControl(side);
    QImage image = Render(splitter);
    // The line takes the first of the six columns with the default alignment, and with alRight the
    // last one, column 5.
    EXPECT_EQ(image.pixel(0, 50), ToQColor(ThemeLineColor).rgb());
    EXPECT_EQ(image.pixel(3, 50), ToQColor(ThemeFaceColor).rgb());
    splitter->SetAlign(TCustomStyleSplitter::alRight);
    image = Render(splitter);
    EXPECT_EQ(image.pixel(5, 50), ToQColor(ThemeLineColor).rgb());
    EXPECT_EQ(image.pixel(0, 50), ToQColor(ThemeFaceColor).rgb());

    // Put back to alLeft so that a drag to the right makes the controlled widget wider.
    splitter->SetAlign(TCustomStyleSplitter::alLeft);
    Press(splitter, QPoint(2, 50));
    EXPECT_TRUE(splitter->Dragged());
    EXPECT_EQ(Render(splitter).pixel(3, 50), ToQColor(ThemeHotDownColor).rgb());
    // From 2 to 42 is 40 pixels, so the side widget grows from 100 to 140. Dragging to -200 would
    // ask for 100 - 202 = -102, and the width stops at 30 instead.
    Mouse(splitter, QEvent::MouseMove, QPoint(42, 50), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(side->width(), 140);
    Mouse(splitter, QEvent::MouseMove, QPoint(-200, 50), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(side->width(), 30);
    Release(splitter, QPoint(2, 50));
    EXPECT_FALSE(splitter->Dragged());
}

TEST(GraphicButton, LinkedActionGivesCaptionStateAndGlyph) {
    QWidget parent;
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 4; y < 12; ++y)
        for (int x = 4; x < 12; ++x)
            image.setPixel(x, y, qRgb(0, 0, 200));
    QAction action(QIcon(QPixmap::fromImage(image)), QStringLiteral("&Save"));
    // Disabled before linking, to show that the button takes over the state the action already has
    // and not only later changes.
    action.setEnabled(false);
    int triggered = 0;
    QObject::connect(&action, &QAction::triggered, [&] { ++triggered; });
    auto* b = new TGraphicButton(&parent);
    b->SetAction(&action, QSize(16, 16));
    EXPECT_EQ(b->Caption(), QStringLiteral("&Save"));
    EXPECT_FALSE(b->isEnabled());
    ASSERT_EQ(b->GetGlyph().size(), QSize(16, 16));
    // The icon's transparent pixels are filled with fuchsia, and that colour becomes the glyph's
    // transparent colour. Thus the action's icon is masked like any other glyph.
    EXPECT_EQ(b->GetGlyph().pixel(0, 0), qRgb(255, 0, 255)); // the fuchsia ground
    EXPECT_EQ(b->GetGlyph().pixel(8, 8), qRgb(0, 0, 200));
    EXPECT_EQ(b->GlyphHolder().TransparentColor(), clFuchsia);
    // The link stays live, so later changes of state and text reach the button without another
    // SetAction.
    action.setEnabled(true);
    action.setText(QStringLiteral("&Keep"));
    EXPECT_TRUE(b->isEnabled());
    EXPECT_EQ(b->Caption(), QStringLiteral("&Keep"));
    Click(b);
    EXPECT_EQ(triggered, 1);
    b->OnClick = [] {}; // an own click handler wins over the action
    Click(b);
    // Still 1: with OnClick set, the click no longer triggers the action.
    EXPECT_EQ(triggered, 1);
}
