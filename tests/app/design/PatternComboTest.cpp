// The design panel's pattern combo and its pop-up preview on a real room, as real widgets under the
// window system: clicks on the strip and beside it, turns with the right button, tiles dropped into
// the slots, the drag of the complete pattern; the "Pattern" source in add-row, replace and the
// drop, and catalogue tiles that name a pattern (tests/app/data/patterns.qc3).
#include "DesignRoomFixture.h"
#include "DragPath.h"

#include "app/design/ModDesign.h"
#include "app/design/ModDesignPanel.h"
#include "app/design/TileCatalogPanel.h"
#include "app/design/TilePatternCombo.h"
#include "catalogue/PreviewGen.h"
#include "catalogue/Price.h"
#include "catalogue/TileLib.h"
#include "catalogue/TileLibraryBox.h"
#include "foundation/UIText.h"
#include "services/UserActionsLog.h"
#include "tiling/GridPatterns.h"
#include "tiling/PatternCells.h"
#include "tiling/TileAreas.h"
#include "ui/LogHooks.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using namespace app;
using apptest::PickAt;

// Drives the pattern combo and its preview with real mouse events, commands and simulated drags on
// a room with walls. SetUp gives each test the design module active, four catalogue tiles in the
// project and the side panel exposed on screen. A test usually picks a pattern by its code, fills
// its slots, acts, and then reads the outcome from the pattern's sub-tiles, the source buttons,
// the messages asked or the count of journal steps. The combo's items are the library's own
// pattern objects, so a slot filled in one place shows in the item, in the preview and in what a
// drag carries.
class PatternComboTest : public designtest::DesignRoomTest {
protected:
    // Keyed by TileName, holding the project's patterns as AddTile hands them back. The tests
    // compare sub-tile pointers with these, so they must be the project's objects and not the
    // entries of the loaded list.
    std::map<std::string, catalogue::TTilePattern*> named;

    void SetUp() override {
        // The room of the base fixture on a back end whose pick answers the first wall.
        SetUpProject({.Factory = &render::MakeRenderContextFactory<apptest::TPickingFactory>});
        // This plain tile names no pattern; the tests use it to lay an ordinary row and to show
        // that choosing it leaves the combo alone.
        pattern = AddTile("Wall tile", "WT-3060", 300, 600);
        ActivateDesign();
        ASSERT_NE(Wall(0), nullptr);
        // Every pick answers the first wall whatever the coordinates, so positions such as 100,
        // 100 in a later drop need not lie on it. Wall(0) is looked up at each pick, not stored.
        PickAt() = [this](int, int) -> foundation::TObject* { return Wall(0); };
        foundation::TOwned<catalogue::TTilesList> list(
            foundation::TBaseObject::New<catalogue::TTilesList>(nullptr));
        list->LoadCatalogueFile(VALTIRO_TEST_DATA, "patterns.qc3");
        // The tests read the map with operator[], which would quietly insert a null for an absent
        // name; a failed count stops here, and the test body is then not run.
        ASSERT_EQ(list->Count, 4);
        for (int i = 0; i < list->Count; ++i) {
            catalogue::TTilePattern* added = nullptr;
            ASSERT_TRUE(project->TileSetObj->AddTile(list->Tile(i), added));
            named[added->Tile->TileName] = added;
        }
        QWidget* panel = Design()->SidePanel;
        ASSERT_NE(panel, nullptr);
        panel->resize(300, 700);
        panel->move(200, 200);
        panel->show();
        // Clicks, grabs and the preview's placement need the panel really on screen, hence the
        // wait before any test starts.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
        // Commits what the set-up changed before a test reads Steps() or undoes anything.
        Journal()->CommitStep(1);
    }
    void TearDown() override {
        // The runners the tests install capture their locals by reference, and those are gone by
        // now, so the runner is removed before the base fixture takes the room down.
        app::SetDesignDragRunner(nullptr);
        DesignRoomTest::TearDown();
    }

    // Null when another module is active. The callers use the result unchecked, which rests on
    // ActivateDesign in SetUp.
    TModDesign* Design() const { return dynamic_cast<TModDesign*>(Controller()->ActiveModule); }
    TModDesignTilePatternCombo* Combo() const { return Design()->Panel->PatternCombo; }
    tiling::TPatternLibrary* Library() const {
        return dynamic_cast<tiling::TPatternLibrary*>(project->PatternLibraryObj);
    }
    // The combo's item of the library's pattern of that code, chosen.
    tiling::TDynamicCell* Choose(const std::string& code) {
        // Items without a cell are skipped, and the code is compared case by case: "x4" matches,
        // "X4" would not.
        for (int i = 0; i < Combo()->count(); ++i)
            if (tiling::TDynamicCell* cell = Combo()->CellAt(i); cell && cell->GetCode() == code) {
                Combo()->setCurrentIndex(i);
                return cell;
            }
        // With no match the selection stays as it was and the caller gets null, which the tests
        // assert against.
        return nullptr;
    }
    // The centre of a sub-tile on a preview drawn into the rectangle.
    static QPoint SubTileCentre(tiling::TDynamicCell* cell, int index, const QRect& rect) {
        // The result is in the coordinates of the widget that owns the rectangle. The same cell
        // and index thus give a point on the preview panel or on the combo's item, depending on
        // the rectangle passed.
        return cell->SubTileScreenBox(index, cell->PreviewTransform(QRectF(rect))).center().toPoint();
    }
    int Messages() const { return static_cast<int>(answers.Questions().size()); }
    std::string LastMessage() const {
        return answers.Questions().empty() ? "" : answers.Questions().back().text;
    }
    // Counts cells, not rows or sub-tiles; cells of other kinds fail the cast and are passed over.
    int PatternCells(tiling::TTileSurface* s, const std::string& code) {
        int cells = 0;
        apptest::ForEachRow(s, [&](tiling::TTileRow* row) {
            for (int i = 0; i < row->CellCount(); ++i)
                if (auto* cell = dynamic_cast<tiling::TDynamicCell*>(row->Cell(i));
                    cell && cell->GetCode() == code)
                    ++cells;
        });
        return cells;
    }
    // The two slots of x4 cover all four sub-tiles: slot 0 is sub-tiles 0 and 3, slot 1 is 1 and
    // 2. Once both are set the pattern counts as complete for a drag or add-row.
    void Fill(tiling::TDynamicCell* x4) {
        x4->SetSlotTile(0, named["Four"]);
        x4->SetSlotTile(1, named["Sixteen"]);
    }
};

TEST_F(PatternComboTest, ListsTheLibraryAndAClickOnTheStripOpensTheListOneBesideItReachesThePattern) {
    TModDesignTilePatternCombo* combo = Combo();
    ASSERT_EQ(combo->count(), Library()->Count);
    for (int i = 0; i < combo->count(); ++i) {
        // Compares pointers: the combo must show the library's own patterns in the library's
        // order, not copies.
        EXPECT_EQ(combo->CellAt(i), Library()->Pattern(i));
        EXPECT_EQ(combo->itemText(i).toStdString(), Library()->Pattern(i)->ClassName());
    }
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_TRUE(Design()->Panel->PatternButton->isEnabled());

    QTest::mouseClick(combo, Qt::LeftButton, Qt::NoModifier, combo->ButtonArea().center());
    EXPECT_TRUE(combo->view()->isVisible()) << "the strip opens the list";
    // The list must be closed and its events handled before the next click, or the later check
    // that it is hidden would see the list opened here.
    combo->hidePopup();
    QApplication::processEvents();

    tiling::TDynamicCell* x4 = Choose("x4");
    ASSERT_NE(x4, nullptr);
    QTest::mouseClick(combo, Qt::LeftButton, Qt::NoModifier, combo->PatternRect().center());
    EXPECT_FALSE(combo->view()->isVisible()) << "beside the strip the click goes to the pattern";
    ASSERT_TRUE(combo->PreviewVisible());
    EXPECT_TRUE(Design()->Panel->PatternButton->Down()) << "the click chose the pattern source";
    EXPECT_FALSE(Design()->Panel->SampleButton->Down());
    // The preview is centred on the combo.
    const QRect shown = combo->Preview()->frameGeometry();
    EXPECT_EQ(shown.size(), QSize(PatternPreviewSize, PatternPreviewSize));
    const QPoint centre = combo->mapToGlobal(combo->rect().center());
    // The expected centre is the combo's, but no closer to the left or top edge of the screen than
    // half the preview, since the window is pushed back to start at 0. Two pixels allow for
    // rounding.
    EXPECT_LE(std::abs(shown.center().x() - std::max(centre.x(), PatternPreviewSize / 2)), 2);
    EXPECT_LE(std::abs(shown.center().y() - std::max(centre.y(), PatternPreviewSize / 2)), 2);
    EXPECT_GE(shown.left(), 0);
    EXPECT_GE(shown.top(), 0);
}

// A right click on sub-tile 0 of x4 turns its slot (sub-tiles 0 and 3), with Shift only itself.
TEST_F(PatternComboTest, ARightClickOnAPreviewSubTileTurnsItsSlotAndKeepsThePreviewForAnotherSpell) {
    struct TCase {
        bool Shift;
        // Indices of the sub-tiles whose orientation must change; those left out must keep theirs.
        std::set<int> Turned;
    };
    const TCase cases[] = {{false, {0, 3}}, {true, {0}}};
    tiling::TDynamicCell* x4 = Choose("x4");
    ASSERT_NE(x4, nullptr);
    Fill(x4);
    apptest::THeldKeys keys;
    services::SetLogEnvironment(&keys);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Shift ? "with Shift" : "without Shift");
        keys.Down.clear();
        if (c.Shift) keys.Down.insert(ui::VK_SHIFT);
        Combo()->ShowPreview();
        TPrevPanel* panel = Combo()->Preview()->Panel;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
        // Taken anew for each case, because the first one has already turned sub-tiles 0 and 3 and
        // the second starts from that state.
        std::vector<std::int32_t> before;
        for (int i = 0; i < 4; ++i)
            before.push_back(x4->Sub(i)->Orientation);
        // After 600 ms the timer has about that much less to run. A restart wins it all back, so a
        // gain of over 400 proves it and leaves some 200 ms for a slow click; without a restart
        // the time could only fall.
        QTest::qWait(600);
        const int left = Combo()->Preview()->Timer.remainingTime();
        QTest::mouseClick(panel, Qt::RightButton, Qt::NoModifier, SubTileCentre(x4, 0, panel->PatternRect()));
        EXPECT_GT(Combo()->Preview()->Timer.remainingTime(), left + 400) << "the timer started again";
        EXPECT_TRUE(Combo()->PreviewVisible());
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(x4->Sub(i)->Orientation != before[static_cast<std::size_t>(i)], c.Turned.count(i) == 1)
                << "sub-tile " << i;
    }
    // The environment points at the local keys, so it is reset before they go out of scope.
    services::SetLogEnvironment(nullptr);
    // Its time up, it hides.
    Combo()->Preview()->ShowFor(1);
    // Waiting this way keeps the event loop running, without which the timer could not fire.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Combo()->PreviewVisible(); }, 2000));
}

TEST_F(PatternComboTest, ThePreviewsDisplayTimeRunsFromItsFirstPaint) {
    ASSERT_NE(Choose("x4"), nullptr);
    // Starts from a hidden preview, so that the request below has a first paint still to come.
    Combo()->HidePreview();
    // The program held up past the display time between the request and the first paint, as on a
    // loaded machine: the preview still shows for its whole time once painted.
    Combo()->Preview()->ShowFor(1000);
    // A plain sleep handles no events, so neither paint nor timer gets through. A 1000 ms timer
    // started at the request would be overdue after 1300 ms and would hide the preview as soon as
    // events run.
    QThread::msleep(1300);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Combo()->Preview()));
    // Gives an overdue timer its chance to fire before the preview is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(Combo()->PreviewVisible()) << "hidden at its first paint";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Combo()->PreviewVisible(); }, 5000)) << "its time up, it hides";
    // Shown again while it shows: the time starts at once.
    Combo()->ShowPreview();
    // The timer starts at the first paint, so its being active tells that the preview has been
    // painted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Combo()->Preview()->Timer.isActive(); }, 5000)) << "painted";
    Combo()->Preview()->ShowFor(1000);
    // No events are handled between the call and this check: with no first paint to wait for,
    // ShowFor itself must have started the timer.
    EXPECT_TRUE(Combo()->Preview()->Timer.isActive());
}

TEST_F(PatternComboTest, ADragFromTheComboOrThePreviewStartsOnlyWhenThePatternIsComplete) {
    tiling::TDynamicCell* x4 = Choose("x4");
    ASSERT_NE(x4, nullptr);
    std::vector<QWidget*> sources;
    // Records which widget asked for a drag and reports that nothing was dropped, so no real drag
    // loop runs.
    app::SetDesignDragRunner([&](QWidget* source) {
        sources.push_back(source);
        return false;
    });
    Combo()->ShowPreview();
    TPrevPanel* panel = Combo()->Preview()->Panel;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    auto pressAndMove = [](QWidget* widget, QPoint at) {
        QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, at);
        // Built by hand so that it says the left button is held during the move. The step of 8 and
        // 5 pixels makes 13 in all, past Qt's default drag start distance of 10.
        QMouseEvent move(QEvent::MouseMove, at + QPoint(8, 5), widget->mapToGlobal(at + QPoint(8, 5)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
        QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at + QPoint(8, 5));
    };
    pressAndMove(Combo(), Combo()->PatternRect().center());
    pressAndMove(panel, panel->rect().center());
    EXPECT_TRUE(sources.empty()) << "no drag of a pattern with empty slots";
    x4->SetSlotTile(0, named["Four"]);
    pressAndMove(Combo(), Combo()->PatternRect().center());
    EXPECT_TRUE(sources.empty()) << "one slot is still empty";

    x4->SetSlotTile(1, named["Sixteen"]);
    // Puts the source on the sample first; otherwise the check after the drag could not tell
    // whether the drag switched it.
    Design()->Panel->SampleButton->SetDown(true);
    Combo()->ShowPreview();
    pressAndMove(Combo(), Combo()->PatternRect().center());
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0], Combo());
    EXPECT_TRUE(Design()->Panel->PatternButton->Down()) << "the drag chose the pattern source";
    Combo()->ShowPreview();
    pressAndMove(panel, panel->rect().center());
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[1], panel);
    // What either carries is the combo's pattern.
    EXPECT_EQ(Design()->DraggedItem(Combo()), x4);
    EXPECT_EQ(Design()->DraggedItem(panel), x4);
}

TEST_F(PatternComboTest, ATileboardTileDroppedOnThePreviewFillsTheSlotUnderThePointerAndShowsInTheItem) {
    tiling::TDynamicCell* x4 = Choose("x4");
    ASSERT_NE(x4, nullptr);
    Combo()->ShowPreview();
    TTilePatternPreviewWindow2* preview = Combo()->Preview();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(preview));
    catalogue::TTileLibraryBox* board = Design()->CatalogPanel()->Tileboard;
    board->SelectByName("Four");
    ASSERT_EQ(board->SelectedPattern(), named["Four"]);
    // The sub-tile's centre is in the panel's coordinates, while the drag is carried over the
    // whole preview window, so the point is mapped to the window.
    const QPoint target = preview->Panel->mapTo(preview, SubTileCentre(x4, 1, preview->Panel->PatternRect()));
    bool dropped = false;
    // Takes the place of the drag loop: the pointer comes in from 60 pixels left of and 40 below
    // the target, and the drop's outcome is handed back as the result of the drag.
    app::SetDesignDragRunner([&](QWidget*) {
        dropped =
            apptest::CarryDrag(preview, apptest::StraightPath(target + QPoint(-60, 40), target, 10)).Dropped;
        return dropped;
    });
    EXPECT_TRUE(app::StartDesignDrag(board));
    EXPECT_TRUE(dropped);
    // Sub-tiles 1 and 2 are slot 1: both hold the tile; slot 0 stays empty.
    EXPECT_EQ(x4->Sub(1)->Tile, named["Four"]);
    EXPECT_EQ(x4->Sub(2)->Tile, named["Four"]);
    EXPECT_EQ(x4->Sub(0)->Tile, nullptr);
    EXPECT_EQ(x4->Sub(3)->Tile, nullptr);
    // The combo's item shows the tile's colour (yellow) over sub-tile 1, not over sub-tile 0.
    Combo()->repaint();
    const QImage shot = Combo()->grab().toImage();
    const QRgb filled = shot.pixel(SubTileCentre(x4, 1, Combo()->PatternRect()));
    const QRgb empty = shot.pixel(SubTileCentre(x4, 0, Combo()->PatternRect()));
    // Yellow means strong red and green with little blue; the loose limits leave room for shading.
    EXPECT_GT(qRed(filled), 170);
    EXPECT_GT(qGreen(filled), 140);
    EXPECT_LT(qBlue(filled), 100);
    EXPECT_NE(filled, empty);
}

TEST_F(PatternComboTest, AddRowWithThePatternSourceAsksForAFullPatternThenLaysItAsOneStep) {
    tiling::TDynamicCell* x4 = Choose("x4");
    ASSERT_NE(x4, nullptr);
    Design()->Panel->PatternButton->SetDown(true);
    Wall(0)->SetSelected(true);
    // Read after the selection, so that only what the command does is counted.
    const int before = Steps();
    foundation::TCommandParamsBase press;
    Design()->ExecuteCommand(foundation::cmAddRow, &press);
    ASSERT_EQ(Messages(), 1);
    EXPECT_EQ(LastMessage(),
              std::string(foundation::UIText(foundation::uitext::CorrectlyAssignTilesInThePattern)));
    EXPECT_NE(answers.Questions().back().flags & platform::MB_ICONWARNING, 0u);
    EXPECT_EQ(Steps(), before) << "nothing was laid";
    EXPECT_EQ(Rows(Wall(0)), 0);

    Fill(x4);
    Design()->ExecuteCommand(foundation::cmAddRow, &press);
    // The count runs over the whole test, so it still being 1 means that the full pattern raised
    // no second message.
    EXPECT_EQ(Messages(), 1);
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_GT(PatternCells(Wall(0), "x4"), 0) << "x4 cells on the wall";
    // A single undo must take away the whole row, as it was laid in one step.
    ASSERT_TRUE(Journal()->Undo());
    EXPECT_EQ(PatternCells(Wall(0), "x4"), 0);
}

TEST_F(PatternComboTest, ATileNamingAPatternSelectsAndFillsItAUserGridIsMadeOnce) {
    TModDesignTilePatternCombo* combo = Combo();
    const int listed = combo->count();
    // Goes through the command for choosing a current tile, so the pattern is found from the id
    // the tile's record holds at that moment.
    auto choose = [&](const std::string& name) {
        foundation::TCurrentTileParams set;
        set.Tile = named[name];
        Design()->ExecuteCommand(foundation::cmSetCurrentTile, &set);
    };
    choose("Grid red"); // "t23", slot 4
    // A new grid is added at the end, so its index is the old count. The id "t23" reads as 2 rows
    // and 3 columns.
    ASSERT_EQ(combo->count(), listed + 1);
    EXPECT_EQ(Library()->Count, listed + 1);
    EXPECT_EQ(combo->itemText(listed), "t23");
    auto* grid = dynamic_cast<tiling::TXUserGridPattern*>(combo->CurrentPattern());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(Library()->Pattern(listed), grid);
    EXPECT_EQ(grid->RowCount(), 2);
    EXPECT_EQ(grid->ColumnCount(), 3);
    EXPECT_EQ(grid->Sub(4)->Tile, named["Grid red"]);
    EXPECT_TRUE(Design()->Panel->PatternButton->Down());

    choose("Grid green"); // "t23" again, slot 1
    EXPECT_EQ(combo->count(), listed + 1) << "the grid is found, not made again";
    EXPECT_EQ(combo->CurrentPattern(), grid);
    EXPECT_EQ(grid->Sub(1)->Tile, named["Grid green"]);
    // The tile set by the first choice is still there: finding the grid again fills one more slot
    // and does not clear the others.
    EXPECT_EQ(grid->Sub(4)->Tile, named["Grid red"]);

    choose("Four"); // "X4": the library's x4, whatever the case
    tiling::TDynamicCell* x4 = combo->CurrentPattern();
    ASSERT_NE(x4, nullptr);
    EXPECT_EQ(x4->GetCode(), "x4");
    EXPECT_EQ(x4, Library()->Pattern(1));
    EXPECT_EQ(x4->Sub(1)->Tile, named["Four"]);

    // An id of a grid without rows or columns, or of no pattern, makes none and selects none.
    for (const char* id : {"t03", "t30", "q12", "t1x"}) {
        SCOPED_TRACE(id);
        // Rewrites the id in the record of one tile, so the same tile names something else on each
        // turn: no rows, no columns, a wrong letter, and a column that is no digit.
        catalogue::ItemDBRecord(named["Sixteen"]->TileInfo())->SetField("pid", id);
        choose("Sixteen");
        EXPECT_EQ(combo->count(), listed + 1);
        EXPECT_EQ(Library()->Count, listed + 1);
        EXPECT_EQ(combo->CurrentPattern(), x4);
    }

    // A tile that names no pattern leaves the combo and the source as they are.
    Design()->Panel->SampleButton->SetDown(true);
    foundation::TCurrentTileParams plain;
    plain.Tile = pattern;
    Design()->ExecuteCommand(foundation::cmSetCurrentTile, &plain);
    EXPECT_EQ(combo->CurrentPattern(), x4);
    EXPECT_TRUE(Design()->Panel->SampleButton->Down());

    // A grid id in capitals is a grid as well, and the same grid as the one in small letters.
    catalogue::ItemDBRecord(named["Sixteen"]->TileInfo())->SetField("pid", "T34");
    choose("Sixteen");
    ASSERT_EQ(combo->count(), listed + 2);
    auto* upper = dynamic_cast<tiling::TXUserGridPattern*>(combo->CurrentPattern());
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper->RowCount(), 3);
    EXPECT_EQ(upper->ColumnCount(), 4);
    // The item carries the small-letter form although the tile said "T34", which is what lets
    // "t34" find the same grid below.
    EXPECT_EQ(combo->itemText(listed + 1), "t34");
    catalogue::ItemDBRecord(named["Sixteen"]->TileInfo())->SetField("pid", "t34");
    choose("Sixteen");
    EXPECT_EQ(combo->count(), listed + 2) << "found, not made again";
    EXPECT_EQ(combo->CurrentPattern(), upper);
}

TEST_F(PatternComboTest, ReplaceWithThePatternSourceSaysSoAndReplacesWithTheTileboardsTile) {
    foundation::TDragRowParams drop;
    // Lays a row of ordinary cells first, to have something to select and replace.
    MakeDrop(drop, 1);
    ASSERT_TRUE(Drop(Wall(0), drop));
    Design()->CatalogPanel()->Tileboard->SelectByName("Sixteen");
    Design()->Panel->PatternButton->SetDown(true);
    // The wall's first cell selected.
    tiling::TTileSurface* wall = Wall(0);
    tiling::TPatternRowCell* first = nullptr;
    apptest::ForEachRow(wall, [&](tiling::TTileRow* row) {
        // Keeps the first match only; if a row begins with another kind of cell the cast gives
        // null and the next row is tried.
        if (!first && row->CellCount() > 0) first = dynamic_cast<tiling::TPatternRowCell*>(row->Cell(0));
    });
    ASSERT_NE(first, nullptr);
    first->SetSelected(true);
    const int before = Steps();
    foundation::TCommandParamsBase press;
    Design()->ExecuteCommand(foundation::cmReplaceTile, &press);
    ASSERT_EQ(Messages(), 1);
    EXPECT_EQ(LastMessage(), std::string(foundation::UIText(foundation::uitext::DesignReplaceWithPattern)));
    EXPECT_TRUE(Design()->Panel->SampleButton->Down());
    EXPECT_FALSE(Design()->Panel->PatternButton->Down());
    // The message does not stop the command: the source goes back to the sample and the
    // replacement is still made, as one step.
    EXPECT_EQ(Steps(), before + 1);
    std::set<catalogue::TTilePattern*> tiles;
    apptest::ForEachRow(wall, [&](tiling::TTileRow* row) {
        for (int i = 0; i < row->CellCount(); ++i)
            if (auto* cell = dynamic_cast<tiling::TPatternRowCell*>(row->Cell(i)))
                tiles.insert(dynamic_cast<catalogue::TTilePattern*>(cell->Tile));
    });
    // Only the presence of the new tile is checked, since the cells that were not selected may
    // keep the old one.
    EXPECT_TRUE(tiles.count(named["Sixteen"])) << "the tileboard's tile replaced the selected one";
}

TEST_F(PatternComboTest, APatternNamingTileDroppedLaysTheCombosPatternAndAPressInTheViewHidesThePreview) {
    tiling::TDynamicCell* x4 = Choose("x4");
    ASSERT_NE(x4, nullptr);
    Fill(x4);
    Design()->CatalogPanel()->Tileboard->SelectByName("Four");
    app::SetDesignDragRunner([&](QWidget*) {
        bool accept = false;
        // The drag passes over the view before it drops, as a real one would; the pick places both
        // on the first wall.
        Controller()->DragOver(nullptr, 100, 100, 0, accept);
        return Controller()->DragDrop(nullptr, 100, 100);
    });
    const int before = Steps();
    EXPECT_TRUE(app::StartDesignDrag(Design()->CatalogPanel()->Tileboard));
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_GT(PatternCells(Wall(0), "x4"), 0) << "the tile named x4: the combo's x4 was laid";
    EXPECT_EQ(PatternCells(Wall(1), "x4"), 0);

    Combo()->ShowPreview();
    ASSERT_TRUE(Combo()->PreviewVisible());
    Design()->MouseDown(mbLeft, 0, nullptr, 500, 450);
    EXPECT_FALSE(Combo()->PreviewVisible()) << "a press in the view hides the preview";
    // Ends the press begun above, so that the module is not left with a button held when the room
    // is taken down.
    Design()->MouseUp(mbLeft, 0, nullptr, 500, 450);
}

} // namespace
