// Tables on sheets: the grid's blocks, row heights and column widths with contents a test makes,
// the one shrink of a narrow fit and the contents a cell no longer shows; the quantity table's
// pictures, texts and spans over calculation rows; the total element with and without prices; and
// the quantity element placed by command 90 on a real sheet over a real room with a laid floor,
// filled by the room (command 91) with the rows and the total of the calculation window.
#include "PrintTestSupport.h"
#include "tiling/TilingTestSupport.h"

#include "catalogue/Compute.h"
#include "catalogue/ComputeForm.h"
#include "catalogue/ComputeServices.h"
#include "catalogue/Price.h"
#include "catalogue/Registration.h"
#include "catalogue/TilePatterns.h"
#include "foundation/BaseLists.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Commands.h"
#include "foundation/Streams.h"
#include "foundation/UIText.h"
#include "geometry/Contours.h"
#include "print/PrnInfo.h"
#include "print/PrnStyledSheets.h"
#include "print/PrnTables.h"
#include "scene/ValueObjects.h"
#include "tiling/BoxShape.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "tiling/SimpleBoxShapeLink.h"

#include <cmath>
#include <functional>
#include <sstream>

namespace {

using namespace printtest;

// A table whose contents the test makes: a rectangle per cell of the width the test gives.
class TFakeTable : public TPrnTable {
public:
    // Hides the way a real table gets its rows: the test sets this number directly and calls
    // Layout or SetBounds to have it take effect.
    int Rows = 0;
    // The content's width for (column, available height); negative: no content.
    std::function<double(int, int, double)> Width = [](int, int, double) { return 5.0; };
    // Collects the height offered in each call of CellContent, over all layouts. It is never
    // cleared, so a check of all its values covers every layout since the table was made.
    std::vector<double> Available;

    int RowCount() override { return Rows; }
    // Reuses the rectangle a cell already has, so that a content hidden by one layout can be
    // recognised as the same object when it comes back. The height of 1 is only a placeholder; the
    // table stretches the content to the cell.
    TPrnRect* CellContent(int column, int row, TPrnTableCell* cell, double available) override {
        Available.push_back(available);
        const double w = Width(column, row, available);
        if (w < 0) return nullptr;
        auto* box = cell->FirstChildOf<TPrnRect>();
        if (!box) box = cell->Children()->AddNew<TPrnRect>();
        box->SetSize(w, 1, 0);
        return box;
    }
};

struct TCellBox {
    double Left, Right, Top, Bottom;
};

// Turns a centre and a size into edges. With y growing upwards, Top is the larger of the two
// vertical values.
TCellBox BoxOf(TPrnRect* item) {
    const TVec3d p = item->Position->GetValue();
    return {p.x - item->RectSize.x / 2, p.x + item->RectSize.x / 2, p.y + item->RectSize.y / 2,
            p.y - item->RectSize.y / 2};
}

class Tables : public ::testing::Test {
protected:
    void SetUp() override { SetUpPrinting(); }
};

TEST_F(Tables, RowsFormBlocksByThePreferredRowHeight) {
    // Up to three rows stay in one block however high they are: 50 / 3 = 16.67 mm each. For ten
    // rows in 40 mm, two blocks would need five rows of 8 mm, below the preferred 10; three blocks
    // need four rows of exactly 10 mm, and that is taken.
    struct Case {
        int rows;
        double height;
        int blocks, perBlock;
        double rowHeight, blockTop;
    } cases[] = {
        {3, 50, 1, 3, 50.0 / 3, 25},
        {10, 40, 3, 4, 10, 20},
        // Four rows or more always take at least two blocks: the first of 2, 3, 4 blocks whose rows
        // are high enough.
        {4, 90, 2, 2, 45, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows in " << c.height);
        TOwned<TFakeTable> table(TBaseObject::New<TFakeTable>(nullptr));
        table->PreferredRowHeight = 10;
        table->CellMargin = 0.5;
        table->Columns = 2;
        table->Rows = c.rows;
        // Column 0 holds 6 mm, column 1 20 mm: 7 and 21 with the margins.
        table->Width = [](int column, int, double) { return column == 0 ? 6.0 : 20.0; };
        // The bounds are 100 mm wide, but only the height is used in full. The width comes from
        // the contents, as the next checks show.
        table->SetBounds(-50, 50, c.height / 2, -c.height / 2, 0, 0);
        ASSERT_EQ(table->CellCount(), c.rows * 2);
        // A block is 7 + 21 = 28 mm wide, so three blocks give 84 mm.
        EXPECT_NEAR(table->RectSize.x, c.blocks * 28.0, 1e-9);
        EXPECT_NEAR(table->RectSize.y, c.height, 1e-9);
        // The margin of 0.5 is taken off above and below, which leaves the row height less 1 mm
        // for the content.
        for (double a : table->Available)
            EXPECT_NEAR(a, c.rowHeight - 1, 1e-9);
        const double left = -table->RectSize.x / 2;
        for (int r = 0; r < c.rows; ++r) {
            // Rows fill a block from the top before the next block starts. With four rows to a
            // block, row 9 falls into block 2 as its second row: its top is at 20 - 10 = 10 and
            // its left edge at -42 + 56 = 14.
            const int b = r / c.perBlock, inBlock = r % c.perBlock;
            // Cells are numbered row by row, so with two columns row r has the cells 2r and 2r +
            // 1.
            const TCellBox first = BoxOf(table->Cell(r * 2)), second = BoxOf(table->Cell(r * 2 + 1));
            EXPECT_NEAR(first.Top, c.blockTop - inBlock * c.rowHeight, 1e-9) << "row " << r;
            EXPECT_NEAR(first.Top - first.Bottom, c.rowHeight, 1e-9);
            EXPECT_NEAR(first.Left, left + b * 28.0, 1e-9) << "row " << r;
            EXPECT_NEAR(first.Right, left + b * 28.0 + 7, 1e-9);
            EXPECT_NEAR(second.Right, left + b * 28.0 + 28, 1e-9);
            // The content sits in the cell less the margin.
            const TCellBox content = BoxOf(table->Cell(r * 2)->Content());
            // The width is the 6 mm the content asked for, while its height has been changed from
            // 1 mm to what the cell offers.
            EXPECT_NEAR(content.Right - content.Left, 6, 1e-9);
            EXPECT_NEAR(content.Top - content.Bottom, c.rowHeight - 1, 1e-9);
        }
    }
}

TEST_F(Tables, ANarrowFitShrinksTheTableOnceKeepingItsAspect) {
    TOwned<TFakeTable> table(TBaseObject::New<TFakeTable>(nullptr));
    table->Columns = 1;
    table->Rows = 2;
    // Contents grow with the height, as pictures do.
    table->Width = [](int, int, double available) { return 2 * available + 10; };
    // 40 high: rows of 20, 50 wide. Into 20 wide: 40 x 20 / 50 = 16 high, rows of 8 and 26 wide;
    // still wider than the box, and left so.
    table->FitToBounds(-10, 10, -20, 20, 0, 0);
    EXPECT_NEAR(table->RectSize.y, 16, 1e-9);
    // 2 * 8 + 10 = 26 mm is still more than the 20 mm available. The contents do not shrink in
    // proportion to the height, and a second attempt is not made.
    EXPECT_NEAR(table->RectSize.x, 26, 1e-9);
    EXPECT_NEAR(table->Position->GetValue().x, 0, 1e-9);
    EXPECT_NEAR(BoxOf(table->Cell(0)).Top, 8, 1e-9);
    EXPECT_NEAR(BoxOf(table->Cell(1)).Bottom, -8, 1e-9);
    // Both values are back at zero after the fit, so the next layout starts as an ordinary one;
    // the plain size change below relies on that.
    EXPECT_EQ(table->Fitting, 0);
    EXPECT_EQ(table->Nesting, 0);
    // A plain size change is no fit: the table keeps the width of its contents.
    table->SetBounds(-10, 10, 20, -20, 0, 0);
    // With rows of 20 mm the content is 2 * 20 + 10 = 50 mm wide, although the box given is only
    // 20 mm.
    EXPECT_NEAR(table->RectSize.x, 50, 1e-9);
    EXPECT_NEAR(table->RectSize.y, 40, 1e-9);
}

TEST_F(Tables, AContentTheCellNoLongerShowsIsHiddenAndAnEmptyTableKeepsNoCells) {
    TOwned<TFakeTable> table(TBaseObject::New<TFakeTable>(nullptr));
    table->Columns = 2;
    table->Rows = 1;
    // Captured by reference, so changing it between two layouts makes the content of column 1
    // disappear or return.
    bool second = true;
    table->Width = [&](int column, int, double) { return column == 1 && !second ? -1.0 : 5.0; };
    table->SetBounds(-10, 10, 5, -5, 0, 0);
    TPrnRect* shown = table->Cell(1)->Content();
    ASSERT_NE(shown, nullptr);
    second = false;
    table->Layout();
    // The content object is kept and only made invisible, and Content() reports null for the cell
    // in the meantime. That is how the later layout can bring back the same object.
    EXPECT_FALSE(shown->Visible);
    EXPECT_EQ(table->Cell(1)->Content(), nullptr);
    EXPECT_NEAR(table->RectSize.x, 5, 1e-9) << "an empty column takes no width";
    second = true;
    table->Layout();
    EXPECT_EQ(table->Cell(1)->Content(), shown) << "made visible again, not made anew";
    table->Rows = 0;
    table->Layout();
    // With no rows left, the cells themselves are removed, not hidden.
    EXPECT_EQ(table->CellCount(), 0);
}

// --- the quantity table over calculation rows

class QuantityTables : public Tables {
protected:
    // The table under test, without a sheet or a room around it; the rows are put into its list by
    // AddRow.
    TOwned<TPrnCount> count;
    // Made for every test but made the global price list only by WithPrices, so a test runs
    // without prices unless it asks for them.
    TOwned<catalogue::TPrice> price;
    // Keeps the tiles alive for the whole test, as the calculation rows are made from them.
    std::vector<TOwned<catalogue::TTileInfo>> tiles;

    // The price list and the language are global to the process, so both are set to a known state
    // here. The tests compare texts such as "pcs", which depend on the language chosen.
    void SetUp() override {
        Tables::SetUp();
        catalogue::RegisterCatalogueClasses();
        catalogue::SetPriceList(nullptr);
        foundation::SetLanguageIndex(1);
        count.reset(TBaseObject::New<TPrnCount>(nullptr));
        price.reset(TBaseObject::New<catalogue::TPrice>(nullptr));
    }
    // The price list has to be unset before the member `price` is destroyed, which happens after
    // this method.
    void TearDown() override {
        catalogue::SetPriceList(nullptr);
        foundation::SetLanguageIndex(0);
    }
    // A row of a w x h mm tile with ten whole tiles laid, with or without a picture.
    catalogue::TComputeInfo* AddRow(catalogue::TComputeList* list, double w, double h, bool picture,
                                    const std::string& name = "Tile") {
        // The code is the name with "-code" added. The default name thus gives "Tile-code", the
        // one record that WithPrices puts into the price list.
        tiles.emplace_back(TBaseObject::New<catalogue::TTileInfo>(nullptr));
        catalogue::TTileInfo* tile = tiles.back().get();
        tile->TileName = name;
        tile->Code = name + "-code";
        tile->Width = w;
        tile->Height = h;
        // An empty picture entry is enough: the table decides between picture and text by whether
        // the tile has one.
        if (picture) tile->Images->Add();
        catalogue::TComputeInfo* row = catalogue::ComputeInfoForTile(list, tile);
        // Tile sizes are in millimetres and contours in metres, hence the division: a 300 x 600
        // tile gives a piece of 0.3 x 0.6.
        TOwned<geometry::TContours> piece(
            geometry::TContours::CreateRectangleFromBox(nullptr, TBox3d{{0, 0, 0}, {w / 1000, h / 1000, 0}}));
        // The same contour is added ten times, since each call counts one more whole tile; this is
        // where the counts of 10, 20 and 30 in the tests come from.
        for (int i = 0; i < 10; ++i)
            catalogue::AddVisiblePiece(row, piece.get());
        return row;
    }
    TPrnTableCell* NewCell() { return count->Children()->AddNew<TPrnTableCell>(); }
    // Adds the currency file and a price for "Tile-code", then makes the list the global one. It
    // stays in force until TearDown, so a test that also needs the state without prices must check
    // that first.
    void WithPrices() {
        TVirtualFile* file = nullptr;
        price->AddFile("currency", ClassOf<catalogue::TDBField>(), file);
        price->AddRecord("Tile-code")->SetField("price", "10");
        catalogue::SetPriceList(price.get());
    }
};

TEST_F(QuantityTables, APictureFitsAThirtyMillimetreSquareByTheTilesProportions) {
    // The longer side becomes the smaller of the available height and 30 mm, and the other follows
    // the tile's proportions. A 300 x 600 tile in 20 mm gives 10 x 20; a 200 x 100 tile in 40 mm
    // is limited to 30 x 15.
    struct Case {
        double w, h, available, x, y;
    } cases[] = {
        {300, 600, 20, 10, 20}, {600, 300, 20, 20, 10}, {300, 300, 50, 30, 30}, {200, 100, 40, 30, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " in " << c.available);
        // Gives an empty list for each case: the last check of the loop expects no second row even
        // after several cases.
        catalogue::TComputeList* list = count->CountList();
        AddRow(list, c.w, c.h, true);
        TPrnTableCell* cell = NewCell();
        // A leftover value, so that the check for 0 below proves the picture resets the span and
        // does not just find it untouched.
        cell->Span = 3;
        auto* image = dynamic_cast<TPrnImage*>(count->CellContent(0, 0, cell, c.available));
        ASSERT_NE(image, nullptr);
        EXPECT_NEAR(image->RectSize.x, c.x, 1e-9);
        EXPECT_NEAR(image->RectSize.y, c.y, 1e-9);
        EXPECT_EQ(cell->Span, 0);
        // Column 1 is the description; beyond it, or beyond the rows, nothing.
        EXPECT_NE(dynamic_cast<TPrnText*>(count->CellContent(1, 0, cell, c.available)), nullptr);
        // The table answers with no content for a column or a row it does not have, instead of
        // failing.
        EXPECT_EQ(count->CellContent(2, 0, cell, c.available), nullptr);
        EXPECT_EQ(count->CellContent(0, 1, cell, c.available), nullptr);
    }
}

TEST_F(QuantityTables, ATextTallerThanItsRowTakesAFontOfNineTenthsOfALinesShare) {
    catalogue::TComputeList* list = count->CountList();
    catalogue::TComputeInfo* row = AddRow(list, 300, 300, false);
    // Name, size and area: three lines.
    row->TileFlags = (1u << 3) | (1u << 8);
    // Three lines share 9 mm, so each has 3 mm and the font takes nine tenths of that, 2.7 mm. At
    // 96 dots per inch this is 2.7 * 96 / 25.4 = 10.2, rounded to 10.
    struct Case {
        double available;
        int fontSize;
    } cases[] = {
        {9, static_cast<int>(std::lround(2.7 * 96 / 25.4))},
        // Room for the lines at size 15: left at 15.
        {60, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available);
        // A new cell for each case, so the font size reduced in the first case cannot carry over
        // to the second.
        TPrnTableCell* cell = NewCell();
        auto* text = dynamic_cast<TPrnText*>(count->CellContent(0, 0, cell, c.available));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(cell->Span, 1) << "no picture: the text spans both columns";
        std::istringstream lines(text->Text);
        std::string line;
        int n = 0;
        // The lines end in "\r\n" and getline splits at "\n"; the "\r" left at the end does not
        // change the count.
        while (std::getline(lines, line))
            ++n;
        EXPECT_EQ(n, 3);
        EXPECT_EQ(text->FontSize, c.fontSize);
    }
}

TEST_F(QuantityTables, ARowWithoutAPictureSpansBothColumnsAndAPictureLostIsHidden) {
    catalogue::TComputeList* list = count->CountList();
    AddRow(list, 300, 600, true, "Pictured");
    catalogue::TComputeInfo* plain = AddRow(list, 300, 300, false, "Plain");
    ASSERT_EQ(count->RowCount(), 2);
    count->SetBounds(-100, 100, 15, -15, 0, 0);
    ASSERT_EQ(count->CellCount(), 4);
    // Looks for the row with the picture instead of assuming that the rows keep the order in which
    // they were added.
    const int pictured = dynamic_cast<TPrnImage*>(count->Cell(0)->Content()) ? 0 : 1;
    const int other = 1 - pictured;
    TPrnTableCell* spanning = count->Cell(other * 2);
    EXPECT_EQ(spanning->Span, 1);
    // The spanning cell has the width of the whole table, since two rows form a single block.
    EXPECT_NEAR(spanning->RectSize.x, count->RectSize.x, 1e-9);
    // The cell covered by the span is hidden but still exists, so the numbering of the cells stays
    // two to a row.
    EXPECT_FALSE(count->Cell(other * 2 + 1)->Visible);
    EXPECT_NE(dynamic_cast<TPrnText*>(count->Cell(pictured * 2 + 1)->Content()), nullptr);
    // The pictured row loses its picture: the picture hides, the row's text spans the row.
    TPrnRect* picture = count->Cell(pictured * 2)->Content();
    // Only the tile's data changes here; the table takes it up in the Layout call that follows.
    list->Item(pictured)->Images->Clear();
    count->Layout();
    EXPECT_FALSE(picture->Visible);
    EXPECT_NE(dynamic_cast<TPrnText*>(count->Cell(pictured * 2)->Content()), nullptr);
    EXPECT_FALSE(count->Cell(pictured * 2 + 1)->Visible);
    (void)plain;
}

TEST_F(QuantityTables, TheTotalLineFollowsThePriceList) {
    // The case without prices comes first because WithPrices stays in effect for the rest of the
    // test.
    for (bool prices : {false, true}) {
        SCOPED_TRACE(prices);
        if (prices) WithPrices();
        TOwned<TPrnTotalCount> total(TBaseObject::New<TPrnTotalCount>(nullptr));
        AddRow(total->CountList(), 300, 300, false);
        total->SetBounds(-100, 100, 30, -30, 0, 0);
        TPrnCount* table = total->Table();
        TPrnCaptionText* caption = nullptr;
        // Only a visible caption counts as the total line, as a hidden one may remain among the
        // attached items.
        for (int i = 0; i < total->AttachedItems()->Count; ++i)
            if (auto* c = dynamic_cast<TPrnCaptionText*>(total->AttachedItems()->Items[i]); c && c->Visible)
                caption = c;
        // The item takes over the width of its table, though it was given 200 mm, but keeps the
        // full height of 60 mm.
        EXPECT_NEAR(total->RectSize.x, table->RectSize.x, 1e-9);
        EXPECT_NEAR(total->RectSize.y, 60, 1e-9);
        const TCellBox t = BoxOf(table);
        EXPECT_NEAR(t.Top, 30, 1e-9);
        if (!prices) {
            EXPECT_EQ(caption, nullptr) << "no total line without prices";
            EXPECT_NEAR(t.Bottom, -30, 1e-9);
            continue;
        }
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->FontSize, 20);
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // text begins with the label.
        EXPECT_EQ(caption->Text.rfind(std::string(UIText(uitext::TotalLabel)), 0), 0u) << caption->Text;
        const TCellBox line = BoxOf(caption);
        // Table and total line share the item's height without a gap: the table starts at the top,
        // the line begins where the table ends, and the line ends at the bottom.
        EXPECT_NEAR(line.Top, t.Bottom, 1e-9);
        EXPECT_NEAR(line.Bottom, -30, 1e-6);
        EXPECT_NEAR(line.Right - line.Left, table->RectSize.x, 1e-9);
    }
}

TEST_F(QuantityTables, ARefreshLaysOutTheTableAndTheTotalsLineAgain) {
    WithPrices();
    TOwned<TPrnTotalCount> total(TBaseObject::New<TPrnTotalCount>(nullptr));
    catalogue::TComputeInfo* row = AddRow(total->CountList(), 300, 300, false);
    total->SetBounds(-100, 100, 30, -30, 0, 0);
    TPrnCaptionText* caption = nullptr;
    for (int i = 0; i < total->AttachedItems()->Count; ++i)
        if (auto* c = dynamic_cast<TPrnCaptionText*>(total->AttachedItems()->Items[i]); c && c->Visible)
            caption = c;
    ASSERT_NE(caption, nullptr);
    // The starting point for the refreshes: ten pieces from AddRow, shown as ten tiles.
    EXPECT_NE(caption->Text.find(" 10 pcs"), std::string::npos) << caption->Text;
    // Ten more tiles, then the refresh of a catalogue change (82) or of the print module (92).
    for (std::uint8_t code : {cmRefresh, cmRefreshPrintItems}) {
        // Adding pieces changes the calculation row alone. The texts are expected to follow only
        // through the refresh command.
        TOwned<geometry::TContours> piece(
            geometry::TContours::CreateRectangleFromBox(nullptr, TBox3d{{0, 0, 0}, {0.3, 0.3, 0}}));
        for (int i = 0; i < 10; ++i)
            catalogue::AddVisiblePiece(row, piece.get());
        TCommandParamsBase refresh;
        // The same caption object is read after each refresh, so the total line has to be updated
        // in place and not replaced.
        total->ExecuteCommand(code, &refresh);
        // The pieces add up over the loop: 10 + 10 = 20 after the first command and 30 after the
        // second.
        const std::string count = code == cmRefresh ? "20" : "30";
        EXPECT_NE(caption->Text.find(" " + count + " pcs"), std::string::npos) << caption->Text;
        // The row has no picture, so its text stands in the first cell.
        auto* text = dynamic_cast<TPrnText*>(total->Table()->Cell(0)->Content());
        ASSERT_NE(text, nullptr);
        EXPECT_NE(text->Text.find("\r\n" + count + " pcs"), std::string::npos) << text->Text;
    }
}

TEST_F(QuantityTables, APreviewCopyFitsTheTableIntoTheWholeItem) {
    WithPrices();
    TOwned<TPrnTotalCount> total(TBaseObject::New<TPrnTotalCount>(nullptr));
    // The flag marks the item as a preview copy. It is set before SetBounds, because the layout
    // run there already has to follow it.
    total->PrintFlags = 1;
    AddRow(total->CountList(), 300, 300, false);
    total->SetBounds(-20, 20, 30, -30, 0, 0);
    const TCellBox t = BoxOf(total->Table());
    // The table has to stay inside the 40 mm given, while an ordinary item would take on the width
    // of its table.
    EXPECT_GE(t.Left, -20 - 1e-9);
    EXPECT_LE(t.Right, 20 + 1e-9);
    EXPECT_NEAR(total->RectSize.x, 40, 1e-9) << "the item keeps its size";
    for (int i = 0; i < total->AttachedItems()->Count; ++i)
        if (auto* c = dynamic_cast<TPrnCaptionText*>(total->AttachedItems()->Items[i])) {
            // Prices are available in this test, yet a preview shows no total line: the whole item
            // is left to the table.
            EXPECT_FALSE(c->Visible);
        }
}

// --- saved and loaded

// The root written as a project and read into a fresh root; nil when the load is refused.
TEST_F(QuantityTables, ALoadedTableGetsItsRowsBackAndIsLaidOutAfterTheLoad) {
    TOwned<scene::TBaseSceneObject> root(TBaseObject::New<scene::TBaseSceneObject>(nullptr));
    auto* total = root->Children()->AddNew<TPrnTotalCount>();
    AddRow(total->CountList(), 300, 600, false, "Saved");
    total->SetBounds(-50, 50, 20, -20, 0, 0);
    // Set after the layout, so the value can reach the loaded table only through the file.
    total->Table()->CellMargin = 1.5;
    TOwned<scene::TBaseSceneObject> loaded = SavedAndLoaded(root.get());
    ASSERT_TRUE(loaded);
    auto* back = dynamic_cast<TPrnTotalCount*>(loaded->ChildList->SceneItem(0));
    ASSERT_NE(back, nullptr);
    TPrnCount* table = back->Table();
    // The loaded table is examined as it comes, with no Layout call in the test: rows, cells and
    // texts have to be there once the load is finished.
    ASSERT_EQ(table->RowCount(), 1);
    EXPECT_EQ(table->Rows->Item(0)->TileName, "Saved");
    EXPECT_EQ(table->CellMargin, 1.5);
    EXPECT_EQ(table->Columns, 2);
    ASSERT_EQ(table->CellCount(), 2);
    auto* text = dynamic_cast<TPrnText*>(table->Cell(0)->Content());
    ASSERT_NE(text, nullptr);
    // The name must be the first line of the text, and the line break after it shows that more
    // lines follow.
    EXPECT_EQ(text->Text.rfind("Saved\r\n", 0), 0u) << text->Text;
}

TEST_F(QuantityTables, AColumnCountOutsideOneToSixtyFourRefusesTheLoad) {
    // The limits 1 and 64 are themselves allowed. Zero, a negative number and a huge one are
    // refused as a whole load, not corrected to the nearest allowed value.
    struct Case {
        std::int32_t columns;
        bool loads;
    } cases[] = {{1, true}, {64, true}, {0, false}, {-3, false}, {100000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        TOwned<scene::TBaseSceneObject> root(TBaseObject::New<scene::TBaseSceneObject>(nullptr));
        root->Children()->AddNew<TPrnTable>()->Columns = c.columns;
        TOwned<scene::TBaseSceneObject> loaded = SavedAndLoaded(root.get());
        // SavedAndLoaded gives an empty owner when the load is refused, so the outcome can be read
        // from the pointer.
        EXPECT_EQ(static_cast<bool>(loaded), c.loads);
        if (loaded) {
            EXPECT_EQ(static_cast<TPrnTable*>(loaded->ChildList->SceneItem(0))->Columns, c.columns);
        }
    }
}

// --- on a real sheet over a real room

class RoomQuantityTable : public ::testing::Test {
protected:
    // The project whose scene holds the room. The sheet manager is kept outside it and reaches it
    // through the command route set up in SetUp.
    std::unique_ptr<tilingtest::TProjectScene> project;
    TOwned<TPrnSheetManager> manager;
    TOwned<catalogue::TPrice> price;
    // Owned by the project's scene; it must not be used after TearDown has reset `project`.
    tiling::TRoom* room = nullptr;

    void SetUp() override {
        SetUpPrinting();
        catalogue::RegisterCatalogueClasses();
        foundation::SetLanguageIndex(1);
        project = std::make_unique<tilingtest::TProjectScene>();
        // The tile set and the price list become global here and belong to this fixture, so
        // TearDown has to take both away again.
        catalogue::SetProjectTileSet(project->Tiles.get());
        price.reset(TBaseObject::New<catalogue::TPrice>(nullptr));
        TVirtualFile* file = nullptr;
        price->AddFile("currency", ClassOf<catalogue::TDBField>(), file);
        // "F300" is the code LayFloor gives its tile; the two have to agree for the calculation to
        // find a price.
        price->AddRecord("F300")->SetField("price", "12.5");
        catalogue::SetPriceList(price.get());
        // Passes the print module's commands on to the project's scene, which is how the room gets
        // to fill and claim the table. The lambda holds `this`, so the route has to be removed
        // before the fixture goes.
        SetModuleCommandRoute([this](std::uint8_t code, TCommandParamsBase* params) {
            project->Scene->ExecuteCommand(code, params);
        });
        room = project->Root()->AddNew<tiling::TRoom>();
        room->SetBoxShapeClass(&ClassOf<tiling::TRectBoxShape>());
        // A rectangular room of 3 x 4 m.
        tiling::ShapeParameter(room->Shape, 0)->SetValue(3.0);
        tiling::ShapeParameter(room->Shape, 1)->SetValue(4.0);
        // The caps are the surfaces that tiles are laid on. They are rebuilt after the shape has
        // its final size, so that the floor found by LayFloor is the 3 x 4 m one.
        room->InvalidateProxyCaps();
        room->RebuildProxyCaps();
        manager.reset(TBaseObject::New<TPrnSheetManager>(nullptr));
    }
    // The manager goes first, while the route and the project still work. The global pointers
    // follow, and the project comes last because the route and the tile set refer to it.
    void TearDown() override {
        manager.reset();
        SetModuleCommandRoute(nullptr);
        catalogue::SetPriceList(nullptr);
        catalogue::SetProjectTileSet(nullptr);
        project.reset();
        foundation::SetLanguageIndex(0);
    }
    // The floor laid with 300 mm tiles, 2 mm joints.
    void LayFloor() {
        catalogue::TTilePattern* tile = project->Tile(300, 300, "Floor");
        tile->Tile->Code = "F300";
        tiling::TTileSurface* floor = nullptr;
        // The floor is recognised by its source being the room's floor cap, so its place in the
        // list does not matter.
        for (int i = 0; i < room->ProxyCaps->Count; ++i)
            if (auto* cap = tiling::proxycaps::Item(room->ProxyCaps, i); cap->Source == room->FloorCap)
                floor = cap;
        ASSERT_NE(floor, nullptr);
        ASSERT_TRUE(LayRows(floor, tile));
    }
};

// Follows the element from the room's offer through its placement on a sheet to the finished text,
// and compares each figure with the calculation window instead of with fixed numbers.
TEST_F(RoomQuantityTable, PlacedOnASheetTheRoomFillsItWithTheCalculationWindowsRowsAndTotal) {
    LayFloor();
    // The element the room offers.
    TPrintItemsParams offers;
    project->Scene->ExecuteCommand(cmGetPrintItems, &offers);
    int at = -1;
    for (int i = 0; i < offers.ItemCount(); ++i)
        if (offers.ItemKind(i) == ekTotalCount) at = i;
    ASSERT_GE(at, 0) << "the room offers its quantity table";
    auto* sheet = static_cast<TPrnStyledSheet*>(manager->AddDefaultSheet());
    TModifyPrintObjectParams place;
    place.ElementClass = &PrintElementClass(ekTotalCount);
    // The link is passed on just as the room offered it. The same link is used further down to
    // find the sheet, so it identifies the element throughout.
    place.Element = offers.ItemLink(at);
    place.Operation = 0;
    sheet->ExecuteCommand(cmModifyPrintObject, &place);
    ASSERT_TRUE(place.Handled);
    TPrnTotalCount* total = nullptr;
    for (int i = 0; i < sheet->Ribbon->Children()->Count; ++i)
        if (auto* t = dynamic_cast<TPrnTotalCount*>(sheet->Ribbon->Children()->SceneItem(i))) total = t;
    ASSERT_NE(total, nullptr);
    TPrnCount* table = total->Table();
    // One row for the one kind of tile on the floor. The test adds no rows itself; they come from
    // the room while the element is being placed.
    ASSERT_EQ(table->RowCount(), 1);

    // The calculation window over the same room.
    catalogue::TComputeViewer viewer;
    ASSERT_TRUE(catalogue::Compute(viewer.List(), true));
    // Item 0 is the tile's row and item 1 the total, which is why the total line is compared with
    // index 1 below.
    ASSERT_EQ(viewer.ItemCount(), 2);
    ASSERT_TRUE(viewer.WithPrices());
    // The row's description: name, size, area and count, one a line.
    auto* text = dynamic_cast<TPrnText*>(table->Cell(0)->Content());
    ASSERT_NE(text, nullptr);
    std::vector<std::string> lines;
    {
        std::string s = text->Text;
        // Splits the text at each "\r\n". The piece after the last break is added before the loop
        // ends, so a text with three breaks gives four lines.
        for (std::size_t from = 0;;) {
            const std::size_t to = s.find("\r\n", from);
            lines.push_back(s.substr(from, to == std::string::npos ? std::string::npos : to - from));
            if (to == std::string::npos) break;
            from = to + 2;
        }
    }
    ASSERT_EQ(lines.size(), 4u) << text->Text;
    EXPECT_EQ(lines[0], "Floor");
    EXPECT_EQ(lines[1], viewer.CellText(0, 3));
    // Compared only up to the space, because the unit follows the number on this line.
    EXPECT_EQ(lines[2].rfind(viewer.CellText(0, 8) + " ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], viewer.CellText(0, 9) + " pcs");
    // The total line: the window's total area and count.
    TPrnCaptionText* caption = nullptr;
    for (int i = 0; i < total->AttachedItems()->Count; ++i)
        if (auto* c = dynamic_cast<TPrnCaptionText*>(total->AttachedItems()->Items[i]); c && c->Visible)
            caption = c;
    ASSERT_NE(caption, nullptr);
    EXPECT_NE(caption->Text.find(" " + viewer.CellText(1, 8) + " "), std::string::npos) << caption->Text;
    EXPECT_NE(caption->Text.find(" " + viewer.CellText(1, 9) + " pcs"), std::string::npos) << caption->Text;
    EXPECT_EQ(caption->Text.rfind("Total:", 0), 0u) << caption->Text;

    // Placed on the sheet: command 89 finds it, and a refresh (92) keeps the rows and the layout.
    TPrintItemsParams placements;
    manager->ExecuteCommand(cmGetPrintPlacements, &placements);
    // The search returns a new list that the caller owns. Both the class and the link have to
    // match for a sheet to be listed.
    TOwned<TBaseList> sheets(placements.FindSheetsWith(&ClassOf<TPrnTotalCount>(), offers.ItemLink(at)));
    ASSERT_EQ(sheets->Count, 1);
    EXPECT_EQ(sheets->GetItem(0), sheet);
    // Half again for waste: the refresh (92) has the room fill the table again and the totals line
    // follows the new rows.
    const std::string before = caption->Text, countBefore = viewer.CellText(1, 9);
    // The change is made through the window's row and not on the sheet. The fresh calculation
    // below finds it too, so it is kept beyond this one viewer.
    ASSERT_TRUE(viewer.List()->Item(0)->SetWastePercent("50"));
    TCommandParamsBase refresh;
    manager->ExecuteCommand(cmRefreshPrintItems, &refresh);
    // An element that the room did not claim again would have been removed by the refresh, and its
    // rows with it.
    ASSERT_EQ(total->Table()->RowCount(), 1) << "claimed by the room again";
    catalogue::TComputeViewer again;
    ASSERT_TRUE(catalogue::Compute(again.List(), true));
    // The count must really have changed; otherwise the old text on the sheet would satisfy the
    // checks that follow even without a refresh.
    ASSERT_NE(again.CellText(1, 9), countBefore);
    EXPECT_NE(caption->Text, before);
    // The caption found before the refresh is still the one in use, now with the new total.
    EXPECT_NE(caption->Text.find(" " + again.CellText(1, 9) + " pcs"), std::string::npos) << caption->Text;
    auto* row = dynamic_cast<TPrnText*>(total->Table()->Cell(0)->Content());
    ASSERT_NE(row, nullptr);
    EXPECT_NE(row->Text.find("\r\n" + again.CellText(0, 9) + " pcs"), std::string::npos) << row->Text;
}

// Unlike the test above, this one has no sheet: the entry makes its own preview of the element,
// which the room has to fill before it can be drawn.
TEST_F(RoomQuantityTable, TheEntrysPreviewOfTheTableIsFilledByTheRoomAndDrawn) {
    LayFloor();
    TOwned<TPrnInfo> entry(TBaseObject::New<TPrnInfo>(nullptr));
    entry->ElementClass = &ClassOf<TPrnTotalCount>();
    // The preview is linked to the project's scene object, so the class and this link are all the
    // entry has to go by.
    entry->ElementKey = TElementLink::Object(project->Scene.get());
    ASSERT_TRUE(entry->HasPreviewSource());
    render::TPreviewImage image;
    entry->RenderPreview(image);
    ASSERT_EQ(image.Width, 256);
    ASSERT_EQ(image.Height, 256);
    // Counts the pixels that are not white. The mask drops the top byte, so only the three colour
    // channels are compared.
    int inked = 0;
    for (std::uint32_t pixel : image.Pixels)
        inked += (pixel & 0xFFFFFFu) != 0xFFFFFFu;
    // An empty table would leave the picture white. The limit of 100 pixels is low enough not to
    // depend on how exactly the text is drawn.
    EXPECT_GT(inked, 100) << "the table's text is drawn";
}

} // namespace
