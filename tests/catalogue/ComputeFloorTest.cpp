// The calculation over a laid floor whose tile rectangles the test enumerates itself (the layout
// of rows from a corner or from the centre with a joint), cut by the real boolean AND with the
// floor's outline and reported piece by piece as the laid cells do: the count and the piece area
// sum match the rules worked out by hand in both counting modes, with and without waste; exact
// fits add no zero-area piece; a border tile adds exactly its visible share.
#include "CatalogueTestSupport.h"
#include "FloorEnumeration.h"
#include "catalogue/Compute.h"
#include "catalogue/ComputeServices.h"
#include "catalogue/Price.h"
#include "catalogue/TilePatterns.h"
#include "geometry/Contours.h"

#include <cmath>

namespace {

using namespace catalogue;
using foundation::TBaseObject;
using foundation::TBox3d;
using foundation::TOwned;
using foundation::TVec3d;

TOwned<geometry::TContours> Rect(double x0, double y0, double x1, double y1) {
    return TOwned<geometry::TContours>(
        geometry::TContours::CreateRectangleFromBox(nullptr, TBox3d{TVec3d{x0, y0, 0}, TVec3d{x1, y1, 0}}));
}

using floortest::TLaid;

struct ComputeFloor : ::testing::Test {
    TOwned<TComputeList> list{TBaseObject::New<TComputeList>(nullptr)};
    TOwned<TPrice> price{TBaseObject::New<TPrice>(nullptr)};
    TOwned<TProjectTileLib> set{TBaseObject::CreateWithID<TProjectTileLib>(nullptr, 40)};
    TOwned<TTileInfo> tile{TBaseObject::New<TTileInfo>(nullptr)};
    TPatternTileInfo* entry = nullptr;

    void SetUp() override {
        RegisterCatalogueClasses();
        tile->Code = "F300";
        tile->TileName = "Floor";
        SetProjectTileSet(set.get());
        SetPriceList(nullptr);
    }
    void TearDown() override {
        SetPriceList(nullptr);
        SetProjectTileSet(nullptr);
    }
    void Size(double w, double h) {
        tile->Width = w;
        tile->Height = h;
        foundation::FreeAndNil(tile->OutlineCache); // the outline of the new size
        TTilePattern* pattern = nullptr;
        ASSERT_TRUE(set->AddTile(tile.get(), pattern));
        entry = pattern->Tile;
    }
    // Not counted by pieces: a price list with a top-level field and "inboxm" 0 for the tile.
    void PriceListWithoutPieces() {
        foundation::TVirtualFile* file = nullptr;
        price->AddFile("currency", foundation::ClassOf<TDBField>(), file);
        price->AddRecord("F300")->SetField("inboxm", "0");
        SetPriceList(price.get());
    }

    TLaid Lay(double fw, double fh, double joint, bool centred, bool byPieces) {
        TOwned<geometry::TContours> floor = Rect(0, 0, fw, fh);
        const floortest::TFloorGrid grid =
            floortest::CornerOrCentreGrid(tile->Width, tile->Height, fw, fh, joint, centred);
        return floortest::EnumerateFloor(
            grid, fw, fh, byPieces, [&](double x0, double y0, double x1, double y1) {
                TOwned<geometry::TContours> cell = Rect(x0, y0, x1, y1);
                TOwned<geometry::TContours> piece(
                    floor->BooleanOp(geometry::TBooleanOperation::AND, cell.get()));
                if (piece->Count == 0) return;
                AddVisiblePiece(ComputeInfoForTile(list.get(), tile.get()), piece.get());
            });
    }
};

TEST_F(ComputeFloor, WorkedExampleThreeByFourMetres) {
    Size(300, 300);
    struct Case {
        bool centred, byPieces;
        double waste;
        int count;
    } cases[] = {
        // From a corner: 10 columns (the last 282 mm wide), 14 rows (the last 74 mm high).
        {false, true, 0.0, 133},
        {false, true, 0.1, 146},
        {false, false, 0.0, 140},
        {false, false, 0.1, 154},
        // From the centre: 11 columns (140 mm at both walls), 15 rows (36 mm at both walls).
        {true, true, 0.0, 132},
        {true, true, 0.1, 145},
        {true, false, 0.0, 165},
        {true, false, 0.1, 182},
    };
    for (const Case& c : cases) {
        list->Clear();
        price.reset(TBaseObject::New<TPrice>(nullptr));
        if (c.byPieces)
            SetPriceList(nullptr);
        else
            PriceListWithoutPieces();
        entry->Waste = c.waste;
        const TLaid laid = Lay(3.0, 4.0, 0.002, c.centred, c.byPieces);
        ASSERT_EQ(list->Count, 1);
        TComputeInfo* row = list->Item(0);
        EXPECT_EQ(IsCountedByPieces(row), c.byPieces);
        EXPECT_NEAR(row->PieceAreaSum, laid.OracleSum, 1e-9);
        row->EnsureTexts();
        EXPECT_EQ(row->TileCount, PieceCount((1 + c.waste) * laid.OracleSum, 0.09));
        EXPECT_EQ(row->TileCount, c.count) << c.centred << c.byPieces << c.waste;
        // Regrouping changes nothing of it.
        list->Finish(false);
        list->Item(0)->EnsureTexts();
        EXPECT_EQ(list->Item(0)->TileCount, c.count);
    }
}

TEST_F(ComputeFloor, ExactFitsAddNoZeroAreaPiece) {
    struct Case {
        double tileSide, floorW, floorH;
        int columns, rows;
    } cases[] = {
        {300, 3.0, 1.5, 10, 5}, {600, 4.2, 1.2, 7, 2}, // 4.2 / 0.6 lies just above 7 in doubles
    };
    for (const Case& c : cases) {
        list->Clear();
        set->Clear();
        Size(c.tileSide, c.tileSide);
        for (bool byPieces : {true, false}) {
            list->Clear();
            price.reset(TBaseObject::New<TPrice>(nullptr));
            if (byPieces)
                SetPriceList(nullptr);
            else
                PriceListWithoutPieces();
            const TLaid laid = Lay(c.floorW, c.floorH, 0.0, false, byPieces);
            EXPECT_EQ(laid.Cells, c.columns * c.rows);
            EXPECT_EQ(static_cast<int>(std::ceil(static_cast<float>(c.floorW / (c.tileSide / 1000)))),
                      c.columns);
            TComputeInfo* row = list->Item(0);
            const double t = c.tileSide * c.tileSide / 1e6;
            EXPECT_NEAR(row->PieceAreaSum, c.columns * c.rows * t, 1e-9);
            row->EnsureTexts();
            EXPECT_EQ(row->TileCount, c.columns * c.rows);
        }
    }
}

TEST_F(ComputeFloor, ABorderTileThirtyPercentVisibleAddsThirtyPercent) {
    Size(300, 300);
    TOwned<geometry::TContours> floor = Rect(0, 0, 3.0, 3.0);
    TOwned<geometry::TContours> cell = Rect(2.91, 1.0, 3.21, 1.3);
    TOwned<geometry::TContours> piece(floor->BooleanOp(geometry::TBooleanOperation::AND, cell.get()));
    TComputeInfo* row = ComputeInfoForTile(list.get(), tile.get());
    AddVisiblePiece(row, piece.get());
    EXPECT_NEAR(row->PieceAreaSum, 0.3 * 0.09, 1e-10); // the booleans' grid is 2^-34 m
    row->EnsureTexts();
    EXPECT_EQ(row->TileCount, 1);
}

} // namespace
