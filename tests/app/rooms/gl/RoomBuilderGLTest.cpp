// The room builder in the program's main window on the OpenGL back end under Xvfb (llvmpipe): a
// drag with the middle button moves the room on the screen with the pointer, pixel for pixel, read
// back from the view's frame.
#include "AppGLSupport.h"

#include "app/project/Project.h"
#include "app/rooms/RoomBuilder.h"
#include "app/shell/MainForm.h"
#include "app/shell/Processor.h"
#include "app/shell/ProcessorWindow.h"
#include "app/shell/Registration.h"

#include "app/modules/SelectionRegion.h"
#include "app/rooms/RoomLayout.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/Commands.h"
#include "foundation/TempFolder.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"
#include "render/RenderServices.h"
#include "render/gl/GLContext.h"
#include "scene/Cameras.h"
#include "scene/ChildList.h"
#include "scene/Scene.h"
#include "scene/SceneObject.h"
#include "scene/SceneServices.h"
#include "tiling/BoxPlanes.h"
#include "tiling/BoxShape.h"
#include "tiling/Rooms.h"
#include "tiling/SimpleBoxShapeLink.h"
#include "ui/Multibox.h"
#include "ui/PropertyList.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using appgltest::IsWhite;

// Where the room's drawing first leaves the white background along a row (from the left or the
// right) or a column (from the top); nothing when the line is all white. The room is a solid run
// of pixels; the plan's dimension lines, their texts and the corner letters, thin on white, are
// passed over.
constexpr int RoomRun = 20;
template <class Pixel>
std::optional<int> FirstRun(int length, Pixel pixel) {
    int run = 0;
    for (int i = 0; i < length; ++i) {
        run = IsWhite(pixel(i)) ? 0 : run + 1;
        if (run == RoomRun) return i - RoomRun + 1;
    }
    return std::nullopt;
}
std::optional<int> FirstDrawnInRow(const QImage& frame, int y) {
    return FirstRun(frame.width(), [&](int x) { return frame.pixel(x, y); });
}
std::optional<int> LastDrawnInRow(const QImage& frame, int y) {
    const int w = frame.width();
    const std::optional<int> fromRight = FirstRun(w, [&](int i) { return frame.pixel(w - 1 - i, y); });
    return fromRight ? std::optional<int>(w - 1 - *fromRight) : std::nullopt;
}
std::optional<int> FirstDrawnInColumn(const QImage& frame, int x) {
    return FirstRun(frame.height(), [&](int y) { return frame.pixel(x, y); });
}
std::optional<int> LastDrawnInColumn(const QImage& frame, int x) {
    const int h = frame.height();
    const std::optional<int> fromBottom = FirstRun(h, [&](int i) { return frame.pixel(x, h - 1 - i); });
    return fromBottom ? std::optional<int>(h - 1 - *fromBottom) : std::nullopt;
}

class RoomBuilderGL : public appgltest::MainFormGLTest {
protected:
    void SetUp() override {
        MainFormGLTest::SetUp();
        if (Stopped()) return;
        ShowMainForm("[Project]\nUpdateMode=1\n", 900, 700);
    }

    tiling::TRoom* Room() {
        app::TLayout* layout = project->RoomLayout();
        return layout && layout->Children()->Count == 1
                   ? dynamic_cast<tiling::TRoom*>(layout->Children()->SceneItem(0))
                   : nullptr;
    }
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        app::TProcessorWindow* view = View();
        QMouseEvent event(type, at, view->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }
    // Metres per pixel across the room's middle row: the room's width now over its drawn width in
    // the frame (taken before the room changes).
    double MetresPerPixel(const QImage& frame) {
        const int midY = frame.height() / 2;
        const std::optional<int> left = FirstDrawnInRow(frame, midY), right = LastDrawnInRow(frame, midY);
        foundation::TBox3d box{};
        if (!left || !right || *right <= *left || !Room()->GetBoundingBox(box, nullptr)) return 0;
        return (box.max.x - box.min.x) / (*right - *left);
    }
    // The room's left wall under the pointer in the room's middle row, and the wall plane picked there.
    // A point on the left wall 60 pixels above the middle of the view: a wall drag picks its
    // points with snapping, and the box points of the wall and the floor (the wall's middle and
    // ends) lie farther than the pick tolerance from it, so the wall goes with the pointer there.
    QPoint OnLeftWall(const QImage& frame) {
        const int y = frame.height() / 2 - 60;
        return {*FirstDrawnInRow(frame, y) + 5, y};
    }
    tiling::TSimpleBoxPlane* WallAt(QPoint at) {
        foundation::TOwned<foundation::TBaseList> picked(
            foundation::TBaseObject::New<foundation::TBaseList>(nullptr));
        project->Controller()->PickObjects(at.x(), at.y(), 0, picked.get(), 0);
        return picked->Count == 1 ? dynamic_cast<tiling::TSimpleBoxPlane*>(
                                        static_cast<foundation::TObject*>(picked->Items[0]))
                                  : nullptr;
    }
    // A left-button drag from a point by a number of pixels in equal move events.
    void LeftDrag(QPoint from, QPoint by, int steps) {
        Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i <= steps; ++i)
            Mouse(QEvent::MouseMove, from + by * i / steps, Qt::NoButton, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, from + by, Qt::LeftButton, Qt::NoButton);
    }
    // A middle-button drag in steps of 10 px.
    void MiddleDrag(QPoint from, QPoint by) {
        Mouse(QEvent::MouseButtonPress, from, Qt::MiddleButton, Qt::MiddleButton);
        const int steps = 5;
        for (int i = 1; i <= steps; ++i)
            Mouse(QEvent::MouseMove, from + by * i / steps, Qt::NoButton, Qt::MiddleButton);
        Mouse(QEvent::MouseButtonRelease, from + by, Qt::MiddleButton, Qt::NoButton);
    }
};

TEST_F(RoomBuilderGL, AMiddleDragOfFiftyPixelsMovesTheRoomFiftyPixels) {
    ASSERT_NE(dynamic_cast<app::TRoomBuilder*>(project->Controller()->ActiveModule), nullptr);
    app::TProcessorWindow* view = View();
    ASSERT_NE(view, nullptr);
    QImage before = Frame();
    ASSERT_FALSE(before.isNull());
    const int midX = before.width() / 2, midY = before.height() / 2;
    const std::optional<int> left = FirstDrawnInRow(before, midY);
    const std::optional<int> top = FirstDrawnInColumn(before, midX);
    ASSERT_TRUE(left && top) << "the room is drawn";
    ASSERT_GT(*left, 0) << "the room lies inside the view";
    ASSERT_GT(*top, 0) << "the room lies inside the view";

    // To the right: the room's left side follows the pointer; its top stays.
    MiddleDrag({midX, midY}, {50, 0});
    QImage right = Frame();
    ASSERT_TRUE(FirstDrawnInRow(right, midY));
    EXPECT_NEAR(*FirstDrawnInRow(right, midY), *left + 50, 1);
    EXPECT_NEAR(*FirstDrawnInColumn(right, midX + 50), *top, 1);

    // And down.
    MiddleDrag({midX, midY}, {0, 50});
    QImage down = Frame();
    ASSERT_TRUE(FirstDrawnInColumn(down, midX + 50));
    EXPECT_NEAR(*FirstDrawnInColumn(down, midX + 50), *top + 50, 1);
    EXPECT_NEAR(*FirstDrawnInRow(down, midY + 50), *left + 50, 1);
}

TEST_F(RoomBuilderGL, APressOnAnUnselectedWallStartsARubberBandOnTheSelectedOneAMoveOfOneStep) {
    app::TProcessor* controller = project->Controller();
    ASSERT_NE(dynamic_cast<app::TRoomBuilder*>(controller->ActiveModule), nullptr);
    project->SceneObj->ExecuteCommand(scene::cmDeselect, nullptr);
    ASSERT_FALSE(Room()->IsSelected() * 10 + Room()->Selected);
    QImage frame = Frame();
    // Off the wall's middle, away from the box points the drag snaps to (OnLeftWall).
    const int midY = frame.height() / 2 - 60;
    const std::optional<int> left = FirstDrawnInRow(frame, midY);
    ASSERT_TRUE(left);
    // The room's left wall, seen from above: the room builder picks the room's walls one by one
    // (the room itself only while it selects it for its properties).
    const QPoint onWall(*left + 5, midY);
    foundation::TOwned<foundation::TBaseList> picked(
        foundation::TBaseObject::New<foundation::TBaseList>(nullptr));
    controller->PickObjects(onWall.x(), onWall.y(), 0, picked.get(), 0);
    ASSERT_EQ(picked->Count, 1);
    auto* wall = dynamic_cast<tiling::TSimpleBoxPlane*>(static_cast<foundation::TObject*>(picked->Items[0]));
    ASSERT_NE(wall, nullptr);

    foundation::TBox3d before{};
    Room()->GetBoundingBox(before, nullptr);
    const double metresPerPixel = MetresPerPixel(frame);
    ASSERT_GT(metresPerPixel, 0);
    // Not selected: the press on the wall starts a rubber band; its release moves nothing.
    const int steps = controller->Journal->Count;
    Mouse(QEvent::MouseButtonPress, onWall, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(controller->SelectionRegion->Active);
    Mouse(QEvent::MouseButtonRelease, onWall, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(controller->SelectionRegion->Active);
    EXPECT_EQ(controller->Journal->Count, steps);
    EXPECT_EQ(*FirstDrawnInRow(Frame(), midY), *left);

    // Selected: the press starts a move that drags the wall with the pointer, and the release
    // closes one step.
    project->SceneObj->ExecuteCommand(scene::cmDeselect, nullptr);
    wall->SetSelected(true);
    Frame();
    Mouse(QEvent::MouseButtonPress, onWall, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(controller->SelectionRegion->Active);
    for (int dx = 6; dx <= 30; dx += 6)
        Mouse(QEvent::MouseMove, onWall + QPoint(dx, 0), Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, onWall + QPoint(30, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(controller->Journal->Count, steps + 1) << "one step for the move";
    QImage moved = Frame();
    ASSERT_TRUE(FirstDrawnInRow(moved, midY));
    foundation::TBox3d after{};
    Room()->GetBoundingBox(after, nullptr);
    // The plan view frames the room again, so the wall's way is read in the room: its left wall
    // went 30 px to the right at the scale of the frame it was grabbed in, the right one stayed.
    EXPECT_NEAR(after.min.x - before.min.x, 30 * metresPerPixel, 2 * metresPerPixel)
        << "the wall went with the pointer";
    EXPECT_NEAR(after.max.x, before.max.x, 1e-9);
}

TEST_F(RoomBuilderGL, ADraggedWallFollowsThePointerWhateverTheNumberOfMoveEvents) {
    app::TProcessor* controller = project->Controller();
    ASSERT_NE(dynamic_cast<app::TRoomBuilder*>(controller->ActiveModule), nullptr);
    project->SceneObj->ExecuteCommand(scene::cmDeselect, nullptr);
    const QImage frame = Frame();
    const QPoint onWall = OnLeftWall(frame);
    tiling::TSimpleBoxPlane* wall = WallAt(onWall);
    ASSERT_NE(wall, nullptr);
    const double metresPerPixel = MetresPerPixel(frame);
    ASSERT_GT(metresPerPixel, 0);
    foundation::TBox3d before{};
    ASSERT_TRUE(Room()->GetBoundingBox(before, nullptr));

    // Each drag starts from the same room (the one before is undone) and ends on the same point;
    // small steps, one step and steps that cross the wall, the floor and back end alike.
    std::optional<double> firstEnd;
    for (int steps : {1, 5, 30}) {
        SCOPED_TRACE(steps);
        project->SceneObj->ExecuteCommand(scene::cmDeselect, nullptr);
        wall->SetSelected(true);
        Frame();
        LeftDrag(onWall, {30, 0}, steps);
        foundation::TBox3d after{};
        ASSERT_TRUE(Room()->GetBoundingBox(after, nullptr));
        EXPECT_NEAR(after.min.x - before.min.x, 30 * metresPerPixel, 2 * metresPerPixel);
        EXPECT_NEAR(after.max.x, before.max.x, 1e-9) << "the right wall stays";
        if (!firstEnd)
            firstEnd = after.min.x;
        else
            EXPECT_NEAR(after.min.x, *firstEnd, 1e-9) << "the same end whatever the number of events";

        ASSERT_TRUE(controller->Undo());
        foundation::TBox3d undone{};
        ASSERT_TRUE(Room()->GetBoundingBox(undone, nullptr));
        ASSERT_NEAR(undone.min.x, before.min.x, 1e-9);
        ASSERT_EQ(*FirstDrawnInRow(Frame(), frame.height() / 2), onWall.x() - 5) << "the view as before";
    }
}

} // namespace

namespace {

// Every scene object below obj that its owning child lists and sub-objects hold, obj first.
void CollectSceneBranch(scene::TBaseSceneObject* obj, std::vector<scene::TBaseSceneObject*>& out) {
    out.push_back(obj);
    if (!obj->Included) return;
    for (int i = 0; i < obj->Included->Count; ++i) {
        foundation::TObject* sub = obj->Included->ObjectAt(i);
        if (auto* list = dynamic_cast<scene::TChildList*>(sub)) {
            if (!list->OwnsItems) continue;
            for (int k = 0; k < list->Count; ++k)
                if (scene::TBaseSceneObject* item = list->SceneItem(k); item && item->Parent == obj)
                    CollectSceneBranch(item, out);
        } else if (auto* child = dynamic_cast<scene::TBaseSceneObject*>(sub); child && child->Parent == obj) {
            CollectSceneBranch(child, out);
        }
    }
}

// The first object of the branch whose inverse absolute matrix is not the inverse of its absolute
// one (as the matrices answer now, caches and all), with the worst entry; empty when all agree.
std::string StaleInverse(scene::TBaseSceneObject* root) {
    std::vector<scene::TBaseSceneObject*> branch;
    CollectSceneBranch(root, branch);
    for (scene::TBaseSceneObject* o : branch) {
        const foundation::TMat4d product =
            foundation::Mat4dMultiply(o->AbsoluteMatrix(), o->InverseAbsoluteMatrix());
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                const double off = std::fabs(product[r][c] - (r == c ? 1.0 : 0.0));
                if (off > 1e-9)
                    return o->ClassName() + " \"" + o->Name + "\": row " + std::to_string(r) + " column " +
                           std::to_string(c) + " off by " + std::to_string(off);
            }
    }
    return {};
}

} // namespace

TEST_F(RoomBuilderGL, EveryMatrixBelowTheRoomKeepsItsInverseThroughAWallDragAndARoomMove) {
    app::TProcessor* controller = project->Controller();
    ASSERT_NE(dynamic_cast<app::TRoomBuilder*>(controller->ActiveModule), nullptr);
    project->SceneObj->ExecuteCommand(scene::cmDeselect, nullptr);
    const QImage frame = Frame();
    const QPoint onWall = OnLeftWall(frame);
    tiling::TSimpleBoxPlane* wall = WallAt(onWall);
    ASSERT_NE(wall, nullptr);
    tiling::TRoom* room = Room();
    ASSERT_NE(room, nullptr);
    // Every cache filled before the drag.
    ASSERT_EQ(StaleInverse(room), "");
    foundation::TBox3d before{};
    ASSERT_TRUE(room->GetBoundingBox(before, nullptr));

    // The drag, checked after the press, every move (with a frame drawn, as the view does) and
    // the release.
    wall->SetSelected(true);
    Frame();
    Mouse(QEvent::MouseButtonPress, onWall, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(StaleInverse(room), "") << "after the press";
    for (int dx = 3; dx <= 30; dx += 3) {
        Mouse(QEvent::MouseMove, onWall + QPoint(dx, 0), Qt::NoButton, Qt::LeftButton);
        ASSERT_EQ(StaleInverse(room), "") << "after the move by " << dx;
        Frame();
        ASSERT_EQ(StaleInverse(room), "") << "after the frame at " << dx;
    }
    Mouse(QEvent::MouseButtonRelease, onWall + QPoint(30, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(StaleInverse(room), "") << "after the release";
    foundation::TBox3d after{};
    ASSERT_TRUE(room->GetBoundingBox(after, nullptr));
    ASSERT_GT(after.min.x - before.min.x, 0.0) << "the wall moved";

    // The owner moved: the room and everything below it.
    for (const foundation::TVec3d& at : {foundation::TVec3d{0.5, 0.25, 0}, foundation::TVec3d{-1, 2, 0}}) {
        room->Position->SetPoint(at);
        EXPECT_EQ(StaleInverse(room), "") << "the room at " << at.x << ", " << at.y;
        Frame();
        EXPECT_EQ(StaleInverse(room), "") << "after the frame";
    }
    // Undone: as before.
    ASSERT_TRUE(controller->Undo());
    EXPECT_EQ(StaleInverse(Room()), "") << "after the undo";
}

// The room's properties stand in the side panel of the new project, and they paint: the panel was
// built while the module switch held the window's painting.
TEST_F(RoomBuilderGL, TheNewRoomsDimensionsArePaintedInTheSidePanel) {
    appgltest::Settle();
    auto* builder = dynamic_cast<app::TRoomBuilder*>(project->Controller()->ActiveModule);
    ASSERT_NE(builder, nullptr);
    ASSERT_NE(builder->Panel, nullptr);
    auto* width = builder->Panel->findChild<QLineEdit*>(QStringLiteral("D_37_0"));
    ASSERT_NE(width, nullptr) << "the room's width is offered";
    EXPECT_TRUE(width->isVisible());
    EXPECT_TRUE(width->updatesEnabled());
    // The edit's frame is drawn where the edit stands (a blank panel is one colour there).
    const QImage shot = builder->Panel->grab().toImage();
    const QRect at(width->mapTo(builder->Panel, QPoint(0, 0)), width->size());
    std::set<QRgb> colours;
    for (int y = at.top(); y <= at.bottom(); ++y)
        for (int x = at.left(); x <= at.right(); ++x)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 2u);
}

// A width typed into the panel reaches the room: the room is 3 m wide, one undo step makes it 2 m
// again, and the materials stay in the panel after the edit.
TEST_F(RoomBuilderGL, AWidthTypedIntoThePanelResizesTheRoomAndUndoesInOneStep) {
    appgltest::Settle();
    auto* builder = dynamic_cast<app::TRoomBuilder*>(project->Controller()->ActiveModule);
    ASSERT_NE(builder, nullptr);
    auto roomWidth = [&] {
        foundation::TBox3d box{};
        return Room() && Room()->GetBoundingBox(box, nullptr) ? box.max.x - box.min.x : 0.0;
    };
    const double before = roomWidth();
    ASSERT_GT(before, 0);
    auto* width = builder->Panel->findChild<QLineEdit*>(QStringLiteral("D_37_0"));
    ASSERT_NE(width, nullptr);
    width->setFocus();
    width->setText(QString::number(before * 1000 + 1000, 'f', 0));
    QTest::keyClick(width, Qt::Key_Return);
    appgltest::Settle();
    EXPECT_NEAR(roomWidth(), before + 1.0, 1e-6) << "the edit went to the room";
    ui::TPropertyList* list = builder->Panel->PropertyPanel->PropertyList();
    ASSERT_NE(list, nullptr);
    EXPECT_NE(list->FindProperty(foundation::cmMaterials, 0), nullptr) << "the materials stay listed";

    EXPECT_TRUE(project->UndoAction());
    appgltest::Settle();
    EXPECT_NEAR(roomWidth(), before, 1e-6);
}

// A room made wider in the panel is framed again in the plan view: it stays inside the view and
// fills it about as the first framing did (some four fifths of the view either way).
TEST_F(RoomBuilderGL, ARoomWidenedInThePanelIsFramedAgainInThePlanView) {
    appgltest::Settle();
    auto* builder = dynamic_cast<app::TRoomBuilder*>(project->Controller()->ActiveModule);
    ASSERT_NE(builder, nullptr);
    // The drawn room's share of the view, along the row and the column through the view's middle;
    // nothing when it reaches an edge of the view.
    auto share = [](const QImage& frame) -> std::optional<double> {
        const int midX = frame.width() / 2, midY = frame.height() / 2;
        const std::optional<int> left = FirstDrawnInRow(frame, midY), right = LastDrawnInRow(frame, midY);
        const std::optional<int> top = FirstDrawnInColumn(frame, midX),
                                 bottom = LastDrawnInColumn(frame, midX);
        if (!left || !right || !top || !bottom || *left == 0 || *top == 0 || *right == frame.width() - 1 ||
            *bottom == frame.height() - 1)
            return std::nullopt;
        return std::max(double(*right - *left) / frame.width(), double(*bottom - *top) / frame.height());
    };
    const std::optional<double> before = share(Frame());
    ASSERT_TRUE(before) << "the new room lies inside the view";
    auto* width = builder->Panel->findChild<QLineEdit*>(QStringLiteral("D_37_0"));
    ASSERT_NE(width, nullptr);
    foundation::TBox3d box{};
    ASSERT_TRUE(Room()->GetBoundingBox(box, nullptr));
    width->setFocus();
    width->selectAll();
    QTest::keyClicks(width, QString::number((box.max.x - box.min.x) * 1000 + 3000, 'f', 0));
    QTest::keyClick(width, Qt::Key_Return);
    appgltest::Settle();
    ASSERT_TRUE(Room()->GetBoundingBox(box, nullptr));
    ASSERT_GT(box.max.x - box.min.x, 4.9) << "the room went wider";
    const std::optional<double> after = share(Frame());
    ASSERT_TRUE(after) << "the wider room lies inside the view";
    EXPECT_NEAR(*after, *before, 0.05);
}

// Choosing metres in the units menu shows the room's dimensions in metres, and typed values are
// read in metres.
TEST_F(RoomBuilderGL, MetresChosenInTheUnitsMenuShowAndReadTheRoomsDimensionsInMetres) {
    appgltest::Settle();
    auto* builder = dynamic_cast<app::TRoomBuilder*>(project->Controller()->ActiveModule);
    ASSERT_NE(builder, nullptr);
    auto* metres = form->findChild<QAction*>(QStringLiteral("miUnit2"));
    ASSERT_NE(metres, nullptr);
    metres->trigger();
    appgltest::Settle();
    auto* width = builder->Panel->findChild<QLineEdit*>(QStringLiteral("D_37_0"));
    ASSERT_NE(width, nullptr);
    auto* unit = builder->Panel->findChild<QLabel*>(QStringLiteral("D_37_0UnitsSubLabel"));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->text().trimmed(), QString::fromUtf8("м"));
    foundation::TBox3d box{};
    ASSERT_TRUE(Room()->GetBoundingBox(box, nullptr));
    const double before = box.max.x - box.min.x;
    EXPECT_NEAR(width->text().replace(',', '.').toDouble(), before, 1e-9) << width->text().toStdString();

    width->setFocus();
    width->setText(QStringLiteral("3"));
    QTest::keyClick(width, Qt::Key_Return);
    appgltest::Settle();
    ASSERT_TRUE(Room()->GetBoundingBox(box, nullptr));
    EXPECT_NEAR(box.max.x - box.min.x, 3.0, 1e-6);
}

// The plan view draws through the overlay renderer: the dimension lines' texts in blue at their
// anchors, and the red ceiling-offset line of a lowered wall, which the pick of a press on it finds.
TEST_F(RoomBuilderGL, ThePlansDimensionTextShowsBlueAndACeilingOffsetLinePicks) {
    appgltest::Settle();
    app::TProcessor* controller = project->Controller();
    QImage frame = Frame();
    auto* overlay = dynamic_cast<render::TGL2DRender*>(controller->ModuleContext->OverlayRender);
    ASSERT_NE(overlay, nullptr) << "the program's overlay renderer";
    // The width's text (the vertical kind, along the plan's x) stands centred on its anchor over
    // its dimension line, in blue; below the line lies nothing of it.
    const render::TTextLine* width = nullptr;
    for (const render::TTextLine& t : overlay->Tasks.Texts.Items)
        if (t.Direction.x == 1 && t.Font && t.Font->Name == "Arial" &&
            t.Text.find("2000") != std::string::npos)
            width = &t;
    ASSERT_NE(width, nullptr) << "a dimension text was queued";
    EXPECT_EQ(width->Colour, 0xFF0000FFu);
    const int ax = static_cast<int>(std::lround(width->X)), ay = static_cast<int>(std::lround(width->Y));
    auto blue = [](QRgb p) { return qBlue(p) > 150 && qRed(p) < 110 && qGreen(p) < 110; };
    EXPECT_TRUE(blue(frame.pixel(ax, ay))) << "the dimension line through the anchor";
    int above = 0, below = 0;
    for (int y = std::max(0, ay - 20); y < std::min(frame.height(), ay + 20); ++y)
        for (int x = std::max(0, ax - 60); x < std::min(frame.width(), ax + 60); ++x)
            if (blue(frame.pixel(x, y)) && std::abs(y - ay) > 1) (y < ay ? above : below)++;
    EXPECT_GT(above, 30) << "the text over its anchor at " << ax << ", " << ay;
    EXPECT_LT(below, above / 4);

    // A wall lowered to 1.5 m shows its ceiling offset as a red line once selected.
    project->SceneObj->ExecuteCommand(scene::cmDeselect, nullptr);
    tiling::TSimpleBoxPlane* wall = WallAt(OnLeftWall(frame));
    ASSERT_NE(wall, nullptr);
    wall->WallHeight->SetValue(1.5);
    wall->SetSelected(true);
    frame = Frame();
    std::optional<QPoint> onLine;
    for (int y = 0; y < frame.height() && !onLine; ++y)
        for (int x = 0; x < frame.width() && !onLine; ++x) {
            const QRgb p = frame.pixel(x, y);
            if (qRed(p) > 220 && qGreen(p) < 40 && qBlue(p) < 40 && x + 2 < frame.width() &&
                y + 2 < frame.height() && frame.pixel(x, y + 2) == p)
                onLine = QPoint(x, y + 1);
        }
    ASSERT_TRUE(onLine) << "the ceiling-offset line is drawn";
    foundation::TOwned<foundation::TBaseList> picked(
        foundation::TBaseObject::New<foundation::TBaseList>(nullptr));
    controller->PickObjects(onLine->x(), onLine->y(), 0, picked.get(), 0);
    ASSERT_GE(picked->Count, 1);
    EXPECT_EQ(picked->Items[0], static_cast<foundation::TObject*>(wall->CeilingOffset));
}

// File > New and File > Open with any of the room's walls selected in the plan view: the old room
// goes and the new one stands in the view.
TEST_F(RoomBuilderGL, NewAndOpenWithAnyWallSelectedInThePlanViewReplaceTheRoom) {
    std::deque<std::string> dialogAnswers;
    app::SetFileDialogRunner([&dialogAnswers](QFileDialog*, std::string& fileName) {
        if (dialogAnswers.empty()) return false;
        fileName = dialogAnswers.front();
        dialogAnswers.pop_front();
        return true;
    });
    struct TRunnerReset {
        ~TRunnerReset() { app::SetFileDialogRunner(nullptr); }
    } reset;
    const std::string file = (temp.path / "room.qdp").string();
    dialogAnswers = {file};
    form->miSaveAsClick();
    appgltest::Settle();
    ASSERT_TRUE(std::filesystem::exists(file));
    for (const bool open : {false, true})
        for (int wall = 0; wall < 4; ++wall) {
            SCOPED_TRACE(std::string(open ? "Open" : "New") + " with wall " + std::to_string(wall));
            ASSERT_NE(dynamic_cast<app::TRoomBuilder*>(project->Controller()->ActiveModule), nullptr);
            ASSERT_NE(Room(), nullptr);
            project->SceneObj->ExecuteCommand(scene::cmDeselect, nullptr);
            Room()->Planes->Plane(wall)->SetSelected(true);
            const QImage before = Frame();
            if (project->IsModified()) answers.Push(platform::IDNO);
            if (open) {
                dialogAnswers = {file};
                form->miOpenClick();
            } else {
                form->miNewClick();
            }
            appgltest::Settle();
            ASSERT_NE(Room(), nullptr);
            EXPECT_EQ(Room()->Planes->Count, 4);
            const QImage after = Frame();
            EXPECT_TRUE(FirstDrawnInRow(after, after.height() / 2)) << "the room is drawn";
        }
}

// Each wall of the plan dragged outward with the mouse goes with the pointer while the opposite one
// stays, on the screen and in the room's dimensions; the dimension line of that side says the new
// length; the drag is one undo step.
TEST_F(RoomBuilderGL, EachWallDraggedInThePlanGoesWithThePointerAndItsDimensionLineSaysTheNewLength) {
    app::TProcessor* controller = project->Controller();
    ASSERT_NE(dynamic_cast<app::TRoomBuilder*>(controller->ActiveModule), nullptr);
    auto* overlay = dynamic_cast<render::TGL2DRender*>(controller->Context->OverlayRender);
    ASSERT_NE(overlay, nullptr) << "the view draws the plan's dimension lines";
    struct TEdges {
        int left, right, top, bottom;
    };
    auto edges = [](const QImage& f) {
        const int midX = f.width() / 2, midY = f.height() / 2;
        return TEdges{*FirstDrawnInRow(f, midY), *LastDrawnInRow(f, midY), *FirstDrawnInColumn(f, midX),
                      *LastDrawnInColumn(f, midX)};
    };
    auto texts = [&] {
        std::string all;
        for (const render::TTextLine& t : overlay->Tasks.Texts.Items)
            all += t.Text + "|";
        return all;
    };
    project->SceneObj->ExecuteCommand(scene::cmDeselect, nullptr);
    const QImage frame = Frame();
    const TEdges before = edges(frame);
    const double metresPerPixel = MetresPerPixel(frame);
    ASSERT_GT(metresPerPixel, 0);
    // The rectangle's two dimensions stand in the plan: width above it, length left of it.
    EXPECT_NE(texts().find("Ширина = 2000 мм"), std::string::npos) << texts();
    EXPECT_NE(texts().find("Длина = 2000 мм"), std::string::npos) << texts();
    const int midX = frame.width() / 2, midY = frame.height() / 2;
    struct TCase {
        const char* wall;
        QPoint grab, by;
        int index; // the dimension that grows: 0 width, 1 length
        const char* caption;
    };
    // Each wall grabbed 60 pixels off its middle, away from the box points the drag snaps to.
    const TCase cases[] = {
        {"left", {*FirstDrawnInRow(frame, midY - 60) + 5, midY - 60}, {-30, 0}, 0, "Ширина"},
        {"right", {*LastDrawnInRow(frame, midY - 60) - 5, midY - 60}, {30, 0}, 0, "Ширина"},
        {"top", {midX - 60, *FirstDrawnInColumn(frame, midX - 60) + 5}, {0, -30}, 1, "Длина"},
        {"bottom", {midX - 60, *LastDrawnInColumn(frame, midX - 60) - 5}, {0, 30}, 1, "Длина"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.wall);
        tiling::TSimpleBoxPlane* wall = WallAt(c.grab);
        ASSERT_NE(wall, nullptr);
        // A click selects the wall, a drag from it moves it.
        Mouse(QEvent::MouseButtonPress, c.grab, Qt::LeftButton, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, c.grab, Qt::LeftButton, Qt::NoButton);
        ASSERT_TRUE(wall->Selected);
        Frame();
        const int step = controller->Journal->CurrentIndex;
        LeftDrag(c.grab, c.by, 6);
        EXPECT_EQ(controller->Journal->CurrentIndex, step + 1) << "one step";
        const QImage moved = Frame();
        const TEdges after = edges(moved);
        const int dx = c.by.x(), dy = c.by.y();
        EXPECT_NEAR(after.left, before.left + std::min(dx, 0), 2);
        EXPECT_NEAR(after.right, before.right + std::max(dx, 0), 2);
        EXPECT_NEAR(after.top, before.top + std::min(dy, 0), 2);
        EXPECT_NEAR(after.bottom, before.bottom + std::max(dy, 0), 2);
        const double grown = tiling::ShapeParameter(Room()->Shape, c.index)->GetValue() - 2.0;
        EXPECT_NEAR(grown, 30 * metresPerPixel, 2 * metresPerPixel);
        const std::string text = std::string(c.caption) + " = " +
                                 std::to_string(static_cast<int>(std::lround((2.0 + grown) * 1000))) + " мм";
        EXPECT_NE(texts().find(text), std::string::npos) << text << " in " << texts();
        ASSERT_TRUE(controller->Undo());
        const TEdges undone = edges(Frame());
        EXPECT_EQ(undone.left, before.left);
        EXPECT_EQ(undone.right, before.right);
        EXPECT_EQ(undone.top, before.top);
        EXPECT_EQ(undone.bottom, before.bottom);
    }
}
