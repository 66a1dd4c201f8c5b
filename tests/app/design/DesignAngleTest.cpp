// The angle box of the design panel on a real project's room: a wall laid with a 300 x 600 mm tile
// up to the end, one of its tiles selected, and an angle typed into the box and entered. The turned
// rows cover the whole wall, the wall's calculation counts every tile that shows, and each entered
// angle is one undo step.
#include "RealProjectFixture.h"

#include "app/design/DesignControls.h"
#include "app/design/ModDesign.h"
#include "app/design/ModDesignPanel.h"
#include "catalogue/Compute.h"
#include "catalogue/ComputeServices.h"
#include "foundation/BaseLists.h"
#include "foundation/Matrices.h"
#include "geometry/Contours.h"
#include "services/UserActionsLog.h"
#include "tiling/TileAreas.h"
#include "tiling/TileRows.h"

#include <QTest>

#include <cmath>
#include <set>

namespace {

using foundation::TBaseObject;
using foundation::TOwned;

using apptest::THeldKeys;

// What the laid tiles make of a surface's first area. Each band shows its tiles inside its
// rectangle and the area's outline (the visible part): its tiles must cover it, every cell's
// rectangle grown by half a joint (the pitch, which tiles the plane) taken out of it leaves nothing.
// The bands reach to within half a joint of the outline's edges. The piece sum is the one the
// calculation's rule gives the tiles' visible pieces: a piece up to half a tile by its area, a
// larger one as a whole tile.
struct TCover {
    double Area = 0;    // of the outline
    double Visible = 0; // of the outline inside the bands
    double Bare = 0;    // of the visible part left by the tiles
    double Perimeter = 0;
    double PieceSum = 0;
};
TCover Coverage(tiling::TTileSurface* s, double tileArea) {
    TCover cover;
    tiling::TSurfaceArea* area = s->Areas->Area(0);
    cover.Area = std::fabs(area->Contour->ContoursTotalArea());
    foundation::TVec3d lo, hi;
    area->Contour->GetBounds(lo, hi);
    cover.Perimeter = 2 * (hi.x - lo.x + hi.y - lo.y);
    const auto toArea = [&](scene::TBaseSceneObject* obj) {
        return foundation::Mat4dMultiply(obj->AbsoluteMatrix(), area->InverseAbsoluteMatrix());
    };
    auto rect = [](const foundation::TBox3d& box) {
        return TOwned<geometry::TContours>(geometry::TContours::CreateRectangleFromBox(nullptr, box));
    };
    tiling::TTileAreas* bands = area->TileAreas;
    for (int b = 0; b < bands->Count; ++b) {
        tiling::TTileArea* band = bands->Band(b);
        const foundation::TMat4d bandToArea = toArea(band);
        TOwned<geometry::TContours> visible(area->Contour->BooleanOp(
            geometry::TBooleanOperation::AND, rect(band->Bounds).get(), nullptr, &bandToArea));
        cover.Visible += std::fabs(visible->ContoursTotalArea());
        TOwned<geometry::TContours> bare(TBaseObject::New<geometry::TContours>(nullptr));
        bare->Assign(visible.get());
        const double half = band->Rows->Gap / 2;
        for (int r = 0; r < band->Rows->Count; ++r)
            for (int c = 0; c < band->Rows->Row(r)->CellCount(); ++c) {
                tiling::TRowCell* cell = band->Rows->Row(r)->Cell(c);
                const foundation::TMat4d cellToArea = toArea(cell);
                TOwned<geometry::TContours> piece(visible->BooleanOp(
                    geometry::TBooleanOperation::AND, rect(cell->Box).get(), nullptr, &cellToArea));
                const double a = std::fabs(piece->ContoursTotalArea());
                if (a > 1e-12) cover.PieceSum += a <= 0.5 * tileArea ? a : tileArea;
                foundation::TBox3d pitch = cell->Box;
                pitch.min = {pitch.min.x - half, pitch.min.y - half, pitch.min.z};
                pitch.max = {pitch.max.x + half, pitch.max.y + half, pitch.max.z};
                bare->ApplyBooleanOp(geometry::TBooleanOperation::SUB, rect(pitch).get(), &cellToArea);
            }
        cover.Bare += std::fabs(bare->ContoursTotalArea());
    }
    return cover;
}

// The calculation of one surface: its one row's piece sum.
double PieceSumOf(tiling::TTileSurface* s) {
    TOwned<catalogue::TComputeList> list(TBaseObject::New<catalogue::TComputeList>(nullptr));
    catalogue::TComputeParams params(list.get());
    s->ExecuteCommand(foundation::cmCompute, &params);
    list->Finish(false);
    if (list->Count != 1) return -1;
    list->Item(0)->EnsureTexts();
    return list->Item(0)->PieceAreaSum;
}

class DesignAngle : public apptest::DesignOnWallsTest {
protected:
    THeldKeys keys;

    void SetUp() override {
        services::SetLogEnvironment(&keys);
        ASSERT_NO_FATAL_FAILURE(SetUpDesignOnWalls());
        project->Controller()->SwitchModule(design);
        ASSERT_TRUE(design->Active);
        catalogue::SetPriceList(nullptr);
    }
    void TearDown() override {
        DesignOnWallsTest::TearDown();
        services::SetLogEnvironment(nullptr);
    }
    static tiling::TTileArea* FirstBand(tiling::TTileSurface* s) {
        return s->Areas->Count > 0 && s->Areas->Area(0)->TileAreas->Count > 0
                   ? s->Areas->Area(0)->TileAreas->Band(0)
                   : nullptr;
    }
};

TEST_F(DesignAngle, AnEnteredAngleLaysTheTurnedRowsOverTheWholeWallAsOneStep) {
    // The first wall under the view's left half, laid up to the end.
    keys.Down = {app::vkShift};
    design->DragTileOverSurface(tile, 100, 100, app::dkTile, false);
    ASSERT_TRUE(design->DragTileOverSurface(tile, 100, 100, app::dkTile, true));
    keys.Down.clear();
    tiling::TTileSurface* wall = walls[0];
    ASSERT_NE(FirstBand(wall), nullptr);
    // One of its tiles selected, as a click selects it, and the box told.
    FirstBand(wall)->Rows->Row(0)->Cell(0)->SetSelected(true);
    design->ExecuteCommand(foundation::cmTileQuery, nullptr);
    ui::TEditControl* box = design->Panel->Angle;
    ASSERT_NE(box, nullptr);
    const double tileArea = 0.3 * 0.6;
    for (const char* angle : {"30", "45"}) {
        SCOPED_TRACE(angle);
        const int steps = Steps();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, QString::fromLatin1(angle));
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_NEAR(FirstBand(wall)->Angle, std::atof(angle), 1e-9);
        EXPECT_EQ(Steps(), steps + 1);
        const TCover cover = Coverage(wall, tileArea);
        EXPECT_LT(cover.Bare, 1e-6 * cover.Area);
        EXPECT_GT(cover.Visible, cover.Area - cover.Perimeter * FirstBand(wall)->Rows->Gap / 2 - 1e-9);
        EXPECT_NEAR(PieceSumOf(wall), cover.PieceSum, 1e-9);
    }
}

} // namespace
