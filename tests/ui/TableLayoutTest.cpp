// Table layouts: grids, weights, content-sized columns, areas spanning cells, copying.
#include "LayoutTestUtil.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace layouttest;

namespace {

// A single-cell area of the table at (col, row) holding one plain content node of a fixed size
// (0 = no fixed size on that axis). Returns the content.
Ref<TLayout> Cell(const Ref<TTableLayout>& table, int32_t col, int32_t row, int32_t w, int32_t h) {
    // The same cell is given as first and last, so the area covers just that one. Callers reach
    // the area through GetParent() of the returned content.
    auto area = TTableArea::Create(nullptr, table, col, row, col, row);
    return Leaf(area, w, h);
}

std::vector<int32_t> Measured(const TTableColumnCollection& cols) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < cols.Count(); ++i)
        out.push_back(cols.Get(i)->GetDimension()->GetMeasured());
    return out;
}

// Unlike Measured, this includes the dividers, in grid order: divider, column, divider and so on.
std::vector<int32_t> GridMeasured(const TTableColumnGrid& grid) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < grid.Count(); ++i)
        out.push_back(grid.Dim(i).GetMeasured());
    return out;
}

// Parents come before their children, so two walks over an unchanged tree can be compared entry by
// entry.
void CollectRects(const Ref<TLayout>& node, std::vector<Rect>& out) {
    out.push_back(RectOf(node));
    for (int32_t i = 0; i < node->GetChildCount(); ++i)
        CollectRects(node->GetChild(i), out);
}

} // namespace

TEST(TableGrid, EntriesAndViews) {
    TTableColumnGrid grid(3);
    // Dividers stand before, between and after the columns: 3 columns and 4 dividers make 7
    // entries.
    EXPECT_EQ(grid.Count(), 7);
    EXPECT_EQ(grid.GetColumns().Count(), 3);
    EXPECT_EQ(grid.GetDividers().Count(), 4);
    // Column i sits at grid index 2i + 1 and divider i at 2i, so column 1 is entry 3 and divider 2
    // is entry 4.
    EXPECT_EQ(grid.GetColumns().Get(1), grid.Get(3));
    EXPECT_EQ(grid.GetColumns().Last(), grid.Get(5));
    EXPECT_EQ(grid.GetDividers().Get(2), grid.Get(4));
    EXPECT_EQ(grid.GetDividers().Last(), grid.Get(6));
    EXPECT_EQ(TTableColumnGrid::GridIndex(2), 5);

    const int32_t sizes[] = {10, 20, 30};
    grid.GetColumns().SetFixedSizes(sizes);
    grid.GetDividers().SetInnerFixed(2);
    grid.GetDividers().SetOuterFixed(5);
    // Plays the part of an arrange pass: the totals below add up measured sizes, not fixed ones.
    for (int32_t i = 0; i < grid.Count(); ++i)
        grid.Dim(i).SetMeasured(grid.Dim(i).GetFixed());
    EXPECT_EQ(GridMeasured(grid), (std::vector<int32_t>{5, 10, 2, 20, 2, 30, 5}));
    EXPECT_EQ(grid.GetColumns().TotalMeasured(), 60);
    // Two outer dividers of 5 and two inner ones of 2 give 14; with the 60 of the columns that is
    // 74.
    EXPECT_EQ(grid.GetDividers().TotalMeasured(), 14);
    EXPECT_EQ(grid.TotalMeasured(), 74);
    // Both ends count and are grid indexes: 10 + 2 + 20 = 32. A range that ends before it starts
    // sums to 0.
    EXPECT_EQ(grid.SumMeasured(1, 3), 32);
    EXPECT_EQ(grid.SumMeasured(3, 2), 0);

    // A weight clears the fixed size; a fixed size keeps the weight.
    TTableDimension& d = grid.Dim(1);
    d.SetWeight(4);
    EXPECT_FALSE(d.IsFixed());
    d.SetFixed(9);
    EXPECT_TRUE(d.HasWeight());
    grid.GetColumns().SetAllWeights(1);
    grid.GetDividers().SetAllWeights(2);
    EXPECT_EQ(grid.GetColumns().TotalWeight(), 3);
    // Three columns of weight 1 and four dividers of weight 2: 3 + 8 = 11.
    EXPECT_EQ(grid.TotalWeight(), 11);

    // A new column brings a divider with it, so the grid grows by two. Valid column indexes are
    // now 0 to 3 and grid indexes 0 to 8, which makes 4 and 9 below the first ones out of range.
    grid.GetColumns().Add();
    EXPECT_EQ(grid.Count(), 9);
    EXPECT_EQ(grid.GetDividers().Count(), 5);

    // Out of range is the caller's error, reported by an exception.
    EXPECT_THROW(grid.GetColumns().Get(4), std::out_of_range);
    EXPECT_THROW(grid.Get(9), std::out_of_range);
    const int32_t tooFew[] = {1, 2};
    // The array must cover the columns: there are four by now, and two weights are refused.
    EXPECT_THROW(grid.GetColumns().SetWeights(tooFew), std::out_of_range);

    // A negative count makes an empty grid, without even a closing divider.
    TTableRowGrid none(-2);
    EXPECT_EQ(none.Count(), 0);
    EXPECT_EQ(none.GetRows().Count(), 0);
    EXPECT_EQ(none.GetDividers().Count(), 0);
    none.GetDividers().SetOuterFixed(3); // nothing to set
    none.GetRows().Add();
    // The first row added to an empty grid brings both outer dividers, hence three entries rather
    // than two.
    EXPECT_EQ(none.Count(), 3);

    TTableColumnGrid one(1);
    one.GetDividers().SetInnerFixed(7); // fewer than three dividers: no inner ones
    EXPECT_FALSE(one.Dim(0).IsFixed());
    EXPECT_FALSE(one.Dim(2).IsFixed());
}

TEST(TableArrange, WeightsShareTheRemainingSpace) {
    struct Case {
        const char* what;
        int32_t width;
        std::vector<int32_t> weights;
        std::vector<int32_t> want;
    };
    // A column's share is width * weight / total weight, rounded with halves going to the even
    // number and then limited to what is left. At width 5 each share is 1.67, so 2 and 2 are
    // handed out and 1 remains. At width 11 with seven columns it is 1.57: five columns take 2,
    // the sixth gets the last 1 and the seventh 0. At width 10 with weights 1, 2, 1 the shares
    // 2.5, 5 and 2.5 become 2, 5 and 2.
    const Case cases[] = {
        {"tenth pixel to nobody", 10, {1, 1, 1}, {3, 3, 3}},
        {"the last is cut back", 5, {1, 1, 1}, {2, 2, 1}},
        {"never negative", 11, {1, 1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 1, 0}},
        {"halves to the even neighbour", 10, {1, 2, 1}, {2, 5, 2}},
        {"zero weight takes nothing", 9, {0, 1, 2}, {0, 3, 6}},
    };
    for (const Case& c : cases) {
        const auto n = static_cast<int32_t>(c.weights.size());
        auto table = TTableLayout::Create(nullptr, nullptr, n, 1);
        table->GetColumns()->GetColumns().SetWeights(c.weights);
        table->GetRows()->GetRows().SetAllFixed(20);
        ArrangeAt(table, c.width, 20);
        EXPECT_EQ(Measured(table->GetColumns()->GetColumns()), c.want) << c.what;
        int32_t sum = 0;
        for (int32_t v : c.want)
            sum += v;
        // The table ends up as wide as its columns, not as wide as it was offered: 9 of 10 in the
        // first case.
        EXPECT_EQ(table->GetWidth()->GetMeasured(), sum) << c.what;
        EXPECT_EQ(table->GetHeight()->GetMeasured(), 20) << c.what;
    }
}

TEST(TableArrange, OneWeightedColumnTakesWhatTheMarginsAndDividersLeave) {
    auto table = TTableLayout::Create(nullptr, nullptr, 1, 2);
    table->GetMargins()->SetAll(3);
    table->GetColumns()->GetColumns().SetAllWeights(1);
    table->GetColumns()->GetDividers().SetOuterFixed(4);
    const int32_t heights[] = {10, 15};
    table->GetRows()->GetRows().SetFixedSizes(heights);
    table->GetRows()->GetDividers().SetInnerFixed(1);
    ArrangeAt(table, 100, 40);
    // 100 less margins of 3 + 3 and outer dividers of 4 + 4 leaves 86.
    EXPECT_EQ(GridMeasured(*table->GetColumns()), (std::vector<int32_t>{4, 86, 4}));
    // The height is 3 + 10 + 1 + 15 + 3 = 32. No row has a weight, so the rest of the 40 offered
    // stays unused.
    EXPECT_EQ(RectOf(table), (Rect{0, 0, 100, 32}));
}

TEST(TableArrange, AutoWidthCountsOnlyFixedSizesAndContent) {
    auto table = TTableLayout::Create(nullptr, nullptr, 3, 1);
    table->GetMargins()->SetLeft(2);
    table->GetMargins()->SetRight(3);
    auto& cols = table->GetColumns()->GetColumns();
    cols.Get(0)->GetDimension()->SetWeight(1);
    cols.Get(1)->GetDimension()->SetFixed(20);
    Cell(table, 2, 0, 30, 12);
    // With -1 no size is given, so there is no remaining space to share and the weighted column
    // gets 0. The width is 2 + 0 + 20 + 30 + 3 = 55.
    ArrangeAt(table, -1, -1);
    EXPECT_EQ(Measured(cols), (std::vector<int32_t>{0, 20, 30}));
    EXPECT_EQ(RectOf(table), (Rect{0, 0, 55, 12}));
}

TEST(TableArrange, ColumnGrowsToItsWidestSingleCellContent) {
    auto table = TTableLayout::Create(nullptr, nullptr, 1, 3);
    auto narrow = Cell(table, 0, 0, 25, 10);
    auto wide = Cell(table, 0, 1, 40, 10);
    auto later = Cell(table, 0, 2, 0, 10); // takes the width it is offered
    ArrangeAt(table, -1, -1);
    EXPECT_EQ(Measured(table->GetColumns()->GetColumns()), (std::vector<int32_t>{40}));
    EXPECT_EQ(RectOf(narrow), (Rect{0, 0, 25, 10}));
    EXPECT_EQ(RectOf(wide), (Rect{0, 0, 40, 10}));
    EXPECT_EQ(RectOf(later), (Rect{0, 0, 40, 10})); // arranged with the grown width
    // Rectangles are relative to the parent: the content sits at 0,0 in its area, and the area
    // lies below two rows of 10.
    EXPECT_EQ(RectOf(later->GetParent()), (Rect{0, 20, 40, 10}));
    EXPECT_EQ(RectOf(table), (Rect{0, 0, 40, 30}));
}

namespace {

// Two columns measured 30 and 10 by their contents, a fixed 2-pixel divider between them, and
// an area over both whose content needs 84 pixels.
struct SpanTable {
    SpanTable() {
        table = TTableLayout::Create(nullptr, nullptr, 2, 2);
        table->GetColumns()->GetDividers().SetInnerFixed(2);
        Cell(table, 0, 0, 30, 10);
        // Keeps the area around the second cell, not its content, so that a test can see the area
        // move when the first column grows.
        right = Cell(table, 1, 0, 10, 10)->GetParent();
        span = TTableArea::Create(nullptr, table, 0, 1, 1, 1);
        // A spanning area is a table in its own right, so its content goes into a cell of the
        // area's own grid.
        auto inner = TTableArea::Create(nullptr, span, 0, 0, 0, 0);
        Leaf(inner, 84, 10);
    }
    Ref<TTableLayout> table;
    Ref<TLayout> right;
    Ref<TTableArea> span;
};

} // namespace

TEST(TableArrange, SpanningAreaGrowsTheColumnsItCovers) {
    SpanTable f;
    // The columns and the divider measure 30 + 2 + 10 = 42, and the area lacks another 42. Split
    // in the ratio 30 to 10 this adds 31.5 and 10.5, and the rounded sizes 62 + 2 + 20 meet the 84
    // exactly.
    ArrangeAt(f.table, -1, -1);
    // The extra 42 goes to the two columns only (61.5 and 20.5 to the even neighbours).
    EXPECT_EQ(GridMeasured(*f.table->GetColumns()), (std::vector<int32_t>{0, 62, 2, 20, 0}));
    EXPECT_EQ(RectOf(f.table), (Rect{0, 0, 84, 20}));
    EXPECT_EQ(RectOf(f.span), (Rect{0, 10, 84, 10}));
    // The second column's area must follow the grown first column: 62 + 2 = 64.
    EXPECT_EQ(f.right->GetLeft(), 64);
}

TEST(TableArrange, SecondArrangeAtTheSameSizeChangesNothing) {
    // Compares the rectangles of the whole tree, so growth that added up from one pass to the
    // next, or a rounding that drifted, would show at whichever node it reached.
    auto check = [](const Ref<TLayout>& root, int32_t w, int32_t h) {
        ArrangeAt(root, w, h);
        std::vector<Rect> first;
        CollectRects(root, first);
        ArrangeAt(root, w, h);
        std::vector<Rect> second;
        CollectRects(root, second);
        EXPECT_EQ(first, second);
    };
    SpanTable f;
    check(f.table, -1, -1);

    auto table = TTableLayout::Create(nullptr, nullptr, 2, 2);
    table->GetColumns()->GetColumns().SetAllWeights(1);
    table->GetColumns()->GetDividers().SetAllFixed(3);
    table->GetRows()->GetRows().SetAllWeights(1);
    // Cell returns the content, so this aligns the content within its area; the spanning area
    // further down is aligned itself.
    Cell(table, 0, 0, 0, 0)->GetAlignment()->GetHorz()->SetValue(laCenter);
    Cell(table, 1, 1, 12, 7);
    TTableArea::Create(nullptr, table, 0, 1, 1, 1)->GetAlignment()->GetHorz()->SetValue(laEnd);
    // The three dividers take 9, leaving an even 92 for two columns here and 91 in the next call,
    // where the shares of 45.5 must be rounded. That call also starts from a table already
    // arranged at another size.
    check(table, 101, 60);
    check(table, 100, 61);
}

TEST(TableArrange, AreaAlignmentInsideItsCell) {
    auto table = TTableLayout::Create(nullptr, nullptr, 1, 1);
    table->GetMargins()->SetLeft(5);
    table->GetMargins()->SetTop(3);
    table->GetColumns()->GetDividers().SetOuterFixed(2);
    table->GetColumns()->GetColumns().SetAllFixed(11);
    table->GetRows()->GetRows().SetAllFixed(10);
    auto content = Cell(table, 0, 0, 8, 4);
    auto area = content->GetParent();
    area->GetAlignment()->GetHorz()->SetValue(laCenter);
    area->GetAlignment()->GetVert()->SetValue(laEnd);
    ArrangeAt(table, -1, -1);
    // The column leaves 11 - 8 = 3 spare pixels, and centring puts 1 of them on the left, after
    // the margin of 5 and the divider of 2. At the end of the row the area starts 10 - 4 = 6 below
    // the top margin.
    EXPECT_EQ(RectOf(area), (Rect{5 + 2 + 1, 3 + 6, 8, 4}));
    EXPECT_EQ(RectOf(table), (Rect{0, 0, 5 + 2 + 11 + 2, 3 + 10}));
}

TEST(TableArrange, ChildThatIsNotAnAreaIsPlacedInTheWholeInside) {
    auto table = TTableLayout::Create(nullptr, nullptr, 2, 1);
    table->GetMargins()->SetLeft(2);
    table->GetColumns()->GetColumns().SetAllFixed(20);
    table->GetColumns()->GetDividers().SetAllFixed(4);
    table->GetRows()->GetRows().SetAllFixed(10);
    auto child = Leaf(table, 10, 6, laCenter, laEnd);
    child->GetWidth()->SetMeasured(10); // placed, not arranged, by the table
    child->GetHeight()->SetMeasured(6);
    ArrangeAt(table, -1, -1);
    // The inside is the whole grid, outer dividers included: 2 * 20 + 3 * 4 = 52. Centring 10 in
    // it gives 21, written as 4 + 17, and the left margin adds 2. Vertically 10 - 6 = 4.
    EXPECT_EQ(RectOf(child), (Rect{2 + 4 + 17, 4, 10, 6}));
}

TEST(TableArrange, SharedGridAreaSizesTheOuterColumns) {
    auto table = TTableLayout::Create(nullptr, nullptr, 2, 1);
    auto shared = TTableArea::Create(nullptr, table, 0, 0, 1, 0, akSharedGrid);
    EXPECT_TRUE(shared->SharesParentGrid());
    // Cells of the shared area are counted in its own columns, yet their contents of 30 and 50
    // size the outer table's columns, as checked below.
    auto a = TTableArea::Create(nullptr, shared, 0, 0, 0, 0);
    Leaf(a, 30, 10);
    auto b = TTableArea::Create(nullptr, shared, 1, 0, 1, 0);
    Leaf(b, 50, 12);
    ArrangeAt(table, -1, -1);
    EXPECT_EQ(Measured(table->GetColumns()->GetColumns()), (std::vector<int32_t>{30, 50}));
    // The row takes the taller of the two contents, 12 rather than 10.
    EXPECT_EQ(RectOf(table), (Rect{0, 0, 80, 12}));
    EXPECT_EQ(RectOf(shared), (Rect{0, 0, 80, 12}));
    EXPECT_EQ(b->GetLeft(), 30);
}

TEST(TableArea, SingleCellTakesOverTheParentsColumnAndRow) {
    auto table = TTableLayout::Create(nullptr, nullptr, 2, 1);
    auto& cols = table->GetColumns()->GetColumns();
    // The parent's sizes are set before the areas are created; nothing is arranged in this test,
    // so the areas have them from their creation.
    cols.Get(0)->GetDimension()->SetFixed(30);
    cols.Get(1)->GetDimension()->SetWeight(2);
    table->GetRows()->GetRows().SetAllFixed(15);
    auto first = TTableArea::Create(nullptr, table, 0, 0, 0, 0);
    auto second = TTableArea::Create(nullptr, table, 1, 0, 1, 0);
    auto shared = TTableArea::Create(nullptr, table, 1, 0, 1, 0, akSharedGrid);
    auto wide = TTableArea::Create(nullptr, table, 0, 0, 1, 0);
    auto dim = [](const Ref<TTableArea>& a, bool row) {
        return row ? a->GetRows()->GetRows().Get(0)->GetDimension()
                   : a->GetColumns()->GetColumns().Get(0)->GetDimension();
    };
    EXPECT_EQ(dim(first, false)->GetFixed(), 30);
    EXPECT_EQ(dim(first, true)->GetFixed(), 15);
    EXPECT_EQ(dim(second, false)->GetWeight(), 2);
    // Sharing the parent's grid prevents the takeover, although this area covers the same weighted
    // cell as the second one. An area over two columns takes nothing over either and starts with
    // two unsized columns.
    EXPECT_FALSE(dim(shared, false)->HasWeight());
    EXPECT_FALSE(dim(wide, false)->IsFixed());
    EXPECT_EQ(wide->GetColumns()->GetColumns().Count(), 2);
    EXPECT_TRUE(first->IsSingleCell());
    EXPECT_FALSE(wide->IsSingleCell());
    // A cell outside the parent's grid is the caller's error.
    EXPECT_THROW(TTableArea::Create(nullptr, table, 5, 0, 5, 0), std::out_of_range);
    // The four areas created before; the one that threw has not been left behind as a child.
    EXPECT_EQ(table->GetChildCount(), 4);
}

TEST(TableArea, CloneKeepsWeightsFixedSizesAndAreaFields) {
    auto parent = TTableLayout::Create(nullptr, nullptr, 4, 3);
    // Covers columns 1 to 3 and rows 0 to 1 of the parent, so its own grid has 3 columns and 2
    // rows.
    auto table = TTableArea::Create(nullptr, parent, 1, 0, 3, 1, akSharedGrid, "grid");
    auto& cols = *table->GetColumns();
    const int32_t weights[] = {1, 2, 3};
    cols.GetColumns().SetWeights(weights);
    cols.GetColumns().Get(1)->GetDimension()->SetFixed(7); // both a weight and a fixed size
    cols.GetDividers().SetOuterFixed(4);
    cols.GetDividers().SetInnerFixed(2);
    // Entry 3 is column 1, the one with both sizes. The value is set by hand to show that a clone
    // carries measured sizes too.
    cols.Dim(3).SetMeasured(55);
    table->GetRows()->GetRows().SetAllFixed(10);
    Cell(table, 0, 0, 5, 5);

    auto copy = As<TTableArea>(table->Clone());
    ASSERT_TRUE(copy);
    // The clone reports the original's parent, but its name is not the same: a suffix is added to
    // "grid".
    EXPECT_EQ(copy->GetParent(), parent);
    EXPECT_EQ(copy->GetName(), "grid_Area_Table_Area_Table");
    EXPECT_EQ(copy->GetAreaKind(), akSharedGrid);
    EXPECT_EQ(copy->GetFirstCol(), 1);
    EXPECT_EQ(copy->GetLastCol(), 3);
    EXPECT_EQ(copy->GetLastRow(), 1);
    // The grid must be a separate object, or the comparisons below would only compare it with
    // itself.
    ASSERT_NE(copy->GetColumns(), table->GetColumns());
    const auto& to = *copy->GetColumns();
    ASSERT_EQ(to.Count(), cols.Count());
    for (int32_t i = 0; i < cols.Count(); ++i) {
        EXPECT_EQ(to.Dim(i).GetWeight(), cols.Dim(i).GetWeight()) << i;
        EXPECT_EQ(to.Dim(i).GetFixed(), cols.Dim(i).GetFixed()) << i;
        EXPECT_EQ(to.Dim(i).GetMeasured(), cols.Dim(i).GetMeasured()) << i;
    }
    // Two rows and their three dividers.
    EXPECT_EQ(copy->GetRows()->Count(), 5);
    EXPECT_EQ(copy->GetRows()->GetRows().Get(1)->GetDimension()->GetFixed(), 10);
    ASSERT_EQ(copy->GetChildCount(), 1);
    EXPECT_TRUE(As<TTableArea>(copy->GetChild(0)));
    // The child was copied, not moved: the original still has its own.
    EXPECT_EQ(table->GetChildCount(), 1);

    // Assign between areas copies the cell range but not the kind.
    auto plain = TTableArea::Create(nullptr, nullptr, 0, 0, 0, 0);
    plain->Assign(*table);
    EXPECT_EQ(plain->GetAreaKind(), akOrdinary);
    EXPECT_EQ(plain->GetLastCol(), 3);
    // The target began with a single cell and takes on the source's three columns.
    EXPECT_EQ(plain->GetColumns()->GetColumns().Count(), 3);
}

// Assign onto a table of the same size starts from fresh entries: nothing of the target's own
// sizes survives, and the source's grids stay the source's.
TEST(TableLayout, AssignOntoATableOfTheSameSizeLeavesNothingOfItsOwnSizes) {
    auto source = TTableLayout::Create(nullptr, nullptr, 2, 1);
    source->GetColumns()->GetColumns().Get(0)->GetDimension()->SetFixed(30);
    source->GetColumns()->GetDividers().SetInnerFixed(3);
    auto target = TTableLayout::Create(nullptr, nullptr, 2, 1);
    auto& cols = *target->GetColumns();
    // Called on the grid itself, so the dividers get the weight as well as the columns. With the
    // loop below, every entry starts with values that would give away a leftover.
    cols.SetAllWeights(5);
    for (int32_t i = 0; i < cols.Count(); ++i) {
        cols.Dim(i).SetAssigned(11);
        cols.Dim(i).SetMeasured(12);
    }
    // Entry 3 is the second column.
    cols.Dim(3).SetAuto(true);
    target->GetRows()->GetRows().SetAllFixed(9);
    target->Assign(*source);
    const auto& to = *target->GetColumns();
    ASSERT_EQ(to.Count(), 5);
    for (int32_t i = 0; i < to.Count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(to.Dim(i).HasWeight());
        EXPECT_FALSE(to.Dim(i).GetAuto());
        EXPECT_EQ(to.Dim(i).GetAssigned(), 0);
        EXPECT_EQ(to.Dim(i).GetMeasured(), 0);
        // Entry 1 is the first column with 30 and entry 2 the inner divider with 3; the source
        // fixed nothing else.
        EXPECT_EQ(to.Dim(i).GetFixed(), i == 1 ? 30 : i == 2 ? 3 : 0);
    }
    // The rows are replaced as well: the target's own 9 is gone, and the source's row has no fixed
    // size.
    EXPECT_FALSE(target->GetRows()->GetRows().Get(0)->GetDimension()->IsFixed());
    EXPECT_NE(target->GetColumns(), source->GetColumns());
    // Changes the target after the assignment; with a shared entry the source would now read 40
    // instead of 30.
    to.Dim(1).SetFixed(40);
    EXPECT_EQ(source->GetColumns()->Dim(1).GetFixed(), 30);
}

// A control placed straight into an area spanning cells is arranged to the area's rectangle less
// the area's margins, as the builder's spanning cell controls are made.
TEST(TableArrange, ControlInASpanningAreaTakesTheAreasInside) {
    auto table = TTableLayout::Create(nullptr, nullptr, 2, 1);
    table->GetColumns()->GetColumns().SetAllFixed(40);
    table->GetColumns()->GetDividers().SetInnerFixed(4);
    table->GetRows()->GetRows().SetAllFixed(20);
    auto area = TTableArea::Create(nullptr, table, 0, 0, 1, 0);
    area->GetMargins()->SetAll(3);
    auto node = TControlLayout::Create(nullptr, area);
    auto control = std::make_shared<FakeControl>(10, 10);
    node->SetControl(control);
    ArrangeAt(table, -1, -1);
    table->MoveTo(0, 0);
    // The area spans 40 + 4 + 40 = 84. Margins of 3 on each side leave 78 by 14 for the control.
    EXPECT_EQ(RectOf(area), (Rect{0, 0, 84, 20}));
    EXPECT_EQ(RectOf(node), (Rect{3, 3, 78, 14}));
    EXPECT_EQ(control->X, 3);
    EXPECT_EQ(control->Width, 78);
    EXPECT_EQ(control->Height, 14);

    // A control that needs more than the span widens the columns under it.
    auto wide = TTableLayout::Create(nullptr, nullptr, 2, 1);
    auto wideArea = TTableArea::Create(nullptr, wide, 0, 0, 1, 0);
    auto wideNode = TControlLayout::Create(nullptr, wideArea);
    wideNode->SetControl(std::make_shared<FakeControl>(10, 10));
    // The columns have no size of their own, so the control's minimum alone makes them grow. How
    // they divide the 50 is left open; the last check looks at their total.
    wideNode->SetControlMinWidth(50);
    wideNode->SetControlMinHeight(12);
    ArrangeAt(wide, -1, -1);
    EXPECT_EQ(RectOf(wideArea), (Rect{0, 0, 50, 12}));
    EXPECT_EQ(RectOf(wideNode), (Rect{0, 0, 50, 12}));
    EXPECT_EQ(wide->GetColumns()->GetColumns().TotalMeasured(), 50);
}

// What the proportional rounding leaves over goes to the last entry of the group, so the area fits.
TEST(TableArrange, SpanGrowthGivesTheRoundingRemainderToTheLastEntry) {
    auto table = TTableLayout::Create(nullptr, nullptr, 3, 1);
    for (int32_t c = 0; c < 3; ++c)
        Cell(table, c, 0, 10, 5);
    auto span = TTableArea::Create(nullptr, table, 0, 0, 2, 0);
    span->GetAlignment()->GetHorz()->SetValue(laStart);
    Cell(span, 0, 0, 31, 5); // the area needs 31 where its columns give 30
    ArrangeAt(table, -1, -1);
    // The one missing pixel makes each share 10.33, which rounds back to 10 and would leave the
    // total at 30. The last column takes the remaining pixel.
    EXPECT_EQ(Measured(table->GetColumns()->GetColumns()), (std::vector<int32_t>{10, 10, 11}));
    // The rule behind the numbers: the covered columns together are never narrower than the area.
    EXPECT_GE(table->GetColumns()->TotalMeasured(), span->GetWidth()->GetMeasured());
    EXPECT_EQ(RectOf(table), (Rect{0, 0, 31, 5}));
}

TEST(TableGrid, TotalWeightsAnswer64Bits) {
    TTableColumnGrid grid(2);
    // Each weight fits 32 bits, but two of them already exceed 2147483647. Two columns give
    // 4000000000, and the three dividers add 6000000000.
    grid.GetColumns().SetAllWeights(2000000000);
    grid.GetDividers().SetAllWeights(2000000000);
    const int64_t columns = grid.GetColumns().TotalWeight();
    const int64_t all = grid.TotalWeight();
    EXPECT_EQ(columns, 4000000000LL);
    EXPECT_EQ(all, 10000000000LL);
    // Storing the result in an int64_t would silently widen a narrower return type, so the type
    // itself is checked at compile time.
    static_assert(std::is_same_v<decltype(grid.TotalWeight()), int64_t>);
    static_assert(std::is_same_v<decltype(grid.GetDividers().TotalWeight()), int64_t>);
}
