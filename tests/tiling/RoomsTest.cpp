// Rooms, their proxy caps and the plane slicer: real rooms of rectangle shapes, measured against
// geometry worked out here.
#include "TilingTestSupport.h"

#include "foundation/Commands.h"
#include "foundation/Matrices.h"
#include "foundation/Settings.h"
#include "foundation/UIText.h"
#include "foundation/VectorMath.h"
#include "geometry/Contours.h"
#include "render/MeshData.h"
#include "tiling/BoxPlanes.h"
#include "tiling/BoxShape.h"
#include "tiling/PrintElements.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "tiling/SimpleBoxShapeLink.h"
#include "tiling/TileAreas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace foundation;
using namespace tiling;
using namespace tilingtest;

namespace {

// The name of sloped plane n in the interface language.
std::string Slope(int n) {
    // The number in a name starts at 1 while SlopeIndex starts at 0: the slope with index 0 is
    // named Slope(1).
    return std::string(UIText(216)) + std::to_string(n);
}

// Shared by the tests below, which measure a room through its list of proxy caps. Changing a
// parameter does not remake that list at once, so a helper or test that edits a box has to rebuild
// it before the caps are measured.
struct Rooms : ::testing::Test {
    TProjectScene Project;

    // A room of the rectangle shape with its proxy caps built.
    TRoom* NewRoom(double width = 3.0, double length = 4.0) {
        // The shape is set first because the two size parameters belong to it, and the rebuild
        // comes last so that the caps are made from the final sizes.
        auto* room = Project.Root()->AddNew<TRoom>();
        EXPECT_TRUE(room->SetBoxShapeClass(&ClassOf<TRectBoxShape>()));
        ShapeParameter(room->Shape, 0)->SetValue(width);
        ShapeParameter(room->Shape, 1)->SetValue(length);
        Rebuild(room);
        return room;
    }
    // The caps are marked out of date before the rebuild is asked for, so the rebuild also takes
    // in a change that did not mark them itself.
    static void Rebuild(TSimpleBox* box) {
        box->InvalidateProxyCaps();
        RebuildBoxProxyCaps(box);
    }
    // Sets both values a slope needs and rebuilds once. In a room 2.4 high, height 1.4 with offset
    // 1.0 gives a slope, while offset 0 or height 2.4 gives none. Other edits made before the call
    // are taken in by the same rebuild.
    static void Lower(TSimpleBox* box, int plane, double height, double offset) {
        TSimpleBoxPlane* p = box->Planes->Plane(plane);
        p->WallHeight->SetValue(height);
        p->GetCeilingOffset(false)->SetValue(offset);
        Rebuild(box);
    }
    static std::vector<TSimpleBoxProxyCap*> Caps(TSimpleBox* box) {
        std::vector<TSimpleBoxProxyCap*> out;
        for (int i = 0; i < box->ProxyCaps->Count; ++i)
            out.push_back(proxycaps::Item(box->ProxyCaps, i));
        return out;
    }
    // Returns the first cap with that source, or null. A null source is a valid question too: it
    // finds a cap without a source, such as a slope or one whose link was dropped by a load.
    static TSimpleBoxProxyCap* CapOf(TSimpleBox* box, TBaseObject* source) {
        for (TSimpleBoxProxyCap* cap : Caps(box))
            if (cap->Source == source) return cap;
        return nullptr;
    }
    // Slopes have no source to be looked up by, so they are picked by kind. The list order is
    // kept, and the tests rely on it: element 0 is the slope with SlopeIndex 0.
    static std::vector<TSimpleBoxProxyCap*> Slopes(TSimpleBox* box) {
        std::vector<TSimpleBoxProxyCap*> out;
        for (TSimpleBoxProxyCap* cap : Caps(box))
            if (cap->Kind == pkSlope) out.push_back(cap);
        return out;
    }
    // A contour's area can carry a sign from its direction of travel; the tests compare sizes, so
    // the sign is dropped.
    static double Area(TSimpleBoxProxyCap* cap) { return std::fabs(cap->Outline->ContoursTotalArea()); }
    static double Width(TSimpleBox* box, int plane) {
        return box->Planes->PlaneWidth(box->Planes->Plane(plane));
    }
    // The planes before and after a plane (the side walls of a lowered wall).
    static int Prev(TSimpleBox* box, int i) { return (i + box->Planes->Count - 1) % box->Planes->Count; }
    // Both neighbours wrap round the plane list. With 4 planes, Next of 3 is 4 % 4 = 0 and Prev of
    // 0 is (0 + 4 - 1) % 4 = 3; adding Count first keeps the left side of % from going negative.
    static int Next(TSimpleBox* box, int i) { return (i + 1) % box->Planes->Count; }
};

TEST_F(Rooms, NewRoomIsTwoPointFourHighWithBothCapsAndItsMaterials) {
    // Made without NewRoom, so that the height, caps and materials are seen before a shape is set.
    auto* room = Project.Root()->AddNew<TRoom>();
    EXPECT_DOUBLE_EQ(room->Height->GetValue(), 2.4);
    ASSERT_NE(room->CeilingCap, nullptr);
    ASSERT_NE(room->FloorCap, nullptr);
    EXPECT_EQ(room->SeenFromInside, 1);
    EXPECT_EQ(room->CeilingCap->MaterialLink->MaterialName, std::string(UIText(233)));
    EXPECT_EQ(room->FloorCap->MaterialLink->MaterialName, std::string(UIText(298)));
    // The wall planes come with the shape: the rectangle brings four, each with the same material
    // name as the floor.
    EXPECT_TRUE(room->SetBoxShapeClass(&ClassOf<TRectBoxShape>()));
    ASSERT_EQ(room->Planes->Count, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(room->Planes->Plane(i)->MaterialLink->MaterialName, std::string(UIText(298)));
    // The ceiling of a room faces down into it, the floor up.
    EXPECT_DOUBLE_EQ(room->CapDirection(room->CeilingCap).z, -1.0);
}

TEST_F(Rooms, NewProjectRoomIsARectangleOfTheSettingsSize) {
    const std::string path = ::testing::TempDir() + "room-settings.ini";
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // The section carries the shape's class name. The height 2.7 differs from a room's own
        // 2.4, so finding it later proves that it was read from this file.
        std::fputs("[TRectBoxShape]\nBoxHeight=2.7\n", f);
        std::fclose(f);
    }
    TOwned<TSettings> settings(TBaseObject::New<TSettings>(nullptr));
    settings->Open(path);
    auto* room = Project.Root()->AddNew<TRoom>();
    SetupDefaultRoom(room, settings.get());
    ASSERT_NE(room->Shape, nullptr);
    EXPECT_EQ(ShapeClass(room->Shape), &ClassOf<TRectBoxShape>());
    EXPECT_DOUBLE_EQ(room->Height->GetValue(), 2.7);
    // The set-up leaves the caps built: the test reads them without a rebuild of its own, and
    // finds 4 walls, a ceiling and a floor.
    EXPECT_EQ(room->ProxyCapsValid, 1);
    EXPECT_EQ(Caps(room).size(), 6u);
    // Without settings the room keeps its own height.
    auto* plain = Project.Root()->AddNew<TRoom>();
    SetupDefaultRoom(plain, nullptr);
    EXPECT_DOUBLE_EQ(plain->Height->GetValue(), 2.4);
    EXPECT_EQ(Caps(plain).size(), 6u);
    std::remove(path.c_str());
}

TEST_F(Rooms, ShapeCommandsAnswerTheCommonClassAndChangeTheShapeWithItsSettings) {
    TRoom* first = NewRoom();
    TRoom* second = NewRoom();
    // Each question uses fresh parameters, so neither Handled nor a class left from an earlier
    // answer can pass for a new one. The command goes to the root, which gathers the answer over
    // the rooms below it.
    auto ask = [&] {
        TBoxShapeParams params;
        Project.Root()->ExecuteCommand(cmGetBoxShape, &params);
        EXPECT_TRUE(params.Handled);
        return params.ShapeClass;
    };
    EXPECT_EQ(ask(), &ClassOf<TRectBoxShape>());

    // The L shape with its saved height; the settings are read only when the shape changed.
    const std::string path = ::testing::TempDir() + "room-shapes.ini";
    // Clears a file left by an earlier run, so that the height written below is the one the
    // command finds.
    std::remove(path.c_str());
    TOwned<TSettings> settings(TBaseObject::New<TSettings>(nullptr));
    settings->Open(path);
    settings->WriteFloat("TGBoxShape", "BoxHeight", 3.1);
    TBoxShapeParams change;
    change.ShapeClass = &ClassOf<TGBoxShape>();
    change.Settings = settings.get();
    second->ExecuteCommand(cmSetBoxShape, &change);
    EXPECT_TRUE(change.Handled);
    EXPECT_EQ(ShapeClass(second->Shape), &ClassOf<TGBoxShape>());
    EXPECT_DOUBLE_EQ(second->Height->GetValue(), 3.1);
    // One room is now a TGBoxShape and the other still a TRectBoxShape. The command is still
    // handled, and the null class stands for no common shape.
    EXPECT_EQ(ask(), nullptr) << "the rooms differ";
    // Moves the height away from the stored 3.1. Had the second command with the same class read
    // the settings again, the height would jump back to 3.1 instead of staying at 2.5.
    second->Height->SetValue(2.5);
    TBoxShapeParams same;
    same.ShapeClass = &ClassOf<TGBoxShape>();
    same.Settings = settings.get();
    second->ExecuteCommand(cmSetBoxShape, &same);
    EXPECT_DOUBLE_EQ(second->Height->GetValue(), 2.5);

    // A box that is no room does not answer; a room without a shape answers no class.
    auto* wall = Project.Root()->AddNew<TWall>();
    TBoxShapeParams toWall;
    toWall.ShapeClass = &ClassOf<TGBoxShape>();
    wall->ExecuteCommand(cmSetBoxShape, &toWall);
    // Handled tells a box that did not answer from a room that answered with a null class, as the
    // bare room does below.
    EXPECT_FALSE(toWall.Handled);
    EXPECT_EQ(wall->Shape, nullptr);
    first->SetBoxShapeClass(nullptr);
    TBoxShapeParams bare;
    first->ExecuteCommand(cmGetBoxShape, &bare);
    EXPECT_TRUE(bare.Handled);
    EXPECT_EQ(bare.ShapeClass, nullptr);
    settings.reset();
    std::remove(path.c_str());
}

TEST_F(Rooms, RectangularRoomHasFourWallsCeilingAndFloorProxyCaps) {
    TRoom* room = NewRoom(3, 4);
    // 4 walls, the ceiling and the floor. The loop finds each wall through its plane, so the order
    // of the list plays no part here.
    ASSERT_EQ(Caps(room).size(), 6u);
    std::vector<TSimpleBoxProxyCap*> caps;
    for (int i = 0; i < 4; ++i) {
        TSimpleBoxProxyCap* cap = CapOf(room, room->Planes->Plane(i));
        ASSERT_NE(cap, nullptr);
        EXPECT_EQ(cap->Kind, pkWall);
        // The expected area uses the plane's own width, so the test need not know which side is
        // which: a wall 3 m wide gives 3 x 2.4 = 7.2, one 4 m wide 9.6.
        EXPECT_NEAR(Area(cap), Width(room, i) * 2.4, 1e-9);
        EXPECT_EQ(cap->Alignment, room->Planes->Plane(i)->Alignment);
        caps.push_back(cap);
    }
    caps.push_back(CapOf(room, room->CeilingCap));
    caps.push_back(CapOf(room, room->FloorCap));
    ASSERT_NE(caps[4], nullptr);
    ASSERT_NE(caps[5], nullptr);
    EXPECT_EQ(caps[4]->Kind, pkCeiling);
    EXPECT_EQ(caps[5]->Kind, pkFloor);
    EXPECT_NEAR(Area(caps[4]), 12.0, 1e-9);
    EXPECT_NEAR(Area(caps[5]), 12.0, 1e-9);
    EXPECT_EQ(caps[4]->DisplayName(), std::string(UIText(226)));
    EXPECT_EQ(caps[5]->DisplayName(), std::string(UIText(222)));
    // A wall is named by the letters of its plane and the next one, in order.
    const std::string a = room->Planes->Plane(0)->Letter, b = room->Planes->Plane(1)->Letter;
    EXPECT_EQ(caps[0]->DisplayName(), std::string(UIText(306)) + std::min(a, b) + std::max(a, b));
    // Proxy mode: the box measures its proxy caps.
    EXPECT_TRUE(room->InProxyMode());
}

// A room draws its proxy caps: a branch cache made of it (as the view module caches the scene)
// holds their surfaces, so the cached room covers the whole room.
TEST_F(Rooms, ABranchCacheOfTheRoomHoldsItsProxyCaps) {
    TRoom* room = NewRoom(3, 4);
    ASSERT_TRUE(room->InProxyMode());
    TBox3d expected;
    ASSERT_TRUE(room->GetTotalBounds(expected, nullptr));
    // The caller owns the cache that is returned, so TOwned frees it at the end of the test, also
    // when an assertion leaves early.
    TOwned<TBaseObject> cache(room->BuildBranchCache(scene::bcUnowned));
    auto* batches = dynamic_cast<render::TMaterialMeshes*>(cache.get());
    ASSERT_NE(batches, nullptr);
    TBox3d drawn;
    // The batches are measured through the room's absolute matrix, which brings them into the same
    // frame as the expected bounds. Without it a room away from the origin would seem to be in the
    // wrong place.
    const TMat4d toWorld = room->AbsoluteMatrix();
    ASSERT_TRUE(batches->GetBounds(&toWorld, drawn)) << "the cache holds no surface";
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(drawn.min[axis], expected.min[axis], 1e-6) << axis;
        EXPECT_NEAR(drawn.max[axis], expected.max[axis], 1e-6) << axis;
    }
}

TEST_F(Rooms, LoweredWallAddsPlaneOneAndTrimsCeilingAndSideWalls) {
    TRoom* room = NewRoom(3, 4);
    // H is the room's height, h the lowered wall's, and s how far from the wall the slope meets
    // the ceiling. The rise H - h and the run s are both 1.0 here, so the slope is 1.414 long.
    const double H = 2.4, h = 1.4, s = 1.0;
    const double w = Width(room, 0);
    Lower(room, 0, h, s);
    const std::vector<TSimpleBoxProxyCap*> slopes = Slopes(room);
    ASSERT_EQ(slopes.size(), 1u);
    // The six caps of a plain room and one slope. The lowered wall, its neighbours and the ceiling
    // are cut smaller but keep their caps.
    ASSERT_EQ(Caps(room).size(), 7u);
    EXPECT_EQ(slopes[0]->DisplayName(), Slope(1));
    EXPECT_EQ(slopes[0]->SlopeIndex, 0);
    // A slope comes from no single plane or cap of the box, so CapOf cannot find it by a plane;
    // Slopes has to be used.
    EXPECT_EQ(slopes[0]->Source, nullptr);
    // The slope runs from the wall's top up to the ceiling at the offset.
    EXPECT_NEAR(Area(slopes[0]), w * std::hypot(s, H - h), 1e-6);
    EXPECT_NEAR(Area(CapOf(room, room->Planes->Plane(0))), w * h, 1e-6);
    // The ceiling loses a strip as long as the lowered wall and s deep. For a wall 3 m wide that
    // leaves 12 - 3 x 1 = 9, while the floor keeps its 12.
    EXPECT_NEAR(Area(CapOf(room, room->CeilingCap)), 12.0 - w * s, 1e-6);
    EXPECT_NEAR(Area(CapOf(room, room->FloorCap)), 12.0, 1e-9);
    // Each neighbouring wall loses the triangle above the slope, with legs H - h and s: 1.0 x 1.0
    // / 2 = 0.5. A neighbour 4 m wide goes from 9.6 to 9.1.
    for (int side : {Prev(room, 0), Next(room, 0)})
        EXPECT_NEAR(Area(CapOf(room, room->Planes->Plane(side))), Width(room, side) * H - (H - h) * s / 2,
                    1e-6);
    // Two steps along a list of four planes reach the facing wall, which the slope does not touch.
    const int opposite = Next(room, Next(room, 0));
    EXPECT_NEAR(Area(CapOf(room, room->Planes->Plane(opposite))), Width(room, opposite) * H, 1e-9);
    // The slope takes the ceiling's material.
    EXPECT_EQ(slopes[0]->MaterialLink->MaterialName, room->CeilingCap->MaterialLink->MaterialName);
}

TEST_F(Rooms, TwoLoweredWallsGiveTwoPlanesTheSecondCuttingTheFirst) {
    TRoom* room = NewRoom(3, 4);
    const double H = 2.4, h = 1.4, s = 1.0;
    const double w0 = Width(room, 0), w1 = Width(room, 1);
    // Wall 0 is set by hand so that both walls are lowered before the single rebuild inside Lower,
    // which then has to make both slopes in one pass.
    room->Planes->Plane(0)->WallHeight->SetValue(h);
    room->Planes->Plane(0)->GetCeilingOffset(false)->SetValue(s);
    Lower(room, 1, h, s);
    const std::vector<TSimpleBoxProxyCap*> slopes = Slopes(room);
    ASSERT_EQ(slopes.size(), 2u);
    EXPECT_EQ(slopes[0]->DisplayName(), Slope(1));
    EXPECT_EQ(slopes[1]->DisplayName(), Slope(2));
    // Both slopes meet along the diagonal of the corner: each loses a triangle of s x s/2 in plan.
    const double slant = std::hypot(s, H - h) / s;
    // For a wall 3 m wide the plan area is 3 x 1 - 0.5 = 2.5, which gives 2.5 x 1.414 = 3.54 on
    // the slope.
    EXPECT_NEAR(Area(slopes[0]), (w0 * s - s * s / 2) * slant, 1e-6);
    EXPECT_NEAR(Area(slopes[1]), (w1 * s - s * s / 2) * slant, 1e-6);
    // The two strips overlap in the s x s corner, which is taken off twice and so added back once:
    // 12 - 3 - 4 + 1 = 6.
    EXPECT_NEAR(Area(CapOf(room, room->CeilingCap)), 12.0 - w0 * s - w1 * s + s * s, 1e-6);
}

TEST_F(Rooms, NoSlopeForAZeroOffsetOrAFullHeightWall) {
    struct Case {
        double height, offset;
    };
    // Each case lacks one of the two conditions: the first wall is low enough but its offset is
    // zero, the second has an offset but is as high as the room.
    for (const Case c : {Case{1.4, 0.0}, Case{2.4, 1.0}}) {
        SCOPED_TRACE(testing::Message() << c.height << " " << c.offset);
        TRoom* room = NewRoom(3, 4);
        Lower(room, 0, c.height, c.offset);
        EXPECT_EQ(Slopes(room).size(), 0u);
        EXPECT_EQ(Caps(room).size(), 6u);
        EXPECT_NEAR(Area(CapOf(room, room->CeilingCap)), 12.0, 1e-9);
        // Takes the room out of the project, so that the next case does not run beside it.
        Project.Root()->Remove(room);
    }
}

TEST_F(Rooms, RebuildKeepsEveryProxyCapAndItsTilesAlsoTheSlopes) {
    TRoom* room = NewRoom(3, 4);
    Lower(room, 0, 1.4, 1.0);
    Lower(room, 2, 1.6, 0.8);
    const std::vector<TSimpleBoxProxyCap*> before = Caps(room);
    // A cap's tiles hang on its Areas object. Noting these pointers shows that a rebuild keeps
    // that object too, and does not just put an equal one in its place.
    std::vector<TSurfaceAreas*> areas;
    for (TSimpleBoxProxyCap* cap : before)
        areas.push_back(cap->Areas);
    // Four walls, ceiling, floor and two slopes. The slopes stand last, at positions 6 and 7, and
    // the checks below use these indices.
    ASSERT_EQ(before.size(), 8u);
    Rebuild(room);
    // The lists are compared as pointers, so this checks that the objects are the same and that
    // their order is unchanged.
    EXPECT_EQ(Caps(room), before);
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(Caps(room)[i]->Areas, areas[i]);

    // A room-height edit: each slope stays the same object, its outline that of a fresh room.
    room->Height->SetValue(2.7);
    Rebuild(room);
    const std::vector<TSimpleBoxProxyCap*> slopes = Slopes(room);
    ASSERT_EQ(slopes.size(), 2u);
    EXPECT_EQ(slopes[0], before[6]);
    EXPECT_EQ(slopes[1], before[7]);
    EXPECT_EQ(slopes[0]->Areas, areas[6]);
    // A room built from nothing with the same values is the yardstick: the reused slopes must end
    // up with the outline that new ones get. Its height and first wall are set before Lower, whose
    // one rebuild takes in all the values.
    TRoom* fresh = NewRoom(3, 4);
    fresh->Height->SetValue(2.7);
    fresh->Planes->Plane(0)->WallHeight->SetValue(1.4);
    fresh->Planes->Plane(0)->GetCeilingOffset(false)->SetValue(1.0);
    Lower(fresh, 2, 1.6, 0.8);
    const std::vector<TSimpleBoxProxyCap*> made = Slopes(fresh);
    ASSERT_EQ(made.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(Area(slopes[k]), Area(made[k]), 1e-9);
        TVec3d a0, a1, b0, b1;
        slopes[k]->Outline->GetBounds(a0, a1);
        made[k]->Outline->GetBounds(b0, b1);
        // A sum of two distances is zero only when both are, so one check compares both corners of
        // the bounds. Equal areas alone could hide an outline that had moved.
        EXPECT_NEAR(Vec3dLength(Vec3dSub(a0, b0)) + Vec3dLength(Vec3dSub(a1, b1)), 0.0, 1e-9);
    }

    // A wall raised back to the room's height frees its slope; the other keeps its object.
    room->Planes->Plane(0)->WallHeight->SetValue(0);
    Rebuild(room);
    // A wall height of 0 counts as the room's full height, not as a wall without height, so that
    // wall's slope goes.
    ASSERT_EQ(Slopes(room).size(), 1u);
    EXPECT_EQ(Slopes(room)[0], before[7]);
    // The slope that stays is the same object but moves up in the numbering: its index was 1 and
    // its name Slope(2) before the first one went.
    EXPECT_EQ(Slopes(room)[0]->SlopeIndex, 0);
    EXPECT_EQ(Slopes(room)[0]->DisplayName(), Slope(1));

    // A plane that goes takes its proxy cap along.
    TSimpleBoxPlane* gone = room->Planes->Plane(1);
    room->Planes->Remove(gone);
    Rebuild(room);
    int walls = 0;
    for (TSimpleBoxProxyCap* cap : Caps(room))
        walls += cap->Kind == pkWall;
    // The room had four planes. A cap left behind for the removed one would make this four.
    EXPECT_EQ(walls, 3);
    for (TSimpleBoxProxyCap* cap : Caps(room))
        EXPECT_NE(cap->Kind == pkWall ? cap->Source : nullptr, static_cast<TBaseObject*>(gone));
}

// Describes the offered surface schemes as a map from name to "kind/count/text". A map is ordered
// by name, so two results can be compared directly even if the items were offered in another
// order.
std::map<std::string, std::string> Offers(TSimpleBox* box) {
    TPrintItemsParams params;
    box->ExecuteCommand(cmGetPrintItems, &params);
    std::map<std::string, std::string> out;
    for (int i = 0; i < params.ItemCount(); ++i) {
        const std::int32_t kind = params.ItemKind(i);
        // The bands laid add the quantity table (kind 20); the surface schemes are the room's.
        if (kind != ekSurfaceScheme) continue;
        const TElementLink& obj = params.ItemLink(i);
        const std::string name = params.GetItemName(kind, obj);
        // A name met twice would silently overwrite the first entry in the map, so it is reported
        // here.
        EXPECT_EQ(out.count(name), 0u) << name;
        out[name] =
            std::to_string(kind) + "/" + params.GetItemCount(kind, obj) + "/" + params.GetItemText(kind, obj);
    }
    return out;
}

TEST_F(Rooms, PrintOffersAndSlopeIndicesSurviveSaveAndLoad) {
    TRoom* room = NewRoom(3, 4);
    Lower(room, 0, 1.4, 1.0);
    Lower(room, 1, 1.4, 1.0);
    // Slopes are offered only when tiled: lay an area's band on each.
    for (TSimpleBoxProxyCap* cap : Slopes(room)) {
        // A cap may have no area yet; one is made so that Items[0] below exists.
        if (cap->Areas->Count == 0) cap->Areas->MakeDefaultArea();
        auto* area = dynamic_cast<TSurfaceArea*>(static_cast<TObject*>(cap->Areas->Items[0]));
        ASSERT_NE(area, nullptr);
        area->TileAreas->AddBand(0);
    }
    const std::map<std::string, std::string> offers = Offers(room);
    // Four walls, the floor once with count 1, both slopes, never the ceiling.
    ASSERT_EQ(offers.size(), 7u);
    // The surface scheme kind prints as 2, followed by the count 1 and the text.
    EXPECT_EQ(offers.at(std::string(UIText(222))), "2/1/" + std::string(UIText(311)));
    EXPECT_EQ(offers.count(std::string(UIText(226))), 0u);
    EXPECT_EQ(offers.count(Slope(1)), 1u);
    EXPECT_EQ(offers.count(Slope(2)), 1u);

    // The offers above were taken before the save, so they serve as the reference for the loaded
    // room.
    TMemoryStream saved = SaveScene(Project.Scene.get());
    int result = 0;
    TOwned<scene::TScene> back = LoadScene(saved, &result);
    TRoom* loaded = nullptr;
    for (int i = 0; i < back->Root->Children()->Count; ++i)
        if (auto* r = dynamic_cast<TRoom*>(back->Root->Children()->Items[i])) loaded = r;
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(Caps(loaded).size(), 8u);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(CapOf(loaded, loaded->Planes->Plane(i)), nullptr);
    // Compared before any rebuild, so what is offered here comes from the caps as they were
    // loaded. The same check after the rebuild below shows that nothing was lost by it.
    EXPECT_EQ(Offers(loaded), offers);
    // Slope indices are not stored: they come back from the list order.
    ASSERT_EQ(Slopes(loaded).size(), 2u);
    EXPECT_EQ(Slopes(loaded)[0]->SlopeIndex, 0);
    EXPECT_EQ(Slopes(loaded)[1]->SlopeIndex, 1);
    // The walls of the slopes are linked again as well: the first slope belongs to plane 0, the
    // second to plane 1, as they were lowered.
    EXPECT_EQ(Slopes(loaded)[0]->SlopeWall, loaded->Planes->Plane(0));
    EXPECT_EQ(Slopes(loaded)[1]->SlopeWall, loaded->Planes->Plane(1));
    // The rebuild after the load reuses the loaded slopes.
    const std::vector<TSimpleBoxProxyCap*> slopes = Slopes(loaded);
    // Equal pointers after this rebuild mean that the loaded slopes were matched to their walls
    // and kept. New slopes would have no bands and would drop out of the offers.
    Rebuild(loaded);
    EXPECT_EQ(Slopes(loaded), slopes);
    EXPECT_EQ(Offers(loaded), offers);
}

TEST_F(Rooms, UndoAndRedoOfASlopeRestoreTheProxyCaps) {
    NewRoom(3, 4);
    // Gives the journal a state with the plain room, so that the undo below takes back the slope
    // and not the room.
    Project.Commit(1);
    // The room is looked up anew at each use, so the test holds no pointer across an undo or redo,
    // which may put another object in its place.
    auto room = [&] {
        for (int i = 0; i < Project.Root()->Count; ++i)
            if (auto* r = dynamic_cast<TRoom*>(Project.Root()->Items[i])) return r;
        // The cast gives both returns the type TRoom*, which a lambda without a stated return type
        // needs; a bare nullptr has a type of its own.
        return static_cast<TRoom*>(nullptr);
    };
    // Kept as a plain number, so it stays usable whatever the journal does to the planes.
    const double w = Width(room(), 0);
    Lower(room(), 0, 1.4, 1.0);
    Project.Commit(103);
    ASSERT_EQ(Slopes(room()).size(), 1u);
    ASSERT_TRUE(Project.Journal->Undo());
    ASSERT_NE(room(), nullptr);
    // The slope is gone and the ceiling is whole again, without a rebuild called by the test.
    EXPECT_EQ(Caps(room()).size(), 6u);
    EXPECT_NEAR(Area(CapOf(room(), room()->CeilingCap)), 12.0, 1e-9);
    ASSERT_TRUE(Project.Journal->Redo());
    ASSERT_EQ(Slopes(room()).size(), 1u);
    // The slope rises 2.4 - 1.4 = 1.0 over an offset of 1.0, hence hypot(1.0, 1.0) = 1.414 times
    // the wall's width.
    EXPECT_NEAR(Area(Slopes(room())[0]), w * std::hypot(1.0, 1.0), 1e-6);
    EXPECT_NEAR(Area(CapOf(room(), room()->CeilingCap)), 12.0 - w * 1.0, 1e-6);
}

TEST_F(Rooms, ALoadLinksOnlyPlanesAndCapsAsSources) {
    TRoom* room = NewRoom(3, 4);
    // A file that names a proxy cap (here: the wall's own) as a source.
    TSimpleBoxProxyCap* wall = CapOf(room, room->Planes->Plane(0));
    // The cap is made its own source, a link that a file can hold but a rebuild does not make.
    wall->SetSource(wall);
    TMemoryStream saved = SaveScene(Project.Scene.get());
    int result = -1;
    TOwned<scene::TScene> back = LoadScene(saved, &result);
    // The wrong link does not make the load fail; it is dropped, and the cap stays in the list
    // without a source.
    EXPECT_EQ(result, 0);
    TRoom* loaded = nullptr;
    for (int i = 0; i < back->Root->Children()->Count; ++i)
        if (auto* r = dynamic_cast<TRoom*>(back->Root->Children()->Items[i])) loaded = r;
    ASSERT_NE(loaded, nullptr);
    int withoutSource = 0;
    for (TSimpleBoxProxyCap* cap : Caps(loaded)) {
        EXPECT_NE(cap->Source, static_cast<TBaseObject*>(cap));
        withoutSource += cap->Source == nullptr;
    }
    // Just the one altered cap. The other three walls, the ceiling and the floor come back with
    // their sources.
    EXPECT_EQ(withoutSource, 1);
    // The rebuild gives the wall a proxy cap of its own again; the stray one goes.
    Rebuild(loaded);
    // Had the cap without a source been kept beside the wall's new one, there would be seven.
    EXPECT_EQ(Caps(loaded).size(), 6u);
    EXPECT_EQ(CapOf(loaded, nullptr), nullptr);
    // Puts the right source back in the saved room, so that no cap is its own source when the
    // project is taken down.
    wall->SetSource(room->Planes->Plane(0));
}

TEST_F(Rooms, DrawingOutOfDateProxyCapsRebuildsThemFirst) {
    TRecordingRender render(Project.Scene.get());
    TRoom* room = NewRoom(3, 4);
    TSimpleBoxPlane* wall = room->Planes->Plane(0);
    wall->WallHeight->SetValue(1.4);
    wall->GetCeilingOffset(false)->SetValue(1.0);
    // Changing a wall's height or offset marks the caps out of date by itself, but does not
    // rebuild them: the list still shows no slope until the room is drawn.
    EXPECT_EQ(room->ProxyCapsValid, 0);
    EXPECT_TRUE(Slopes(room).empty());
    room->Render(render.Pass);
    EXPECT_EQ(room->ProxyCapsValid, 1);
    EXPECT_EQ(Slopes(room).size(), 1u);
    // A selected room draws its planes and caps, not the proxy caps: nothing is rebuilt.
    room->Selected = 1;
    wall->WallHeight->SetValue(1.6);
    room->Render(render.Pass);
    // The new height 1.6 has marked the caps out of date again, and the drawing left them so. Code
    // that reads the caps of a selected room cannot count on a drawing to have renewed them.
    EXPECT_EQ(room->ProxyCapsValid, 0);
    room->Selected = 0;
}

TEST_F(Rooms, WallProxyCapsActAsOneGroup) {
    TRoom* room = NewRoom(3, 4);
    TSimpleBoxProxyCap* wall = CapOf(room, room->Planes->Plane(2));
    TSimpleBoxProxyCap* ceiling = CapOf(room, room->CeilingCap);
    // The group is told by number: walls answer 1 and the ceiling 3, so selecting a wall does not
    // select the ceiling's group.
    EXPECT_EQ(wall->GroupKind(), 1);
    EXPECT_EQ(ceiling->GroupKind(), 3);
    EXPECT_FALSE(wall->IsGroupSelected(true));
    // One wall of four is selected. Any wall then answers for the group: with true one selected
    // member is enough, with false this partial selection is not.
    CapOf(room, room->Planes->Plane(0))->Selected = 1;
    EXPECT_TRUE(wall->IsGroupSelected(true));
    EXPECT_FALSE(wall->IsGroupSelected(false));
    // Selecting all planes from one selected wall selects every wall, not the caps; a hidden wall
    // is left out.
    CapOf(room, room->Planes->Plane(3))->Hidden = 1;
    TCommandParamsBase params;
    // The command goes to the one selected wall, yet walls 1 and 2 are selected by it too. Wall 3
    // is hidden and stays out.
    CapOf(room, room->Planes->Plane(0))->ExecuteCommand(cmSelectAllPlanes, &params);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(CapOf(room, room->Planes->Plane(i))->Selected, 1) << i;
    EXPECT_EQ(CapOf(room, room->Planes->Plane(3))->Selected, 0);
    EXPECT_EQ(ceiling->Selected, 0);
    EXPECT_EQ(CapOf(room, room->FloorCap)->Selected, 0);
}

TEST_F(Rooms, LeavingPlanViewTwiceRebuildsOnce) {
    TRoom* room = NewRoom(3, 4);
    // The plan-view command with its flag and value, as the room answered it.
    auto flatView = [room](TFlatViewParams& p, std::uint8_t flag, std::int32_t value) {
        // The parameters belong to the caller, who can then read what the room wrote into Handled
        // and Flag.
        p.Flag = flag;
        p.Value = value;
        room->ExecuteCommand(cmFlatView, &p);
    };
    TFlatViewParams on;
    flatView(on, 1, 1);
    EXPECT_TRUE(on.Handled);
    EXPECT_EQ(room->PlanView, 1);
    // Marks the caps out of date so that the rebuild can be seen: leaving the plan view has to
    // turn ProxyCapsValid back to 1.
    room->InvalidateProxyCaps();
    TFlatViewParams off;
    flatView(off, 0, 1);
    EXPECT_TRUE(off.Handled);
    EXPECT_EQ(room->ProxyCapsValid, 1);
    room->InvalidateProxyCaps();
    TFlatViewParams again;
    flatView(again, 0, 1);
    // The room has left the plan view already, so it does not handle the command and leaves the
    // caps out of date. Without this, a repeated command would cost a full rebuild each time.
    EXPECT_FALSE(again.Handled);
    EXPECT_EQ(room->ProxyCapsValid, 0);
    TFlatViewParams ask;
    // Flag goes in as 7 and comes back as 0, so the room has written its own state there: the plan
    // view is off.
    flatView(ask, 7, 0);
    EXPECT_TRUE(ask.Handled);
    EXPECT_EQ(ask.Flag, 0);
}

TEST_F(Rooms, BoxFromExtentIsAWallOfThatSizeCentredOnIt) {
    // A free surface: nothing there re-places the box.
    TDebugSurface* surface = Project.AddSurface(4, 4);
    const TBox3d extent{{0.2, 0.1, -0.5}, {0.8, 0.4, -0.1}}; // 0.6 x 0.3 x 0.4
    // The extent is given in the surface's frame, where z points out of the surface. The x size
    // 0.6 and the z size 0.4 become the plan, and the y size 0.3 becomes the height.
    TSimpleBox* made = CreateWallFromExtent(surface, extent);
    auto* wall = dynamic_cast<TWall*>(made);
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(wall->Parent, surface);
    // A room's proxy cap makes its boxes the same way.
    TRoom* room = NewRoom(3, 4);
    EXPECT_NE(dynamic_cast<TWall*>(CapOf(room, room->FloorCap)->CreateBoxFromExtent(extent, nullptr)),
              nullptr);
    EXPECT_EQ(wall->SeenFromInside, 0);
    EXPECT_EQ(wall->HideWithWall, 1);
    const TBox3d plan = wall->PlanBounds();
    EXPECT_NEAR(plan.max.x - plan.min.x, 0.6, 1e-9);
    EXPECT_NEAR(plan.max.y - plan.min.y, 0.4, 1e-9);
    EXPECT_NEAR(wall->Height->GetValue(), 0.3, 1e-9);
    TBox3d inParent = plan;
    // The plan bounds are in the plan's own frame. The product applies the plan matrix first and
    // the wall's placement second, which brings them into the surface's frame, where the extent
    // was given.
    Box3dTransform(inParent, Mat4dMultiply(*wall->PlanMatrix, wall->LocalMatrix()));
    const TVec3d centre = Vec3dScale(Vec3dAdd(inParent.min, inParent.max), 0.5);
    // The middle of the extent: (0.2 + 0.8) / 2 = 0.5, (0.1 + 0.4) / 2 = 0.25 and (-0.5 - 0.1) / 2
    // = -0.3.
    EXPECT_NEAR(centre.x, 0.5, 1e-9);
    EXPECT_NEAR(centre.y, 0.25, 1e-9);
    EXPECT_NEAR(centre.z, -0.3, 1e-9);
}

TEST_F(Rooms, NicheStaysFlushWithItsHostAndIsOfferedOnce) {
    TRoom* room = NewRoom(3, 4);
    TSimpleBoxProxyCap* host = CapOf(room, room->Planes->Plane(0));
    auto* niche = host->Children()->AddNew<TNiche>();
    EXPECT_EQ(niche->EdgeBand, 0);
    EXPECT_EQ(niche->SeenFromInside, 1);
    EXPECT_TRUE(niche->SetBoxShapeClass(&ClassOf<TRectBoxShape>()));
    ShapeParameter(niche->Shape, 0)->SetValue(0.4);
    ShapeParameter(niche->Shape, 1)->SetValue(0.3);
    niche->Height->SetValue(0.5);
    Rebuild(niche);
    niche->Position->SetPoint({0.5, 1.0, 0.2});
    // Puts the niche flush with the wall for the first time. The loop below sets just the position
    // and does not call this again, so a later move has to keep the niche flush by itself.
    niche->SnapToHost();
    // Dragged along the wall, whatever depth the drag asks for.
    for (TVec3d at : {TVec3d{0.5, 1.0, 0.2}, TVec3d{1.5, 1.2, -0.3}, TVec3d{1.0, 0.6, 0.4}}) {
        niche->Position->SetPoint(at);
        TBox3d box;
        const TMat4d local = niche->LocalMatrix();
        ASSERT_TRUE(niche->GetBoundingBox(box, &local));
        // In the host's frame the wall's face is z = 0 and the recess lies below it. The depths
        // 0.2, -0.3 and 0.4 asked for above must all end up here.
        EXPECT_NEAR(box.max.z, 0.0, 1e-9);
    }
    niche->MarkOpening();
    int hidden = 0;
    for (TSimpleBoxProxyCap* cap : Caps(niche))
        hidden += cap->Hidden;
    // The cap that lies in the opening is hidden, as it would otherwise close the niche towards
    // the room. The other five stay visible.
    EXPECT_EQ(hidden, 1);
    // A niche cuts only its own host.
    TGetAffectingObjectsParams mine;
    // The question carries the surface that is asking, so the same niche can say yes to its host
    // and no to the next wall.
    mine.Surface = host;
    EXPECT_TRUE(niche->IsPickable(&mine));
    TGetAffectingObjectsParams other;
    other.Surface = CapOf(room, room->Planes->Plane(1));
    EXPECT_FALSE(niche->IsPickable(&other));
    // Offered once, kind 40, "Niche".
    TPrintItemsParams params;
    niche->ExecuteCommand(cmGetPrintItems, &params);
    // Other kinds of item may be offered as well, so the niche schemes are counted rather than the
    // whole list.
    int niches = 0;
    for (int i = 0; i < params.ItemCount(); ++i)
        if (params.ItemKind(i) == ekNicheScheme) {
            ++niches;
            EXPECT_EQ(params.GetItemName(ekNicheScheme, params.ItemLink(i)), std::string(UIText(364)));
        }
    EXPECT_EQ(niches, 1);
}

// A print item of the surface and niche schemes that records what the room model tells it.
class TRecordingPrintItem : public scene::TBaseSceneObject,
                            public ILiveViewElement,
                            public ISurfaceScheme,
                            public INicheScheme {
public:
    // What ElementKind answers. The niche test changes it, so one class can stand in for both
    // schemes.
    std::int32_t Kind = ekSurfaceScheme;
    TElementLink Key;
    // Owned by this item: made on the first call of Camera and freed in Destroy.
    scene::TBaseSceneObject* Cam = nullptr;
    scene::TScene* Scene = nullptr;
    // A borrowed pointer, kept to compare with the object the camera was fitted to; it is not
    // freed here.
    TObject* Fitted = nullptr;
    int Updates = 0;
    std::vector<double> Geometry;
    std::vector<std::int32_t> Faces;
    // The faces handed out by AddFace. They are made without a parent, so this list owns them and
    // Destroy frees them.
    std::vector<TRecordingPrintItem*> FaceItems;

    // The faces and the camera belong to this object alone and go first; the base class's Destroy
    // has to run last, as it takes down the object itself.
    void Destroy() override {
        for (TRecordingPrintItem* f : FaceItems)
            FreeObject(f);
        FreeAndNil(Cam);
        scene::TBaseSceneObject::Destroy();
    }
    std::int32_t ElementKind() override { return Kind; }
    TElementLink Element() override { return Key; }
    scene::TBaseSceneObject* Camera() override {
        if (!Cam) Cam = New<scene::TBaseSceneObject>(nullptr);
        return Cam;
    }
    void FitCamera(scene::TBaseSceneObject* object, scene::TBaseSceneObject*) override { Fitted = object; }
    void SetScene(scene::TScene* scene) override { Scene = scene; }
    void MarkForUpdate() override { ++Updates; }
    void SetSurfaceGeometry(double w, double h, double d, double x, double y, double z) override {
        // Kept in the order of the arguments: the tests read the surface's width at index 0 and
        // its height at index 1.
        Geometry = {w, h, d, x, y, z};
    }
    // Forgets the recorded kinds but not FaceItems, which must still be freed in Destroy. After a
    // second round of faces the two lists would therefore differ in length.
    void Clear(const TVec3d&) override { Faces.clear(); }
    TObject* AddFace(std::int32_t kind, bool) override {
        Faces.push_back(kind);
        // The caller gets a borrowed pointer. Each face is itself a recording item, so a test can
        // ask what the niche told it.
        auto* face = New<TRecordingPrintItem>(nullptr);
        FaceItems.push_back(face);
        return face;
    }
};

TEST_F(Rooms, PrintSetUpFindsItsItemAndMeasuresTheSurface) {
    // The registry outlives a single test and two tests use this class, so it is registered only
    // if it is not there yet.
    if (!BaseClassRegistry().TryFind("TRecordingPrintItem")) RegisterBaseClasses<TRecordingPrintItem>();
    TRoom* room = NewRoom(3, 4);
    TSimpleBoxProxyCap* wall = CapOf(room, room->Planes->Plane(0));
    TOwned<TRecordingPrintItem> other(TBaseObject::New<TRecordingPrintItem>(nullptr));
    // An item of the neighbouring wall, put first in the list: a wall that took the first item
    // without looking at its key would take this one.
    other->Key = TElementLink::Object(room->Planes->Plane(1));
    TOwned<TRecordingPrintItem> mine(TBaseObject::New<TRecordingPrintItem>(nullptr));
    mine->Key = TElementLink::Object(room->Planes->Plane(0));
    TOwned<TRecordingPrintItem> floorItem(TBaseObject::New<TRecordingPrintItem>(nullptr));
    // The floor's item is found by the key 0 and not by a link to an object, unlike those of the
    // walls.
    floorItem->Key = TElementLink::Key(0);
    TInitPrintObjectParams params;
    params.Items->Add(other.get());
    params.Items->Add(mine.get());
    params.Items->Add(floorItem.get());
    wall->ExecuteCommand(cmInitPrintObject, &params);
    // The wall's item is set up and taken from the list; the others stay.
    EXPECT_EQ(params.Items->Count, 2);
    // The set-up item is taken out of the list but not freed: it still belongs to the test, which
    // reads it below.
    EXPECT_EQ(params.Items->IndexOf(mine.get()), -1);
    EXPECT_EQ(mine->Updates, 1);
    EXPECT_EQ(mine->Fitted, wall);
    EXPECT_EQ(mine->Name, wall->DisplayName());
    ASSERT_EQ(mine->Geometry.size(), 6u);
    EXPECT_NEAR(mine->Geometry[0], Width(room, 0), 1e-9);
    EXPECT_NEAR(mine->Geometry[1], 2.4, 1e-9);
    EXPECT_EQ(other->Updates, 0);
    // The camera looks straight at the wall: its frame is the wall's.
    const TMat4d& cam = mine->Cam->LocalMatrix();
    const TMat4d& abs = wall->AbsoluteMatrix();
    // Rows 0 to 2 are the axes and row 3 is the position, so the camera must match in both
    // direction and place. Each row's three differences are added up without sign, so they cannot
    // cancel out.
    for (int r = 0; r < 4; ++r)
        EXPECT_NEAR(std::fabs(cam[r].x - abs[r].x) + std::fabs(cam[r].y - abs[r].y) +
                        std::fabs(cam[r].z - abs[r].z),
                    0.0, 1e-9);
    // Uses the same parameters, whose list now holds two items. The floor takes its own and leaves
    // the neighbouring wall's item behind.
    CapOf(room, room->FloorCap)->ExecuteCommand(cmInitPrintObject, &params);
    EXPECT_EQ(floorItem->Updates, 1);
    EXPECT_EQ(params.Items->Count, 1);
}

// Adds a room with one host wall to the fixture above. HostArea is measured before any niche
// exists, so the tests can compare against the untouched wall.
struct Niches : Rooms {
    TRoom* Room = nullptr;
    TSimpleBoxProxyCap* Host = nullptr;
    double HostArea = 0;

    void SetUp() override {
        Room = NewRoom(3, 4);
        Host = CapOf(Room, Room->Planes->Plane(0));
        HostArea = VisibleArea();
    }
    double VisibleArea() {
        // The contour returned belongs to the caller, so it is held in TOwned and freed after its
        // area is read.
        TOwned<geometry::TContours> visible(Host->VisibleContour(&ClassOf<geometry::TSimpleContours>()));
        return std::fabs(visible->ContoursTotalArea());
    }
    // A niche 0.4 wide, 0.3 deep and 0.5 high on the host wall.
    TNiche* AddNiche(const TVec3d& at) {
        // The order matters: the shape brings the parameters, the rebuild makes the caps from the
        // sizes, the snap sets the niche flush with the wall, and the opening is marked once it is
        // in place.
        auto* niche = Host->Children()->AddNew<TNiche>();
        niche->SetBoxShapeClass(&ClassOf<TRectBoxShape>());
        ShapeParameter(niche->Shape, 0)->SetValue(0.4);
        ShapeParameter(niche->Shape, 1)->SetValue(0.3);
        niche->Height->SetValue(0.5);
        Rebuild(niche);
        niche->Position->SetPoint(at);
        niche->SnapToHost();
        niche->MarkOpening();
        return niche;
    }
    TVec3d ToWorld(const TVec3d& p) { return Vec3dTransformPoint(p, Host->AbsoluteMatrix()); }
    // The inverse of ToWorld: a pick works in world coordinates, while the wall's face is easiest
    // to check in the host's frame, at z = 0.
    TVec3d ToHost(const TVec3d& p) { return Vec3dTransformPoint(p, Host->InverseAbsoluteMatrix()); }
};

TEST_F(Niches, HostLosesTheFootprintAndRegainsItAfterADelete) {
    EXPECT_NEAR(HostArea, Width(Room, 0) * 2.4, 1e-9);
    TNiche* niche = AddNiche({1.0, 1.0, 0.0});
    // The wall loses the niche's width times its height, 0.4 x 0.5 = 0.2. The depth of 0.3 plays
    // no part.
    EXPECT_NEAR(VisibleArea(), HostArea - 0.4 * 0.5, 1e-6);
    // The host's mesh follows: a change of the niche marks it out of date.
    Host->BuildMesh();
    // Building the mesh clears the flag, so finding it set after the removal can be due to nothing
    // but the removal.
    EXPECT_EQ(Host->StateBits & scene::sbRebuildGeometry, 0);
    Host->Children()->Remove(niche);
    EXPECT_NE(Host->StateBits & scene::sbRebuildGeometry, 0);
    EXPECT_NEAR(VisibleArea(), HostArea, 1e-9);
}

// A free-standing box of 0.6 x 0.6 x 1 m on the floor takes its footprint out of the floor's
// visible outline only while it stands on it.
TEST_F(Rooms, BoxStandingOnTheFloorCutsItsFootprintOnlyWhenTouching) {
    TRoom* room = NewRoom(3, 4);
    TSimpleBoxProxyCap* floor = CapOf(room, room->FloorCap);
    // Asks for the outline anew at each call, so a change in the box's position shows without a
    // rebuild of the room.
    auto visibleArea = [&] {
        TOwned<geometry::TContours> visible(floor->VisibleContour(&ClassOf<geometry::TSimpleContours>()));
        return std::fabs(visible->ContoursTotalArea());
    };
    // The room itself (the floor's own and outermost box) cuts nothing.
    EXPECT_NEAR(visibleArea(), 12.0, 1e-9);
    auto* box = floor->Children()->AddNew<TWall>();
    box->SetParent(floor); // placed: stood upright on the floor
    box->SetBoxShapeClass(&ClassOf<TRectBoxShape>());
    ShapeParameter(box->Shape, 0)->SetValue(0.6);
    ShapeParameter(box->Shape, 1)->SetValue(0.6);
    box->Height->SetValue(1.0);
    Rebuild(box);
    for (const double lift : {0.0, 0.02}) {
        SCOPED_TRACE(lift);
        // Its lowest point in the floor's frame at the lift.
        TBox3d bounds;
        const TMat4d local = box->LocalMatrix();
        ASSERT_TRUE(box->GetBoundingBox(bounds, &local));
        // Row 3 of the matrix is the translation. The shifts are differences from the present
        // bounds, so they place the box whatever its origin is: the middle goes to (0.5, 0.5) and
        // the lowest point to the lift. The second pass thus raises it by just 0.02.
        TMat4d m = box->Local;
        m[3].x += 0.5 - (bounds.min.x + bounds.max.x) / 2;
        m[3].y += 0.5 - (bounds.min.y + bounds.max.y) / 2;
        m[3].z += lift - bounds.min.z;
        box->SetLocalMatrix(m);
        // Standing, the box takes 0.6 x 0.6 = 0.36 and leaves 11.64. A gap of 2 cm is enough to
        // leave the floor whole.
        EXPECT_NEAR(visibleArea(), lift == 0.0 ? 12.0 - 0.36 : 12.0, 1e-6);
    }
}

TEST_F(Niches, PrintSetUpAddsAFacePerProxyCap) {
    if (!BaseClassRegistry().TryFind("TRecordingPrintItem")) RegisterBaseClasses<TRecordingPrintItem>();
    TNiche* niche = AddNiche({1.0, 1.0, 0.0});
    niche->SetName("Niche 1");
    TOwned<TRecordingPrintItem> item(TBaseObject::New<TRecordingPrintItem>(nullptr));
    item->Kind = ekNicheScheme;
    item->Key = TElementLink::Object(niche);
    TInitPrintObjectParams params;
    params.Items->Add(item.get());
    niche->ExecuteCommand(cmInitPrintObject, &params);
    EXPECT_EQ(params.Items->Count, 0);
    EXPECT_EQ(item->Name, "Niche 1");
    // Four walls, the ceiling and the floor, in the order of the niche's proxy caps.
    std::vector<std::int32_t> kinds;
    for (TSimpleBoxProxyCap* cap : Caps(niche))
        kinds.push_back(cap->Kind);
    // The opening's cap is hidden but still in the list, so it gets a face as well. The match by
    // index below depends on the order being the same.
    EXPECT_EQ(item->Faces, kinds);
    ASSERT_EQ(item->FaceItems.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        TRecordingPrintItem* face = item->FaceItems[i];
        EXPECT_EQ(face->Updates, 1);
        EXPECT_EQ(face->Fitted, Caps(niche)[i]);
        ASSERT_EQ(face->Geometry.size(), 6u);
        // A wall face is as high as the niche.
        if (kinds[i] == pkWall) {
            // The second number is the height: 0.5 for a wall of the niche, not the 2.4 of the
            // room.
            EXPECT_NEAR(face->Geometry[1], 0.5, 1e-9);
        }
    }
}

TEST_F(Niches, WhileTheProjectLoadsAGoingNicheAsksNothing) {
    TNiche* niche = AddNiche({1.0, 1.0, 0.0});
    // Clears the rebuild flag first. Outside a load, the removal below would set it again.
    Host->BuildMesh();
    SetProjectBusyRoutine([] { return true; });
    Host->Children()->Remove(niche);
    // The routine is set for the whole program, not for this scene; it is taken out again so that
    // later tests do not run as if a project were loading.
    SetProjectBusyRoutine(nullptr);
    EXPECT_EQ(Host->StateBits & scene::sbRebuildGeometry, 0);
}

TEST_F(Niches, OnlyTheOpeningAnswersAPickRay) {
    TNiche* niche = AddNiche({1.0, 1.0, 0.0});
    TBox3d box;
    const TMat4d local = niche->LocalMatrix();
    ASSERT_TRUE(niche->GetBoundingBox(box, &local));
    const TVec3d centre = Vec3dScale(Vec3dAdd(box.min, box.max), 0.5);
    // The direction into the wall, as the difference of two points taken to world coordinates: the
    // wall's position cancels out and only its rotation remains.
    const TVec3d into = Vec3dSub(ToWorld({0, 0, -1}), ToWorld({0, 0, 0}));
    TVec3d point, normal;
    // From the room: the hit lies in the wall's plane.
    ASSERT_TRUE(niche->IntersectSegment(ToWorld({centre.x, centre.y, 1.0}), into, point, normal));
    EXPECT_NEAR(ToHost(point).z, 0.0, 1e-9);
    // From inside the recess towards its back face: nothing answers.
    EXPECT_FALSE(niche->IntersectSegment(ToWorld({centre.x, centre.y, -0.1}), into, point, normal));
}

TEST_F(Niches, SurvivesSaveAndLoadFlushWithTheHost) {
    // Asks for a depth of 0.5, which the snap turns into a flush position, so that is what gets
    // saved.
    AddNiche({1.0, 1.2, 0.5});
    TMemoryStream saved = SaveScene(Project.Scene.get());
    TOwned<scene::TScene> back = LoadScene(saved);
    TRoom* loaded = nullptr;
    for (int i = 0; i < back->Root->Children()->Count; ++i)
        if (auto* r = dynamic_cast<TRoom*>(back->Root->Children()->Items[i])) loaded = r;
    ASSERT_NE(loaded, nullptr);
    TSimpleBoxProxyCap* host = CapOf(loaded, loaded->Planes->Plane(0));
    ASSERT_NE(host, nullptr);
    // The niche comes back as a child of the host's proxy cap, so that cap must be the loaded one
    // and not a new one made in its place.
    ASSERT_EQ(host->Children()->Count, 1);
    auto* niche = dynamic_cast<TNiche*>(host->Children()->Items[0]);
    ASSERT_NE(niche, nullptr);
    TBox3d box;
    const TMat4d local = niche->LocalMatrix();
    ASSERT_TRUE(niche->GetBoundingBox(box, &local));
    // No snap is called after the load, so the niche has to come back flush by itself.
    EXPECT_NEAR(box.max.z, 0.0, 1e-9);
}

} // namespace
