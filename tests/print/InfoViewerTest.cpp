// The element chooser's list control: the layout of a category for a width, the tri-state checks over
// items and sub-categories, and the real control driven by mouse and keys (check-all inside one lock
// of the undo journal, expanding, selecting, double clicks, scrolling).
#include "PrintTestSupport.h"

#include "catalogue/CatalogGrid.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/JournalHooks.h"
#include "print/InfoViewer.h"
#include "print/PrnInfo.h"
#include "ui/GridItems.h"

#include "common/ScopedPreviewWindows.h"
#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>

namespace {

using namespace printtest;
using print::TInfoCategory;
using print::TInfoViewer;

// An entry that notes the journal's lock each time it is checked or cleared.
class TLockNotingEntry : public TPrnInfo {
public:
    // Gets one element per SetCheckState call, so its size tells how often the entry was set and
    // each value how deep the lock was then; -1 stands for a current journal that is no
    // TChangeMonitor.
    std::vector<int> Locks;
    void SetCheckState(std::int32_t state) override {
        auto* monitor = dynamic_cast<foundation::TChangeMonitor*>(foundation::CurrentJournal());
        Locks.push_back(monitor ? monitor->LockCount : -1);
        // Asks for a commit in the middle of the check-all, so the lock has something to defer.
        // The header test then looks for LockCount and DeferredCode both back at 0.
        if (monitor) monitor->CommitStep(90);
        TPrnInfo::SetCheckState(state);
    }
};

// The category creates the item from the class reference, and the cast is unchecked, so cls must
// be TPrnInfo or a class derived from it. Callers get a pointer they do not free.
TPrnInfo* AddEntry(TInfoCategory* category, const std::string& name, bool checked,
                   const TBaseClass& cls = ClassOf<TPrnInfo>()) {
    auto* entry = static_cast<TPrnInfo*>(category->CreateItem(cls));
    entry->SetName(name);
    // Written straight to the field, past SetCheckState, so that preparing a TLockNotingEntry
    // leaves its Locks empty.
    entry->Checked = checked;
    return entry;
}

class InfoViewer : public ::testing::Test {
protected:
    void SetUp() override { SetUpPrinting(); }
};

TEST_F(InfoViewer, ACategoryIsLaidOutForItsWidth) {
    // Cells are 64 by 89 with a gap of 5 each way, hence the steps of 69 and 94. In the first row
    // 220 - 20 leaves 200, room for 2 columns of 69; the spare 62 is halved to 31, and 31 + 20 + 2
    // puts the first cell at x 53. A width of 30 leaves just 10, yet one column remains and its
    // cell starts at -29 + 22 = -7. A maximum of 100 cuts the height but leaves the columns and
    // cells as they were.
    struct Case {
        int items, width, indent, headerHeight, maximum;
        bool expanded;
        int columns, height, x0, y0;
    } cases[] = {
        // 7 cells of 64 + 5 in 220 - 20: two columns, four rows of 94, centred.
        {7, 220, 20, 20, 0, true, 2, 4 * 94 + 20, 53, 22},
        {7, 220, 20, 20, 100, true, 2, 100, 53, 22},
        {3, 500, 20, 30, 0, true, 6, 94 + 30, (480 - 414) / 2 + 22, 32},
        {1, 30, 20, 20, 0, true, 1, 94 + 20, (10 - 69) / 2 + 22, 22},
        // Collapsed, whatever the header's height.
        {7, 220, 20, 40, 0, false, 0, 20, 0, 0},
        {0, 220, 20, 20, 0, true, 1, 20, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.items << " in " << c.width << (c.expanded ? "" : " collapsed"));
        TOwned<TInfoCategory> category(TBaseObject::New<TInfoCategory>(nullptr));
        category->Indent = c.indent;
        category->HeaderHeight = c.headerHeight;
        category->MaximumHeight = c.maximum;
        category->Expanded = c.expanded;
        for (int i = 0; i < c.items; ++i)
            AddEntry(category.get(), "Wall " + std::to_string(i), false);
        category->Layout(c.width);
        EXPECT_TRUE(category->LayoutValid);
        EXPECT_EQ(category->Bounds.width(), c.width);
        EXPECT_EQ(category->Height(), c.height);
        // Without cells there is nothing further to compare, and the collapsed row's column count
        // of 0 must not reach the division and remainder below.
        if (!c.expanded || c.items == 0) {
            EXPECT_TRUE(category->Cells.empty());
            continue;
        }
        EXPECT_EQ(category->Columns, c.columns);
        ASSERT_EQ(static_cast<int>(category->Cells.size()), c.items);
        EXPECT_EQ(category->Cells[0].Rect, QRect(c.x0, c.y0, 64, 89));
        const int last = c.items - 1;
        // The last cell proves the row-by-row filling: of 7 items in 2 columns, index 6 falls in
        // column 0 of row 3, at (53, 22 + 3 * 94) = (53, 304).
        EXPECT_EQ(category->Cells[static_cast<std::size_t>(last)].Rect.topLeft(),
                  QPoint(c.x0 + (last % c.columns) * 69, c.y0 + (last / c.columns) * 94));
    }
    // No width at all: clipped, and the next layout with room takes it back.
    TOwned<TInfoCategory> category(TBaseObject::New<TInfoCategory>(nullptr));
    category->Layout(-1);
    EXPECT_TRUE(category->Clipped);
    category->Layout(100);
    EXPECT_FALSE(category->Clipped);
}

TEST_F(InfoViewer, SubCategoriesStackBelowTheHeaderAndTheItemsFollowThem) {
    TOwned<TInfoCategory> top(TBaseObject::New<TInfoCategory>(nullptr));
    top->Expanded = true;
    TInfoCategory* walls = top->AddSubcategory();
    walls->SetCaption("Walls");
    TInfoCategory* hidden = top->AddSubcategory();
    hidden->Visible = false;
    // No child has this caption yet, so this call adds one, while the same call for "Walls" on the
    // next line must return the existing child.
    TInfoCategory* plan = top->FindOrAddSubcategory("Plan");
    EXPECT_EQ(top->FindOrAddSubcategory("Walls"), walls) << "found by its caption, not added";
    AddEntry(top.get(), "Table", false);
    top->Layout(300);
    // Bounds are relative to the parent: x is the indent of 20, y is the parent's header of 20,
    // and the width is 300 - 20. The next visible child starts at 20 + 20 + 2 = 42, where 2 is the
    // spacing.
    EXPECT_EQ(walls->Bounds, QRect(20, 20, 280, 20));
    EXPECT_EQ(plan->Bounds, QRect(20, 42, 280, 20)) << "below the walls, the hidden one takes no room";
    // The plan ends at 42 + 20 = 62. The items start right there and not at 64, since the spacing
    // applies between sub-categories but not after the last one.
    EXPECT_EQ(top->ItemsOrigin, QPoint(20, 62)) << "the last spacing taken back";
    EXPECT_EQ(top->Height(), 62 + 94);

    // A change of a child's list invalidates it and its ancestors, not its siblings.
    AddEntry(plan, "Floor", false);
    EXPECT_FALSE(plan->LayoutValid);
    EXPECT_FALSE(top->LayoutValid);
    EXPECT_TRUE(walls->LayoutValid);

    // Moved behind the plan, the walls come second; a category is never moved into itself.
    walls->MoveAfter(plan);
    EXPECT_EQ(top->FirstChild, hidden);
    EXPECT_EQ(plan->NextSibling, walls);
    // Moving a category behind its own child would tie the tree into a loop, so the call has to
    // leave both Parent links as they were.
    top->MoveAfter(walls);
    EXPECT_EQ(walls->Parent, top.get());
    EXPECT_EQ(top->Parent, nullptr);
    // Freeing a child takes it out of the tree.
    foundation::FreeObject(hidden);
    // The freed category was the first child, so the head of the list itself has to move on to the
    // next sibling.
    EXPECT_EQ(top->FirstChild, plan);
}

TEST_F(InfoViewer, TheCheckStateCountsItemsAndDependentSubCategories) {
    struct Case {
        std::vector<bool> items;
        std::vector<bool> child; // empty: no child
        bool childIndependent;
        // 0 means nothing to count, 1 all clear, 2 all checked and 3 a mixture. A checked item
        // with a clear child entry gives 3; once the child is independent it drops out of the
        // count and the same entries give 2. If the independent child holds the only entry, the
        // result is 0 and not 2.
        int state;
    } cases[] = {
        {{}, {}, false, 0},           {{true, true}, {}, false, 2},
        {{false}, {}, false, 1},      {{true, false}, {}, false, 3},
        {{true}, {false}, false, 3},  {{true}, {false}, true, 2},
        {{}, {true, true}, false, 2}, {{}, {true}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case with state " << c.state);
        TOwned<TInfoCategory> top(TBaseObject::New<TInfoCategory>(nullptr));
        for (bool checked : c.items)
            AddEntry(top.get(), "", checked);
        if (!c.child.empty()) {
            TInfoCategory* child = top->AddSubcategory();
            child->Independent = c.childIndependent;
            for (bool checked : c.child)
                AddEntry(child, "", checked);
        }
        EXPECT_EQ(top->GetCheckState(), c.state);
    }
}

// The real control on a 96 dpi offscreen screen.
class InfoViewerControl : public InfoViewer {
protected:
    // Declared before the viewer and so destroyed after it. TearDown also drops the viewer while
    // this journal is still the current one, and only then clears the global pointer, which must
    // not outlive the object.
    TOwned<TChangeMonitor> journal{nullptr};
    std::unique_ptr<TInfoViewer> viewer;
    // This pointer and those below it lead into the viewer's tree. The fixture does not free them,
    // and they are of no use once TearDown has reset the viewer.
    TInfoCategory* walls = nullptr;
    TInfoCategory* switches = nullptr;
    std::vector<TLockNotingEntry*> entries;
    TLockNotingEntry* switchEntry = nullptr;

    void SetUp() override {
        InfoViewer::SetUp();
        journal.reset(TBaseObject::New<TChangeMonitor>(nullptr));
        // The entries find the lock through the current journal, so it has to be installed before
        // any click; otherwise they would note -1.
        foundation::SetCurrentJournal(journal.get());
        viewer = std::make_unique<TInfoViewer>();
        viewer->resize(260, 300);
        walls = viewer->Root()->AddSubcategory();
        walls->SetCaption("Walls");
        // A collapsed category has no cells, and the tests need their rectangles to aim the mouse.
        walls->SetExpanded(true);
        for (int i = 0; i < 3; ++i)
            entries.push_back(static_cast<TLockNotingEntry*>(
                AddEntry(walls, "Wall " + std::to_string(i + 1), i == 0, ClassOf<TLockNotingEntry>())));
        switches = walls->AddSubcategory();
        // Nested under the walls but independent: its entry neither counts in their check state
        // nor follows their check-all.
        switches->Independent = true;
        switchEntry =
            static_cast<TLockNotingEntry*>(AddEntry(switches, "Trim", false, ClassOf<TLockNotingEntry>()));
        viewer->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
        // The tests read cell, caption and check box rectangles directly, so the layout has to be
        // up to date before they start.
        viewer->EnsureLayout();
    }
    void TearDown() override {
        viewer.reset();
        foundation::SetCurrentJournal(nullptr);
    }
    // A point of a category (its own coordinates) in the control's viewport.
    QPoint At(TInfoCategory* category, QPoint p) const {
        // Each Bounds is relative to its parent, so adding the corners up to the root gives
        // content coordinates, and taking off the scroll position gives viewport ones. Point (5,
        // 5) of a category at (20, 42) under a root at (0, 0), scrolled down by 10, becomes (25,
        // 37).
        for (TInfoCategory* c = category; c; c = c->Parent)
            p += c->Bounds.topLeft();
        return p - QPoint(viewer->ScrollX(), viewer->ScrollY());
    }
    void Click(TInfoCategory* category, QPoint p) {
        QTest::mouseClick(viewer->viewport(), Qt::LeftButton, {}, At(category, p));
    }
    // Still in the walls' own coordinates; it has to go through At before it can serve as a mouse
    // position.
    QPoint CellCentre(int i) const { return walls->Cells[static_cast<std::size_t>(i)].Rect.center(); }
};

TEST_F(InfoViewerControl, TheHeaderCheckBoxChecksAllInOneLockAndLeavesIndependentOnes) {
    ASSERT_EQ(walls->GetCheckState(), 3);
    const QPoint box = walls->CheckBoxArea.center();
    Click(walls, box);
    for (TLockNotingEntry* entry : entries) {
        EXPECT_EQ(entry->GetCheckState(), 2);
        // One element means one call per entry, also for the first, which was checked already. The
        // value 1 means a single lock level, not one lock nested in another.
        EXPECT_EQ(entry->Locks, std::vector<int>{1}) << "set once, inside the journal's lock";
    }
    EXPECT_EQ(journal->LockCount, 0);
    EXPECT_EQ(journal->DeferredCode, 0) << "the commit asked for meanwhile ran at the end";
    // An empty list is stronger than an unchanged state: SetCheckState was not even called on this
    // entry.
    EXPECT_TRUE(switchEntry->Locks.empty()) << "an independent category keeps its state";
    Click(walls, box);
    for (TLockNotingEntry* entry : entries)
        EXPECT_EQ(entry->GetCheckState(), 1);
    EXPECT_EQ(walls->GetCheckState(), 1);
}

TEST_F(InfoViewerControl, CellsSelectAndTheirCheckBoxesToggle) {
    // A press on a cell selects it alone.
    QTest::mouseClick(viewer->viewport(), Qt::LeftButton, {}, At(walls, CellCentre(1)));
    EXPECT_EQ(walls->SelectedIndex(), 1);
    QTest::mouseClick(viewer->viewport(), Qt::LeftButton, {}, At(walls, CellCentre(2)));
    EXPECT_EQ(walls->SelectedIndex(), 2);
    EXPECT_FALSE(walls->Cells[1].Selected);
    // On its check box the entry toggles too.
    const QRect box = walls->CellCheckBox(1);
    // The centre of an empty rectangle would send the click to a meaningless place, so the test
    // stops here instead.
    ASSERT_FALSE(box.isEmpty());
    QTest::mouseClick(viewer->viewport(), Qt::LeftButton, {}, At(walls, box.center()));
    EXPECT_EQ(entries[1]->GetCheckState(), 2);
    EXPECT_EQ(walls->SelectedIndex(), 1);
    // A double click: the first press selected, the second selects nothing new.
    QTest::mouseClick(viewer->viewport(), Qt::LeftButton, {}, At(walls, CellCentre(0)));
    // The click before left cell 0 selected. Clearing it makes sure that the index checked below
    // comes from the double click.
    walls->ClearSelection();
    QTest::mouseDClick(viewer->viewport(), Qt::LeftButton, {}, At(walls, CellCentre(0)));
    EXPECT_EQ(walls->SelectedIndex(), 0) << "the double click's first press";
    walls->Buttons[0] = {};
    // A press beside the cells clears the selection; keys reach the selected cell's category.
    EXPECT_TRUE(viewer->Root()->KeyDown(Qt::Key_Delete, Qt::NoModifier));
    // Near the right edge and one pixel inside the first row's height: within the category's item
    // area, but to the right of the cells.
    Click(walls, QPoint(walls->Bounds.width() - 2, walls->Cells[0].Rect.top() + 1));
    EXPECT_EQ(walls->SelectedIndex(), -1);
    EXPECT_FALSE(viewer->Root()->KeyDown(Qt::Key_Delete, Qt::NoModifier)) << "nothing selected";
}

// The program's preview windows, as far as the control shows and hides the large one.
class TNotedPreviews : public ui::IPreviewWindows {
public:
    // One pair per call, the item and its screen rectangle, so the size tells how often the large
    // preview was asked for.
    std::vector<std::pair<ui::IGridItem*, QRect>> Shown;
    int Hidden = 0;
    void ShowPreview(const std::string&, ui::IGridItem*, QWidget*, int, const QRect&, bool, bool) override {}
    void HidePreview(const std::string&) override {}
    void ShowLargePreview(ui::IGridItem* item, QWidget*, int size, bool, bool, const QRect& rect) override {
        EXPECT_EQ(size, 256);
        Shown.emplace_back(item, rect);
    }
    void HideLargePreview() override { ++Hidden; }
};

using testsupport::TScopedPreviewWindows;

TEST_F(InfoViewerControl, TheLargePreviewFollowsTheMouseOverCells) {
    TNotedPreviews previews;
    // Declared after previews and so destroyed before it, while the object it was given still
    // exists.
    const TScopedPreviewWindows installed(&previews);
    viewer->ShowLargePreviewFlag = true;
    const QPoint cell = At(walls, CellCentre(2));
    QTest::mouseMove(viewer->viewport(), cell);
    ASSERT_EQ(previews.Shown.size(), 1u);
    EXPECT_EQ(previews.Shown[0].first, static_cast<ui::IGridItem*>(entries[2]));
    // The preview is handed the whole cell in screen coordinates, so the expected corner goes from
    // category to viewport to screen, while the cell's size stays the same.
    const QRect onScreen(viewer->viewport()->mapToGlobal(At(walls, walls->Cells[2].Rect.topLeft())),
                         QSize(64, 89));
    EXPECT_EQ(previews.Shown[0].second, onScreen);
    EXPECT_EQ(previews.Hidden, 0);
    // Off the cells it goes; without the flag nothing shows.
    QTest::mouseMove(viewer->viewport(), At(walls, walls->CaptionArea.center()));
    EXPECT_EQ(previews.Hidden, 1);
    viewer->ShowLargePreviewFlag = false;
    // One pixel on is still inside the same 64 wide cell, so the cleared flag alone accounts for
    // the unchanged count.
    QTest::mouseMove(viewer->viewport(), cell + QPoint(1, 0));
    EXPECT_EQ(previews.Shown.size(), 1u) << "not asked for";
}

TEST_F(InfoViewerControl, ADoubleClickIsTheSamePointSoonerThanTheInterval) {
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    struct Case {
        // The earlier press is fixed at (5, 5) and time 1000. The limit is exclusive: a press at
        // exactly 1000 + interval starts anew. One pixel aside is already another point, and -5
        // gives time 995, before the earlier press, which is refused too.
        bool had;
        QPoint point;
        std::int64_t after;
        bool doubleClick;
    } cases[] = {{true, {5, 5}, 10, true},
                 {true, {5, 5}, interval, false},
                 {true, {6, 5}, 10, false},
                 {false, {5, 5}, 10, false},
                 {true, {5, 5}, -5, false}};
    for (const Case& c : cases)
        EXPECT_EQ(print::IsDoubleClick(c.had, {5, 5}, 1000, c.point, 1000 + c.after, interval), c.doubleClick)
            << c.point.x() << " after " << c.after;
}

TEST_F(InfoViewerControl, TheHeaderExpandsAndCollapsesAndAnEmptyCategoryStaysShut) {
    const QPoint caption = walls->CaptionArea.center();
    Click(walls, caption);
    EXPECT_FALSE(walls->Expanded);
    // Collapsing changes the height, so the layout is renewed before the height and the expander's
    // new rectangle are read.
    viewer->EnsureLayout();
    EXPECT_EQ(walls->Height(), 20);
    Click(walls, walls->ExpanderArea.center());
    EXPECT_TRUE(walls->Expanded);

    TInfoCategory* empty = viewer->Root()->AddSubcategory();
    empty->SetCaption("Nothing");
    viewer->EnsureLayout();
    Click(empty, empty->CaptionArea.center());
    EXPECT_FALSE(empty->Expanded) << "no items, no sub-categories: nothing to open";

    // The expander's sign is drawn only where there is something to open.
    QImage shot = viewer->viewport()->grab().toImage();
    // Counts the pixels darker than middle grey in a rectangle of the viewport, so the areas below
    // are first moved there with At.
    auto inkIn = [&](const QRect& r) {
        int dark = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (qGray(shot.pixel(x, y)) < 128) ++dark;
        return dark;
    };
    EXPECT_GT(inkIn(QRect(At(walls, walls->ExpanderArea.topLeft()), walls->ExpanderArea.size())), 0);
    EXPECT_EQ(inkIn(QRect(At(empty, empty->ExpanderArea.topLeft()), empty->ExpanderArea.size())), 0);
}

TEST_F(InfoViewerControl, ScrollingClampsAndAResizeLaysOutAgain) {
    for (int i = 0; i < 12; ++i)
        AddEntry(walls, "More " + std::to_string(i), false);
    viewer->EnsureLayout();
    const int content = viewer->Root()->Height();
    const int range = content - viewer->viewport()->height();
    // If the content fitted the viewport, the clamping checks below would prove nothing.
    ASSERT_GT(range, 0);
    EXPECT_EQ(viewer->verticalScrollBar()->maximum(), range);
    viewer->SetScrollY(range + 500);
    EXPECT_EQ(viewer->ScrollY(), range);
    viewer->SetScrollY(-3);
    EXPECT_EQ(viewer->ScrollY(), 0);
    // Scrolled to the end, a press still finds the last cell under it.
    viewer->SetScrollY(range);
    // With 3 + 12 items this is index 14. Its cell is below the first screen, so the press finds
    // it only if the scroll offset is taken into account.
    const int last = walls->Count - 1;
    const QPoint cell = At(walls, walls->Cells[static_cast<std::size_t>(last)].Rect.center());
    ASSERT_TRUE(viewer->viewport()->rect().contains(cell));
    QTest::mouseClick(viewer->viewport(), Qt::LeftButton, {}, cell);
    EXPECT_EQ(walls->SelectedIndex(), last);
    // Wider: more columns, fewer rows.
    const int columns = walls->Columns;
    viewer->resize(600, 300);
    // Lets the pending resize reach the control before the layout is asked for.
    QApplication::processEvents();
    viewer->EnsureLayout();
    EXPECT_GT(walls->Columns, columns);
    EXPECT_LT(viewer->Root()->Height(), content);
}

} // namespace
