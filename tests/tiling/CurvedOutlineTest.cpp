// A surface whose outline has an arched top (an arc segment) laid by the real fill command: the
// cells are clipped along the arch, and the calculation counts what lies inside the outline, as
// GEOS finds it for the same tile rectangles against the outline with a dense arch (a piece of more
// than half a tile counting as a whole tile).
#include "ArchedWallGeos.h"
#include "RowsTestSupport.h"

#include "catalogue/Compute.h"
#include "catalogue/ComputeServices.h"
#include "catalogue/Price.h"
#include "catalogue/Registration.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

using namespace foundation;
using namespace tiling;
using namespace tilingtest;

namespace {

TEST(CurvedOutline, TheArchedWallIsLaidAndCountedInsideItsArch) {
    TRowsScene project;
    catalogue::RegisterCatalogueClasses();
    catalogue::SetProjectTileSet(project.Tiles.get());
    catalogue::SetPriceList(nullptr);
    catalogue::TTilePattern* tile = project.Tile(100, 100, "Wall");
    tile->Tile->Code = "W100";
    auto* s = project.Root()->AddNew<archedwall::TArchedSurface>();
    s->SetSize(2 * archedwall::kWidth, 2 * (archedwall::kSide + archedwall::kRadius));
    TInsertRowParams p;
    RowParams(p, tile, 0.002, PackAlignment(0, 0), true);
    s->ExecuteCommand(cmAddRow, &p);
    ASSERT_TRUE(p.Handled);
    // The surface's area keeps the arch as an arc.
    ASSERT_GT(s->Areas->Count, 0);
    ASSERT_NE(s->Areas->Area(0)->Contour, nullptr);
    int arcs = 0;
    for (int i = 0; i < s->Areas->Area(0)->Contour->Count; ++i)
        for (int k = 0; k < s->Areas->Area(0)->Contour->GetContour(i)->Count; ++k)
            if (dynamic_cast<geometry::TContourArcSegment*>(
                    s->Areas->Area(0)->Contour->GetContour(i)->GetPoint(k)))
                ++arcs;
    EXPECT_GT(arcs, 0);
    const std::vector<TBox3d> rects = archedwall::CellRects(s);
    ASSERT_GT(rects.size(), 600u);
    double inside = 0, counted = 0;
    const double tileArea = 0.1 * 0.1;
    for (double a : archedwall::GeosInsideAreas(rects)) {
        inside += a;
        if (a > 1e-12) counted += a <= 0.5 * tileArea ? a : tileArea;
    }
    // The tiles cover the outline less the joints.
    EXPECT_LT(inside, archedwall::kArea);
    EXPECT_GT(inside, archedwall::kArea * 0.9);
    TOwned<catalogue::TComputeList> list(TBaseObject::New<catalogue::TComputeList>(nullptr));
    ASSERT_TRUE(catalogue::Compute(list.get(), false));
    ASSERT_EQ(list->Count, 1);
    catalogue::TComputeInfo* row = list->Item(0);
    row->EnsureTexts();
    EXPECT_NEAR(row->PieceAreaSum, counted, 0.005 * counted);
    catalogue::SetProjectTileSet(nullptr);
}

} // namespace
