// The design module on a real project with a real room: a 300 x 600 mm tile of the tile set
// dragged over the room's walls at view pixels (the pick answers the wall under the pixel), the
// rows a drop lays with the held digit keys, one undo step per drop, the drag options panel and its
// re-application, the camera keys, wheel and presets, and the command table.
#include "RealProjectFixture.h"

#include "app/design/DragOptions.h"
#include "app/design/ModDesign.h"
#include "app/design/ModDesignPanel.h"
#include "app/design/TileCatalogPanel.h"
#include "app/modules/SelectionRegion.h"
#include "app/project/Project.h"
#include "app/project/ProjectCommonCamera.h"
#include "app/project/ProjectSettings.h"
#include "app/project/Projects.h"
#include "app/shell/ProcessorWindow.h"
#include "catalogue/TileLib.h"
#include "catalogue/TileLibraryBox.h"
#include "catalogue/TilePatterns.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/Clusters.h"
#include "foundation/Commands.h"
#include "foundation/TempFolder.h"
#include "foundation/TextFile.h"
#include "foundation/UIText.h"
#include "platform/ProgramFolder.h"
#include "scene/Cameras.h"
#include "scene/ChildList.h"
#include "services/UserActionsLog.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "tiling/SurfaceAreas.h"
#include "tiling/TileAreas.h"
#include "tiling/TileRows.h"
#include "tiling/TileSurface.h"
#include "ui/GraphicButtons.h"
#include "ui/LogHooks.h"
#include "ui/PropertyList.h"

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>

#include <cmath>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

namespace moddesigntest {

using foundation::TBaseObject;
using foundation::TOwned;
using foundation::TVec3d;

// --- the keys held down, as the usage log's key-state tracker reports them

using apptest::THeldKeys;

using apptest::PickAt;

// The rows laid on a surface.
int Rows(tiling::TTileSurface* s) {
    int count = 0;
    apptest::ForEachRow(s, [&](tiling::TTileRow*) { ++count; });
    return count;
}

class ModDesign : public apptest::DesignOnWallsTest {
protected:
    THeldKeys keys;

    void SetUp() override {
        services::SetLogEnvironment(&keys);
        ASSERT_NO_FATAL_FAILURE(SetUpDesignOnWalls());
        ASSERT_TRUE(design->Panel->HoldsControls());
        project->Controller()->SwitchModule(design);
        ASSERT_TRUE(design->Active);
        // Rows of 300 mm: the tile's height runs along the row.
        design->Panel->Orientation->SetOrientation(2);
        design->Panel->Orientation->SetTile(tile);
        // What the set-up changed is a step of its own.
        Journal()->CommitStep(1);
    }
    void TearDown() override {
        DesignOnWallsTest::TearDown();
        services::SetLogEnvironment(nullptr);
    }

    // A drag over (x, y) and a drop there with the keys held.
    bool DropAt(float x, float y, std::set<int> held = {}) {
        keys.Down = held;
        design->DragTileOverSurface(tile, x, y, app::dkTile, false);
        const bool dropped = design->DragTileOverSurface(tile, x, y, app::dkTile, true);
        keys.Down.clear();
        return dropped;
    }
    void Undo() { Journal()->Undo(); }
    // The first cell of the first row laid on wall A, made what the pick answers under every pixel.
    tiling::TPatternRowCell* PickFirstCell() {
        tiling::TPatternRowCell* cell = nullptr;
        for (int a = 0; !cell && a < walls[0]->Areas->Count; ++a)
            if (tiling::TTileAreas* bands = walls[0]->Areas->Area(a)->TileAreas; bands && bands->Count)
                if (tiling::TTileAreaRows* rows = bands->Band(0)->Rows; rows && rows->Count)
                    cell = dynamic_cast<tiling::TPatternRowCell*>(rows->Row(0)->Cell(0));
        if (cell) PickAt() = [cell](int, int) -> foundation::TObject* { return cell; };
        return cell;
    }
};

TEST_F(ModDesign, IsTheProjectsSecondModuleWithItsIdAndPerspectiveCamera) {
    EXPECT_EQ(design->ID, app::ModDesignID);
    ASSERT_NE(design->Camera, nullptr);
    EXPECT_EQ(design->Camera->ID, app::ModDesignCameraID);
    EXPECT_TRUE(design->Camera->IsPerspective());
    EXPECT_EQ(project->Scene()->ActiveCamera, design->Camera);
    EXPECT_EQ(design->FirstPhase, foundation::cmRowMoveStart);
    EXPECT_EQ(design->EndPhase, foundation::cmRowMoveEnd);
    // Boxes and meshes are not selected in this module; their surfaces are.
    EXPECT_FALSE(design->CanSelectObject(walls[0]->OwnerBox()));
    EXPECT_TRUE(design->CanSelectObject(walls[0]));
    EXPECT_FALSE(design->CanSelectObject(nullptr));
}

TEST_F(ModDesign, HeldDigitsGiveTheRowCountOfADrop) {
    struct Case {
        std::set<int> Held;
        int Rows;
    };
    const Case cases[] = {{{'3'}, 3}, {{'0'}, 10}, {{'2', '5'}, 2}, {{}, 1}};
    for (const Case& c : cases) {
        const int before = Steps();
        ASSERT_TRUE(DropAt(100, 100, c.Held));
        EXPECT_EQ(Rows(walls[0]), c.Rows) << c.Rows;
        // One step 111 holds the whole drop: one undo leaves the wall empty.
        EXPECT_EQ(Steps(), before + 1);
        Undo();
        EXPECT_EQ(Rows(walls[0]), 0);
        design->CloseDragOptions();
        design->OptionsSaved = false;
    }
}

TEST_F(ModDesign, MovingFromOneWallToAnotherCancelsTheFirstPreview) {
    design->DragTileOverSurface(tile, 100, 100, app::dkTile, false);
    EXPECT_EQ(design->HoveredSurface(), walls[0]);
    EXPECT_EQ(walls[0]->ShowDropOutline, 1);
    design->DragTileOverSurface(tile, 500, 100, app::dkTile, false);
    EXPECT_EQ(design->HoveredSurface(), walls[1]);
    EXPECT_EQ(walls[0]->ShowDropOutline, 0);
    EXPECT_EQ(walls[1]->ShowDropOutline, 1);
    // A preview changes no tiling.
    EXPECT_EQ(Rows(walls[0]) + Rows(walls[1]), 0);
    // Leaving with nothing to drop cancels the preview too.
    EXPECT_TRUE(design->DragTileOverSurface(nullptr, 500, 100, app::dkTile, false));
    EXPECT_EQ(walls[1]->ShowDropOutline, 0);
    EXPECT_EQ(design->HoveredSurface(), nullptr);
}

TEST_F(ModDesign, AnUnhandledDropLeavesNoStepAndNoPanel) {
    const int before = Steps();
    EXPECT_FALSE(DropAt(100, 450, {'3'}));
    EXPECT_EQ(Steps(), before);
    EXPECT_EQ(design->DragOptions, nullptr);
    EXPECT_FALSE(design->OptionsSaved);
}

TEST_F(ModDesign, AHandledDropOpensTheOptionsWithTheDigitHotkeys) {
    ASSERT_TRUE(DropAt(100, 100, {'3'}));
    ASSERT_NE(design->DragOptions, nullptr);
    EXPECT_TRUE(design->OptionsSaved);
    EXPECT_EQ(design->SavedOptions.RowCount, 3);
    EXPECT_EQ(design->DragOptions->Options().RowCount, 3);
    for (int key = '0'; key <= '9'; ++key)
        EXPECT_TRUE(project->IsHotkey(key));
    // A proxy wall of one plane reports kind 1: "All walls", "Until the end", "Paste as inset".
    EXPECT_EQ(design->DragOptions->Kind(), 1);
    const bool shown[] = {true, false, true, false, true};
    for (int tag = 1; tag <= 5; ++tag)
        EXPECT_EQ(!design->DragOptions->Button(tag)->isHidden(), shown[tag - 1]) << tag;
    // Any command closes the panel and gives the digits back.
    design->ExecuteCommand(0, nullptr);
    EXPECT_EQ(design->DragOptions, nullptr);
    EXPECT_FALSE(project->IsHotkey('5'));
    EXPECT_EQ(design->SavedOptions.RowCount, 3);
}

TEST_F(ModDesign, ADigitInTheOpenOptionsRelaysTheDropAsOneStep) {
    ASSERT_TRUE(DropAt(100, 100, {'3'}));
    ASSERT_EQ(Rows(walls[0]), 3);
    const int before = Steps();
    std::uint16_t key = '5';
    EXPECT_TRUE(app::IsHandled(design->KeyDown(key, 0, nullptr)));
    EXPECT_EQ(Rows(walls[0]), 5);
    EXPECT_EQ(Steps(), before);
    // The same digit again changes nothing.
    key = '5';
    design->KeyDown(key, 0, nullptr);
    EXPECT_EQ(Rows(walls[0]), 5);
    EXPECT_EQ(Steps(), before);
    Undo();
    EXPECT_EQ(Rows(walls[0]), 0);
}

TEST_F(ModDesign, AnOptionButtonRelaysTheDropWithItsCouplings) {
    ASSERT_TRUE(DropAt(100, 100, {'2'}));
    ASSERT_EQ(Rows(walls[0]), 2);
    const int step = Steps();
    app::TDragOptions* options = design->DragOptions;
    ASSERT_NE(options, nullptr);
    // "Until the end": the drop is laid again up to the top of the wall, still one step.
    options->Button(3)->SetDown(true);
    options->ButtonChanged(3);
    EXPECT_EQ(options->Options().UntilEnd, 1);
    EXPECT_GT(Rows(walls[0]), 10);
    EXPECT_EQ(Steps(), step);
    EXPECT_FALSE(options->Button(5)->isEnabled());
    // Releasing it gives "Paste as inset" back; pressing that one releases and locks the others.
    options->Button(3)->SetDown(false);
    options->ButtonChanged(3);
    EXPECT_EQ(Rows(walls[0]), 2);
    EXPECT_TRUE(options->Button(5)->isEnabled());
    options->Button(5)->SetDown(true);
    options->ButtonChanged(5);
    EXPECT_FALSE(options->Button(1)->isEnabled());
    EXPECT_FALSE(options->Button(3)->isEnabled());
    EXPECT_FALSE(options->Button(3)->Down());
    EXPECT_EQ(options->Options().PasteAsInset, 1);
    EXPECT_EQ(options->Options().UntilEnd, 0);
    EXPECT_EQ(options->Options().AllWalls, 0);
    // (Rows pasted as insets are not laid by the surfaces yet: that drop stays undone.)
    EXPECT_LE(Steps(), step);
}

TEST_F(ModDesign, AddRowLaysTheCurrentTileOnTheSelectedWall) {
    walls[1]->SetSelected(true);
    design->Panel->NewAreaButton->SetDown(true);
    const int before = Steps();
    keys.Down = {'2'};
    design->ExecuteCommand(foundation::cmAddRow, nullptr);
    keys.Down.clear();
    EXPECT_EQ(Rows(walls[1]), 2);
    EXPECT_EQ(Rows(walls[0]), 0);
    EXPECT_EQ(Steps(), before + 1);
    // The "new area" choice holds for one command only.
    EXPECT_FALSE(design->Panel->NewAreaButton->Down());
    Undo();
    EXPECT_EQ(Rows(walls[1]), 0);
}

TEST_F(ModDesign, TheCurrentTileAndOrientationQueries) {
    foundation::TCurrentTileParams current;
    design->ExecuteCommand(foundation::cmGetCurrentTile, &current);
    EXPECT_TRUE(current.Handled);
    EXPECT_EQ(current.Tile, tile);
    foundation::TTileOrientationParams orientation;
    design->ExecuteCommand(foundation::cmTileOrientation, &orientation);
    EXPECT_TRUE(orientation.Handled);
    EXPECT_EQ(orientation.Orientation, 2);
    // Another tile of the set becomes the orientation control's tile.
    catalogue::TTilePattern* other = AddTile("Floor", "", 200, 200);
    ASSERT_NE(other, nullptr);
    foundation::TCurrentTileParams set;
    set.Tile = other;
    design->ExecuteCommand(foundation::cmSetCurrentTile, &set);
    EXPECT_TRUE(set.Handled);
    EXPECT_EQ(design->Panel->Orientation->Tile(), other);
}

TEST_F(ModDesign, ATileDraggedFromTheOrientationPanelIsLaid) {
    bool accepted = false, dropped = false;
    app::SetDesignDragRunner([&](QWidget* source) {
        EXPECT_EQ(app::DesignDragSource(), source);
        design->DragOver(nullptr, 100, nullptr, 100, 2, accepted);
        design->DragDrop(nullptr, 100, nullptr, 100);
        dropped = true;
        return true;
    });
    EXPECT_TRUE(app::StartDesignDrag(design->Panel->Orientation));
    app::SetDesignDragRunner(nullptr);
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(app::DesignDragSource(), nullptr);
    EXPECT_EQ(Rows(walls[0]), 1);
    EXPECT_NE(design->DragOptions, nullptr);
    // A drag from elsewhere carries nothing: no preview, nothing laid.
    QWidget stranger;
    app::SetDesignDragRunner([&](QWidget*) {
        design->DragOver(nullptr, 500, nullptr, 100, 2, accepted);
        return false;
    });
    app::StartDesignDrag(&stranger);
    app::SetDesignDragRunner(nullptr);
    EXPECT_EQ(design->HoveredSurface(), nullptr);
    EXPECT_EQ(Rows(walls[1]), 0);
}

TEST_F(ModDesign, SavedOptionsBeatCtrlAndShiftAfterTheFirstDrop) {
    ASSERT_TRUE(DropAt(100, 100));
    design->CloseDragOptions();
    ASSERT_TRUE(design->OptionsSaved);
    EXPECT_EQ(design->SavedOptions.AllWalls, 0);
    EXPECT_EQ(design->SavedOptions.UntilEnd, 0);
    Undo();
    // Ctrl (all walls) and Shift (up to the end) held: the saved options decide.
    ASSERT_TRUE(DropAt(500, 100, {app::vkControl, app::vkShift}));
    EXPECT_EQ(Rows(walls[1]), 1);
    EXPECT_EQ(Rows(walls[0]), 0);
    // "Paste as inset" is off for every new drag.
    design->CloseDragOptions();
    Undo();
    design->SavedOptions.PasteAsInset = 1;
    ASSERT_TRUE(DropAt(500, 100));
    EXPECT_EQ(design->SavedOptions.PasteAsInset, 0);
    EXPECT_EQ(Rows(walls[1]), 1);
    EXPECT_EQ(walls[1]->Insets->Count, 0);
}

// A digit held during a drag beats "Until the end" saved or shown in the open drag options, as a
// digit pressed in the drag options does: the drop lays that many rows and the option is released
// for the drags after it.
TEST_F(ModDesign, ADigitHeldDuringTheDragBeatsUntilTheEnd) {
    ASSERT_TRUE(DropAt(100, 100, {app::vkShift}));
    ASSERT_NE(design->DragOptions, nullptr);
    EXPECT_EQ(design->DragOptions->Options().UntilEnd, 1);
    ASSERT_GT(Rows(walls[0]), 3);
    // The options still open: '3' held over the other wall.
    ASSERT_TRUE(DropAt(500, 100, {'3'}));
    EXPECT_EQ(Rows(walls[1]), 3);
    ASSERT_NE(design->DragOptions, nullptr);
    EXPECT_EQ(design->DragOptions->Options().UntilEnd, 0);
    EXPECT_EQ(design->DragOptions->Options().RowCount, 3);
    EXPECT_FALSE(design->DragOptions->Button(3)->Down());
    design->CloseDragOptions();
    EXPECT_EQ(design->SavedOptions.UntilEnd, 0);
    Undo();
    Undo();
    // Saved with the options closed; without a digit the saved option still fills the wall.
    struct Case {
        std::set<int> Held;
        int Rows; // 0: up to the end
    };
    const Case cases[] = {{{'3'}, 3}, {{'0'}, 10}, {{'2', '5'}, 2}, {{}, 0}};
    for (const Case& c : cases) {
        design->SavedOptions.UntilEnd = 1;
        ASSERT_TRUE(DropAt(100, 100, c.Held));
        if (c.Rows)
            EXPECT_EQ(Rows(walls[0]), c.Rows);
        else
            EXPECT_GT(Rows(walls[0]), 10);
        design->CloseDragOptions();
        EXPECT_EQ(design->SavedOptions.UntilEnd, c.Rows ? 0 : 1) << c.Rows;
        Undo();
    }
}

TEST_F(ModDesign, ShowDragOptionsMapsTheKindsToTheirButtons) {
    foundation::TDragRowParams params;
    params.Inner->SetSource(tile);
    params.Inner->RowCount = 2;
    struct Case {
        int Kind;
        bool Shown[5];
    };
    const Case cases[] = {{1, {true, false, true, false, true}},
                          {3, {false, false, true, false, true}},
                          {2, {false, true, false, true, false}}};
    for (const Case& c : cases) {
        design->ShowDragOptions(c.Kind, walls[0], &params);
        ASSERT_NE(design->DragOptions, nullptr);
        for (int tag = 1; tag <= 5; ++tag)
            EXPECT_EQ(!design->DragOptions->Button(tag)->isHidden(), c.Shown[tag - 1])
                << c.Kind << " " << tag;
        design->CloseDragOptions();
        EXPECT_EQ(design->DragOptions, nullptr);
    }
}

TEST_F(ModDesign, DeletingRowsResetsTheAlignmentWord) {
    for (std::uint8_t code : {foundation::cmDelete, tiling::cmClearSurface}) {
        design->Panel->AlignPanel->SetAlignWord(0x0101);
        design->ExecuteCommand(code, nullptr);
        EXPECT_EQ(design->Panel->AlignPanel->AlignWord(), 0) << int(code);
    }
}

TEST_F(ModDesign, MoveAreaTogglesWithASelection) {
    // Nothing selected: nothing happens.
    design->ExecuteCommand(foundation::cmAreaMoveStart, nullptr);
    EXPECT_EQ(design->FirstPhase, foundation::cmRowMoveStart);
    EXPECT_EQ(design->NudgeState, 0);
    walls[0]->SetSelected(true);
    design->ExecuteCommand(foundation::cmAreaMoveStart, nullptr);
    EXPECT_EQ(design->FirstPhase, foundation::cmAreaMoveStart);
    EXPECT_EQ(design->StepPhase, foundation::cmAreaMove);
    EXPECT_EQ(design->EndPhase, foundation::cmAreaMoveEnd);
    EXPECT_EQ(design->NudgeState, 1);
    EXPECT_EQ(design->Panel->MoveAreaButton->Caption().toStdString(),
              std::string(foundation::UIText(foundation::uitext::Cancel)));
    design->ExecuteCommand(foundation::cmAreaMoveStart, nullptr);
    EXPECT_EQ(design->FirstPhase, foundation::cmRowMoveStart);
    EXPECT_EQ(design->EndPhase, foundation::cmRowMoveEnd);
    EXPECT_EQ(design->NudgeState, 0);
    EXPECT_EQ(design->Panel->MoveAreaButton->Caption().toStdString(),
              std::string(foundation::UIText(foundation::uitext::DesignMoveArea)));
}

TEST_F(ModDesign, ARowSwitchNobodyTakesShowsItsMessage) {
    const int before = Steps();
    design->ExecuteCommand(foundation::cmSwitchRowDirection, nullptr);
    ASSERT_EQ(answers.Questions().size(), 1u);
    EXPECT_EQ(answers.Questions()[0].text,
              std::string(foundation::UIText(foundation::uitext::CouldntChangeRowsTypes)));
    EXPECT_EQ(Steps(), before);
}

class TAnswer : public app::IInputQuerySeam {
public:
    bool Ok = false;
    std::string Text;
    std::string Prompt;
    bool InputQuery(const std::string&, const std::string& prompt, std::string& text) override {
        Prompt = prompt;
        if (Ok) text = Text;
        return Ok;
    }
};

TEST_F(ModDesign, ACancelledBoxHeightPromptChangesNothing) {
    TAnswer answer;
    project->Controller()->InputQuery = &answer;
    project->Settings()->LastBoxHeight = 0.25;
    const int before = Steps();
    design->ExecuteCommand(foundation::cmCreateBoxFromTiles, nullptr);
    EXPECT_EQ(answer.Prompt, std::string(foundation::UIText(foundation::uitext::SetBoxHeight)));
    EXPECT_DOUBLE_EQ(project->Settings()->LastBoxHeight, 0.25);
    EXPECT_EQ(Steps(), before);
    // An entered height is kept for the next box.
    answer.Ok = true;
    answer.Text = "300";
    design->ExecuteCommand(foundation::cmCreateBoxFromTiles, nullptr);
    EXPECT_DOUBLE_EQ(project->Settings()->LastBoxHeight, 0.3);
    project->Controller()->InputQuery = nullptr;
}

TEST_F(ModDesign, TheTimedCommandLogsItsTime) {
    services::StartUserActionsLog(temp.path / "Log", "");
    design->ExecuteCommand(foundation::cmTimedCommand, nullptr);
    EXPECT_TRUE(std::regex_match(design->LastTimedCommand, std::regex("[0-9]+\\.[0-9]{3}ms")))
        << design->LastTimedCommand;
    services::StopUserActionsLog();
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path / "Log"))
        if (entry.path().extension() == ".log") {
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            found |= text.str().find(design->LastTimedCommand) != std::string::npos;
        }
    EXPECT_TRUE(found);
    // The view's window title is left alone.
    EXPECT_EQ(view.Caption.find("ms"), std::string::npos);
}

TEST_F(ModDesign, HeldRowCountReadsTheKeyStates) {
    struct Case {
        std::set<int> Held;
        int Count;
        bool Shift;
    };
    const Case cases[] = {{{}, 1, false},
                          {{'0'}, 10, false},
                          {{'9'}, 9, false},
                          {{'2', '5'}, 2, false},
                          {{'0', '1'}, 10, false},
                          {{app::vkShift}, 1, true},
                          {{app::vkShift, '4'}, 4, true}};
    for (const Case& c : cases) {
        keys.Down = c.Held;
        const app::THeldRows held = app::HeldRowCount();
        EXPECT_EQ(held.Count, c.Count);
        EXPECT_EQ(held.Shift, c.Shift);
    }
    keys.Down.clear();
}

TEST_F(ModDesign, TheWheelZoomsByItsFactor) {
    scene::TCamera* camera = design->Camera;
    const double zoom = camera->Zoom;
    design->MouseWheel(0, 120, nullptr, 0, 0);
    EXPECT_NEAR(camera->Zoom, zoom * 1.05, 1e-12);
    design->MouseWheel(app::shShift, -120, nullptr, 0, 0);
    EXPECT_NEAR(camera->Zoom, zoom * 1.05 / 1.2, 1e-12);
}

TEST_F(ModDesign, CameraTimerStepsFollowTheInvertSettings) {
    app::TProjectSettings* settings = project->Settings();
    struct Case {
        bool InvertX, InvertY;
        int Key;
        std::set<int> Extra;
        double Side, Up;
    };
    const Case cases[] = {
        {false, false, app::vkLeft, {}, -0.04, 0},
        {true, false, app::vkLeft, {}, 0.04, 0},
        {false, false, app::vkRight, {app::vkShift}, 0.08, 0},
        {false, false, app::vkPrior, {}, 0, 0.04},
        {false, true, app::vkPrior, {}, 0, -0.04},
        {false, true, app::vkNext, {app::vkControl}, 0, 0.02},
    };
    for (const Case& c : cases) {
        settings->InvertCameraX = c.InvertX;
        settings->InvertCameraY = c.InvertY;
        scene::TCamera* camera = design->Camera;
        const TVec3d up = camera->YAxis->GetValue(), back = camera->ZAxis->GetValue();
        const TVec3d side = foundation::Vec3dCross(up, back);
        const TVec3d before = camera->Position->GetValue();
        keys.Down = c.Extra;
        keys.Down.insert(c.Key);
        design->TimerTick();
        const TVec3d after = camera->Position->GetValue();
        const TVec3d expected = foundation::Vec3dAdd(
            before, foundation::Vec3dAdd(foundation::Vec3dScale(side, c.Side), TVec3d{0, c.Up, 0}));
        EXPECT_NEAR(after.x, expected.x, 1e-9) << c.Key;
        EXPECT_NEAR(after.y, expected.y, 1e-9) << c.Key;
        EXPECT_NEAR(after.z, expected.z, 1e-9) << c.Key;
    }
    // No key held: the timer stops.
    keys.Down.clear();
    design->SetTimer(true);
    design->TimerTick();
    EXPECT_FALSE(design->TimerRunning());
    settings->InvertCameraX = settings->InvertCameraY = false;
}

TEST_F(ModDesign, ViewPresetsFlyToTheirAxes) {
    for (int preset = -1; preset <= 4; ++preset) {
        TVec3d up, back;
        ASSERT_TRUE(app::ViewPresetAxes(preset, up, back));
        design->Camera->StopFlight(true);
        // Start from a view no preset has.
        design->Camera->YAxis->SetPoint(foundation::Vec3dNormalize(TVec3d{0, 1, 0.3}));
        design->Camera->ZAxis->SetPoint(foundation::Vec3dNormalize(TVec3d{0.2, -0.3, 1}));
        foundation::TSetViewParams params;
        params.View = preset;
        design->ExecuteCommand(foundation::cmSetView, &params);
        EXPECT_TRUE(design->Camera->Flying()) << preset;
        design->Camera->StopFlight(true);
        const TVec3d nowUp = design->Camera->YAxis->GetValue(), nowBack = design->Camera->ZAxis->GetValue();
        EXPECT_NEAR(foundation::Vec3dDot(foundation::Vec3dNormalize(nowUp), up), 1, 1e-6) << preset;
        EXPECT_NEAR(foundation::Vec3dDot(foundation::Vec3dNormalize(nowBack), back), 1, 1e-6) << preset;
        // The same preset again: the camera looks that way already, no flight.
        design->ExecuteCommand(foundation::cmSetView, &params);
        EXPECT_FALSE(design->Camera->Flying()) << preset;
    }
    TVec3d up, back;
    EXPECT_FALSE(app::ViewPresetAxes(5, up, back));
    foundation::TSetViewParams five;
    five.View = 5;
    design->ExecuteCommand(foundation::cmSetView, &five);
    EXPECT_FALSE(design->Camera->Flying());
}

TEST_F(ModDesign, ALeftPressOnASelectedWallMovesItsRowsAsOneStep) {
    ASSERT_TRUE(DropAt(100, 100, {'2'}));
    design->CloseDragOptions();
    walls[0]->SetSelected(true);
    Journal()->CommitStep(1);
    const int before = Steps();
    EXPECT_TRUE(app::IsHandled(design->MouseDown(app::mbLeft, 0, nullptr, 100, 100)));
    EXPECT_EQ(design->NudgeState, 1);
    EXPECT_DOUBLE_EQ(design->StartX, 100);
    std::uint16_t out = 0;
    EXPECT_TRUE(app::IsHandled(design->MouseMove(app::shLeft, nullptr, out, 120, 100)));
    EXPECT_DOUBLE_EQ(design->CurrentX, 120);
    EXPECT_TRUE(app::IsHandled(design->MouseUp(app::mbLeft, 0, nullptr, 120, 100)));
    EXPECT_EQ(design->NudgeState, 0);
    EXPECT_EQ(design->FirstPhase, foundation::cmRowMoveStart);
    EXPECT_LE(Steps(), before + 1);
    // A press on nothing starts a rubber band instead.
    EXPECT_TRUE(app::IsHandled(design->MouseDown(app::mbLeft, 0, nullptr, 100, 450)));
    EXPECT_EQ(design->NudgeState, 0);
    EXPECT_TRUE(project->Controller()->SelectionRegion->Active);
}

TEST_F(ModDesign, SpacePressArmsADragOfTheLaidTile) {
    ASSERT_TRUE(DropAt(100, 100));
    design->CloseDragOptions();
    // The tile of a laid cell under the pointer is what a space-drag from the view carries.
    tiling::TPatternRowCell* cell = PickFirstCell();
    ASSERT_NE(cell, nullptr);
    keys.Down = {ui::VK_SPACE};
    EXPECT_TRUE(app::IsHandled(design->MouseDown(app::mbLeft, 0, nullptr, 100, 100)));
    keys.Down.clear();
    EXPECT_EQ(design->NudgeState, -1);
    ASSERT_EQ(design->SpaceDragCells().size(), 1u);
    auto* viewSource = reinterpret_cast<QObject*>(view.NativeHandle());
    EXPECT_EQ(design->DraggedItem(viewSource), tile);
    EXPECT_EQ(design->DraggedItem(nullptr), nullptr);
    // The first move with the button starts the drag at once.
    std::uint16_t out = 0;
    EXPECT_TRUE(app::IsHandled(design->MouseMove(app::shLeft, nullptr, out, 101, 100)));
    EXPECT_EQ(design->NudgeState, 0);
    // The drop forgets the cells.
    design->DragDrop(nullptr, 100, nullptr, 100);
    EXPECT_TRUE(design->SpaceDragCells().empty());
}

TEST_F(ModDesign, RightDragOrbitsAndARightClickOpensTheMenu) {
    int shown = 0;
    std::vector<std::string> names;
    app::TProcessorPopupMenu::SetRunner([&](QMenu& menu, const QPoint&) -> QAction* {
        ++shown;
        for (QAction* action : menu.actions())
            if (!action->isSeparator()) names.push_back(action->objectName().toStdString());
        return nullptr;
    });
    scene::TCamera* camera = design->Camera;
    const TVec3d start = camera->Position->GetValue();
    std::uint16_t out = 0;
    // A click without a move: the menu.
    design->MouseDown(app::mbRight, 0, nullptr, 200, 200);
    EXPECT_TRUE(design->PopupPending);
    design->MouseUp(app::mbRight, 0, nullptr, 200, 200);
    EXPECT_EQ(shown, 1);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "MDP122");
    // A drag: the first move only clears the pending menu, the next ones orbit about the pivot.
    design->MouseDown(app::mbRight, 0, nullptr, 200, 200);
    design->MouseMove(app::shRight, nullptr, out, 210, 200);
    EXPECT_FALSE(design->PopupPending);
    EXPECT_NEAR(foundation::Vec3dDistance(camera->Position->GetValue(), start), 0, 1e-12);
    const double radius = foundation::Vec3dDistance(start, design->Pivot);
    design->MouseMove(app::shRight, nullptr, out, 260, 200);
    const TVec3d orbited = camera->Position->GetValue();
    EXPECT_GT(foundation::Vec3dDistance(orbited, start), 1e-3);
    EXPECT_NEAR(foundation::Vec3dDistance(orbited, design->Pivot), radius, 1e-6);
    design->MouseUp(app::mbRight, 0, nullptr, 260, 200);
    EXPECT_EQ(shown, 1);
    app::TProcessorPopupMenu::SetRunner(nullptr);
}

TEST_F(ModDesign, TheArticleOfARightClickedTileSelectsItInTheTileboard) {
    ASSERT_TRUE(DropAt(100, 100));
    design->CloseDragOptions();
    tiling::TPatternRowCell* cell = PickFirstCell();
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(design->CatalogPanel(), nullptr);
    design->Panel->Orientation->SetTile(nullptr);
    std::string article;
    app::TProcessorPopupMenu::SetRunner([&](QMenu& menu, const QPoint&) -> QAction* {
        for (QAction* action : menu.actions())
            if (action->objectName() == "Article" && action->isVisible()) {
                article = action->text().toStdString();
                return action;
            }
        return nullptr;
    });
    design->MouseDown(app::mbRight, 0, nullptr, 100, 100);
    design->MouseUp(app::mbRight, 0, nullptr, 100, 100);
    app::TProcessorPopupMenu::SetRunner(nullptr);
    EXPECT_NE(article.find("W-36"), std::string::npos) << article;
    EXPECT_EQ(design->CatalogPanel()->Tileboard->SelectedPattern(), tile);
    EXPECT_EQ(design->Panel->Orientation->Tile(), tile);
}

TEST_F(ModDesign, MiddleDragPansTheCamera) {
    scene::TCamera* camera = design->Camera;
    // A frame puts the camera into the context the rays are cast with.
    project->Controller()->RedrawNow();
    render::TRenderContext* context = project->Controller()->Context;
    const TVec3d start = camera->Position->GetValue();
    std::uint16_t out = 0;
    EXPECT_TRUE(app::IsHandled(design->MouseDown(app::mbMiddle, 0, context, 300, 200)));
    EXPECT_TRUE(app::IsHandled(design->MouseMove(app::shMiddle, context, out, 340, 200)));
    EXPECT_TRUE(app::IsHandled(design->MouseUp(app::mbMiddle, 0, context, 340, 200)));
    const TVec3d moved = foundation::Vec3dSub(camera->Position->GetValue(), start);
    EXPECT_GT(foundation::Vec3dLength(moved), 1e-6);
    // Across the view only: nothing along the viewing axis.
    EXPECT_NEAR(foundation::Vec3dDot(moved, foundation::Vec3dNormalize(camera->ZAxis->GetValue())), 0, 1e-9);
    EXPECT_FALSE(app::IsHandled(design->MouseMove(0, context, out, 400, 200)));
}

TEST_F(ModDesign, KeysDeleteDeselectAndMoveTheCamera) {
    ASSERT_TRUE(DropAt(100, 100, {'3'}));
    design->CloseDragOptions();
    walls[0]->SetSelected(true);
    // Shift+Delete clears the selected wall.
    std::uint16_t key = 46;
    design->KeyDown(key, app::shShift, nullptr);
    EXPECT_EQ(Rows(walls[0]), 0);
    // Ctrl+D deselects.
    key = 'D';
    design->KeyDown(key, app::shCtrl, nullptr);
    EXPECT_FALSE(walls[0]->Selected);
    // An arrow without Scroll Lock starts the camera timer (the flight stops).
    key = app::vkLeft;
    EXPECT_TRUE(app::IsHandled(design->KeyDown(key, 0, nullptr)));
    EXPECT_TRUE(design->TimerRunning());
    design->SetTimer(false);
    // With Scroll Lock on, the arrows nudge the selection instead.
    keys.Toggled = {ui::VK_SCROLL};
    EXPECT_TRUE(app::NudgeSwitchOn());
    key = app::vkLeft;
    design->KeyDown(key, 0, nullptr);
    EXPECT_FALSE(design->TimerRunning());
    EXPECT_EQ(design->NudgeState, 2);
    keys.Toggled.clear();
}

TEST_F(ModDesign, ASelectedWallShowsItsPropertiesAndAlignment) {
    walls[0]->SetSelected(true);
    design->ExecuteCommand(foundation::cmGetProperties, nullptr);
    ASSERT_NE(design->PropertyList, nullptr);
    EXPECT_FALSE(design->Panel->Properties->isHidden());
    EXPECT_TRUE(design->PropertyList->PassesFilter(foundation::cmMaterials));
    walls[0]->SetSelected(false);
    design->ExecuteCommand(foundation::cmGetProperties, nullptr);
    EXPECT_TRUE(design->Panel->Properties->isHidden());
}

TEST_F(ModDesign, TheCameraIsSavedWithTheProject) {
    design->Camera->Position->SetPoint({1.25, 1.5, -0.75});
    const std::string file = (temp.path / "design.qdp").string();
    ASSERT_TRUE(project->SaveToFile(file));
    design->Camera->Position->SetPoint({0, 0, 0});
    ASSERT_TRUE(project->OpenProjectFile(file));
    auto* opened = static_cast<app::TModDesign*>(project->GetModule("TModDesign", false));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->ID, app::ModDesignID);
    ASSERT_NE(opened->Camera, nullptr);
    EXPECT_EQ(opened->Camera->ID, app::ModDesignCameraID);
    const TVec3d p = opened->Camera->Position->GetValue();
    EXPECT_NEAR(p.x, 1.25, 1e-12);
    EXPECT_NEAR(p.y, 1.5, 1e-12);
    EXPECT_NEAR(p.z, -0.75, 1e-12);
}

} // namespace moddesigntest

// The Scroll Lock key of the real key-state tracker: each press toggles the nudge switch.
TEST(ModDesignKeys, ScrollLockTogglesTheNudgeSwitch) {
    services::SetLogEnvironment(nullptr);
    ui::InstallLogHooks();
    ASSERT_NE(ui::LogHooks(), nullptr);
    QWidget target;
    auto press = [&](QEvent::Type type) {
        QKeyEvent event(type, Qt::Key_ScrollLock, Qt::NoModifier);
        QApplication::sendEvent(&target, &event);
    };
    const bool before = app::NudgeSwitchOn();
    press(QEvent::KeyPress);
    press(QEvent::KeyRelease);
    EXPECT_NE(app::NudgeSwitchOn(), before);
    press(QEvent::KeyPress);
    press(QEvent::KeyRelease);
    EXPECT_EQ(app::NudgeSwitchOn(), before);
    ui::RemoveLogHooks();
}
