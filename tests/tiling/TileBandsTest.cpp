/*
 * Lays rows of tiles on surfaces of a test scene and checks how rows group into bands, how bands
 * stack and fill their area, and how commands acting on selected tiles change them. The fixture
 * builds a surface and sends it one add-row command; the tests then walk from the surface through
 * its area, band list, band and rows down to single cells. Some tests send a command and read the
 * layout back, others set bounds and positions by hand and call a method such as Arrange, IsFull
 * or FillArea directly. Many expected numbers come from the pitch, tile size plus joint, so 300 mm
 * tiles with a 2 mm joint repeat every 0.302 m.
 */
#include "RowsTestSupport.h"

#include "catalogue/RandomPatterns.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace foundation;
using namespace tiling;
using namespace tilingtest;

namespace {

// GoogleTest builds a new fixture object for each test, so surfaces and selections do not carry
// over from one test to the next. Within one test, surfaces from repeated Lay calls share the same
// Project.
struct BandLists : ::testing::Test {
    TRowsScene Project;

    // A w x h metre surface with rows laid by one add-row command.
    TTileSurface* Lay(double w, double h, TObject* tile, double gap, int count, bool fill = false,
                      std::uint16_t alignment = PackAlignment(0, 0), int orientation = 0) {
        // AddSurface takes twice the wanted size: a 3 x 4 m surface is asked for as 6 x 8, and its
        // edges then lie 1.5 m and 2 m from the centre.
        auto* s = Project.AddSurface(2 * w, 2 * h);
        // The result of AddRows is dropped here, so a test that depends on the rows has to check
        // their count itself.
        AddRows(s, tile, gap, count, fill, alignment, orientation);
        return s;
    }
    // Sends one add-row command to an existing surface and returns whether it was handled.
    // Orientation and offset are set after RowParams, which does not take them.
    bool AddRows(TTileSurface* s, TObject* tile, double gap, int count, bool fill = false,
                 std::uint16_t alignment = PackAlignment(0, 0), int orientation = 0,
                 TOffsetValue offset = {}) {
        TInsertRowParams p;
        RowParams(p, tile, gap, alignment, fill, count);
        p.Orientation = orientation;
        p.Offset = offset;
        s->ExecuteCommand(cmAddRow, &p);
        return p.Handled;
    }
    TTileArea* Band(TTileSurface* s, int i = 0) { return tilingtest::Bands(s)->Band(i); }
    int RowCount(TTileSurface* s, int band = 0) { return Band(s, band)->Rows->Count; }
};

TEST_F(BandLists, RowCountsOfOneCommand) {
    // A count of 0 without fill still lays one row. The last two cases meet a limit of 300 rows,
    // not the end of the surface: 100 m divided by the 0.302 m pitch leaves room for 331.
    struct {
        int Count;
        bool Fill;
        int Rows;
    } cases[] = {{0, false, 1}, {5, false, 5}, {1, true, 300}, {301, false, 300}};
    auto* tile = Project.SceneTile(300, 300);
    for (const auto& c : cases) {
        TTileSurface* s = Lay(0.6, 100, tile, 0.002, c.Count, c.Fill);
        EXPECT_EQ(tilingtest::Bands(s)->Count, 1);
        EXPECT_EQ(RowCount(s), c.Rows) << c.Count << " " << c.Fill;
    }
}

TEST_F(BandLists, ARowJoinsTheLastBandOrStartsANewOne) {
    auto* a = Project.SceneTile(300, 300, "A");
    auto* b = Project.SceneTile(300, 200, "B");
    // Each case changes one property against the first row (tile A, joint 0.002, no offset,
    // orientation 0). One difference is enough to start a second band; only the unchanged case
    // stays in one.
    struct {
        const char* Name;
        TObject* Tile;
        double Gap;
        TOffsetValue Offset;
        int Orientation;
        int Bands;
    } cases[] = {{"same", a, 0.002, {}, 0, 1},
                 {"gap", a, 0.003, {}, 0, 2},
                 {"offset", a, 0.002, {0.05, 0}, 0, 2},
                 {"direction", a, 0.002, {}, 1, 2},
                 {"other tile", b, 0.002, {}, 0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new surface per case keeps the band count independent of the cases before it.
        TTileSurface* s = Lay(3, 4, a, 0.002, 1);
        EXPECT_TRUE(AddRows(s, c.Tile, c.Gap, 1, false, PackAlignment(0, 0), c.Orientation, c.Offset));
        // This has to stop the case on failure, because the branch below fetches band 1, which
        // exists only when the count is right.
        ASSERT_EQ(tilingtest::Bands(s)->Count, c.Bands);
        if (c.Bands == 2) {
            // The new band lies above the last, half a joint of each between them.
            TTileArea* lower = Band(s, 0);
            TTileArea* upper = Band(s, 1);
            // Bounds are relative to the band's own position, so both have to be added before two
            // bands can be compared. For joints of 0.002 and 0.003 the distance between them is
            // 0.0025.
            const double lowerTop = lower->Position->GetValue().y + lower->Bounds.max.y;
            const double upperBottom = upper->Position->GetValue().y + upper->Bounds.min.y;
            EXPECT_NEAR(upperBottom - lowerTop, (lower->Gap() + upper->Gap()) / 2, 1e-12);
        } else {
            EXPECT_EQ(RowCount(s), 2);
        }
    }
    // In an axis-aligned row system a tile of the same pitch joins the rows.
    TTileSurface* s = Lay(3, 4, a, 0.002, 1);
    TInsertRowParams p;
    // Tile C is 300 mm wide like A but only 150 mm high. The pitch along the row stays 0.302,
    // which is what counts for joining, so the differing height does not matter.
    RowParams(p, Project.SceneTile(300, 150, "C"), 0.002, 0, false);
    EXPECT_TRUE(Band(s)->Rows->AddRow(&p, 1, false, nullptr, true, true));
    EXPECT_EQ(RowCount(s), 2);
}

TEST_F(BandLists, ATurnedRowSystemRefusesAnotherPitch) {
    auto* a = Project.SceneTile(300, 300, "A");
    TTileSurface* s = Lay(3, 4, a, 0.002, 1, false, 0, 1);
    TTileAreaRows* rows = Band(s)->Rows;
    // The rest of the test is meaningful only if orientation 1 really produced a turned row
    // system; otherwise the refusal below would have another cause.
    ASSERT_FALSE(rows->AxisAligned);
    ASSERT_GT(rows->Count, 0);
    TInsertRowParams same, other;
    RowParams(same, Project.SceneTile(300, 300, "Same pitch"), 0.002, 0, false);
    same.Orientation = 1;
    RowParams(other, Project.SceneTile(200, 200, "Other pitch"), 0.002, 0, false);
    other.Orientation = 1;
    // The refusal is tried first, on the untouched rows. A 200 mm tile has a pitch of 0.202
    // against the 0.302 of the existing rows; the accepted call differs from it only in the tile.
    EXPECT_FALSE(rows->AddRow(&other, rows->Count, false, nullptr, true, true));
    EXPECT_TRUE(rows->AddRow(&same, rows->Count, false, nullptr, true, true));
    // An odd orientation lays its tiles end to end along the diagonal.
    TTileRow* row = rows->Row(0);
    ASSERT_GE(row->CellCount(), 2);
    // Neighbouring cells are 0.302 apart in x and in y, so the step along the row is 0.302 times
    // the square root of two, about 0.427 m.
    const TVec3d d = Vec3dSub(row->Cell(1)->Position->GetValue(), row->Cell(0)->Position->GetValue());
    EXPECT_NEAR(d.x, 0.302, 1e-12);
    EXPECT_NEAR(d.y, 0.302, 1e-12);
}

TEST_F(BandLists, RowOffsetValue) {
    auto* s = Lay(3, 4, Project.SceneTile(300, 300), 0.002, 1);
    TTileAreaRows* rows = Band(s)->Rows;
    TRowOffsetRecord percent;
    percent.Value = 50;
    // Kind 1 makes the value a percentage of the pitch, so 50 gives half of 0.302, which is 0.151.
    // The record below keeps the default kind and its value is taken as metres.
    percent.Kind = 1;
    TRowOffsetRecord metres;
    metres.Value = 0.07;
    EXPECT_NEAR(rows->RowOffsetValue(percent), 0.151, 1e-12);
    EXPECT_EQ(rows->RowOffsetValue(metres), 0.07);
    // With the rows turned to the diagonal, a percentage yields no offset at all, while a value in
    // metres passes through unchanged.
    rows->Direction = Vec3dNormalize({1, 1, 0});
    rows->UpdateMatrices();
    EXPECT_EQ(rows->RowOffsetValue(percent), 0.0);
    EXPECT_EQ(rows->RowOffsetValue(metres), 0.07);
}

TEST_F(BandLists, ArrangeStacksBandsWithTheirGapsUnderEachVerticalCode) {
    auto* s = Lay(3, 4, Project.SceneTile(300, 300), 0.002, 1);
    TTileAreas* list = tilingtest::Bands(s);
    // The band laid by the command is removed so that the stack consists only of the three bands
    // built below, with known joints and heights.
    list->Delete(0);
    const double gaps[3] = {0.002, 0.004, 0.01};
    const double heights[3] = {0.3, 0.6, 0.2};
    for (int i = 0; i < 3; ++i) {
        TTileArea* b = list->AddBand(-1);
        b->Rows->Gap = gaps[i];
        // The lower edge sits at 0.1, not 0, and the widths differ, so an Arrange that ignored a
        // band's own minimum or its horizontal middle would fail. The middles lie at 0, 0.05 and
        // 0.1, giving x positions of 0, -0.05 and -0.1.
        b->Bounds = {{-0.5, 0.1, 0}, {0.5 + i * 0.1, 0.1 + heights[i], 0}};
    }
    TSurfaceArea* area = s->Areas->Area(0);
    for (std::uint8_t v : {0, 1, 2, 3}) {
        SCOPED_TRACE(int(v));
        // The child position is reset in every round because code 3 leaves it alone; without the
        // reset it would still hold the value from code 2.
        area->ChildPosition->SetPoint({0, 0, 0});
        list->Arrange(PackAlignment(1, v), nullptr);
        // Band i lies one gap above band i - 1 (each band's own gap), centred horizontally.
        double s0 = 0;
        const double cp = area->ChildPosition->GetValue().y;
        double lowest = 1e9, highest = -1e9;
        for (int i = 0; i < 3; ++i) {
            TTileArea* b = list->Band(i);
            const TVec3d pos = b->Position->GetValue();
            // s0 is where the band's share of the stack begins, with half its joint below the
            // tiles. Band 0 gets 0 - 0.1 + 0.001 = -0.099; band 1 starts at 0.302 and gets 0.302 -
            // 0.1 + 0.002 = 0.204.
            EXPECT_NEAR(pos.y, s0 - b->Bounds.min.y + gaps[i] / 2, 1e-12);
            EXPECT_NEAR(pos.x, -(b->Bounds.min.x + b->Bounds.max.x) / 2, 1e-12);
            lowest = std::min(lowest, pos.y + b->Bounds.min.y - gaps[i] / 2);
            highest = std::max(highest, pos.y + b->Bounds.max.y + gaps[i] / 2);
            s0 += heights[i] + gaps[i];
        }
        // The stack as a whole: bottom, centre, top of the area; code 3 leaves it.
        const double expected[4] = {-2 - lowest, -(lowest + highest) / 2, 2 - highest, 0};
        EXPECT_NEAR(cp, expected[v], 1e-12);
    }
}

TEST_F(BandLists, IsFullAtTheTopWithinAMicrometreAndAtTheBottomForTopAlignment) {
    auto* s = Lay(3, 4, Project.SceneTile(300, 300), 0.002, 1);
    TTileAreas* list = tilingtest::Bands(s);
    TTileArea* b = list->Band(0);
    // With band and child position both at zero, the bounds set below are directly comparable with
    // the area's edges at -2 and 2.
    b->Position->SetPoint({0, 0, 0});
    s->Areas->Area(0)->ChildPosition->SetPoint({0, 0, 0});
    // Half the 0.002 joint belongs to the band, so it is full when its top reaches 1.999. The
    // tolerances differ: at the top a shortfall of 1e-6 still counts as full, while at the bottom
    // 1e-6 does not and 0.5e-6 does.
    struct {
        double Top, Bottom;
        bool TopAligned, Full;
    } cases[] = {{2 - 0.001 - 1e-6, 0, false, true},   {2 - 0.001 - 2e-6, 0, false, false},
                 {2 - 0.001 + 1e-6, 0, false, true},   {1, -2 + 0.001 + 1e-6, true, false},
                 {1, -2 + 0.001 + 0.5e-6, true, true}, {1, -2 + 0.001 + 2e-6, true, false},
                 {1, -2 + 0.001 - 2e-6, true, true}};
    for (const auto& c : cases) {
        b->Bounds.max.y = c.Top;
        b->Bounds.min.y = c.Bottom;
        TAddRowParams p;
        // Vertical code 2 is top alignment, where rows grow downwards, so the bottom edge decides.
        // With code 0 the top edge decides and the bottom of 0 in those cases plays no part.
        p.Alignment = PackAlignment(0, c.TopAligned ? 2 : 0);
        EXPECT_EQ(list->IsFull(&p), c.Full) << c.Top << " " << c.Bottom;
    }
}

TEST_F(BandLists, FillAreaCoversABandWithWholeRows) {
    // 2.4 m of 0.3 m rows (298 mm tiles, 2 mm joints) is 8 rows.
    auto* s = Lay(3, 4, Project.SceneTile(298, 298), 0.002, 1);
    TTileArea* b = Band(s);
    TTileAreaRows* rows = b->Rows;
    while (rows->Count > 1)
        rows->Delete(rows->Count - 1);
    // The remaining row and the band's lower edge both start at 0, so the number of rows follows
    // from the band's top alone.
    rows->Row(0)->Position->SetPoint({0, 0, 0});
    b->Bounds.min.y = 0;
    b->Bounds.max.y = 2.4;
    rows->FillArea();
    EXPECT_EQ(rows->Count, 8);
    // The band's top 0.1 mm below the eighth row's top keeps eight rows; 1 mm above adds a ninth.
    b->Bounds.max.y = 2.4 - 0.001 - 1e-7;
    // The rows of the previous call are still there, so this also shows that filling a band that
    // is already covered adds nothing.
    rows->FillArea();
    EXPECT_EQ(rows->Count, 8);
    b->Bounds.max.y = 2.4;
    rows->FillArea();
    EXPECT_EQ(rows->Count, 8);
    // Eight pitches of 0.3 reach 2.4; the strip beyond that is enough to call for another whole
    // row.
    b->Bounds.max.y = 2.41;
    rows->FillArea();
    EXPECT_EQ(rows->Count, 9);
}

TEST_F(BandLists, RowFillAtAnExactMultipleAboveItAndWithAWideCell) {
    auto* s = Lay(3, 4, Project.SceneTile(300, 300), 0.002, 1);
    TTileArea* b = Band(s);
    TTileRow* row = b->Rows->Row(0);
    const double p = 0.302;
    // The left edge of the fourth cell, as the cells' own sums give it: a band ending there is an
    // exact multiple of the pitch; the cell that starts right at the band's edge is kept.
    const double fourth = (p + p + p) + -0.15;
    // The first cell is centred on the row's origin and spans -0.15 to 0.15, so the fourth begins
    // at 0.756. A band ending 1e-9 before that holds three cells. In the last case the one cell
    // already covers the band from -0.1 to 0.1.
    struct {
        double Left, Right;
        int Cells;
    } cases[] = {{-0.15, fourth - 1e-9, 3}, {-0.15, fourth, 4}, {-0.15, fourth + 1e-9, 4}, {-0.1, 0.1, 1}};
    for (const auto& c : cases) {
        // From the one cell at the row's origin.
        while (row->CellCount() > 1)
            row->Cells->Delete(row->Cell(0)->Position->GetValue().x < 0 ? 0 : row->CellCount() - 1);
        // The loop above removes outer cells from whichever side still has them, so the survivor
        // is the cell at exactly 0. The fill then starts from the same place in each case.
        ASSERT_EQ(row->Cell(0)->Position->GetValue().x, 0);
        b->Bounds.min.x = c.Left;
        b->Bounds.max.x = c.Right;
        row->Fill();
        EXPECT_EQ(row->CellCount(), c.Cells) << c.Right;
    }
    // A cell wider than the band is kept: never fewer than one.
    auto* wide = Lay(0.2, 1, Project.SceneTile(600, 300, "Wide"), 0.002, 1);
    EXPECT_EQ(Band(wide)->Rows->Row(0)->CellCount(), 1);
}

// Fill moves a lone cell to a whole number of pitches from the row's origin. The nearest whole
// number wins, and an exact half goes to the even one: 2.5 becomes 2, but 3.5 becomes 4.
TEST_F(BandLists, ASingleCellSnapsToWholeStepsInSinglePrecisionTiesToEven) {
    auto* s = Lay(3, 4, Project.SceneTile(300, 300), 0.002, 1);
    TTileArea* b = Band(s);
    TTileRow* row = b->Rows->Row(0);
    const double p = 0.302;
    for (auto [pitches, expected] : {std::pair{1.35, 1.0}, std::pair{2.5, 2.0}, std::pair{3.5, 4.0}}) {
        while (row->CellCount() > 1)
            row->Cells->Delete(row->CellCount() - 1);
        // A band just around the cell's right part: the copies to the right and left stop at once.
        const double right = pitches * p;
        b->Bounds.min.x = right - 0.001;
        b->Bounds.max.x = right;
        row->Cell(0)->Position->SetPoint({right, 0.151, 0});
        row->Fill();
        ASSERT_GE(row->CellCount(), 1);
        bool found = false;
        // Fill may add cells around the snapped one, so its index is not fixed and the whole row
        // is searched for the expected position.
        for (int i = 0; i < row->CellCount(); ++i)
            found = found || std::fabs(row->Cell(i)->Position->GetValue().x - expected * p) < 1e-9;
        EXPECT_TRUE(found) << pitches;
    }
}

TEST_F(BandLists, FillEmptySpaceGrowsTheOuterBandsByWholeRows) {
    auto* s = Lay(3, 4, Project.SceneTile(300, 300), 0.002, 3, false, PackAlignment(1, 1));
    TTileArea* b = Band(s);
    const double height = b->Bounds.max.y - b->Bounds.min.y;
    TCommandParamsBase p;
    s->Areas->Area(0)->ExecuteCommand(cmFillEmptySpace, &p);
    EXPECT_TRUE(p.Handled);
    // The missing height above and below, each rounded up to whole rows of 0.302.
    const double grown = b->Bounds.max.y - b->Bounds.min.y - height;
    // The small addend keeps a sum that falls just short of a multiple from leaving a remainder
    // near 0.302; with it the remainder stays near zero.
    EXPECT_NEAR(std::fmod(grown + 1e-9, 0.302), 0, 1e-6);
    TVec3d lo, hi;
    ASSERT_TRUE(b->SurfaceAreaBounds(lo, hi));
    // Whole rows may reach past the area, so its edges are only lower limits for the grown band,
    // not exact values.
    EXPECT_GE(b->Bounds.max.y, hi.y);
    EXPECT_LE(b->Bounds.min.y, lo.y);
}

TEST_F(BandLists, ApplyRowOffsetShiftsEachRowByOneMoreOffset) {
    auto* s = Lay(3, 4, Project.SceneTile(300, 300), 0.002, 4);
    // The command works on the selection, so the rows have to be selected before it is sent.
    tilingtest::Bands(s)->SelectAll(false);
    TTileAreaRows* rows = Band(s)->Rows;
    TApplyRowOffsetParams p;
    p.Offset = {0.1, 0};
    s->Areas->Area(0)->TileAreas->ExecuteCommand(cmApplyRowOffset, &p);
    EXPECT_TRUE(p.Handled);
    // The first row is shifted too: four rows end at 0.1, 0.2, 0.3 and 0.4.
    for (int i = 0; i < rows->Count; ++i)
        EXPECT_NEAR(rows->Row(i)->Shift, (i + 1) * 0.1, 1e-12) << i;
    EXPECT_EQ(rows->Offset.Value, 0.1);
}

TEST_F(BandLists, DeletingTheLastRowsRemovesTheBand) {
    auto* s = Lay(3, 4, Project.SceneTile(300, 300), 0.002, 2);
    TTileAreaRows* rows = Band(s)->Rows;
    // One selected cell marks its whole row for deletion. The command goes to the band list, which
    // also drops the band once it has no rows left.
    for (int i = 0; i < rows->Count; ++i)
        rows->Row(i)->Cell(0)->Selected = 1;
    TCommandParamsBase p;
    tilingtest::Bands(s)->ExecuteCommand(cmDelete, &p);
    EXPECT_TRUE(p.Handled);
    EXPECT_EQ(tilingtest::Bands(s)->Count, 0);
}

TEST_F(BandLists, RebuildRowsKeepsEveryCellWhereItWasAndItsUndoRestoresTheRowSystem) {
    auto* s = Lay(3, 4, Project.SceneTile(300, 300), 0.002, 3);
    Project.Commit(21);
    // The dump is taken after the commit, so it describes the state the undo further down has to
    // return to.
    const std::string before = DumpRows(Project.Surface());
    TTileArea* b = Band(s);
    const std::uint32_t id = b->Rows->ID;
    // Centres are collected in surface coordinates, because rebuilding assigns cells to other rows
    // and changes their local positions.
    std::vector<TVec3d> centres;
    for (int i = 0; i < b->Rows->Count; ++i)
        for (int j = 0; j < b->Rows->Row(i)->CellCount(); ++j)
            centres.push_back(CellCentre(s, b->Rows->Row(i)->Cell(j)));
    ASSERT_TRUE(b->RebuildRows({0, 1, 0}));
    EXPECT_TRUE(b->Rows->IsVertical());
    EXPECT_EQ(b->Rows->ID, id);
    std::vector<TVec3d> after;
    for (int i = 0; i < b->Rows->Count; ++i)
        for (int j = 0; j < b->Rows->Row(i)->CellCount(); ++j)
            after.push_back(CellCentre(s, b->Rows->Row(i)->Cell(j)));
    ASSERT_EQ(after.size(), centres.size());
    // The cells come back in a different order, so each old centre is searched among the new ones.
    // Together with the equal counts this shows that no cell moved or went missing.
    for (const TVec3d& c : centres) {
        bool found = false;
        for (const TVec3d& a : after)
            found = found || Vec3dSameWithin(a, c, 1e-9);
        EXPECT_TRUE(found) << Vec(c);
    }
    Project.Commit(30);
    ASSERT_TRUE(Project.Journal->Undo());
    EXPECT_EQ(DumpRows(Project.Surface()), before);
    // The band is looked up again from the project's surface after the undo instead of through the
    // earlier pointer.
    EXPECT_EQ(Band(Project.Surface())->Rows->ID, id);

    // A band of one row has nothing to regroup: command 30 stays unhandled.
    TTileSurface* one = Lay(3, 4, Project.SceneTile(300, 300), 0.002, 1);
    tilingtest::Bands(one)->Band(0)->Selected = 1;
    TCommandParamsBase p;
    tilingtest::Bands(one)->ExecuteCommand(cmSwitchRowDirection, &p);
    EXPECT_FALSE(p.Handled);
}

TEST_F(BandLists, RebuiltRowsTakeTheirShiftFromTheRowTheirFirstCellLeft) {
    // Row 0 of 300 mm tiles, row 1 of 150 mm tiles of the same pitch; row 0 loses its first cell,
    // so the first new (vertical) row holds only a cell of row 1.
    auto* s = Lay(3, 4, Project.SceneTile(300, 300, "A"), 0.002, 1);
    TInsertRowParams p;
    RowParams(p, Project.SceneTile(300, 150, "C"), 0.002, 0, false);
    TTileArea* b = Band(s);
    ASSERT_TRUE(b->Rows->AddRow(&p, 1, false, nullptr, true, true));
    ASSERT_EQ(RowCount(s), 2);
    const double lowHeight = Vec3dLength(b->Rows->Row(1)->HeightVector);
    ASSERT_LT(lowHeight, Vec3dLength(b->Rows->Row(0)->HeightVector));
    TRowCell* lone = b->Rows->Row(1)->Cell(0);
    const TVec3d loneCentre = CellCentre(s, lone);
    // Without this cell the first column holds nothing but the low cell of row 1, so the new row's
    // shift can come from no other row.
    b->Rows->Row(0)->Cells->Delete(0);
    ASSERT_TRUE(b->RebuildRows({0, 1, 0}));
    bool seen = false;
    for (int i = 0; i < b->Rows->Count; ++i) {
        TTileRow* row = b->Rows->Row(i);
        if (row->CellCount() != 1 || !Vec3dSameWithin(CellCentre(s, row->Cell(0)), loneCentre, 1e-9))
            continue;
        seen = true;
        // The shift is half the height of the low row the cell came from, not half of the taller
        // row 0.
        EXPECT_NEAR(row->Shift, -lowHeight / 2, 1e-12);
    }
    // Guards against a loop that matched no row and so compared nothing.
    EXPECT_TRUE(seen);
}

TEST_F(BandLists, TrimQueryReportsTheCutTilesOfAxisAlignedBandsOnly) {
    // Stands in for the element that asks for the cuts and records each reported side and distance
    // in order.
    struct TReceiver : TBaseObject, ITrimReport {
        std::vector<std::pair<int, double>> Reports;
        std::int32_t ElementKind() override { return 1; }
        TElementLink Element() override { return {}; }
        void ReportTrim(std::int32_t side, double distance) override { Reports.push_back({side, distance}); }
    };
    // Cells that end 0.003 m and 0.005 m beyond the area's left edge.
    for (auto [beyond, reported] : {std::pair{0.003, false}, std::pair{0.005, true}}) {
        TTileSurface* s = Lay(3, 4, Project.SceneTile(300, 300), 0.002, 1);
        TSurfaceArea* area = s->Areas->Area(0);
        TTileArea* b = Band(s);
        TTileRow* row = b->Rows->Row(0);
        TRowCell* first = row->Cell(0);
        const TVec3d c = CellCentre(s, first);
        const double left = area->Position->GetValue().x - 1.5;
        // Move the row so that the first cell's left edge lies `beyond` left of the area.
        MoveSceneObject(row, {left - beyond - (c.x - 0.15), 0, 0});
        TOwned<TReceiver> receiver(TBaseObject::New<TReceiver>(nullptr));
        TTileTrimParams p;
        p.Target = receiver.get();
        area->ExecuteCommand(cmTileTrim, &p);
        bool sawLeft = false;
        for (auto [side, distance] : receiver->Reports)
            if (side == 0) {
                sawLeft = true;
                // The distance is the part of the tile that remains inside the area: 0.3 - 0.005 =
                // 0.295.
                EXPECT_NEAR(distance, 0.3 - beyond, 1e-9);
            }
        EXPECT_EQ(sawLeft, reported) << beyond;
        // A band turned by 45 degrees reports nothing.
        receiver->Reports.clear();
        b->RotateChildFrame({0, 0, 0}, 45);
        TTileTrimParams q;
        q.Target = receiver.get();
        area->ExecuteCommand(cmTileTrim, &q);
        EXPECT_TRUE(receiver->Reports.empty());
        EXPECT_FALSE(q.Handled);
    }
}

} // namespace

namespace {

TEST_F(BandLists, BandsOfferTheQuantityTableOnce) {
    auto* s = Lay(3, 4, Project.SceneTile(300, 300), 0.002, 1);
    // The joint of 0.003 differs from the first row's 0.002, which forces a second band even
    // though the tile size is the same.
    AddRows(s, Project.SceneTile(300, 300), 0.003, 1);
    ASSERT_EQ(tilingtest::Bands(s)->Count, 2);
    TPrintItemsParams p;
    s->ExecuteCommand(cmGetPrintItems, &p);
    ASSERT_EQ(p.ItemCount(), 1);
    EXPECT_EQ(p.ItemKind(0), 20);
}

TEST_F(BandLists, DeletingSelectedRowsShrinksTheBandFromTheTop) {
    auto* s = Lay(3, 4, Project.SceneTile(300, 300), 0.002, 4);
    TTileArea* b = Band(s);
    const double top = b->Bounds.max.y;
    b->Rows->Row(1)->Cell(0)->Selected = 1;
    // Any cell selects its row, not just the first one.
    b->Rows->Row(2)->Cell(3)->Selected = 1;
    TCommandParamsBase p;
    b->Rows->ExecuteCommand(cmDelete, &p);
    EXPECT_TRUE(p.Handled);
    EXPECT_EQ(b->Rows->Count, 2);
    // Two rows of 0.302 are gone, so the top drops by 0.604. The former row 3 becomes row 1 and
    // moves from 0.906 to 0.302.
    EXPECT_NEAR(b->Bounds.max.y, top - 2 * 0.302, 1e-12);
    // The upper row moved down by the two deleted heights.
    EXPECT_NEAR(b->Rows->Row(1)->Position->GetValue().y, 0.302, 1e-12);
}

TEST_F(BandLists, TileQueryAndAngleOfASelectedBand) {
    auto* s = Lay(3, 4, Project.SceneTile(300, 300), 0.002, 2, false, 0, 0);
    TTileArea* b = Band(s);
    b->Rows->Row(0)->Cell(0)->Selected = 1;
    TTileQuery q;
    tilingtest::Bands(s)->ExecuteCommand(cmTileQuery, &q);
    EXPECT_EQ(q.Angle->Value, 0);
    EXPECT_EQ(q.Gap->Value, 0); // rows run along x
    TSetTileAngleParams live;
    live.Angle = 30;
    // Value 1 marks an edit in progress and 2 the final one. Angles are absolute: the second
    // command ends at 45, not at 30 + 45.
    live.Value = 1;
    tilingtest::Bands(s)->ExecuteCommand(cmSetTileAngle, &live);
    EXPECT_NEAR(b->Angle, 30, 1e-9);
    EXPECT_FALSE(live.Handled); // a live edit leaves the step open
    TSetTileAngleParams final;
    final.Angle = 45;
    final.Value = 2;
    tilingtest::Bands(s)->ExecuteCommand(cmSetTileAngle, &final);
    EXPECT_NEAR(b->Angle, 45, 1e-9);
    EXPECT_TRUE(final.Handled);
}

TEST_F(BandLists, ARowInsertedAboveATileLinesItsJointsUpWithTheReferenceRow) {
    auto* s = Lay(3, 4, Project.SceneTile(300, 300), 0.002, 2);
    TTileArea* b = Band(s);
    TTileRow* reference = b->Rows->Row(1);
    reference->Cell(2)->Selected = 1;
    TInsertRowParams p;
    RowParams(p, Project.SceneTile(150, 300, "Narrow"), 0.002, 0, false);
    p.Side = 1;
    tilingtest::Bands(s)->ExecuteCommand(cmInsertRow, &p);
    EXPECT_TRUE(p.Handled);
    // The new row may land in a band of its own, so rows are counted over the whole list.
    int rows = 0;
    for (int i = 0; i < tilingtest::Bands(s)->Count; ++i)
        rows += Band(s, i)->Rows->Count;
    EXPECT_EQ(rows, 3);
    // Every reference joint has a joint of the new row at the same place.
    TTileRow* inserted = nullptr;
    for (int i = 0; i < tilingtest::Bands(s)->Count; ++i)
        for (int r = 0; r < Band(s, i)->Rows->Count; ++r)
            if (auto* c = dynamic_cast<TPatternRowCell*>(Band(s, i)->Rows->Row(r)->Cell(0)))
                if (c->Tile && c->Tile->Tile->TileName == "Narrow") inserted = Band(s, i)->Rows->Row(r);
    ASSERT_TRUE(inserted);
    std::vector<double> lefts;
    for (int c = 0; c < inserted->CellCount(); ++c)
        lefts.push_back(CellCentre(s, inserted->Cell(c)).x - 0.075);
    // Even spacing would not pass: two narrow pitches make 0.304, already 2 mm past the reference
    // pitch of 0.302. The inserted row has to be fitted to each reference tile.
    for (int c = 0; c < reference->CellCount(); ++c) {
        const double left = CellCentre(s, reference->Cell(c)).x - 0.15;
        bool found = false;
        for (double l : lefts)
            found = found || std::fabs(l - left) < 1e-9;
        EXPECT_TRUE(found) << c;
    }
}

} // namespace

namespace {

TEST_F(BandLists, KeyboardMoveShiftsTheSelectedRowAndRefillsIt) {
    auto* s = Lay(3, 4, Project.SceneTile(300, 300), 0.002, 2);
    TTileArea* b = Band(s);
    TTileRow* row = b->Rows->Row(1);
    const TVec3d before = row->Cell(0)->Position->GetValue();
    const double x = row->Position->GetValue().x;
    // The command is sent to the area, which finds the row to move through its selected cell.
    row->Cell(3)->Selected = 1;
    TKeyboardMoveParams p;
    p.MoveCode = cmRowMoveEnd;
    p.Step = 0.05;
    s->Areas->Area(0)->ExecuteCommand(cmKeyboardMove, &p);
    EXPECT_NEAR(row->Shift, 0.05, 1e-12);
    EXPECT_NEAR(row->Position->GetValue().x, x + 0.05, 1e-12);
    // The other row stays; the moved one still covers the band from edge to edge.
    EXPECT_EQ(b->Rows->Row(0)->Shift, 0);
    TMat4d frame, withChild;
    TBox3d box;
    b->BandFrame(row, frame, box, withChild);
    // Moving the row by 0.05 would uncover the band's left edge. Cell boxes are brought into the
    // row system's frame first, the one in which box is compared.
    EXPECT_LE(row->Cell(0)->BoxUnder(b->Rows->InverseFrame).min.x, box.min.x);
    EXPECT_GE(row->Cell(row->CellCount() - 1)->BoxUnder(b->Rows->InverseFrame).max.x, box.max.x);
    (void)before;
}

} // namespace
