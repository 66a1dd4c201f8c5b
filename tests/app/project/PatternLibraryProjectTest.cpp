// The project's pattern library: made with the project after its tile set, with its fixed ID and
// the twelve built-in patterns, published as the current project's library and given up when the
// project's parts are freed; kept out of project files and out of the undo journal (its edits are
// the previews', not the design's); after "New project" a sub-tile whose tile left the tile set
// holds none and draws as an empty sub-tile.
#include "RealProjectFixture.h"

#include "app/project/ProjectParts.h"
#include "app/shell/Processor.h"
#include "tiling/GridPatterns.h"
#include "tiling/PatternCells.h"

#include <QImage>
#include <QPainter>

namespace {

class PatternLibraryProject : public apptest::RealProjectTest {
protected:
    tiling::TPatternLibrary* Library() const {
        return dynamic_cast<tiling::TPatternLibrary*>(project->PatternLibraryObj);
    }
};

TEST_F(PatternLibraryProject, TheProjectMakesPublishesAndFreesItsLibrary) {
    tiling::TPatternLibrary* library = Library();
    ASSERT_NE(library, nullptr);
    EXPECT_NE(dynamic_cast<tiling::TProjectPatternLibrary*>(library), nullptr);
    EXPECT_EQ(library->ID, app::ProjectPatternLibraryID);
    EXPECT_TRUE(library->FixedID);
    ASSERT_EQ(library->Count, 12);
    std::vector<std::string> codes;
    for (int i = 0; i < library->Count; ++i)
        codes.push_back(library->Pattern(i)->GetCode());
    EXPECT_EQ(codes, (std::vector<std::string>{"x2", "x4", "x16", "x16b", "x12a", "x8b", "x6a", "x8a", "x36",
                                               "vcd", "vcd90", "vbe"}));
    EXPECT_EQ(app::ProjectPatternLibrary, library);
    EXPECT_EQ(project->PatternLibrary(), library);
    // Freed with the project's parts (under ASan: nothing of it is left behind).
    FreeProject();
    EXPECT_EQ(app::ProjectPatternLibrary, nullptr);
}

TEST_F(PatternLibraryProject, ItsEditsNeitherMarkTheProjectNorEnterTheJournalNorTheFile) {
    catalogue::TTilePattern* tile = AddTile("Corner", "C-30", 300, 300);
    Journal()->CommitStep(1);
    ASSERT_TRUE(project->SaveToFile((temp.path / "before.qdp").string()));
    ASSERT_FALSE(project->IsModified());
    const int steps = Journal()->Count;
    tiling::TDynamicCell* x16 = Library()->Pattern(2);
    x16->SetSlotTile(0, tile);
    x16->PreviewClick(1, 100, QRectF(0, 0, 200, 200), 100);
    Journal()->CommitStep(1);
    EXPECT_FALSE(project->IsModified());
    EXPECT_EQ(Journal()->Count, steps);
    // It lies outside the project's tree, which files and undo steps carry.
    EXPECT_EQ(project->FindByID(app::ProjectPatternLibraryID), nullptr);
    EXPECT_EQ(project->FindByID(x16->ID), nullptr);
    // A project opened from a file has its own new library.
    const std::string file = (temp.path / "library.qdp").string();
    ASSERT_TRUE(project->SaveToFile(file));
    NewList();
    ASSERT_TRUE(project->OpenProjectFile(file));
    EXPECT_FALSE(project->IsModified());
    ASSERT_NE(Library(), nullptr);
    EXPECT_EQ(Library()->Pattern(2)->Sub(0)->Tile, nullptr);
}

TEST_F(PatternLibraryProject, AfterNewProjectASubTileWhoseTileLeftTheTileSetHoldsNone) {
    catalogue::TTilePattern* tile = AddTile("Corner", "C-30", 300, 300);
    tiling::TDynamicCell* x4 = Library()->Pattern(1);
    x4->SetSlotTile(0, tile);
    ASSERT_EQ(x4->Sub(0)->Tile, tile);
    QImage picture(120, 120, QImage::Format_ARGB32);
    {
        QPainter painter(&picture);
        x4->DrawCachedPatternPreview(painter, QRect(0, 0, 120, 120), false, {});
    }
    ASSERT_NE(x4->PreviewCache, nullptr);
    project->Clear();
    EXPECT_EQ(project->TileSetObj->Count, 0);
    EXPECT_EQ(Library(), app::ProjectPatternLibrary) << "the library stays the project's";
    EXPECT_EQ(x4->Sub(0)->Tile, nullptr);
    EXPECT_EQ(x4->Sub(3)->Tile, nullptr);
    EXPECT_EQ(x4->PreviewCache, nullptr) << "the picture showed the tile";
    EXPECT_FALSE(x4->IsComplete());
    // Drawn again (under ASan: nothing of the freed tile is read): every sub-tile empty.
    {
        QPainter painter(&picture);
        painter.setBrush(QColor(250, 160, 0));
        painter.setPen(Qt::NoPen);
        x4->DrawCachedPatternPreview(painter, QRect(0, 0, 120, 120), false, {});
    }
    const QPointF centre = x4->SubTileScreenBox(0, x4->PreviewTransform(QRectF(0, 0, 120, 120))).center();
    EXPECT_EQ(picture.pixel(static_cast<int>(centre.x()), static_cast<int>(centre.y())), qRgb(250, 160, 0));
}

} // namespace
