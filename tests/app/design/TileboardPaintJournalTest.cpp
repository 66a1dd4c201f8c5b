// Painting the tileboard makes the previews of the tiles it shows; those are a cache of pictures,
// not a change of the project: after the first paint of a tile new to the set, the journal holds
// no pending change, a commit makes no step, and Ctrl+Z's undo takes back the step before.
#include "RealProjectFixture.h"

#include "app/design/ModDesign.h"
#include "app/design/TileCatalogPanel.h"
#include "app/project/Project.h"
#include "catalogue/TileLibraryBox.h"
#include "catalogue/TilePatterns.h"
#include "foundation/ChangeMonitor.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTest>

namespace {

class TileboardPaintJournal : public apptest::DesignOnWallsTest {
protected:
    app::TTileCatalogPanel* panel = nullptr;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SetUpDesignOnWalls());
        ASSERT_NO_FATAL_FAILURE(ShowCatalogPanel(panel));
    }
    // A tile with a picture (the source of its previews) added to the project's tile set.
    catalogue::TTilePattern* AddPictureTile(const std::string& name, const std::string& code) {
        foundation::TOwned<catalogue::TTileInfo> info(
            foundation::TBaseObject::New<catalogue::TTileInfo>(nullptr));
        info->TileName = name;
        info->Code = code;
        info->Width = 200;
        info->Height = 200;
        QImage picture(40, 40, QImage::Format_RGB32);
        picture.fill(qRgb(30, 90, 200));
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPG", 95);
        info->Images->Add()->GetStream()->Assign(std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()));
        catalogue::TTilePattern* pattern = nullptr;
        project->TileSetObj->AddTile(info.get(), pattern);
        return pattern;
    }
    // The tileboard drawn as the window system has it drawn.
    void PaintTileboard() {
        panel->Tileboard->Refresh();
        QApplication::processEvents();
        (void)panel->Tileboard->grab();
        QApplication::processEvents();
    }
};

TEST_F(TileboardPaintJournal, TheFirstPaintOfANewTileLeavesNoPendingChangeAndMakesNoStep) {
    Journal()->CommitStep(1);
    const int start = Steps();
    const int tiles = project->TileSetObj->Count;
    // The tile joins the set as one step; nothing of the project is drawn in between.
    catalogue::TTilePattern* fresh = AddPictureTile("Fresh", "F-20");
    ASSERT_NE(fresh, nullptr);
    Journal()->CommitStep(1);
    ASSERT_FALSE(Journal()->ProjectHasChanges(foundation::cfStepMask));
    const int added = Steps();
    ASSERT_EQ(added, start + 1);

    PaintTileboard();
    ASSERT_TRUE(fresh->TileInfo()->HasPreviewSource());
    ASSERT_GE(panel->Tileboard->GetItemRect(catalogue::IndexInOwner(fresh), false).width(), 1)
        << "the tileboard shows the new tile";
    EXPECT_FALSE(Journal()->ProjectHasChanges(foundation::cfStepMask)) << "the paint left a pending change";
    Journal()->CommitStep(1);
    EXPECT_EQ(Steps(), added) << "a step was made of the paint alone";

    // Undo goes back past the tile's step: the tile leaves the set.
    ASSERT_TRUE(Controller()->Undo());
    EXPECT_EQ(Steps(), added - 1);
    EXPECT_EQ(project->TileSetObj->Count, tiles) << "the first undo takes the added tile back";
}

} // namespace
