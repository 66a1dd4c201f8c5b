// The item grid: its geometry for given sizes and counts, and its keys, clicks, hover, wheel,
// arrow zones and scroll bars through real widgets and QTest events.
#include "ui/Multibox.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "common/ScopedPreviewWindows.h"
#include <vector>

namespace {

using namespace ui;

// A source of count items that records which items it was asked to draw.
class FakeSource : public IMultiboxIterator {
public:
    explicit FakeSource(int32_t count) : Count(count) {}
    bool DrawItem(int32_t, ILayoutCanvas&, const Ref<ILayout>&, int32_t, int32_t, uint8_t) override {
        if (Drawn.empty() || Drawn.back() != Pos) Drawn.push_back(Pos);
        return false;
    }
    void SetOwner(IMultibox* owner) override { Owner = owner; }
    IMultibox* GetOwner() override { return Owner; }
    int32_t GetCount() override { return Count; }
    bool First() override { return MoveTo(0); }
    bool Last() override { return MoveTo(Count - 1); }
    bool Next() override { return MoveTo(Pos + 1); }
    bool Previous() override { return MoveTo(Pos - 1); }
    bool MoveTo(int32_t index) override {
        Pos = index;
        return index >= 0 && index < Count;
    }
    IGridItem* GetItemAt(int32_t) override { return nullptr; }

    int32_t Count;
    int32_t Pos = -1;
    IMultibox* Owner = nullptr;
    std::vector<int32_t> Drawn;
};

Ref<ILayout> Template(int32_t w, int32_t h) {
    auto node = TLayout::Create(nullptr, nullptr);
    node->GetWidth()->SetFixed(w);
    node->GetHeight()->SetFixed(h);
    return node;
}

struct Grid {
    Grid(int32_t count, int32_t width, int32_t height, int32_t itemSize = 100,
         uint8_t stretch = siHorizontal | siVertical) {
        grid.StretchItems = stretch;
        grid.resize(width, height);
        source = std::make_shared<FakeSource>(count);
        grid.SetItemLayout(Template(itemSize, itemSize));
        grid.SetIterator(source);
        grid.Refresh();
        grid.OnSelect = [this](TMultibox*, int32_t i) { selects.push_back(i); };
        grid.OnHover = [this](TMultibox*, int32_t i) { hovers.push_back(i); };
    }
    void Show() {
        grid.show();
        grid.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
        grid.setFocus();
        QApplication::processEvents();
    }
    QPoint CentreOf(int32_t i) const { return grid.GetItemRect(i, false).center(); }
    void Wheel(int delta) {
        const QPointF pos(10, 10);
        QWheelEvent e(pos, grid.viewport()->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(grid.viewport(), &e);
    }
    TMultibox grid;
    std::shared_ptr<FakeSource> source;
    std::vector<int32_t> selects;
    std::vector<int32_t> hovers;
};

TEST(MultiboxGeometry, ColumnsRowsAndCellsForSizesAndCounts) {
    struct Case {
        int32_t count, width, height;
        uint8_t stretch;
        int32_t columns, rows;
        float cellWidth;
        int32_t startX;
    };
    const Case cases[] = {
        // Three items in a 500-pixel view: three columns of a third each, not five.
        {3, 500, 200, siHorizontal | siVertical, 3, 1, 500.0f / 3, 0},
        // Four columns without stretching: equal gaps, the first at the left edge, the last at the right.
        {8, 430, 220, siVertical, 4, 2, 110.0f, 0},
        // Two items without stretching: centred in cells of half the view.
        {2, 300, 200, siVertical, 2, 1, 150.0f, 25},
        // One item without stretching in a wide view.
        {1, 300, 200, 0, 1, 1, 300.0f, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count * 1000 + c.width);
        Grid g(c.count, c.width, c.height, 100, c.stretch);
        EXPECT_EQ(g.grid.Columns, c.columns);
        EXPECT_EQ(g.grid.Rows, c.rows);
        EXPECT_FLOAT_EQ(g.grid.GetCellWidth(), c.cellWidth);
        EXPECT_EQ(g.grid.GetStartX(), c.startX);
        EXPECT_FALSE(g.grid.GetVertScrollBarShown());
    }
    // Four columns reach edge to edge: the last item's right edge is the view's right edge.
    Grid four(8, 430, 220, 100, siVertical);
    EXPECT_EQ(four.grid.GetItemOrigin(0).x(), 0);
    EXPECT_EQ(four.grid.GetItemOrigin(3).x() + 100, four.grid.ViewWidth());
}

TEST(MultiboxGeometry, VerticalBarRecountsColumnsBeforeTheHorizontalBar) {
    TMultibox probe;
    const int bar = probe.verticalScrollBar()->sizeHint().width();
    ASSERT_GT(bar, 1);
    // Four columns fit without the bar, three with it.
    Grid g(20, 400 + bar / 2, 250);
    EXPECT_TRUE(g.grid.GetVertScrollBarShown());
    EXPECT_EQ(g.grid.Columns, 3);
    EXPECT_EQ(g.grid.Rows, 7);
    EXPECT_FALSE(g.grid.GetHorzScrollBarShown());
    EXPECT_EQ(g.grid.GetMaxScrollY(), 700 - 250);
    EXPECT_EQ(g.grid.ViewWidth(), 400 + bar / 2 - bar);
}

TEST(MultiboxGeometry, VisibleRangeAndHitTest) {
    Grid g(20, 300, 250);
    g.grid.UpdateVisibleRange();
    const int32_t c = g.grid.Columns;
    EXPECT_EQ(g.grid.GetFirstVisible(), 0);
    EXPECT_EQ(g.grid.GetLastVisible(), 3 * c - 1); // three rows reach into the view
    // Scrolled by a row and a half: from the second row to the fourth (the fifth starts at the
    // view's bottom edge).
    g.grid.SetScrollPosition(0, 150);
    EXPECT_EQ(g.grid.GetFirstVisible(), c);
    EXPECT_EQ(g.grid.GetLastVisible(), 4 * c - 1);
    // Only the visible range is drawn.
    QImage image(g.grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    g.grid.PaintTo(image);
    EXPECT_EQ(g.source->Drawn.front(), c);
    EXPECT_EQ(g.source->Drawn.back(), 4 * c - 1);
    g.grid.SetScrollPosition(0, 0);
    const float cw = g.grid.GetCellWidth();
    EXPECT_EQ(g.grid.ItemAtPoint(1, 1), 0);
    EXPECT_EQ(g.grid.ItemAtPoint(static_cast<int>(cw) + 1, 101), c + 1);
    EXPECT_EQ(g.grid.ItemAtPoint(g.grid.ViewWidth(), 10), -1);
    Grid empty(0, 300, 250);
    EXPECT_EQ(empty.grid.Columns, 0);
    EXPECT_EQ(empty.grid.GetLastVisible(), -1);
    EXPECT_EQ(empty.grid.ItemAtPoint(10, 10), -1);
}

TEST(MultiboxSelection, AnEmptyGridSelectsNothingAndRaisesNothing) {
    Grid g(0, 300, 200);
    g.grid.SetItemIndex(0);
    g.grid.SetItemIndex(5);
    EXPECT_EQ(g.grid.GetItemIndex(), -1);
    EXPECT_TRUE(g.selects.empty());
    // With items, a request beyond the end is clamped and raised.
    g.source->Count = 4;
    g.grid.Refresh();
    g.grid.SetItemIndex(10);
    EXPECT_EQ(g.grid.GetItemIndex(), 3);
    EXPECT_EQ(g.selects, std::vector<int32_t>({3}));
    g.grid.SetItemIndexQuiet(1);
    EXPECT_EQ(g.grid.GetItemIndex(), 1);
    EXPECT_EQ(g.selects.size(), 1u);
}

TEST(MultiboxKeys, EndScrollsTheLastItemIntoViewAndDownClampsAndNotifies) {
    Grid g(20, 300, 250);
    g.Show();
    QTest::keyClick(&g.grid, Qt::Key_End);
    EXPECT_EQ(g.grid.GetItemIndex(), 19);
    const QRect last = g.grid.GetItemRect(19, false);
    EXPECT_GE(last.top(), 0);
    EXPECT_LE(last.bottom() + 1, g.grid.ViewHeight());
    EXPECT_EQ(g.grid.GetScrollPosition().y(), g.grid.GetMaxScrollY());
    g.selects.clear();
    QTest::keyClick(&g.grid, Qt::Key_Down);
    EXPECT_EQ(g.grid.GetItemIndex(), 19);
    EXPECT_EQ(g.selects, std::vector<int32_t>({19}));
    QTest::keyClick(&g.grid, Qt::Key_Home);
    EXPECT_EQ(g.grid.GetItemIndex(), 0);
    EXPECT_EQ(g.grid.GetScrollPosition().y(), 0);
    QTest::keyClick(&g.grid, Qt::Key_Down);
    EXPECT_EQ(g.grid.GetItemIndex(), g.grid.Columns);
    QTest::keyClick(&g.grid, Qt::Key_Right);
    EXPECT_EQ(g.grid.GetItemIndex(), g.grid.Columns + 1);
}

TEST(MultiboxMouse, ClicksSelectClearAndIgnoreTheSelectedItem) {
    Grid g(5, 300, 250);
    g.Show();
    ASSERT_EQ(g.grid.Columns, 3);
    QTest::mouseClick(g.grid.viewport(), Qt::LeftButton, {}, g.CentreOf(4));
    EXPECT_EQ(g.grid.GetItemIndex(), 4);
    EXPECT_EQ(g.selects, std::vector<int32_t>({4}));
    // The selected item again: nothing.
    QTest::mouseClick(g.grid.viewport(), Qt::LeftButton, {}, g.CentreOf(4));
    EXPECT_EQ(g.selects.size(), 1u);
    // Empty space (the sixth cell): the selection is cleared without a notification.
    QTest::mouseClick(g.grid.viewport(), Qt::LeftButton, {}, g.CentreOf(5));
    EXPECT_EQ(g.grid.GetItemIndex(), -1);
    EXPECT_EQ(g.selects.size(), 1u);
    // Without arrow zones a press at the very edge selects the item there.
    QTest::mouseClick(g.grid.viewport(), Qt::LeftButton, {}, QPoint(0, 1));
    EXPECT_EQ(g.grid.GetItemIndex(), 0);
}

TEST(MultiboxMouse, HoverRaisesEveryMoveButRepaintsOnce) {
    Grid g(5, 300, 250);
    g.Show();
    QTest::mouseMove(g.grid.viewport(), g.CentreOf(1));
    QApplication::processEvents();
    ASSERT_EQ(g.hovers, std::vector<int32_t>({1}));
    EXPECT_TRUE(g.grid.GetHovering());
    const int paints = g.grid.GetPaintCount();
    QTest::mouseMove(g.grid.viewport(), g.CentreOf(1) + QPoint(3, 2));
    QApplication::processEvents();
    QTest::mouseMove(g.grid.viewport(), g.CentreOf(1) + QPoint(-2, 1));
    QApplication::processEvents();
    EXPECT_EQ(g.hovers, std::vector<int32_t>({1, 1, 1}));
    EXPECT_EQ(g.grid.GetPaintCount(), paints);
    QTest::mouseMove(g.grid.viewport(), g.CentreOf(2));
    QApplication::processEvents();
    EXPECT_EQ(g.grid.GetHoverIndex(), 2);
    EXPECT_GT(g.grid.GetPaintCount(), paints);
}

TEST(MultiboxScrolling, WheelAndBarsStopAtTheEnds) {
    Grid g(30, 300, 250);
    g.Show();
    const int max = g.grid.GetMaxScrollY();
    ASSERT_GT(max, 300);
    g.Wheel(-120);
    EXPECT_EQ(g.grid.GetScrollPosition().y(), 120);
    g.Wheel(240);
    EXPECT_EQ(g.grid.GetScrollPosition().y(), 0);
    for (int i = 0; i < 20; ++i)
        g.Wheel(-120);
    EXPECT_EQ(g.grid.GetScrollPosition().y(), max);
    EXPECT_EQ(g.grid.verticalScrollBar()->value(), max);
    QScrollBar* bar = g.grid.verticalScrollBar();
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(g.grid.GetScrollPosition().y(), 0);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(g.grid.GetScrollPosition().y(), 10);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(g.grid.GetScrollPosition().y(), max);
    EXPECT_GT(g.grid.GetFirstVisible(), 0);
}

TEST(MultiboxArrows, ZonesReportClicksInsteadOfScrolling) {
    Grid g(10, 300, 250);
    g.grid.ArrowZones = azLeft | azRight;
    g.grid.Refresh();
    EXPECT_FALSE(g.grid.GetVertScrollBarShown());
    EXPECT_EQ(g.grid.ViewWidth(), 260);
    EXPECT_EQ(g.grid.ArrowAtPoint(5, 125), azLeft);
    EXPECT_EQ(g.grid.ArrowAtPoint(295, 125), azRight);
    EXPECT_EQ(g.grid.ArrowAtPoint(150, 125), 0);
    // The first column starts after the left zone.
    EXPECT_EQ(g.grid.GetItemOrigin(0).x(), 20);
    g.Show();
    std::vector<int32_t> arrows;
    g.grid.OnArrowClick = [&](TMultibox*, int32_t arrow) { arrows.push_back(arrow); };
    QTest::mouseClick(g.grid.viewport(), Qt::LeftButton, {}, QPoint(295, 125));
    QTest::mouseClick(g.grid.viewport(), Qt::LeftButton, {}, QPoint(4, 125));
    EXPECT_EQ(arrows, std::vector<int32_t>({arRight, arLeft}));
    EXPECT_EQ(g.grid.GetItemIndex(), -1);
    QImage image(g.grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    g.grid.PaintTo(image);
    // The left triangle in the selected colour at the zone's middle.
    EXPECT_EQ(image.pixel(12, 125), g.grid.GetSelectedColor());
}

TEST(MultiboxPaint, SelectedAndHoveredItemsTakeTheirColours) {
    Grid g(3, 300, 100);
    g.grid.SetItemIndexQuiet(1);
    QImage image(g.grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    g.grid.PaintTo(image);
    // Without the focus the selected item is framed, not filled.
    EXPECT_EQ(image.pixel(150, 50), g.grid.GetBackColor());
    EXPECT_EQ(image.pixel(100, 50), g.grid.GetSelectedColor());
    g.Show();
    g.grid.PaintTo(image);
    EXPECT_EQ(image.pixel(150, 50), g.grid.GetSelectedColor());
}

// A source with catalogue items: the odd ones are folders with their own picture; it registers a
// tooltip over every item it draws.
class ItemSource : public FakeSource {
public:
    struct Item : IGridItem {
        bool Folder = false;
        bool ShowsPreview() override { return true; }
        bool IsFolderWithPreview() override { return Folder; }
    };
    explicit ItemSource(int32_t count) : FakeSource(count), Items(static_cast<size_t>(count)) {
        for (size_t i = 0; i < Items.size(); ++i)
            Items[i].Folder = i % 2 == 1;
    }
    bool DrawItem(int32_t, ILayoutCanvas&, const Ref<ILayout>& node, int32_t x, int32_t y, uint8_t) override {
        if (node->GetParent() == nullptr)
            Owner->AddHint(x, y, node->GetWidth()->GetMeasured(), node->GetHeight()->GetMeasured(),
                           "Tile " + std::to_string(Pos));
        return false;
    }
    IGridItem* GetItemAt(int32_t index) override { return &Items[static_cast<size_t>(index)]; }
    std::vector<Item> Items;
};

class FakePreviews : public IPreviewWindows {
public:
    void ShowPreview(const std::string&, IGridItem*, QWidget*, int size, const QRect& r, bool,
                     bool) override {
        Sizes.push_back(size);
        Rect = r;
    }
    void HidePreview(const std::string&) override { ++Hidden; }
    void ShowLargePreview(IGridItem*, QWidget*, int, bool, bool, const QRect&) override {}
    void HideLargePreview() override {}
    std::vector<int> Sizes;
    QRect Rect;
    int Hidden = 0;
};

// Records the drags it would start.
class DragGrid : public TMultibox {
public:
    bool CanDragItem(Qt::KeyboardModifiers, int32_t, int32_t, int32_t index) override { return index != 1; }
    std::vector<int32_t> Drags;

protected:
    void BeginItemDrag(int32_t index) override { Drags.push_back(index); }
};

TEST(MultiboxHover, PreviewsTooltipsAndDragStarts) {
    Grid g(4, 400, 120);
    auto source = std::make_shared<ItemSource>(4);
    g.grid.SetIterator(source);
    g.grid.Refresh();
    g.Show();
    QImage image(g.grid.size(), QImage::Format_ARGB32_Premultiplied);
    g.grid.PaintTo(image);
    ASSERT_EQ(g.grid.GetHints().size(), 4u);
    EXPECT_EQ(g.grid.GetHints()[2].Text, "Tile 2");

    // No preview windows installed: nothing is shown, and nothing fails.
    g.grid.PreviewEnabled = true;
    QTest::mouseMove(g.grid.viewport(), g.CentreOf(0));
    FakePreviews previews;
    const testsupport::TScopedPreviewWindows installed(&previews);
    QTest::mouseMove(g.grid.viewport(), g.CentreOf(0) + QPoint(1, 0));
    QTest::mouseMove(g.grid.viewport(), g.CentreOf(1));
    EXPECT_EQ(previews.Sizes, std::vector<int>({256, 800}));
    EXPECT_EQ(previews.Rect.size(), QSize(100, 100));
    EXPECT_EQ(QToolTip::text().toStdString(), "Tile 1");
    QTest::mouseMove(g.grid.viewport(), QPoint(399, 119)); // the stretched cells cover the view
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&g.grid, &leave);
    EXPECT_GE(previews.Hidden, 1);
    EXPECT_FALSE(g.grid.GetHovering());

    DragGrid drag;
    drag.resize(400, 120);
    drag.SetItemLayout(Template(100, 100));
    drag.SetIterator(std::make_shared<FakeSource>(4));
    drag.show();
    drag.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&drag));
    auto centre = [&](int i) { return drag.GetItemRect(i, false).center(); };
    // A press on one item and the first move with the button held on another: the drag, when the
    // grid allows it, carries the item pressed.
    auto pressAndMove = [&](int pressed, int moved, Qt::MouseButtons held = Qt::LeftButton) {
        QTest::mousePress(drag.viewport(), Qt::LeftButton, Qt::NoModifier, centre(pressed));
        QMouseEvent move(QEvent::MouseMove, QPointF(centre(moved)),
                         drag.viewport()->mapToGlobal(QPointF(centre(moved))), Qt::NoButton, held,
                         Qt::NoModifier);
        QApplication::sendEvent(drag.viewport(), &move);
        QTest::mouseRelease(drag.viewport(), Qt::LeftButton, Qt::NoModifier, centre(moved));
    };
    pressAndMove(0, 0);
    EXPECT_TRUE(drag.Drags.empty()); // dragging is off by default
    drag.DragEnabled = true;
    pressAndMove(0, 0);
    pressAndMove(1, 1);               // refused
    pressAndMove(2, 2, Qt::NoButton); // no button held
    pressAndMove(3, 2);               // the first move lands on another item
    pressAndMove(2, 1);               // and on one the grid would refuse
    EXPECT_EQ(drag.Drags, std::vector<int32_t>({0, 3, 2}));
    // A move with the button held that no press on an item began starts nothing.
    QMouseEvent stray(QEvent::MouseMove, QPointF(centre(0)), drag.viewport()->mapToGlobal(QPointF(centre(0))),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(drag.viewport(), &stray);
    EXPECT_EQ(drag.Drags.size(), 3u);
}

} // namespace
