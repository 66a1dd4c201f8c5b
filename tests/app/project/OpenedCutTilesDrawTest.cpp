// A saved project whose walls hold cut tiles, opened again and drawn: the cut cells make their
// meshes on first use (a frame, a pick), and that is no edit of the project: nothing to save, no
// undo step.
#include "DesignRoomFixture.h"

#include "foundation/BaseLists.h"
#include "foundation/VectorMath.h"
#include "render/MeshData.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using foundation::TBaseObject;
using foundation::TOwned;

class OpenedCutTilesDrawTest : public designtest::DesignRoomTest {
protected:
    std::string file;

    void SetUp() override {
        designtest::DesignRoomTest::SetUp();
        file = (temp.path / "cut.qdp").string();
    }
    // The laid cells of every wall that show a cut piece of the tile.
    std::vector<tiling::TPatternRowCell*> CutCells() {
        std::vector<tiling::TPatternRowCell*> cut;
        for (int w = 0; Wall(w); ++w) {
            tiling::TTileSurface* s = Wall(w);
            for (int a = 0; a < s->Areas->Count; ++a) {
                tiling::TTileAreas* bands = s->Areas->Area(a)->TileAreas;
                for (int b = 0; bands && b < bands->Count; ++b) {
                    tiling::TTileAreaRows* rows = bands->Band(b)->Rows;
                    for (int r = 0; rows && r < rows->Count; ++r)
                        for (int c = 0; c < rows->Row(r)->CellCount(); ++c)
                            if (auto* cell = dynamic_cast<tiling::TPatternRowCell*>(rows->Row(r)->Cell(c));
                                cell && cell->CutContour)
                                cut.push_back(cell);
                }
            }
        }
        return cut;
    }
    int CutMeshesMade() {
        int made = 0;
        for (tiling::TPatternRowCell* cell : CutCells())
            if (cell->CutMesh && cell->CutMeshValid && cell->CutMesh->Vertices->Count > 0) ++made;
        return made;
    }
};

TEST_F(OpenedCutTilesDrawTest, DrawingAndPickingTheCutTilesLeaveTheProjectUnmodified) {
    foundation::TDragRowParams drop;
    MakeDrop(drop, 4);
    ASSERT_TRUE(Drop(Wall(0), drop));
    // Two tiles of the second row cut in two along their height, as a slice of the design
    // module does.
    tiling::TTileRow* row = nullptr;
    {
        tiling::TTileSurface* s = Wall(0);
        ASSERT_GT(s->Areas->Count, 0);
        tiling::TTileAreas* bands = s->Areas->Area(0)->TileAreas;
        ASSERT_TRUE(bands && bands->Count > 0 && bands->Band(0)->Rows && bands->Band(0)->Rows->Count > 1);
        row = bands->Band(0)->Rows->Row(1);
    }
    ASSERT_GE(row->CellCount(), 3);
    for (int c : {2, 0}) {
        tiling::TRowCell* cell = row->Cell(c);
        foundation::TSliceTileParams slice;
        const foundation::TMat4d& m = cell->AbsoluteMatrix();
        slice.Point = foundation::Vec3dTransformPoint({0, 0, 0}, m);
        slice.Direction = {m[1].x, m[1].y, m[1].z};
        cell->ExecuteCommand(foundation::cmSliceTile, &slice);
        ASSERT_TRUE(slice.Handled);
    }
    Journal()->CommitStep(foundation::cmSliceTile);
    ASSERT_EQ(CutCells().size(), 4u) << "two tiles in two pieces each";
    ASSERT_TRUE(project->SaveToFile(file));

    list.reset(TBaseObject::New<app::TProjectsList>(nullptr));
    list->ProjectClass = &foundation::ClassOf<app::TProject>();
    project = static_cast<app::TProject*>(list->NewProject());
    ASSERT_TRUE(project->OpenProjectFile(file));
    ASSERT_FALSE(project->IsModified());
    ASSERT_GE(project->TileSetObj->Count, 1);
    pattern = project->TileSetObj->Pattern(0);
    const std::size_t cut = CutCells().size();
    ASSERT_GT(cut, 0u);
    EXPECT_EQ(CutMeshesMade(), 0) << "an opened file makes the cut meshes when they are drawn";
    const int steps = Journal()->Count;
    const int current = Journal()->CurrentIndex;
    // The change flags of the cut cells and of every owner above them, as the file left them.
    std::vector<std::pair<TBaseObject*, std::uint32_t>> flags;
    for (tiling::TPatternRowCell* cell : CutCells())
        for (TBaseObject* o = cell; o; o = o->BaseOwner())
            flags.emplace_back(o, o->Flags);

    // A frame, a pick over the whole view (the plain pass draws every cut cell's mesh) and a
    // static branch cache of the room.
    Controller()->Paint();
    TOwned<foundation::TBaseList> picked(TBaseObject::New<foundation::TBaseList>(nullptr));
    Controller()->PickObjects(10, 10, 0, picked.get(), 0);
    TOwned<TBaseObject> cache(Room()->BuildBranchCache(scene::bcUnowned));
    ASSERT_EQ(CutMeshesMade(), static_cast<int>(cut)) << "every cut cell made its mesh";
    for (const auto& [obj, before] : flags)
        EXPECT_EQ(obj->Flags, before) << obj->ClassName();
    EXPECT_FALSE(project->IsModified());
    EXPECT_EQ(project->CloseQuestion(), 0);
    // A command closing its step after the frame finds nothing to keep.
    Journal()->CommitStep(1);
    EXPECT_EQ(Journal()->Count, steps);
    EXPECT_EQ(Journal()->CurrentIndex, current);
    EXPECT_FALSE(project->IsModified());

    // A real edit is still one step and marks the project.
    foundation::TDragRowParams edit;
    MakeDrop(edit, 2);
    ASSERT_TRUE(Drop(Wall(1), edit));
    EXPECT_TRUE(project->IsModified());
    EXPECT_EQ(Journal()->Count, steps + 1);
}

} // namespace
