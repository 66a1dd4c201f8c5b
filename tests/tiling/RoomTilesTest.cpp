// The tiles laid on a room's proxy caps live through every rebuild of the room, and through a save
// and a load.
#include "RowsTestSupport.h"

#include "tiling/BoxPlanes.h"
#include "tiling/BoxShape.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "tiling/SimpleBoxShapeLink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace foundation;
using namespace tiling;
using namespace tilingtest;

namespace {

struct RoomTiles : ::testing::Test {
    TRowsScene Project;

    TRoom* NewRoom() {
        auto* room = Project.Root()->AddNew<TRoom>();
        room->SetBoxShapeClass(&ClassOf<TRectBoxShape>());
        ShapeParameter(room->Shape, 0)->SetValue(3.0);
        ShapeParameter(room->Shape, 1)->SetValue(4.0);
        Rebuild(room);
        return room;
    }
    static void Rebuild(TSimpleBox* box) {
        box->InvalidateProxyCaps();
        box->RebuildProxyCaps();
    }
    static std::vector<TSimpleBoxProxyCap*> Caps(TSimpleBox* box) {
        std::vector<TSimpleBoxProxyCap*> out;
        for (int i = 0; i < box->ProxyCaps->Count; ++i)
            out.push_back(proxycaps::Item(box->ProxyCaps, i));
        return out;
    }
    // Fills the surface with 300 x 300 tiles, or lays one row of them (a drop goes to the selected
    // surface).
    void Lay(TTileSurface* s, bool fill = true) {
        s->Selected = 1;
        TInsertRowParams p;
        RowParams(p, Project.SceneTile(300, 300), 0.002, PackAlignment(1, 1), fill);
        s->ExecuteCommand(cmAddRow, &p);
        s->Selected = 0;
        EXPECT_TRUE(p.Handled);
    }
    static TRowCell* FirstCell(TTileSurface* s) {
        TTileAreas* bands = Bands(s);
        if (!bands || bands->Count == 0 || !bands->Band(0)->Rows || bands->Band(0)->Rows->Count == 0)
            return nullptr;
        TTileRow* row = bands->Band(0)->Rows->Row(0);
        return row->CellCount() > 0 ? row->Cell(0) : nullptr;
    }
};

TEST_F(RoomTiles, RebuildKeepsTheCellsOfWallsFloorCeilingAndSlope) {
    TRoom* room = NewRoom();
    TSimpleBoxPlane* lowered = room->Planes->Plane(0);
    lowered->WallHeight->SetValue(1.4);
    lowered->GetCeilingOffset(false)->SetValue(1.0);
    Rebuild(room);
    const std::vector<TSimpleBoxProxyCap*> caps = Caps(room);
    ASSERT_EQ(caps.size(), 7u);
    std::vector<std::string> dumps;
    std::vector<TRowCell*> cells;
    std::vector<TRowCell*> laid;
    for (TSimpleBoxProxyCap* cap : caps) {
        Lay(cap);
        laid.push_back(FirstCell(cap));
    }
    // The first refit after laying takes the bands to the alignment the rows were laid with; from
    // then on a rebuild changes nothing.
    Rebuild(room);
    for (TSimpleBoxProxyCap* cap : caps) {
        dumps.push_back(DumpRows(cap));
        cells.push_back(FirstCell(cap));
        EXPECT_NE(cells.back(), nullptr) << cap->DisplayName();
        EXPECT_EQ(cells.back(), laid[cells.size() - 1]) << cap->DisplayName();
    }
    Rebuild(room);
    ASSERT_EQ(Caps(room), caps);
    for (std::size_t i = 0; i < caps.size(); ++i) {
        EXPECT_EQ(DumpRows(caps[i]), dumps[i]) << caps[i]->DisplayName();
        EXPECT_EQ(FirstCell(caps[i]), cells[i]) << caps[i]->DisplayName();
    }
    // A room-height edit keeps the slope's band (same object) on the remade outline.
    TSimpleBoxProxyCap* slope = caps[6];
    ASSERT_EQ(slope->Kind, pkSlope);
    TTileArea* band = Bands(slope)->Band(0);
    room->Height->SetValue(2.7);
    Rebuild(room);
    ASSERT_EQ(Caps(room).back(), slope);
    ASSERT_GT(Bands(slope)->Count, 0);
    EXPECT_EQ(Bands(slope)->Band(0), band);
}

TEST_F(RoomTiles, TilesOfTheRoomSurviveSaveAndLoad) {
    TRoom* room = NewRoom();
    std::vector<std::string> dumps;
    for (TSimpleBoxProxyCap* cap : Caps(room)) {
        Lay(cap);
        dumps.push_back(DumpRows(cap));
    }
    TMemoryStream saved = SaveScene(Project.Scene.get());
    int result = -1;
    TOwned<scene::TScene> back = LoadScene(saved, &result);
    ASSERT_EQ(result, 0);
    TRoom* loaded = nullptr;
    for (int i = 0; i < back->Root->Children()->Count; ++i)
        if (auto* r = dynamic_cast<TRoom*>(back->Root->Children()->Items[i])) loaded = r;
    ASSERT_NE(loaded, nullptr);
    const std::vector<TSimpleBoxProxyCap*> caps = Caps(loaded);
    ASSERT_EQ(caps.size(), dumps.size());
    Rebuild(loaded);
    EXPECT_EQ(Caps(loaded), caps);
    for (std::size_t i = 0; i < caps.size(); ++i) {
        EXPECT_NE(FirstCell(caps[i]), nullptr) << i;
        EXPECT_EQ(Bands(caps[i])->Count, Bands(Caps(room)[i])->Count) << i;
    }
}

// A room of another size refits the bands of its surfaces to their new outlines: each band spans
// the new width, and its rows cover it, so that no band stands over bare space (a band its rows do
// not cover counts as full and refuses the next drop). A partly laid surface keeps its rows; a
// surface laid up to its edges is laid up to the new edges.
TEST_F(RoomTiles, AResizedRoomsBandsAreCoveredByTheirRows) {
    for (const bool full : {false, true}) {
        TRoom* room = NewRoom();
        std::vector<TSimpleBoxProxyCap*> surfaces;
        for (TSimpleBoxProxyCap* cap : Caps(room))
            if (cap->Kind == pkFloor || cap->Kind == pkWall) surfaces.push_back(cap);
        ASSERT_GE(surfaces.size(), 5u);
        std::vector<int> laid;
        for (TSimpleBoxProxyCap* cap : surfaces) {
            Lay(cap, full);
            laid.push_back(Bands(cap)->Band(0)->Rows->Count);
        }
        for (const auto& [width, length] : {std::pair{4.0, 5.0}, std::pair{2.5, 2.0}}) {
            ShapeParameter(room->Shape, 0)->SetValue(width);
            ShapeParameter(room->Shape, 1)->SetValue(length);
            Rebuild(room);
            for (std::size_t i = 0; i < surfaces.size(); ++i) {
                TSimpleBoxProxyCap* cap = surfaces[i];
                SCOPED_TRACE(cap->DisplayName() + (full ? " laid full" : " laid with a row") + " at " +
                             std::to_string(width) + " x " + std::to_string(length));
                TTileAreas* bands = Bands(cap);
                ASSERT_TRUE(bands && bands->Count == 1);
                TTileArea* band = bands->Band(0);
                ASSERT_NE(band->Rows, nullptr);
                double covered = 0;
                for (int r = 0; r < band->Rows->Count; ++r)
                    covered += Vec3dLength(band->Rows->Row(r)->HeightVector);
                EXPECT_GE(covered + 1e-6, band->Bounds.max.y - band->Bounds.min.y);
                if (!full)
                    EXPECT_EQ(band->Rows->Count, laid[i]);
                else
                    EXPECT_EQ(bands->StackReach(), std::make_pair(true, true));
            }
        }
    }
}

// A floor laid up to its edges and refitted to a resized room's outline keeps its band where the
// refit put it when its tiles are turned afterwards: the free alignment the refit leaves moves no
// band, so the turned rows still cover the whole floor.
TEST_F(RoomTiles, ATurnAfterAResizeKeepsTheBandOverTheWholeOutline) {
    TRoom* room = NewRoom();
    TSimpleBoxProxyCap* floor = nullptr;
    for (TSimpleBoxProxyCap* cap : Caps(room))
        if (cap->Kind == pkFloor) floor = cap;
    ASSERT_NE(floor, nullptr);
    Lay(floor);
    ShapeParameter(room->Shape, 0)->SetValue(3.0);
    ShapeParameter(room->Shape, 1)->SetValue(2.5);
    Rebuild(room);
    TTileAreas* bands = Bands(floor);
    ASSERT_EQ(bands->Count, 1);
    TTileArea* band = bands->Band(0);
    TSurfaceArea* area = floor->Areas->Area(0);
    const TVec3d placed = band->Position->GetValue();
    band->Selected = 1;
    TSetTileAngleParams turn;
    turn.Angle = 45;
    turn.Value = 2;
    bands->ExecuteCommand(cmSetTileAngle, &turn);
    ASSERT_TRUE(turn.Handled);
    EXPECT_NEAR(band->Angle, 45, 1e-9);
    EXPECT_TRUE(Vec3dSameWithin(band->Position->GetValue(), placed, 1e-9));
    // The outline's corners lie inside the band's rectangle.
    TVec3d lo, hi;
    area->Contour->GetBounds(lo, hi);
    const TMat4d toBand = Mat4dMultiply(area->AbsoluteMatrix(), band->InverseAbsoluteMatrix());
    for (const TVec3d corner : {lo, hi, TVec3d{lo.x, hi.y, 0}, TVec3d{hi.x, lo.y, 0}}) {
        const TVec3d at = Vec3dTransformPoint({corner.x, corner.y, 0}, toBand);
        EXPECT_GE(at.x, band->Bounds.min.x - 1e-6);
        EXPECT_LE(at.x, band->Bounds.max.x + 1e-6);
        EXPECT_GE(at.y, band->Bounds.min.y - 1e-6);
        EXPECT_LE(at.y, band->Bounds.max.y + 1e-6);
    }
}

} // namespace
