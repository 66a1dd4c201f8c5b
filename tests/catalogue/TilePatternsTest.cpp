// Tile patterns, the project's tile set and random mixes: cell geometry, persistence of the set,
// meshes with their texture mapping, cells through the installed factory, clipped pieces in the
// material batches (recording render back end), and the member picks of random patterns.
#include "catalogue/TilePatterns.h"
#include "../render/FakeRender.h"
#include "CatalogueTestSupport.h"
#include "catalogue/RandomPatterns.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/Commands.h"
#include "foundation/JournalHooks.h"
#include "foundation/TextFile.h"
#include "geometry/Contours.h"
#include "render/RenderPass.h"
#include "scene/SceneServices.h"
#include "ui/Theme.h"

#include <QImage>

#include <cmath>
#include <memory>
#include <numbers>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using catalogue::TRandomTilesPattern;
using catalogue::TTileInfo;
using catalogue::TTileLib;
using catalogue::TTilePattern;
using foundation::TVec3d;

// Gives each test its own empty tile set and returns the process-wide hooks to their empty state
// afterwards. Tests that need another owner for the set, such as the ones with TJournaledSet,
// build it themselves beside lib.
struct TilePatterns : ::testing::Test {
    foundation::TOwned<TTileLib> lib;
    void SetUp() override {
        catalogue::RegisterCatalogueClasses();
        // The project's set, with its fixed ID: its patterns get IDs of their own.
        lib.reset(foundation::TBaseObject::CreateWithID<catalogue::TProjectTileLib>(nullptr, 40));
    }
    // The random source and the cell factory live outside the fixture, and some tests install
    // lambdas that capture their own locals by reference. Clearing both here keeps a later test
    // from calling into a stack frame that is gone, and lets the factory test start with no
    // factory installed.
    void TearDown() override {
        catalogue::SetTileRandomSource(nullptr);
        catalogue::SetPatternCellFactory({});
    }
    // Sizes are in millimetres, while cell vectors and meshes are in metres: a width of 300
    // becomes 0.3 there. The returned pattern belongs to the set, so tests keep the plain pointer
    // and do not free it.
    TTilePattern* AddSized(const std::string& name, double w, double h, const std::string& variant = "") {
        return cattest::AddSizedTile(lib.get(), name, w, h, variant);
    }
};

// The orientation number packs two choices. Halving it gives the quarter turns, and an odd number
// of turns swaps width and height; the lowest bit adds the row vector to the step. So 3 is one
// turn plus the bit: the sides swap to 602 and 302 mm with the gap, and the step becomes (0.602,
// 0.302) with a row of 0.302.
TEST_F(TilePatterns, CellGeometryOfA300x600TileWithA2mmGap) {
    TTilePattern* p = AddSized("Stone", 300, 600);
    const TVec3d x{1, 0, 0}, y{0, 1, 0};
    // Expected vectors for one orientation, in metres. The gap is counted once per side: 300 mm
    // plus 2 mm gives 0.302. Orientations 4 and 7 repeat the results of 0 and 3, because a half
    // turn leaves the size of the box as it was.
    struct Case {
        int k;
        TVec3d step, row;
    } cases[] = {
        {0, {0.302, 0, 0}, {0, 0.602, 0}}, {1, {0.302, 0.602, 0}, {0, 0.602, 0}},
        {2, {0.602, 0, 0}, {0, 0.302, 0}}, {3, {0.602, 0.302, 0}, {0, 0.302, 0}},
        {4, {0.302, 0, 0}, {0, 0.602, 0}}, {7, {0.602, 0.302, 0}, {0, 0.302, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        TVec3d row, step;
        p->CellGeometry(c.k, row, 0.002, step, x, y);
        // The compared values are sums such as 0.3 + 0.002, which may differ from the literal
        // 0.302 in the last bits, hence the comparison with a few units of tolerance. The x part
        // of the row must be exactly zero.
        EXPECT_DOUBLE_EQ(step.x, c.step.x);
        EXPECT_DOUBLE_EQ(step.y, c.step.y);
        EXPECT_DOUBLE_EQ(row.y, c.row.y);
        EXPECT_EQ(row.x, 0.0);
    }
    // A row along the Y axis: the grown box in the basis of the row.
    TVec3d row, step;
    // Here the step runs along Y and the rows go towards negative X. The tile itself has not
    // turned, so the step takes its height, 600 + 2, and the row its width, 300 + 2, with the sign
    // of the given direction. Orientation 2 below exchanges the two lengths.
    p->CellGeometry(0, row, 0.002, step, y, {-1, 0, 0});
    EXPECT_DOUBLE_EQ(step.y, 0.602);
    EXPECT_DOUBLE_EQ(row.x, -0.302);
    p->CellGeometry(2, row, 0.002, step, y, {-1, 0, 0});
    EXPECT_DOUBLE_EQ(step.y, 0.302);
    EXPECT_DOUBLE_EQ(row.x, -0.602);

    // Valid orientations run from 0 to 7, so these are the nearest values outside on both sides.
    // The try block is used instead of EXPECT_THROW because the message, with the refused number
    // in it, is checked too; ADD_FAILURE reports the case where nothing was thrown.
    for (int bad : {8, -1}) {
        try {
            p->CellGeometry(bad, row, 0.002, step, x, y);
            ADD_FAILURE() << "no exception for " << bad;
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), "Unknown orientation " + std::to_string(bad));
        }
        EXPECT_THROW(p->SizeForOrientation(bad), std::exception);
    }
    // Both results are whole millimetres without the gap. Orientation 1 has no quarter turn and
    // gives the width, 300; orientation 6 is three quarter turns, so the sides are swapped and the
    // pitch is the height, 600.
    EXPECT_EQ(p->SizeForOrientation(1), 300);
    EXPECT_EQ(p->GetCellPitch(6), 600);
    EXPECT_FALSE(p->IsWide());
    EXPECT_FALSE(p->IsSingleTile());
    // The angle is minus a quarter turn times the orientation halved and rounded down: 1 gives 0,
    // 3 gives -90 degrees and 7 gives -270 degrees. The lowest bit shifts cells but does not
    // rotate them.
    EXPECT_EQ(catalogue::OrientationAngle(1), 0.0);
    EXPECT_EQ(catalogue::OrientationAngle(3), -std::numbers::pi / 2);
    EXPECT_EQ(catalogue::OrientationAngle(7), -3 * std::numbers::pi / 2);
    // The key carries the name, width and height of the tile. FindByKey and the loading of a group
    // by its key rely on this text, so a change of its format reaches beyond this check.
    EXPECT_EQ(p->TileKey(), "0:Stone:300:600");
    EXPECT_EQ(p->GetSourceObject(), p);
}

// Two ways into the set with different rules for duplicates: AddTile makes another pattern even
// for a tile the set already has, while AddTiles takes in just the unknown ones of a list.
TEST_F(TilePatterns, AddTileAddsAgainAddTilesSkipsKnownTiles) {
    TTilePattern* first = AddSized("Stone", 300, 300);
    foundation::TOwned<TTileInfo> tile(foundation::TBaseObject::New<TTileInfo>(nullptr));
    tile->Assign(first->TileInfo());
    TTilePattern* second = nullptr;
    // The tile stays with its TOwned holder and is copied from again below, so the set must not
    // take it over. The new pattern comes back through the second argument and equals the first by
    // content while being another object.
    EXPECT_TRUE(lib->AddTile(tile.get(), second));
    EXPECT_EQ(lib->Count, 2);
    EXPECT_TRUE(first->IsSamePattern(second));

    foundation::TOwned<catalogue::TTilesList> list(
        foundation::TBaseObject::New<catalogue::TTilesList>(nullptr));
    auto* known = static_cast<TTileInfo*>(list->CreateItem(foundation::ClassOf<TTileInfo>()));
    known->Assign(tile.get());
    auto* fresh = static_cast<TTileInfo*>(list->CreateItem(foundation::ClassOf<TTileInfo>()));
    fresh->TileName = "Clay";
    fresh->Width = fresh->Height = 200;
    // The list holds a copy of Stone, which is known, and Clay, which is not. Only Clay goes in,
    // so the count rises from 2 to 3, and Clay is appended at index 2.
    lib->AddTiles(list.get(), false);
    EXPECT_EQ(lib->Count, 3);
    int index = -1;
    EXPECT_TRUE(lib->FindTile(fresh, index));
    EXPECT_EQ(index, 2);

    // This tile has been given a width but no height, so it has no area to lay. AddTile answers
    // false for it and for a null tile, and the count stays at 3 after both.
    auto* flat = static_cast<TTileInfo*>(list->CreateItem(foundation::ClassOf<TTileInfo>()));
    flat->Width = 100;
    TTilePattern* none = nullptr;
    EXPECT_FALSE(lib->AddTile(flat, none));
    EXPECT_FALSE(lib->AddTile(nullptr, none));
    EXPECT_EQ(lib->Count, 3);
    TTilePattern* byKey = nullptr;
    EXPECT_TRUE(lib->FindByKey("0:Clay:200:200", byKey, false));
    EXPECT_EQ(byKey, lib->Pattern(2));
}

// A scene that reports the given patterns in use (command 45).
class TUsingScene : public foundation::TBaseObject {
public:
    // Patterns to report as in use. The pointers are borrowed from the set; an empty vector still
    // answers the request, with the meaning that nothing is used.
    std::vector<TTilePattern*> Used;
    // Answers through the parameter object: the patterns are added to the caller's list, and
    // nothing is returned. Other commands are left without any effect, so the scene can stand in
    // wherever the set asks only this one question.
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override {
        if (code != foundation::cmEnumTileTextures) return;
        auto* p = dynamic_cast<foundation::TEnumTexturesParams*>(params);
        for (TTilePattern* pattern : Used)
            p->Items->Add(pattern);
    }
};

// The same write routine serves two purposes, told apart by the writeAll flag. A full save leaves
// out patterns the scene does not report, whereas a write without the flag must keep them, or an
// undo step would lose tiles that have not been laid yet.
TEST_F(TilePatterns, ASaveDropsUnusedPatternsAnUndoStepKeepsThem) {
    TTilePattern* used = AddSized("Used", 300, 300);
    AddSized("Unused", 200, 200);
    foundation::TOwned<TUsingScene> scene(foundation::TBaseObject::New<TUsingScene>(nullptr));
    scene->Used = {used};
    lib->Scene = scene.get();

    // Writes the set to memory, reads it back into a fresh set and returns the tile names in
    // order. The stream stands at its end after the write, so it has to be rewound before the
    // load. A fresh target shows what was really in the stream and not what lib still holds.
    auto roundTrip = [&](bool writeAll) {
        foundation::TMemoryStream stream;
        foundation::SaveClusterFile(stream, lib.get(), 1, 40, 0, writeAll);
        foundation::TOwned<TTileLib> back(foundation::TBaseObject::New<TTileLib>(nullptr));
        stream.SetPosition(0);
        EXPECT_EQ(foundation::LoadClusterFile(stream, back.get(), 1, 40), foundation::clrOK);
        std::vector<std::string> names;
        for (int i = 0; i < back->Count; ++i)
            names.push_back(back->Pattern(i)->TileInfo()->TileName);
        return names;
    };
    EXPECT_EQ(roundTrip(false), (std::vector<std::string>{"Used", "Unused"}));
    EXPECT_EQ(roundTrip(true), (std::vector<std::string>{"Used"}));
    EXPECT_EQ(lib->Count, 2); // saving removes nothing from the set itself
}

// A group in the set's data whose class is not a pattern makes the whole load fail. The set must
// also stay empty, so that a caller that sees the error is not left with part of a set.
TEST_F(TilePatterns, ATileSetGroupOfAnotherClassIsDamage) {
    foundation::TMemoryStream stream;
    {
        // The body is written first and then wrapped as a cluster part. Flush has to come before
        // WriteClusterPart, since the writer may still hold data that has not reached the body
        // stream.
        foundation::TMemoryStream body;
        foundation::TClusterWriter w(body);
        w.BeginObject(scene::roleChildItem, "TRandomPatternItem", "x", 0);
        w.EndObject();
        w.BeginObject(scene::roleChildItem, "TTileInfo", "y", 0);
        w.EndObject();
        w.Flush();
        catalogue::WriteClusterPart(stream, 1, 40, 0, body);
    }
    stream.SetPosition(0);
    EXPECT_NE(catalogue::LoadCatalogueClusterFile(stream, lib.get(), 1, 40), foundation::clrOK);
    EXPECT_EQ(lib->Count, 0);
}

// A group can name a class other than a pattern and still be accepted, provided the set already
// has a pattern with the group's key. Its content then goes into that existing pattern; without
// one, the same bytes count as damage.
TEST_F(TilePatterns, AGroupOfAnotherRegisteredClassRefillsThePatternOfItsKey) {
    TTilePattern* stone = AddSized("Stone", 300, 300);
    stone->TileInfo()->Images->Add()->SetFileName("old.jpg");
    // The refill: a tile of the same key with two pictures of its own.
    foundation::TOwned<catalogue::TPatternTileInfo> refill(
        foundation::TBaseObject::New<catalogue::TPatternTileInfo>(nullptr));
    // Assign brings over the name and size, which make up the key, and also the old picture. The
    // pictures are cleared afterwards so that the refill holds just its own two.
    refill->Assign(stone->TileInfo());
    refill->Images->Clear();
    refill->Images->Add()->SetFileName("new1.jpg");
    refill->Images->Add()->SetFileName("new2.jpg");
    refill->Waste = 0.05;

    foundation::TMemoryStream stream;
    {
        foundation::TMemoryStream body;
        foundation::TClusterWriter w(body);
        foundation::TClusterWriteContext context;
        context.Writer = &w;
        context.WriteAll = true;
        // The group is filed under the key of the existing pattern, and the key is what the load
        // uses to find the object to refill. WriteAll is set so that the nested tile is written in
        // full and not only as far as it has changed.
        w.BeginObject(scene::roleChildItem, "TTileInfo", stone->TileKey(), 0);
        w.WriteObject(context, refill.get(), catalogue::rolePatternTile);
        w.EndObject();
        w.Flush();
        catalogue::WriteClusterPart(stream, 1, 40, 0, body);
    }
    stream.SetPosition(0);
    ASSERT_EQ(catalogue::LoadCatalogueClusterFile(stream, lib.get(), 1, 40), foundation::clrOK);
    // The refill must keep the pattern object itself, since pointers to it may be held elsewhere,
    // and must replace the pictures instead of adding to them. Adding would give three pictures,
    // with old.jpg still at index 0.
    ASSERT_EQ(lib->Count, 1);
    ASSERT_EQ(lib->Pattern(0), stone);
    ASSERT_EQ(stone->TileInfo()->Images->Count, 2);
    EXPECT_EQ(stone->TileInfo()->Images->Item(0)->FileName, "new1.jpg");
    EXPECT_EQ(stone->TileInfo()->Waste, 0.05);

    // The same group without a pattern of its key would put another class into the set: damage.
    lib->Clear();
    // The bytes are the same as in the successful load; only the emptied set differs. The failure
    // therefore comes from the missing pattern and not from the data.
    stream.SetPosition(0);
    EXPECT_NE(catalogue::LoadCatalogueClusterFile(stream, lib.get(), 1, 40), foundation::clrOK);
    EXPECT_EQ(lib->Count, 0);
}

TEST_F(TilePatterns, MeshesMapTheOutlineOntoThePicture) {
    foundation::TOwned<catalogue::TTilesList> list(
        foundation::TBaseObject::New<catalogue::TTilesList>(nullptr));
    // The folder in the test data describes one tile of 300 x 600 mm with a diamond outline, so
    // the mesh is smaller than its picture and a mapping by bounding box corners alone would not
    // be enough.
    list->ScanFolder(cattest::DataFile("tiles") / "12-345 (white)#Stone+300+600+M2", false);
    TTilePattern* diamond = nullptr;
    ASSERT_TRUE(lib->AddTile(list->Tile(0), diamond));
    diamond->BuildTileMesh();
    render::TMeshData* mesh = diamond->Mesh;
    ASSERT_EQ(mesh->Vertices->Count, 6); // the diamond as two triangles
    ASSERT_EQ(mesh->TexCoords->Count, 6);
    // Vertices are in metres around the tile's centre, texture coordinates run from 0 to 1 with v
    // pointing down. At the left edge x is -0.15, so -150 / 300 + 0.5 gives 0; at the top y is
    // 0.3, so -300 / 600 + 0.5 also gives 0.
    for (int i = 0; i < 6; ++i) {
        foundation::TVec3s v = mesh->Vertices->List()[i], t = mesh->TexCoords->List()[i];
        EXPECT_NEAR(t.x, v.x * 1000 / 300 + 0.5, 1e-6);
        EXPECT_NEAR(t.y, -v.y * 1000 / 600 + 0.5, 1e-6);
        EXPECT_GE(t.x, -1e-6);
        EXPECT_LE(t.x, 1 + 1e-6);
    }
    TTilePattern* plain = AddSized("Plain", 200, 100);
    plain->BuildTileMesh();
    ASSERT_EQ(plain->Mesh->Vertices->Count, 6);
    // A 200 x 100 mm tile spans -0.1 to 0.1 and -0.05 to 0.05, and its first vertex is the upper
    // left corner. The second has v = 1, the lower edge. The binormal points to negative Y because
    // v grows downwards.
    EXPECT_EQ(plain->Mesh->Vertices->List()[0].x, -0.1f);
    EXPECT_EQ(plain->Mesh->Vertices->List()[0].y, 0.05f);
    EXPECT_EQ(plain->Mesh->TexCoords->List()[1].y, 1.0f);
    EXPECT_EQ(plain->Mesh->Binormals->List()[5].y, -1.0f);
    foundation::TBox3d box;
    foundation::TMat4d shift = foundation::IdentityMat4d;
    // The translation sits in the fourth row of the matrix. Moving by 1 m takes the left edge from
    // -0.1 to 0.9, which shows that the box is transformed and not only measured in the tile's own
    // coordinates.
    shift[3].x = 1;
    ASSERT_TRUE(plain->GetBoundingBox(box, &shift));
    EXPECT_DOUBLE_EQ(box.min.x, 0.9);
}

// The cells the fake tiling layer made, with what the pattern told them.
struct TFakeCell {
    // The starting values differ from what the factory calls set: no tile, an orientation outside
    // 0 to 7, zero vectors. A setter that was not called therefore shows up in the checks.
    TTilePattern* Tile = nullptr;
    int Orientation = -1;
    TVec3d Step{}, Moved{};
};
// The record is shared by the factory's lambdas, which capture nothing, and the test body. It
// outlives a single test, so a test has to clear it before use.
std::vector<TFakeCell>& FakeCells() {
    static std::vector<TFakeCell> cells;
    return cells;
}

TEST_F(TilePatterns, NewCellGoesThroughTheInstalledFactory) {
    TTilePattern* p = AddSized("Stone", 300, 600);
    EXPECT_EQ(p->NewCell(nullptr, 0, {0, 1, 0}, {1, 0, 0}, {}, {}, true, 0.002), nullptr); // no factory
    FakeCells().clear();
    // Stands for every cell the factory makes; just its address matters. Being static, it can be
    // returned by a lambda without captures. Since all cells share the address, the setters write
    // to the last record, which works because a cell is set up completely before the next one is
    // made.
    static foundation::TObject cellToken;
    catalogue::TPatternCellFactory factory;
    factory.MakeCell = [](foundation::TObject*) -> foundation::TObject* {
        FakeCells().emplace_back();
        return &cellToken;
    };
    factory.SetTile = [](foundation::TObject*, TTilePattern* t) { FakeCells().back().Tile = t; };
    factory.SetOrientation = [](foundation::TObject*, std::int32_t k) { FakeCells().back().Orientation = k; };
    factory.SetStepVector = [](foundation::TObject*, const TVec3d& s) { FakeCells().back().Step = s; };
    factory.MoveBy = [](foundation::TObject*, const TVec3d& m) { FakeCells().back().Moved = m; };
    catalogue::SetPatternCellFactory(factory);

    // With the flag true the pattern works out the step itself: orientation 2 puts the 600 mm side
    // along X, so 0.602, and the cell is moved by half of the 0.4 offset. With the flag false the
    // given vector (9, 9, 9) is passed on as the step and the cell is not moved.
    EXPECT_EQ(p->NewCell(nullptr, 2, {0, 1, 0}, {1, 0, 0}, {0, 0.4, 0}, {9, 9, 9}, true, 0.002), &cellToken);
    EXPECT_EQ(p->NewCell(nullptr, 1, {0, 1, 0}, {1, 0, 0}, {0, 0.4, 0}, {9, 9, 9}, false, 0.002), &cellToken);
    ASSERT_EQ(FakeCells().size(), 2u);
    EXPECT_EQ(FakeCells()[0].Tile, p);
    EXPECT_EQ(FakeCells()[0].Orientation, 2);
    EXPECT_DOUBLE_EQ(FakeCells()[0].Step.x, 0.602);
    EXPECT_DOUBLE_EQ(FakeCells()[0].Moved.y, 0.2);
    EXPECT_EQ(FakeCells()[1].Step.x, 9);
    EXPECT_EQ(FakeCells()[1].Moved.y, 0);
}

// Draws one tile cut by a contour and checks the triangles that arrive in the batch, first by
// their bounds along X and then by their total area. The area alone would accept a piece in the
// wrong place, the bounds alone one with gaps or overlaps.
TEST_F(TilePatterns, AClippedPieceBatchesExactlyTheCommonArea) {
    render::fake::TFakeRenderSetup setup;
    TTilePattern* p = AddSized("Stone", 300, 300);
    p->TileInfo()->Images->Add()->SetFileName("missing.jpg");
    p->BuildTileMesh();
    // The clip covers the tile's upper right quarter and more.
    foundation::TOwned<geometry::TContours> clip(
        geometry::TContours::CreateRectangleFromBox(nullptr, {{0, 0, 0}, {1, 1, 0}}));
    foundation::TOwned<render::TMaterialMeshes> batches(
        foundation::TBaseObject::New<render::TMaterialMeshes>(nullptr));
    render::TRenderPass pass;
    pass.Context = setup.Context;
    foundation::TMat4d cell = foundation::IdentityMat4d;
    // The clip is given in the tile's own coordinates, while the batch holds placed vertices. The
    // tile reaches from -0.15 to 0.15 and the clip from 0 to 1, so the piece spans 0 to 0.15 in
    // the tile and 2 to 2.15 after the move.
    cell[3].x = 2; // the cell lies 2 m to the right
    p->DrawClippedTile(pass, clip.get(), nullptr, cell, 0, batches.get());
    ASSERT_EQ(batches->Count, 1);
    render::TMaterialMeshData* batch = batches->Batch(0);
    EXPECT_EQ(batch->Material, p->Materials->MaterialAt(0));
    EXPECT_EQ(batch->Material->BatchOrder(), -1);
    double area = 0;
    const foundation::TVec3s* v = batch->Vertices->List();
    // Half the cross product of two edges is the area of a triangle. The absolute value makes the
    // sum independent of the direction in which the corners run, so a different triangulation of
    // the same piece still passes. The expected total is 0.15 * 0.15 = 0.0225.
    for (std::int32_t t = 0; t < batch->GetTriangleCount(); ++t) {
        auto c = batch->GetTriangle(t);
        double ax = v[c[1]].x - v[c[0]].x, ay = v[c[1]].y - v[c[0]].y;
        double bx = v[c[2]].x - v[c[0]].x, by = v[c[2]].y - v[c[0]].y;
        area += std::fabs(ax * by - ay * bx) / 2;
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(v[c[k]].x, 2.0f - 1e-6f);
            EXPECT_LE(v[c[k]].x, 2.15f + 1e-6f);
        }
    }
    EXPECT_NEAR(area, 0.15 * 0.15, 1e-6); // single-precision vertices
    EXPECT_EQ(p->Mesh, nullptr);          // the full mesh is rebuilt by the next draw
    // The missing picture's material takes the placeholder, its bump map the generated map.
    EXPECT_EQ(p->Materials->MaterialAt(0)->Textures->FindInfo("baseMap")->Texture->Name, "no texture");
    EXPECT_EQ(p->Materials->MaterialAt(0)->Textures->FindInfo("bumpMap")->Texture->Name, "300+300.nm");
    EXPECT_EQ(p->Materials->MaterialAt(0)->Levels.y, 1.0f);
}

// The index follows from the random number times the picture count, rounded down. With three
// pictures 0.34 gives 1.02 and so index 1, and 0.999 gives 2.997 and so index 2, the last valid
// one. Without pictures the answer is -1, before any source is installed.
TEST_F(TilePatterns, RandomImageIndexTakesTheInjectedNumber) {
    TTilePattern* p = AddSized("Stone", 300, 300);
    EXPECT_EQ(p->RandomImageIndex(), -1);
    for (int i = 0; i < 3; ++i)
        p->TileInfo()->Images->Add();
    double r = 0.0;
    // The lambda reads r through a reference, so the loop can change the next number without
    // installing a new source.
    catalogue::SetTileRandomSource([&] { return r; });
    for (auto [value, index] : {std::pair{0.0, 0}, {0.34, 1}, {0.999, 2}}) {
        r = value;
        EXPECT_EQ(p->RandomImageIndex(), index);
    }
}

// The pick adds up the shares in order and takes the first member whose running sum reaches the
// random number. With 0.5 and 0.5, a number of 0.7 passes the first sum and stops at the second,
// 1.0, so B is picked.
TEST_F(TilePatterns, RandomPatternPicksByShares) {
    TTilePattern* a = AddSized("A", 300, 300);
    TTilePattern* b = AddSized("B", 300, 300);
    TRandomTilesPattern* set = lib->NewRandomPattern();
    EXPECT_EQ(set->GetSetName(), catalogue::EmptySetName);
    EXPECT_EQ(set->PickCellPattern(), nullptr);
    double r = 0;
    catalogue::SetTileRandomSource([&] { return r; });
    // The last three rows hold the edge cases. Shares of 0.2 and 0.2 reach only 0.4, so 0.9 finds
    // no member and falls back to the first; scaling the shares to 1 would have given B. The
    // comparison includes equality: 0.0 picks A even with a share of 0, and 0.5 still picks A.
    struct Case {
        double shareA, shareB, r;
        TTilePattern* expected;
    } cases[] = {
        {0.5, 0.5, 0.3, a}, {0.5, 0.5, 0.7, b}, {0.2, 0.2, 0.9, a}, {0.0, 1.0, 0.0, a}, {0.5, 0.5, 0.5, a},
    };
    ASSERT_TRUE(set->AddPattern(a, 0.5));
    ASSERT_TRUE(set->AddPattern(b, 0.5));
    // The set has no name or size of its own here: the title is built from the first member and
    // the width is the one its members share. That is why it answers with EmptySetName before the
    // first member is added.
    EXPECT_EQ(set->GetSetName(), "Набор: A");
    EXPECT_EQ(set->GetWidth(), 300);
    for (const Case& c : cases) {
        set->SetShare(0, c.shareA);
        set->SetShare(1, c.shareB);
        r = c.r;
        EXPECT_EQ(set->PickCellPattern(), c.expected) << c.shareA << " " << c.shareB << " " << c.r;
    }
    // Membership in a random pattern counts as use. A cannot be removed, and a clean-up with an
    // empty list of used patterns also leaves both members and the random pattern, so the count
    // stays at 3.
    EXPECT_TRUE(lib->IsUsedByRandomPattern(a->TileInfo()));
    EXPECT_FALSE(lib->RemoveUnlessUsed(a->TileInfo()));
    EXPECT_TRUE(lib->RemoveEntriesNotInUse({}));
    EXPECT_EQ(lib->Count, 3);
}

// Members must be ordinary tiles of one size, without repeats. The refused ones are a tile of
// another size, a second pattern object with A's name and size, another random pattern, and null.
// The repeat shows that patterns are compared by content and not by address.
TEST_F(TilePatterns, RandomPatternRefusalsAndTheEmptySet) {
    TTilePattern* a = AddSized("A", 300, 300);
    TTilePattern* other = AddSized("Big", 600, 300);
    TTilePattern* again = AddSized("A", 300, 300);
    TRandomTilesPattern* set = lib->NewRandomPattern();
    TRandomTilesPattern* nested = lib->NewRandomPattern();
    ASSERT_TRUE(set->AddPattern(a, 1));
    EXPECT_FALSE(set->AddPattern(other, 1));
    EXPECT_FALSE(set->AddPattern(again, 1));
    EXPECT_FALSE(set->AddPattern(nested, 1));
    EXPECT_FALSE(set->AddPattern(nullptr, 1));
    EXPECT_EQ(set->Count(), 1);
    // Taking out the last member returns the set to the state of a new one: the empty title and a
    // size of 0, with nothing remembered of the member that left.
    set->RemoveItem(0);
    EXPECT_EQ(set->Count(), 0);
    EXPECT_EQ(set->GetSetName(), catalogue::EmptySetName);
    EXPECT_EQ(set->GetWidth(), 0);
    EXPECT_EQ(set->GetHeight(), 0);
}

TEST_F(TilePatterns, ANewRandomPatternIsAnUndoStepOfItsOwn) {
    scene::ResetSceneServices();
    foundation::TOwned<foundation::TChangeMonitor> monitor(
        foundation::TBaseObject::New<foundation::TChangeMonitor>(nullptr));
    // The root is set before the journal is made current, so the monitor already knows which
    // object its steps belong to when the first tile is added.
    monitor->Root = lib.get();
    foundation::ScopedJournal journal(monitor.get());
    TTilePattern* a = AddSized("A", 300, 300);
    TTilePattern* b = AddSized("B", 300, 300);
    // The tiles added before are closed as a step of their own, not merged with the new set.
    TRandomTilesPattern* set = lib->NewRandomPattern();
    // No step was committed by the test so far. The one step in the monitor is the one
    // NewRandomPattern closed for the tiles A and B before it added the new pattern.
    ASSERT_EQ(monitor->Count, 1);
    ASSERT_TRUE(set->AddPattern(a, 0.5));
    ASSERT_TRUE(set->AddPattern(b, 0.5));
    // The dispersion editor closes the set's step with the same code when it closes.
    scene::CommitUndoStep(catalogue::RandomPatternStepCode);
    ASSERT_EQ(monitor->Count, 2);
    ASSERT_EQ(lib->Count, 3);

    // Undo takes back the random pattern and its memberships in one go. The two tiles belong to
    // the earlier step and stay, and they no longer count as used.
    ASSERT_TRUE(monitor->Undo());
    ASSERT_EQ(lib->Count, 2);
    EXPECT_EQ(lib->Pattern(0)->TileInfo()->TileName, "A");
    EXPECT_EQ(lib->Pattern(1)->TileInfo()->TileName, "B");
    EXPECT_FALSE(lib->IsUsedByRandomPattern(lib->Pattern(0)->TileInfo()));
    ASSERT_TRUE(monitor->Redo());
    ASSERT_EQ(lib->Count, 3);
    // The pattern is looked up again by its index. Undo took the first object out of the set, so
    // the pointer from before the undo must not be relied on after a redo.
    auto* again = dynamic_cast<TRandomTilesPattern*>(lib->Pattern(2));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Count(), 2);

    // Inside a locked journal the close waits with the set's code.
    monitor->BeginUpdate();
    // While the monitor is locked the step cannot be closed at once; the code is kept in
    // DeferredCode instead. EndUpdate then carries out the waiting close, which raises the count
    // from 2 to 3.
    lib->NewRandomPattern();
    EXPECT_EQ(monitor->DeferredCode, catalogue::RandomPatternStepCode);
    monitor->EndUpdate();
    EXPECT_EQ(monitor->Count, 3);
}

// The set as text: one line per object with its class and ID, tiles with their fields.
std::string DumpSet(foundation::TBaseObject* root) {
    // Comparing two dumps compares whole states in a single check, IDs included, so undo and redo
    // have to bring back the same objects' IDs and not just equal tiles. The writer lives in an
    // inner block so that it has finished with the stream before the text is taken.
    std::stringstream out;
    {
        foundation::TTextFile writer(static_cast<std::ostream&>(out), foundation::TTextFile::fmCreate);
        root->Dump(&writer, "");
    }
    return out.str();
}

// Walks through three steps, of one, one and two tiles, and compares a dump at each boundary in
// both directions. The scene reports nothing as used, so a clean-up of unused patterns that got
// into the undo path would show as missing tiles.
TEST_F(TilePatterns, UndoOfAStepThatOnlyAddedTilesTakesThemOutAgain) {
    scene::ResetSceneServices();
    foundation::TOwned<foundation::TChangeMonitor> monitor(
        foundation::TBaseObject::New<foundation::TChangeMonitor>(nullptr));
    monitor->Root = lib.get();
    foundation::ScopedJournal journal(monitor.get());
    // As in a project: the set asks its scene which patterns are in use (none here).
    foundation::TOwned<TUsingScene> scene(foundation::TBaseObject::New<TUsingScene>(nullptr));
    lib->Scene = scene.get();
    AddSized("A", 300, 300);
    monitor->CommitStep(1);
    const std::string before = DumpSet(lib.get());

    // One tile in a step of its own, then two in the next.
    {
        // A catalogue tile with a picture and a relief map.
        foundation::TOwned<TTileInfo> tile(foundation::TBaseObject::New<TTileInfo>(nullptr));
        tile->TileName = "B";
        tile->Width = 200;
        tile->Height = 400;
        tile->Variant = "matt";
        tile->Images->Add()->SetFileName("b.jpg");
        tile->ReliefResource()->GetStream()->Write("relief", 6);
        TTilePattern* pattern = nullptr;
        ASSERT_TRUE(lib->AddTile(tile.get(), pattern));
    }
    // The source tile is gone when the step is closed, so what the step records must come from the
    // pattern's own copy, including the picture and the relief data.
    monitor->CommitStep(1);
    const std::string withB = DumpSet(lib.get());
    AddSized("C", 100, 100);
    AddSized("D", 150, 150);
    monitor->CommitStep(1);
    const std::string withCD = DumpSet(lib.get());
    ASSERT_EQ(lib->Count, 4);

    // C and D share a step and leave together, from 4 patterns to 2. The next undo takes B alone.
    // The first step is left in place, so the set ends with A as it was in the first dump.
    ASSERT_TRUE(monitor->Undo());
    EXPECT_EQ(lib->Count, 2);
    EXPECT_EQ(DumpSet(lib.get()), withB);
    ASSERT_TRUE(monitor->Undo());
    ASSERT_EQ(lib->Count, 1);
    EXPECT_EQ(lib->Pattern(0)->TileInfo()->TileName, "A");
    EXPECT_EQ(DumpSet(lib.get()), before);

    ASSERT_TRUE(monitor->Redo());
    ASSERT_EQ(lib->Count, 2);
    EXPECT_EQ(lib->Pattern(1)->TileInfo()->TileName, "B");
    EXPECT_EQ(lib->Pattern(1)->TileInfo()->Images->Count, 1);
    EXPECT_EQ(DumpSet(lib.get()), withB);
    ASSERT_TRUE(monitor->Redo());
    EXPECT_EQ(DumpSet(lib.get()), withCD);
    // And back once more: the redone patterns are again ones the step made.
    ASSERT_TRUE(monitor->Undo());
    EXPECT_EQ(DumpSet(lib.get()), withB);
    // A new step after an undo: its tile goes again with its own undo.
    AddSized("E", 120, 120);
    // The set holds A and B at this point, so E makes three. Undoing its step must remove E only
    // and must not be confused by the undone step with C and D that came before it.
    monitor->CommitStep(1);
    ASSERT_EQ(lib->Count, 3);
    ASSERT_TRUE(monitor->Undo());
    EXPECT_EQ(DumpSet(lib.get()), withB);
}

// A project-like root: the tile set is one of its parts, with the fixed ID of the project's.
class TSetHolder : public foundation::TBaseObject, public foundation::IClusteredIO {
public:
    catalogue::TProjectTileLib* Set = nullptr;
    // The set is made together with the holder and belongs to it. Its fixed ID matters for the
    // round trips: undo and redo find the part they have to change by ID.
    void Create(foundation::TObject* owner) override {
        TBaseObject::Create(owner);
        Set = CreateWithID<catalogue::TProjectTileLib>(this, 40);
    }
    void AfterCreate() override {
        TBaseObject::AfterCreate();
        Include(Set);
    }
    // The set is freed before the base class is taken down, while its owner is still intact.
    void Destroy() override {
        foundation::FreeAndNil(Set);
        TBaseObject::Destroy();
    }
    // Writes the holder's own record, then the set as a child, then closes the object. The two
    // conditions let a write carry only the parts that are needed, but the end is written in
    // either case. The role given here must match the one CreateChild answers to.
    void Write(foundation::TClusterWriteContext& context) override {
        if (foundation::WritesOwnRecords(context, this)) foundation::WriteObjectIDRecord(context, this);
        if (foundation::WritesChildren(context, this)) context.Writer->WriteObject(context, Set, 0x26001);
        foundation::EndObjectWrite(context, this);
    }
    int ReadRecord(foundation::TClusterReadContext& context) override {
        return foundation::ReadObjectIDRecord(context, this) ? foundation::rrHandled : foundation::rrNotMine;
    }
    // Hands out the set that already exists instead of making one, so a load or an undo changes it
    // in place and the pointer kept in TJournaledSet stays valid. Any other role gets null.
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext&, std::uint32_t role,
                                         const std::string&, const std::string&, std::uint32_t) override {
        return role == 0x26001 ? Set : nullptr;
    }
};

// The tile set of a project-like root whose changes a journal of its own keeps (the current
// journal while it lives); with a scene that uses none of the patterns when asked.
struct TJournaledSet {
    // The order of the members matters, as they are destroyed from the last to the first: the
    // journal goes before its monitor, and the monitor before the root it watches. Set is a
    // borrowed pointer into Root.
    foundation::TOwned<TSetHolder> Root;
    TTileLib* Set = nullptr;
    foundation::TOwned<TUsingScene> Scene;
    foundation::TOwned<foundation::TChangeMonitor> Monitor;
    std::unique_ptr<foundation::ScopedJournal> Journal;

    explicit TJournaledSet(bool withScene = false) {
        scene::ResetSceneServices();
        Root.reset(foundation::TBaseObject::CreateWithID<TSetHolder>(nullptr, 500));
        Set = Root->Set;
        if (withScene) {
            Scene.reset(foundation::TBaseObject::New<TUsingScene>(nullptr));
            Set->Scene = Scene.get();
        }
        Monitor.reset(foundation::TBaseObject::New<foundation::TChangeMonitor>(nullptr));
        Monitor->Root = Root.get();
        // The journal is installed last, so the making of the root and the linking of the scene
        // are not recorded as part of the first step.
        Journal = std::make_unique<foundation::ScopedJournal>(Monitor.get());
    }
    ~TJournaledSet() { Journal.reset(); }
    // A tile of 300 x 300 mm added to the set, with a picture file of its name when asked.
    void Add(const std::string& name, bool picture) {
        // The temporary tile is freed on return; the set keeps its own pattern. A failed ASSERT
        // here only leaves this function, so the calling test goes on.
        foundation::TOwned<TTileInfo> tile(foundation::TBaseObject::New<TTileInfo>(nullptr));
        tile->TileName = name;
        tile->Width = tile->Height = 300;
        if (picture) tile->Images->Add()->SetFileName(name + ".jpg");
        TTilePattern* pattern = nullptr;
        ASSERT_TRUE(Set->AddTile(tile.get(), pattern));
    }
};

TEST_F(TilePatterns, UndoOfAddedTilesInASetBelowTheProjectRoot) {
    TJournaledSet held;
    auto& root = held.Root;
    TTileLib* set = held.Set;
    auto& monitor = held.Monitor;
    auto add = [&](const std::string& name) { held.Add(name, true); };
    // A step that adds the tile to the set of one: undone, the set is as it was; redone, as the
    // step left it (its dump in added).
    auto addUndoRedo = [&](const std::string& name, std::string& added) {
        // Expects a set of exactly one tile at the start, as the counts 2 and 1 below show. The
        // dump comes back through a parameter because ASSERT macros need a function without a
        // return value, which is also why the callers wrap the call in ASSERT_NO_FATAL_FAILURE.
        const std::string before = DumpSet(root.get());
        add(name);
        monitor->CommitStep(1);
        added = DumpSet(root.get());
        ASSERT_EQ(set->Count, 2);
        ASSERT_TRUE(monitor->Undo());
        EXPECT_EQ(set->Count, 1);
        EXPECT_EQ(DumpSet(root.get()), before);
        ASSERT_TRUE(monitor->Redo());
        EXPECT_EQ(DumpSet(root.get()), added);
    };
    add("A");
    monitor->CommitStep(1);
    std::string after;
    ASSERT_NO_FATAL_FAILURE(addUndoRedo("B", after));

    // A step that only took a tile out, then one that only added a tile.
    ASSERT_TRUE(set->RemoveUnlessUsed(set->Pattern(0)->TileInfo()));
    // With A removed the set holds only B, which again meets the helper's need for a single tile.
    // The helper then adds C.
    monitor->CommitStep(1);
    std::string withC;
    ASSERT_NO_FATAL_FAILURE(addUndoRedo("C", withC));
    // The first undo takes C out, the second brings A back. The result must equal the dump taken
    // with A and B, so A returns with its former ID.
    ASSERT_TRUE(monitor->Undo());
    ASSERT_TRUE(monitor->Undo());
    EXPECT_EQ(DumpSet(root.get()), after);
}

// A full save leaves out the unused patterns, and the journal must not take that as a sign that
// they are unknown or already recorded. Saves are made before the first step and in the middle of
// one, and later steps must still undo exactly their own tiles.
TEST_F(TilePatterns, AFullSaveInsideAStepKeepsTheNextStepsUndo) {
    // The scene uses none of the patterns: a full save writes the set without them.
    TJournaledSet held(true);
    auto& root = held.Root;
    TTileLib* set = held.Set;
    auto& monitor = held.Monitor;
    auto add = [&](const std::string& name) { held.Add(name, false); };
    auto fullSave = [&] {
        // The stream is thrown away: what counts is any effect the save has on the objects it
        // passes over.
        foundation::TMemoryStream stream;
        foundation::SaveClusterFile(stream, root.get(), 1, 40, 0, true);
    };
    fullSave();
    add("A");
    monitor->CommitStep(1);
    const std::string withA = DumpSet(root.get());
    // A full save while the step is open: it writes none of the patterns.
    add("B");
    // The save falls between B and C, which belong to one step. It must neither close that step
    // nor split it.
    fullSave();
    add("C");
    monitor->CommitStep(1);
    const std::string withC = DumpSet(root.get());
    add("D");
    monitor->CommitStep(1);
    ASSERT_EQ(set->Count, 4);
    const std::string withD = DumpSet(root.get());
    // The step that only added D is a step of its own, and only D goes with it.
    ASSERT_TRUE(monitor->Undo());
    EXPECT_EQ(DumpSet(root.get()), withC);
    ASSERT_TRUE(monitor->Redo());
    EXPECT_EQ(DumpSet(root.get()), withD);
    // The redo brought D back, so the first undo removes D and the second removes B and C
    // together. That leaves A, as after the first step.
    ASSERT_TRUE(monitor->Undo());
    ASSERT_TRUE(monitor->Undo());
    EXPECT_EQ(DumpSet(root.get()), withA);
}

// Five members need three columns, as two by two holds only four, and 64 div 3 gives 21 pixels.
// Sixteen members fill four columns; with a pitch of 12 the last picture starts at 36 and ends at
// 52, inside the 64 pixels.
TEST_F(TilePatterns, PreviewGridOfFiveMembersAt64) {
    int columns = 0, pitch = 0, picture = 0;
    catalogue::RandomPreviewGrid(5, 64, columns, pitch, picture);
    EXPECT_EQ(columns, 3);
    EXPECT_EQ(pitch, 21);
    EXPECT_EQ(picture, 21); // each member's preview is one less: 20 pixels
    catalogue::RandomPreviewGrid(16, 64, columns, pitch, picture);
    EXPECT_EQ(columns, 4);
    EXPECT_EQ(pitch, 12); // (64 - 16) div 4: the pictures overlap
    EXPECT_EQ(picture, 16);
    TRandomTilesPattern* set = lib->NewRandomPattern();
    // The caller owns the rendered bitmap. A set without members still gives a bitmap of the
    // requested size and not null.
    foundation::TOwned<catalogue::TPreviewBitmap> empty(set->RenderPreview(64));
    EXPECT_EQ(empty->Width(), 64);
}

// Members are saved as links to patterns of the same set. After the load they must point to the
// loaded patterns, not to copies of them, and keep their order and shares.
TEST_F(TilePatterns, RandomPatternsSurviveASave) {
    TTilePattern* a = AddSized("A", 300, 300);
    TTilePattern* b = AddSized("B", 300, 300);
    AddSized("C", 300, 300);
    TRandomTilesPattern* set = lib->NewRandomPattern();
    set->AddPattern(a, 0.25);
    set->AddPattern(b, 0.75);
    foundation::TMemoryStream stream;
    foundation::SaveClusterFile(stream, lib.get(), 1, 40, 0, true);
    foundation::TOwned<TTileLib> back(foundation::TBaseObject::New<TTileLib>(nullptr));
    stream.SetPosition(0);
    ASSERT_EQ(foundation::LoadClusterFile(stream, back.get(), 1, 40), foundation::clrOK);
    // Nothing reports C in use; A and B stay as members of the set.
    ASSERT_EQ(back->Count, 3);
    // C is left out of the save, so the random pattern moves from index 3 to index 2. The shares
    // 0.25 and 0.75 are exact in binary, which allows a plain comparison.
    auto* loaded = dynamic_cast<TRandomTilesPattern*>(back->Pattern(2));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->Count(), 2);
    EXPECT_EQ(loaded->PatternAt(0), back->Pattern(0));
    EXPECT_EQ(loaded->PatternAt(1), back->Pattern(1));
    EXPECT_EQ(loaded->ShareAt(1), 0.75);
    EXPECT_EQ(loaded->GetSetName(), "Набор: A");
}

TEST_F(TilePatterns, InterfacesWasteGlossAndMaterialOrderSurviveASave) {
    render::fake::TFakeRenderSetup setup;
    TTilePattern* p = AddSized("Glaze", 300, 300);
    EXPECT_EQ(foundation::QueryTilePattern(p), static_cast<foundation::ITilePattern*>(p));
    EXPECT_EQ(dynamic_cast<foundation::IPannoPattern*>(p), nullptr);
    EXPECT_EQ(foundation::GuidToString(foundation::IID_ITilePattern),
              "{653616B4-ECCF-424C-A639-7405F53D09E4}");
    EXPECT_EQ(foundation::GuidToString(foundation::IID_IPannoPattern),
              "{5B4C5244-7C97-4968-9463-20E80F9E6BE7}");
    EXPECT_EQ(foundation::GuidToString(catalogue::IID_ITileDescription),
              "{6A659116-DF99-4B1F-9ADF-5B80147E2627}");
    EXPECT_EQ(foundation::GuidToString(catalogue::IID_IRandomTilePattern),
              "{69D6C910-2028-40AF-8BD2-3DDC8F2B1DA8}");
    p->TileInfo()->Waste = 0.1;
    for (int i = 0; i < 3; ++i)
        p->TileInfo()->Images->Add()->SetFileName("pic" + std::to_string(i) + ".jpg");
    // Materials are made on request, and the list grows as far as the index asks. Only 0 and 2 are
    // requested, yet the count becomes 3, and asking again for 0 returns the same object.
    catalogue::TTilePatternMaterial* m0 = p->Materials->GetMaterial(0);
    catalogue::TTilePatternMaterial* m2 = p->Materials->GetMaterial(2);
    ASSERT_TRUE(m0 && m2);
    EXPECT_EQ(p->Materials->Count, 3);
    EXPECT_EQ(p->Materials->GetMaterial(0), m0);
    // The frame's render flags reach every picture material through the set (code 121); plain
    // parameters of the code carry no flags and change nothing.
    foundation::TRenderFlagsParams flags(0x20);
    lib->ExecuteCommand(foundation::cmRenderFlags, &flags);
    EXPECT_EQ(m0->RenderFlags, 0x20u);
    EXPECT_EQ(m2->RenderFlags, 0x20u);
    foundation::TCommandParamsPtr plain = foundation::CreateCommandParams(foundation::cmRenderFlags);
    lib->ExecuteCommand(foundation::cmRenderFlags, plain.get());
    // Null parameters are accepted as well; the flags stay at 0x20 from the first command.
    lib->ExecuteCommand(foundation::cmRenderFlags, nullptr);
    EXPECT_EQ(m2->RenderFlags, 0x20u);

    foundation::TOwned<TTileInfo> glossy(foundation::TBaseObject::New<TTileInfo>(nullptr));
    glossy->TileName = "Shine";
    glossy->Width = glossy->Height = 100;
    // The gloss is set as text in the tile's database record and not through the field. Adding the
    // tile must carry it over, so the pattern's own tile reports it as a flag, while the other
    // pattern keeps its default.
    catalogue::ItemDBRecord(glossy.get())->SetField("glossy", "1");
    TTilePattern* shine = nullptr;
    ASSERT_TRUE(lib->AddTile(glossy.get(), shine));
    EXPECT_TRUE(shine->TileInfo()->Glossy);
    EXPECT_FALSE(p->TileInfo()->Glossy);

    // Materials are saved only inside undo steps' images of the set; a full save of the pattern
    // group carries the tile alone.
    foundation::TMemoryStream stream;
    foundation::SaveClusterFile(stream, p->Materials, 1, 41, 0, true);
    // This pattern belongs to no set and its tile has no pictures. The three materials it ends up
    // with can therefore only come from the stream.
    foundation::TOwned<TTilePattern> other(foundation::TBaseObject::New<TTilePattern>(nullptr));
    stream.SetPosition(0);
    ASSERT_EQ(foundation::LoadClusterFile(stream, other->Materials, 1, 41), foundation::clrOK);
    EXPECT_EQ(other->Materials->Count, 3);

    foundation::TMemoryStream tileStream;
    foundation::SaveClusterFile(tileStream, p->TileInfo(), 1, 42, 0, true);
    foundation::TOwned<catalogue::TPatternTileInfo> tile(
        foundation::TBaseObject::New<catalogue::TPatternTileInfo>(nullptr));
    tileStream.SetPosition(0);
    ASSERT_EQ(foundation::LoadClusterFile(tileStream, tile.get(), 1, 42), foundation::clrOK);
    EXPECT_EQ(tile->Waste, 0.1);
    EXPECT_EQ(tile->TileName, "Glaze");
    EXPECT_EQ(tile->Images->Count, 3);
}

// Pattern materials that count their change events and what they had heard of when each material
// was made by the load.
class TCountingMaterials : public catalogue::TTilePatternMaterials {
public:
    // Changes counts the events. ChangesWhenMade notes that count at the moment each material was
    // made, which tells events during the load from one at its end.
    int Changes = 0;
    std::vector<int> ChangesWhenMade;
    // Counts without calling the base class, so the event goes no further and nothing else can add
    // to the count.
    void Changed() override { ++Changes; }
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override {
        // The base class makes the material first and the count is noted after it, so an event
        // raised by the making itself would be seen.
        foundation::TChildAnswer answer =
            TTilePatternMaterials::CreateChild(context, role, className, objectName, id);
        ChangesWhenMade.push_back(Changes);
        return answer;
    }
};

TEST_F(TilePatterns, LoadedMaterialsChangeTheListOnceAfterTheLoad) {
    render::fake::TFakeRenderSetup setup;
    TTilePattern* p = AddSized("Glaze", 300, 300);
    for (int i = 0; i < 3; ++i) {
        p->TileInfo()->Images->Add()->SetFileName("pic" + std::to_string(i) + ".jpg");
        p->Materials->GetMaterial(i);
    }
    foundation::TMemoryStream stream;
    foundation::SaveClusterFile(stream, p->Materials, 1, 41, 0, true);
    foundation::TOwned<TCountingMaterials> back(foundation::TBaseObject::New<TCountingMaterials>(nullptr));
    stream.SetPosition(0);
    ASSERT_EQ(foundation::LoadClusterFile(stream, back.get(), 1, 41), foundation::clrOK);
    ASSERT_EQ(back->Count, 3);
    // Three zeros mean that no event came while the materials were made, and the single change
    // afterwards tells listeners once about the complete list. The lock count must be back at 0,
    // or later changes would stay silent.
    EXPECT_EQ(back->ChangesWhenMade, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(back->Changes, 1);
    EXPECT_EQ(back->UpdateLock, 0);
    // A second load into the same list leaves it unlocked again.
    stream.SetPosition(0);
    ASSERT_EQ(foundation::LoadClusterFile(stream, back.get(), 1, 41), foundation::clrOK);
    EXPECT_EQ(back->UpdateLock, 0);
}

TEST_F(TilePatterns, BumpMapOfEachPictureMaterial) {
    render::fake::TFakeRenderSetup setup;
    foundation::TOwned<catalogue::TTilesList> list(
        foundation::TBaseObject::New<catalogue::TTilesList>(nullptr));
    list->ScanFolder(cattest::DataFile("tiles") / "12-345 (white)#Stone+300+600+M2", false);
    TTilePattern* stone = nullptr;
    ASSERT_TRUE(lib->AddTile(list->Tile(0), stone));
    // Compares file names only, because a texture from a file may carry its whole path. Names
    // without a folder, such as the placeholder or a generated map, pass through unchanged.
    auto bumpOf = [](TTilePattern* p, int i) {
        return fs::path(p->Materials->GetMaterial(i)->Textures->FindInfo("bumpMap")->Texture->Name)
            .filename()
            .string();
    };
    auto baseOf = [](TTilePattern* p, int i) {
        return fs::path(p->Materials->GetMaterial(i)->Textures->FindInfo("baseMap")->Texture->Name)
            .filename()
            .string();
    };
    // Pictures c, b, a: c and a have their own maps; b's entry has no file: the placeholder, not
    // the tile's relief map.
    EXPECT_EQ(bumpOf(stone, 0), "c.nm");
    // A missing map for one picture does not affect the others, and the picture itself is still
    // used as the base map. The relief map is a substitute only where the tile has no picture maps
    // at all.
    EXPECT_EQ(bumpOf(stone, 1), "no texture");
    EXPECT_EQ(bumpOf(stone, 2), "a.nm");
    EXPECT_EQ(baseOf(stone, 1), "b.qc3");

    // Without picture maps: the relief map, else the generated map of the tile's size.
    TTilePattern* relief = AddSized("Relief", 300, 300);
    relief->TileInfo()->Images->Add()->SetFileName("x.jpg");
    relief->TileInfo()->ReliefResource()->SetFileName(
        (cattest::DataFile("tiles") / "12-345 (white)#Stone+300+600+M2" / "c.nm").string());
    // The relief map comes before the generated one. The tile below has neither kind of map, so it
    // gets one named after its width and height, 250+400.
    EXPECT_EQ(bumpOf(relief, 0), "c.nm");
    TTilePattern* generated = AddSized("Generated", 250, 400);
    generated->TileInfo()->Images->Add()->SetFileName("y.jpg");
    EXPECT_EQ(bumpOf(generated, 0), "250+400.nm");
}

TEST_F(TilePatterns, PreviewOfFiveMembersDrawsThemInThreeColumns) {
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::magenta};
    TRandomTilesPattern* set = lib->NewRandomPattern();
    for (int i = 0; i < 5; ++i) {
        TTilePattern* member = AddSized("M" + std::to_string(i), 300, 300);
        QImage image(16, 16, QImage::Format_RGB888);
        image.fill(colours[i]);
        catalogue::TTextureResource* picture = member->TileInfo()->Images->Add();
        picture->SetFileName("m.jpg");
        // The picture data is put straight into the resource's stream, so the file name does not
        // need to exist on disk. JPEG changes colours slightly even at full quality, which is why
        // the drawn pixels are compared with a tolerance of 40 per channel.
        picture->GetStream()->Assign(catalogue::EncodeJpeg(image, 100));
        ASSERT_TRUE(set->AddPattern(member, 0.2));
    }
    catalogue::TPreviewBitmap* preview = catalogue::GetPreview(set->TileInfo(), 64);
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->Width(), 64);
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
               std::abs(a.blue() - b.blue()) < 40;
    };
    // Members fill the rows from the left, with one pixel of margin before each. Member 4 is in
    // column 1 of row 1 and starts at (22, 22); the samples at (32, 32) and (40, 40) test its
    // middle and a point near its far corner, as 20 pixels reach to 41.
    for (int i = 0; i < 5; ++i) {
        int x = 21 * (i % 3) + 1, y = 21 * (i / 3) + 1;
        EXPECT_TRUE(near(preview->Image.pixelColor(x + 10, y + 10), colours[i])) << i;
        EXPECT_TRUE(near(preview->Image.pixelColor(x + 18, y + 18), colours[i])) << i; // 20 pixels wide
    }
    // The sixth cell and the margin keep the background.
    QColor background = ui::ToQColor(ui::ThemeFaceColor);
    // The sixth cell is column 2 of row 1, with its middle at (53, 32). Nothing is drawn there, so
    // the colour must match the background exactly, without the tolerance used for pictures.
    EXPECT_EQ(preview->Image.pixelColor(21 * 2 + 11, 21 + 11), background);
    EXPECT_EQ(preview->Image.pixelColor(0, 0), background);
}

} // namespace

// GetMaterial extends the list to the index asked for, so an index read from a broken file could
// otherwise demand memory for a billion entries. Indexes beyond the limit must give null and leave
// the count as it was.
TEST_F(TilePatterns, APictureIndexFromADamagedFileDoesNotGrowTheMaterials) {
    render::fake::TFakeRenderSetup setup;
    foundation::TOwned<catalogue::TTilesList> list(
        foundation::TBaseObject::New<catalogue::TTilesList>(nullptr));
    list->ScanFolder(cattest::DataFile("tiles") / "12-345 (white)#Stone+300+600+M2", false);
    TTilePattern* stone = nullptr;
    ASSERT_TRUE(lib->AddTile(list->Tile(0), stone));
    ASSERT_NE(stone->Materials->GetMaterial(2), nullptr); // the tile's third picture
    const int count = stone->Materials->Count;
    // The margin is an exclusive limit for a tile with few pictures: kMaterialMargin itself is
    // refused, one less is accepted. The value 0x7ffffffe is just below the largest 32-bit
    // integer, where a size worked out from the index comes close to overflowing.
    for (int index : {1 << 30, 0x7ffffffe, catalogue::TTilePatternMaterials::kMaterialMargin})
        EXPECT_EQ(stone->Materials->GetMaterial(index), nullptr) << index;
    EXPECT_EQ(stone->Materials->Count, count);
    // A tile of few pictures still gets materials for indexes within the margin.
    EXPECT_NE(stone->Materials->GetMaterial(catalogue::TTilePatternMaterials::kMaterialMargin - 1), nullptr);
}
