// The project window's frame: the toolbar's three panels and the client panel, the actions the
// action panel finds through the window, the redraw lock, the messages it takes for the project and
// forgetting a freed project.
#include "AppTestSupport.h"

#include "app/project/ProjectWindow.h"
#include "app/shell/WindowMessages.h"

#include "foundation/Commands.h"

#include <QAction>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>

using namespace apptest;

namespace {

// Stands in for the program's action list. It holds plain pointers and owns no action. An index
// that is not in the map gives nullptr, and since the lookup goes through find, asking for it adds
// no entry.
class TActionTable : public app::IProjectActionList {
public:
    std::map<int, QAction*> Actions;
    QAction* ActionOfImage(int imageIndex) override {
        auto it = Actions.find(imageIndex);
        return it == Actions.end() ? nullptr : it->second;
    }
};

TEST_F(ControllerTest, ProjectWindowFillsTheMainWindowWithToolbarAndClientPanel) {
    QMainWindow main;
    main.resize(800, 600);
    app::TProjectWindow* window = app::MakeProjectWindow(&main, project);
    // The window is made before its parent is shown, so the visibility and geometry checks have to
    // come after this call: isVisible is false for a child whose top-level widget is still hidden.
    main.show();
    EXPECT_EQ(main.centralWidget(), window);
    EXPECT_TRUE(window->isVisible());
    ASSERT_NE(window->Menu, nullptr);
    EXPECT_EQ(window->Menu->height(), 30);
    EXPECT_EQ(window->font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(window->font().pointSize(), 8);

    app::IProjectMenus* menus = window;
    EXPECT_EQ(menus->GetActionPanel(), window->Menu->ActionPanel);
    EXPECT_EQ(menus->GetViewsPanel(), window->Menu->Views);
    EXPECT_EQ(menus->GetClientPanel(), window->ClientPanel);
    EXPECT_FALSE(window->Menu->Views->isVisible()) << "the views panel is hidden when made";
    EXPECT_EQ(window->Menu->Views->width(), 240);
    EXPECT_TRUE(window->Menu->SwitchPanel->isVisible());
    // The client panel takes everything below the toolbar.
    EXPECT_EQ(window->ClientPanel->geometry().top(), 30);
    EXPECT_EQ(window->ClientPanel->height(), window->height() - 30);
    // The switch panel fills the toolbar beside the (empty) action panel.
    EXPECT_EQ(window->Menu->ActionPanel->width(), 0);
    EXPECT_EQ(window->Menu->SwitchPanel->width(), window->width());
}

TEST_F(ControllerTest, ActionPanelFindsActionsThroughTheWindowAndArrangesItsButtons) {
    QWidget main;
    // A plain widget with a box layout hosts the window here instead of a QMainWindow, so the
    // window is also made under a parent that has no central widget.
    main.setLayout(new QVBoxLayout);
    app::TProjectWindow* window = app::MakeProjectWindow(&main, project);
    main.resize(640, 400);
    main.show();
    app::TProjectActionPanel* panel = window->Menu->ActionPanel;
    app::IActionSource* source = panel;
    EXPECT_EQ(source->FindAction(1), nullptr) << "no action list yet";

    TActionTable table;
    QAction open(QStringLiteral("Open project"));
    table.Actions[1] = &open;
    // The list is attached after the window was made, and the same source pointer then finds the
    // action, so the panel looks the list up at each request and does not keep what it found
    // earlier.
    window->Actions = &table;
    EXPECT_EQ(source->FindAction(1), &open);
    EXPECT_EQ(source->FindAction(10), nullptr) << "the main-menu button has no action";

    for (int i = 0; i < 3; ++i)
        panel->AddControl(new QPushButton());
    // Buttons are 30 pixels wide and laid side by side from the left without gaps: three give a
    // width of 90, and the last one (i = 2) starts at x = 60.
    EXPECT_EQ(panel->width(), 90);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(panel->Controls()[i]->geometry(), QRect(i * 30, 0, 30, 30));
}

TEST_F(ControllerTest, RedrawLockStopsPaintsOfTheWindowAndItsChildren) {
    QWidget main;
    app::TProjectWindow* window = app::MakeProjectWindow(&main, project);
    window->SetRedrawLock(true);
    EXPECT_FALSE(window->updatesEnabled());
    // Qt passes the disabled updates of a parent down to its children, so one call on the window
    // covers the client panel too.
    EXPECT_FALSE(window->ClientPanel->updatesEnabled());
    window->SetRedrawLock(false);
    EXPECT_TRUE(window->updatesEnabled());
}

TEST_F(ControllerTest, ProjectWindowTakesTheProjectMessagesAndCommands) {
    // The fixture's project is exchanged for one that records its calls. The room and design
    // pointers belonged to the freed project's module list, so they are fetched again from the new
    // one, and this happens before Start uses the fixture.
    foundation::FreeAndNil(project);
    auto* operating = TBaseObject::CreateWithID<TOperatingProject>(nullptr, 1);
    project = operating;
    room = project->ModulesList->Get<TRoomTestModule>();
    design = project->ModulesList->Get<TDesignTestModule>();
    ASSERT_TRUE(Start());
    QWidget main;
    app::TProjectWindow* window = app::MakeProjectWindow(&main, project);
    EXPECT_EQ(window->Controller(), processor);

    using M = app::TWindowMessage;
    for (M m : {M::OpenProject, M::SaveProject, M::SaveProjectAs})
        app::SendWindowMessage(window, app::MessageNumber(m));
    EXPECT_EQ(operating->Calls, (std::vector<std::string>{"Open", "Save", "SaveAs"}));
    // The view window's own messages are not the project window's.
    app::SendWindowMessage(window, app::MessageNumber(M::ClearProject));
    EXPECT_EQ(operating->Calls.size(), 3u);

    // Commands that reached the room during the start are dropped, so the comparison below sees
    // just the one sent through the window.
    room->Commands.clear();
    foundation::TCommandParamsBase params;
    EXPECT_EQ(app::SendCommandMessage(window, foundation::cmSwitchModule, &params), 1);
    EXPECT_EQ(room->Commands, std::vector<int>{foundation::cmSwitchModule});
    // CommandLast is the last number of the command range, 1363, so one more falls outside it: the
    // answer is 0 and the room's count stays at 1.
    EXPECT_EQ(app::SendWindowMessage(window, app::MessageNumber(M::CommandLast) + 1), 0)
        << "1364 is no command";
    EXPECT_EQ(room->Commands.size(), 1u);

    // A freed project is forgotten: its messages are not used any more.
    FreeController();
    foundation::FreeAndNil(project);
    // FreeAndNil clears the fixture's own pointer, but the window holds a separate one. It has to
    // drop that by itself, or the command sent below would go to a freed object.
    EXPECT_EQ(window->Project(), nullptr);
    EXPECT_EQ(window->Controller(), nullptr);
    EXPECT_EQ(app::SendCommandMessage(window, foundation::cmGetProperties, nullptr), 0);
}

} // namespace
