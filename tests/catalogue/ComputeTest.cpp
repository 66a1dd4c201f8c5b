// The quantity calculation: piece counts, the half-tile rule in both counting modes, boxes and
// remainders, price texts under either decimal separator, panels, variants, waste, the total row,
// the tiny-tile and empty-panel guards (with their log lines) and one run through a scene.
#include "catalogue/Compute.h"
#include "CatalogueTestSupport.h"
#include "catalogue/ComputeServices.h"
#include "catalogue/Price.h"
#include "catalogue/TilePatterns.h"
#include "catalogue/UnitsService.h"
#include "foundation/StrUtils.h"
#include "foundation/UIText.h"
#include "geometry/Contours.h"
#include "scene/SceneServices.h"
#include "services/UserActionsLog.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>

namespace {

using namespace catalogue;
using foundation::TBaseObject;
using foundation::TOwned;
using foundation::TVec3d;

// A rectangle piece of w x h metres.
TOwned<geometry::TContours> Piece(double w, double h) {
    return TOwned<geometry::TContours>(geometry::TContours::CreateRectangleFromBox(
        nullptr, foundation::TBox3d{TVec3d{0, 0, 0}, TVec3d{w, h, 0}}));
}

TDBRecord* RecordOf(TTileInfo* tile) {
    return dynamic_cast<TDBRecord*>(tile->DBRecord());
}

struct Compute : ::testing::Test {
    TOwned<TComputeList> list;
    TOwned<TPrice> price;
    TOwned<TProjectTileLib> set;
    std::vector<TOwned<TTileInfo>> tiles;
    foundation::ScopedDecimalSeparator comma{','};

    void SetUp() override {
        RegisterCatalogueClasses();
        foundation::SetLanguageIndex(0);
        list.reset(TBaseObject::New<TComputeList>(nullptr));
        price.reset(TBaseObject::New<TPrice>(nullptr));
        set.reset(TBaseObject::CreateWithID<TProjectTileLib>(nullptr, 40));
        SetPriceList(price.get());
        SetProjectTileSet(set.get());
    }
    void TearDown() override {
        SetPriceList(nullptr);
        SetProjectTileSet(nullptr);
        scene::SetProjectScene(nullptr);
    }

    TTileInfo* Tile(const std::string& code, double w = 300, double h = 300, const std::string& variant = "",
                    const std::string& name = "Tile") {
        tiles.emplace_back(TBaseObject::New<TTileInfo>(nullptr));
        TTileInfo* t = tiles.back().get();
        t->Code = code;
        t->TileName = name;
        t->Width = w;
        t->Height = h;
        t->Variant = variant;
        return t;
    }
    // The tile's entry in the project tile set.
    TPatternTileInfo* Enter(TTileInfo* tile, double waste = 0.0) {
        TTilePattern* pattern = nullptr;
        EXPECT_TRUE(set->AddTile(tile, pattern));
        pattern->Tile->Waste = waste;
        return pattern->Tile;
    }
    // A price list with a field at its top level (so that tiles count by pieces only with
    // "inboxm"), and a record for the code.
    TDBRecord* PriceRecord(const std::string& code) {
        if (price->Count == 0) {
            foundation::TVirtualFile* file = nullptr;
            price->AddFile("currency", foundation::ClassOf<TDBField>(), file);
        }
        return price->AddRecord(code);
    }
    // n pieces of a x b metres of the tile.
    TComputeInfo* Lay(TTileInfo* tile, int n, double a, double b) {
        TComputeInfo* row = ComputeInfoForTile(list.get(), tile);
        for (int i = 0; i < n; ++i)
            AddVisiblePiece(row, Piece(a, b).get());
        return row;
    }
    TComputeInfo* Row(int i) { return list->Item(i); }
};

TEST(ComputeNumbers, PieceCountTable) {
    struct Case {
        double area, tileArea;
        int count;
    } cases[] = {
        {0.27, 0.09, 3},            // q = 3 (just above in doubles)
        {0.27 + 0.000005, 0.09, 3}, // a leftover of 5e-6 m² is no tile
        {0.27 + 0.00002, 0.09, 4},  // 2e-5 m² is
        {2.999995 * 0.09, 0.09, 3}, // f above 0.99999
        {1.1 * 1.0, 0.1, 11},       // 10 % waste on 1.0 m² of 0.1 m² tiles
        {0.0, 0.09, 0},
        {0.5, 0.0, 0},               // no tile area: nothing, never a division by zero
        {1e300, 1e-300, 2147483647}, // clamped
    };
    for (const Case& c : cases)
        EXPECT_EQ(PieceCount(c.area, c.tileArea), c.count) << c.area << " / " << c.tileArea;
}

TEST(ComputeNumbers, RoundingsAndGeneralTexts) {
    foundation::ScopedDecimalSeparator comma(',');
    EXPECT_EQ(RoundHalfEven(0.25, 1), 0.2);
    EXPECT_EQ(RoundHalfEven(2.25, 1), 2.2);
    EXPECT_EQ(RoundHalfEven(7.5, 0), 8.0);
    EXPECT_EQ(RoundHalfEven(6.5, 0), 6.0);
    EXPECT_EQ(FormatGeneral(12.5), "12,5");
    EXPECT_EQ(FormatGeneral(-0.0), "0");
    EXPECT_EQ(FormatGeneral(1.0 / 3.0), "0,333333333333333");
    EXPECT_EQ(TruncSingle(4.32 / 1.44), 3); // 2.9999999999999996 in doubles
    EXPECT_EQ(TruncSingle(2.99), 2);
    EXPECT_EQ(TruncSingle(std::nan("")), 0);
    EXPECT_EQ(TruncSingle(1e30), 2147483647);
}

TEST_F(Compute, HalfTileRuleInBothCountingModes) {
    // Without a price list every tile counts by pieces: half a tile or less adds its own area.
    SetPriceList(nullptr);
    TComputeInfo* row = Lay(Tile("A"), 1, 0.3, 0.15); // exactly half
    EXPECT_TRUE(IsCountedByPieces(row));
    EXPECT_NEAR(row->PieceAreaSum, 0.045, 1e-12);
    AddVisiblePiece(row, Piece(0.3, 0.16).get()); // more than half: a whole tile
    EXPECT_NEAR(row->PieceAreaSum, 0.135, 1e-12);
    AddVisiblePiece(row, Piece(0.3, 0.0).get()); // no area: no piece
    EXPECT_NEAR(row->PieceAreaSum, 0.135, 1e-12);

    // With top-level fields only a code whose price record has "inboxm" > 0 counts by pieces.
    SetPriceList(price.get());
    PriceRecord("B")->SetField("inboxm", "1.44");
    PriceRecord("C")->SetField("inboxm", "0");
    TComputeInfo* b = Lay(Tile("B"), 2, 0.1, 0.1);
    TComputeInfo* c = Lay(Tile("C"), 2, 0.1, 0.1);
    TComputeInfo* noCode = Lay(Tile("", 300, 300, "", "B"), 2, 0.1, 0.1);
    EXPECT_TRUE(IsCountedByPieces(b));
    EXPECT_NEAR(b->PieceAreaSum, 0.02, 1e-12);
    EXPECT_FALSE(IsCountedByPieces(c));
    EXPECT_NEAR(c->PieceAreaSum, 0.18, 1e-12);
    EXPECT_FALSE(IsCountedByPieces(noCode)); // the counting test needs a code
    EXPECT_NEAR(noCode->PieceAreaSum, 0.18, 1e-12);
    // The answer is kept in the row.
    PriceRecord("C")->SetField("inboxm", "2");
    EXPECT_FALSE(IsCountedByPieces(c));
}

TEST_F(Compute, BoxesAndRemainders) {
    struct Case {
        int pieces;
        const char* pcsbox;
        const char* sqbox;
        int boxes, remainder;
        const char* boxesText;
        double area;
    } cases[] = {
        {23, "10", nullptr, 2, 3, "2 (3)", 23 * 0.09},
        {20, "10", nullptr, 2, 0, "2", 20 * 0.09},
        {30, "10", "1.44", 3, 0, "3", 4.32},
        {23, nullptr, "1.44", 1, 7, "1 (7)", 23 * 0.09}, // 16 tiles of 0.09 m² in a 1.44 m² box
        {5, nullptr, nullptr, 0, 5, "0 (5)", 5 * 0.09},
    };
    for (const Case& c : cases) {
        list->Clear();
        TTileInfo* tile = Tile("T");
        if (c.pcsbox) RecordOf(tile)->SetField("pcsbox", c.pcsbox);
        if (c.sqbox) RecordOf(tile)->SetField("sqbox", c.sqbox);
        TComputeInfo* row = Lay(tile, c.pieces, 0.3, 0.3);
        row->EnsureTexts();
        EXPECT_EQ(row->TileCount, c.pieces);
        EXPECT_EQ(row->Boxes, c.boxes) << c.pieces;
        EXPECT_EQ(row->Remainder, c.remainder) << c.pieces;
        EXPECT_EQ(row->BoxesText, c.boxesText);
        EXPECT_NEAR(row->Area, c.area, 1e-9);
    }
    // "pcsbox" and "inbox" of the tile's record add up; the price record fills what is missing.
    list->Clear();
    TTileInfo* tile = Tile("P");
    RecordOf(tile)->SetField("pcsbox", "4");
    RecordOf(tile)->SetField("inbox", "6");
    PriceRecord("P")->SetField("inboxm", "0.9");
    PriceRecord("P")->SetField("inbox", "99");
    TComputeInfo* row = Lay(tile, 30, 0.3, 0.3);
    row->EnsureTexts();
    EXPECT_EQ(row->PiecesPerBox, 10);
    EXPECT_EQ(row->SqMetresPerBox, 0.9);
    EXPECT_EQ(row->Boxes, 3);
    EXPECT_EQ(row->PiecesPerBoxText, "10");
    EXPECT_EQ(row->SqMetresPerBoxText, "0,90");
}

TEST_F(Compute, PriceTextsFollowTheSeparator) {
    struct Case {
        char separator;
        const char *price, *sqprice, *boxprice;
        const char *priceText, *sqText, *boxText, *costText;
    } cases[] = {
        {',', "0", "0", "0", "0", "0", "0", "0,00"},
        {'.', nullptr, nullptr, nullptr, "0", "0", "0", "0.00"},
        {',', "0", "12.5", "0", "", "12,5", "", "0,00"},
        {'.', "0", "12,5", "0", "", "12.5", "", "0.00"},
        {',', "100.25", "0", "7", "100,2", "", "7", "300,75"}, // one decimal, half to even
    };
    for (const Case& c : cases) {
        foundation::ScopedDecimalSeparator separator(c.separator);
        list->Clear();
        price.reset(TBaseObject::New<TPrice>(nullptr));
        SetPriceList(price.get());
        TDBRecord* record = PriceRecord("X");
        if (c.price) record->SetField("price", c.price);
        if (c.sqprice) record->SetField("sqprice", c.sqprice);
        if (c.boxprice) record->SetField("boxprice", c.boxprice);
        record->SetField("unit", "шт");
        record->SetField("group0", "Плитка");
        TComputeInfo* row = Lay(Tile("X"), 3, 0.3, 0.3);
        row->EnsureTexts();
        EXPECT_EQ(row->PriceText, c.priceText);
        EXPECT_EQ(row->PricePerSqMetreText, c.sqText);
        EXPECT_EQ(row->PricePerBoxText, c.boxText);
        EXPECT_EQ(row->CostText, c.costText); // the cost is count x price (no box figures)
        EXPECT_EQ(row->UnitText, "шт");
        EXPECT_EQ(row->GroupText, "Плитка");
    }
}

TEST_F(Compute, TwoVariantsMakeOneRowWithThePriceGroupText) {
    PriceRecord("V")->SetField("group1", "Floor tiles");
    foundation::SetLanguageIndex(1);
    Lay(Tile("V", 300, 300, "white"), 3, 0.3, 0.3);
    Lay(Tile("V", 300, 300, "black"), 2, 0.3, 0.3);
    Lay(Tile("W", 300, 300, "black"), 1, 0.3, 0.3);
    ASSERT_EQ(list->Count, 3);
    list->Finish(false);
    foundation::SetLanguageIndex(0);
    ASSERT_EQ(list->Count, 2);
    auto* v = dynamic_cast<TGroupInfo*>(Row(0)->Code == "V" ? Row(0) : Row(1));
    auto* w = dynamic_cast<TGroupInfo*>(Row(0)->Code == "W" ? Row(0) : Row(1));
    ASSERT_TRUE(v && w);
    EXPECT_EQ(v->Members->Count, 2);
    foundation::SetLanguageIndex(1);
    v->EnsureTexts();
    w->EnsureTexts();
    foundation::SetLanguageIndex(0);
    EXPECT_EQ(v->TileCount, 5);
    EXPECT_EQ(v->GroupText, "Floor tiles");
    EXPECT_EQ(v->Variant, "");
    EXPECT_EQ(w->GroupText, ""); // the variant is cleared and W has no price record
    EXPECT_EQ(w->TileCount, 1);
}

TEST_F(Compute, APanelOfSixCountsWholePanels) {
    TTileInfo* panel = Tile("PN", 300, 300);
    RecordOf(panel)->SetField("тип", "Декор ПАННО");
    RecordOf(panel)->SetField("sumcnt", "6");
    std::vector<TTileInfo*> pieces;
    for (int i = 0; i < 6; ++i) {
        TTileInfo* piece = Tile("PN", 300, 300, std::to_string(i));
        piece->Assign(panel);
        piece->Variant = std::to_string(i);
        Enter(piece);
        pieces.push_back(piece);
    }
    // Piece 4 was laid twice, the others once: two whole panels.
    for (int i = 0; i < 6; ++i)
        Lay(pieces[i], i == 4 ? 2 : 1, 0.3, 0.3);
    list->Finish(false);
    ASSERT_EQ(list->Count, 1);
    auto* group = dynamic_cast<TGroupInfo*>(Row(0));
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->WholePanel);
    EXPECT_NEAR(group->TileArea, 6 * 0.09, 1e-12);
    // Three columns: rows 0 and 1 of three pieces each, 0.9 x 0.6 m.
    EXPECT_DOUBLE_EQ(group->PanelWidth, 900.0);
    EXPECT_DOUBLE_EQ(group->PanelHeight, 600.0);
    group->EnsureTexts();
    EXPECT_EQ(group->TileCount, 2);
    EXPECT_NEAR(group->Area, 2 * 0.54, 1e-9);
    EXPECT_DOUBLE_EQ(group->Width, 900.0);
    // The panel picture went into the group's own first picture, renamed.
    ASSERT_GE(group->Images->Count, 1);
    QImage picture = LoadTilePicture(group->Images->Item(0));
    EXPECT_EQ(picture.width(), 256);
    EXPECT_EQ(picture.height(), 171);
}

TEST_F(Compute, PanelPositionsAreaAndPictureNames) {
    // Pieces with "panpos" go where it says (a quarter turn makes the cell as wide as the piece
    // is high); a panel with "sumsq" counts whole panels of that area in one column.
    TTileInfo* panel = Tile("PP", 200, 400);
    RecordOf(panel)->SetField("тип", "панно");
    RecordOf(panel)->SetField("sumsq", "0.24");
    panel->Images->Add()->SetFileName("pp.jpg");
    const char* positions[] = {"0,0", "0,1,90", ""};
    for (int i = 0; i < 3; ++i) {
        TTileInfo* piece = Tile("PP", 200, 400, std::to_string(i));
        piece->Assign(panel);
        piece->Variant = std::to_string(i);
        if (*positions[i]) RecordOf(piece)->SetField("panpos", positions[i]);
        Enter(piece);
        Lay(piece, 1, 0.2, 0.4);
    }
    list->Finish(false);
    ASSERT_EQ(list->Count, 1);
    auto* group = dynamic_cast<TGroupInfo*>(Row(0));
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->WholePanel);
    EXPECT_EQ(group->TileArea, 0.24);
    // Row 0 holds 0.2 and (turned) 0.4 m; the third piece goes to row 2 (i div 1), row 1 stays empty.
    EXPECT_DOUBLE_EQ(group->PanelWidth, 600.0);
    EXPECT_DOUBLE_EQ(group->PanelHeight, 400.0 + 400.0);
    group->EnsureTexts();
    EXPECT_EQ(group->TileCount, 1);
    // The group's pictures are its own ("Group_"), the tile's keep their names.
    EXPECT_EQ(group->Images->Item(0)->FileName, "Group_pp.jpg");
    EXPECT_EQ(panel->Images->Item(0)->FileName, "pp.jpg");
}

struct TCentimetres final : IUnits {
    std::string FormatValue(double metres, bool) const override {
        return foundation::FormatFixed(metres * 100, 1);
    }
    std::string LengthUnitName() const override { return "cm"; }
    double AreaFactor() const override { return 0.0001; }
    std::string AreaUnitName() const override { return "sq/cm"; }
};

TEST_F(Compute, TextsUseTheInstalledUnits) {
    TCentimetres units;
    SetUnits(&units);
    TComputeInfo* row = Lay(Tile("U", 300, 600), 2, 0.3, 0.6);
    row->EnsureTexts();
    SetUnits(nullptr);
    EXPECT_EQ(row->SizeText, "30,0 x 60,0 cm");
    EXPECT_EQ(row->AreaText, "3600,00");
    EXPECT_NEAR(row->Area, 0.36, 1e-12);
}

TEST_F(Compute, WasteComesFromTheTileSetAndShowsWithTheSeparator) {
    TTileInfo* tile = Tile("Z");
    TPatternTileInfo* entry = Enter(tile, 0.075);
    TComputeInfo* row = Lay(tile, 10, 0.3, 0.3);
    EXPECT_EQ(row->WasteFraction(), 0.075);
    entry->Waste = 0.5; // kept from the first call
    EXPECT_EQ(row->WasteFraction(), 0.075);
    row->EnsureTexts();
    EXPECT_EQ(row->WastePercentText, "7,5");
    EXPECT_EQ(row->TileCount, 11); // 10.75 tiles
    {
        foundation::ScopedDecimalSeparator dot('.');
        row->ExecuteCommand(foundation::cmRefresh, nullptr);
        row->EnsureTexts();
        EXPECT_EQ(row->WastePercentText, "7.5");
    }
    // Finish keeps the waste through the group's members.
    list->Finish(false);
    Row(0)->EnsureTexts();
    EXPECT_EQ(Row(0)->TileCount, 11);
    // An edit of the waste reads either separator and reaches the set and the total.
    PriceRecord("Z")->SetField("price", "1");
    list->Finish(true);
    for (const char* text : {"7,5", "7.5"}) {
        entry->Waste = 0;
        Row(1)->EnsureTexts();
        EXPECT_TRUE(Row(0)->SetWastePercent(text));
        EXPECT_EQ(entry->Waste, 0.075);
        EXPECT_FALSE(Row(1)->TextsValid);
    }
    EXPECT_FALSE(Row(0)->SetWastePercent("7,5%"));
    EXPECT_EQ(entry->Waste, 0.075);
    // A tile outside the set has none.
    TComputeInfo* other = Lay(Tile("Q"), 1, 0.3, 0.3);
    EXPECT_EQ(other->WasteFraction(), 0.0);
}

TEST_F(Compute, DisplayFlagsToggleIntoTheTileSet) {
    TTileInfo* tile = Tile("D", 300, 300, "v1");
    TPatternTileInfo* entry = Enter(tile);
    Lay(tile, 1, 0.3, 0.3);
    list->Finish(false);
    TComputeInfo* group = Row(0);
    group->ToggleDisplayFlag(12);
    EXPECT_EQ(group->TileFlags, DefaultTileFlags | (1u << 12));
    EXPECT_EQ(entry->TileFlags, DefaultTileFlags | (1u << 12));
    group->ToggleDisplayFlag(12);
    EXPECT_EQ(entry->TileFlags, DefaultTileFlags);
}

TEST_F(Compute, DescriptionFromTheDisplayFlags) {
    TDBRecord* record = PriceRecord("K1");
    record->SetField("price", "250");
    record->SetField("unit", "м2");
    TTileInfo* tile = Tile("K1", 300, 600);
    TComputeInfo* row = Lay(tile, 3, 0.3, 0.6);
    EXPECT_EQ(row->BuildDescription(false, "; "), "Tile; 0,30 x 0,60 м; 0,54; 3");
    EXPECT_EQ(row->BuildDescription(true, "; "), "Tile; 0,30 x 0,60 м; 0,54 кв/м; 3 шт");
    row->TileFlags |= (1u << 12) | (1u << 6) | (1u << 11);
    EXPECT_EQ(row->BuildDescription(true, "|"), "K1|Tile|0,30 x 0,60 м|250 руб/м2|0,54 кв/м|3 шт|750,00 руб");
}

TEST_F(Compute, TotalRowOnlyWithPriceRecords) {
    Lay(Tile("A"), 2, 0.3, 0.3);
    list->Finish(true);
    EXPECT_EQ(list->Count, 1); // no price records: no total

    list->Clear();
    PriceRecord("A")->SetField("price", "10");
    PriceRecord("B")->SetField("price", "1.5");
    Lay(Tile("A"), 2, 0.3, 0.3);
    Lay(Tile("B"), 4, 0.3, 0.3);
    list->Finish(true);
    ASSERT_EQ(list->Count, 3);
    auto* total = dynamic_cast<TTotalInfo*>(Row(2));
    ASSERT_NE(total, nullptr);
    EXPECT_FALSE(total->ShowsPreview());
    EXPECT_EQ(total->GetDisplayName(), "Итого:");
    total->EnsureTexts();
    EXPECT_EQ(total->TileCount, 6);
    EXPECT_EQ(total->CostText, "26,00");
    EXPECT_EQ(total->AreaText, "0,54");
    // A change of any row drops the total's texts.
    total->TileCount = 0;
    list->RowChanged(Row(0));
    EXPECT_FALSE(total->TextsValid);
    total->EnsureTexts();
    EXPECT_EQ(total->TileCount, 6);
    EXPECT_TRUE(Row(0)->TextsValid); // tile rows ignore it
}

struct TempLog {
    cattest::TempFolder temp;
    std::filesystem::path file;
    TempLog() {
        services::StartUserActionsLog(temp.path / "Log", "Software\\ValtiroWeb");
        file = services::UserActionsLog()->FileName();
    }
    ~TempLog() { services::StopUserActionsLog(); }
    int Lines(const std::string& text) {
        // Read while the log runs: its end packs the file.
        if (services::TUserActionsLog* running = services::UserActionsLog()) running->Flush();
        const std::string bytes = cattest::ReadFile(file);
        int n = 0;
        for (std::size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1))
            ++n;
        return n;
    }
};

TEST_F(Compute, TinyTilesAndPanelsWithoutCountAreCountedAndLoggedOnce) {
    TempLog log;
    // A 20 x 20 mm mosaic: 0.0004 m² rounds to 0 at three decimals; its exact area counts.
    TTileInfo* mosaic = Tile("M20", 20, 20);
    TComputeInfo* row = Lay(mosaic, 25, 0.02, 0.02);
    EXPECT_EQ(row->TileArea, 0.02 * 0.02);
    AddVisiblePiece(ComputeInfoForTile(list.get(), mosaic), Piece(0.01, 0.02).get()); // half a piece
    // A panel with "sumcnt" 0 is a panel without a count.
    TTileInfo* panel = Tile("P0");
    RecordOf(panel)->SetField("тип", "панно");
    RecordOf(panel)->SetField("sumcnt", "0");
    Enter(panel);
    Lay(panel, 3, 0.3, 0.3);
    list->Finish(false);
    ASSERT_EQ(list->Count, 2);
    for (int i = 0; i < list->Count; ++i) {
        Row(i)->EnsureTexts();
        EXPECT_TRUE(std::isfinite(Row(i)->Area));
        EXPECT_FALSE(dynamic_cast<TGroupInfo*>(Row(i))->WholePanel);
    }
    TComputeInfo* m = Row(0)->Code == "M20" ? Row(0) : Row(1);
    TComputeInfo* p = Row(0)->Code == "P0" ? Row(0) : Row(1);
    EXPECT_EQ(m->TileCount, 26);
    EXPECT_NEAR(m->Area, 26 * 0.0004, 1e-12);
    EXPECT_EQ(p->TileCount, 3);
    EXPECT_EQ(log.Lines("rounds to 0"), 1);
    EXPECT_EQ(log.Lines("has sumcnt 0"), 1);
}

struct TFakeScene final : scene::IScene {
    struct TRoot : foundation::TBaseObject {
        std::function<void(TComputeParams*)> Cells;
        void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override {
            if (code == foundation::cmCompute && Cells) Cells(static_cast<TComputeParams*>(params));
        }
    };
    TOwned<TRoot> Root{TBaseObject::New<TRoot>(nullptr)};
    void InvalidateShadow() override {}
    foundation::TBaseObject* SceneObject() override { return Root.get(); }
};

TEST_F(Compute, ComputeEmptiesSendsAndFinishes) {
    TFakeScene scene;
    scene::SetProjectScene(&scene);
    TTileInfo* tile = Tile("S");
    PriceRecord("S")->SetField("price", "2");
    Lay(Tile("old"), 5, 0.3, 0.3); // a previous run's rows go
    EXPECT_FALSE(catalogue::Compute(list.get()));
    ASSERT_EQ(list->Count, 1); // only the total of the price list's records
    EXPECT_NE(dynamic_cast<TTotalInfo*>(Row(0)), nullptr);

    scene.Root->Cells = [&](TComputeParams* params) {
        params->Handled = true;
        for (int i = 0; i < 4; ++i)
            AddVisiblePiece(ComputeInfoForTile(params->List, tile), Piece(0.3, 0.3).get());
    };
    EXPECT_TRUE(catalogue::Compute(list.get()));
    ASSERT_EQ(list->Count, 2);
    EXPECT_NE(dynamic_cast<TGroupInfo*>(Row(0)), nullptr);
    EXPECT_NE(dynamic_cast<TTotalInfo*>(Row(1)), nullptr);
    Row(1)->EnsureTexts();
    EXPECT_EQ(Row(1)->CostText, "8,00");
    // The printed tables ask for no total.
    EXPECT_TRUE(catalogue::Compute(list.get(), false));
    EXPECT_EQ(list->Count, 1);
}

TEST_F(Compute, RefreshDropsTheTextsAndRowsAreFoundAgain) {
    TTileInfo* tile = Tile("R");
    TComputeInfo* row = Lay(tile, 2, 0.3, 0.3);
    EXPECT_EQ(ComputeInfoForTile(list.get(), tile), row);
    row->EnsureTexts();
    EXPECT_EQ(row->CountText, "2");
    AddVisiblePiece(row, Piece(0.3, 0.3).get());
    EXPECT_FALSE(row->TextsValid);
    row->EnsureTexts();
    EXPECT_EQ(row->CountText, "3");
    row->CountText = "stale";
    row->ExecuteCommand(foundation::cmRefresh, nullptr);
    row->EnsureTexts();
    EXPECT_EQ(row->CountText, "3");
    // The size text is in the installed units (metres without any).
    EXPECT_EQ(row->SizeText, "0,30 x 0,30 м");
}

} // namespace
