// The room builder on the program's own project and its real room: the L-shape cell of the shape
// chooser (one undo step, the rectangle's settings written before the L shape reads its own, undone
// by Ctrl+Z), plan view only while the module is active, Ctrl+P, the room selected for the
// properties, and the presses that start a rubber band or a move.
#include "RealProjectFixture.h"

#include "app/modules/SelectionRegion.h"
#include "app/project/Project.h"
#include "app/project/Projects.h"
#include "app/rooms/RoomBuilder.h"
#include "app/rooms/RoomLayout.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/Commands.h"
#include "foundation/TempFolder.h"
#include "platform/ProgramFolder.h"
#include "scene/Cameras.h"
#include "scene/ChildList.h"
#include "tiling/BoxPlanes.h"
#include "tiling/BoxShape.h"
#include "tiling/Rooms.h"
#include "tiling/SimpleBoxShapeLink.h"
#include "ui/Multibox.h"
#include "ui/PropertyList.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <sstream>

namespace {

using foundation::TBaseObject;
using foundation::TOwned;

using apptest::PickAt;

// The lines of a text file.
std::vector<std::string> FileLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::istringstream in(ReadWholeFile(file));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// What changed from one text to the next, line by line in order: "-old" and "+new" lines (the
// files compared keep their line order; a changed value shows as its old and new line).
std::vector<std::string> LineDiff(const std::vector<std::string>& before,
                                  const std::vector<std::string>& after) {
    // Longest common subsequence, small files only.
    const std::size_t n = before.size(), m = after.size();
    std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            common[i][j] = before[i] == after[j] ? common[i + 1][j + 1] + 1
                                                 : std::max(common[i + 1][j], common[i][j + 1]);
    std::vector<std::string> diff;
    std::size_t i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && before[i] == after[j]) {
            ++i;
            ++j;
        } else if (j < m && (i == n || common[i][j + 1] >= common[i + 1][j])) {
            diff.push_back("+" + after[j++]);
        } else {
            diff.push_back("-" + before[i++]);
        }
    }
    return diff;
}

class RoomBuilderRoom : public apptest::RealProjectTest {
protected:
    app::TRoomBuilder* builder = nullptr;

    void SetUp() override {
        apptest::RegisterTestClasses();
        ASSERT_EQ(foundation::BaseClassRegistry().TryFind("TRoom"), &foundation::ClassOf<tiling::TRoom>());
        // The interface in English: the shapes' settings keys are their English captions.
        SetUpProject({.ConfIni = "[Common]\n"
                                 "Language=1\n"
                                 "[TRectBoxShape]\n"
                                 "BoxHeight=2.7\n"
                                 "[TGBoxShape]\n"
                                 "BoxHeight=3.1\n",
                      .Language = 1,
                      .Factory = &render::MakeRenderContextFactory<apptest::TPickingFactory>});
        ASSERT_NE(project, nullptr);
        ASSERT_NE(project->Controller(), nullptr);
        builder = dynamic_cast<app::TRoomBuilder*>(project->Controller()->ActiveModule);
        ASSERT_NE(builder, nullptr) << "a new project starts in the room builder";
        ASSERT_NE(builder->Panel, nullptr);
    }
    tiling::TRoom* Room() {
        app::TLayout* layout = project->RoomLayout();
        if (!layout || layout->Children()->Count != 1) return nullptr;
        return dynamic_cast<tiling::TRoom*>(layout->Children()->SceneItem(0));
    }
    const foundation::TBaseClass* ShapeOf(tiling::TRoom* room) { return tiling::ShapeClass(room->Shape); }
    bool Key(char key, std::uint8_t shift) {
        std::uint16_t code = static_cast<std::uint16_t>(key);
        return project->Controller()->KeyDown(code, shift);
    }
    void Deselect() { project->SceneObj->ExecuteCommand(scene::cmDeselect, nullptr); }
    // The panel with the room's properties on the screen as the active window (it is hidden again
    // at the end).
    void ShowPanel() {
        builder->Panel->resize(300, 700);
        builder->Panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(builder->Panel));
        builder->Panel->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(builder->Panel));
        // Nothing selected: the module selects the room for its properties.
        Deselect();
        builder->ExecuteCommand(foundation::cmGetProperties, nullptr);
    }
    void TearDown() override {
        if (builder && builder->Panel) builder->Panel->hide();
        apptest::RealProjectTest::TearDown();
    }
    static void Settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
    }
    // An edit of a shape dimension as the property panel sends it, finished.
    void EditDimension(int index, double value) {
        foundation::TBoxShapeParams edit;
        edit.Index = index;
        edit.SetNewValue(&value, sizeof value);
        edit.Status = 2;
        builder->ExecuteCommand(foundation::cmBoxDimensions, &edit);
        ASSERT_TRUE(edit.Handled);
    }
};

TEST_F(RoomBuilderRoom, TheLShapeCellIsOneStepAfterTheRectangleWroteItsSettingsAndCtrlZUndoesIt) {
    tiling::TRoom* room = Room();
    ASSERT_NE(room, nullptr);
    ASSERT_EQ(ShapeOf(room), &foundation::ClassOf<tiling::TRectBoxShape>());
    EXPECT_DOUBLE_EQ(room->Height->GetValue(), 2.7);
    ASSERT_EQ(builder->Panel->ShapeGrid->GetItemIndex(), 0) << "the chooser shows the rectangle";
    // The rectangle made 3.3 m wide: an edit of this session, not yet in the settings.
    EditDimension(0, 3.3);
    ASSERT_DOUBLE_EQ(tiling::ShapeParameter(room->Shape, 0)->GetValue(), 3.3);
    const std::vector<std::string> before = FileLines(temp.path / "conf.ini");
    const int steps = Journal()->Count;
    const int current = Journal()->CurrentIndex;

    // A click on the L-shape cell of the grid.
    ui::TMultibox* grid = builder->Panel->ShapeGrid;
    builder->Panel->resize(300, 600);
    builder->Panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(builder->Panel));
    builder->Panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(builder->Panel));
    const QRect cell = grid->GetItemRect(1, false);
    ASSERT_FALSE(cell.isEmpty());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());

    room = Room();
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(ShapeOf(room), &foundation::ClassOf<tiling::TGBoxShape>());
    EXPECT_DOUBLE_EQ(room->Height->GetValue(), 3.1) << "the L shape read its own section";
    EXPECT_EQ(grid->GetItemIndex(), 1);
    EXPECT_EQ(Journal()->Count, steps + 1) << "one undo step";
    EXPECT_EQ(Journal()->CurrentIndex, current + 1);
    // conf.ini: the rectangle's section took the session's values before the shape changed (after
    // it, the room would have written the L shape's section instead); the L shape's stays as read.
    const std::vector<std::string> after = FileLines(temp.path / "conf.ini");
    std::ostringstream shown;
    for (const std::string& line : after)
        shown << line << "\n";
    EXPECT_EQ(LineDiff(before, after), (std::vector<std::string>{"+Width=3.3", "+Length=2"})) << shown.str();
    // The lines went into the rectangle's section.
    const auto at = [&after](const std::string& line) {
        return std::find(after.begin(), after.end(), line) - after.begin();
    };
    EXPECT_LT(at("[TRectBoxShape]"), at("Width=3.3"));
    EXPECT_LT(at("Length=2"), at("[TGBoxShape]"));
    EXPECT_LT(at("[TGBoxShape]"), at("BoxHeight=3.1"));

    // Ctrl+Z: the rectangle again, as it was before the click.
    EXPECT_TRUE(Key('Z', app::shCtrl));
    room = Room();
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(ShapeOf(room), &foundation::ClassOf<tiling::TRectBoxShape>());
    EXPECT_DOUBLE_EQ(tiling::ShapeParameter(room->Shape, 0)->GetValue(), 3.3);
    EXPECT_DOUBLE_EQ(room->Height->GetValue(), 2.7);
    EXPECT_EQ(Journal()->CurrentIndex, current);
    builder->Panel->hide();
}

TEST_F(RoomBuilderRoom, PlanViewOnlyWhileTheRoomBuilderIsActiveAndCtrlPChangesNothing) {
    tiling::TRoom* room = Room();
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->PlanView, 1);
    scene::TScene* scene = project->SceneObj;
    EXPECT_EQ(scene->ActiveCamera, builder->Camera);

    // Ctrl+P: the projection, the camera and the plan view stay.
    const bool perspective = builder->Camera->IsPerspective();
    const foundation::TVec3d position = builder->Camera->Position->GetValue();
    const double zoom = builder->Camera->Zoom;
    const int steps = Journal()->Count;
    EXPECT_TRUE(Key('P', app::shCtrl));
    EXPECT_EQ(builder->Camera->IsPerspective(), perspective);
    EXPECT_EQ(builder->Camera->Position->GetValue().x, position.x);
    EXPECT_EQ(builder->Camera->Position->GetValue().y, position.y);
    EXPECT_EQ(builder->Camera->Position->GetValue().z, position.z);
    EXPECT_EQ(builder->Camera->Zoom, zoom);
    EXPECT_EQ(scene->ActiveCamera, builder->Camera);
    EXPECT_EQ(room->PlanView, 1);
    EXPECT_EQ(Journal()->Count, steps);

    // Another module: the room leaves plan view; back: plan view again, seen by the module camera.
    for (int round = 0; round < 2; ++round) {
        foundation::TSwitchModuleParams other;
        other.ModuleClass = &foundation::ClassOf<apptest::TDesignTestModule>();
        project->ExecuteProjectCommand(foundation::cmSwitchModule, &other);
        ASSERT_TRUE(other.Handled);
        ASSERT_NE(dynamic_cast<apptest::TDesignTestModule*>(project->Controller()->ActiveModule), nullptr);
        EXPECT_EQ(Room()->PlanView, 0) << round;
        foundation::TSwitchModuleParams back;
        back.ModuleClass = &foundation::ClassOf<app::TRoomBuilder>();
        project->ExecuteProjectCommand(foundation::cmSwitchModule, &back);
        ASSERT_TRUE(back.Handled);
        ASSERT_EQ(project->Controller()->ActiveModule, builder);
        EXPECT_EQ(Room()->PlanView, 1) << round;
        EXPECT_EQ(scene->ActiveCamera, builder->Camera);
    }
}

TEST_F(RoomBuilderRoom, PropertiesWithNothingSelectedSelectTheRoom) {
    tiling::TRoom* room = Room();
    ASSERT_NE(room, nullptr);
    Deselect();
    ASSERT_FALSE(room->IsSelected());
    builder->ExecuteCommand(foundation::cmGetProperties, nullptr);
    EXPECT_TRUE(room->IsSelected());
    EXPECT_EQ(builder->AutoSelect, 0);
    // Only while the module selects it itself may the room be selected.
    EXPECT_FALSE(builder->CanSelectObject(room));
    ui::TPropertyList* properties = builder->Panel->PropertyPanel->PropertyList();
    ASSERT_NE(properties, nullptr);
    EXPECT_GT(properties->Count, 0) << "the room's properties are listed";
}

TEST_F(RoomBuilderRoom, APressOnAnUnselectedWallStartsARubberBandOnASelectedOneAMoveOfOneStep) {
    tiling::TRoom* room = Room();
    ASSERT_NE(room, nullptr);
    app::TProcessor* controller = project->Controller();
    tiling::TSimpleBoxPlane* wall = room->Planes->Plane(0);
    ASSERT_NE(wall, nullptr);
    ASSERT_TRUE(builder->CanSelectObject(wall));
    Deselect();
    PickAt() = [wall](int, int) -> foundation::TObject* { return wall; };
    render::TRenderContext* context = controller->ModuleContext;

    // Not selected: a rubber band, no move, no step.
    const int steps = Journal()->Count;
    EXPECT_TRUE(app::IsHandled(builder->MouseDown(app::mbLeft, 0, context, 320, 240)));
    EXPECT_TRUE(controller->SelectionRegion->Active);
    EXPECT_EQ(builder->NudgeState, 0);
    controller->SelectionRegion->Active = false;
    EXPECT_EQ(Journal()->Count, steps);

    // Selected: the press starts a move, the drag moves the wall, the release closes one step.
    wall->SetSelected(true);
    EXPECT_TRUE(app::IsHandled(builder->MouseDown(app::mbLeft, 0, context, 320, 240)));
    EXPECT_FALSE(controller->SelectionRegion->Active);
    EXPECT_EQ(builder->NudgeState, 1);
    std::uint16_t out = 0;
    for (int x = 330; x <= 400; x += 10) {
        EXPECT_TRUE(app::IsHandled(builder->MouseMove(app::shLeft, context, out, x, 250)));
        EXPECT_TRUE(app::IsHandled(builder->MouseMove(app::shLeft, context, out, x, 250 + (x - 320))));
    }
    EXPECT_EQ(Journal()->Count, steps) << "nothing is closed during the drag";
    EXPECT_TRUE(app::IsHandled(builder->MouseUp(app::mbLeft, 0, context, 400, 320)));
    EXPECT_EQ(builder->NudgeState, 0);
    EXPECT_EQ(Journal()->Count, steps + 1) << "the release closes one step";
    // Ctrl+Z takes the move back as one step.
    const int current = Journal()->CurrentIndex;
    EXPECT_TRUE(Key('Z', app::shCtrl));
    EXPECT_EQ(Journal()->CurrentIndex, current - 1);
}

} // namespace

// The first shape change of a new project, undone and redone: the rectangle comes back, then the L
// shape, and no message about a missing object shows (the replaced walls' material links are
// restored with their walls).
TEST_F(RoomBuilderRoom, TheFirstShapeChangeOfANewProjectUndoesWithoutAMessage) {
    tiling::TRoom* room = Room();
    ASSERT_NE(room, nullptr);
    ui::TMultibox* grid = builder->Panel->ShapeGrid;
    builder->Panel->resize(300, 600);
    builder->Panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(builder->Panel));
    const QRect cell = grid->GetItemRect(1, false);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    room = Room();
    EXPECT_EQ(ShapeOf(room), &foundation::ClassOf<tiling::TGBoxShape>());
    const std::size_t asked = answers.Questions().size();
    EXPECT_TRUE(Key('Z', app::shCtrl));
    for (std::size_t i = asked; i < answers.Questions().size(); ++i)
        ADD_FAILURE() << answers.Questions()[i].text;
    room = Room();
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(ShapeOf(room), &foundation::ClassOf<tiling::TRectBoxShape>());
    // Ctrl+Shift+Z: the L shape again.
    EXPECT_TRUE(Key('Z', app::shCtrl | app::shShift));
    for (std::size_t i = asked; i < answers.Questions().size(); ++i)
        ADD_FAILURE() << answers.Questions()[i].text;
    room = Room();
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(ShapeOf(room), &foundation::ClassOf<tiling::TGBoxShape>());
    builder->Panel->hide();
}

namespace {

// The room's dimension that an edit of the panel shows, in metres: its shape's parameter, or the
// room's height.
double RoomDimension(tiling::TRoom* room, const QString& edit) {
    if (!room) return 0;
    if (edit == QStringLiteral("D_56_0")) return room->Height->GetValue();
    const int index = edit.section('_', 2).toInt();
    return tiling::ShapeParameter(room->Shape, index)->GetValue();
}

} // namespace

// A dimension typed into the panel and left with Tab, Shift+Tab or Return is applied, and the
// focus goes on to the field beside it, which lives on: typing there and leaving it applies that
// one too. The keys go to the window as a user's would.
TEST_F(RoomBuilderRoom, DimensionsTypedAndLeftWithTabShiftTabOrReturnAreAppliedAndTheFocusGoesOn) {
    ShowPanel();
    struct TCase {
        const char* field;
        Qt::Key key;
        int millimetres;
        const char* next; // the field the focus goes to ("": past the dimensions, into the panel)
    };
    const TCase cases[] = {
        {"D_37_0", Qt::Key_Tab, 3000, "D_37_1"},     {"D_37_1", Qt::Key_Tab, 2600, "D_56_0"},
        {"D_37_1", Qt::Key_Backtab, 2400, "D_37_0"}, {"D_56_0", Qt::Key_Backtab, 2800, "D_37_1"},
        {"D_37_0", Qt::Key_Return, 3100, "D_37_0"},  {"D_56_0", Qt::Key_Tab, 2900, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " left with key " + std::to_string(c.key));
        auto* edit = builder->Panel->findChild<QLineEdit*>(QString::fromLatin1(c.field));
        ASSERT_NE(edit, nullptr);
        edit->setFocus(Qt::MouseFocusReason);
        Settle();
        ASSERT_EQ(QApplication::focusWidget(), edit);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, QString::number(c.millimetres));
        QTest::keyClick(edit, c.key, c.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        Settle();
        EXPECT_NEAR(RoomDimension(Room(), QString::fromLatin1(c.field)), c.millimetres / 1000.0, 1e-9);
        QPointer<QWidget> focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_TRUE(builder->Panel->isAncestorOf(focused));
        if (!*c.next) {
            EXPECT_NE(focused, edit);
            continue;
        }
        ASSERT_EQ(focused->objectName().toStdString(), c.next);
        // Typed over and left: that field's dimension follows.
        QTest::keyClick(focused, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(focused, QStringLiteral("2222"));
        QTest::keyClick(focused, Qt::Key_Return);
        Settle();
        ASSERT_TRUE(focused) << "the field lives on";
        EXPECT_NEAR(RoomDimension(Room(), QString::fromLatin1(c.next)), 2.222, 1e-9);
    }
}

// In the L-shaped room a side typed and left with Tab moves its partner: the field the focus moved
// to shows the partner's new length.
TEST_F(RoomBuilderRoom, TheFieldTheFocusMovesToShowsTheDimensionTheEditChanged) {
    ShowPanel();
    builder->ShapeClicked(1);
    Settle();
    ASSERT_EQ(ShapeOf(Room()), &foundation::ClassOf<tiling::TGBoxShape>());
    // BC (index 2) and DE (index 3) make up AF together.
    auto* bc = builder->Panel->findChild<QLineEdit*>(QStringLiteral("D_37_2"));
    ASSERT_NE(bc, nullptr);
    bc->setFocus(Qt::MouseFocusReason);
    Settle();
    QTest::keyClick(bc, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(bc, QStringLiteral("1500"));
    QTest::keyClick(bc, Qt::Key_Tab);
    Settle();
    EXPECT_NEAR(RoomDimension(Room(), QStringLiteral("D_37_3")), 0.5, 1e-9);
    auto* de = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(de, nullptr);
    ASSERT_EQ(de->objectName(), QStringLiteral("D_37_3"));
    EXPECT_NEAR(de->text().replace(',', '.').toDouble(), 500, 1e-9) << de->text().toStdString();
}

// A side typed key by key ends as if typed at once: in the L-shaped room AF typed "3000" passes
// through 3, 30 and 300 mm on its way, and the notch (DE, at most AF) keeps its length, as do the
// other sides; the edit is one undo step.
TEST_F(RoomBuilderRoom, ASideTypedKeyByKeyEndsAsIfTypedAtOnce) {
    ShowPanel();
    builder->ShapeClicked(1);
    Settle();
    ASSERT_EQ(ShapeOf(Room()), &foundation::ClassOf<tiling::TGBoxShape>());
    std::vector<double> before;
    for (int i = 0; i < tiling::ShapeParameterCount(Room()->Shape); ++i)
        before.push_back(tiling::ShapeParameter(Room()->Shape, i)->GetValue());
    ASSERT_GE(before.size(), 6u);
    ASSERT_LT(before[3], 3.0);
    ASSERT_GT(before[3], 0.3) << "the notch is longer than the side's first keystrokes";
    auto* af = builder->Panel->findChild<QLineEdit*>(QStringLiteral("D_37_0"));
    ASSERT_NE(af, nullptr);
    af->setFocus(Qt::MouseFocusReason);
    Settle();
    const int current = Journal()->CurrentIndex;
    QTest::keyClick(af, Qt::Key_A, Qt::ControlModifier);
    for (const char key : std::string("3000")) {
        QTest::keyClick(af, key);
        Settle();
    }
    QTest::keyClick(af, Qt::Key_Return);
    Settle();
    tiling::TRoom* room = Room();
    EXPECT_NEAR(tiling::ShapeParameter(room->Shape, 0)->GetValue(), 3.0, 1e-9);
    for (int i : {1, 3, 4}) // AB, DE, CD; BC follows from AF and DE
        EXPECT_NEAR(tiling::ShapeParameter(room->Shape, i)->GetValue(), before[static_cast<std::size_t>(i)],
                    1e-9)
            << "side " << i;
    EXPECT_NEAR(tiling::ShapeParameter(room->Shape, 2)->GetValue(), 3.0 - before[3], 1e-9);
    EXPECT_EQ(Journal()->CurrentIndex, current + 1);
}

// The first click on a plan shape chooses it, also when it is the click that brings the program's
// window back (another window was active: a message box had just closed, another program).
TEST_F(RoomBuilderRoom, OneClickOnAPlanShapeChoosesItAlsoWhenTheWindowWasNotActive) {
    ShowPanel();
    ui::TMultibox* grid = builder->Panel->ShapeGrid;
    ASSERT_EQ(grid->GetItemIndex(), 0);
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_FALSE(builder->Panel->isActiveWindow());
    const int step = Journal()->CurrentIndex;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->GetItemRect(1, false).center());
    Settle();
    EXPECT_EQ(ShapeOf(Room()), &foundation::ClassOf<tiling::TGBoxShape>());
    EXPECT_EQ(grid->GetItemIndex(), 1);
    EXPECT_EQ(Journal()->CurrentIndex, step + 1) << "one step";
}
