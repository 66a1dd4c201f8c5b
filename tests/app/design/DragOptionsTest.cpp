// The drag options panel: the options read from and written into the drop parameters, the buttons
// each kind of surface shows, the couplings of the five toggles, the digit keys, and re-applying
// the drop on a real room's wall through the real journal (one step that one undo empties; a
// surface gone meanwhile gets nothing and the drop stays undone).
#include "DesignRoomFixture.h"

#include "app/design/DragOptions.h"
#include "foundation/UIText.h"
#include "tiling/SurfaceInsets.h"
#include "ui/GraphicButtons.h"
#include "ui/PropertyList.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace app;

// A left click in the middle of the button, as the user gives it.
void Press(ui::TCustomStyleButton* button) {
    const QPointF at(button->width() / 2.0, button->height() / 2.0);
    const QPointF global = button->mapToGlobal(at.toPoint());
    QMouseEvent down(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(button, &up);
}

// A button's caption as the user reads it (a caption broken onto two lines reads as one).
std::string Shown(const ui::TCustomStyleButton* button) {
    return button->Caption().split(QLatin1Char('\n')).join(QLatin1Char(' ')).toStdString();
}

std::unique_ptr<TDragOptions> Panel(int kind, const TDragOptionsRecord& saved = {}, bool firstTime = false) {
    foundation::TDragRowParams params;
    params.Inner->RowCount = 1;
    auto panel = std::make_unique<TDragOptions>(nullptr, firstTime, saved, params, nullptr, kind);
    panel->resize(300, 60);
    return panel;
}

TEST(DragOptions, TheOptionsGoIntoAndComeOutOfTheDropParameters) {
    foundation::TDragRowParams params;
    const TDragOptionsRecord options{1, 1, 7, 1, 1, 0};
    WriteDragOptions(options, params);
    EXPECT_EQ(params.CtrlDown, 1);
    EXPECT_EQ(params.Inner->NoCutting, 0); // the cutting row is kept inverted
    EXPECT_EQ(params.Inner->RowCount, 7);
    EXPECT_EQ(params.Inner->ShiftDown, 1);
    EXPECT_EQ(params.Inner->Vertical, 1);
    EXPECT_EQ(params.Inner->AsInset, 0);
    const TDragOptionsRecord back = DragOptionsOf(params);
    EXPECT_EQ(back.AllWalls, 1);
    EXPECT_EQ(back.CuttingRow, 1);
    EXPECT_EQ(back.RowCount, 7);
    EXPECT_EQ(back.UntilEnd, 1);
    EXPECT_EQ(back.VerticalRow, 1);
    EXPECT_EQ(back.PasteAsInset, 0);
    params.Inner->NoCutting = 1;
    EXPECT_EQ(DragOptionsOf(params).CuttingRow, 0);

    // First time the drop's own options count; later the saved record beats Ctrl and Shift.
    foundation::TDragRowParams drop;
    drop.CtrlDown = 1;
    drop.Inner->ShiftDown = 1;
    drop.Inner->RowCount = 3;
    TDragOptions first(nullptr, true, TDragOptionsRecord{}, drop, nullptr, 1);
    EXPECT_EQ(first.Options().AllWalls, 1);
    EXPECT_EQ(first.Options().UntilEnd, 1);
    EXPECT_EQ(first.Options().RowCount, 3);
    TDragOptions later(nullptr, false, TDragOptionsRecord{0, 1, 2, 0, 0, 0}, drop, nullptr, 1);
    EXPECT_EQ(drop.CtrlDown, 0);
    EXPECT_EQ(drop.Inner->ShiftDown, 0);
    EXPECT_EQ(drop.Inner->RowCount, 2);
    EXPECT_EQ(later.StoredParams().Inner->RowCount, 2);
}

TEST(DragOptions, EachKindShowsItsButtons) {
    const int language = foundation::LanguageIndex();
    foundation::SetLanguageIndex(1);
    struct Case {
        int Kind;
        std::array<bool, 5> Visible;
    };
    const Case cases[] = {
        {1, {true, false, true, false, true}},
        {3, {false, false, true, false, true}},
        {2, {false, true, false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Kind);
        auto panel = Panel(c.Kind);
        EXPECT_FALSE(panel->isHidden());
        for (int tag = 1; tag <= 5; ++tag)
            EXPECT_EQ(!panel->Button(tag)->isHidden(), c.Visible[tag - 1]) << tag;
        EXPECT_FALSE(panel->Count()->isHidden());
        EXPECT_EQ(panel->Count()->Value(), 1);
        // The shown buttons stand side by side: a hidden one leaves no gap.
        ui::TCustomStyleButton* previous = nullptr;
        for (int tag = 1; tag <= 5; ++tag) {
            ui::TCustomStyleButton* button = panel->Button(tag);
            if (button->isHidden()) continue;
            if (previous) {
                EXPECT_EQ(button->x(), previous->x() + previous->width()) << tag;
            }
            previous = button;
        }
        if (c.Kind == 2) {
            EXPECT_EQ(Shown(panel->Button(2)), "Cutting row");
            EXPECT_EQ(Shown(panel->Button(4)), "Vertical row");
        } else {
            EXPECT_EQ(Shown(panel->Button(3)), "Until the end");
            EXPECT_EQ(Shown(panel->Button(5)), "Paste as inset");
        }
    }
    EXPECT_EQ(Shown(Panel(1)->Button(1)), "All walls");
    // Kind 0: nothing to offer, the panel hides.
    auto none = Panel(0);
    EXPECT_TRUE(none->isHidden());
    foundation::SetLanguageIndex(language);
}

// In the side panel, in either language, every shown caption stands whole in its button and the
// buttons and the count all lie inside the panel.
TEST(DragOptions, CaptionsAndTheCountFitTheSidePanel) {
    const int language = foundation::LanguageIndex();
    for (int lang : {0, 1})
        for (int kind : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "language " << lang << ", kind " << kind);
            foundation::SetLanguageIndex(lang);
            QWidget host;
            host.resize(ui::ScaledPanelWidth(), 120);
            foundation::TDragRowParams params;
            params.Inner->RowCount = 1;
            auto* panel = new TDragOptions(&host, false, {}, params, nullptr, kind);
            panel->move(0, 0);
            host.show();
            QApplication::processEvents();
            const QRect inside(QPoint(0, 0), host.size());
            for (int tag = 1; tag <= 5; ++tag) {
                ui::TCustomStyleButton* button = panel->Button(tag);
                if (button->isHidden()) continue;
                const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->Caption());
                EXPECT_LE(text.width() + 2, button->width()) << Shown(button);
                EXPECT_LE(text.height(), button->height()) << Shown(button);
                EXPECT_TRUE(inside.contains(QRect(button->mapTo(&host, QPoint(0, 0)), button->size())))
                    << Shown(button);
            }
            EXPECT_FALSE(panel->Count()->isHidden());
            // The count has the room of two digits, and that room lies inside the panel.
            const QFontMetrics digits(panel->Count()->font());
            EXPECT_GE(panel->Count()->width(), digits.horizontalAdvance(QStringLiteral("99")));
            EXPECT_GE(panel->Count()->height(), digits.height());
            EXPECT_TRUE(
                inside.contains(QRect(panel->Count()->mapTo(&host, QPoint(0, 0)), panel->Count()->size())));
        }
    foundation::SetLanguageIndex(language);
}

TEST(DragOptions, TheCouplingsOfTheToggles) {
    // Clicks in order on a wall's panel, and after each: the buttons down, the buttons enabled, the
    // count shown, and the options all walls, until the end, paste as inset.
    struct Step {
        int Tag;
        const char* Down;    // buttons 1, 3, 5
        const char* Enabled; // buttons 1, 3, 5
        bool Count;
        std::array<int, 3> Options;
    };
    const Step steps[] = {
        {3, "010", "110", false, {0, 1, 0}}, // until the end: no inset, no count
        {1, "110", "110", false, {1, 1, 0}},
        {1, "010", "111", false, {0, 1, 0}}, // all walls up enables the inset again
        {5, "001", "001", false, {0, 0, 1}}, // the inset releases until the end and clears it
        {5, "000", "111", true, {0, 0, 0}},
        {5, "001", "001", false, {0, 0, 1}},
        {1, "001", "001", false, {0, 0, 1}}, // disabled: the click does nothing
    };
    auto panel = Panel(1);
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        Press(panel->Button(s.Tag));
        const int tags[] = {1, 3, 5};
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(panel->Button(tags[k])->Down(), s.Down[k] == '1') << tags[k];
            EXPECT_EQ(panel->Button(tags[k])->isEnabled(), s.Enabled[k] == '1') << tags[k];
        }
        EXPECT_EQ(!panel->Count()->isHidden(), s.Count);
        EXPECT_EQ(panel->Options().AllWalls, s.Options[0]);
        EXPECT_EQ(panel->Options().UntilEnd, s.Options[1]);
        EXPECT_EQ(panel->Options().PasteAsInset, s.Options[2]);
        // The stored parameters follow the options.
        EXPECT_EQ(panel->StoredParams().CtrlDown, s.Options[0]);
        EXPECT_EQ(panel->StoredParams().Inner->ShiftDown, s.Options[1]);
        EXPECT_EQ(panel->StoredParams().Inner->AsInset, s.Options[2]);
    }
    // A saved inset comes back with its couplings: 1 and 3 disabled, no count.
    auto saved = Panel(1, TDragOptionsRecord{0, 0, 4, 0, 0, 1});
    EXPECT_TRUE(saved->Button(5)->Down());
    EXPECT_FALSE(saved->Button(1)->isEnabled());
    EXPECT_FALSE(saved->Button(3)->isEnabled());
    EXPECT_TRUE(saved->Count()->isHidden());
    // Kind 2's two toggles stand alone.
    auto row = Panel(2);
    Press(row->Button(2));
    Press(row->Button(4));
    EXPECT_EQ(row->Options().CuttingRow, 1);
    EXPECT_EQ(row->Options().VerticalRow, 1);
    EXPECT_EQ(row->StoredParams().Inner->NoCutting, 0);
    EXPECT_EQ(row->StoredParams().Inner->Vertical, 1);
}

TEST(DragOptions, DigitKeys) {
    EXPECT_EQ(DigitKeyCount('0'), 10);
    EXPECT_EQ(DigitKeyCount('1'), 1);
    EXPECT_EQ(DigitKeyCount('9'), 9);
    EXPECT_EQ(DigitKeyCount('A'), 0);
    auto panel = Panel(1);
    EXPECT_TRUE(panel->DigitKey('0'));
    EXPECT_EQ(panel->Count()->Value(), 10);
    EXPECT_EQ(panel->Options().RowCount, 10);
    EXPECT_EQ(panel->StoredParams().Inner->RowCount, 10);
    EXPECT_FALSE(panel->DigitKey('0')); // the same count again
    EXPECT_FALSE(panel->DigitKey('x'));
    // With "Until the end" down the same count is taken, and releases it.
    Press(panel->Button(3));
    EXPECT_TRUE(panel->Count()->isHidden());
    EXPECT_TRUE(panel->DigitKey('0'));
    EXPECT_FALSE(panel->Button(3)->Down());
    EXPECT_EQ(panel->Options().UntilEnd, 0);
    EXPECT_FALSE(panel->Count()->isHidden());
    // An inset takes no count.
    Press(panel->Button(5));
    EXPECT_FALSE(panel->DigitKey('4'));
    EXPECT_EQ(panel->Options().RowCount, 10);
}

class DragOptionsRoomTest : public designtest::DesignRoomTest {
protected:
    tiling::TSimpleBoxProxyCap* wall = nullptr;
    foundation::TDragRowParams drop;
    int afterDrop = 0; // the journal's step after the drop

    // The first wall with the rows dropped on it, one step.
    void DropOnWall(int rows) {
        wall = Wall();
        ASSERT_NE(wall, nullptr);
        MakeDrop(drop, rows);
        ASSERT_TRUE(Drop(wall, drop));
        afterDrop = Journal()->CurrentIndex;
    }
};

TEST_F(DragOptionsRoomTest, ReapplyLaysTheNewCountAsOneStepThatOneUndoEmpties) {
    ASSERT_NO_FATAL_FAILURE(DropOnWall(3));
    EXPECT_EQ(drop.GroupKind, 1);
    EXPECT_EQ(Rows(wall), 3);

    TDragOptions panel(nullptr, true, TDragOptionsRecord{}, drop, wall, drop.GroupKind, Controller());
    EXPECT_EQ(panel.Options().RowCount, 3);
    EXPECT_TRUE(panel.HasSurface());
    // (The 2.7 m wall holds five rows of the 600 mm tile.)
    ASSERT_TRUE(panel.DigitKey('4'));
    EXPECT_EQ(Rows(wall), 4);
    EXPECT_EQ(Journal()->CurrentIndex, afterDrop); // the drop's step was replaced by the new one
    EXPECT_FALSE(panel.DigitKey('4'));             // the same digit twice re-applies once
    EXPECT_EQ(Journal()->CurrentIndex, afterDrop);
    EXPECT_EQ(Rows(wall), 4);
    ASSERT_TRUE(panel.DigitKey('1'));
    EXPECT_EQ(Rows(wall), 1);
    ASSERT_TRUE(panel.DigitKey('2'));
    EXPECT_EQ(Rows(wall), 2);
    EXPECT_EQ(Journal()->CurrentIndex, afterDrop);
    EXPECT_EQ(panel.Count()->Value(), 2);

    // One undo empties the wall.
    ASSERT_TRUE(Journal()->Undo());
    EXPECT_EQ(Rows(wall), 0);
}

TEST_F(DragOptionsRoomTest, UntilTheEndFillsTheWallAndTheInsetButtonLaysAnInset) {
    ASSERT_NO_FATAL_FAILURE(DropOnWall(1));
    TDragOptions panel(nullptr, true, TDragOptionsRecord{}, drop, wall, drop.GroupKind, Controller());
    panel.resize(400, 60);
    EXPECT_EQ(Journal()->CurrentIndex, afterDrop) << "a panel made takes no step";
    Press(panel.Button(3));
    const int filled = Rows(wall);
    EXPECT_GT(filled, 1);
    EXPECT_EQ(Journal()->CurrentIndex, afterDrop);
    Press(panel.Button(3));
    EXPECT_EQ(Rows(wall), 1);
    ASSERT_TRUE(Journal()->Undo());
    EXPECT_EQ(Rows(wall), 0);
}

TEST_F(DragOptionsRoomTest, PasteAsInsetLaysTheDropAgainAsOneInsetInTheDropsStep) {
    ASSERT_NO_FATAL_FAILURE(DropOnWall(3)); // a drop holding '3'
    ASSERT_EQ(Rows(wall), 3);
    TDragOptions panel(nullptr, true, TDragOptionsRecord{}, drop, wall, drop.GroupKind, Controller());
    panel.resize(400, 60);
    Press(panel.Button(5));
    EXPECT_EQ(panel.Options().PasteAsInset, 1);
    EXPECT_EQ(Rows(wall), 0) << "the rows went in as an inset";
    ASSERT_EQ(wall->Insets->Count, 1);
    EXPECT_GE(Rows(wall->Insets->Inset(0)), 1);
    EXPECT_EQ(Journal()->CurrentIndex, afterDrop) << "one step 111";
    ASSERT_TRUE(Journal()->Undo());
    EXPECT_EQ(wall->Insets->Count, 0);
    EXPECT_EQ(Rows(wall), 0);
}

TEST_F(DragOptionsRoomTest, AnotherOrientationReLaysTheDropTurned) {
    ASSERT_NO_FATAL_FAILURE(DropOnWall(2));
    int upright = 0;
    ASSERT_EQ(Rows(wall, &upright), 2);
    TDragOptions panel(nullptr, true, TDragOptionsRecord{}, drop, wall, drop.GroupKind, Controller());
    panel.SetOrientation(2); // a quarter turn: the 300 x 600 tile lies on its side
    int turned = 0;
    EXPECT_EQ(Rows(wall, &turned), 2);
    EXPECT_NE(turned, upright);
    EXPECT_EQ(panel.StoredParams().Inner->Orientation, 2);
    panel.SetOrientation(0);
    int back = 0;
    Rows(wall, &back);
    EXPECT_EQ(back, upright);
    EXPECT_EQ(Journal()->CurrentIndex, afterDrop);
    ASSERT_TRUE(Journal()->Undo());
    EXPECT_EQ(Rows(wall), 0);
}

// The tiles laid on a surface, cell by cell.
std::vector<catalogue::TTilePattern*> LaidTiles(tiling::TTileSurface* s) {
    std::vector<catalogue::TTilePattern*> tiles;
    apptest::ForEachRow(s, [&](tiling::TTileRow* row) {
        for (int c = 0; row->Cells && c < row->Cells->Count; ++c)
            if (auto* cell = dynamic_cast<tiling::TPatternRowCell*>(row->Cells->Items[c]))
                tiles.push_back(cell->Tile);
    });
    return tiles;
}

// A drop whose step also took its tile into the tile set (as a drop from the catalogue does): the
// re-lay's undo takes the tile out of the set and frees it; the re-lay takes it in again and lays
// the rows of that entry, one step again, which the journal undoes and redoes exactly.
TEST_F(DragOptionsRoomTest, ATileTheDropTookIntoTheSetIsTakenInAgainByTheReLay) {
    catalogue::TTileLib* set = project->TileSetObj;
    const int count = set->Count;
    const std::string beforeDrop = apptest::NumberedDump(project);
    // Taken into the set in the step the drop closes.
    pattern = AddTile("Dropped tile", "DT-2040", 200, 400);
    ASSERT_NE(pattern, nullptr);
    ASSERT_NO_FATAL_FAILURE(DropOnWall(3));
    ASSERT_EQ(set->Count, count + 1);
    const std::string dropped = apptest::NumberedDump(project);
    auto inTheSet = [&](catalogue::TTilePattern* tile) {
        for (int i = 0; i < set->Count; ++i)
            if (set->Pattern(i) == tile) return true;
        return false;
    };

    TDragOptions panel(nullptr, true, TDragOptionsRecord{}, drop, wall, drop.GroupKind, Controller());
    catalogue::TTilePattern* shown = nullptr;
    panel.OnTileTakenAgain = [&](catalogue::TTilePattern* tile) { shown = tile; };
    ASSERT_TRUE(panel.DigitKey('5'));
    EXPECT_EQ(Rows(wall), 5);
    EXPECT_EQ(set->Count, count + 1) << "the tile is in the set once";
    ASSERT_NE(shown, nullptr) << "the set's new entry is told";
    EXPECT_TRUE(inTheSet(shown));
    EXPECT_EQ(shown->TileKey(), set->Pattern(count)->TileKey());
    EXPECT_EQ(panel.StoredParams().Inner->Source, shown);
    const std::vector<catalogue::TTilePattern*> tiles = LaidTiles(wall);
    ASSERT_FALSE(tiles.empty());
    for (catalogue::TTilePattern* tile : tiles)
        EXPECT_EQ(tile, shown) << "the rows are of the set's entry";
    EXPECT_EQ(Journal()->CurrentIndex, afterDrop) << "one step again";
    const std::string fiveRows = apptest::NumberedDump(project);
    Journal()->CommitStep(1);
    EXPECT_EQ(Journal()->CurrentIndex, afterDrop) << "the re-lay left no change outside its step";

    // Once more, back to the drop's three rows: the project as the drop made it.
    ASSERT_TRUE(panel.DigitKey('3'));
    EXPECT_EQ(apptest::NumberedDump(project), dropped);
    ASSERT_TRUE(panel.DigitKey('5'));
    EXPECT_EQ(apptest::NumberedDump(project), fiveRows);

    // One undo takes out the rows and the tile; one redo brings both back.
    ASSERT_TRUE(Journal()->Undo());
    EXPECT_EQ(Rows(wall), 0);
    EXPECT_EQ(set->Count, count);
    EXPECT_EQ(apptest::NumberedDump(project), beforeDrop);
    ASSERT_TRUE(Journal()->Redo());
    EXPECT_EQ(Rows(wall), 5);
    EXPECT_EQ(set->Count, count + 1);
    EXPECT_EQ(apptest::NumberedDump(project), fiveRows);
    for (catalogue::TTilePattern* tile : LaidTiles(wall))
        EXPECT_TRUE(inTheSet(tile));
}

TEST_F(DragOptionsRoomTest, ASurfaceGoneMeanwhileGetsNothingAndTheDropStaysUndone) {
    ASSERT_NO_FATAL_FAILURE(DropOnWall(3));
    // A panel told of a surface that the scene does not hold (a wall outside the project).
    foundation::TOwned<tiling::TSimpleBoxProxyCap> stray(
        foundation::TBaseObject::CreateWithID<tiling::TSimpleBoxProxyCap>(nullptr, 0x7FFF0001u));
    foundation::TBaseObject* surface = stray.get();
    ASSERT_EQ(project->Scene()->FindByID(surface->GetID()), nullptr);
    TDragOptions panel(nullptr, true, TDragOptionsRecord{}, drop, surface, drop.GroupKind, Controller());
    ASSERT_TRUE(panel.DigitKey('5'));
    EXPECT_EQ(Journal()->CurrentIndex, afterDrop - 1); // undone, nothing new
    EXPECT_EQ(Rows(wall), 0);
    EXPECT_EQ(panel.Options().RowCount, 5);
}

} // namespace
