// The keys held during the toolkit's own drag of a tile (QDrag::exec, no stand-in) on the OpenGL back
// end under Xvfb (llvmpipe), with the program's usage-log hooks reading the keys as in the program:
// the drag's loop takes the key presses and the pointer's moves from the application, and Shift
// (fill up to the end) and a digit (that many rows) held during the drag still decide the drop. A
// wall crossed on the way to another loses its drag outline; the surface under the pointer shows
// it while the drag goes on.
#include "AppGLSupport.h"
#include "DragPath.h"
#include "LaidRows.h"

#include "app/design/ModDesign.h"
#include "app/design/TileCatalogPanel.h"
#include "app/project/Project.h"
#include "app/project/ProjectCommonCamera.h"
#include "app/shell/Processor.h"
#include "app/shell/ProcessorWindow.h"
#include "catalogue/TileLibraryBox.h"
#include "foundation/BaseLists.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/Commands.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "ui/LogHooks.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using tiling::TSimpleBoxProxyCap;

class ToolkitDragGL : public appgltest::MainFormGLTest {
protected:
    catalogue::TTilePattern* tile = nullptr;

    void SetUp() override {
        MainFormGLTest::SetUp();
        if (Stopped()) return;
        ShowMainForm("[Common]\nLanguage=1\n[Project]\nUpdateMode=1\n", 900, 700);
        if (HasFatalFailure()) return;
        ASSERT_NE(DesignFacingFront(), nullptr);
        tile = appgltest::AddSolidTile(project, "Green", "G-36", qRgb(20, 200, 40));
        ASSERT_NE(tile, nullptr);
        // The keys as the program reads them: through the usage log's hooks.
        ui::InstallLogHooks();
    }
    void TearDown() override {
        ui::RemoveLogHooks();
        MainFormGLTest::TearDown();
    }

    app::TModDesign* Design() { return dynamic_cast<app::TModDesign*>(project->Controller()->ActiveModule); }
    QPoint Centre() { return QPoint(View()->width() / 2, View()->height() / 2); }

    // The pixels of the drop outline's opaque blue inside area.
    static int BluePixels(const QImage& frame, const QRect& area) {
        int n = 0;
        for (int y = std::max(0, area.top()); y <= std::min(frame.height() - 1, area.bottom()); ++y)
            for (int x = std::max(0, area.left()); x <= std::min(frame.width() - 1, area.right()); ++x) {
                const QRgb p = frame.pixel(x, y);
                n += qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60 ? 1 : 0;
            }
        return n;
    }

    // A key as the window system hands it over: to the window with the focus, then to its widget.
    void SendKey(bool press, int key, Qt::KeyboardModifiers modifiers) {
        QWindow* window = form->windowHandle();
        if (press)
            QTest::keyPress(window, Qt::Key(key), modifiers);
        else
            QTest::keyRelease(window, Qt::Key(key), modifiers);
    }

    // The toolkit's drag from the tile's tileboard cell to the view pixel through the points given
    // (view pixels); `inLoop` runs inside the drag's loop before the pointer moves, `atPoint` after
    // the move to each point. The pointer's moves and its release carry the modifiers given; `end`,
    // when given, ends the drag in place of the release at the last point.
    bool ToolkitDrag(const std::vector<QPoint>& through, Qt::KeyboardModifiers modifiers,
                     const std::function<void()>& inLoop, const std::function<void(QPoint)>& atPoint = {},
                     const std::function<void()>& end = {}) {
        catalogue::TTileLibraryBox* board = Design()->CatalogPanel()->Tileboard;
        board->Refresh();
        appgltest::Settle();
        QWidget* grid = board->viewport();
        const QPoint cell = board->GetItemRect(0, false).center();
        bool ran = false;
        // The user's hand comes a moment after the drag started: once its loop runs.
        auto hand = [&] {
            ran = true;
            if (inLoop) inLoop();
            std::vector<QPoint> path =
                apptest::StraightPath(grid->mapToGlobal(cell), View()->mapToGlobal(through.front()), 12);
            for (std::size_t i = 1; i < through.size(); ++i)
                for (const QPoint& at : apptest::StraightPath(View()->mapToGlobal(through[i - 1]),
                                                              View()->mapToGlobal(through[i]), 12))
                    path.push_back(at);
            for (const QPoint& at : path) {
                QMouseEvent move(QEvent::MouseMove, View()->mapFromGlobal(at), at, Qt::NoButton,
                                 Qt::LeftButton, modifiers);
                QCoreApplication::sendEvent(View(), &move);
                QCoreApplication::processEvents();
                if (atPoint) atPoint(View()->mapFromGlobal(at));
            }
            if (end) {
                end();
                return;
            }
            const QPoint last = View()->mapToGlobal(through.back());
            QMouseEvent release(QEvent::MouseButtonRelease, through.back(), last, Qt::LeftButton,
                                Qt::NoButton, modifiers);
            QCoreApplication::sendEvent(View(), &release);
        };
        QTimer::singleShot(0, [&] { QTimer::singleShot(0, hand); });
        apptest::PressAndMoveOn(grid, cell);
        appgltest::Settle();
        return ran;
    }
};

struct THeldCase {
    const char* Name;
    int Key;                         // the key held from inside the drag's loop to after the drop; 0 none
    Qt::KeyboardModifiers Modifiers; // what the pointer's moves carry meanwhile
    int Rows;                        // rows laid; -1: the wall filled up to its top
};

std::ostream& operator<<(std::ostream& os, const THeldCase& c) {
    return os << c.Name;
}

class ToolkitDragKeys : public ToolkitDragGL, public ::testing::WithParamInterface<THeldCase> {};

TEST_P(ToolkitDragKeys, TheKeysHeldDuringTheDragDecideTheDrop) {
    if (Stopped()) return;
    const THeldCase& c = GetParam();
    const QPoint at = Centre();
    TSimpleBoxProxyCap* wall = SurfaceAt(at);
    ASSERT_NE(wall, nullptr);
    ASSERT_EQ(wall->Kind, tiling::pkWall);
    foundation::TChangeMonitor* journal = project->Controller()->Journal;
    // The tileboard drawn first: its previews are made and kept in the tile set's entries.
    Design()->CatalogPanel()->Tileboard->Refresh();
    appgltest::Settle();
    journal->CommitStep(1);
    const int before = journal->CurrentIndex;
    ASSERT_TRUE(ToolkitDrag({at}, c.Modifiers, [&] {
        if (c.Key) SendKey(true, c.Key, c.Modifiers);
    }));
    if (c.Key) SendKey(false, c.Key, Qt::NoModifier);
    Design()->CloseDragOptions();
    EXPECT_EQ(journal->CurrentIndex, before + 1) << "the drop was taken, as one step";
    const int rows = apptest::LaidRows(wall);
    if (c.Rows > 0)
        EXPECT_EQ(rows, c.Rows);
    else
        EXPECT_GT(rows, 3) << "Shift fills the wall up to its top";
}

const THeldCase HeldCases[] = {
    {"NoKey", 0, Qt::NoModifier, 1},
    {"Shift", Qt::Key_Shift, Qt::ShiftModifier, -1},
    {"Digit3", Qt::Key_3, Qt::NoModifier, 3},
};
INSTANTIATE_TEST_SUITE_P(Held, ToolkitDragKeys, ::testing::ValuesIn(HeldCases),
                         [](const ::testing::TestParamInfo<THeldCase>& info) { return info.param.Name; });

// The drop outline (opaque blue, 2 pixels) during the toolkit's drag: on the front wall while the
// pointer is over it, gone from it once the pointer crossed to a side wall, which shows its own;
// gone from every surface once the pointer left the view, where the drag ends without a drop.
TEST_F(ToolkitDragGL, TheSurfaceUnderTheDragIsOutlinedAndACrossedWallLosesItsOutline) {
    if (Stopped()) return;
    const QPoint front = Centre();
    TSimpleBoxProxyCap* frontWall = SurfaceAt(front);
    ASSERT_NE(frontWall, nullptr);
    // A point well inside the wall on the left of the front one.
    QPoint side;
    TSimpleBoxProxyCap* sideWall = nullptr;
    for (int x = 4; x < front.x() && !sideWall; x += 4)
        if (TSimpleBoxProxyCap* cap = SurfaceAt(QPoint(x, front.y())); cap && cap != frontWall)
            for (int in = x + 4; in < front.x() && SurfaceAt(QPoint(in, front.y())) == cap; in += 4)
                if (in - x >= 24) {
                    side = QPoint((x + in) / 2, front.y());
                    sideWall = cap;
                    break;
                }
    ASSERT_NE(sideWall, nullptr) << "the front view shows a side wall";
    ASSERT_EQ(sideWall->Kind, tiling::pkWall);
    auto blue = [this](const QImage& frame, const QRect& area) { return BluePixels(frame, area); };
    const QImage bare = View()->grabFramebuffer();
    const int bareBlue = blue(bare, bare.rect());
    struct TSeen {
        bool FrontOutlined = false, FrontFlagOnSide = true, SideOutlined = false;
        int BlueOverFront = 0, BlueOverSide = 0;
    } seen;
    // Out of the view across its left edge, into the tiling panel.
    const QPoint outside(-View()->width() / 8, View()->height() / 2);
    ASSERT_TRUE(ToolkitDrag({front, side, outside}, Qt::NoModifier, {}, [&](QPoint at) {
        if (at == front) {
            seen.FrontOutlined = frontWall->ShowDropOutline != 0;
            seen.BlueOverFront = blue(View()->grabFramebuffer(), View()->rect());
        }
        if (at == side) {
            seen.FrontFlagOnSide = frontWall->ShowDropOutline != 0;
            seen.SideOutlined = sideWall->ShowDropOutline != 0;
            seen.BlueOverSide = blue(View()->grabFramebuffer(), View()->rect());
        }
    }));
    EXPECT_TRUE(seen.FrontOutlined);
    EXPECT_GT(seen.BlueOverFront, bareBlue + 100) << "the front wall's outline is drawn";
    EXPECT_FALSE(seen.FrontFlagOnSide) << "the crossed wall lost its outline";
    EXPECT_TRUE(seen.SideOutlined);
    EXPECT_GT(seen.BlueOverSide, bareBlue + 50) << "the side wall's outline is drawn";
    EXPECT_EQ(frontWall->ShowDropOutline, 0);
    EXPECT_EQ(sideWall->ShowDropOutline, 0) << "the drag left the view: no outline stays";
    const QImage after = Frame();
    EXPECT_LE(blue(after, after.rect()), bareBlue + 10) << "no stale outline is drawn";
    EXPECT_EQ(apptest::LaidRows(frontWall) + apptest::LaidRows(sideWall), 0) << "nothing was dropped";
}

// A drag that ends without a drop, by Escape over a wall or let go outside the view past a wall:
// the wall the drag outlined loses its outline.
struct TEndCase {
    const char* Name;
    bool Escape; // Escape pressed over the wall; otherwise the drag is let go outside the view
};

std::ostream& operator<<(std::ostream& os, const TEndCase& c) {
    return os << c.Name;
}

class ToolkitDragEnds : public ToolkitDragGL, public ::testing::WithParamInterface<TEndCase> {};

TEST_P(ToolkitDragEnds, ADragEndedWithoutADropLeavesNoOutline) {
    if (Stopped()) return;
    const TEndCase& c = GetParam();
    const QPoint front = Centre();
    TSimpleBoxProxyCap* wall = SurfaceAt(front);
    ASSERT_NE(wall, nullptr);
    ASSERT_EQ(wall->Kind, tiling::pkWall);
    const QImage bare = View()->grabFramebuffer();
    const int bareBlue = BluePixels(bare, bare.rect());
    bool outlined = false;
    const QPoint outside(-View()->width() / 8, front.y());
    std::vector<QPoint> through{front};
    if (!c.Escape) through.push_back(outside);
    ASSERT_TRUE(ToolkitDrag(
        through, Qt::NoModifier, {},
        [&](QPoint at) {
            // The window system's pointer goes along: the view reads it when the drag leaves.
            QCursor::setPos(View()->mapToGlobal(at));
            QCoreApplication::processEvents();
            if (at == front) outlined = wall->ShowDropOutline != 0;
        },
        [&] {
            if (c.Escape) {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(View(), &escape);
            } else {
                const QPoint last = View()->mapToGlobal(outside);
                QMouseEvent release(QEvent::MouseButtonRelease, outside, last, Qt::LeftButton, Qt::NoButton,
                                    Qt::NoModifier);
                QCoreApplication::sendEvent(View(), &release);
            }
        }));
    EXPECT_TRUE(outlined) << "the wall under the drag was outlined";
    EXPECT_EQ(wall->ShowDropOutline, 0) << "the drag ended: no outline stays";
    const QImage after = Frame();
    EXPECT_LE(BluePixels(after, after.rect()), bareBlue + 10) << "no stale outline is drawn";
    EXPECT_EQ(apptest::LaidRows(wall), 0) << "nothing was dropped";
}

const TEndCase EndCases[] = {
    {"Escape", true},
    {"LetGoOutside", false},
};
INSTANTIATE_TEST_SUITE_P(NotDropped, ToolkitDragEnds, ::testing::ValuesIn(EndCases),
                         [](const ::testing::TestParamInfo<TEndCase>& info) { return info.param.Name; });

} // namespace
