// The catalogue grid: layout in both modes, the preferred size, item lookup, the in-place editor
// opened by typing, the hover window's placement and its road from the item grids, and the HTML
// page with its pictures.
#include "CatalogueTestSupport.h"

#include "catalogue/CatalogGrid.h"
#include "catalogue/LargePreviewWindow.h"
#include "catalogue/Registration.h"
#include "foundation/ClassRegistry.h"
#include "foundation/UIText.h"
#include "ui/GridItems.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace cattest;
using catalogue::TCustomCatalog;
using foundation::TBaseObject;
using foundation::TOwned;
namespace fs = std::filesystem;

// A picture item of one colour with a settable default name and preview answer.
class TPictureItem : public render::TItemInfo2 {
public:
    // The export builds picture file names from this, so "Tile" in row 1 becomes Tile_1_img.jpg.
    // It is separate from the name set by SetName, which is what the cells and the hover label
    // show.
    std::string DefaultName = "Tile";
    // When false, the export leaves the item's preview cell empty and writes no picture for it.
    bool HasPicture = true;
    bool HasPreviewSource() override { return true; }
    std::string GetDefaultName() override { return DefaultName; }
    bool ShowsPreview() override { return HasPicture; }
    // The picture is 8 x 8, yet the tests expect 32 x 32 in the export and 128 x 128 in the hover
    // window. Those sizes therefore come from the caller's side, never from this item.
    void RenderPreview(render::TPreviewImage& image) override { image.Reset(8, 8, 0xFF3366CCu); }
};

// A grid over an item list with the column kinds and cell texts of the test.
class TTestCatalog : public TCustomCatalog {
public:
    // Borrowed, not owned: Show sets it from the fixture's list, which has to outlive the grid.
    // While it is null the grid counts no items.
    catalogue::TItemInfoList* List = nullptr;
    std::vector<int> Kinds;
    std::vector<std::string> Captions;
    std::vector<bool> Checked;
    std::vector<std::pair<int, std::string>> Written; // SetCellText calls (item, text)
    // The text of each item but the first. SetCellText does not change it, so a cell reads "12"
    // again even after "50" was typed into it.
    std::string Text = "12";

    int ItemCount() override { return List ? List->Count : 0; }
    // Any index outside 0 to ItemCount() - 1 gives null, including the place just after the last
    // item, which ItemIndexAt can return.
    render::TItemInfo* ItemAt(int index) override {
        return index >= 0 && index < ItemCount() ? List->Item(index) : nullptr;
    }
    std::string ColumnCaption(int column) override {
        return column < static_cast<int>(Captions.size()) ? Captions[column] : std::string();
    }
    // Columns beyond the given kinds get 0, so a preview-mode test can leave Kinds empty.
    int ColumnKind(int column) override {
        return column < static_cast<int>(Kinds.size()) ? Kinds[column] : 0;
    }
    // Item 0 has a text with "<" so that the export has something to escape. The column is
    // ignored: every text column of a row shows the same.
    std::string CellText(int index, int) override { return index == 0 ? "a<b" : Text; }
    bool IsItemChecked(int index) override {
        return index < static_cast<int>(Checked.size()) && Checked[index];
    }
    // Only records the call. Tests read Written.back() to see what the grid passed on and for
    // which item.
    void SetCellText(int index, int, const std::string& text) override { Written.emplace_back(index, text); }
};

class CatalogGrid : public ::testing::Test {
protected:
    // Owns the items as well as the list, so the pointers returned by Add stay good only until the
    // list is cleared or the fixture ends.
    TOwned<catalogue::TItemInfoList> list{nullptr};

    void SetUp() override {
        catalogue::RegisterCatalogueClasses();
        // The static's initialiser runs once per process, so TPictureItem is registered for the
        // first test only, although SetUp runs before each one.
        static const bool registered = [] {
            foundation::RegisterBaseClasses<TPictureItem>();
            return true;
        }();
        (void)registered;
        // Makes ui::PreviewWindows() answer with the catalogue's window list, which the interface
        // tests below depend on.
        catalogue::InstallPreviewWindows();
        foundation::SetLanguageIndex(1);
        list.reset(TBaseObject::New<catalogue::TItemInfoList>(nullptr));
    }
    // Runs before the list member is destroyed, so the hover window is put away while its item
    // still lives. The window list and the language index are global and would otherwise carry
    // over into the next test.
    void TearDown() override {
        catalogue::PreviewWindowsList().HideLargePreview();
        foundation::SetLanguageIndex(0);
    }

    // The cast holds because CreateItem is asked for exactly this class. The list keeps ownership
    // of the returned item.
    TPictureItem* Add(const std::string& name, const std::string& defaultName = "Tile") {
        auto* item = static_cast<TPictureItem*>(list->CreateItem(foundation::ClassOf<TPictureItem>()));
        item->SetName(name);
        item->DefaultName = defaultName;
        return item;
    }
    void Fill(int n) {
        for (int i = 0; i < n; ++i)
            Add("T" + std::to_string(i));
    }
    // A shown grid whose viewport is exactly width x height.
    void Show(TTestCatalog& grid, int width, int height) {
        // The list has to be set before Rebuild, which reads the items. The scroll bars are
        // switched off first because a visible one would take space from the viewport and change
        // how many columns fit.
        grid.List = list.get();
        grid.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid.resize(width, height);
        grid.show();
        // ASSERT_TRUE returns from the function without a value, so this helper must stay void.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
        grid.Rebuild();
    }
};

TEST_F(CatalogGrid, PreviewModeLaysTwentyItemsFiveWideInFourRows) {
    Fill(20);
    TTestCatalog grid;
    grid.SetPreviewMode(true);
    // The width is 190, and 190 / 34 leaves room for five whole cells; 20 items in rows of five
    // make four rows.
    Show(grid, 5 * 34 + 20, 400); // room for five cells of 34, not six
    EXPECT_EQ(grid.PreviewCellWidth(), 34);
    EXPECT_EQ(grid.PreviewCellHeight(), 14 + 32);
    EXPECT_EQ(grid.ColCount(), 5);
    EXPECT_EQ(grid.RowCount(), 4);
    EXPECT_EQ(grid.FixedRows(), 0);
    // Nine cells wide, three rows of cell height + 4, less one.
    EXPECT_EQ(grid.GetPreferredSize(), QSize(9 * 34 + 25, 3 * (46 + 4) - 1));

    const QRect cell = grid.CellRect(2, 1);
    // Items run row by row: row 1 times 5 columns plus column 2 is item 7. CellOfItem below goes
    // the opposite way.
    EXPECT_EQ(grid.ItemIndexAt(cell.center().x(), cell.center().y()), 7);
    int col = 0, row = 0;
    grid.CellOfItem(7, col, row);
    EXPECT_EQ(std::make_pair(col, row), std::make_pair(2, 1));
    // With 20 items the last index is 19, so 20 has no cell and both outputs become -1 instead of
    // keeping the old values.
    grid.CellOfItem(20, col, row);
    EXPECT_EQ(std::make_pair(col, row), std::make_pair(-1, -1));
    EXPECT_EQ(grid.ItemAt(20), nullptr);

    // Wider: as many columns as fit, never more than the items.
    grid.resize(40 * 34, 400);
    // Lets anything the resize has queued run before the layout is read. The width would hold 40
    // cells, but the columns stop at the 20 items, which leaves one row.
    QApplication::processEvents();
    EXPECT_EQ(grid.ColCount(), 20);
    EXPECT_EQ(grid.RowCount(), 1);
}

TEST_F(CatalogGrid, PlaceAfterTheLastItemAndCellsWithoutItems) {
    Fill(18);
    TTestCatalog grid;
    grid.SetPreviewMode(true);
    Show(grid, 5 * 34, 400);
    ASSERT_EQ(grid.RowCount(), 4);
    // The last row holds three items; the empty cells stand for the place after the last item.
    const QRect empty = grid.CellRect(4, 3);
    // By plain arithmetic this cell would be 3 * 5 + 4 = 19. The result is held to the item count,
    // so each empty cell gives 18.
    EXPECT_EQ(grid.ItemIndexAt(empty.center().x(), empty.center().y()), 18);
    // A cell without an item cannot become current. Column 2 of the same row can, as it holds the
    // last item, 3 * 5 + 2 = 17.
    EXPECT_FALSE(grid.SetCurrentCell(4, 3));
    EXPECT_TRUE(grid.SetCurrentCell(2, 3));
    EXPECT_EQ(grid.CurrentItemIndex(), 17);
}

TEST_F(CatalogGrid, TableModeRowsHeaderAndColumnWidths) {
    TTestCatalog grid;
    grid.Kinds = {catalogue::ckRowNumber, catalogue::ckDisplayName, catalogue::ckText};
    grid.Captions = {"", "Name", "A very long column caption"};
    grid.SetTableColumnCount(3);
    Show(grid, 600, 300);
    // Without items: one header row only, not fixed.
    EXPECT_EQ(grid.RowCount(), 1);
    EXPECT_EQ(grid.FixedRows(), 0);
    EXPECT_EQ(grid.ItemIndexAt(5, 5), -1);

    Add("Granite");
    Add("Marble, polished");
    // Two items and the header make three rows. The header is fixed only now that there are data
    // rows beneath it.
    grid.Rebuild();
    EXPECT_EQ(grid.RowCount(), 3);
    EXPECT_EQ(grid.FixedRows(), 1);
    const QFontMetrics fm(grid.font());
    EXPECT_EQ(grid.RowHeight(0), fm.height() + 4);
    EXPECT_EQ(grid.RowHeight(1), 32);
    // The number column is measured by the highest row number, here "2" for two items; its caption
    // is empty and adds nothing.
    EXPECT_EQ(grid.ColWidth(0), fm.horizontalAdvance("2") + 10);
    // A display name gets 10 pixels of its own before it is compared with the caption, then the
    // column adds its usual 10. A name of 100 pixels beside a caption of 40 gives max(40, 110) +
    // 10 = 120.
    EXPECT_EQ(grid.ColWidth(1),
              std::max(fm.horizontalAdvance("Name"), fm.horizontalAdvance("Marble, polished") + 10) + 10);
    EXPECT_EQ(grid.ColWidth(2), fm.horizontalAdvance("A very long column caption") + 10);
    const int widths = grid.ColWidth(0) + grid.ColWidth(1) + grid.ColWidth(2);
    // The 64 is two data rows of 32. Each column and each row adds one pixel, and one more closes
    // the far edge.
    EXPECT_EQ(grid.GetPreferredSize(), QSize(widths + 3 + 1, fm.height() + 4 + 64 + 3 + 1));

    // The header row holds no item; the data rows hold theirs.
    const QRect header = grid.CellRect(1, 0);
    EXPECT_EQ(grid.ItemIndexAt(header.center().x(), header.center().y()), -1);
    const QRect second = grid.CellRect(1, 2);
    // Grid row 2 is item 1, because the header takes row 0.
    EXPECT_EQ(grid.ItemIndexAt(second.center().x(), second.center().y()), 1);

    // Without a header the caption does not count.
    grid.SetNoHeaderRow(true);
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.FixedRows(), 0);
    EXPECT_EQ(grid.ColWidth(2), std::max(fm.horizontalAdvance("a<b"), fm.horizontalAdvance("12")) + 10);
    // With the header gone, row 0 holds item 0. Only the x is taken from the old rectangle; the y
    // is read again because the rows have moved up.
    EXPECT_EQ(grid.ItemIndexAt(second.center().x(), grid.CellRect(1, 0).center().y()), 0);
}

TEST_F(CatalogGrid, TypingOnAnEditableCellOpensTheEditorWithTheCharacter) {
    Add("A");
    Add("B");
    TTestCatalog grid;
    grid.Kinds = {catalogue::ckRowNumber, catalogue::ckDisplayName, catalogue::ckEditText};
    grid.SetTableColumnCount(3);
    Show(grid, 400, 300);
    grid.activateWindow();
    grid.setFocus();
    // Column 1, row 2: the second item's display name, a kind that cannot be typed into.
    ASSERT_TRUE(grid.SetCurrentCell(1, 2));
    // Not on a kind-6 cell: nothing opens.
    QTest::keyClick(&grid, '5');
    // Either answer will do here: no editor made yet, or one that is hidden.
    EXPECT_TRUE(!grid.Editor() || !grid.Editor()->isVisible());

    ASSERT_TRUE(grid.SetCurrentCell(2, 2));
    QTest::keyClick(&grid, '5');
    ASSERT_NE(grid.Editor(), nullptr);
    EXPECT_TRUE(grid.Editor()->isVisible());
    // The typed character replaces the cell's "12" and is not added to it.
    EXPECT_EQ(grid.Editor()->text(), "5");
    const QRect cell = grid.CellRect(2, 2);
    // The editor sits one pixel inside the cell on each side, hence left + 1 and width - 2.
    EXPECT_EQ(grid.Editor()->geometry().left(), cell.left() + 1);
    EXPECT_EQ(grid.Editor()->width(), cell.width() - 2);
    ASSERT_FALSE(grid.Written.empty());
    // The text reaches SetCellText at the keystroke, before Enter. The index is the item's, 1, not
    // the grid row's, 2.
    EXPECT_EQ(grid.Written.back(), std::make_pair(1, std::string("5")));

    // Enter finishes: the grid takes the text, hides the editor and takes the focus back.
    QTest::keyClick(grid.Editor(), '0');
    QTest::keyClick(grid.Editor(), Qt::Key_Return);
    EXPECT_EQ(grid.Written.back(), std::make_pair(1, std::string("50")));
    EXPECT_FALSE(grid.Editor()->isVisible());

    // A press hides an open editor; a double click on the cell opens it holding the cell's text.
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_TRUE(grid.Editor()->isVisible());
    // The editor asks CellText again, and that still answers "12" because the test grid does not
    // keep what was written.
    EXPECT_EQ(grid.Editor()->text(), "12");
    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(1, 1).center());
    // Checked between press and release, since the press alone has to close the editor. The
    // release then leaves no button held down.
    EXPECT_FALSE(grid.Editor()->isVisible());
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(1, 1).center());
}

TEST_F(CatalogGrid, TheCaptionLabelStandsLeftOfTheGridAndFollowsIt) {
    QWidget parent;
    parent.resize(600, 400);
    // On the heap because the test deletes the grid itself while the parent still lives; the
    // deletion also takes it off the parent's list of children.
    auto* grid = new TTestCatalog();
    grid->setParent(&parent);
    grid->setGeometry(200, 100, 300, 200);
    EXPECT_FALSE(grid->CaptionLabelIsOn());
    // Setting a caption is enough to switch the label on.
    grid->SetCaption("Tiles:");
    ASSERT_TRUE(grid->CaptionLabelIsOn());
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    QLabel* label = grid->CaptionLabel();
    // The label is a sibling of the grid, not its child. It can therefore stand outside the grid's
    // rectangle, but Qt does not move, hide, disable or free it along with the grid; the grid has
    // to do each of these, as checked below.
    EXPECT_EQ(label->parentWidget(), &parent);
    // QRect::right() is the last pixel inside, so + 1 gives the true edge, and 3 is the default
    // spacing. With the grid at 200 the label ends at 197.
    EXPECT_EQ(label->geometry().right() + 1 + 3, 200);
    EXPECT_EQ(label->geometry().center().y(), QRect(200, 100, 300, 200).center().y());
    grid->move(250, 150);
    EXPECT_EQ(label->geometry().right() + 1 + 3, 250);
    grid->SetLabelSpacing(10);
    EXPECT_EQ(label->geometry().right() + 1 + 10, 250);
    grid->hide();
    EXPECT_FALSE(label->isVisible());
    grid->show();
    EXPECT_TRUE(label->isVisible());
    grid->setEnabled(false);
    EXPECT_FALSE(label->isEnabled());
    // Freed with the grid; turned off it goes at once.
    QPointer<QLabel> watch(label);
    grid->SetCaptionLabelIsOn(false);
    EXPECT_TRUE(watch.isNull());
    grid->SetCaption("Again");
    // Setting a caption has made a new label, so the pointer is fetched again.
    watch = grid->CaptionLabel();
    delete grid;
    // The parent is still alive here, so it is the grid's destructor that freed the label.
    EXPECT_TRUE(watch.isNull());
}

TEST(LargePreviewPlacement, ByAnchorRectangleAndWorkArea) {
    const QSize size(256, 300);
    const QRect work(0, 0, 1280, 1000);
    // The right edge is at 1200 and the bottom at 700, the numbers used in the expected points.
    const QRect anchor(900, 100, 300, 600);
    // In the first case the rectangle plays no part: the top is 700 - 300 = 400. In the third, 900
    // + 300 = 1200 passes the work area's 1000, so the top moves to 700. The fourth overshoots
    // just as far but stays, because without an anchor nothing is moved.
    struct Case {
        QRect anchor, rect;
        bool bottom;
        QPoint expected;
    } cases[] = {
        // Anchored at the bottom: left edges and bottom edges meet.
        {anchor, QRect(10, 20, 30, 30), true, QPoint(900, 700 - 300)},
        // Right edges meet, the top at the rectangle's.
        {anchor, QRect(10, 200, 30, 30), false, QPoint(1200 - 256, 200)},
        // Near the bottom: moved up so that its bottom meets the work area's.
        {anchor, QRect(10, 900, 30, 30), false, QPoint(1200 - 256, 1000 - 300)},
        // A rectangle only: its top left (even near the bottom).
        {QRect(), QRect(40, 900, 30, 30), false, QPoint(40, 900)},
        {QRect(), QRect(), false, QPoint(0, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(catalogue::PlacePreviewWindow(size, c.anchor, c.rect, c.bottom, work), c.expected)
            << c.rect.y() << " " << c.bottom;
}

TEST_F(CatalogGrid, HoverWindowNearTheBottomMovesUpIntoTheWorkArea) {
    TPictureItem* item = Add("Granite");
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect work = screen->availableGeometry();
    QWidget anchor;
    anchor.setGeometry(work.left() + 300, work.top() + 10, 200, 100);
    anchor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchor));
    catalogue::TLargePreviewWindow* window = catalogue::PreviewWindowsList().PreviewWindowOfClass("test");
    // The top is 20 pixels above the work area's bottom, so a window with a 128-pixel picture
    // cannot fit below it and has to move up.
    const QRect near(work.left() + 10, work.bottom() - 20, 30, 30);
    window->Show(item, &anchor, false, false, near, 128);
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->ShownItem(), item);
    // Both sides are QRect edges counted the same way, so they are compared without the + 1 used
    // for the caption label.
    EXPECT_EQ(window->geometry().bottom(), work.bottom());
    EXPECT_EQ(window->geometry().right(), anchor.geometry().right());
    EXPECT_EQ(window->Image()->size(), QSize(128, 128));
    EXPECT_EQ(window->Label()->text(), "Granite");
    // A hover window must not take activation from the window the user is working in.
    EXPECT_FALSE(QApplication::activeWindow() == window);
    catalogue::PreviewWindowsList().HidePreview("test");
    EXPECT_FALSE(window->isVisible());
    // Hiding also drops the item, so a hidden window holds no pointer to something that may be
    // deleted later.
    EXPECT_EQ(window->ShownItem(), nullptr);
}

TEST_F(CatalogGrid, LargePreviewCallsReachTheDefaultHoverWindow) {
    TPictureItem* item = Add("Slate");
    ASSERT_EQ(ui::PreviewWindows(), &catalogue::PreviewWindowsList());
    // Without an anchor the window opens at the rectangle's top left. This call names no window
    // class, and the window is found under the empty one.
    catalogue::ShowLargePreview(item, nullptr, 64, false, false, QRect(15, 25, 10, 10));
    catalogue::TLargePreviewWindow* window = catalogue::PreviewWindowsList().ExistingWindow("");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), QPoint(15, 25));
    EXPECT_EQ(window->ShownItem(), item);
    catalogue::HideLargePreview();
    EXPECT_FALSE(window->isVisible());
    // A dead item is never shown again: the window forgets it.
    catalogue::ShowLargePreview(item, nullptr, 64, false, false, QRect(15, 25, 10, 10));
    // Destroys the item while the window is showing it. From here on the item pointer must not be
    // used.
    list->Clear();
    EXPECT_EQ(window->ShownItem(), nullptr);
}

TEST_F(CatalogGrid, TheItemGridsAndTheBarReachTheWindowsThroughTheirInterface) {
    TPictureItem* item = Add("Basalt");
    ui::IPreviewWindows* windows = ui::PreviewWindows();
    ASSERT_NE(windows, nullptr);
    // Mind the argument order: ShowPreview takes the rectangle before the two flags,
    // ShowLargePreview takes it after them.
    windows->ShowPreview("multibox", item, nullptr, 48, QRect(30, 40, 10, 10), false, false);
    catalogue::TLargePreviewWindow* window = catalogue::PreviewWindowsList().ExistingWindow("multibox");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), QPoint(30, 40));
    windows->HidePreview("multibox");
    EXPECT_FALSE(window->isVisible());
    // A folder of the breadcrumb bar comes in its holder.
    catalogue::TFolderItemHolder holder;
    holder.Folder()->FolderName = "Walls";
    windows->ShowLargePreview(&holder, nullptr, 48, false, false, QRect(5, 6, 1, 1));
    // The window shows the folder inside the holder, not the holder that was passed in.
    EXPECT_EQ(catalogue::PreviewWindowsList().ExistingWindow("")->ShownItem(), holder.Folder());
    // Hidden while the holder, a local of this test, still exists.
    windows->HideLargePreview();
    // Something that is no catalogue item shows nothing.
    struct TOther : ui::IGridItem {
        // It claims to have a preview, so its type is the only reason left for showing nothing.
        bool ShowsPreview() override { return true; }
        bool IsFolderWithPreview() override { return false; }
    } other;
    windows->ShowPreview("multibox", &other, nullptr, 48, QRect(30, 40, 10, 10), false, false);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(CatalogGrid, HoverOverAGridCellShowsItsItem) {
    Fill(3);
    TTestCatalog grid;
    grid.SetPreviewMode(true);
    grid.HoverPreview = true;
    // Gives the grid's hover window a name of its own, by which ExistingWindow finds it below.
    grid.HoverWindowClass = "grid";
    Show(grid, 5 * 34, 200);
    grid.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
    QTest::mouseMove(grid.viewport(), grid.CellRect(1, 0).center());
    catalogue::TLargePreviewWindow* window = catalogue::PreviewWindowsList().ExistingWindow("grid");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->ShownItem(), list->Item(1));
    // CellRect is in viewport coordinates and a window's position is in screen coordinates, hence
    // the mapping.
    EXPECT_EQ(window->pos(), grid.viewport()->mapToGlobal(grid.CellRect(1, 0).topLeft()));
    // Over the empty place after the items the window goes.
    QTest::mouseMove(grid.viewport(), QPoint(4 * 34 + 10, 10));
    EXPECT_FALSE(window->isVisible());
}

TEST_F(CatalogGrid, APreviewMadeLaterRepaintsItsCellOnlyWhileTheGridLives) {
    TPictureItem* item = Add("Late");
    int requests = 0;
    // A plain function pointer with a self pointer: the lambda captures nothing and reaches the
    // counter through self.
    item->PreviewRequest = {[](void* self, render::TItemInfo*, int) { ++*static_cast<int*>(self); },
                            &requests};
    auto grid = std::make_unique<TTestCatalog>();
    grid->SetPreviewMode(true);
    Show(*grid, 5 * 34, 200);
    // repaint() paints before it returns, so the request has been counted by the next line.
    // Painting may happen more than once, which is why at least one is expected and not exactly
    // one.
    grid->viewport()->repaint();
    EXPECT_GE(requests, 1);
    // The item names the cell that waits: this grid, column 0, row 0.
    ASSERT_TRUE(item->PreviewReady);
    EXPECT_EQ(item->PreviewReady.Self, grid.get());
    EXPECT_EQ(std::make_pair(item->WaitingColumn, item->WaitingRow), std::make_pair(0, 0));
    // Plays the part of whoever makes the preview later, reporting it ready for the waiting cell.
    item->PreviewReady.Routine(item->PreviewReady.Self, item, 0, 0);
    QApplication::processEvents();
    // Once the grid is gone the notification reaches nothing.
    grid.reset();
    // The routine is still called through the item after the grid is deleted. It must therefore
    // stay callable, and it may not touch the grid behind Self without knowing that the grid still
    // lives.
    item->PreviewReady.Routine(item->PreviewReady.Self, item, 0, 0);
    QApplication::processEvents();
    // The item lives on in the fixture's list, while requests ends with this test, so the pointer
    // to it is removed.
    item->PreviewRequest = {};
}

// --- HTML export

class CatalogExport : public CatalogGrid {
protected:
    TempFolder temp;
    // Declared after temp and in the derived class, so it is destroyed before both the folder and
    // the base's list that it points to.
    TTestCatalog grid;

    // Call it after adding items and setting Checked, because Show rebuilds the grid from them.
    // The quotes in the last caption test the escaping in the header row.
    void MakeTable() {
        grid.Kinds = {catalogue::ckRowNumber, catalogue::ckCheckBox, catalogue::ckPreview,
                      catalogue::ckDisplayName, catalogue::ckText};
        grid.Captions = {"#", "On", "View", "Name", "Note \"1\""};
        grid.SetTableColumnCount(5);
        Show(grid, 600, 300);
    }
};

TEST_F(CatalogExport, TwoRowTableWithHeaderGoesIntoThePageAndItsPictureFolder) {
    Add("<b>&\"x\"");
    Add("Plain");
    grid.Checked = {true, false};
    MakeTable();
    // The test creates neither of these two levels; the export has to make the whole path.
    const fs::path out = temp.path / "Out" / "deeper";
    ASSERT_TRUE(grid.ExportHTML(out.string(), "Report.htm"));
    // The picture folder is the page's name without its extension plus "_files", and the links are
    // relative to the page. The number in a picture's name is its row number, which keeps two
    // items named "Tile" apart.
    const std::string expected = "<html>\n"
                                 "<head><meta charset=\"utf-8\"></head>\n"
                                 "<body>\n"
                                 "<table border=1 cellspacing=0 cellpadding=5>\n"
                                 "<tr align=center>\n"
                                 "<td align=center>\n#\n</td>\n"
                                 "<td align=center>\nOn\n</td>\n"
                                 "<td align=center>\nView\n</td>\n"
                                 "<td align=center>\nName\n</td>\n"
                                 "<td align=center>\nNote &quot;1&quot;\n</td>\n"
                                 "</tr>\n"
                                 "<tr align=center>\n"
                                 "<td align=center>\n1\n</td>\n"
                                 "<td align=center>\n<input type=\"checkbox\" disabled checked>\n</td>\n"
                                 "<td align=center>\n<img src=\"Report_files/Tile_1_img.jpg\">\n</td>\n"
                                 "<td align=center>\n&lt;b&gt;&amp;&quot;x&quot;\n</td>\n"
                                 "<td align=center>\na&lt;b\n</td>\n"
                                 "</tr>\n"
                                 "<tr align=center>\n"
                                 "<td align=center>\n2\n</td>\n"
                                 "<td align=center>\n<input type=\"checkbox\" disabled>\n</td>\n"
                                 "<td align=center>\n<img src=\"Report_files/Tile_2_img.jpg\">\n</td>\n"
                                 "<td align=center>\nPlain\n</td>\n"
                                 "<td align=center>\n12\n</td>\n"
                                 "</tr>\n"
                                 "</table>\n"
                                 "</body>\n"
                                 "</html>\n";
    EXPECT_EQ(ReadFile(out / "Report.htm"), expected);
    // Two rows of one default name keep two pictures, each a JPEG of the preview's size.
    for (const char* name : {"Tile_1_img.jpg", "Tile_2_img.jpg"}) {
        QImage picture;
        ASSERT_TRUE(picture.load(QString::fromStdString((out / "Report_files" / name).string()), "JPG"))
            << name;
        // The preview size of the grid, not the 8 x 8 that the item renders.
        EXPECT_EQ(picture.size(), QSize(32, 32));
    }

    // Exported again: the page is overwritten, not appended to.
    ASSERT_TRUE(grid.ExportHTML(out.string(), "Report.htm"));
    EXPECT_EQ(ReadFile(out / "Report.htm"), expected);
}

TEST_F(CatalogExport, ItemWithoutPreviewAndUnsafeDefaultNames) {
    TPictureItem* none = Add("None");
    none->HasPicture = false;
    Add("Dots", "../../.hidden name");
    MakeTable();
    ASSERT_TRUE(grid.ExportHTML(temp.path.string(), "page.htm"));
    const std::string page = ReadFile(temp.path / "page.htm");
    // An item without a preview still gets its cell, only empty, so the columns after it stay in
    // line.
    EXPECT_NE(page.find("<td align=center>\n</td>\n<td align=center>\nNone"), std::string::npos) << page;
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(temp.path / "page_files"))
        files.push_back(entry.path().filename());
    // The picture stays inside the picture folder, with no leading dot.
    EXPECT_EQ(files, std::vector<std::string>{"_._.._.hidden_name_2_img.jpg"});
    EXPECT_NE(page.find("src=\"page_files/_._.._.hidden_name_2_img.jpg\""), std::string::npos) << page;
    // An empty name still gives one character.
    EXPECT_EQ(catalogue::SafePictureName(""), "_");
    // Replacement goes byte by byte: six Cyrillic letters are 12 bytes in UTF-8, which with the
    // space makes 13 underscores before the "1".
    EXPECT_EQ(catalogue::SafePictureName("Плитка 1"), "_____________1");
}

TEST_F(CatalogExport, PreviewModePageAndFoldersThatCannotBeMade) {
    Add("A&B")->DefaultCaptions();
    MakeTable();
    // Switched after the table was shown, so the export has to follow the current mode. In this
    // mode one cell holds both the picture and the escaped caption lines, each ended by <br>.
    grid.SetPreviewMode(true);
    ASSERT_TRUE(grid.ExportHTML(temp.path.string(), "p.htm"));
    const std::string page = ReadFile(temp.path / "p.htm");
    EXPECT_NE(page.find("<td align=center>\n<img src=\"p_files/Tile_1_img.jpg\">\nA&amp;B<br>\n</td>"),
              std::string::npos)
        << page;

    // A file where the folder should be: false.
    WriteFile(temp.path / "blocked", "x");
    EXPECT_FALSE(grid.ExportHTML((temp.path / "blocked").string(), "p.htm"));
    // A file where the picture folder should be: false, and a page that was there stays whole.
    WriteFile(temp.path / "q_files", "x");
    WriteFile(temp.path / "q.htm", "the last export");
    // The picture folder has to be settled before the page is opened for writing; opening it first
    // would already have emptied the old export.
    EXPECT_FALSE(grid.ExportHTML(temp.path.string(), "q.htm"));
    EXPECT_EQ(ReadFile(temp.path / "q.htm"), "the last export");
}

TEST(CatalogCheckBox, DrawsTheStyleIndicatorForEachState) {
    const QSize glyph = catalogue::CheckBoxGlyphSize();
    ASSERT_GT(glyph.width(), 0);
    std::vector<QImage> images;
    for (int state = 0; state < 3; ++state) {
        QImage image(40, 40, QImage::Format_ARGB32);
        // A new QImage has undefined contents. Filling each one alike means that any difference
        // between them comes from DrawCheckBox.
        image.fill(Qt::white);
        QPainter painter(&image);
        catalogue::DrawCheckBox(painter, QRect(0, 0, 40, 40), state, true);
        // The painter has to let go of the image before it is copied into the vector and
        // destroyed.
        painter.end();
        images.push_back(image);
    }
    EXPECT_NE(images[0], images[1]);
    EXPECT_NE(images[1], images[2]);
    // Drawn centred: the corners stay white.
    EXPECT_EQ(images[1].pixel(0, 0), QColor(Qt::white).rgb());
}

} // namespace
