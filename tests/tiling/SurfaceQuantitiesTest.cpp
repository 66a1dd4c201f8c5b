// The calculation over a surface laid by the real fill command: every laid cell adds the visible
// piece of its tile, and the count and piece area sum equal those of the tile rectangles the test
// enumerates from the layout rules; what stands on the surface (command 81) takes its footprint out;
// the print sheets' quantity tables are filled once.
#include "RowsTestSupport.h"
#include "catalogue/FloorEnumeration.h"

#include "catalogue/Compute.h"
#include "catalogue/ComputeServices.h"
#include "catalogue/Price.h"
#include "catalogue/Registration.h"
#include "foundation/BaseLists.h"
#include "geometry/Contours.h"
#include "scene/GeometryObjects.h"
#include "scene/Mirror.h"
#include "scene/ValueObjects.h"
#include "tiling/SurfaceQuantities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace foundation;
using namespace tiling;
using namespace tilingtest;

namespace {

// Something standing on the surface: records the slab of every request and, when given a square,
// cuts it out of the asking surface's outline.
class TRecordingReceiver : public scene::TBaseSceneObject {
public:
    std::vector<std::pair<double, double>> Slabs;
    std::vector<TObject*> Boxes;
    bool Cuts = false;
    TBox3d Square{};

    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override {
        if (code == cmGetAffectingObjects)
            if (auto* p = dynamic_cast<TGetAffectingObjectsParams*>(params); p && p->Contours) {
                Slabs.emplace_back(p->Bounds.min.z, p->Bounds.max.z);
                Boxes.push_back(p->Box);
                if (Cuts) {
                    TOwned<geometry::TContours> cut(
                        geometry::TContours::CreateRectangleFromBox(nullptr, Square));
                    p->Contours->ApplyBooleanOp(geometry::TBooleanOperation::SUB, cut.get());
                    p->Handled = true;
                }
            }
        scene::TBaseSceneObject::ExecuteCommand(code, params);
    }
};

// An object whose surfaces belong to a box (itself).
class TBoxLike : public scene::TBaseSceneObject, public IBoxSurface {
public:
    TObject* GetOwnerBox() override { return this; }
};

// A quantity table of a print sheet.
class TQuantityTable : public TBaseObject, public IQuantityTable {
public:
    TOwned<catalogue::TComputeList> Rows{TBaseObject::New<catalogue::TComputeList>(nullptr)};
    int Asked = 0;
    std::int32_t ElementKind() override { return pkQuantityTable; }
    TElementLink Element() override { return {}; }
    catalogue::TComputeList* CountList() override {
        ++Asked;
        Rows->Clear();
        return Rows.get();
    }
};

struct SurfaceQuantities : ::testing::Test {
    TRowsScene Project;
    TOwned<catalogue::TComputeList> list{TBaseObject::New<catalogue::TComputeList>(nullptr)};
    TOwned<catalogue::TPrice> price{TBaseObject::New<catalogue::TPrice>(nullptr)};
    catalogue::TTilePattern* tile = nullptr;

    void SetUp() override {
        catalogue::RegisterCatalogueClasses();
        catalogue::SetProjectTileSet(Project.Tiles.get());
        catalogue::SetPriceList(nullptr);
        tile = Project.Tile(300, 300, "Floor");
        tile->Tile->Code = "F300";
    }
    void TearDown() override {
        catalogue::SetPriceList(nullptr);
        catalogue::SetProjectTileSet(nullptr);
    }
    // Not counted by pieces: a price list with a top-level field and "inboxm" 0 for the tile.
    void CountWholeTiles() {
        TVirtualFile* file = nullptr;
        price->AddFile("currency", ClassOf<catalogue::TDBField>(), file);
        price->AddRecord("F300")->SetField("inboxm", "0");
        catalogue::SetPriceList(price.get());
    }
    // The 3 x 4 m floor laid by one fill command with a 2 mm joint; the surface's default
    // alignment is a floor's, centred both ways.
    TTileSurface* LayFloor(std::uint16_t alignment) {
        auto* s = Project.AddSurface(6.0, 8.0);
        s->Alignment = PackAlignment(1, 1);
        TInsertRowParams p;
        RowParams(p, tile, 0.002, alignment, true);
        s->ExecuteCommand(cmAddRow, &p);
        EXPECT_TRUE(p.Handled);
        return s;
    }
    // The tile rectangles of the fill, from the layout rules (the area's centre is (1.5, 2)).
    static floortest::TFloorGrid Grid(int hAlign, int vAlign) {
        const TExpectedLayout e = Expect(3.0, 4.0, 0.3, 0.002, hAlign, vAlign);
        floortest::TFloorGrid g;
        g.TileW = g.TileH = 0.3;
        for (double x : e.ColumnCentres)
            g.Columns.push_back(1.5 + x);
        for (double y : e.RowCentres)
            g.Rows.push_back(2.0 + y);
        return g;
    }
    catalogue::TComputeInfo* OnlyRow() {
        EXPECT_EQ(list->Count, 1);
        if (list->Count != 1) return nullptr;
        catalogue::TComputeInfo* row = list->Item(0);
        row->EnsureTexts();
        return row;
    }
};

TEST_F(SurfaceQuantities, TheLaidFloorCountsAsItsEnumeratedTiles) {
    struct Alignment {
        std::uint16_t request;
        int h, v;
    } alignments[] = {{PackAlignment(255, 255), 1, 1}, {PackAlignment(0, 0), 0, 0}};
    for (const Alignment& a : alignments) {
        Project.Root()->Clear();
        LayFloor(a.request);
        for (bool byPieces : {true, false})
            for (double waste : {0.0, 0.1}) {
                SCOPED_TRACE(testing::Message() << a.h << " pieces " << byPieces << " waste " << waste);
                price.reset(TBaseObject::New<catalogue::TPrice>(nullptr));
                if (byPieces)
                    catalogue::SetPriceList(nullptr);
                else
                    CountWholeTiles();
                tile->Tile->Waste = waste;
                const floortest::TLaid laid = floortest::EnumerateFloor(
                    Grid(a.h, a.v), 3.0, 4.0, byPieces, [](double, double, double, double) {});
                EXPECT_TRUE(catalogue::Compute(list.get(), false));
                catalogue::TComputeInfo* row = OnlyRow();
                ASSERT_NE(row, nullptr);
                EXPECT_EQ(catalogue::IsCountedByPieces(row), byPieces);
                EXPECT_NEAR(row->PieceAreaSum, laid.OracleSum, 1e-9);
                EXPECT_EQ(row->TileCount, catalogue::PieceCount((1 + waste) * laid.OracleSum, 0.09));
            }
    }
}

TEST_F(SurfaceQuantities, AnInnerTileSplitThroughItsMiddleCountsAsTwoWholeTiles) {
    for (bool byPieces : {true, false}) {
        Project.Root()->Clear();
        TTileSurface* s = LayFloor(PackAlignment(0, 0));
        price.reset(TBaseObject::New<catalogue::TPrice>(nullptr));
        if (byPieces)
            catalogue::SetPriceList(nullptr);
        else
            CountWholeTiles();
        catalogue::Compute(list.get(), false);
        const double before = OnlyRow()->PieceAreaSum;
        {
            TTileRow* row = Bands(s)->Band(0)->Rows->Row(5);
            TRowCell* cell = row->Cell(4);
            TSliceTileParams p;
            p.Point = Vec3dTransformPoint({0, 0, 0}, cell->AbsoluteMatrix());
            const TMat4d& m = cell->AbsoluteMatrix();
            p.Direction = {m[1].x, m[1].y, m[1].z};
            cell->ExecuteCommand(cmSliceTile, &p);
            ASSERT_EQ(row->CellCount(), 11);
        }
        catalogue::Compute(list.get(), false);
        EXPECT_NEAR(OnlyRow()->PieceAreaSum, before + 0.09, 1e-9) << byPieces;
    }
}

TEST_F(SurfaceQuantities, ObjectsOnTheSurfaceAreAskedForTheirSlabAndCutTheirFootprint) {
    TTileSurface* s = LayFloor(PackAlignment(0, 0));
    CountWholeTiles();
    catalogue::Compute(list.get(), false);
    const int whole = OnlyRow()->TileCount;

    auto* receiver = s->Children()->AddNew<TRecordingReceiver>();
    catalogue::Compute(list.get(), false);
    ASSERT_FALSE(receiver->Slabs.empty());
    for (auto [lo, hi] : receiver->Slabs) {
        EXPECT_DOUBLE_EQ(lo, 0.0);
        EXPECT_DOUBLE_EQ(hi, 0.01);
    }
    EXPECT_EQ(OnlyRow()->TileCount, whole);
    receiver->Slabs.clear();
    TOwned<geometry::TContours> visible(s->VisibleContour(nullptr));
    ASSERT_EQ(receiver->Slabs.size(), 1u);
    EXPECT_DOUBLE_EQ(receiver->Slabs[0].first, -0.01);
    EXPECT_DOUBLE_EQ(receiver->Slabs[0].second, 0.01);

    // A 1 x 1 m square cut out: the tiles wholly under it are no longer counted.
    receiver->Cuts = true;
    receiver->Square = {{1.0, 1.0, 0}, {2.0, 2.0, 0}};
    int covered = 0;
    floortest::EnumerateFloor(Grid(0, 0), 3.0, 4.0, false, [&](double x0, double y0, double x1, double y1) {
        if (x0 >= 1.0 && x1 <= 2.0 && y0 >= 1.0 && y1 <= 2.0) ++covered;
    });
    ASSERT_GT(covered, 0);
    catalogue::Compute(list.get(), false);
    EXPECT_EQ(OnlyRow()->TileCount, whole - covered);
}

TEST_F(SurfaceQuantities, AMirrorLeavesTheVisibleOutlineAndTheCountOnlyWhenItCutsTiles) {
    TTileSurface* s = LayFloor(PackAlignment(0, 0));
    CountWholeTiles();
    catalogue::Compute(list.get(), false);
    const int whole = OnlyRow()->TileCount;
    TOwned<geometry::TContours> bare(s->VisibleContour(nullptr));
    const double area = bare->ContoursTotalArea();
    // A mirror of 0.9 x 0.6 m hung 1 mm in front of the surface, over (1.05, 1.7)-(1.95, 2.3).
    auto* mirror = s->Children()->AddNew<scene::TMirror>();
    mirror->SetSizeComponent(0, 0.9);
    mirror->SetSizeComponent(1, 0.6);
    mirror->Position->SetPoint({1.5, 2, 0});
    EXPECT_NEAR(mirror->Position->GetValue().z, 0.001, 1e-12);
    for (std::uint8_t cuts : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(cuts));
        mirror->CutsTiles = cuts;
        // What is drawn of the surface leaves the mirror's rectangle out either way.
        TOwned<geometry::TContours> visible(s->VisibleContour(nullptr));
        EXPECT_NEAR(area - visible->ContoursTotalArea(), 0.54, 1e-6);
        // The calculation counts the tiles under it out only when it cuts tiles.
        int covered = 0;
        floortest::EnumerateFloor(Grid(0, 0), 3.0, 4.0, false,
                                  [&](double x0, double y0, double x1, double y1) {
                                      if (x0 >= 1.05 && x1 <= 1.95 && y0 >= 1.7 && y1 <= 2.3) ++covered;
                                  });
        ASSERT_GT(covered, 0);
        catalogue::Compute(list.get(), false);
        EXPECT_EQ(OnlyRow()->TileCount, cuts ? whole - covered : whole);
    }
}

TEST_F(SurfaceQuantities, TheRequestNamesTheBoxOfTheNearestAncestorThatHasOne) {
    LayFloor(PackAlignment(0, 0));
    auto* holder = Project.Root()->AddNew<TBoxLike>();
    auto* inner = holder->Children()->AddNew<scene::TBaseSceneObject>();
    auto* boxed = inner->Children()->AddNew<TDebugSurface>();
    boxed->SetSize(2.0, 2.0);
    TInsertRowParams p;
    RowParams(p, tile, 0.002, PackAlignment(0, 0), true);
    boxed->ExecuteCommand(cmAddRow, &p);
    auto* receiver = Project.Root()->AddNew<TRecordingReceiver>();
    catalogue::Compute(list.get(), false);
    ASSERT_EQ(receiver->Boxes.size(), 2u);
    EXPECT_EQ(receiver->Boxes[0], nullptr); // the floor under the scene root
    EXPECT_EQ(receiver->Boxes[1], static_cast<TObject*>(holder));
}

TEST_F(SurfaceQuantities, AnObjectOnOneSurfaceLeavesTheOthersAlone) {
    TTileSurface* first = LayFloor(PackAlignment(0, 0));
    CountWholeTiles();
    catalogue::Compute(list.get(), false);
    const int one = OnlyRow()->TileCount;
    LayFloor(PackAlignment(0, 0));
    catalogue::Compute(list.get(), false);
    EXPECT_EQ(OnlyRow()->TileCount, 2 * one);
    // A cube standing on the first surface only (the two surfaces share their frame).
    auto* cube = first->Children()->AddNew<scene::TCube>();
    cube->Edges[0] = cube->Edges[1] = cube->Edges[2] = 1.0;
    cube->Position->SetPoint({1.5, 2.0, 0});
    cube->CutsTiles = 1;
    catalogue::Compute(list.get(), false);
    const int cut = OnlyRow()->TileCount;
    EXPECT_LT(cut, 2 * one);
    EXPECT_GT(cut, one);
    // The first surface alone loses those tiles.
    first->ExecuteCommand(cmCompute, nullptr); // no params: nothing happens
    TOwned<catalogue::TComputeList> alone(TBaseObject::New<catalogue::TComputeList>(nullptr));
    catalogue::TComputeParams params(alone.get());
    first->ExecuteCommand(cmCompute, &params);
    alone->Finish(false);
    ASSERT_EQ(alone->Count, 1);
    alone->Item(0)->EnsureTexts();
    EXPECT_EQ(alone->Item(0)->TileCount + one, cut);
}

TEST_F(SurfaceQuantities, AFloorAwayFromTheSceneOriginCountsTheSame) {
    LayFloor(PackAlignment(0, 0));
    catalogue::Compute(list.get(), false);
    const double sum = OnlyRow()->PieceAreaSum;
    Project.Root()->Clear();
    auto* holder = Project.Root()->AddNew<scene::TBaseSceneObject>();
    holder->Position->SetPoint({4.0, -1.5, 2.0});
    auto* s = holder->Children()->AddNew<TDebugSurface>();
    s->SetSize(6.0, 8.0);
    s->Alignment = PackAlignment(1, 1);
    s->Position->SetPoint({0.25, 0.5, -3.0});
    TInsertRowParams p;
    RowParams(p, tile, 0.002, PackAlignment(0, 0), true);
    s->ExecuteCommand(cmAddRow, &p);
    catalogue::Compute(list.get(), false);
    EXPECT_NEAR(OnlyRow()->PieceAreaSum, sum, 1e-9);
}

TEST_F(SurfaceQuantities, ASurfaceWithoutAreasHasNoOutline) {
    auto* s = Project.AddSurface(2.0, 2.0);
    EXPECT_FALSE(catalogue::Compute(list.get(), false));
    EXPECT_EQ(s->ComputeInfo, nullptr);
    EXPECT_EQ(list->Count, 0);
}

TEST_F(SurfaceQuantities, QuantityTablesAreFilledOnceAndLeaveTheList) {
    LayFloor(PackAlignment(0, 0));
    Project.AddSurface(2.0, 2.0); // a second surface, without tiles
    TOwned<TQuantityTable> first(TBaseObject::New<TQuantityTable>(nullptr));
    TOwned<TQuantityTable> second(TBaseObject::New<TQuantityTable>(nullptr));
    TOwned<TBaseObject> other(TBaseObject::New<TBaseObject>(nullptr));
    TInitPrintObjectParams p;
    p.Items->Add(first.get());
    p.Items->Add(other.get());
    p.Items->Add(second.get());
    Project.Scene->Root->ExecuteCommand(cmInitPrintObject, &p);
    EXPECT_EQ(first->Asked, 1);
    EXPECT_EQ(second->Asked, 1);
    ASSERT_EQ(p.Items->Count, 1);
    EXPECT_EQ(p.Items->Items[0], other.get());
    ASSERT_EQ(first->Rows->Count, 1); // no total row
    first->Rows->Item(0)->EnsureTexts();
    EXPECT_GT(first->Rows->Item(0)->TileCount, 100);
}

} // namespace

// Against an outline that is no rectangle (a square cut out of the floor, off the tile grid), the
// band keeps the outline loaded while its cells compute: tiles clear of the outline's boundary are
// decided without an operation, the others cut; the piece sum is the enumerated one either way.
TEST_F(SurfaceQuantities, AFloorWithACutOutCountsItsPiecesByTheOutline) {
    TTileSurface* s = LayFloor(PackAlignment(0, 0));
    auto* receiver = s->Children()->AddNew<TRecordingReceiver>();
    receiver->Cuts = true;
    receiver->Square = {{1.05, 1.13, 0}, {2.05, 2.13, 0}};
    const TBox3d& q = receiver->Square;
    double oracle = 0.0;
    int whole = 0, none = 0, cut = 0;
    floortest::EnumerateFloor(Grid(0, 0), 3.0, 4.0, true, [&](double x0, double y0, double x1, double y1) {
        const double cx0 = std::max(x0, 0.0), cy0 = std::max(y0, 0.0);
        const double cx1 = std::min(x1, 3.0), cy1 = std::min(y1, 4.0);
        if (cx1 <= cx0 || cy1 <= cy0) return;
        const double ox = std::max(0.0, std::min(cx1, q.max.x) - std::max(cx0, q.min.x));
        const double oy = std::max(0.0, std::min(cy1, q.max.y) - std::max(cy0, q.min.y));
        const double a = (cx1 - cx0) * (cy1 - cy0) - ox * oy;
        if (ox * oy == 0)
            ++whole;
        else if (a <= 1e-12)
            ++none;
        else
            ++cut;
        if (a > 1e-12) oracle += a <= 0.5 * 0.09 ? a : 0.09;
    });
    ASSERT_GT(whole, 0);
    ASSERT_GT(none, 0);
    ASSERT_GT(cut, 0);
    EXPECT_TRUE(catalogue::Compute(list.get(), false));
    ASSERT_NE(OnlyRow(), nullptr);
    EXPECT_NEAR(OnlyRow()->PieceAreaSum, oracle, 1e-9);
    TTileArea* band = Bands(s)->Band(0);
    ASSERT_NE(band->ComputeInfo, nullptr);
    EXPECT_EQ(band->ComputeInfo->IsRect, 0);
    EXPECT_EQ(band->ComputeInfo->Session, nullptr); // held only while the cells compute
}
