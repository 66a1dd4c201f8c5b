// The quantity calculation on a real room: the fill dropped on the floor of a 3 x 4 m room counts
// as the tiles the layout rules give; a box standing on the floor takes out the tiles it covers,
// the same box lifted off the floor takes nothing; a niche takes its opening out of its wall; the
// room itself (the floor's own and outermost box) cuts nothing.
#include "RowsTestSupport.h"
#include "catalogue/FloorEnumeration.h"

#include "catalogue/Compute.h"
#include "catalogue/ComputeServices.h"
#include "catalogue/Price.h"
#include "catalogue/Registration.h"
#include "geometry/Contours.h"
#include "tiling/BoxPlanes.h"
#include "tiling/BoxShape.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "tiling/SimpleBoxShapeLink.h"
#include "tiling/SurfaceQuantities.h"

#include "foundation/Streams.h"
#include "scene/MeshObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

using namespace foundation;
using namespace tiling;
using namespace tilingtest;

namespace {

struct RoomQuantities : ::testing::Test {
    TRowsScene Project;
    TOwned<catalogue::TComputeList> list{TBaseObject::New<catalogue::TComputeList>(nullptr)};
    TOwned<catalogue::TPrice> price{TBaseObject::New<catalogue::TPrice>(nullptr)};
    catalogue::TTilePattern* tile = nullptr;
    TRoom* room = nullptr;

    void SetUp() override {
        catalogue::RegisterCatalogueClasses();
        catalogue::SetProjectTileSet(Project.Tiles.get());
        catalogue::SetPriceList(nullptr);
        tile = Project.Tile(300, 300, "Floor");
        tile->Tile->Code = "F300";
        room = Project.Root()->AddNew<TRoom>();
        room->SetBoxShapeClass(&ClassOf<TRectBoxShape>());
        ShapeParameter(room->Shape, 0)->SetValue(3.0);
        ShapeParameter(room->Shape, 1)->SetValue(4.0);
        Rebuild(room);
    }
    void TearDown() override {
        catalogue::SetPriceList(nullptr);
        catalogue::SetProjectTileSet(nullptr);
    }
    static void Rebuild(TSimpleBox* box) {
        box->InvalidateProxyCaps();
        box->RebuildProxyCaps();
    }
    TSimpleBoxProxyCap* CapOf(TBaseObject* source) {
        for (int i = 0; i < room->ProxyCaps->Count; ++i)
            if (TSimpleBoxProxyCap* cap = proxycaps::Item(room->ProxyCaps, i); cap->Source == source)
                return cap;
        return nullptr;
    }
    TSimpleBoxProxyCap* Floor() { return CapOf(room->FloorCap); }
    // Not counted by pieces: a price list with a top-level field and "inboxm" 0 for the tile.
    void CountWholeTiles(bool whole) {
        price.reset(TBaseObject::New<catalogue::TPrice>(nullptr));
        if (!whole) {
            catalogue::SetPriceList(nullptr);
            return;
        }
        TVirtualFile* file = nullptr;
        price->AddFile("currency", ClassOf<catalogue::TDBField>(), file);
        price->AddRecord("F300")->SetField("inboxm", "0");
        catalogue::SetPriceList(price.get());
    }
    // The drop of the tile on a surface: one fill with a 2 mm joint, the surface's own alignment.
    void Lay(TTileSurface* s) {
        s->Selected = 1;
        TInsertRowParams p;
        RowParams(p, tile, 0.002, PackAlignment(255, 255), true);
        s->ExecuteCommand(cmAddRow, &p);
        s->Selected = 0;
        ASSERT_TRUE(p.Handled);
    }
    // The outline's extent in the surface's frame.
    static TBox3d Extent(TSimpleBoxProxyCap* cap) {
        TBox3d b{};
        cap->Outline->GetBounds(b.min, b.max);
        return b;
    }
    // The tile rectangles of the floor's fill from the layout rules, in a frame whose origin is the
    // floor's corner (the fill is centred both ways on a floor).
    floortest::TFloorGrid Grid() {
        const TBox3d e = Extent(Floor());
        const double w = e.max.x - e.min.x, h = e.max.y - e.min.y;
        const TExpectedLayout layout = Expect(w, h, 0.3, 0.002, 1, 1);
        floortest::TFloorGrid g;
        g.TileW = g.TileH = 0.3;
        for (double x : layout.ColumnCentres)
            g.Columns.push_back(w / 2 + x);
        for (double y : layout.RowCentres)
            g.Rows.push_back(h / 2 + y);
        return g;
    }
    // The one row of a calculation over the whole project.
    catalogue::TComputeInfo* OnlyRow() {
        EXPECT_TRUE(catalogue::Compute(list.get(), false));
        EXPECT_EQ(list->Count, 1);
        if (list->Count != 1) return nullptr;
        catalogue::TComputeInfo* row = list->Item(0);
        row->EnsureTexts();
        return row;
    }
    // The calculation of one surface alone.
    static int CountOf(TTileSurface* s) {
        TOwned<catalogue::TComputeList> alone(TBaseObject::New<catalogue::TComputeList>(nullptr));
        catalogue::TComputeParams params(alone.get());
        s->ExecuteCommand(cmCompute, &params);
        alone->Finish(false);
        if (alone->Count != 1) return -1;
        alone->Item(0)->EnsureTexts();
        return alone->Item(0)->TileCount;
    }
    // A free-standing box of 0.6 x 0.6 x 1 m on the floor, its footprint centred on (cx, cy) of the
    // floor's corner frame, its bottom lift above the floor.
    TWall* StandBox(double cx, double cy, double lift) {
        TSimpleBoxProxyCap* floor = Floor();
        auto* box = floor->Children()->AddNew<TWall>();
        box->SetParent(floor);
        box->SetBoxShapeClass(&ClassOf<TRectBoxShape>());
        ShapeParameter(box->Shape, 0)->SetValue(0.6);
        ShapeParameter(box->Shape, 1)->SetValue(0.6);
        box->Height->SetValue(1.0);
        Rebuild(box);
        Place(box, cx, cy, lift);
        return box;
    }
    void Place(TWall* box, double cx, double cy, double lift) {
        const TBox3d e = Extent(Floor());
        TBox3d bounds;
        const TMat4d local = box->LocalMatrix();
        ASSERT_TRUE(box->GetBoundingBox(bounds, &local));
        TMat4d m = box->Local;
        m[3].x += e.min.x + cx - (bounds.min.x + bounds.max.x) / 2;
        m[3].y += e.min.y + cy - (bounds.min.y + bounds.max.y) / 2;
        m[3].z += lift - bounds.min.z;
        box->SetLocalMatrix(m);
    }
};

// The model of command 57: an OBJ file's bytes.
class TModelSource : public TBaseObject, public scene::IMeshStreamSource {
public:
    TMemoryStream Bytes;
    std::string Path = "small_bath_tub.obj";
    TStream* MeshStream(std::string& path) override {
        path = Path;
        Bytes.SetPosition(0);
        return &Bytes;
    }
    void Load() {
        std::ifstream in(std::string(VALTIRO_SOURCE_DIR) + "/tests/scene/data/mesh/small_bath_tub.obj",
                         std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        Bytes.Assign({text.begin(), text.end()});
    }
};

double Overlap(double a0, double a1, double b0, double b1) {
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

TEST_F(RoomQuantities, TheFloorCountsAsItsEnumeratedTilesAndTheRoomCutsNothing) {
    TSimpleBoxProxyCap* floor = Floor();
    ASSERT_NE(floor, nullptr);
    const TBox3d e = Extent(floor);
    ASSERT_NEAR((e.max.x - e.min.x) * (e.max.y - e.min.y), 12.0, 1e-9);
    Lay(floor);
    for (bool byPieces : {true, false}) {
        SCOPED_TRACE(byPieces ? "by pieces" : "whole tiles");
        CountWholeTiles(!byPieces);
        const floortest::TLaid laid = floortest::EnumerateFloor(
            Grid(), e.max.x - e.min.x, e.max.y - e.min.y, byPieces, [](double, double, double, double) {});
        catalogue::TComputeInfo* row = OnlyRow();
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(catalogue::IsCountedByPieces(row), byPieces);
        // The room around the floor (its own box, and the outermost one) takes nothing out.
        EXPECT_NEAR(row->PieceAreaSum, laid.OracleSum, 1e-9);
        EXPECT_EQ(row->TileCount, catalogue::PieceCount(laid.OracleSum, 0.09));
        EXPECT_EQ(CountOf(floor), row->TileCount);
    }
}

TEST_F(RoomQuantities, ABoxStandingOnTheFloorTakesTheTilesItCoversAndALiftedOneNothing) {
    TSimpleBoxProxyCap* floor = Floor();
    ASSERT_NE(floor, nullptr);
    const TBox3d e = Extent(floor);
    const double fw = e.max.x - e.min.x, fh = e.max.y - e.min.y;
    Lay(floor);
    // Off the tile edges, so that no sliver is left between the box and a joint.
    const double cx = 1.13, cy = 1.47;
    const double sx0 = cx - 0.3, sx1 = cx + 0.3, sy0 = cy - 0.3, sy1 = cy + 0.3;
    for (bool byPieces : {true, false}) {
        SCOPED_TRACE(byPieces ? "by pieces" : "whole tiles");
        CountWholeTiles(!byPieces);
        catalogue::TComputeInfo* row = OnlyRow();
        ASSERT_NE(row, nullptr);
        const int bare = row->TileCount;
        const double bareSum = row->PieceAreaSum;
        // What is left of each tile beside the box, by the same rules.
        double sum = 0;
        int covered = 0;
        floortest::EnumerateFloor(Grid(), fw, fh, byPieces, [&](double x0, double y0, double x1, double y1) {
            const double onFloor = Overlap(x0, x1, 0, fw) * Overlap(y0, y1, 0, fh);
            if (onFloor <= 0) return;
            const double left =
                onFloor - Overlap(x0, x1, std::max(sx0, 0.0), sx1) * Overlap(y0, y1, std::max(sy0, 0.0), sy1);
            if (left <= 1e-9) {
                ++covered;
                return;
            }
            sum += byPieces && left <= 0.5 * 0.09 ? left : 0.09;
        });
        ASSERT_GT(covered, 0);

        TWall* box = StandBox(cx, cy, 0.0);
        row = OnlyRow();
        ASSERT_NE(row, nullptr);
        EXPECT_NEAR(row->PieceAreaSum, sum, 1e-6);
        EXPECT_EQ(row->TileCount, catalogue::PieceCount(sum, 0.09));
        EXPECT_LT(row->TileCount, bare);
        if (!byPieces) {
            EXPECT_EQ(row->TileCount, bare - covered);
        }

        // Lifted 2 cm off the floor it stands on nothing.
        Place(box, cx, cy, 0.02);
        row = OnlyRow();
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->TileCount, bare);
        EXPECT_NEAR(row->PieceAreaSum, bareSum, 1e-9);
        floor->Children()->Remove(box);
    }
}

TEST_F(RoomQuantities, ANicheLowersItsWallsCountAndNoOtherWalls) {
    TSimpleBoxProxyCap* host = CapOf(room->Planes->Plane(0));
    TSimpleBoxProxyCap* other = CapOf(room->Planes->Plane(1));
    ASSERT_NE(host, nullptr);
    ASSERT_NE(other, nullptr);
    Lay(host);
    Lay(other);
    CountWholeTiles(true);
    const int hostBare = CountOf(host), otherBare = CountOf(other);
    ASSERT_GT(hostBare, 0);
    ASSERT_GT(otherBare, 0);

    // 1 m wide and 1 m high in the wall's face: wherever the joints fall, whole tiles of 0.3 m
    // lie inside its opening.
    auto* niche = host->Children()->AddNew<TNiche>();
    niche->SetBoxShapeClass(&ClassOf<TRectBoxShape>());
    ShapeParameter(niche->Shape, 0)->SetValue(1.0);
    ShapeParameter(niche->Shape, 1)->SetValue(0.3);
    niche->Height->SetValue(1.0);
    Rebuild(niche);
    const TBox3d e = Extent(host);
    niche->Position->SetPoint({(e.min.x + e.max.x) / 2, (e.min.y + e.max.y) / 2, 0.0});
    niche->SnapToHost();
    niche->MarkOpening();
    const int withNiche = CountOf(host);
    EXPECT_LT(withNiche, hostBare);
    EXPECT_GT(withNiche, 0);
    EXPECT_EQ(CountOf(other), otherBare);
    // The project's calculation holds the lowered wall.
    catalogue::TComputeInfo* row = OnlyRow();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->TileCount, withNiche + otherBare);

    host->Children()->Remove(niche);
    EXPECT_EQ(CountOf(host), hostBare);
}

// Command 57 on the floor: a mesh from the source's model, its largest extent 1, standing on the
// middle of the floor; a floor that is not selected adds none.
TEST_F(RoomQuantities, CommandFiftySevenStandsAMeshCentredOnTheSelectedFloor) {
    TSimpleBoxProxyCap* floor = Floor();
    ASSERT_NE(floor, nullptr);
    TOwned<TModelSource> source(TBaseObject::New<TModelSource>(nullptr));
    source->Load();
    TAddMeshParams params;
    params.Source = source.get();
    auto meshes = [&] {
        int n = 0;
        for (int i = 0; floor->ChildList && i < floor->ChildList->Count; ++i)
            n += dynamic_cast<scene::TMeshObject*>(floor->ChildList->Items[i]) != nullptr;
        return n;
    };
    floor->ExecuteCommand(cmAddMesh, &params);
    EXPECT_FALSE(params.Handled);
    EXPECT_EQ(meshes(), 0);
    floor->Selected = 1;
    floor->ExecuteCommand(cmAddMesh, &params);
    floor->Selected = 0;
    ASSERT_TRUE(params.Handled);
    ASSERT_EQ(meshes(), 1);
    auto* mesh = dynamic_cast<scene::TMeshObject*>(floor->ChildList->Items[floor->ChildList->Count - 1]);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->Name, "small_bath_tub.obj");
    TBox3d s, m;
    ASSERT_TRUE(floor->GetBoundingBox(s, nullptr));
    const TMat4d placement = mesh->LocalMatrix();
    ASSERT_TRUE(mesh->GetBoundingBox(m, &placement));
    EXPECT_NEAR(std::max({m.max.x - m.min.x, m.max.y - m.min.y, m.max.z - m.min.z}), 1.0, 1e-6);
    EXPECT_NEAR((m.min.x + m.max.x) / 2, (s.min.x + s.max.x) / 2, 1e-6);
    EXPECT_NEAR((m.min.y + m.max.y) / 2, (s.min.y + s.max.y) / 2, 1e-6);
    EXPECT_NEAR(m.min.z, (s.min.z + s.max.z) / 2, 1e-6) << "standing on the floor";
}

// A mesh that cuts tiles takes the tiles under it out of the floor's count, though not while it
// moves: once its move ends.
TEST_F(RoomQuantities, ACutsTilesMeshOnATiledFloorLowersItsCountOnceItsMoveEnds) {
    TSimpleBoxProxyCap* floor = Floor();
    ASSERT_NE(floor, nullptr);
    Lay(floor);
    CountWholeTiles(true);
    const int bare = CountOf(floor);
    ASSERT_GT(bare, 0);
    TOwned<TModelSource> source(TBaseObject::New<TModelSource>(nullptr));
    source->Load();
    TAddMeshParams add;
    add.Source = source.get();
    floor->Selected = 1;
    floor->ExecuteCommand(cmAddMesh, &add);
    floor->Selected = 0;
    auto* mesh = dynamic_cast<scene::TMeshObject*>(floor->ChildList->Items[floor->ChildList->Count - 1]);
    ASSERT_NE(mesh, nullptr);
    mesh->CutsTiles = 1;
    mesh->Selected = 1;
    // The move picks the floor's plane straight down through the middle of the mesh.
    TBox3d m;
    const TMat4d placement = mesh->LocalMatrix();
    ASSERT_TRUE(mesh->GetBoundingBox(m, &placement));
    const TMat4d& frame = floor->ChildFrameMatrix();
    TMoveParams move;
    move.RayOrigin = Vec3dTransformPoint({(m.min.x + m.max.x) / 2, (m.min.y + m.max.y) / 2, 2}, frame);
    move.RayDirection = Vec3dNegate(Vec3dNormalize({frame[2].x, frame[2].y, frame[2].z}));
    mesh->ExecuteCommand(cmMoveStart, &move);
    ASSERT_TRUE(mesh->IsMoving());
    EXPECT_EQ(CountOf(floor), bare) << "a moving object cuts nothing";
    mesh->ExecuteCommand(cmMoveEnd, &move);
    ASSERT_FALSE(mesh->IsMoving());
    const int cut = CountOf(floor);
    EXPECT_LT(cut, bare);
    EXPECT_GE(cut, bare - 16) << "a square metre holds at most 16 tiles of 0.3 m";
}

} // namespace
