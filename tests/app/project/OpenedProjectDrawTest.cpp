// A saved project with laid tiles, opened again and drawn: drawing makes the tile patterns' meshes
// and picture materials on first use, and none of that is an edit of the project (nothing to save,
// no undo step), while the materials list still writes what was made and a real edit afterwards
// is one undo step again.
#include "DesignRoomFixture.h"

#include "foundation/Clusters.h"
#include "foundation/Streams.h"
#include "scene/Scene.h"

#include <QImage>
#include <QString>

#include <string>

namespace {

using foundation::TBaseObject;
using foundation::TOwned;

class OpenedProjectDrawTest : public designtest::DesignRoomTest {
protected:
    std::string file;

    void SetUp() override {
        designtest::DesignRoomTest::SetUp();
        file = (temp.path / "tiled.qdp").string();
    }

    // The tile's picture, a real file on disk (a laid cell draws the picture it shows).
    void GivePicture() {
        QImage picture(30, 60, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const std::string name = (temp.path / "wall-tile.png").string();
        ASSERT_TRUE(picture.save(QString::fromStdString(name), "PNG"));
        pattern->Tile->Images->Add()->SetFileName(name);
        Journal()->CommitStep(1);
    }
    // Three rows on the first wall as the design module drops them (one undo step).
    void LayWall(int wall = 0) {
        foundation::TDragRowParams drop;
        MakeDrop(drop, 3);
        ASSERT_NE(Wall(wall), nullptr);
        ASSERT_TRUE(Drop(Wall(wall), drop));
        ASSERT_EQ(Rows(Wall(wall)), 3);
    }
    // A frame of the view (on the recording back end), and the room's branch cache of material
    // batches as a static branch makes it (every laid cell asks its pattern for the picture's
    // material and mesh).
    void Draw() {
        Controller()->Paint();
        tiling::TRoom* room = Room();
        ASSERT_NE(room, nullptr);
        TOwned<TBaseObject> cache(room->BuildBranchCache(scene::bcUnowned));
        ASSERT_NE(cache.get(), nullptr);
    }
    // The saved file opened in a project made new, as the program opens one.
    void OpenInNewProject() {
        NewList();
        ASSERT_TRUE(project->OpenProjectFile(file));
        ASSERT_GE(project->TileSetObj->Count, 1);
        pattern = project->TileSetObj->Pattern(0);
        ASSERT_NE(pattern, nullptr);
        ASSERT_EQ(Rows(Wall()), 3);
        ASSERT_FALSE(project->IsModified());
    }
    int Materials() const {
        int n = 0;
        for (int i = 0; i < pattern->Materials->Count; ++i)
            if (pattern->Materials->MaterialAt(i)) ++n;
        return n;
    }
};

// Saved before the first frame of the laid wall, and after it (the materials then exist at the save).
class OpenedProjectFirstFrameTest : public OpenedProjectDrawTest,
                                    public ::testing::WithParamInterface<bool> {};

TEST_P(OpenedProjectFirstFrameTest, DrawingLeavesTheProjectUnmodifiedAndAddsNoUndoStep) {
    const bool drawnBeforeSave = GetParam();
    GivePicture();
    LayWall();
    if (drawnBeforeSave) {
        Draw();
        ASSERT_EQ(Materials(), 1);
    }
    ASSERT_TRUE(project->SaveToFile(file));

    OpenInNewProject();
    const int steps = Journal()->Count;
    const int current = Journal()->CurrentIndex;
    EXPECT_EQ(Materials(), 0) << "a project file carries no pattern materials";
    Draw();
    Draw();
    EXPECT_EQ(Materials(), 1) << "drawing made the picture's material";
    EXPECT_NE(pattern->Mesh, nullptr) << "drawing made the tile's mesh";
    EXPECT_FALSE(project->IsModified());
    EXPECT_EQ(project->CloseQuestion(), 0);
    // A command closing its step after the frame finds nothing to keep.
    Journal()->CommitStep(1);
    EXPECT_EQ(Journal()->Count, steps);
    EXPECT_EQ(Journal()->CurrentIndex, current);
    EXPECT_FALSE(project->IsModified());

    // The list still writes the material the drawing made, and it reads back.
    foundation::TMemoryStream stream;
    foundation::SaveClusterFile(stream, pattern->Materials, 1, 41, 0, true);
    TOwned<catalogue::TTilePattern> other(TBaseObject::New<catalogue::TTilePattern>(nullptr));
    stream.SetPosition(0);
    ASSERT_EQ(foundation::LoadClusterFile(stream, other->Materials, 1, 41), foundation::clrOK);
    EXPECT_EQ(other->Materials->Count, 1);
    EXPECT_NE(other->Materials->MaterialAt(0), nullptr);
    EXPECT_FALSE(project->IsModified());
}

INSTANTIATE_TEST_SUITE_P(SavedBeforeOrAfterAFrame, OpenedProjectFirstFrameTest, ::testing::Bool());

TEST_F(OpenedProjectDrawTest, AnEditAfterTheFirstFrameIsOneUndoStepAndMarksTheProject) {
    GivePicture();
    LayWall();
    ASSERT_TRUE(project->SaveToFile(file));
    OpenInNewProject();
    Draw();
    const int steps = Journal()->Count;
    ASSERT_FALSE(project->IsModified());

    LayWall(1);
    EXPECT_TRUE(project->IsModified());
    EXPECT_EQ(Journal()->Count, steps + 1);
    Draw();
    EXPECT_EQ(Journal()->Count, steps + 1);
    // One undo takes the new rows away and leaves the opened wall as it was.
    ASSERT_TRUE(Journal()->Undo());
    EXPECT_EQ(Rows(Wall(1)), 0);
    EXPECT_EQ(Rows(Wall(0)), 3);
    Draw();
    Journal()->CommitStep(1);
    EXPECT_EQ(Journal()->Count, steps + 1) << "the undone step stays the redo step";
    ASSERT_TRUE(Journal()->Redo());
    EXPECT_EQ(Rows(Wall(1)), 3);
}

} // namespace
