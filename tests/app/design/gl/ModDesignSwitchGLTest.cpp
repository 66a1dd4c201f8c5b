// The design module across the program's project changes and module switches, in the real main
// window on the OpenGL back end under Xvfb (llvmpipe): a project opened while "Tiling" is active
// fills the tile set box with the opened project's tiles (the box never keeps the set the load
// freed), and after a switch to "Floor plan" (its button or File > New) only the room builder's
// panel shows beside the view, none of the design panel's controls.
#include "AppGLSupport.h"

#include "app/design/ModDesign.h"
#include "app/design/ModDesignPanel.h"
#include "app/design/TileCatalogPanel.h"
#include "app/modules/Modules.h"
#include "app/modules/SelectionRegion.h"
#include "app/project/Project.h"
#include "app/project/ProjectActions.h"
#include "app/project/ProjectCommonCamera.h"
#include "app/project/ProjectWindow.h"
#include "app/rooms/RoomBuilder.h"
#include "app/shell/MainForm.h"
#include "app/shell/Processor.h"

#include "catalogue/TileLib.h"
#include "catalogue/TileLibraryBox.h"
#include "catalogue/TilePatterns.h"
#include "foundation/BaseLists.h"
#include "foundation/Commands.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFileDialog>
#include <QImage>
#include <QScreen>

#include <algorithm>
#include <deque>
#include <string>

namespace {

using foundation::TBaseObject;

class ModDesignSwitchGL : public appgltest::MainFormGLTest {
protected:
    void SetUp() override {
        MainFormGLTest::SetUp();
        if (Stopped()) return;
        AnswerFileDialogs();
        ShowMainForm("[Project]\nUpdateMode=1\n[TRectBoxShape]\nBoxHeight=2.7\n", 1000, 900);
    }

    // A tile of one colour added to the project's tile set.
    catalogue::TTilePattern* AddTile(const std::string& name, QRgb colour) {
        return appgltest::AddSolidTile(project, name, name + "-1", colour);
    }

    app::TModDesign* Design() {
        return dynamic_cast<app::TModDesign*>(
            project->ModulesObj->FindModule(foundation::ClassOf<app::TModDesign>()));
    }
    // File > New and File > Open, a change of the project left unsaved ("No" to the question).
    void NewProject() {
        if (project->IsModified()) answers.Push(platform::IDNO);
        form->miNewClick();
        appgltest::Settle();
    }
    void OpenProject(const std::string& file) {
        if (project->IsModified()) answers.Push(platform::IDNO);
        dialogAnswers = {file};
        form->miOpenClick();
        appgltest::Settle();
    }
    app::TModuleSwitchButton* SwitchButton(const std::string& moduleClass) {
        for (auto* button : appgltest::Widgets<app::TModuleSwitchButton>(*form))
            if (button->ModuleClass() == moduleClass) return button;
        return nullptr;
    }

    // The names of the tiles the tile set box lists.
    static std::vector<std::string> BoxTileNames(catalogue::TTileLibraryBox* box) {
        std::vector<std::string> names;
        catalogue::TTileLib* lib = box->TileLib();
        for (int i = 0; lib && i < lib->Count; ++i)
            if (auto* pattern = dynamic_cast<catalogue::TTilePattern*>(lib->Items[i]))
                names.push_back(pattern->Tile ? pattern->Tile->TileName : std::string());
        return names;
    }

    // After a switch to the room builder: its panel shows beside the view, none of the design
    // panel's controls anywhere in the window.
    void ExpectOnlyTheRoomBuilderPanel(const char* how) {
        SCOPED_TRACE(how);
        auto* builder = dynamic_cast<app::TRoomBuilder*>(project->Controller()->ActiveModule);
        ASSERT_NE(builder, nullptr);
        ASSERT_NE(builder->Panel, nullptr);
        EXPECT_TRUE(builder->Panel->isVisible());
        app::TModDesign* design = Design();
        ASSERT_NE(design, nullptr);
        for (auto* panel : appgltest::Widgets<app::TModDesignPanel>(*form))
            EXPECT_FALSE(panel->isVisible()) << "a design panel is shown";
        for (const char* name : {"GapValue", "AngleValue", "ApplyOffset", "TilingControl", "TileSettings"})
            for (QWidget* widget : form->findChildren<QWidget*>(QString::fromLatin1(name)))
                EXPECT_FALSE(widget->isVisible()) << name;
        if (design->Panel) {
            for (QWidget* widget :
                 {static_cast<QWidget*>(design->Panel->Gap), static_cast<QWidget*>(design->Panel->Angle),
                  static_cast<QWidget*>(design->Panel->Offset)})
                if (widget) {
                    EXPECT_FALSE(widget->isVisible()) << widget->objectName().toStdString();
                }
        }
        if (design->CatalogPanel()) {
            EXPECT_FALSE(design->CatalogPanel()->isVisible());
        }
        // No other window of the program shows.
        for (QWidget* top : QApplication::topLevelWidgets())
            EXPECT_TRUE(!top->isVisible() || top == form.get()) << top->objectName().toStdString();
        // In the window's picture, the side column below the room builder's controls is bare: one
        // colour from the lowest control down to the bottom of the window. (The window renders
        // itself: a grab of the screen would also take the windows of tests running beside it on
        // the same display.)
        appgltest::Settle();
        const QImage screen = form->grab().toImage();
        ASSERT_FALSE(screen.isNull());
        QWidget* panel = builder->Panel;
        const QRect column(panel->mapTo(form.get(), QPoint(0, 0)), panel->size());
        int lowest = column.top();
        for (QWidget* child : panel->findChildren<QWidget*>()) {
            bool leaf = true;
            for (QWidget* inner : child->findChildren<QWidget*>())
                leaf = leaf && !inner->isVisible();
            if (child->isVisible() && leaf)
                lowest = std::max(lowest, child->mapTo(form.get(), QPoint(0, child->height())).y());
        }
        const int bottom = std::min(column.bottom(), screen.height() - 1) - 2;
        ASSERT_LT(lowest + 4, bottom) << "no bare part below the room builder's controls";
        const QRgb ground = screen.pixel(column.left() + 2, bottom);
        int differing = 0;
        for (int y = lowest + 4; y <= bottom; ++y)
            for (int x = column.left() + 2; x < column.right() - 2; ++x)
                differing += screen.pixel(x, y) != ground;
        EXPECT_EQ(differing, 0) << "something shows below the room builder's controls";
    }
};

TEST_F(ModDesignSwitchGL, AProjectOpenedWhileTilingIsActiveFillsTheTileSetBoxWithItsTiles) {
    const std::string file = (temp.path / "green.qdp").string();
    catalogue::TTilePattern* green = AddTile("Green", qRgb(20, 200, 40));
    ASSERT_NE(green, nullptr);
    ASSERT_NE(AddTile("Olive", qRgb(120, 140, 40)), nullptr);
    app::TModDesign* design = SwitchTo<app::TModDesign>();
    ASSERT_NE(design, nullptr);
    ASSERT_NE(design->CatalogPanel(), nullptr);
    catalogue::TTileLibraryBox* box = design->CatalogPanel()->Tileboard;
    ASSERT_NE(box, nullptr);
    // A row of the green tile on the front wall: the saved set keeps the tile in use.
    foundation::TSetViewParams front;
    front.View = 1;
    design->ExecuteCommand(foundation::cmSetView, &front);
    design->Camera->StopFlight(true);
    ASSERT_FALSE(Frame().isNull());
    const float cx = static_cast<float>(View()->width() / 2), cy = static_cast<float>(View()->height() / 2);
    ASSERT_TRUE(design->DragTileOverSurface(green, cx, cy, app::dkTile, false));
    ASSERT_TRUE(design->DragTileOverSurface(green, cx, cy, app::dkTile, true));
    ASSERT_TRUE(project->SaveToFile(file));
    // The wall picked by a click: the design panel shows its properties.
    QTest::mouseClick(View(), Qt::LeftButton, {}, QPoint(View()->width() / 2, View()->height() / 2));
    appgltest::Settle();
    ASSERT_TRUE(design->Panel->Properties->isVisible());
    // The pick keeps no pointer to the wall once it is over: File > New frees the wall, and the
    // base step's walk of the project must not reach it (under ASan).
    ASSERT_NE(project->Controller()->SelectionRegion, nullptr);
    EXPECT_EQ(project->Controller()->SelectionRegion->Picked->Count, 0);

    // Another project with other tiles, Tiling active, its box listing them.
    NewProject();
    ASSERT_TRUE(project->FileName.empty());
    design = SwitchTo<app::TModDesign>();
    ASSERT_NE(design, nullptr);
    ASSERT_NE(AddTile("Blue", qRgb(30, 40, 210)), nullptr);
    design->RefreshCatalog();
    EXPECT_EQ(BoxTileNames(box), std::vector<std::string>{"Blue"});

    // A wall of this project picked: its properties show.
    design->ExecuteCommand(foundation::cmSetView, &front);
    design->Camera->StopFlight(true);
    ASSERT_FALSE(Frame().isNull());
    QTest::mouseClick(View(), Qt::LeftButton, {}, QPoint(View()->width() / 2, View()->height() / 2));
    appgltest::Settle();
    ASSERT_TRUE(design->Panel->Properties->isVisible());

    // The file opened through the menu: its tile set replaces the project's.
    catalogue::TTileLib* before = project->TileSetObj;
    OpenProject(file);
    ASSERT_EQ(project->FileName, file);
    ASSERT_NE(project->TileSetObj, before);
    ASSERT_EQ(dynamic_cast<app::TModDesign*>(project->Controller()->ActiveModule), design)
        << "Tiling stays active";
    // The properties of the replaced scene's wall are gone: nothing of the opened one is picked.
    EXPECT_FALSE(design->Panel->Properties->isVisible());
    EXPECT_EQ(box->TileLib(), project->TileSetObj);
    EXPECT_EQ(BoxTileNames(box), std::vector<std::string>{"Green"});
    EXPECT_EQ(box->GetIterator()->GetCount(), 1);
    // The box draws and selects in the new set (under ASan: nothing of the freed one is read).
    box->repaint();
    box->SetItemIndex(0);
    catalogue::TTilePattern* selected = box->SelectedPattern();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->Tile->TileName, "Green");
    EXPECT_EQ(design->CurrentTile(), selected);

    // The catalogue panel's own binding follows too: a later rebind to the project's default
    // lands on the opened set.
    design->CatalogPanel()->SetTileSet(nullptr);
    EXPECT_EQ(box->TileLib(), project->TileSetObj);

    // Left and entered again, the box still shows the same tiles.
    ASSERT_NE(SwitchTo<app::TRoomBuilder>(), nullptr);
    ASSERT_EQ(SwitchTo<app::TModDesign>(), design);
    EXPECT_EQ(BoxTileNames(box), std::vector<std::string>{"Green"});
}

TEST_F(ModDesignSwitchGL, OnlyTheRoomBuildersPanelShowsAfterASwitchFromTiling) {
    // By the "Floor plan" button.
    app::TModDesign* design = SwitchTo<app::TModDesign>();
    ASSERT_NE(design, nullptr);
    ASSERT_NE(design->Panel, nullptr);
    EXPECT_TRUE(design->Panel->isVisible());
    ASSERT_NE(design->Panel->Gap, nullptr);
    EXPECT_TRUE(design->Panel->Gap->isVisible());
    app::TModuleSwitchButton* floorPlan = SwitchButton("TRoomBuilder");
    ASSERT_NE(floorPlan, nullptr);
    floorPlan->Click();
    appgltest::Settle();
    ExpectOnlyTheRoomBuilderPanel("the Floor plan button");

    // By File > New, from Tiling again.
    ASSERT_EQ(SwitchTo<app::TModDesign>(), design);
    EXPECT_TRUE(design->Panel && design->Panel->isVisible());
    NewProject();
    ExpectOnlyTheRoomBuilderPanel("File > New");

    // By opening a project saved in the room builder while Tiling is active.
    const std::string plan = (temp.path / "plan.qdp").string();
    ASSERT_TRUE(project->SaveToFile(plan));
    ASSERT_EQ(SwitchTo<app::TModDesign>(), design);
    OpenProject(plan);
    ASSERT_EQ(project->FileName, plan);
    ExpectOnlyTheRoomBuilderPanel("a project opened");

    // By the undo of a switch to Tiling.
    project->Controller()->Journal->CommitStep(1);
    SwitchButton("TModDesign")->Click();
    appgltest::Settle();
    ASSERT_EQ(project->Controller()->ActiveModule, design);
    project->Controller()->Journal->CommitStep(1);
    ASSERT_TRUE(project->Controller()->Undo());
    appgltest::Settle();
    ExpectOnlyTheRoomBuilderPanel("an undo");

    // And back: the design panel shows again, whole.
    design = SwitchTo<app::TModDesign>();
    ASSERT_NE(design, nullptr);
    ASSERT_NE(design->Panel, nullptr);
    EXPECT_TRUE(design->Panel->isVisible());
    EXPECT_TRUE(design->Panel->Gap->isVisible());
    for (auto* panel : appgltest::Widgets<app::TRoomBuilderPanel>(*form))
        EXPECT_FALSE(panel->isVisible()) << "the room builder's panel is left shown";
}

} // namespace
