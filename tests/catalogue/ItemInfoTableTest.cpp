// The item table of panels: placing tiles by position texts, the layout in metres with its gaps
// and turned cells, and the drawing scaled and centred into a picture (pixels read back).
#include "catalogue/ItemInfoTable.h"
#include "CatalogueTestSupport.h"
#include "catalogue/TileLib.h"

#include <QImage>

namespace {

using namespace catalogue;
using foundation::TBaseObject;
using foundation::TOwned;

struct ItemInfoTable : ::testing::Test {
    TOwned<TItemInfoTable> table{TBaseObject::New<TItemInfoTable>(nullptr)};
    std::vector<TOwned<TTileInfo>> tiles;
    void SetUp() override { RegisterCatalogueClasses(); }

    // A w x h mm tile whose picture is one colour.
    TTileInfo* Tile(double w, double h, QColor colour = Qt::red) {
        tiles.emplace_back(TBaseObject::New<TTileInfo>(nullptr));
        TTileInfo* t = tiles.back().get();
        t->Width = w;
        t->Height = h;
        t->Images->Add()->GetStream()->Assign(cattest::SolidPng(colour, 16, 16));
        return t;
    }
    TItemInfoTableCell* Cell(int r, int c) { return table->RowAt(r)->CellAt(c); }
};

TEST_F(ItemInfoTable, PositionsPlaceTilesAndSkipWhatDoesNotRead) {
    TTileInfo* tile = Tile(300, 600);
    table->PlaceTile(tile, "0,0;0,2");
    ASSERT_EQ(table->Count, 1);
    ASSERT_EQ(table->RowAt(0)->Count, 3);
    EXPECT_EQ(Cell(0, 0)->Tile, tile);
    EXPECT_EQ(Cell(0, 1)->Tile, nullptr);
    EXPECT_EQ(Cell(0, 2)->Tile, tile);

    table->PlaceTile(tile, "1,1,22,5");
    EXPECT_EQ(Cell(1, 1)->Tile, tile);
    EXPECT_EQ(Cell(1, 1)->Angle, 22.0);
    table->PlaceTile(tile, "2,0,12.5");
    EXPECT_EQ(Cell(2, 0)->Angle, 12.5);

    const int rows = table->Count;
    for (const char* bad : {"3", "1,x", "", "4,0,abc", "-1,0", "5;;x,1", "99999999,0", "256,0", "0,256"})
        table->PlaceTile(tile, bad);
    EXPECT_EQ(table->Count, rows);
}

TEST_F(ItemInfoTable, LayoutWithGapsEmptyCellsAndTurns) {
    TTileInfo* square = Tile(300, 300);
    table->PlaceTile(square, "0,0;0,1");
    table->SetGap(0.002);
    EXPECT_DOUBLE_EQ(Cell(0, 0)->X0, 0.001);
    EXPECT_DOUBLE_EQ(Cell(0, 0)->X1, 0.301);
    EXPECT_DOUBLE_EQ(Cell(0, 1)->X0, 0.303);
    EXPECT_DOUBLE_EQ(Cell(0, 1)->X1, 0.603);
    EXPECT_DOUBLE_EQ(table->Width, 0.604);
    EXPECT_DOUBLE_EQ(table->Height, 0.302);

    // An empty cell between two tiles takes only its gap; short rows are filled up.
    TOwned<TItemInfoTable> gaps(TBaseObject::New<TItemInfoTable>(nullptr));
    gaps->PlaceTile(square, "0,0;0,2;1,0");
    gaps->SetGap(0.002);
    EXPECT_EQ(gaps->RowAt(1)->Count, 3);
    ASSERT_EQ(gaps->ColumnWidths.size(), 3u);
    EXPECT_EQ(gaps->ColumnWidths[1], 0.0);
    EXPECT_DOUBLE_EQ(gaps->RowAt(0)->CellAt(2)->X0, 0.001 + 0.302 + 0.002);
    EXPECT_DOUBLE_EQ(gaps->Width, 0.606);
    EXPECT_DOUBLE_EQ(gaps->RowAt(1)->CellAt(0)->Y0, 0.303);

    // A quarter turn swaps the sides; any other angle takes the turned rectangle's bounds.
    TTileInfo* oblong = Tile(300, 600);
    TOwned<TItemInfoTable> turned(TBaseObject::New<TItemInfoTable>(nullptr));
    turned->PlaceTile(oblong, "1,1,90;0,0,180;2,2,45");
    turned->Relayout();
    EXPECT_DOUBLE_EQ(turned->ColumnWidths[1], 0.6);
    EXPECT_DOUBLE_EQ(turned->ColumnWidths[0], 0.3);
    EXPECT_NEAR(turned->ColumnWidths[2], 0.9 * std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(turned->Height, 0.6 + 0.3 + 0.9 * std::sqrt(0.5), 1e-12);
}

TEST_F(ItemInfoTable, DrawScalesToFitAndCentres) {
    table->PlaceTile(Tile(300, 300, Qt::red), "0,0");
    table->PlaceTile(Tile(300, 300, Qt::blue), "0,1");
    table->SetGap(0.002); // 0.604 x 0.302 m
    QImage bitmap;
    table->Draw(200, 200, bitmap);
    ASSERT_EQ(bitmap.size(), QSize(200, 200));
    EXPECT_DOUBLE_EQ(table->DrawScale, 200 / 0.604);
    EXPECT_DOUBLE_EQ(table->DrawOffsetX, 0.0);
    EXPECT_NEAR(table->DrawOffsetY, 50.0, 1e-9);
    // The table stands in the middle band: white above and below, red left, blue right.
    EXPECT_EQ(bitmap.pixelColor(50, 45), QColor(Qt::white));
    EXPECT_EQ(bitmap.pixelColor(50, 100), QColor(Qt::red));
    EXPECT_EQ(bitmap.pixelColor(150, 100), QColor(Qt::blue));
    EXPECT_EQ(bitmap.pixelColor(150, 155), QColor(Qt::white));

    // An empty table gives a white picture of the size.
    TOwned<TItemInfoTable> empty(TBaseObject::New<TItemInfoTable>(nullptr));
    empty->Relayout();
    empty->Draw(10, 20, bitmap);
    EXPECT_EQ(bitmap.size(), QSize(10, 20));
    EXPECT_EQ(bitmap.pixelColor(5, 5), QColor(Qt::white));
}

} // namespace
