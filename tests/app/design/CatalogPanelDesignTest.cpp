// The tile catalogue panel inside the running design module, on a real project with a real room
// and the fixture catalogue installed as the program's tiles folder (tests/app/data/catalogue,
// mirrored into the virtual file system): a folder double click opens the folder and stores
// CatalogPath, which the next activation reopens; a tileboard click shows the tile in the
// orientation control; Delete removes an unused tile as one step and keeps a laid one; a tile
// dragged from the catalogue box and dropped on the view lays rows with the panel's gap,
// orientation and alignment.
#include "RealProjectFixture.h"

#include "app/design/ModDesign.h"
#include "app/design/ModDesignPanel.h"
#include "app/design/TileCatalogPanel.h"
#include "app/project/Project.h"
#include "app/project/Projects.h"
#include "catalogue/TileCatalogBox.h"
#include "catalogue/TileLibraryBox.h"
#include "catalogue/TilePatterns.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/Commands.h"
#include "foundation/Settings.h"
#include "foundation/TempFolder.h"
#include "foundation/TextFile.h"
#include "foundation/UIText.h"
#include "foundation/VirtualFS.h"
#include "platform/ProgramFolder.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "tiling/SurfaceAreas.h"
#include "tiling/TileAreas.h"
#include "tiling/TileRows.h"
#include "tiling/TileSurface.h"
#include "ui/GraphicButtons.h"

#include "common/VirtualFolderMirror.h"

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QTest>
#include <QToolTip>

#include <filesystem>
#include <functional>
#include <optional>

namespace catpaneltest {

namespace fs = std::filesystem;
using foundation::TBaseObject;
using foundation::TOwned;

fs::path Catalogue() {
    return fs::path(VALTIRO_TEST_DATA) / "catalogue";
}

using testsupport::MirrorFolder;

using apptest::PickAt;

// The cells laid on a surface, band by band and row by row.
std::vector<tiling::TPatternRowCell*> Cells(tiling::TTileSurface* s) {
    std::vector<tiling::TPatternRowCell*> cells;
    apptest::ForEachRow(s, [&](tiling::TTileRow* row) {
        if (tiling::TRowCellList* list = row->Cells)
            for (int c = 0; c < list->Count; ++c)
                if (auto* cell = dynamic_cast<tiling::TPatternRowCell*>(list->Items[c]))
                    cells.push_back(cell);
    });
    return cells;
}

tiling::TTileAreas* FirstBands(tiling::TTileSurface* s) {
    for (int a = 0; s && a < s->Areas->Count; ++a)
        if (tiling::TTileAreas* bands = s->Areas->Area(a)->TileAreas; bands && bands->Count > 0) return bands;
    return nullptr;
}

class CatalogPanelInDesign : public apptest::DesignOnWallsTest {
protected:
    app::TTileCatalogPanel* panel = nullptr;
    catalogue::TTilePattern*& wallTile = tile;

    void SetUp() override {
        apptest::RegisterTestClasses();
        // The fixture catalogue is the program's tiles folder, listed by the virtual file system.
        fs::create_directories(temp.path / "Lib");
        fs::copy(Catalogue(), temp.path / "Lib" / "Tiles", fs::copy_options::recursive);
        auto* lib =
            foundation::VirtualFS()->GetSubdirectories()->AddDirectory<foundation::TVirtualDirectory>("Lib");
        MirrorFolder(temp.path / "Lib" / "Tiles",
                     *lib->GetSubdirectories()->AddDirectory<foundation::TVirtualDirectory>("Tiles"));

        ASSERT_NO_FATAL_FAILURE(SetUpDesignOnWalls());
        ASSERT_NO_FATAL_FAILURE(ShowCatalogPanel(panel));
        Journal()->CommitStep(1);
    }
    void TearDown() override {
        app::SetDesignDragRunner(nullptr);
        DesignOnWallsTest::TearDown();
        foundation::FreeVirtualFS();
    }

    foundation::TSettings* Settings() { return project->Settings(); }
    catalogue::TTileLib* TileSet() { return project->TileSetObj; }

    std::optional<QPoint> NodeCentre(const std::string& name) {
        std::vector<ui::Ref<ui::ILayout>> stack{panel->Box->GetRoot()};
        while (!stack.empty()) {
            auto node = stack.back();
            stack.pop_back();
            if (!node) continue;
            if (node->GetName() == name) return panel->Box->GetNodeRect(node, false).center();
            for (int i = node->GetChildCount() - 1; i >= 0; --i)
                stack.push_back(node->GetChild(i));
        }
        return std::nullopt;
    }
    void SwitchAwayAndBack() {
        app::TModule* builder = project->GetModule("TRoomBuilder", false);
        ASSERT_NE(builder, nullptr);
        project->Controller()->SwitchModule(builder);
        ASSERT_FALSE(design->Active);
        project->Controller()->SwitchModule(design);
        ASSERT_TRUE(design->Active);
    }
    int IndexOf(catalogue::TTilePattern* pattern) {
        for (int i = 0; i < TileSet()->Count; ++i)
            if (TileSet()->Items[i] == pattern) return i;
        return -1;
    }
    // The drags end on the view at (100, 100): their drop entries, as the view window calls them.
    void EndDragsOnTheView() {
        app::SetDesignDragRunner([this](QWidget*) {
            bool accept = false;
            project->Controller()->DragOver(nullptr, 100, 100, 0, accept);
            return project->Controller()->DragDrop(nullptr, 100, 100);
        });
    }
    // The catalogue's "Metro" tile pressed and carried by the box's drag, which the drag runner
    // ends.
    void DragMetroOntoTheWall() {
        const auto metro = NodeCentre("Metro");
        ASSERT_TRUE(metro);
        QTest::mousePress(panel->Box->viewport(), Qt::LeftButton, Qt::NoModifier, *metro);
        QTest::mouseMove(panel->Box->viewport(), *metro + QPoint(30, 30));
        QTest::mouseRelease(panel->Box->viewport(), Qt::LeftButton, Qt::NoModifier, *metro + QPoint(30, 30));
    }
    // The project's dump less the surfaces' meshes, which drawing and picking make when first
    // needed and no step records.
    std::string ModelDump() {
        return apptest::NumberedDump(project, [](const std::string& line) {
            return line.find("TVariableMeshData") != std::string::npos;
        });
    }
    void ClickTileboard(int index) {
        panel->Tileboard->Refresh();
        QApplication::processEvents();
        const QPoint at = panel->Tileboard->GetItemRect(index, false).center();
        QTest::mouseClick(panel->Tileboard->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
};

TEST_F(CatalogPanelInDesign, AFolderDoubleClickIsStoredAndTheNextActivationReopensIt) {
    EXPECT_EQ(panel->CatalogPath(), "");
    const auto floor = NodeCentre("Floor");
    ASSERT_TRUE(floor);
    QTest::mouseDClick(panel->Box->viewport(), Qt::LeftButton, Qt::NoModifier, *floor);
    EXPECT_EQ(panel->CatalogPath(), "Floor");
    EXPECT_EQ(Settings()->ReadString("ModDesign", "CatalogPath", "?"), "Floor");
    ASSERT_EQ(panel->Box->Tiles()->Count, 1);
    EXPECT_EQ(panel->Box->Tiles()->Item(0)->GetDisplayName(), "Granite");

    // The bar back at its root without a choice (nothing stored): the next activation reads the
    // stored folder and opens it again.
    panel->Navibar->SetRoot(panel->Navibar->RootDirectory);
    panel->Box->Tiles()->Clear();
    SwitchAwayAndBack();
    EXPECT_EQ(panel->CatalogPath(), "Floor");
    ASSERT_EQ(panel->Box->Tiles()->Count, 1);
    EXPECT_EQ(panel->Box->Tiles()->Item(0)->GetDisplayName(), "Granite");
}

TEST_F(CatalogPanelInDesign, ATileboardClickShowsTheTileInTheOrientationControl) {
    catalogue::TTilePattern* spare = AddTile("Spare", "", 200, 200);
    ASSERT_NE(spare, nullptr);
    for (catalogue::TTilePattern* pattern : {spare, wallTile}) {
        ClickTileboard(IndexOf(pattern));
        EXPECT_EQ(panel->Tileboard->SelectedPattern(), pattern);
        EXPECT_EQ(design->Panel->Orientation->Tile(), pattern);
    }
}

TEST_F(CatalogPanelInDesign, DeleteRemovesAnUnusedTileAsOneStepAndKeepsALaidOne) {
    catalogue::TTilePattern* spare = AddTile("Spare", "", 200, 200);
    ASSERT_NE(spare, nullptr);
    // The wall tile laid on wall A.
    design->Panel->Orientation->SetTile(wallTile);
    design->DragTileOverSurface(wallTile, 100, 100, app::dkTile, false);
    ASSERT_TRUE(design->DragTileOverSurface(wallTile, 100, 100, app::dkTile, true));
    design->CloseDragOptions();
    ASSERT_FALSE(Cells(walls[0]).empty());
    Journal()->CommitStep(1);

    auto pressDelete = [&] {
        panel->Tileboard->setFocus();
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(panel->Tileboard, &del);
    };
    const int count = TileSet()->Count;
    int before = Steps();
    ClickTileboard(IndexOf(spare));
    pressDelete();
    EXPECT_EQ(TileSet()->Count, count - 1);
    EXPECT_EQ(IndexOf(spare), -1);
    EXPECT_EQ(Steps(), before + 1);

    before = Steps();
    ClickTileboard(IndexOf(wallTile));
    pressDelete();
    EXPECT_EQ(TileSet()->Count, count - 1);
    EXPECT_NE(IndexOf(wallTile), -1);
    EXPECT_EQ(Steps(), before);
}

TEST_F(CatalogPanelInDesign, ATileDraggedFromTheBoxOntoTheViewLaysRowsWithThePanelsControls) {
    // The panel's controls: 5 mm gap, orientation 2, aligned right and top.
    design->Panel->Gap->SetValue(0.005);
    design->Panel->Orientation->SetOrientation(2);
    const std::uint16_t word = foundation::PackAlignment(2, 0);
    design->Panel->AlignPanel->SetAlignWord(word);
    // The drag ends on the view: its drop entry, as the view window calls it.
    int drops = 0;
    app::SetDesignDragRunner([&](QWidget* source) {
        EXPECT_EQ(source, static_cast<QWidget*>(panel->Box));
        bool accept = false;
        project->Controller()->DragOver(nullptr, 100, 100, 0, accept);
        EXPECT_TRUE(accept);
        ++drops;
        return project->Controller()->DragDrop(nullptr, 100, 100);
    });

    const int count = TileSet()->Count;
    const auto metro = NodeCentre("Metro");
    ASSERT_TRUE(metro);
    QTest::mousePress(panel->Box->viewport(), Qt::LeftButton, Qt::NoModifier, *metro);
    QTest::mouseMove(panel->Box->viewport(), *metro + QPoint(30, 30));
    QTest::mouseRelease(panel->Box->viewport(), Qt::LeftButton, Qt::NoModifier, *metro + QPoint(30, 30));
    ASSERT_EQ(drops, 1);
    // The tile and its like tile (the other colour of the collection) joined the set.
    EXPECT_EQ(TileSet()->Count, count + 2);
    catalogue::TTilePattern* taken = panel->Tileboard->SelectedPattern();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(design->Panel->Orientation->Tile(), taken);

    const auto cells = Cells(walls[0]);
    ASSERT_FALSE(cells.empty());
    for (tiling::TPatternRowCell* cell : cells) {
        EXPECT_EQ(cell->Tile, taken);
        EXPECT_EQ(cell->Orientation, 2);
    }
    tiling::TTileAreas* bands = FirstBands(walls[0]);
    ASSERT_NE(bands, nullptr);
    EXPECT_DOUBLE_EQ(bands->Band(0)->Rows->Gap, 0.005);
    EXPECT_EQ(bands->Alignment, word);
    EXPECT_TRUE(Cells(walls[1]).empty());

    // The same tile again, with another one chosen meanwhile: refused, nothing added, no second
    // drop; but the tileboard and the orientation control show the tile again.
    ClickTileboard(IndexOf(wallTile));
    ASSERT_EQ(panel->Tileboard->SelectedPattern(), wallTile);
    QTest::mousePress(panel->Box->viewport(), Qt::LeftButton, Qt::NoModifier, *metro);
    QTest::mouseMove(panel->Box->viewport(), *metro + QPoint(30, 30));
    QTest::mouseRelease(panel->Box->viewport(), Qt::LeftButton, Qt::NoModifier, *metro + QPoint(30, 30));
    EXPECT_EQ(drops, 1);
    EXPECT_EQ(TileSet()->Count, count + 2);
    EXPECT_EQ(panel->Tileboard->SelectedPattern(), taken);
    EXPECT_EQ(design->Panel->Orientation->Tile(), taken);
}

// A tile dragged from the catalogue box onto a wall: the tiles its start took into the tile set and
// the rows of the drop are one step; undone whole, redone whole.
TEST_F(CatalogPanelInDesign, ADropFromTheBoxIsOneStepWithTheTilesItTookIntoTheSet) {
    EndDragsOnTheView();
    const int count = TileSet()->Count;
    const int before = Journal()->CurrentIndex;
    ASSERT_NO_FATAL_FAILURE(DragMetroOntoTheWall());
    design->CloseDragOptions();
    ASSERT_EQ(TileSet()->Count, count + 2);
    const std::size_t laid = Cells(walls[0]).size();
    ASSERT_GT(laid, 0u);
    EXPECT_EQ(Journal()->CurrentIndex, before + 1) << "one step";

    ASSERT_TRUE(project->Controller()->Undo());
    EXPECT_TRUE(Cells(walls[0]).empty());
    EXPECT_EQ(TileSet()->Count, count) << "the tiles the drag took went with the one undo";
    EXPECT_EQ(Journal()->CurrentIndex, before);
    ASSERT_TRUE(project->Controller()->Redo());
    EXPECT_EQ(Cells(walls[0]).size(), laid) << "the redone drop lays its rows again";
    EXPECT_EQ(TileSet()->Count, count + 2);
}

// The drag options after a drop from the box: each change lays the drop again with the tiles the
// drop took into the set, as one step; the journal gives back each state as it was.
TEST_F(CatalogPanelInDesign, TheDragOptionsLayADropFromTheBoxAgainWithTheTilesItTookIntoTheSet) {
    EndDragsOnTheView();
    const int count = TileSet()->Count;
    const int before = Journal()->CurrentIndex;
    const std::string beforeDrop = ModelDump();
    ASSERT_NO_FATAL_FAILURE(DragMetroOntoTheWall());
    ASSERT_EQ(TileSet()->Count, count + 2);
    ASSERT_EQ(apptest::LaidRows(walls[0]), 1);
    const std::string afterDrop = ModelDump();
    app::TDragOptions* options = design->DragOptions;
    ASSERT_NE(options, nullptr) << "the drop opened its options";

    // The laid tiles are the set's entry of the dragged tile, which the panels show.
    auto laidFromTheSet = [&](int rows) {
        EXPECT_EQ(apptest::LaidRows(walls[0]), rows);
        EXPECT_EQ(TileSet()->Count, count + 2);
        catalogue::TTilePattern* current = panel->Tileboard->SelectedPattern();
        ASSERT_NE(current, nullptr);
        EXPECT_NE(IndexOf(current), -1);
        EXPECT_EQ(design->Panel->Orientation->Tile(), current);
        const auto cells = Cells(walls[0]);
        ASSERT_FALSE(cells.empty());
        for (tiling::TPatternRowCell* cell : cells)
            EXPECT_EQ(cell->Tile, current);
        EXPECT_EQ(Journal()->CurrentIndex, before + 1) << "one step";
    };
    // '4' in the options, then "Until the end", then '1', then '4' again.
    QKeyEvent four(QEvent::KeyPress, Qt::Key_4, Qt::NoModifier, QStringLiteral("4"));
    QApplication::sendEvent(options, &four);
    ASSERT_EQ(design->DragOptions, options) << "the options stay open";
    ASSERT_NO_FATAL_FAILURE(laidFromTheSet(4));
    const std::string fourRows = ModelDump();
    options->Button(3)->SetDown(true);
    options->ButtonChanged(3);
    ASSERT_EQ(design->DragOptions, options);
    const int filled = apptest::LaidRows(walls[0]);
    EXPECT_GT(filled, 4) << "the wall filled up to its top";
    ASSERT_NO_FATAL_FAILURE(laidFromTheSet(filled));
    ASSERT_TRUE(options->DigitKey('1'));
    ASSERT_NO_FATAL_FAILURE(laidFromTheSet(1));
    EXPECT_EQ(ModelDump(), afterDrop) << "one row again: the project as the drop made it";
    ASSERT_TRUE(options->DigitKey('4'));
    EXPECT_EQ(ModelDump(), fourRows);
    design->CloseDragOptions();

    // One undo: no rows and none of the tiles the drop took; one redo: the last re-lay whole.
    ASSERT_TRUE(project->Controller()->Undo());
    EXPECT_EQ(TileSet()->Count, count);
    EXPECT_TRUE(Cells(walls[0]).empty());
    EXPECT_EQ(ModelDump(), beforeDrop);
    EXPECT_EQ(Journal()->CurrentIndex, before);
    ASSERT_TRUE(project->Controller()->Redo());
    EXPECT_EQ(ModelDump(), fourRows);
    EXPECT_EQ(apptest::LaidRows(walls[0]), 4);
    EXPECT_EQ(TileSet()->Count, count + 2);
    EXPECT_FALSE(Journal()->Redo()) << "no step after the re-lay's";
    ASSERT_TRUE(project->Controller()->Undo());
    EXPECT_EQ(ModelDump(), beforeDrop);
}

// A press and a move on a catalogue tile the tile set holds already start no drag: the pointer's
// hint says to drag it from the tile set, whose entry is selected.
TEST_F(CatalogPanelInDesign, APressOnATileTheSetHoldsSaysWhereToDragItFrom) {
    int drags = 0;
    app::SetDesignDragRunner([&](QWidget*) {
        ++drags;
        return true;
    });
    const auto metro = NodeCentre("Metro");
    ASSERT_TRUE(metro);
    auto pressAndMove = [&] {
        QTest::mousePress(panel->Box->viewport(), Qt::LeftButton, Qt::NoModifier, *metro);
        QTest::mouseMove(panel->Box->viewport(), *metro + QPoint(30, 30));
        QTest::mouseRelease(panel->Box->viewport(), Qt::LeftButton, Qt::NoModifier, *metro + QPoint(30, 30));
        QApplication::processEvents();
    };
    pressAndMove();
    ASSERT_EQ(drags, 1);
    catalogue::TTilePattern* taken = panel->Tileboard->SelectedPattern();
    ASSERT_NE(taken, nullptr);
    QToolTip::hideText();
    QApplication::processEvents();
    EXPECT_FALSE(QToolTip::isVisible()) << "the first drag gives no hint";

    // While the button is held on the tile the hint shows at the pointer.
    ClickTileboard(IndexOf(wallTile));
    QTest::mousePress(panel->Box->viewport(), Qt::LeftButton, Qt::NoModifier, *metro);
    QTest::mouseMove(panel->Box->viewport(), *metro + QPoint(30, 30));
    QApplication::processEvents();
    EXPECT_EQ(drags, 1) << "no drag of a tile the set holds";
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text().toStdString(),
              std::string(foundation::UIText(foundation::uitext::TileInSetDragFromThere)));
    EXPECT_EQ(panel->Tileboard->SelectedPattern(), taken) << "its entry in the tile set is selected";
    QTest::mouseRelease(panel->Box->viewport(), Qt::LeftButton, Qt::NoModifier, *metro + QPoint(30, 30));
    QToolTip::hideText();
}

} // namespace catpaneltest
